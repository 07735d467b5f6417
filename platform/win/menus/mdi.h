#pragma once
// The multiple-document interface: the "MDICLIENT" window that holds document windows
// (MDI children) inside a frame, and the default procedures of frames and children.
//
// One child is active at a time; activating another sends WM_NCACTIVATE and WM_MDIACTIVATE
// (wParam the child losing, lParam the child gaining) first to the loser, then to the
// gainer, and the frame keeps its own caption active. While a child is maximised, the next
// child to be activated is shown maximised in its place and the old one restored, and the
// frame's caption reads "Frame - [Child]"; the frame's menu bar then carries the child's
// system menu at position 0 (drawn as the child's icon) and its minimise, restore and close
// buttons at the right end, items whose commands reach the child as system commands. The
// window menu of the client lists the children with ids from the first child id on; with
// more children than it lists, "More Windows..." opens a dialog that lists them all. Leaving
// the frame's bar to the left with the keys goes to the active child's system menu (while
// it is not on the bar), from there on to the frame's system menu or back to the bar.

#include <cstdint>
#include <span>
#include <string>

#include "platform/win/menus/menu.h"
#include "platform/win/types.h"

namespace plat::win {

inline constexpr const char* kMdiClientClass = "MDICLIENT";

// CreateStruct::create_params of the client.
struct ClientCreateStruct {
    MenuId window_menu;
    uint32_t first_child_id = 0;
};

// lParam of WM_MDICREATE; also the create_params a child gets in WM_CREATE.
struct MdiCreateStruct {
    std::string class_name;
    std::string title;
    uintptr_t instance = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // kUseDefault: cascaded
    uint32_t style = 0;
    intptr_t param = 0;
};

namespace MdiTile {
inline constexpr uintptr_t Vertical = 0x0000;
inline constexpr uintptr_t Horizontal = 0x0001;
inline constexpr uintptr_t SkipDisabled = 0x0002;
}  // namespace MdiTile

inline constexpr int kMdiMaxListed = 9;  // children listed in the window menu before "More Windows..."

// Arranges the listed children of parent (visible, not minimised, with MdiTile::SkipDisabled
// only enabled ones) over area (parent client coordinates; null: the whole client area):
// tiled in columns (MdiTile::Vertical) or rows (MdiTile::Horizontal), or cascaded with the
// first of the list on top and furthest in. Answers how many were arranged; 0 for a parent
// that is no window.
int tile_windows(WinId parent, uintptr_t how, const Rect* area, std::span<const WinId> kids);
int cascade_windows(WinId parent, uintptr_t how, const Rect* area, std::span<const WinId> kids);

// The default procedure of a frame window with its client.
intptr_t def_frame_proc(WinId frame, WinId client, uint32_t msg, uintptr_t wp, intptr_t lp);
// The default procedure of an MDI child.
intptr_t def_mdi_child_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
// Ctrl+F4 closes the active child, Ctrl+F6 and Ctrl+Tab go to the next, Ctrl+Shift+F6 and
// Ctrl+Shift+Tab to the previous one. Answers whether the message was one of them.
bool translate_mdi_sys_accel(WinId client, const Message& msg);

// Registers the client class (done when the library loads; repeated calls are harmless).
void register_mdi_client_class();

}  // namespace plat::win
