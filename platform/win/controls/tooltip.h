#pragma once
// The system's tool-tip control "tooltips_class32": it keeps the tools it is given (an
// owner window and an id, a rectangle, a text) and its settings (active, delays, colours,
// maximum width, margins), and answers every query from them, but never shows a tip: no
// window of this program shows one. Relayed mouse events are accepted and change nothing.
//
// A tool is named by its owner and id; adding a tool that exists replaces it, so a tool is
// never listed twice. Texts are copied; a text given by number (below 0x10000) or as
// kToolTextCallback is kept as that value.

#include <cstdint>

#include "platform/win/types.h"

namespace plat::win {

namespace Ttm {
inline constexpr uint32_t Activate = 0x0401;        // wp: active
inline constexpr uint32_t SetDelayTime = 0x0403;    // wp: Ttdt::, lp low word: ms (-1: default)
inline constexpr uint32_t AddTool = 0x0404;         // lp: const ToolInfo*
inline constexpr uint32_t DelTool = 0x0405;         // lp: ToolInfo* (owner and id)
inline constexpr uint32_t NewToolRect = 0x0406;     // lp: ToolInfo* (owner, id, rect)
inline constexpr uint32_t RelayEvent = 0x0407;      // lp: const Message*
inline constexpr uint32_t GetToolInfo = 0x0408;     // lp: ToolInfo* (owner and id in, the rest out)
inline constexpr uint32_t SetToolInfo = 0x0409;
inline constexpr uint32_t HitTest = 0x040A;         // lp: ToolHitTest*
inline constexpr uint32_t GetText = 0x040B;         // wp: buffer size (0: 80), lp: ToolInfo* with text buffer
inline constexpr uint32_t UpdateTipText = 0x040C;
inline constexpr uint32_t GetToolCount = 0x040D;
inline constexpr uint32_t EnumTools = 0x040E;       // wp: index, lp: ToolInfo* out
inline constexpr uint32_t GetCurrentTool = 0x040F;
inline constexpr uint32_t WindowFromPoint = 0x0410; // lp: const Point* (screen)
inline constexpr uint32_t TrackActivate = 0x0411;
inline constexpr uint32_t TrackPosition = 0x0412;   // lp: x | y << 16, screen
inline constexpr uint32_t SetTipBkColor = 0x0413;
inline constexpr uint32_t SetTipTextColor = 0x0414;
inline constexpr uint32_t GetDelayTime = 0x0415;
inline constexpr uint32_t GetTipBkColor = 0x0416;
inline constexpr uint32_t GetTipTextColor = 0x0417;
inline constexpr uint32_t SetMaxTipWidth = 0x0418;  // lp: pixels, -1 none; answers the previous
inline constexpr uint32_t GetMaxTipWidth = 0x0419;
inline constexpr uint32_t SetMargin = 0x041A;       // lp: const Rect* (pixels on each side)
inline constexpr uint32_t GetMargin = 0x041B;
inline constexpr uint32_t Pop = 0x041C;
inline constexpr uint32_t Update = 0x041D;
inline constexpr uint32_t GetBubbleSize = 0x041E;   // lp: const ToolInfo*; answers width | height << 16
inline constexpr uint32_t AdjustRect = 0x041F;      // wp: text to window (true) or back, lp: Rect*
inline constexpr uint32_t SetTitle = 0x0420;        // wp: icon, lp: const char*
}  // namespace Ttm

namespace Ttf {
inline constexpr uint32_t IdIsHwnd = 0x0001;  // the id is a window, the tool its whole area
inline constexpr uint32_t CenterTip = 0x0002;
inline constexpr uint32_t RtlReading = 0x0004;
inline constexpr uint32_t Subclass = 0x0010;
inline constexpr uint32_t Track = 0x0020;
inline constexpr uint32_t Absolute = 0x0080;
inline constexpr uint32_t Transparent = 0x0100;
}  // namespace Ttf

namespace Ttdt {
inline constexpr uintptr_t Automatic = 0;
inline constexpr uintptr_t Reshow = 1;
inline constexpr uintptr_t AutoPop = 2;
inline constexpr uintptr_t Initial = 3;
}  // namespace Ttdt

// The tool record. Records shorter than this (without lparam) are accepted.
struct ToolInfo {
    uint32_t size = sizeof(ToolInfo);
    uint32_t flags = 0;         // Ttf::
    WinId owner;
    uintptr_t id = 0;           // with Ttf::IdIsHwnd a window handle value
    Rect rect;                  // owner client coordinates
    uintptr_t instance = 0;     // module of a text given by number
    const char* text = nullptr; // text, a number below 0x10000, or kToolTextCallback
    intptr_t lparam = 0;
};

struct ToolHitTest {
    WinId win;
    Point pt;                   // win client coordinates
    ToolInfo tool;
};

inline const char* const kToolTextCallback = reinterpret_cast<const char*>(static_cast<intptr_t>(-1));
inline constexpr size_t kToolTextMax = 80;  // bytes a text buffer holds when no size is given

inline constexpr const char* kToolTipClass = "tooltips_class32";

// Registers the class (done when the library loads; repeated calls are harmless).
void register_tooltip_class();

}  // namespace plat::win
