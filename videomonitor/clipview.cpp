// CLIPVIEW, the video monitor module: its three entries, its language file and texts, its
// menu entries and their states, and its commands. It reaches the program only through
// the program's exports (shell/start/module_record.h) and keeps its settings in the program's
// exported variables.
//
// The video player and the video window come with their own unit; until then opening a
// video fails as a file that cannot be played fails: with the warning that names it.

#include <cstdio>
#include <cstring>
#include <string>
#include "platform/base/export.h"
#include "platform/base/files.h"
#include "platform/base/module.h"
#include "platform/base/system.h"
#include "platform/res/text_table.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/menus/menu.h"
#include "platform/win/windows/window.h"
#include "services/memory.h"
#include "shell/start/module_record.h"

// Exports of units of the program that may not be there yet: tested for null before use.
#pragma weak winNT
#pragma weak hMenuInit
#pragma weak hEditMenu
#pragma weak dis_menuitem
#pragma weak dis_popupmenuitem
#pragma weak decide_box
#pragma weak get_ext_directory
#pragma weak set_ext_directory

namespace {

namespace w = plat::win;

constexpr int16_t kWindowKey = 10;
constexpr const char* kMissingText = "*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*";
constexpr int kMenuEntries = 5;
constexpr int kMenuTexts[kMenuEntries] = {2, 3, 4, 6, 9}; // texts of the module's entries 1 to 5
constexpr int kEditMenuVideoPosition = 15;                 // the Edit menu's video submenu
constexpr int16_t kVideoCommand = 124;                     // the main menu's video command
// What the player says of a file it cannot play.
constexpr const char* kCannotPlay = "The file cannot be played.";

plat::ModuleRef own_instance;
plat::ModuleRef language_file;
ModuleRecord* record = nullptr;
bool initialised = false;
bool video_open = false;    // no player yet: stays false
bool window_shown = false;
w::MenuId popup_menu;
char size_factor_texts[4][16];

// ---- the text table: one block from the program's allocator ----

struct TextTable {
    int32_t first;
    int32_t count;
    int32_t offsets[1]; // count of them, then the texts with their zeros
};
TextTable* table = nullptr;
bool table_tried = false;

void load_text_table()
{
    table_tried = true;
    plat::res::Container c;
    if (!language_file || plat::module_resources(language_file, &c) != plat::ModuleStatus::Ok) return;
    const std::vector<std::string> texts = plat::res::read_text_block(c, 1);
    std::size_t bytes = sizeof(int32_t) * (2 + texts.size());
    for (const std::string& t : texts) bytes += t.size() + 1;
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

void free_text_table()
{
    Mfree(table);
    table = nullptr;
    table_tried = false;
}

extern "C" const char* clipview_text(int16_t number)
{
    if (number == 0) return "";
    if (table == nullptr && !table_tried) load_text_table();
    if (table == nullptr) return "";
    if (number < table->first || number >= table->first + table->count) return kMissingText;
    const char* chars = reinterpret_cast<const char*>(table->offsets + table->count);
    return chars + table->offsets[number - table->first];
}

// ---- the language file ----

std::string language_code()
{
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
    if (!plat::fs::exists(file)) file = language_file_path(*path, "ENG");
    const bool nt = &winNT != nullptr ? winNT != 0 : plat::sys::os_info().kind == plat::sys::OsKind::Nt;
    language_file = plat::load_module(file, nt ? plat::LoadAs::Data : plat::LoadAs::Code);
    return static_cast<bool>(language_file);
}

void free_language_file()
{
    if (language_file) plat::free_module(language_file);
    language_file = {};
}

// ---- menus ----

void set_item_text(w::MenuId menu, uint32_t id, const char* text)
{
    w::MenuItemInfo info;
    info.mask = w::Miim::String;
    info.text = text;
    w::set_menu_item_info(menu, id, false, info);
}

void update_menu_states()
{
    const int title_text = clipviewShowtbar != 0 ? 9 : 10;
    if (popup_menu) set_item_text(popup_menu, 5, clipview_text(static_cast<int16_t>(title_text)));
    if (record != nullptr && &hMenuInit != nullptr && hMenuInit) {
        const uint32_t first = static_cast<uint32_t>(record->menuBaseId);
        const uint32_t grey = video_open ? w::Mf::Enabled : w::Mf::Grayed;
        w::enable_menu_item(hMenuInit, first + 2, w::Mf::ByCommand | grey);
        w::enable_menu_item(hMenuInit, first + 3, w::Mf::ByCommand | grey);
        w::enable_menu_item(hMenuInit, first + 5, w::Mf::ByCommand | grey);
        set_item_text(hMenuInit, first + 3, clipview_text(video_open && window_shown ? 4 : 5));
        set_item_text(hMenuInit, first + 5, clipview_text(static_cast<int16_t>(title_text)));
    }
    const int16_t grey = video_open ? 0 : 1;
    if (dis_popupmenuitem != nullptr && &hEditMenu != nullptr && hEditMenu)
        dis_popupmenuitem(hEditMenu, w::get_sub_menu(hEditMenu, kEditMenuVideoPosition), grey);
    if (dis_menuitem != nullptr && &hMenuInit != nullptr && hMenuInit) dis_menuitem(hMenuInit, kVideoCommand, grey);
}

// ---- opening a video ----

const char* display_name() { return record != nullptr ? record->displayName : ""; }

bool readable(const char* path)
{
    const plat::fs::FileRef f = plat::fs::file_open(path, plat::fs::AccessRead, plat::fs::ShareRead | plat::fs::ShareWrite,
                                                    plat::fs::Disposition::OpenExisting);
    if (!f) return false;
    plat::fs::file_close(f);
    return true;
}

// The question for a stored file that is gone: true to look for it.
bool ask_for_missing_file()
{
    char question[1024];
    std::snprintf(question, sizeof question, clipview_text(15), display_name(), clipviewFileName);
    if (decide_box != nullptr) return decide_box(question, clipview_text(16), clipview_text(17)) == 0;
    return w::message_box({}, question, display_name(), w::Mb::YesNo | w::Mb::IconQuestion) == w::Id::Yes;
}

// The open-file (or save) dialog over a name, owned by the program's frame, starting in the
// folder remembered for the name's extension, which then remembers the chosen folder;
// false when cancelled.
bool choose_file(const char* filter_text, const char* title, char* file, bool save = false,
                 const char* default_extension = nullptr)
{
    std::string filter = filter_text;
    for (char& c : filter)
        if (c == '|') c = 0;
    filter.push_back(0);
    w::OpenFileName ofn;
    ofn.owner = w::find_window("LUMORA_FRAME", "");
    ofn.filter = filter.c_str();
    ofn.filter_index = 1;
    ofn.file = file;
    ofn.max_file = kClipviewPathSize - 1;
    // A menu text may serve as the title: its mnemonic marks do not show ("&&" shows "&").
    std::string shown;
    for (const char* c = title; *c != 0; ++c) {
        if (*c == '&' && *++c == 0) break;
        shown += *c;
    }
    ofn.title = shown.c_str();
    ofn.def_ext = default_extension;
    ofn.flags = w::Ofn::HideReadOnly | w::Ofn::PathMustExist | (save ? 0 : w::Ofn::FileMustExist);
    ofn.initial_dir = get_ext_directory != nullptr ? get_ext_directory(file) : nullptr;
    if (!(save ? w::get_save_file_name(&ofn) : w::get_open_file_name(&ofn))) return false;
    if (set_ext_directory != nullptr) set_ext_directory(file);
    return true;
}

void open_video(bool asking)
{
    if (!asking && !readable(clipviewFileName)) {
        if (!ask_for_missing_file()) return;
        asking = true;
    }
    if (asking && !choose_file(clipview_text(12), clipview_text(2), clipviewFileName)) return;
    // The player cannot open the file: the warning names it and what the player said.
    const std::string text = std::string(clipview_text(13)) + "\n" + clipviewFileName + "\n\n" + kCannotPlay;
    w::message_box({}, text, display_name(), w::Mb::Ok | w::Mb::IconExclamation);
    video_open = false;
    window_shown = false;
    update_menu_states();
}

void close_video()
{
    video_open = false;
    window_shown = false;
    update_menu_states();
}

// Asks for a wave file and for the video file to make with it, remembering both folders.
void ask_for_new_sound_track()
{
    char wave[kClipviewPathSize] = "";
    if (!choose_file("Wave (*.wav)|*.wav||", "Select an audio file", wave)) return;
    char output[kClipviewPathSize] = "";
    choose_file("AVI (*.avi)|*.avi||", "Select output AVI file", output, true, "AVI");
}

void run_command(int16_t command)
{
    switch (command) {
    case 1: open_video(true); break;
    case 2: close_video(); break;
    case 3:
        // Shown or hidden only with an open video.
        if (video_open) window_shown = !window_shown;
        update_menu_states();
        break;
    case 5:
        clipviewShowtbar = clipviewShowtbar != 0 ? 0 : 1;
        update_menu_states();
        break;
    case 7: ask_for_new_sound_track(); break;
    default: break; // 4 and 6 need an open video and its window
    }
}

} // namespace

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason)
{
    if (reason == plat::kModuleAttach) own_instance = plat::module_from_entry_arg(module);
    return 1;
}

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
    for (int k = 0; k < kMenuEntries; ++k) texts[k] = const_cast<char*>(clipview_text(static_cast<int16_t>(kMenuTexts[k])));
    add_module_submenu(r, texts, kMenuEntries);
    popup_menu = w::create_popup_menu();
    for (int k = 0; k < kMenuEntries; ++k)
        w::append_menu(popup_menu, w::Mf::String, static_cast<uintptr_t>(k + 1), texts[k]);
    const double factors[4] = {200, 100, 50, 25};
    for (int k = 0; k < 4; ++k) std::snprintf(size_factor_texts[k], sizeof size_factor_texts[k], "%.0f%%", factors[k]);
    initialised = true;
    update_menu_states();
    return reinterpret_cast<void*>(static_cast<uintptr_t>(language_file.v));
}

LUMISEL_EXPORT_C int16_t process_module(int16_t code, int16_t argument, void*)
{
    if (code == -1) run_command(argument);
    if (code == 1) open_video(false);
    return 1;
}

LUMISEL_EXPORT_C int16_t term_module()
{
    if (initialised) {
        close_video();
        if (popup_menu) w::destroy_menu(popup_menu);
        popup_menu = {};
        initialised = false;
    }
    free_text_table();
    free_language_file();
    record = nullptr;
    return 1;
}
