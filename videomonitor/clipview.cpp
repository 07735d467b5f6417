// CLIPVIEW, the video monitor module: its three entries, its language file and texts, its
// menu entries and their states, and its commands, which act on its window
// (video_window.cpp). It reaches the program only through the program's exports and keeps
// its settings in the program's exported variables.

#include <cstdio>
#include <cstring>
#include <string>
#include "platform/base/export.h"
#include "platform/base/files.h"
#include "platform/base/module.h"
#include "platform/base/system.h"
#include "platform/res/text_table.h"
#include "platform/win/menus/menu.h"
#include "services/memory.h"
#include "shell/start/module_record.h"
#include "videomonitor/video_window.h"


namespace {

namespace w = plat::win;

constexpr int16_t kWindowKey = 10;
// Stands for a number outside the loaded table. Number 0 and a table that could not be loaded give
// an empty text instead.
constexpr const char* kMissingText = "*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*";
constexpr int kMenuEntries = 5;
// Entry k + 1 of the menu gets kMenuTexts[k]. The texts of entries 3 and 5 (4 and 9) are only
// starting values, which update_menu_states exchanges for 5 and 10 as the window changes.
constexpr int kMenuTexts[kMenuEntries] = {2, 3, 4, 6, 9}; // texts of the module's entries 1 to 5
constexpr int kEditMenuVideoPosition = 15;                 // the Edit menu's video submenu
constexpr int16_t kVideoCommand = 124;                     // the main menu's video command

plat::ModuleRef own_instance;
plat::ModuleRef language_file;
ModuleRecord* record = nullptr;
bool initialised = false;
w::MenuId popup_menu;
// Kept for the module's lifetime because init_module hands pointers into it to the window side.
char size_factor_texts[4][16];

// ---- the text table: one block from the program's allocator ----

struct TextTable {
    int32_t first;
    int32_t count;
    // Counted in bytes from the first character after the last offset, not from the start of the
    // block.
    int32_t offsets[1]; // count of them, then the texts with their zeros
};
TextTable* table = nullptr;
// Set even when loading fails, so that a missing table is not looked for again at each text
// request.
bool table_tried = false;

void load_text_table()
{
    table_tried = true;
    plat::res::Container c;
    if (!language_file || plat::module_resources(language_file, &c) != plat::ModuleStatus::Ok) return;
    const std::vector<std::string> texts = plat::res::read_text_block(c, 1);
    // Two header numbers and one offset per text, then the characters: "Open" and "Hide" need 4 *
    // (2 + 2) + 5 + 5 = 26 bytes, with offsets 0 and 5.
    std::size_t bytes = sizeof(int32_t) * (2 + texts.size());
    for (const std::string& t : texts) bytes += t.size() + 1;
    // Malloc takes a 32-bit signed size, so a larger sum must not reach the cast below.
    if (texts.empty() || bytes > 0x7FFFFFFF) return;
    auto* block = static_cast<TextTable*>(Malloc(static_cast<int32_t>(bytes)));
    if (block == nullptr) return;
    block->first = 1;
    block->count = static_cast<int32_t>(texts.size());
    char* chars = reinterpret_cast<char*>(block->offsets + texts.size());
    int32_t at = 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        block->offsets[k] = at;
        std::memcpy(chars + at, texts[k].c_str(), texts[k].size() + 1);
        at += static_cast<int32_t>(texts[k].size() + 1);
    }
    table = block;
}

// Ends the life of the pointers clipview_text has given out, and clears the tried mark so that a
// later init_module can load a table again.
void free_text_table()
{
    Mfree(table);
    table = nullptr;
    table_tried = false;
}

// Loads the table at the first request for a text, so the language file must be loaded before
// that. The result points into the table and must not be freed or kept beyond free_text_table.
extern "C" const char* clipview_text(int16_t number)
{
    if (number == 0) return "";
    if (table == nullptr && !table_tried) load_text_table();
    if (table == nullptr) return "";
    // With 10 texts the valid numbers are 1 to 10; 11 and -1 both give the missing text.
    if (number < table->first || number >= table->first + table->count) return kMissingText;
    const char* chars = reinterpret_cast<const char*>(table->offsets + table->count);
    return chars + table->offsets[number - table->first];
}

