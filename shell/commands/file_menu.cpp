// The File menu's song operations over the song model's loaders and the file selector.

#include "shell/commands/file_menu.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <vector>
#include "platform/win/codes.h"
#include "platform/base/files.h"
#include "platform/base/system.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/start/edition_link.h"
#include "shell/dialogs/file_selector.h"
#include "shell/commands/main_commands.h"
#include "shell/start/main_loop.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/message_boxes.h"
#include "services/memory.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/windows/keys.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/settings_store.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/files/song_chunks.h"
#include "song/time/tempo_map.h"
#include "song/files/default_files.h"
#include "song/model/edit_slots.h"
#include "song/model/sequencer_link.h"
#include "song/files/file_stream.h"
#include "song/files/midi_import.h"
#include "song/files/part_files.h"
#include "song/model/records.h"
#include "song/files/song_file.h"

// The file type bit the open dialog preselects. open_file keeps the user's last choice here and
// falls back to songs when that type is not on offer.
int16_t open_type_choice = kSongFileType;
int16_t open_filter_index = 1;
// The path of the song in memory. While it is empty, saving asks for a name and reverting does
// nothing.
std::string song_name;
// Set after a successful song load or save; open_by_name compares it with its own path to decide
// whether the file's folder is taken over.
std::string last_loaded_song;
int16_t open_with_control = 0;
char audio_import_path[260] = {};
// One buffer of kArrangementPathBytes for each slot, or null before alloc_arrangement_paths and
// after free_arrangement_paths; set_slot_file skips null entries.
char* arrangement_paths[16] = {};
FileMenuLinks file_menu_links = {};

void end_mixer_automation()
{
    if (file_menu_links.end_mixer_automation != nullptr)
        file_menu_links.end_mixer_automation();
}

