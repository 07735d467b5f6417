#pragma once
// The main menu bar of the frame and the state it keeps: the entries the edition has, the
// entries enabled for the front window's type, the Edit menu's entries and undo text, the
// options' check marks, the video entries, the recent-file entries of the File menu, the
// arrangement entries and the window entries of the Window menu, and the instrument submenu.

#include <cstdint>
#include <string>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/types.h"
#include "shell/start/module_record.h"

// The bar and the Edit menu (hMenuInit, hEditMenu) are kept from start-up to exit and
// exported to modules (shell/start/module_record.h).

// Start-up: 1 when the menu, its File menu and the accelerators "MAIN" loaded.
int16_t build_main_menu();
void gate_edition_items();
// Greys the entries of the menu state table that the front window's type has no use for.
void update_menu_state();
// Entries of windows the program does not have yet (Drum Editor, Logical Editor..., Audio
// System...): always greyed, and their commands do nothing.
inline constexpr int16_t kMissingEntries[] = {213, 414, 126};
void set_edit_menu_state(int16_t bits, const char* text);
int16_t edit_menu_bits();
void set_undo_menu_text(const char* name, int16_t kind);
void restore_menu_checks();
void update_video_items();
// The video window's open mark (flipped by command 222).
extern int16_t video_window_open;

// Recent files (File-menu entries 180 to 187).
inline constexpr int16_t kFirstRecentEntry = 180;
// The menu the recent entries go to (build_main_menu sets the File menu); the list is emptied.
void set_recent_files_menu(plat::win::MenuId menu);
void add_recent_file(bool at_end, const char* path);
void load_recent_files();
void store_recent_files();
void open_recent_file(int16_t id);
void remove_recent_file(int16_t id);
int16_t recent_file_count();
const char* recent_file(int16_t index);

// Arrangement entries 803 to 818 (n 0..15 is entry 803 + n).
inline constexpr int16_t kFirstArrangementEntry = 803;
void open_window_menu_entry(int16_t n);
void set_window_menu_entry(int16_t n, const char* file_name);
void clear_window_menu_entry(int16_t n);
void check_window_menu_entry(int16_t n, bool on);
void name_window_menu_entry(int16_t n, const char* name);
int16_t window_menu_slot(int16_t n);

// Window entries 4501 to 4999.
// The id of the window's entry (4501..4999), 0 when it has none.
int32_t window_menu_id(const ChildWindow* window);
void add_window_list_entry(ChildWindow* window);
void rename_window_list_entry(ChildWindow* window);
void remove_window_list_entry(ChildWindow* window);
void select_window_list_entry(int16_t id);

void build_instrument_menu();
void open_instrument(int16_t id);
void open_web_page(int16_t id);

// Accelerators "MAIN" for the frame's loop.
bool translate_main_accelerator(plat::win::WinId frame, const plat::win::Message& msg);
// Frees the menus' state at exit (the bar goes with the frame).
void forget_main_menu();
