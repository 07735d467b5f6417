// The main menu bar and the state it keeps (see main_menu.h).

#include "shell/commands/main_menu.h"
#include "shell/dialogs/sync_setup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "framework/core/message_box.h"
#include "platform/base/files.h"
#include "platform/res/accelerators.h"
#include "platform/win/input/accelerator.h"
#include "platform/win/menus/menu.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/start/edition_link.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/menus.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"
#include "shell/start/system_services.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"

namespace pw = plat::win;

extern "C" {
// Both handles are exported under plain C names. An empty hMenuInit means there is no menu, and
// many functions below return early on it.
LUMISEL_EXPORT pw::MenuId hMenuInit;
LUMISEL_EXPORT pw::MenuId hEditMenu;
}
// Changed by the video commands; update_video_items reads it to choose the text of entry 222.
int16_t video_window_open = 0;

namespace {

std::vector<plat::res::Accelerator> g_main_accelerators;
pw::MenuId g_file_menu;
pw::MenuId g_instrument_parent;
pw::MenuId g_window_menu;
pw::MenuId g_instrument_menu;
// Remembers the bits last applied to entries 201 to 205, so that set_edit_menu_state can skip a
// call that changes nothing. Code that enables or greys these entries directly would make it
// disagree with the menu.
int16_t g_edit_bits = 0x1F;  // the menu's entries start enabled
RecentFilesRecord g_recent = {};
// The arrangement slot behind each of the 16 entries; -1 marks a place-holder that opens nothing.
int16_t g_arrangement_slots[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The id the next window entry gets. It goes back to 4501 when no window holds an entry any more.
int32_t g_next_window_id = 4501;
bool g_window_separator = false;  // the separator before the window entries is in the menu
constexpr int32_t kFirstWindowId = 4501;
constexpr int32_t kLastWindowId = 4999;
constexpr int kRecentTextLength = 61;
constexpr int kArrangementNameLength = 12;
constexpr uint32_t kFrameworkDocument = 0x81;

// One mask of window types shared by several menu ids; state_table flattens the rows into pairs of
// id and mask.
struct StateRow {
    uint32_t mask;
    std::vector<int16_t> ids;
};

std::vector<int16_t> id_range(int16_t first, int16_t last)
{
    std::vector<int16_t> ids;
    for (int16_t id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

// Built on the first call and kept. A mask names the window types under which an entry is enabled,
// so a new command that depends on the front window needs its id in one of these rows;
// update_menu_state leaves ids that are not listed alone, apart from the missing entries.
const std::vector<std::pair<int16_t, uint32_t>>& state_table()
{
    static const std::vector<std::pair<int16_t, uint32_t>> table = [] {
        std::vector<StateRow> rows = {
            {0x8010352F, {110}},
            {0xFFFFFFFF, {105, 103, 106, 109, 551, 554, 505, 506, 508, 507, 516}},
            {0x80103001, {122, 127, 128, 125, 126}},
            {0x1, {121}},
            {0x1, id_range(301, 307)},
            {0x1, {311, 312, 314, 321, 323, 324, 421, 501}},
            {0x7FFF, {206, 217, 214}},
            {0x202F, {210, 208, 211, 215, 313, 401, 402, 403, 404, 406, 407, 410, 411, 412, 415, 416}},
            {0x1, {413}},
            {0x302F, {220}},
            {0x3001, {8018}},
            {0x10252E, {821, 822}},
            {0x4, {107, 108}},  // the score editor prints
        };
        std::vector<std::pair<int16_t, uint32_t>> flat;
        for (const StateRow& row : rows)
            for (int16_t id : row.ids)
                flat.emplace_back(id, row.mask);
        return flat;
    }();
    return table;
}

std::string item_text(pw::MenuId menu, uint32_t id)
{
    std::string text;
    pw::get_menu_string(menu, id, &text, pw::Mf::ByCommand);
    return text;
}

// Changing an entry replaces its state along with its text, so the greyed and checked bits are
// read first and passed back in. An id that is not in the menu is left out quietly.
void set_item_text(pw::MenuId menu, uint32_t id, const std::string& text)
{
    const uint32_t state = pw::get_menu_state(menu, id, pw::Mf::ByCommand);
    if (state == pw::kNotFound)
        return;
    pw::modify_menu(menu, id, pw::Mf::ByCommand | pw::Mf::String | (state & (pw::Mf::Grayed | pw::Mf::Checked)),
                    id, text);
}

void enable_item(uint32_t id, bool on)
{
    pw::enable_menu_item(hMenuInit, id, pw::Mf::ByCommand | (on ? pw::Mf::Enabled : pw::Mf::Grayed));
}

// Tells whether the entry exists, which is not certain for ids that gate_edition_items may have
// deleted.
bool has_item(uint32_t id)
{
    return hMenuInit && pw::get_menu_state(hMenuInit, id, pw::Mf::ByCommand) != pw::kNotFound;
}

std::string recent_entry_text(int index, const char* path)
{
    // The ampersand makes the number the entry's access key: index 0 begins with "&1 ". The prefix
    // is already in the text when the path is added under the length limit.
    std::string text = "&" + std::to_string(index + 1) + " ";
    shorten_middle(path, text, kRecentTextLength);
    return text;
}

// Adds the entry when its id is not in the menu yet, else changes its text. New entries go to the
// end of the menu, so they must be made in rising order of index to stand in order.
void set_recent_entry(int index)
{
    const uint32_t id = uint32_t(kFirstRecentEntry + index);
    const std::string text = recent_entry_text(index, g_recent.names[index]);
    if (pw::get_menu_state(g_file_menu, id, pw::Mf::ByCommand) == pw::kNotFound)
        pw::append_menu(g_file_menu, pw::Mf::String, id, text);
    else
        set_item_text(g_file_menu, id, text);
}

// Ignores case, so two spellings of one path count as the same file. open_recent_file uses it for
// extensions too.
bool same_path(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

bool is_window_list_holder(const ChildWindow* w)
{
    return window_menu_id(w) >= kFirstWindowId && window_menu_id(w) <= kLastWindowId;
}

// Whether the submenu is an entry of the menu or of one of its submenus.
bool holds_submenu(pw::MenuId menu, pw::MenuId submenu)
{
    for (int i = 0; i < pw::get_menu_item_count(menu); ++i) {
        const pw::MenuId sub = pw::get_sub_menu(menu, i);
        if (sub && (sub == submenu || holds_submenu(sub, submenu)))
            return true;
    }
    return false;
}

// Looks through documents and modeless dialogs alike, as both kinds of window can hold an entry.
bool any_window_list_holder()
{
    for (ChildWindow* list : {document_windows, modeless_dialogs})
        for (ChildWindow* w = list; w != nullptr; w = w->next)
            if (is_window_list_holder(w))
                return true;
    return false;
}

}  // namespace

// Loads the menu, resets the state kept about it, and then fills in what depends on the edition
// and the settings. Returns 0 when the menu, its first submenu or the accelerator table is
// missing; in the last case the menu is already on the frame.
int16_t build_main_menu()
{
    hMenuInit = pw::load_menu(language_module(), plat::res::ResName("MAIN"));
    if (!hMenuInit)
        return 0;
    pw::set_menu(frame_window, hMenuInit);
    // Submenus are taken by position here and below (0, 1, 5 and 6), so a change in the order of
    // the top-level entries in MAIN has to be followed here.
    g_file_menu = pw::get_sub_menu(hMenuInit, 0);
    if (!g_file_menu)
        return 0;
    // The state must be reset before load_recent_files runs: a count of 0 is what makes the first
    // added file put its separator into the new menu.
    g_recent.count = 0;
    g_next_window_id = kFirstWindowId;
    g_window_separator = false;
    g_edit_bits = 0x1F;
    // The new menu's arrangement entries are place-holders.
    std::fill(std::begin(g_arrangement_slots), std::end(g_arrangement_slots), int16_t(-1));
    gate_edition_items();
    load_recent_files();
    hEditMenu = pw::get_sub_menu(hMenuInit, 1);
    g_instrument_parent = pw::get_sub_menu(hMenuInit, 5);
    g_window_menu = pw::get_sub_menu(hMenuInit, 6);
    g_instrument_menu = {};
    if (const pw::MenuId system = pw::get_system_menu(frame_window, false)) {
        pw::append_menu(system, pw::Mf::Separator, 0);
        // The system menu's entry gets id 1 and is made from the common text and the program's
        // title.
        const std::string about = std::string(common_text(41)) + program_title() + "...";
        pw::append_menu(system, pw::Mf::String, 1, about);
    }
    g_main_accelerators.clear();
    plat::res::Container resources;
    if (plat::module_resources(language_module(), &resources) != plat::ModuleStatus::Ok)
        return 0;
    auto table = plat::res::load_accelerators(resources, plat::res::ResName("MAIN"));
    if (!table)
        return 0;
    g_main_accelerators = std::move(*table);
    return 1;
}

// Drops the handles without destroying the menus. The count goes to 0 as well, so
// store_recent_files has to run before this; afterwards it would write an empty list.
void forget_main_menu()
{
    hMenuInit = hEditMenu = g_file_menu = g_instrument_parent = g_window_menu = g_instrument_menu = {};
    g_main_accelerators.clear();
    g_recent.count = 0;
}

bool translate_main_accelerator(pw::WinId frame, const pw::Message& msg)
{
    // Without a loaded table no key is translated and the message stays with the caller.
    return !g_main_accelerators.empty() && pw::translate_accelerator(frame, g_main_accelerators, msg);
}

namespace {

// Entries whose windows this program does not have yet stay greyed, so that no choice passes
// silently.
void grey_missing_entries()
{
    for (int16_t id : kMissingEntries)
        if (has_item(uint32_t(id)))
            enable_item(uint32_t(id), false);
}

}  // namespace

// Lets the edition decide about a fixed set of entries: edkit32me may change the text in the
// buffer, and a result of 0 removes the entry. Since entries can be gone afterwards, code that
// touches these ids checks has_item or relies on calls that skip a missing id.
void gate_edition_items()
{
    for (int16_t id : {101, 111, 127, 128, 224, 225, 8015, 902, 903, 8027}) {
        if (!has_item(uint32_t(id)))
            continue;
        // The buffer starts zeroed and takes at most 255 characters, so the text stays terminated
        // even when the entry's own is longer.
        char text[256] = {};
        const std::string current = item_text(hMenuInit, uint32_t(id));
        std::strncpy(text, current.c_str(), sizeof text - 1);
        if (edkit32me(id, text) != 0)
            set_item_text(hMenuInit, uint32_t(id), text);
        else
            pw::delete_menu(hMenuInit, uint32_t(id), pw::Mf::ByCommand);
    }
    edkit32bwm(reinterpret_cast<void*>(uintptr_t(hMenuInit.v)), 999);
    grey_missing_entries();
    pw::draw_menu_bar(frame_window);
}

// Greys or enables the listed entries by the front document window and has to run again when that
// window changes. Without a document, entries with any mask are greyed.
void update_menu_state()
{
    if (!hMenuInit)
        return;
    ChildWindow* front = document_windows;
    bool classic_behind = false;
    if (front != nullptr)
        for (ChildWindow* w = front->next; w != nullptr; w = w->next)
            classic_behind = classic_behind || (w->kind & 1) != 0;
    for (const auto& [id, mask] : state_table()) {
        bool grey;
        if (front == nullptr)
            grey = mask != 0;
        else if (uint32_t(uint16_t(front->kind)) == kFrameworkDocument)
            grey = mask == 1 || !classic_behind;
        else
            grey = mask != 0 && (mask & uint32_t(front->type)) == 0;
        enable_item(uint32_t(id), !grey);
    }
    // Must follow the loop, which may just have enabled an entry whose window is missing.
    grey_missing_entries();
    pw::draw_menu_bar(frame_window);
}

// Each of the five low bits enables one entry from 201 on: bits 0x05 enable 201 and 203 and grey
// 202, 204 and 205. A null text leaves the text of 205 alone.
void set_edit_menu_state(int16_t bits, const char* text)
{
    if (!hEditMenu)
        return;
    // Set before the comparison below, because the text can change while the bits stay the same.
    if (text != nullptr)
        set_item_text(hEditMenu, 205, text);
    if (bits == g_edit_bits)
        return;
    for (int i = 0; i < 5; ++i)
        pw::enable_menu_item(hEditMenu, uint32_t(201 + i),
                             pw::Mf::ByCommand | ((bits & (1 << i)) != 0 ? pw::Mf::Enabled : pw::Mf::Grayed));
    g_edit_bits = bits;
}

int16_t edit_menu_bits() { return g_edit_bits; }

// Sets the text and state of entry 201. Kind 1 with a name builds the whole text; kind 2, and kind
// 1 without a name, exchange just the first word; kind 3 puts in the text for nothing to undo and
// greys the entry. Another kind keeps the text and enables the entry.
void set_undo_menu_text(const char* name, int16_t kind)
{
    if (!hEditMenu)
        return;
    std::string text = item_text(hEditMenu, 201);
    const bool named = name != nullptr && name[0] != 0;
    if (kind == 1 && named) {
        text = std::string(common_text(34)) + name + "\t" + common_text(35);
    } else if (kind == 2 || kind == 1) {
        // Finds where the first word ends: at a blank, else at a tab, else at the end of the text.
        // From "Undo Cut" the tail " Cut" is kept, so the action's name survives the change of the
        // word before it.
        size_t end = text.find(' ');
        if (end == std::string::npos)
            end = text.find('\t');
        if (end == std::string::npos)
            end = text.size();
        // The Undo form ends in the blank before an action's name; the rest keeps its own.
        std::string form = common_text(kind == 2 ? 48 : 34);
        // The kept tail brings its own blank or tab, so blanks at the end of the form would appear
        // twice.
        while (!form.empty() && form.back() == ' ')
            form.pop_back();
        text = form + text.substr(end);
    } else if (kind == 3) {
        text = std::string(common_text(15)) + "\t" + common_text(35);
    }
    set_item_text(hEditMenu, 201, text);
    // Entry 201 is bit 0. The other four bits come from the remembered state, so 0x1F becomes 0x1E
    // for kind 3, and the update runs through set_edit_menu_state to keep that state true.
    const int16_t bits = kind == 3 ? int16_t(g_edit_bits & ~1) : int16_t(g_edit_bits | 1);
    set_edit_menu_state(bits, nullptr);
}

// Sets the check marks again from the variables and records they stand for, for instance after the
// menu was rebuilt or another arrangement became current. Where a link or its pointer is null, the
// entry is shown unchecked.
void restore_menu_checks()
{
    if (!hMenuInit)
        return;
    const MainCommandLinks& links = main_command_links();
    check_menu_item(hMenuInit, 502, follow_switch() != 0);
    check_menu_item(hMenuInit, 551, option_551 != 0);
    const uint16_t* word = links.arrangement_flag_word != nullptr ? links.arrangement_flag_word() : nullptr;
    check_menu_item(hMenuInit, 553, word != nullptr && *word != 0);
    const uint8_t* byte = links.arrangement_settings_byte != nullptr ? links.arrangement_settings_byte() : nullptr;
    check_menu_item(hMenuInit, 554, byte != nullptr && (*byte & 0x80) != 0);
    check_menu_item(hMenuInit, 552, sync_setup_record().clock_out_on != 0);
    // Inverted like the command itself: checked means background_suspend is 0.
    check_menu_item(hMenuInit, 505, background_suspend == 0);
    for (int16_t i = 0; i < 3; ++i)
        check_menu_item(hMenuInit, int16_t(506 + i), window_choice == i);
}

// Entries 124 and 221 to 225 are usable only while a video file is set.
void update_video_items()
{
    if (!hMenuInit)
        return;
    const MainCommandLinks& links = main_command_links();
    const bool file = links.video_file_set != nullptr && links.video_file_set() != 0;
    for (uint32_t id : {124u, 221u, 223u, 222u})
        enable_item(id, file);
    // These two may have been deleted by gate_edition_items, so they are checked first.
    for (uint32_t id : {224u, 225u})
        if (has_item(id))
            enable_item(id, file);
    if (has_item(222)) {
        // Text 83 needs both a file and an open window; without a file the entry shows 84 whatever
        // video_window_open says.
        set_item_text(hMenuInit, 222, common_text(file && video_window_open != 0 ? 83 : 84));
        enable_item(222, file);
    }
}

// ---- Recent files

void set_recent_files_menu(pw::MenuId menu)
{
    // Turns the list to another menu and starts it empty. The stored names are not cleared, but a
    // count of 0 puts them out of use.
    g_file_menu = menu;
    g_recent.count = 0;
}

int16_t recent_file_count() { return g_recent.count; }
const char* recent_file(int16_t index)
{
    // The pointer leads into the list itself, so adding or removing a file can change the text
    // behind it; copy it to keep it.
    return index >= 0 && index < g_recent.count ? g_recent.names[index] : nullptr;
}

// With at_end the path is appended, which keeps the stored order while loading; otherwise it moves
// to the front. The path must not point into the list itself, since the names are shifted before
// it is copied.
void add_recent_file(bool at_end, const char* path)
{
    if (path == nullptr || path[0] == 0 || !g_file_menu)
        return;
    // A path that does not fit an entry is not kept rather than cut.
    if (std::strlen(path) >= size_t(kRecentNameSize))
        return;
    if (g_recent.count == 0)
        pw::append_menu(g_file_menu, pw::Mf::Separator, 0);
    int index;
    if (at_end) {
        // A full list refuses further entries at the end; it does not push out an older one.
        if (g_recent.count >= kRecentFiles)
            return;
        index = g_recent.count++;
    } else {
        int found = -1;
        for (int i = 0; i < g_recent.count; ++i)
            if (same_path(g_recent.names[i], path))
                found = i;
        // The place that is overwritten: the path's old position when it is known, the first free
        // one when there is room, else the last, whose file drops out. With three files and a path
        // found at index 2, files 0 and 1 move to 1 and 2 and the count stays 3.
        const int last = found >= 0 ? found : (g_recent.count < kRecentFiles ? g_recent.count : kRecentFiles - 1);
        if (found < 0 && g_recent.count < kRecentFiles)
            ++g_recent.count;
        // Runs from the back so that a name is copied on before it is overwritten. A new last
        // entry is also put into the menu first, and at most one entry is new.
        for (int i = last; i > 0; --i) {
            std::memcpy(g_recent.names[i], g_recent.names[i - 1], kRecentNameSize);
            set_recent_entry(i);
        }
        index = 0;
    }
    // The length test at the top ensures that the path and its end fit.
    std::strcpy(g_recent.names[index], path);
    set_recent_entry(index);
}

// Starts from a zeroed record, so with nothing stored the list stays empty. The stored count is
// not used: all names are tried in turn, and add_recent_file skips the empty ones.
void load_recent_files()
{
    RecentFilesRecord stored = {};
    settings_io(kSettingsRecentFiles, 0, 0, &stored);
    for (auto& name : stored.names) {
        // An entry without its end, or holding control characters, is damage, not a path.
        bool damaged = std::memchr(name, 0, kRecentNameSize) == nullptr;
        // Ends the name by force before the scan, which would otherwise run past an entry without
        // its end.
        name[kRecentNameSize - 1] = 0;
        // Compared as unsigned, so letters above 0x7F do not turn negative and count as control
        // characters.
        for (const char* p = name; *p != 0; ++p)
            damaged = damaged || static_cast<unsigned char>(*p) < 0x20;
        if (!damaged)
            add_recent_file(true, name);
    }
}

void store_recent_files()
{
    // Empties the names past the count in a copy, because load_recent_files goes by the names and
    // would bring back files that were removed.
    RecentFilesRecord stored = g_recent;
    for (int i = stored.count; i < kRecentFiles; ++i)
        stored.names[i][0] = 0;
    settings_io(kSettingsRecentFiles, 1, 0, &stored);
}

// Does nothing while recording, since loading would replace the song. A known extension loads by
// type; any other, or none, is imported as a MIDI file into a free slot.
void open_recent_file(int16_t id)
{
    const MainCommandLinks& links = main_command_links();
    if (links.recording != nullptr && links.recording() != 0)
        return;
    const int index = id - kFirstRecentEntry;
    if (index < 0 || index >= g_recent.count)
        return;
    // Copied because the list may shift while the file is handled, which would put another name at
    // this index.
    const std::string path = g_recent.names[index];
    int16_t type = 0;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        const std::string ext = path.substr(dot + 1);
        const char* types[] = {"all", "arr", "prt", "drm", "grv", "set"};
        for (int i = 0; i < 6 && type == 0; ++i)
            if (same_path(ext.c_str(), types[i]))
                type = int16_t(2 << i);
    }
    // Just a test that the file can still be read. If not, the user is warned and the entry leaves
    // the list.
    const int fd = plat::fs::crt_open(path, plat::fs::CrtReadOnly);
    if (fd < 0) {
        show_warning(setup_text(4256));
        remove_recent_file(id);
        return;
    }
    plat::fs::crt_close(fd);
    // Both the load and the import take their file from this path, so it has to be set before
    // either.
    if (links.set_song_path != nullptr)
        links.set_song_path(path.c_str());
    if (type != 0) {
        if (links.load_by_type != nullptr)
            links.load_by_type(type);
    } else if (links.import_midi_into_free_slot != nullptr) {
        links.import_midi_into_free_slot();
    }
}

void remove_recent_file(int16_t id)
{
    const int index = id - kFirstRecentEntry;
    if (index < 0 || index >= g_recent.count)
        return;
    // The names move up and the menu entries stay where they are, taking new texts. With four
    // files, removing index 1 moves 2 and 3 to 1 and 2, and then the entry of index 3 is deleted.
    for (int i = index; i + 1 < g_recent.count; ++i) {
        std::memcpy(g_recent.names[i], g_recent.names[i + 1], kRecentNameSize);
        set_recent_entry(i);
    }
    --g_recent.count;
    g_recent.names[g_recent.count][0] = 0;
    // The count is already lowered here, so it gives the index of the entry that was last.
    pw::delete_menu(g_file_menu, uint32_t(kFirstRecentEntry + g_recent.count), pw::Mf::ByCommand);
}

// ---- Arrangement entries

int16_t window_menu_slot(int16_t n) { return n >= 0 && n < 16 ? g_arrangement_slots[n] : -1; }

// Counts entries from 1, unlike the other functions for these entries. An arrangement that already
// has a window is brought to the front; otherwise a window is opened, and the arrangement becomes
// the current one if it was not.
void open_window_menu_entry(int16_t n)
{
    const int16_t entry = int16_t(n - 1);
    const int16_t slot = window_menu_slot(entry);
    if (slot < 0)
        return;
    const MainCommandLinks& links = main_command_links();
    ChildWindow* found = nullptr;
    // An arrangement window keeps its slot in args[0], so the type must match before that value
    // means anything.
    for (ChildWindow* w = document_windows; w != nullptr && found == nullptr; w = w->next)
        if (w->type == kTypeArrangement && w->args[0] == slot)
            found = w;
    if (found != nullptr) {
        if (found != document_windows)
            show_window_front(found);
        return;
    }
    ChildWindow* opened = links.open_arrangement_window != nullptr ? links.open_arrangement_window(slot) : nullptr;
    if (opened == nullptr)
        return;
    const int16_t current = links.current_arrangement != nullptr ? links.current_arrangement() : -1;
    if (current != slot && links.select_arrangement != nullptr)
        links.select_arrangement(slot);
    check_window_menu_entry(entry, true);
}

// Ties entry n to slot n and shows at most 12 characters of the name; a null name gives an empty
// text.
void set_window_menu_entry(int16_t n, const char* file_name)
{
    if (n < 0 || n >= 16 || !hMenuInit)
        return;
    g_arrangement_slots[n] = n;
    const std::string text(file_name != nullptr ? file_name : "", 0,
                           file_name != nullptr ? std::min<size_t>(std::strlen(file_name), kArrangementNameLength) : 0);
    set_item_text(hMenuInit, uint32_t(kFirstArrangementEntry + n), text);
    // Needed because set_item_text keeps the greyed state the place-holder had.
    enable_item(uint32_t(kFirstArrangementEntry + n), true);
}

// Turns the entry back into a place-holder: no slot, greyed, unchecked, and the common text with
// the number counted from 1, so entry 0 shows 1.
void clear_window_menu_entry(int16_t n)
{
    if (n < 0 || n >= 16 || !hMenuInit)
        return;
    g_arrangement_slots[n] = -1;
    const uint32_t id = uint32_t(kFirstArrangementEntry + n);
    set_item_text(hMenuInit, id, std::string(common_text(9)) + " " + std::to_string(n + 1));
    enable_item(id, false);
    check_menu_item(hMenuInit, int16_t(id), false);
}

void check_window_menu_entry(int16_t n, bool on)
{
    if (n >= 0 && n < 16 && hMenuInit)
        check_menu_item(hMenuInit, int16_t(kFirstArrangementEntry + n), on);
}

void name_window_menu_entry(int16_t n, const char* name)
{
    if (n < 0 || n >= 16 || !hMenuInit || name == nullptr)
        return;
    // Changes the text alone; the slot and the greyed state stay as they are, so a place-holder
    // remains one.
    set_item_text(hMenuInit, uint32_t(kFirstArrangementEntry + n),
                  std::string(name, std::min<size_t>(std::strlen(name), kArrangementNameLength)));
}

// ---- Window entries

int32_t window_menu_id(const ChildWindow* window) { return window != nullptr ? window->windowMenuId : 0; }

void add_window_list_entry(ChildWindow* window)
{
    // Arrangement windows are left out because they have their own 16 entries. A window that
    // already has an id is not entered twice, and one without a title has nothing to show.
    if (window == nullptr || window_menu_id(window) != 0 || window->title[0] == 0 || window->type == kTypeArrangement)
        return;
    if (!any_window_list_holder())
        g_next_window_id = kFirstWindowId;
    // When the ids up to 4999 are used up, the window goes without an entry and keeps the id 0.
    if (g_next_window_id > kLastWindowId)
        return;
    if (g_window_menu) {
        // The separator goes in with the first window entry, and the flag stops a second one.
        if (g_next_window_id == kFirstWindowId && !g_window_separator) {
            pw::append_menu(g_window_menu, pw::Mf::Separator, 0);
            g_window_separator = true;
        }
        pw::append_menu(g_window_menu, pw::Mf::String, uint32_t(g_next_window_id), window->title);
    }
    // The id is given even when there is no Window submenu, so the window still counts as a
    // holder.
    window->windowMenuId = g_next_window_id++;
}

void rename_window_list_entry(ChildWindow* window)
{
    if (window != nullptr && is_window_list_holder(window) && g_window_menu)
        set_item_text(g_window_menu, uint32_t(window_menu_id(window)), window->title);
}

void remove_window_list_entry(ChildWindow* window)
{
    if (window == nullptr || !is_window_list_holder(window))
        return;
    if (g_window_menu)
        pw::delete_menu(g_window_menu, uint32_t(window_menu_id(window)), pw::Mf::ByCommand);
    // Only the id given out last can be used again at once. With 4501 to 4503 in use, removing
    // 4503 makes it the next id, while removing 4502 leaves the next at 4504.
    if (window_menu_id(window) == g_next_window_id - 1)
        --g_next_window_id;
    // Must be cleared before the search for remaining holders, or this window, if still in its
    // list, would be counted as one.
    window->windowMenuId = 0;
    if (any_window_list_holder() || !g_window_separator)
        return;
    // The last entry went: the separator put before the first one goes too.
    if (g_window_menu) {
        const int rest = pw::get_menu_item_count(g_window_menu);
        // The last item is deleted only if it really is a separator, so that an ordinary entry at
        // the end of the menu is not lost.
        if (rest > 0 && (pw::get_menu_state(g_window_menu, uint32_t(rest - 1), pw::Mf::ByPosition) & pw::Mf::Separator) != 0)
            pw::delete_menu(g_window_menu, uint32_t(rest - 1), pw::Mf::ByPosition);
    }
    g_window_separator = false;
    g_next_window_id = kFirstWindowId;
}

void select_window_list_entry(int16_t id)
{
    ChildWindow* found = nullptr;
    // Documents are searched before the modeless dialogs, and the first window with the id ends
    // the search.
    for (ChildWindow* list : {document_windows, modeless_dialogs}) {
        for (ChildWindow* w = list; w != nullptr && found == nullptr; w = w->next)
            if (window_menu_id(w) == id)
                found = w;
        if (found != nullptr)
            break;
    }
    if (found == nullptr)
        return;
    const MainCommandLinks& links = main_command_links();
    // Framework windows are shown through the controller's link; the others are brought to the
    // front directly.
    if (uint16_t(found->kind) == kFrameworkDocument) {
        if (links.show_framework_window != nullptr)
            links.show_framework_window(found);
    } else {
        show_window_front(found);
    }
}

// ---- Instrument and web submenus

void build_instrument_menu()
{
    // Builds the submenu anew from the four instrument slots, taking the old one out first. Does
    // nothing when the edition has no such menu or there is no main menu.
    if (!edkit32sus() || !hMenuInit)
        return;
    if (g_instrument_menu) {
        // Removing the entry destroys the submenu; one that is not in the menu is destroyed here.
        if (!g_instrument_parent || remove_submenu(g_instrument_parent, g_instrument_menu) == 0)
            pw::destroy_menu(g_instrument_menu);
        g_instrument_menu = {};
    }
    const MainCommandLinks& links = main_command_links();
    // Holds copies of the names, because the edition's function takes writable pointers. The
    // copies last until the function returns.
    std::string names[4];
    char* name_list[4] = {};
    unsigned long ids[4] = {};
    for (int16_t slot = 0; slot < 4; ++slot) {
        const char* name = links.instrument_name != nullptr ? links.instrument_name(slot) : nullptr;
        if (name != nullptr && name[0] != 0) {
            names[slot] = name;
            name_list[slot] = names[slot].data();
            // open_instrument takes 8300 off again, so the entry for slot 2 has id 8302. A slot
            // without a name keeps a null pointer and the id 0.
            ids[slot] = 8300 + slot;
        }
    }
    void* made = edkit32bsm(name_list, ids, 4);
    if (made == nullptr)
        return;
    const pw::MenuId submenu{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(made))};
    insert_submenu(hMenuInit, 8016, submenu, "Virtual Instruments", true);
    // Checks that the insertion worked. A submenu that is in no menu would not be destroyed along
    // with the main menu, so it is destroyed here and not remembered.
    if (!holds_submenu(hMenuInit, submenu)) {
        pw::destroy_menu(submenu);
        return;
    }
    g_instrument_menu = submenu;
}

void open_instrument(int16_t id)
{
    if (!edkit32sus())
        return;
    const MainCommandLinks& links = main_command_links();
    if (links.open_instrument_editor != nullptr)
        links.open_instrument_editor(int16_t(id - 8300));
}

void open_web_page(int16_t id)
{
    // An id without an address opens nothing.
    if (const char* address = edkit32gwmu(id); address != nullptr && address[0] != 0)
        open_address(address);
}

// The child windows' names for the window entries.
void add_window_menu_entry(ChildWindow* window) { add_window_list_entry(window); }
void remove_window_menu_entry(ChildWindow* window) { remove_window_list_entry(window); }
void set_window_menu_title(ChildWindow* window) { rename_window_list_entry(window); }