namespace {

// The window types that are closed before a song loads or an arrangement window opens. open_file
// also tests the front window against it before offering part files.
constexpr int32_t kArrangementDependentMask = 0x10252E;
constexpr int32_t kNoFreeSlotText = 29;
constexpr int32_t kSaveTitleText = 4257;  // the title of the save dialogs
// The window layout's flags word: at 182 of the stored record, 246 of the in-memory one.
constexpr int kLayoutFlagsWord = 246;
constexpr uint16_t kLayoutOpening = 0x04;
constexpr uint16_t kLayoutWindowOpen = 0x08;
constexpr uint16_t kLayoutFrontWindow = 0x10;
constexpr int kMostExportedParts = 512;
constexpr int kArrangementPathBytes = 260;
// The thru record's word at 92 (the song settings keep its bytes from 42 on).
constexpr int kThruRunWord = 92 - 42;

// Calls a link only when it is set, so a feature that did not fill its entry in file_menu_links is
// passed over quietly.
template <typename F, typename... A>
void call_link(F* f, A... a)
{
    if (f != nullptr)
        f(a...);
}

// Copies at most size - 1 characters and the 0.
void copy_limited(char* to, const char* from, size_t size)
{
    // The size must be at least 1, since size - 1 would wrap round for 0. strnlen stops at the
    // limit, so a longer source is cut and not read any further.
    const size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

bool slot_used(int slot) { return arrangement_table.heads[slot] != nullptr; }

bool any_slot_used()
{
    for (int i = 0; i < kSongArrangements; ++i)
        if (slot_used(i))
            return true;
    return false;
}

// The companion's name field holds 11 characters and its 0.
void set_slot_name(int16_t slot, const std::string& name)
{
    // The field is zeroed whole first, so a short name leaves no tail of a longer old one. A
    // 12-character name loses its last character to keep the closing zero.
    if (char* field = arrangement_file_name(slot)) {
        std::memset(field, 0, kCompanionFileNameBytes);
        std::memcpy(field, name.data(), std::min<size_t>(name.size(), kCompanionFileNameBytes - 1));
    }
}

const char* slot_name(int16_t slot)
{
    const char* name = arrangement_file_name(slot);
    return name != nullptr ? name : "";
}

// The slot's remembered file; a slot without an arrangement has none.
void set_slot_file(int16_t slot, const char* path)
{
    if (slot >= 0 && slot < kSongArrangements && arrangement_paths[slot] != nullptr)
        copy_limited(arrangement_paths[slot], path, kArrangementPathBytes);
}

void forget_files_of_free_slots()
{
    for (int16_t i = 0; i < kSongArrangements; ++i)
        if (!slot_used(i))
            set_slot_file(i, "");
}

// The song path buffer the loaders read.
void set_song_file_path(const char* path)
{
    // strncpy writes no zero when the path fills the whole length, so the place after it is set
    // separately. A null path empties the buffer.
    std::strncpy(song_file_path, path != nullptr ? path : "", kSongPathLength);
    song_file_path[kSongPathLength] = 0;
}

// The layout and the thru record keep their words in the machine's (little-endian) order.
uint16_t layout_flags(int16_t slot)
{
    const uint8_t* p = arrangement_extras[slot].layout.data() + kLayoutFlagsWord;
    // Put together byte by byte, so neither alignment nor the host's byte order matters: bytes
    // 0x14 and 0x00 give 0x0014, the opening and front window bits.
    return uint16_t(p[0] | p[1] << 8);
}
void set_layout_flags(int16_t slot, uint16_t flags)
{
    uint8_t* p = arrangement_extras[slot].layout.data() + kLayoutFlagsWord;
    p[0] = uint8_t(flags);
    p[1] = uint8_t(flags >> 8);
}

bool contains_ignoring_case(const char* text, const char* part)
{
    // Tries the part at each position of the text. An empty part is found at once, and a part
    // longer than the text skips the loop. The casts to uint8_t matter because tolower is
    // undefined for negative char values.
    const size_t n = std::strlen(part), m = std::strlen(text);
    for (size_t i = 0; n <= m && i + n <= m; ++i) {
        size_t k = 0;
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
    for (int32_t n = 10274; n <= 10284; ++n) {
        const char* text = shell_text(n);
        if (text != nullptr && contains_ignoring_case(text, pattern))
            return text;
    }
    return pattern;
}

// The name a save starts with when the caller gave none: the current arrangement's file name,
// else the last song's, when it has the pattern's extension.
void save_start_name(char* chosen, const char* pattern)
{
    const char* extension = std::strrchr(pattern, '.');
    // A name already in the buffer is kept, as when saving under a new name starts from song_name.
    // Otherwise the pattern's extension decides, compared without its dot: "*.arr" asks for "arr".
    if (extension == nullptr || chosen[0] != 0)
        return;
    const char* arrangement = current_arrangement >= 0 ? arrangement_file_name(current_arrangement) : nullptr;
    char name[kSelectorPathSize] = {};
    if (arrangement != nullptr && has_extension(arrangement, extension + 1) != 0)
        copy_limited(name, arrangement, sizeof name);
    else if (!song_name.empty() && has_extension(song_name.c_str(), extension + 1) != 0)
        split_path(nullptr, name, song_name.c_str());
    std::strcpy(chosen, name);
}

int16_t run_selector(char* path, const char* pattern, const char* title, int16_t mode)
{
    // The path goes through song_file_path in both directions: it seeds the dialog, and an
    // accepted choice is written back to it and to the caller's buffer. That buffer must hold
    // kSongPathLength + 1 characters. With a null path the choice is left in song_file_path alone.
    set_song_file_path(path);
    char filter[kSelectorPathSize];
    copy_limited(filter, filter_for(pattern), sizeof filter);
    const char* filters[2] = {filter, nullptr};
    char chosen[kSelectorPathSize];
    copy_limited(chosen, song_file_path, sizeof chosen);
    // Together with a filter this mode is the save dialog, the one case where a starting name is
    // proposed. choose_file_plain uses the same mode without filters to choose a folder.
    if (mode == kSelectFolder)
        save_start_name(chosen, pattern);
    const int16_t answer = file_dialog(chosen, filters, 1, 0, mode, title);
    if (answer > 0) {
        set_song_file_path(chosen);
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
int16_t save_song_as(const char* path)
{
    set_song_file_path(path);
    set_wait_cursor();
    const int16_t ok = save_song();
    set_arrow_cursor();
    if (ok == 0)
        return 0;
    song_name = path;
    last_loaded_song = path;
    set_frame_title(song_name.c_str());
    file_done(path);
    return 1;
}

// After a song load: every window menu entry of the slots shows what is in them now.
void reset_window_menu_entries()
{
    // Only the free slots are cleared here; the used ones get their names in show_loaded_song,
    // which the callers run after a successful load.
    for (int16_t i = 0; i < kSongArrangements; ++i)
        if (!slot_used(i))
            clear_window_menu_entry(i);
    forget_files_of_free_slots();
}

// The window of the slot that is current, when no window is open (a song load that failed
// leaves the song as it was, but its windows were closed for it).
void reopen_current_window()
{
    if (front_window() != nullptr)
        return;
    // The current slot is preferred when it holds an arrangement; otherwise -1 lets the loop below
    // take the first used slot. With no used slot nothing opens.
    int16_t slot = current_arrangement >= 0 && current_arrangement < kSongArrangements && slot_used(current_arrangement)
                       ? current_arrangement
                       : -1;
    for (int16_t i = 0; slot < 0 && i < kSongArrangements; ++i)
        if (slot_used(i))
            slot = i;
    if (slot >= 0)
        open_arrangement_window(slot, 0);
}

// Whether the file opens and begins as a song file does: a header of a length a song's can
// have. What is not a song is told about before any window closes or asks.
bool starts_as_song(const char* path)
{
    const plat::fs::FileRef file =
        plat::fs::file_open(path, plat::fs::AccessRead, plat::fs::ShareRead, plat::fs::Disposition::OpenExisting);
    if (!file)
        return false;
    uint8_t words[8] = {};
    uint32_t done = 0;
    // All 8 bytes must arrive, so a shorter file is refused although only the first 4 are judged.
    // They form a big-endian length: 00 00 01 00 is 256.
    const bool read = plat::fs::file_read(file, words, sizeof words, &done) && done == sizeof words;
    plat::fs::file_close(file);
    const uint32_t length = uint32_t(words[0]) << 24 | uint32_t(words[1]) << 16 | uint32_t(words[2]) << 8 | words[3];
    return read && length <= uint32_t(kLongestSongHeader);
}

// Loads song_file_path as the song: the file is read whole first, and one that cannot be read
// is told about before any window closes or asks; then the windows close (a refusal stops
// before anything changed); the song in memory goes only when the new one loaded whole.
int16_t load_song_file(const std::string& path, bool stop_first)
{
    set_song_file_path(path.c_str());
    // A file that does not start as a song still goes to load_song, so that the user is told about
    // it while the windows are open.
    if (!starts_as_song(path.c_str()))
        return load_song(true);
    if (check_song_file() == 0)
        return 0;
    close_windows_of_type(kArrangementDependentMask);
    // revert_song passes false for stop_first: the transport is then not stopped here and the edit
    // state not reset, and close_all_windows gets the same flag.
    if (stop_first)
        call_link(file_menu_links.stop_transport);
    if (close_all_windows(stop_first) == 0)
        return 0;
    if (stop_first)
        call_link(file_menu_links.reset_edit_state);
    const std::string old = song_name;
    // The new path stands in song_name while load_song runs; a failed load puts the old one back,
    // since the old song is still in memory.
    song_name = path;
    clear_audio_song();
    // Set a second time because the buffer is shared: a song saved while the windows were closing,
    // for instance, would have put its own path there.
    set_song_file_path(path.c_str());
    if (load_song(true) == 0) {
        song_name = old;
        reopen_current_window();
        return 0;
    }
    reset_window_menu_entries();
    return 1;
}

}  // namespace

namespace {

void show_wait_cursor(bool waiting)
{
    if (waiting)
        set_wait_cursor();
    else
        set_arrow_cursor();
}

bool load_song_texts(int32_t first, std::vector<std::string>& texts)
{
    TextBlock* block = load_text_block(first);
    if (block == nullptr)
        return false;
    // The texts are copied into strings, so the block can be freed at once. When the block cannot
    // be loaded, the caller's vector stays as it was.
    texts.assign(block->texts, block->texts + block->count);
    free_text_block(block);
    return true;
}

}  // namespace

// All or nothing: when one buffer cannot be had, the others are freed again and the answer is 0.
// Buffers from an earlier call are kept but emptied. The song file shell is installed only after
// all buffers exist.
int16_t alloc_arrangement_paths()
{
    note_service("alloc_arrangement_paths");
    for (char*& path : arrangement_paths) {
        if (path == nullptr)
            path = static_cast<char*>(Malloc(kArrangementPathBytes));
        if (path == nullptr) {
            free_arrangement_paths();
            return 0;
        }
        path[0] = 0;
    }
    install_song_file_shell(true);
    return 1;
}

void free_arrangement_paths()
{
    note_service("free_arrangement_paths");
    install_song_file_shell(false);
    // Nulling the entries makes set_slot_file skip them and lets alloc_arrangement_paths allocate
    // afresh later.
    for (char*& path : arrangement_paths) {
        Mfree(path);
        path = nullptr;
    }
}

void install_song_file_shell(bool on)
{
    if (!on) {
        set_song_file_shell({});
        // Removed only when it is still the function installed here, so a link that somebody else
        // has set survives; the wait cursor below is treated alike. Installing likewise fills
        // these two links only when they are empty.
        if (song_link.load_text_block == load_song_texts)
            song_link.load_text_block = nullptr;
        if (song_file_link.wait_cursor == show_wait_cursor)
            song_file_link.wait_cursor = nullptr;
        free_message_texts();
        return;
    }
    if (song_file_link.wait_cursor == nullptr)
        song_file_link.wait_cursor = show_wait_cursor;
    SongFileShell shell{};
    shell.common_text = [](int n) { return std::string(common_text(n)); };
    shell.message_text = [](int n) { return std::string(song_text(n)); };
    shell.show_warning = [](const char* text) { show_warning(text); };
    shell.decide_box = [](const char* message, const char* first, const char* second) -> int {
        return decide_box(message, first, second);
    };
    set_song_file_shell(shell);
    if (song_link.load_text_block == nullptr)
        song_link.load_text_block = load_song_texts;
}

// Answers the lowest free slot, or warns and answers -1. Paths of free slots are emptied first, so
// the slot handed out does not carry the file of an arrangement that is gone.
int16_t free_arrangement_slot()
{
    forget_files_of_free_slots();
    for (int16_t i = 0; i < kSongArrangements; ++i)
        if (!slot_used(i))
            return i;
    show_warning(common_text(kNoFreeSlotText));
    return -1;
}

ChildWindow* open_arrangement_window(int16_t slot, int16_t argument)
{
    close_windows_of_type(kArrangementDependentMask);
    set_window_menu_entry(slot, slot_name(slot));
    // The flag holds the state of the Control key that load_by_type sampled. With it set and a
    // window in front, the user is asked first: answer 0 closes that window and goes on, any other
    // answer opens nothing and leaves current_arrangement alone.
    if (open_with_control != 0) {
        if (ChildWindow* front = front_window()) {
            if (decide_box(common_text(6), common_text(7), common_text(8)) != 0)
                return nullptr;
            close_wind(front, kCloseClose);
        }
    }
    (void)argument;
    // Set before the window is made, and it stays on this slot even when the link is missing or
    // answers null.
    current_arrangement = slot;
    const MainCommandLinks& links = main_command_links();
    ChildWindow* window = links.open_arrangement_window != nullptr ? links.open_arrangement_window(slot) : nullptr;
    if (window != nullptr)
        check_window_menu_entry(slot, true);
    return window;
}

// Starts from the DEF.ARR file in the program folder when that can be read and loaded, and
// otherwise falls through to an empty arrangement with a numbered name.
void new_arrangement()
{
    const int16_t slot = free_arrangement_slot();
    if (slot < 0)
        return;
    close_windows_of_type(kArrangementDependentMask);
    end_mixer_automation();
    char folder[kSelectorPathSize] = {};
    std::string def = default_files_link.program_folder != nullptr ? default_files_link.program_folder()
                      : get_program_folder(folder, sizeof folder) != nullptr ? std::string(folder)
                                                                              : plat::sys::program_folder();
    // A separator is added only where none stands: "C:\PROG" and "C:\PROG\" both lead to
    // "C:\PROG\DEF.ARR". An empty folder gets none, which leaves the bare file name.
    if (!def.empty() && def.back() != '\\' && def.back() != '/')
        def += '\\';
    def += "DEF.ARR";
    if (file_readable(def.c_str()) != 0) {
        set_song_file_path(def.c_str());
        if (load_arrangement_file(slot) != 0) {
            open_arrangement_window(slot, 0);
            return;
        }
    }
    // This is the overload that takes a slot, not a recursive call.
    if (new_arrangement(slot) == 0)
        return;
    const char* base = common_text(9);
    // Slots count from 0 and names from 1: with the base text "Song", slot 2 becomes "Song 3".
    // set_slot_name later cuts the name to the field's length.
    const std::string name = std::string(base != nullptr ? base : "") + " " + std::to_string(slot + 1);
    set_slot_name(slot, name);
    set_window_menu_entry(slot, name.c_str());
    check_window_menu_entry(slot, true);
    if (open_arrangement_window(slot, 1) != nullptr)
        call_link(file_menu_links.locate, int32_t(0));
    call_link(file_menu_links.clear_thru_top_bits);
}

// Loads the file whose path the caller has put into song_file_path, and answers nonzero on
// success. A part file needs a current arrangement to go into; without one, or with an unknown
// type, nothing is loaded and the answer is 0.
int16_t load_by_type(int16_t type)
{
    // Sampled before the load, so that the key's state at the start counts, not its state when the
    // window finally opens.
    open_with_control = key_held(plat::win::Vk::Control);
    set_wait_cursor();
    call_link(file_menu_links.clip_clear, int16_t(0));
    // A copy is needed because loading can change the shared buffer, and the path is used again
    // afterwards for the slot, the recent files and last_loaded_song.
    const std::string path = song_file_path;
    int16_t ok = 0;
    if (type == kSongFileType) {
        ok = load_song_file(path, true);
        if (ok != 0) {
            last_loaded_song = path;
            show_loaded_song();
        }
    } else if (type == kArrangementFileType) {
        const int16_t slot = free_arrangement_slot();
        if (slot >= 0) {
            ok = load_arrangement_file(slot);
            if (ok != 0) {
                set_slot_file(slot, path.c_str());
                open_arrangement_window(slot, 0);
            } else {
                show_warning(common_text(kNoFreeSlotText));
            }
        }
    } else if (type == kPartFileType && current_arrangement >= 0) {
        ok = import_part_file(current_arrangement, 0);
        if (ok != 0)
            renumber_tracks(current_arrangement);
    }
    // Only a successful load enters the recent files, while the instrument menu is rebuilt and the
    // arrow cursor restored on failure too.
    if (ok != 0)
        file_done(path.c_str());
    build_instrument_menu();
    set_arrow_cursor();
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
    // Part files are offered only when some arrangement exists to receive them and the front
    // window is not one of the dependent types.
    if (edkit32ssap() && any_slot_used() && (front == nullptr || (front->type & kArrangementDependentMask) == 0))
        offered |= kPartFileType;
    if ((offered & open_type_choice) == 0)
        open_type_choice = kSongFileType;
    set_song_file_path("");
    const char* filters[8] = {};
    int n = 0;
    int16_t position = 1;
    // The file types are single bits, and bit 1 has the filter text 10274, bit 2 has 10275 and so
    // on. The position counts offered filters from 1: with types 2 and 4 on offer and 4 chosen
    // last, it is 2. Six filters at most leave room in the array for the closing null.
    for (int bit = 1; bit <= 6; ++bit) {
        if ((offered & (1 << bit)) == 0)
            continue;
        filters[n++] = shell_text(10273 + bit);
        if ((1 << bit) == open_type_choice)
            position = int16_t(n);
    }
    char chosen[kSelectorPathSize] = {};
    const int16_t answer = file_dialog(chosen, filters, position, offered, kSelectOpen, setup_text(4255));
    if (answer <= 0)
        return;
    open_type_choice = answer;
    // Turns the type bit back into its number: an answer of 4 gives 2.
    for (int bit = 0; bit < 16; ++bit)
        if (answer == (1 << bit))
            open_filter_index = int16_t(bit);
    set_song_file_path(chosen);
    // A file of another type than the chosen one (a MIDI file typed into the name field) is
    // opened by its extension, as a dropped file is.
    // A MIDI file is the import's, which tells itself why it refused one: it is not read again
    // as a song.
    const char* own = answer == kSongFileType ? "all" : answer == kArrangementFileType ? "arr" : "prt";
    // When open_by_name cannot open a file that is not MIDI, the type chosen in the dialog decides
    // after all and load_by_type tries the file as that.
    if (has_extension(chosen, own) == 0 && (open_by_name(chosen, nullptr) != 0 || has_extension(chosen, "mid") != 0))
        return;
    load_by_type(answer);
}

void revert_song()
{
    if (song_name.empty())
        return;
    if (decide_box(common_text(10), setup_text(4249), setup_text(4471)) != 0)
        return;
    // A copy, because load_song_file takes the path by reference and assigns song_name while still
    // using it.
    const std::string path = song_name;
    if (load_song_file(path, false) != 0)
        show_loaded_song();
}

int16_t save_current_song()
{
    if (!song_name.empty())
        return save_song_as(song_name.c_str());
    char path[kSelectorPathSize] = {};
    // A song without a name asks for one, and a cancelled dialog answers 0 just as a failed save
    // does, so callers cannot tell the two apart.
    return choose_song_file_to_save(path, "*.all", setup_text(kSaveTitleText)) > 0 ? save_song_as(path) : int16_t(0);
}

void save_file(int16_t id)
{
    char path[kSelectorPathSize] = {};
    if (id == 104) {
        save_current_song();
        return;
    }
    if (id == 105) {
        // The dialog starts from the present name. The buffer was zeroed, so copying one character
        // less than its size leaves a closing zero.
        std::strncpy(path, song_name.c_str(), sizeof path - 1);
        if (choose_song_file_to_save(path, "*.all", setup_text(kSaveTitleText)) > 0)
            save_song_as(path);
        return;
    }
    // 110 the current arrangement as an arrangement file.
    if (id == 110 && current_arrangement >= 0 && current_arrangement < kSongArrangements && slot_used(current_arrangement)) {
        // The path is empty here, so save_start_name can propose the arrangement's own file name.
        // The choice also lands in song_file_path, which is why the writer is called with the slot
        // alone.
        if (choose_song_file_to_save(path, "*.arr", setup_text(kSaveTitleText)) <= 0)
            return;
        set_wait_cursor();
        if (write_arrangement_file(current_arrangement) != 0) {
            set_slot_file(current_arrangement, path);
            file_done(path);
        }
        set_arrow_cursor();
        return;
    }
    // 121 the arrangement window's selected parts as a part file, from the first one's start.
    if (id == 121 && file_menu_links.selected_parts != nullptr) {
        std::vector<TrackRecord*> parts(kMostExportedParts);
        const int16_t n = file_menu_links.selected_parts(parts.data(), int16_t(parts.size()));
        if (n <= 0)
            return;
        // Cuts the list to the entries the link filled, and to 512 should it answer a larger
        // number.
        parts.resize(size_t(std::min<int16_t>(n, kMostExportedParts)));
        // The parts need not come in time order, so the earliest start is searched for: starts of
        // 768, 384 and 1536 give 384.
        int32_t origin = parts[0]->start;
        for (const TrackRecord* part : parts)
            origin = std::min(origin, part->start);
        if (choose_song_file_to_save(path, "*.prt", setup_text(kSaveTitleText)) <= 0)
            return;
        set_wait_cursor();
        if (write_part_file(parts, origin) != 0)
            file_done(path);
        set_arrow_cursor();
    }
}

int16_t finish_midi_import(int16_t slot, bool into_current)
{
    const std::string path = song_file_path;
    if (read_midi_file(slot) == 0) {
        // The import's reason as a sentence of its own.
        if (const char* why = midi_import_error(); why != nullptr && why[0] != 0) {
            std::string text = why;
            // The text is known not to be empty here, so its first and last characters exist: "no
            // tracks found" becomes "No tracks found."
            text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
            if (text.back() != '.')
                text += '.';
            show_warning(text.c_str());
        }
        return 0;
    }
    if (into_current) {
        // An import into the current arrangement keeps the slot's name and remembered file; only
        // one into a free slot takes them from the MIDI file.
        call_link(file_menu_links.redraw_arrangement_window);
    } else {
        char name[kSelectorPathSize] = {};
        split_path(nullptr, name, path.c_str());
        set_slot_name(slot, std::string(name).substr(0, 12));
        set_slot_file(slot, path.c_str());
        open_arrangement_window(slot, 1);
        // The import switched the master track on in the song alone: off again, and on through
        // the transport's command, so that the real-time side follows it.
        if (master_track_switch != 0) {
            master_track_switch = 0;
            call_link(file_menu_links.toggle_master_track);
        }
    }
    file_done(path.c_str());
    return 1;
}

// The target -1 asks the user, 0 means a free slot, and any other value the current arrangement.
// It counts only while the current slot is used and a window is open; otherwise a free slot is
// taken without a question. With ask false the caller must have set song_file_path.
int16_t import_midi_file(int16_t target, bool ask)
{
    bool into_current = false;
    if (current_arrangement >= 0 && slot_used(current_arrangement) && front_window() != nullptr) {
        // The button texts stand in the opposite order to revert_song, so the answer that agrees
        // is 1 here and 0 there.
        if (target == -1)
            into_current = decide_box(common_text(19), setup_text(4471), setup_text(4249)) == 1;
        else
            into_current = target != 0;
    }
    // The slot is settled before the file dialog, so a user without a free slot is warned before
    // choosing a file.
    const int16_t slot = into_current ? current_arrangement : free_arrangement_slot();
    if (slot < 0)
        return 0;
    call_link(file_menu_links.clip_clear, int16_t(0));
    if (ask && choose_song_file(nullptr, "*.mid", common_text(20)) <= 0)
        return 0;
    return finish_midi_import(slot, into_current);
}

void show_loaded_song()
{
    for (int16_t i = 0; i < kSongArrangements; ++i) {
        if (!slot_used(i))
            continue;
        if (slot_name(i)[0] == 0)
            set_slot_name(i, common_text(9) != nullptr ? common_text(9) : "");
        set_window_menu_entry(i, slot_name(i));
    }
    int16_t front = -1;
    for (int16_t i = 0; i < kSongArrangements; ++i) {
        if (!slot_used(i) || !arrangement_extras[i].has_layout)
            continue;
        // The opening bit is dropped and the result stored: 0x0C becomes 0x08 and its window opens
        // at once, while 0x14 becomes 0x10 and is remembered as the front. The front window opens
        // after the loop, so it ends up current and on top.
        const uint16_t flags = uint16_t(layout_flags(i) & ~kLayoutOpening);
        set_layout_flags(i, flags);
        if ((flags & kLayoutFrontWindow) != 0) {
            front = i;
        } else if ((flags & kLayoutWindowOpen) != 0) {
            select_arrangement(i);
            open_arrangement_window(i, 0);
        }
    }
    // Without a front window in the layouts, and with none opened by the loop, the first used slot
    // is shown. A song without arrangements leaves front at -1.
    if (front < 0 && front_window() == nullptr)
        for (int16_t i = 0; front < 0 && i < kSongArrangements; ++i)
            if (slot_used(i))
                front = i;
    apply_song_settings();
    if (front >= 0) {
        check_window_menu_entry(front, true);
        select_arrangement(front);
        open_arrangement_window(front, 0);
    }
    call_link(file_menu_links.clear_arrangement_redraw);
    if (ChildWindow* window = front_window())
        bring_window_to_top(window);
    bring_frame_to_top();
    set_frame_title(song_name.c_str());
}

void apply_song_settings()
{
    const MainCommandLinks& links = main_command_links();
    call_link(file_menu_links.apply_click_settings);
    call_link(links.apply_sync_setup);
    restore_menu_checks();
    update_menu_state();
    call_link(file_menu_links.refresh_audio_mixer);
    // The per-run values start afresh with every song.
    std::memset(song_settings.record_slots, 0, sizeof song_settings.record_slots);
    for (int32_t& mode : song_settings.transport_modes)
        mode = 1;
    // The stored bytes begin at 42 of the record, so its word at 92 is index 50 here, and both of
    // its bytes are cleared.
    song_settings.thru[kThruRunWord] = song_settings.thru[kThruRunWord + 1] = 0;
    song_settings.options[song_options::track_class_setting] = 0;
    song_settings.options[song_options::arrangement_setting] = song_settings.options[song_options::arrangement_setting + 1] = 0;
    // The flags belong to another owner and are set only when it has registered them; 0xFFFF sets
    // all sixteen bits.
    if (song_chunk_owners.drum_flags != nullptr)
        *song_chunk_owners.drum_flags = 0xFFFF;
    call_link(file_menu_links.reset_run_values);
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
    // Goes straight to the dialog, so unlike choose_song_file it does not touch song_file_path
    // itself.
    return file_dialog(path, filters, first_filter, 0, kSelectOpen, title);
}

// Without filters the selector chooses a folder.
int16_t choose_file_plain(char* path, const char* title)
{
    return file_dialog(path, nullptr, 0, 0, kSelectFolder, title);
}

int16_t match_extension(const char* name, const char* pattern, char* out_path)
{
    // The extension is looked for anywhere in the name, not just at its end, because a quoted name
    // ends in a quote mark. Letter case does not count.
    const char* extension = std::strchr(pattern, '.');
    if (name == nullptr || extension == nullptr || !contains_ignoring_case(name, extension))
        return 0;
    size_t begin = 0, end = std::strlen(name);
    // Surrounding quotes are left out: "a.all" with its quotes has 7 characters, so begin is 1,
    // end is 6 and 5 are copied. The output needs kSongPathLength + 1 bytes.
    if (end >= 2 && name[0] == '"' && name[end - 1] == '"') {
        begin = 1;
        --end;
    }
    const size_t n = std::min<size_t>(end - begin, kSongPathLength);
    std::memcpy(out_path, name + begin, n);
    out_path[n] = 0;
    return 1;
}

// Walks the table until an entry matches the name's extension and its opener takes the file. An
// opener that refuses leaves the switch, the remaining entries are tried, and 0 is answered when
// none takes it.
int16_t open_by_name(const char* name, ChildWindow* window)
{
    struct Entry { const char* pattern; int16_t type; };
    static const Entry table[] = {{"*.all", 2}, {"*.arr", 4}, {"*.mid", 128}, {"*.prt", 8}, {"*.bmp", 256},
                                  {"*.wav", 257}, {"*.aif", 258}, {"*.slx", 259}, {"*.trk", 260}};
    char path[kSongPathLength + 1];
    for (const Entry& entry : table) {
        if (match_extension(name, entry.pattern, path) == 0)
            continue;
        switch (entry.type) {
        case 8:
            if (!edkit32ssap())
                return 0;
            [[fallthrough]];
        case 2: case 4:
            set_song_file_path(path);
            load_by_type(entry.type);
            // The folder is taken over only when this path is the song loaded or saved last. The
            // answer is 1 even when the load failed, which keeps open_file from trying the same
            // file again.
            if (strcasecmp(last_loaded_song.c_str(), path) == 0)
                set_ext_directory(path);
            return 1;
        case 128:
            set_song_file_path(path);
            // The target is 0 or 1 here, so the user is not asked: a window whose type has bit 0
            // takes the import into the current arrangement, anything else leads to a free slot.
            if (import_midi_file(window != nullptr && (window->type & 1) != 0 ? 1 : 0, false) != 0) {
                set_ext_directory(path);
                return 1;
            }
            break;
        case 256:
            if (file_menu_links.load_part_background != nullptr && file_menu_links.load_part_background(path, 0) != 0) {
                settings_io(kSettingsPartBackground, 1, 0, path);
                set_ext_directory(path);
                return 1;
            }
            break;
        default:
            // The audio importers take the file from the audio import path and empty it when
            // they took it; an importer that is not there leaves it, which refuses the file.
            copy_limited(audio_import_path, path, sizeof audio_import_path);
            if (entry.type == kWaveFileType || entry.type == kAiffFileType)
                call_link(file_menu_links.import_audio_file, window);
            else if (entry.type == kLoopFileType)
                call_link(file_menu_links.import_loop_file, window, int16_t(1));
            else
                call_link(file_menu_links.import_track_file, window, int16_t(1));
            if (entry.type != kTrackFileType && audio_import_path[0] == 0) {
                set_ext_directory(path);
                return 1;
            }
            // Emptied after a refusal, so that no later importer finds a path left over from this
            // file.
            audio_import_path[0] = 0;
            break;
        }
    }
    return 0;
}

int16_t open_by_name(const char* name) { return open_by_name(name, front_window()); }

void fill_file_menu_links(MainCommandLinks& links)
{
    // Fills only empty entries, so a function that was set beforehand keeps its place.
    const auto fill = [](auto& entry, auto function) {
        if (entry == nullptr)
            entry = function;
    };
    fill(links.open_file, &open_file);
    fill(links.save_file, &save_file);
    fill(links.revert_song, &revert_song);
    fill(links.load_by_type, &load_by_type);
    fill(links.set_song_path, &set_song_file_path);
    fill(links.clear_song_name, +[] {
        song_name.clear();
        set_song_file_path("");
    });
    // The plus sign turns the lambda into a plain function pointer. This entry asks for both the
    // target and the file, while the next one imports the path already in song_file_path without
    // any dialog.
    fill(links.import_midi_file, +[] { import_midi_file(-1, true); });
    fill(links.import_midi_into_free_slot, +[] {
        if (const int16_t slot = free_arrangement_slot(); slot >= 0)
            finish_midi_import(slot, false);
    });
}
