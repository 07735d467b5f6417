#pragma once
// Basic values of the window system: window handles, the message record, window procedures
// and the records that messages carry in lParam.
//
// A window handle is index:24 | generation:8 and is never 0 (no window), 1, 0xFFFFFFFE or
// 0xFFFFFFFF (the four place-holders of z-order requests); an index is reused only after
// thousands of other windows were destroyed, and then with the next generation, so a stale
// handle names no window instead of a newer one. Coordinates are pixels; rectangles are
// half-open.

#include <cstdint>

#include "platform/gfx/types.h"

namespace plat::win {

using Point = gfx::Point;
using Size = gfx::Size;
using Rect = gfx::Rect;

struct WinId {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(const WinId&, const WinId&) = default;
};

// Place-holders of the insert-after window of a position change.
inline constexpr WinId kTop{0};
inline constexpr WinId kBottom{1};
inline constexpr WinId kTopmost{0xFFFFFFFFu};
inline constexpr WinId kNoTopmost{0xFFFFFFFEu};
// The window filter of a retrieval that takes only messages posted to the thread.
inline constexpr WinId kThreadMessages{0xFFFFFFFFu};

using WndProc = intptr_t (*)(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
// A timer procedure gets (window, WM_TIMER, timer id, current time in ms).
using TimerProc = void (*)(WinId win, uint32_t msg, uintptr_t id, uint32_t time);

struct Message {
    WinId win;          // null for a message posted to the thread
    uint32_t id = 0;
    uintptr_t wp = 0;
    intptr_t lp = 0;
    uint32_t time = 0;  // ms of the platform clock when the message was made
    Point pt;           // cursor position then, screen coordinates
};

// The packing of two 16-bit values into a word, as messages carry them.
constexpr uint32_t make_long(uint32_t low, uint32_t high) { return (low & 0xFFFFu) | (high & 0xFFFFu) << 16; }
constexpr uint16_t low_word(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }
constexpr uint16_t high_word(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFFu); }
// Signed coordinates of a packed point (x low, y high).
constexpr Point point_of(intptr_t lp) {
    return {static_cast<int16_t>(low_word(static_cast<uintptr_t>(lp))),
            static_cast<int16_t>(high_word(static_cast<uintptr_t>(lp)))};
}
constexpr intptr_t pack_point(Point p) {
    return static_cast<intptr_t>(make_long(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)));
}

// lParam of WM_NCCREATE and WM_CREATE.
struct CreateStruct {
    void* create_params = nullptr;
    uintptr_t instance = 0;
    uintptr_t menu = 0;        // child id of a child window, menu of a top-level one
    WinId parent;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char* name = "";
    const char* class_name = "";
    uint32_t ex_style = 0;
};

// lParam of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
struct WindowPos {
    WinId win;
    WinId after;
    int32_t x = 0, y = 0, cx = 0, cy = 0;  // window rectangle, parent client coordinates
    uint32_t flags = 0;                    // Swp:: flags
};

// lParam of WM_GETMINMAXINFO, in its classic 40-byte layout.
struct MinMaxInfo {
    Point reserved;
    Point max_size;
    Point max_position;
    Point min_track;
    Point max_track;
};
static_assert(sizeof(MinMaxInfo) == 40);

// lParam of WM_NCCALCSIZE when wParam is 1: rect[0] holds the new window rectangle and
// receives the new client rectangle; rect[1] and rect[2] hold the old window and client
// rectangles (parent client coordinates).
struct NcCalcSizeParams {
    Rect rect[3];
    WindowPos* pos = nullptr;
};

// lParam of WM_STYLECHANGING and WM_STYLECHANGED.
struct StyleStruct {
    uint32_t old_style = 0;
    uint32_t new_style = 0;
};

// The placement record, in its classic 44-byte layout.
struct Placement {
    uint32_t length = 44;
    uint32_t flags = 0;      // Wpf::
    uint32_t show_cmd = 0;   // Show:: command of the current state
    Point min_position{-1, -1};
    Point max_position{-1, -1};
    Rect normal;             // the restored window rectangle, parent client coordinates
};
static_assert(sizeof(Placement) == 44);

// What begin_paint hands out.
struct PaintInfo {
    gfx::DcId dc;
    bool erase = false;  // the background still needs erasing (WM_ERASEBKGND answered 0)
    Rect paint;          // bounds of the area to paint, client coordinates
};

// What WM_NOTIFY's lParam points at (and begins with).
struct NotifyHeader {
    WinId from;
    uintptr_t id_from = 0;
    int32_t code = 0;
};

}  // namespace plat::win
