#pragma once
// Menus: menu bars and popup menus as handles holding ordered items (text, bitmap, owner-drawn
// or separator, each with a command id or a sub-menu), their building and changing, loading
// from resources, the per-window system menu, and the modal tracking of popups and menu bars.
//
// A menu handle names one live menu; a destroyed handle is never issued again. A popup
// belongs to the item that holds it: destroying a menu destroys the popups of its items, and
// so does deleting such an item, while removing it keeps the popup for the caller. Items are
// addressed by command (searched depth first through the sub-menus) or by position. Changes
// to the items of a window's bar show after draw_menu_bar.
// Tracking runs a modal loop through the one retrieval routine with the mouse captured; it
// dispatches what is not input, swallows the click that dismisses the menu, and reports to
// the owner window in the classic order (WM_ENTERMENULOOP, WM_SETCURSOR, WM_INITMENU,
// WM_INITMENUPOPUP, WM_MENUSELECT..., WM_ENTERIDLE, WM_UNINITMENUPOPUP, WM_EXITMENULOOP), then
// posts WM_COMMAND (WM_SYSCOMMAND for the system menu) for the chosen command. The keys
// that move past the ends of a menu bar or out of a system menu ask with WM_NEXTMENU where
// to go on; the tracking then follows that menu and its window.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/module.h"
#include "platform/gfx/font.h"
#include "platform/gfx/types.h"
#include "platform/res/lres.h"
#include "platform/res/menu.h"
#include "platform/win/types.h"

