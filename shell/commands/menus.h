#pragma once
// Menus of the classic layer: small operations that change the frame window's menus by
// command id or by position, and the program's one popup-menu operation. A popup takes an
// array of entry texts whose first character marks the entry (greyed, checked, separator,
// colour swatch, TrueType face name), lays it out in columns, opens it so that the current
// entry lies under the mouse and tracks it with the frame window as owner, which hands the
// measure and draw requests of the owner-drawn entries back to this unit. A second popup
// builds a two-level menu of groups from callbacks.
// Everything a popup makes (menus, the menu font, entry images and records) is freed before it
// returns. User-interface thread only; the popup settings are process-wide.

#include <cstdint>
#include "platform/base/export.h"
#include "platform/gfx/types.h"
#include "platform/win/controls/button.h"
#include "platform/win/menus/menu.h"
#include "shell/start/module_record.h"

// What a caller may set just before popup_menu; every popup resets them.
struct PopupSettings {
    int16_t columns = 1;        // below 1 counts as 1
    int16_t current_entry = 0;  // 1-based entry to open under the mouse, 0 none
    int16_t options = 1;        // kPopupBitmapEntries set: the entries are bitmap handles
};
extern PopupSettings popup_settings;
inline constexpr int16_t kPopupBitmapEntries = 2;

// Entry marks, the first character of an entry text.
inline constexpr char kMarkChecked = '!';
inline constexpr char kMarkGreyed = '(';
inline constexpr char kMarkSwatch = ')';
inline constexpr char kMarkTrueType = char(0xDF);
inline constexpr const char* kMarkSeparator = "(---";

// How value fields ask for a popup.
struct PopupRequest {
    int16_t x, y;              // client coordinates of the current drawing window
    int16_t count;
    const char* const* entries;
    int16_t columns, current_entry, options;
};

// One per owner-drawn entry of an open popup, the entry's item data.
struct OwnerMenuEntry {
    plat::gfx::GdiId image;
    plat::gfx::GdiId palette;  // selected while the image is drawn, or null
    const char* text;          // into the caller's entry, behind its mark, or null
};

// A two-level popup of groups; the callbacks are the caller's.
struct GroupedPopup {
    int16_t group_count;
    int16_t total;                          // entries of all groups
    int16_t (*group_size)(int16_t group);
    const char* (*group_title)(int16_t group);
    const char* (*entry_text)(int16_t entry);  // running index over all groups
};

// ---- Menu operations (ids and positions 16 bits). Where a name is also the platform's
// (destroy_menu, check_menu_item, get_sub_menu), a caller with a plat::win::MenuId names
// these as ::destroy_menu and so on.

// Exported to modules. MenuId is one 32-bit word, which a module written in C takes as such.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
LUMISEL_EXPORT_C plat::win::MenuId get_sub_menu(plat::win::MenuId menu, int16_t position);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
int16_t set_menu_item_text(plat::win::MenuId menu, int16_t id, const char* text);
// At most 35 characters and the terminator go into the buffer.
void get_menu_item_text(plat::win::MenuId menu, int16_t id, char* buffer);
inline constexpr int kMenuTextMax = 35;
void check_menu_item(plat::win::MenuId menu, int16_t id, bool checked);
// An id with bits 0x8000 and 0x0080 set names an entry by position: high byte - 0x80 is the
// menu on the bar (one more while a document window is maximised), low byte - 0x80 the entry.
// dis_menuitem and dis_popupmenuitem are declared with the module exports (module_record.h).
void insert_submenu(plat::win::MenuId menu, int16_t where, plat::win::MenuId submenu, const char* text,
                    bool where_is_command);
void insert_menu_separator(plat::win::MenuId menu, int16_t id);
void delete_menu_position(plat::win::MenuId menu, int16_t position);
// 0 when the submenu is not an entry of the menu.
int16_t remove_submenu(plat::win::MenuId menu, plat::win::MenuId submenu);
void delete_menu_command(plat::win::MenuId menu, int16_t id);
void destroy_menu(plat::win::MenuId menu);
// id 0 appends a separator.
void append_menu_entry(plat::win::MenuId menu, int16_t id, bool new_column, const char* text);

// ---- Popup menus

// The 1-based chosen entry, -1 when none was chosen, 0 without memory for the owner-drawn
// entries. x, y are client coordinates of the current drawing window.
int16_t popup_menu(const char* const* entries, int16_t count, int16_t x, int16_t y);
int16_t popup_menu_from_request(const PopupRequest& request);
// A popup of pictures (bitmap entries, each its bitmap's size) with the preselected entry
// under the mouse: the 1-based entry, -1 for none. The cell size is the callers' layout hint;
// the entries take their bitmaps' own sizes.
int16_t picture_menu(int16_t x, int16_t y, int16_t count, const plat::gfx::GdiId* pictures, int16_t preselection,
                     int16_t cell);
void reset_popup_settings();
// The chosen menu id (1-based, also stored in selection), 0 when none was chosen or a callback
// is missing.
int16_t grouped_popup_menu(int16_t x, int16_t y, int16_t* selection, const GroupedPopup& popup);
// Skips a leading "(" (greyed), "!" (checked) or one blank and answers the text to show.
const char* parse_menu_mark(const char* text, bool* greyed, bool* checked);
void measure_owner_menu_item(plat::win::MeasureItemStruct& request);
void draw_owner_menu_item(const plat::win::DrawItemStruct& request);
// The frame's answer to WM_MEASUREITEM and WM_DRAWITEM: menu requests go to the two above.
intptr_t owner_drawn_menu(uint32_t msg, uintptr_t wp, intptr_t lp);
