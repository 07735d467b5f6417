#pragma once
// The insides of menus shared by building, drawing and tracking: the table of live menus,
// the layout of a menu bar or popup (items placed in rows or columns) and their drawing in the
// classic look.
//
// The table is guarded by one mutex that is never held while a message is sent; callers take
// copies of what they need. Item rectangles are kept with the menu: for a bar, relative to the
// top-left corner of the bar; for a popup, in the client coordinates of its window.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/types.h"
#include "platform/win/menus/menu.h"

namespace plat::win::menu_detail {

struct Item {
    uint32_t type = 0;   // Mft::
    uint32_t state = 0;  // Mfs::
    uint32_t id = 0;
    MenuId sub;
    std::string text;
    gfx::GdiId bitmap, checked_bitmap, unchecked_bitmap;
    uintptr_t data = 0;
    Rect rect;
};

struct MenuRec {
    bool popup = false;
    std::vector<Item> items;
    Size size;  // of a laid-out popup (its window) or bar
};

std::recursive_mutex& menu_mutex();
using MenuLock = std::lock_guard<std::recursive_mutex>;
// Null for a dead handle; the caller holds the lock.
MenuRec* find_menu(MenuId menu);
MenuId add_menu(bool popup);
void drop_menu(MenuId menu);

// The item's index for a command (depth first into sub-menus) or position; *owner gets the
// menu that holds it. -1 when there is none. Caller holds the lock.
int locate(MenuId menu, uint32_t item, bool by_position, MenuId* owner);

bool is_separator(const Item& it);
// A bitmap item whose picture the menu draws itself (HbmMenu::).
bool is_drawn(const Item& it);
bool is_disabled(const Item& it);
// The mnemonic character of a text (upper case), 0 for none.
char mnemonic(const std::string& text);

gfx::GdiId menu_font();

// Lays out a popup (columns breaking at Mft::MenuBreak, Mft::MenuBarBreak and the screen
// height; owner-drawn items measured through WM_MEASUREITEM to `owner`) and answers its
// window size.
Size layout_popup(MenuId menu, WinId owner);
// Lays out a bar of `width` pixels (rows wrap; Mf::Help items go to the right end) and
// answers its height.
int layout_bar(MenuId menu, WinId owner, int width);

// Paints a popup into dc (its window's client coordinates) with item `sel` highlighted.
void paint_popup(gfx::DcId dc, MenuId menu, WinId owner, int sel);
// Paints a bar into `bar` (dc coordinates) with item `sel` shown pressed.
void paint_bar(gfx::DcId dc, MenuId menu, WinId owner, Rect bar, int sel);

// The bar item that the tracking shows selected in a window (-1: none).
void set_bar_selection(WinId win, int sel);
int bar_selection(WinId win);
// The screen rectangle of a window's menu bar (empty when it has none).
Rect bar_screen_rect(WinId win);

// Registers the class of popup windows and the frame hooks (once).
void ensure_registered();

}  // namespace plat::win::menu_detail
