// The File menu's song operations over the song model's loaders and the file selector.

#include "shell/file_menu.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include "platform/base/system.h"
#include "shell/child_windows.h"
#include "shell/file_selector.h"
#include "shell/main_commands.h"
#include "shell/main_loop.h"
#include "shell/main_menu.h"
#include "shell/message_boxes.h"
#include "shell/pending_services.h"
#include "shell/question_boxes.h"
#include "shell/texts.h"
#include "shell/window_geometry.h"
#include "song/arrangement_section.h"
#include "song/default_files.h"
#include "song/file_stream.h"
#include "song/midi_import.h"
#include "song/part_files.h"
#include "song/records.h"
#include "song/song_file.h"

// The type last chosen in the open selector, preselected next time if it is still on offer.
int16_t open_type_choice = kSongFileType;
// The bit number of that type, where open_type_choice holds the bit itself: type 4 gives index 2.
int16_t open_filter_index = 1;
// The current song's path, empty while it has none. Save writes to it without asking, and the
// frame title shows it.
std::string song_name;
// Set after a successful song load or save; open_by_name compares its path with it.
std::string last_loaded_song;
// Sampled by load_by_type and read in open_arrangement_window; it keeps its value until the next
// load.
int16_t open_with_control = 0;
// While false, open_file leaves part files off its list and open_by_name refuses them.
bool part_files_offered = false;
FileMenuLinks file_menu_links = {};

void end_mixer_automation()
{
    if (file_menu_links.end_mixer_automation != nullptr)
        file_menu_links.end_mixer_automation();
}

