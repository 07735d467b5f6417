#pragma once
// The tab control ("SysTabControl32"): a row of tabs along the top of a display area. A click
// on a tab that is not selected sends WM_NOTIFY with Tcn::SelChanging to the parent (a
// nonzero answer keeps the old tab), selects the tab and sends Tcn::SelChange; Tcm::SetCurSel
// selects without notifying. The control paints its tabs and the frame of the display area;
// the display area itself is the pages' (erased with the button face).

#include <cstdint>

#include "platform/win/codes.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Tcm {
inline constexpr uint32_t GetItemCount = 0x1304;
inline constexpr uint32_t GetItem = 0x1305;      // wp index, lp TcItem* (text copied into its buffer)
inline constexpr uint32_t SetItem = 0x1306;      // wp index, lp TcItem*
inline constexpr uint32_t InsertItem = 0x1307;   // wp index, lp TcItem*; answers the new index or -1
inline constexpr uint32_t DeleteItem = 0x1308;
inline constexpr uint32_t DeleteAllItems = 0x1309;
inline constexpr uint32_t GetItemRect = 0x130A;  // wp index, lp Rect*
inline constexpr uint32_t GetCurSel = 0x130B;
inline constexpr uint32_t SetCurSel = 0x130C;    // answers the old selection, -1 for an index out of range
inline constexpr uint32_t AdjustRect = 0x1328;   // wp 1: display area to window rectangle, 0: back; lp Rect*
}  // namespace Tcm

namespace Tcn {
inline constexpr int32_t SelChange = -551;
inline constexpr int32_t SelChanging = -552;
}  // namespace Tcn

namespace Tcif {
inline constexpr uint32_t Text = 0x0001;
inline constexpr uint32_t Param = 0x0008;
}  // namespace Tcif

struct TcItem {
    uint32_t mask = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char* text = nullptr;
    int textMax = 0;
    int image = -1;
    intptr_t param = 0;
};

inline constexpr const char* kTabControlClass = "SysTabControl32";
// The tab row: its height, and the padding of a tab beside its text.
inline constexpr int kTabHeight = 20;
inline constexpr int kTabPadding = 6;

}  // namespace plat::win