// ---- the language file ----

std::string language_code()
{
    // The low byte holds the language without its regional variant: 0x0407 and 0x0807 both give 7,
    // hence DEU.
    switch (plat::sys::thread_locale() & 0xFF) {
    case 7: return "DEU";
    case 12: return "FRA";
    case 17: return "JPN";
    default: return "ENG";
    }
}

// The module's file name without folder, at most 11 characters, its last "." made "_" and
// what follows dropped, then "." and the code: CLIPVIEW.DLL gives CLIPVIEW_.DEU.
std::string language_file_path(const std::string& module_path, const std::string& code)
{
    const std::size_t slash = module_path.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : module_path.substr(0, slash + 1);
    // The cut to 11 characters comes before the search for the dot, so a long name loses its
    // extension here: VIDEOMONITOR.DLL becomes VIDEOMONITO_.DEU.
    std::string name = module_path.substr(folder.size(), 11);
    const std::size_t dot = name.find_last_of('.');
    name = (dot == std::string::npos ? name : name.substr(0, dot)) + "_";
    return folder + name + "." + code;
}

bool load_language_file()
{
    const auto path = plat::module_path(own_instance);
    if (!path) return false;
    std::string file = language_file_path(*path, language_code());
    // English is the fallback. Its presence is not tested here; a missing file shows as an empty
    // module reference after the load.
    if (!plat::fs::exists(file)) file = language_file_path(*path, "ENG");
    const bool nt = winNT != 0;
    language_file = plat::load_module(file, nt ? plat::LoadAs::Data : plat::LoadAs::Code);
    return static_cast<bool>(language_file);
}

void free_language_file()
{
    if (language_file) plat::free_module(language_file);
    // The empty reference makes a second call harmless, as when term_module follows a failed
    // init_module.
    language_file = {};
}

// ---- menus ----

void set_item_text(w::MenuId menu, uint32_t id, const char* text)
{
    // The mask limits the change to the text, so the item's id and grey state stay as they are.
    // The false below means that id is an item id, not a position.
    w::MenuItemInfo info;
    info.mask = w::Miim::String;
    info.text = text;
    w::set_menu_item_info(menu, id, false, info);
}

// Brings the popup menu and the program's menus in line with the window. It runs at the end of
// init_module and is handed to the window side as update_menus.
void update_menu_states()
{
    const bool video_open = videomonitor::video_is_open();
    const int16_t shown_text = videomonitor::video_window_shown() ? 4 : 5;
    const int16_t title_text = clipviewShowtbar != 0 ? 9 : 10;
    if (popup_menu) {
        set_item_text(popup_menu, 3, clipview_text(shown_text));
        set_item_text(popup_menu, 5, clipview_text(title_text));
    }
    if (record != nullptr && hMenuInit) {
        // The main menu numbers the entries from menuBaseId: with a base of 500, entries 2, 3 and
        // 5 are 502, 503 and 505. Entries 1 and 4 are left alone, since opening a video and the
        // settings need no open one.
        const uint32_t first = static_cast<uint32_t>(record->menuBaseId);
        const uint32_t grey = video_open ? w::Mf::Enabled : w::Mf::Grayed;
        w::enable_menu_item(hMenuInit, first + 2, w::Mf::ByCommand | grey);
        w::enable_menu_item(hMenuInit, first + 3, w::Mf::ByCommand | grey);
        w::enable_menu_item(hMenuInit, first + 5, w::Mf::ByCommand | grey);
        set_item_text(hMenuInit, first + 3, clipview_text(shown_text));
        set_item_text(hMenuInit, first + 5, clipview_text(title_text));
    }
    const int16_t grey = video_open ? 0 : 1;
    if (hEditMenu) dis_popupmenuitem(hEditMenu, w::get_sub_menu(hEditMenu, kEditMenuVideoPosition), grey);
    if (hMenuInit) dis_menuitem(hMenuInit, kVideoCommand, grey);
}