namespace {

// A set of window type bits: a window belongs to it when its type shares a bit with the mask.
constexpr int32_t kArrangementDependentMask = 0x10252E;
constexpr int32_t kNoFreeSlotText = 29;

bool slot_used(int slot) { return arrangement_table.heads[slot] != nullptr; }

bool any_slot_used()
{
    for (int i = 0; i < kSongArrangements; ++i)
        if (slot_used(i))
            return true;
    return false;
}

void set_slot_name(int slot, const std::string& name)
{
    // strncpy returns its destination, so the terminator is set in the same statement. The buffer
    // needs 32 bytes, longer names are cut, and a slot without a buffer is skipped.
    if (char* buffer = arrangement_table.names[slot])
        std::strncpy(buffer, name.c_str(), 31)[31] = 0;
}

// The song path buffer the loaders read.
void set_song_file_path(const char* path)
{
    // A path of full length gets no terminator from strncpy, hence the line that follows.
    std::strncpy(song_file_path, path != nullptr ? path : "", kSongPathLength);
    song_file_path[kSongPathLength] = 0;
}

// Deletes every song slot's arrangement.
void clear_song_slots()
{
    for (int i = 0; i < kSongArrangements; ++i)
        if (slot_used(i))
            release_arrangement(int16_t(i));
    // Code that needs an arrangement tests for 0 or more, so -1 keeps it off the released slots.
    current_arrangement = -1;
}

bool contains_ignoring_case(const char* text, const char* part)
{
    const size_t n = std::strlen(part), m = std::strlen(text);
    for (size_t i = 0; n <= m && i + n <= m; ++i) {
        size_t k = 0;
        // The casts keep letters above 127 from reaching tolower as negative values, which it does
        // not accept.
        while (k < n && std::tolower(uint8_t(text[i + k])) == std::tolower(uint8_t(part[k])))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// The shell filter text (10274 to 10284) that holds the pattern, else the pattern.
const char* filter_for(const char* pattern)
{
    // The first text containing the pattern wins, so one that shows "*.MID" serves for "*.mid".
    for (int32_t n = 10274; n <= 10284; ++n) {
        const char* text = shell_text(n);
        if (text != nullptr && contains_ignoring_case(text, pattern))
            return text;
    }
    return pattern;
}

int16_t run_selector(char* path, const char* pattern, const char* title, int16_t mode)
{
    // Passing through the shared buffer makes a null path an empty one and cuts a path that is too
    // long.
    set_song_file_path(path);
    const char* filters[2] = {filter_for(pattern), nullptr};
    char chosen[kSelectorPathSize];
    // The selector works on a copy, so a cancel leaves song_file_path with the path that came in.
    std::strncpy(chosen, song_file_path, sizeof chosen - 1)[sizeof chosen - 1] = 0;
    const int16_t answer = file_dialog(chosen, filters, 1, 0, mode, title);
    if (answer > 0) {
        set_song_file_path(chosen);
        // The caller's array has to hold kSongPathLength + 1 characters.
        if (path != nullptr)
            std::strcpy(path, song_file_path);
    }
    return answer;
}

void file_done(const char* path)
{
    add_recent_file(false, path);
}

// Writes the song, keeping the name only when the file was replaced whole.
void save_song_as(const char* path)
{
    const std::string old = song_name;
    // save_song takes no argument, so the target is put in the shared buffer beforehand.
    set_song_file_path(path);
    if (save_song() != 0) {
        song_name = path;
        last_loaded_song = path;
        set_frame_title(song_name.c_str());
        file_done(path);
    } else {
        song_name = old;
    }
}

}  // namespace

int16_t free_arrangement_slot()
{
    // The lowest free slot is taken. When there is none the warning is shown here, so callers can
    // stop on -1 without a message of their own.
    for (int16_t i = 0; i < kSongArrangements; ++i)
        if (!slot_used(i))
            return i;
    show_warning(common_text(kNoFreeSlotText));
    return -1;
}

ChildWindow* open_arrangement_window(int16_t slot, int16_t argument)
{
    close_windows_of_type(kArrangementDependentMask);
    if (open_with_control != 0) {
        if (ChildWindow* front = front_window()) {
            // Answer 0 closes the front window and goes on. Another answer returns before
            // current_arrangement changes, while the arrangement in the slot stays loaded.
            if (decide_box(common_text(6), common_text(7), common_text(8)) != 0)
                return nullptr;
            close_wind(front, 0);
        }
    }
    (void)argument;
    // Set before the link runs, so the slot is already current while its window is being opened.
    current_arrangement = slot;
    const MainCommandLinks& links = main_command_links();
    return links.open_arrangement_window != nullptr ? links.open_arrangement_window(slot) : nullptr;
}

void new_arrangement()
{
    const int16_t slot = free_arrangement_slot();
    if (slot < 0)
        return;
    close_windows_of_type(kArrangementDependentMask);
    end_mixer_automation();
    // The file name is joined on directly, so the folder has to end with a separator.
    const std::string def = (default_files_link.program_folder != nullptr ? default_files_link.program_folder()
                                                                            : plat::sys::program_folder()) + "DEF.ARR";
    // DEF.ARR acts as a template. If it cannot be read or loaded, the code below makes an empty
    // arrangement in the same slot.
    if (file_readable(def.c_str()) != 0) {
        set_song_file_path(def.c_str());
        if (load_arrangement_file(slot) != 0) {
            open_arrangement_window(slot, 0);
            return;
        }
    }
    // This is the overload that takes a slot, not a call back into this function.
    if (new_arrangement(slot) == 0)
        return;
    const char* base = common_text(9);
    // Slots count from 0 and names from 1, so slot 0 is numbered 1.
    set_slot_name(slot, std::string(base != nullptr ? base : "") + " " + std::to_string(slot + 1));
    if (open_arrangement_window(slot, 1) != nullptr && file_menu_links.locate != nullptr)
        file_menu_links.locate(0);
    if (file_menu_links.clear_thru_top_bits != nullptr)
        file_menu_links.clear_thru_top_bits();
}

int16_t load_by_type(int16_t type)
{
    // Sampled once at the start, so letting go of the key during the load makes no difference.
    open_with_control = file_menu_links.control_key_down != nullptr && file_menu_links.control_key_down() ? 1 : 0;
    // Copied now, so that a later change of the shared buffer cannot alter the path recorded at
    // the end.
    const std::string path = song_file_path;
    int16_t ok = 0;
    if (type == kSongFileType) {
        close_windows_of_type(kArrangementDependentMask);
        // Closing can be refused, so it comes before the slots are cleared: a refusal leaves the
        // arrangements in memory, and no window is left showing a released one.
        if (close_all_windows() == 0)
            return 0;
        clear_song_slots();
        // Needed for the failure branch, which puts the name back; the previous arrangements are
        // released by then.
        const std::string old = song_name;
        song_name = path;
        clear_audio_song();
        ok = load_song(true);
        if (ok != 0) {
            last_loaded_song = path;
            show_loaded_song();
        } else {
            song_name = old;
        }
    } else if (type == kArrangementFileType) {
        const int16_t slot = free_arrangement_slot();
        if (slot < 0)
            return 0;
        ok = load_arrangement_file(slot);
        if (ok != 0)
            open_arrangement_window(slot, 0);
        else
            show_warning(common_text(kNoFreeSlotText));
    } else if (type == kPartFileType) {
        // A part is added to the current arrangement, so there has to be one.
        if (current_arrangement < 0)
            return 0;
        ok = import_part_file(current_arrangement, 0);
    }
    // An unknown type leaves ok at 0 and so adds nothing to the recent files.
    if (ok != 0)
        file_done(path.c_str());
    return ok;
}

void open_file()
{
    const MainCommandLinks& links = main_command_links();
    if (links.recording != nullptr && links.recording() != 0)
        return;
    if (!any_slot_used())
        open_type_choice = kSongFileType;
    int16_t offered = kSongFileType | kArrangementFileType;
    ChildWindow* front = front_window();
    // Parts need a loaded arrangement, and they are held back while a window of the dependent
    // types is in front.
    if (part_files_offered && any_slot_used() && (front == nullptr || (front->type & kArrangementDependentMask) == 0))
        offered |= kPartFileType;
    // The remembered type may have dropped out of the offer since the last time.
    if ((offered & open_type_choice) == 0)
        open_type_choice = kSongFileType;
    set_song_file_path("");
    // At most six entries are filled, so the list stays terminated by a null.
    const char* filters[8] = {};
    int n = 0;
    int16_t position = 1;
    // Bit 1 takes text 10274, bit 2 takes 10275 and so on. The position counts offered types from
    // 1: with bits 1 and 3 on offer, the type of bit 3 is at position 2.
    for (int bit = 1; bit <= 6; ++bit) {
        if ((offered & (1 << bit)) == 0)
            continue;
        filters[n++] = shell_text(10273 + bit);
        if ((1 << bit) == open_type_choice)
            position = int16_t(n);
    }
    char chosen[kSelectorPathSize] = {};
    // Because the offered types are passed in, a positive answer is used as a type bit and not
    // just as a yes.
    const int16_t answer = file_dialog(chosen, filters, position, offered, kSelectOpen, setup_text(4255));
    if (answer <= 0)
        return;
    open_type_choice = answer;
    for (int bit = 0; bit < 16; ++bit)
        if (answer == (1 << bit))
            open_filter_index = int16_t(bit);
    set_song_file_path(chosen);
    load_by_type(answer);
}

void revert_song()
{
    if (song_name.empty())
        return;
    // Answer 0 goes ahead; another one keeps the song as it is.
    if (decide_box(common_text(10), setup_text(4249), setup_text(4471)) != 0)
        return;
    if (close_all_windows() == 0)
        return;
    // load_song reads its path from the shared buffer, which may have been used for another file
    // since the song was opened.
    set_song_file_path(song_name.c_str());
    clear_song_slots();
    clear_audio_song();
    if (load_song(true) != 0)
        show_loaded_song();
}

void save_file(int16_t id)
{
    char path[kSelectorPathSize] = {};
    // 104 Save: the song's own name when it has one.
    if (id == 104 && !song_name.empty()) {
        save_song_as(song_name.c_str());
        return;
    }
    if (id == 104 || id == 105) {
        // The selector starts from the present name. The array is zeroed and its last byte is left
        // out of the copy, so the text stays terminated.
        std::strncpy(path, song_name.c_str(), sizeof path - 1);
        if (run_selector(path, "*.all", setup_text(4255), kSelectFolder) > 0)
            save_song_as(path);
        return;
    }
    // 110 the current arrangement; 121 as a Standard MIDI File is not written here.
    if (id == 110 && current_arrangement >= 0) {
        // The writer gets just the arrangement number; by then run_selector has put the chosen
        // path in the shared buffer. A cancel skips the write.
        if (run_selector(path, "*.arr", setup_text(4255), kSelectFolder) > 0 &&
            write_arrangement_file(current_arrangement) != 0)
            file_done(path);
    }
}

// Expects the MIDI file's path in song_file_path already; no selector is opened here.
int16_t finish_midi_import(int16_t slot, bool into_current)
{
    const std::string path = song_file_path;
    if (read_midi_file(slot) == 0) {
        if (const char* why = midi_import_error(); why != nullptr && why[0] != 0)
            show_warning(why);
        return 0;
    }
    if (!into_current) {
        // A new arrangement is named after its file, cut to 12 characters, and gets a window. An
        // import into the current one keeps its name.
        char name[kSelectorPathSize] = {};
        split_path(nullptr, name, path.c_str());
        set_slot_name(slot, std::string(name).substr(0, 12));
        open_arrangement_window(slot, 1);
    }
    file_done(path.c_str());
    return 1;
}

int16_t import_midi_file(int16_t target, bool ask)
{
    bool into_current = false;
    // A target of -1 asks the user, 0 takes a free slot and other values take the current
    // arrangement. Without a current arrangement and a window in front, a free slot is used
    // whatever the target.
    if (current_arrangement >= 0 && front_window() != nullptr) {
        if (target == -1)
            into_current = decide_box(common_text(19), setup_text(4471), setup_text(4249)) == 0;
        else
            into_current = target != 0;
    }
    // Settled before the selector opens, so that with all slots in use the warning comes before
    // the user has picked a file.
    const int16_t slot = into_current ? current_arrangement : free_arrangement_slot();
    if (slot < 0)
        return 0;
    // No path is handed over: the choice stays in song_file_path, where finish_midi_import finds
    // it.
    if (ask && choose_song_file(nullptr, "*.mid", common_text(20)) <= 0)
        return 0;
    return finish_midi_import(slot, into_current);
}

void show_loaded_song()
{
    int16_t front = -1;
    for (int i = 0; i < kSongArrangements; ++i) {
        if (!slot_used(i))
            continue;
        if (arrangement_table.names[i] != nullptr && arrangement_table.names[i][0] == 0)
            set_slot_name(i, common_text(9) != nullptr ? common_text(9) : "");
        // Remembers the lowest used slot, the one shown if no window is in front.
        if (front < 0)
            front = int16_t(i);
    }
    apply_song_settings();
    if (front >= 0 && front_window() == nullptr)
        open_arrangement_window(front, 0);
    bring_frame_to_top();
    set_frame_title(song_name.c_str());
}

void apply_song_settings()
{
    // The synchronisation setup as loaded; the per-run values (record slots, transport modes,
    // thru word, track class, drum-map flags) belong to the sequencer and are reset there.
    const MainCommandLinks& links = main_command_links();
    if (links.apply_sync_setup != nullptr)
        links.apply_sync_setup();
    if (file_menu_links.reset_song_settings != nullptr)
        file_menu_links.reset_song_settings();
}

int16_t choose_song_file(char* path, const char* pattern, const char* title)
{
    return run_selector(path, pattern, title, kSelectOpen);
}

int16_t choose_song_file_to_save(char* path, const char* pattern, const char* title)
{
    return run_selector(path, pattern, title, kSelectFolder);
}

int16_t choose_file_with_items(char* path, const char** filters, int16_t first_filter, const char* title)
{
    // Unlike choose_song_file, this passes the caller's buffer straight to the dialog and leaves
    // song_file_path alone.
    return file_dialog(path, filters, first_filter, 0, kSelectOpen, title);
}

int16_t choose_file_plain(char* path, const char* title)
{
    const char* filters[2] = {"*.*", nullptr};
    return file_dialog(path, filters, 1, 0, kSelectOpen, title);
}

int16_t match_extension(const char* name, const char* pattern, char* out_path)
{
    // Just the part from the dot is compared, and it may stand anywhere in the name, so a closing
    // quote after it does no harm.
    const char* extension = std::strchr(pattern, '.');
    if (name == nullptr || extension == nullptr || !contains_ignoring_case(name, extension))
        return 0;
    size_t begin = 0, end = std::strlen(name);
    // One surrounding pair of quotes is dropped: a quoted a.arr has 7 characters, begin becomes 1
    // and end 6, and 5 are copied. The output needs room for kSongPathLength + 1.
    if (end >= 2 && name[0] == '"' && name[end - 1] == '"') {
        begin = 1;
        --end;
    }
    const size_t n = std::min<size_t>(end - begin, kSongPathLength);
    std::memcpy(out_path, name + begin, n);
    out_path[n] = 0;
    return 1;
}

int16_t open_by_name(const char* name, ChildWindow* window)
{
    struct Entry { const char* pattern; int16_t type; };
    // Types 2, 4 and 8 are passed on to load_by_type as they are; the larger numbers serve the
    // switch below.
    static const Entry table[] = {{"*.all", 2}, {"*.arr", 4}, {"*.mid", 128}, {"*.prt", 8}, {"*.bmp", 256},
                                  {"*.wav", 257}, {"*.aif", 258}, {"*.slx", 259}, {"*.trk", 260}};
    char path[kSongPathLength + 1];
    for (const Entry& entry : table) {
        if (match_extension(name, entry.pattern, path) == 0)
            continue;
        switch (entry.type) {
        case 8:
            if (!part_files_offered)
                return 0;
            [[fallthrough]];
        case 2: case 4:
            set_song_file_path(path);
            load_by_type(entry.type);
            // The load's own answer is not used: the directory follows when the path is that of
            // the last loaded song, and the result is 1 for a recognised type either way.
            if (strcasecmp(last_loaded_song.c_str(), path) == 0)
                set_ext_directory(path);
            return 1;
        case 128:
            set_song_file_path(path);
            // The target is 1 or 0 and never -1, so no question appears, and with ask false the
            // path set above is the one imported.
            if (import_midi_file(window != nullptr && (window->type & 1) != 0 ? 1 : 0, false) != 0) {
                set_ext_directory(path);
                return 1;
            }
            break;
        default:
            break;  // pictures and audio files are opened by their own subsystems
        }
    }
    return 0;
}

int16_t open_by_name(const char* name) { return open_by_name(name, front_window()); }

void fill_file_menu_links(MainCommandLinks& links)
{
    // Entries that are already set stay, so a handler installed earlier takes precedence.
    const auto fill = [](auto& entry, auto function) {
        if (entry == nullptr)
            entry = function;
    };
    fill(links.open_file, &open_file);
    fill(links.save_file, &save_file);
    fill(links.revert_song, &revert_song);
    fill(links.load_by_type, &load_by_type);
    fill(links.set_song_path, &set_song_file_path);
    // The plus turns a lambda without captures into a plain function pointer. The path buffer is
    // emptied with the name, so that no old path lingers in it.
    fill(links.clear_song_name, +[] {
        song_name.clear();
        set_song_file_path("");
    });
    fill(links.import_midi_file, +[] { import_midi_file(-1, true); });
    // The path has to be in song_file_path beforehand, as no selector is shown on this route.
    fill(links.import_midi_into_free_slot, +[] {
        if (const int16_t slot = free_arrangement_slot(); slot >= 0)
            finish_midi_import(slot, false);
    });
}
