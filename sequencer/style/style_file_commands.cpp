/*
 * Carries out the style panel's file actions on settings, single style arrangements and style
 * sets, asking for a path through replaceable file selectors where the user has to name a file.
 * The dispatcher first stores the holder it was given, because the settings commands make that
 * holder's table the one in use. Slot and path checks come before any file work, and cancelling a
 * selector ends a command without a warning.
 */
#include "sequencer/style/style_file_commands.h"

#include <cstring>

#include "framework/core/locks.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_song_section.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/file_selector.h"
#include "song/files/arrangement_section.h"
#include "song/files/file_stream.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"

StyleFileSelectors style_file_selectors{choose_song_file, choose_song_file_to_save};

namespace {

StyleTableHolder* g_table_holder = nullptr;

// An unknown text number becomes an empty string, so dialogs are not handed a null text.
const char* command_text(int32_t number)
{
    const char* t = get_message_text(number);
    return t != nullptr ? t : "";
}

void command_warning(int32_t number) { show_message(command_text(number)); }

bool is_style_slot(int16_t slot) { return slot >= kFirstStyleSlot && slot <= kLastStyleSlot; }

// A missing selector counts as a cancelled choice and gives 0.
int16_t choose_style_file(bool to_save, char* path, const char* pattern, int32_t title)
{
    auto* selector = to_save ? style_file_selectors.save : style_file_selectors.open;
    return selector != nullptr ? selector(path, pattern, command_text(title)) : int16_t(0);
}

// The settings commands read into the holder's table when it names one.
void use_holder_table()
{
    if (g_table_holder != nullptr && g_table_holder->table != nullptr) style_state.programTable = g_table_holder->table;
}

// The holder's table is put in use before the dialog opens, so it stays in use even when the user
// cancels. The result is 1 whatever the outcome; failures show only as warnings.
int16_t settings_command(int16_t action, int16_t selector)
{
    use_holder_table();
    char path[kSelectorPathSize] = {};
    if (action == 0 && selector % 2 == 0) {
        load_default_style_settings();
    } else if (action == 0) {
        if (choose_style_file(false, path, "*.xet", kTextChooseStyleSettings) > 0 && read_style_settings_file(path) == 0)
            command_warning(kTextStyleSectionDamaged);
    } else {
        if (choose_style_file(true, path, "*.xet", kTextSaveStyleSettings) > 0 && write_style_settings_file(path) == 0)
            command_warning(kTextStyleFileWriteFailed);
    }
    refresh_style_panel();
    return 1;
}

}  // namespace

int16_t load_style_arrangement(int16_t slot)
{
    // The slot is settled before any dialog, so an invalid one ends here with nothing stopped.
    slot = style_load_slot(slot);
    if (slot < 0) return -1;
    // The stop comes before the selector, so a running current style stays stopped even if the
    // choice is then cancelled.
    stop_for_style_load(slot);
    char path[kSelectorPathSize] = {};
    if (choose_style_file(false, path, "*.arr", kTextChooseStyle) <= 0) return -1;
    const int16_t loaded = load_style_arrangement_file(slot, path);
    refresh_style_panel();
    return loaded;
}

int16_t save_style_arrangement(int16_t slot, int16_t action)
{
    if (slot < 0 || slot >= kArrangements) return 0;
    // Only style slots may be written back to their own file; other slots have to be saved under a
    // chosen name.
    if (action == kStyleSaveToOwnFile && !is_style_slot(slot)) {
        command_warning(kTextSongSlotNotStyle);
        return 0;
    }
    if (arrangement_table.heads[slot] == nullptr) return 0;
    char path[kSelectorPathSize] = {};
    if (action == kStyleSaveToOwnFile) {
        // Answer 2 is the cancel button, the second one passed.
        if (ask_question(command_text(kTextReplaceStyleFile), command_text(kTextReplaceButton), command_text(kTextCancelButton), nullptr) == 2)
            return 0;
        // Copying one byte less than the array leaves its zeroed last byte as the terminator.
        std::strncpy(path, style_file_paths[slot], sizeof path - 1);
    } else {
        // The current path is filled in first, so the selector receives it as its starting value.
        std::strncpy(path, style_file_paths[slot], sizeof path - 1);
        if (choose_style_file(true, path, "*.arr", kTextSaveStyleAs) <= 0) return 0;
    }
    // Opening takes no path argument; the name reaches it through song_file_path.
    std::strncpy(song_file_path, path, kSongPathLength);
    song_file_path[kSongPathLength] = '\0';
    // Opening notes the free space; the writer refuses an arrangement the disk cannot take.
    if (path[0] == '\0' || open_song_file(true, kNoSpaceCheck) != 1) {
        command_warning(kTextStyleFileNotOpened);
        return 0;
    }
    // Stays 0 if the stream cannot be opened; otherwise closing the stream decides. The song file
    // is closed in both cases.
    int16_t ok = 0;
    if (open_file_stream(1) == 1) {
        write_arrangement(slot, is_style_slot(slot) ? kStyleArrangementKind : kArrangementFileKind);
        ok = close_file_stream();
    }
    close_song_file();
    return ok == 1 ? 1 : 0;
}

int16_t save_style_set()
{
    if (loaded_style_count() == 0) return 0;
    char path[kSelectorPathSize] = {};
    if (choose_style_file(true, path, "*.stx", kTextSaveStyleSet) <= 0) return 0;
    if (save_style_set(path) == 1) return 1;
    command_warning(kTextStyleFileWriteFailed);
    return 0;
}

// A negative result means the file could not be read or held no usable entry, and brings the
// warning. A count of 0 passes without one.
int16_t load_style_set()
{
    char path[kSelectorPathSize] = {};
    if (choose_style_file(false, path, "*.stx", kTextChooseStyleSet) <= 0) return 0;
    const int16_t loaded = load_style_set(path);
    refresh_style_panel();
    if (loaded >= 0) return loaded;
    command_warning(kTextStyleSectionDamaged);
    return 0;
}

int16_t style_file_command(int16_t action, int16_t selector, void* holder)
{
    g_table_holder = static_cast<StyleTableHolder*>(holder);
    // Settings selectors are recognised before the action is looked at, since the same action
    // numbers mean something else for them. The commands' own results are dropped and the panel
    // gets 1.
    if (selector >= kStyleSettingsSelector) return settings_command(action, selector);
    if (action == 0) {
        if (selector == kStyleSetSelector) load_style_set();
        else load_style_arrangement(selector);
    } else if (action == 1) {
        save_style_set();
    } else {
        save_style_arrangement(selector, action);
    }
    return 1;
}
