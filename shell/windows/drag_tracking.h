#pragma once
// Mouse drag tracking of classic windows: from the press to the release, a rectangle (or a
// line) moved or resized with the mouse, with axis locks, limits, XOR feedback and
// auto-scrolling through the window's scrollers.

#include <cstdint>

struct Scroller;

// Positions are pairs stored y first, then x.
struct DragRecord {
    int16_t current[2];
    int16_t anchor[2];           // moved along when auto-scrolling scrolls the content
    int16_t last[2];
    int16_t start[2];
    int16_t line_end[2];
    int16_t rect[4];             // left, top, right, bottom
    int16_t previous_rect[4];
    int16_t* limit;              // left, top, right, bottom
    Scroller* vertical;
    Scroller* horizontal;
    void (*move)(DragRecord* drag);
    void (*draw)(DragRecord* drag);
    void (*constrain)(DragRecord* drag);
    void (*finish)(DragRecord* drag);
    void (*feedback)(DragRecord* drag);
    int32_t values[4];
    void* user;
    int32_t flags;
};

namespace drag_flags {
inline constexpr int32_t kLockX = 0x1;
inline constexpr int32_t kLockY = 0x2;
inline constexpr int32_t kScrollX = 0x4;
inline constexpr int32_t kScrollY = 0x8;
inline constexpr int32_t kMirrorLine = 0x10;
inline constexpr int32_t kLine = 0x20;
inline constexpr int32_t kScreen = 0x40;
inline constexpr int32_t kShiftLock = 0x80;
inline constexpr int32_t kScrollPastMaximum = 0x100;
inline constexpr int32_t kMoveMode = 0x200;
inline constexpr int32_t kKeepScrolled = 0x400;
inline constexpr int32_t kFromBottom = 0x800;
inline constexpr int32_t kFromTop = 0x1000;
inline constexpr int32_t kFromLeft = 0x2000;
inline constexpr int32_t kFromRight = 0x4000;
inline constexpr int32_t kEdges = 0x7800;
inline constexpr int32_t kSingleStep = 0x8000;
inline constexpr int32_t kOutlineOnRect = 0x10000;
inline constexpr int32_t kCrosshair = 0x80000;
inline constexpr int32_t kFocusOutline = 0x100000;
inline constexpr int32_t kKeepValues = 0x200000;
inline constexpr int32_t kConstrain = 0x70000000;
}  // namespace drag_flags

void track_mouse_drag(DragRecord* drag);
void clear_100_bytes(DragRecord* drag);
// The standard feedback: the XOR outline of the rectangle.
void drag_outline(DragRecord* drag);
// Moves a scroller's position by delta within its limits (past the maximum when allowed, never
// below 0); true when it moved.
bool scroller_scroll_by(Scroller* scroller, int32_t delta, bool past_maximum);