// ---- commands ----

void run_command(int16_t command)
{
    // Numbers 1 to 5 are also the ids of the popup entries. 6 and 7 have no entry in that menu,
    // and an unknown number does nothing.
    switch (command) {
    case 1: videomonitor::open_video_window(true); break;
    case 2: videomonitor::close_video_window(); break;
    case 3: videomonitor::toggle_window_shown(); break;
    case 4: videomonitor::video_settings_dialog(); break;
    case 5: videomonitor::toggle_title_bar(); break;
    case 6: videomonitor::find_sound_track_name(); break;
    case 7: videomonitor::ask_for_new_sound_track(); break;
    default: break;
    }
}

} // namespace

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason)
{
    // load_language_file derives its path from this reference, so it has to be stored before
    // init_module runs.
    if (reason == plat::kModuleAttach) own_instance = plat::module_from_entry_arg(module);
    return 1;
}

// Returns the language file's handle as the sign of success, or null after undoing its own entries
// in the record.
LUMISEL_EXPORT_C void* init_module(ModuleRecord* r)
{
    record = r;
    r->resourceInstance = own_instance;
    r->textFunction = clipview_text;
    r->windowKey = kWindowKey;
    if (!load_language_file()) {
        free_language_file();
        r->resourceInstance = {};
        record = nullptr;
        return nullptr;
    }
    r->resourceInstance = language_file;
    char* texts[kMenuEntries];
    // The first of these calls loads the text table, which is why the language file comes first.
    for (int k = 0; k < kMenuEntries; ++k) texts[k] = const_cast<char*>(clipview_text(static_cast<int16_t>(kMenuTexts[k])));
    add_module_submenu(r, texts, kMenuEntries);
    popup_menu = w::create_popup_menu();
    // The ids start at 1 so that a chosen id can go to run_command unchanged.
    for (int k = 0; k < kMenuEntries; ++k)
        w::append_menu(popup_menu, w::Mf::String, static_cast<uintptr_t>(k + 1), texts[k]);
    const double factors[4] = {200, 100, 50, 25};
    for (int k = 0; k < 4; ++k) std::snprintf(size_factor_texts[k], sizeof size_factor_texts[k], "%.0f%%", factors[k]);
    // Static because the window side keeps using this array after init_module has returned.
    static const char* size_texts[4] = {size_factor_texts[0], size_factor_texts[1], size_factor_texts[2],
                                        size_factor_texts[3]};
    videomonitor::ModuleSide side;
    side.record = r;
    side.text = clipview_text;
    side.update_menus = update_menu_states;
    side.run_command = run_command;
    side.popup = popup_menu;
    side.size_texts = size_texts;
    videomonitor::set_module_side(side);
    // Tells term_module that there is a window side and a popup menu to take down.
    initialised = true;
    update_menu_states();
    return reinterpret_cast<void*>(static_cast<uintptr_t>(language_file.v));
}

// Code -1 carries a command number in argument; code 1 opens the window by the other form of the
// call. Other codes are ignored, and the answer is 1 in each case.
LUMISEL_EXPORT_C int16_t process_module(int16_t code, int16_t argument, void*)
{
    if (code == -1) run_command(argument);
    if (code == 1) videomonitor::open_video_window(false);
    return 1;
}

LUMISEL_EXPORT_C int16_t term_module()
{
    if (initialised) {
        // The window goes first, because its side still refers to the popup menu and to texts that
        // are freed below.
        videomonitor::end_video_window();
        videomonitor::set_module_side({});
        if (popup_menu) w::destroy_menu(popup_menu);
        popup_menu = {};
        initialised = false;
    }
    free_text_table();
    free_language_file();
    record = nullptr;
    return 1;
}