namespace plat::win {

struct MenuId {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(const MenuId&, const MenuId&) = default;
};

// Item flags of AppendMenu, InsertMenu, ModifyMenu and the answers of GetMenuState.
namespace Mf {
inline constexpr uint32_t Insert = 0x0000;
inline constexpr uint32_t ByCommand = 0x0000;
inline constexpr uint32_t Enabled = 0x0000;
inline constexpr uint32_t Unchecked = 0x0000;
inline constexpr uint32_t String = 0x0000;
inline constexpr uint32_t Grayed = 0x0001;
inline constexpr uint32_t Disabled = 0x0002;
inline constexpr uint32_t Bitmap = 0x0004;
inline constexpr uint32_t Checked = 0x0008;
inline constexpr uint32_t Popup = 0x0010;
inline constexpr uint32_t MenuBarBreak = 0x0020;
inline constexpr uint32_t MenuBreak = 0x0040;
inline constexpr uint32_t Hilite = 0x0080;
inline constexpr uint32_t OwnerDraw = 0x0100;
inline constexpr uint32_t ByPosition = 0x0400;
inline constexpr uint32_t Separator = 0x0800;
inline constexpr uint32_t Default = 0x1000;
inline constexpr uint32_t SysMenu = 0x2000;
inline constexpr uint32_t Help = 0x4000;       // this and the following bar items go to the right
inline constexpr uint32_t RightJustify = 0x4000;
inline constexpr uint32_t MouseSelect = 0x8000;
}  // namespace Mf

// Item types and states of the item-info record.
namespace Mft {
inline constexpr uint32_t String = 0x0000;
inline constexpr uint32_t Bitmap = 0x0004;
inline constexpr uint32_t MenuBarBreak = 0x0020;
inline constexpr uint32_t MenuBreak = 0x0040;
inline constexpr uint32_t OwnerDraw = 0x0100;
inline constexpr uint32_t RadioCheck = 0x0200;
inline constexpr uint32_t Separator = 0x0800;
inline constexpr uint32_t RightJustify = 0x4000;
}  // namespace Mft
namespace Mfs {
inline constexpr uint32_t Enabled = 0x0000;
inline constexpr uint32_t Grayed = 0x0003;
inline constexpr uint32_t Disabled = 0x0003;
inline constexpr uint32_t Checked = 0x0008;
inline constexpr uint32_t Hilite = 0x0080;
inline constexpr uint32_t Default = 0x1000;
}  // namespace Mfs
namespace Miim {
inline constexpr uint32_t State = 0x0001;
inline constexpr uint32_t Id = 0x0002;
inline constexpr uint32_t SubMenu = 0x0004;
inline constexpr uint32_t CheckMarks = 0x0008;
inline constexpr uint32_t Type = 0x0010;
inline constexpr uint32_t Data = 0x0020;
inline constexpr uint32_t String = 0x0040;
inline constexpr uint32_t Bitmap = 0x0080;
inline constexpr uint32_t FType = 0x0100;
}  // namespace Miim

// Bitmaps of Mft::Bitmap items that the menu draws itself, in place of a bitmap handle (no
// handle is this small); the item data names the window whose icon or buttons they show.
namespace HbmMenu {
inline constexpr uint32_t System = 1;         // the window's system-menu icon
inline constexpr uint32_t MbarRestore = 2;    // the restore, minimise and close buttons
inline constexpr uint32_t MbarMinimize = 3;
inline constexpr uint32_t MbarClose = 5;
inline constexpr uint32_t MbarCloseD = 6;     // ... disabled
inline constexpr uint32_t MbarMinimizeD = 7;
// Whether an item's bitmap is one of these.
inline bool is_drawn(gfx::GdiId bitmap) { return bitmap.v >= System && bitmap.v <= MbarMinimizeD; }
}  // namespace HbmMenu

// lParam of WM_NEXTMENU, sent to the owner while the keyboard moves left or right (wParam
// Vk::Left or Vk::Right) past the end of its menu bar or out of a system menu: the owner may
// name the menu to go on with (a system menu or a menu bar) and its window. The default
// answer leads from a window's menu bar to its system menu and back.
struct MdiNextMenu {
    MenuId menu_in;
    MenuId menu_next;
    WinId win_next;
};

// Flags of TrackPopupMenu.
namespace Tpm {
inline constexpr uint32_t LeftButton = 0x0000;
inline constexpr uint32_t RightButton = 0x0002;
inline constexpr uint32_t LeftAlign = 0x0000;
inline constexpr uint32_t CenterAlign = 0x0004;
inline constexpr uint32_t RightAlign = 0x0008;
inline constexpr uint32_t TopAlign = 0x0000;
inline constexpr uint32_t VCenterAlign = 0x0010;
inline constexpr uint32_t BottomAlign = 0x0020;
inline constexpr uint32_t NoNotify = 0x0080;
inline constexpr uint32_t ReturnCmd = 0x0100;
}  // namespace Tpm

// Answers of WM_MENUCHAR in the high word.
namespace Mnc {
inline constexpr uint32_t Ignore = 0;
inline constexpr uint32_t Close = 1;
inline constexpr uint32_t Execute = 2;
inline constexpr uint32_t Select = 3;
}  // namespace Mnc

inline constexpr uint32_t kMsgfMenu = 2;  // wParam of WM_ENTERIDLE from a menu
inline constexpr uint32_t kMsgUninitMenuPopup = 0x0125;
inline constexpr uint32_t kMenuClosed = 0xFFFF0000u;  // wParam of the last WM_MENUSELECT
inline constexpr uint32_t kMenuShowDelay = 400;       // ms of hovering that opens a sub-menu
inline constexpr const char* kMenuClass = "#32768";
inline constexpr uint32_t kNotFound = 0xFFFFFFFFu;    // answer for an item that is not there

// The item-info record (the fields of `mask` are read or written).
struct MenuItemInfo {
    uint32_t mask = 0;         // Miim::
    uint32_t type = 0;         // Mft::
    uint32_t state = 0;        // Mfs::
    uint32_t id = 0;
    MenuId sub_menu;
    gfx::GdiId checked_bitmap, unchecked_bitmap;
    uintptr_t data = 0;
    std::string text;          // Mft::String items; with Mft::Bitmap, `bitmap` instead
    gfx::GdiId bitmap;
};

// lParam of WM_MEASUREITEM (wParam 0 for menus); the owner fills in the size in pixels.
struct MeasureItemStruct {
    uint32_t ctl_type = 0;  // Odt::Menu
    uint32_t ctl_id = 0;
    uint32_t item_id = 0;
    uint32_t item_width = 0;
    uint32_t item_height = 0;
    uintptr_t item_data = 0;
};

// The menu share of the non-client metrics: the height of a menu-bar row and the font that
// menus are drawn in.
struct MenuMetrics {
    int menu_height = 0;
    gfx::FontDesc menu_font;
};
MenuMetrics menu_metrics();

// Handles.
MenuId create_menu();
MenuId create_popup_menu();
bool destroy_menu(MenuId menu);
bool is_menu(MenuId menu);
// From the resources of a module (null: the program); null with ResourceDataNotFound.
MenuId load_menu(ModuleRef module, const res::ResName& name, uint16_t lang = res::kLanguageNeutral);
MenuId load_menu_indirect(const res::Menu& tpl);

// Menu bars of top-level windows: the frame is recomputed for the new bar.
bool set_menu(WinId win, MenuId menu);
MenuId get_menu(WinId win);
bool draw_menu_bar(WinId win);

// Questions.
MenuId get_sub_menu(MenuId menu, int pos);
int get_menu_item_count(MenuId menu);            // -1 for a bad handle
uint32_t get_menu_item_id(MenuId menu, int pos); // kNotFound for a popup or no item
// Mf:: state and type bits; for a popup the item count in the high byte; kNotFound.
uint32_t get_menu_state(MenuId menu, uint32_t item, uint32_t flags);
// The text's length, copied into *out when given; 0 when there is no item or text.
int get_menu_string(MenuId menu, uint32_t item, std::string* out, uint32_t flags);

// Building. new_item is a command id, or the popup's handle with Mf::Popup; text is the
// text of Mf::String items and ignored for a separator; bitmap for Mf::Bitmap items; for
// Mf::OwnerDraw and Mf::Bitmap items the item data comes from `data`.
bool append_menu(MenuId menu, uint32_t flags, uintptr_t new_item, std::string_view text = {},
                 gfx::GdiId bitmap = {}, uintptr_t data = 0);
// Before the item given by command or position (kNotFound or past the end: appends).
bool insert_menu(MenuId menu, uint32_t item, uint32_t flags, uintptr_t new_item, std::string_view text = {},
                 gfx::GdiId bitmap = {}, uintptr_t data = 0);
bool modify_menu(MenuId menu, uint32_t item, uint32_t flags, uintptr_t new_item, std::string_view text = {},
                 gfx::GdiId bitmap = {}, uintptr_t data = 0);
bool insert_menu_item(MenuId menu, uint32_t item, bool by_position, const MenuItemInfo& info);
bool get_menu_item_info(MenuId menu, uint32_t item, bool by_position, MenuItemInfo* info);
bool set_menu_item_info(MenuId menu, uint32_t item, bool by_position, const MenuItemInfo& info);
// The previous Mf::Enabled/Grayed/Disabled (or Checked/Unchecked) state, kNotFound.
uint32_t enable_menu_item(MenuId menu, uint32_t item, uint32_t flags);
uint32_t check_menu_item(MenuId menu, uint32_t item, uint32_t flags);
// Checks `check` with a radio mark and unchecks the others of first..last.
bool check_menu_radio_item(MenuId menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags);
bool set_menu_default_item(MenuId menu, uint32_t item, bool by_position);
uint32_t get_menu_default_item(MenuId menu, bool by_position);
bool delete_menu(MenuId menu, uint32_t item, uint32_t flags);  // destroys a popup
bool remove_menu(MenuId menu, uint32_t item, uint32_t flags);  // keeps it

// Geometry: the item's rectangle in screen coordinates (win: the window of the bar, null for
// an open popup), and the item under a screen point (-1: none).
bool get_menu_item_rect(WinId win, MenuId menu, int pos, Rect* out);
int menu_item_from_point(WinId win, MenuId menu, Point screen);

// The system menu: revert false gives the window's own copy (made on first use) that may be
// changed; true drops the copy and answers null. Null for a window without Style::SysMenu.
MenuId get_system_menu(WinId win, bool revert);

// Tracking. With Tpm::ReturnCmd the answer is the chosen command (0: dismissed) and nothing is
// posted; otherwise it is whether the menu could be shown (1) or not (0).
intptr_t track_popup_menu(MenuId menu, uint32_t flags, int x, int y, WinId owner, const Rect* exclude = nullptr);
// Ends the tracking that runs on this thread.
bool end_menu();

}  // namespace plat::win
