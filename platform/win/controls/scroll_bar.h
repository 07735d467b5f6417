#pragma once
// Scroll bars: the "SCROLLBAR" control (its own bar, Sb::Ctl) and the two bars of a window's
// frame (Sb::Horz, Sb::Vert, shown by Style::HScroll and Style::VScroll), with the scroll-info
// calls, the classic look, the mouse and keyboard, and the size box (Sbs::SizeBox).
//
// Every bar keeps a range min..max, a page (0..max - min + 1) and a position within
// min..max - max(page - 1, 0); a call that changes one of them brings the others back into
// these bounds. A bar scrolls when that position range has more than one value; a window's
// bar that cannot scroll is hidden, or with Sif::DisableNoScroll shown with both arrows
// disabled. Bars report the user's actions as WM_HSCROLL or WM_VSCROLL (low word Sb:: code,
// high word the 16-bit thumb position for Sb::ThumbTrack and Sb::ThumbPosition) to the
// control's parent with the control in lParam, or to the window itself with lParam 0. Every
// action ends with Sb::EndScroll. The bar never moves its own position for an action (the
// receiver calls set_scroll_pos); while the thumb is dragged, the position it shows is the
// track position (Sif::TrackPos).

#include <cstdint>

#include "platform/win/types.h"

namespace plat::win {

// Bars, and the codes of scroll messages.
namespace Sb {
inline constexpr int Horz = 0;
inline constexpr int Vert = 1;
inline constexpr int Ctl = 2;
inline constexpr int Both = 3;

inline constexpr uint16_t LineUp = 0;
inline constexpr uint16_t LineLeft = 0;
inline constexpr uint16_t LineDown = 1;
inline constexpr uint16_t LineRight = 1;
inline constexpr uint16_t PageUp = 2;
inline constexpr uint16_t PageLeft = 2;
inline constexpr uint16_t PageDown = 3;
inline constexpr uint16_t PageRight = 3;
inline constexpr uint16_t ThumbPosition = 4;
inline constexpr uint16_t ThumbTrack = 5;
inline constexpr uint16_t Top = 6;
inline constexpr uint16_t Left = 6;
inline constexpr uint16_t Bottom = 7;
inline constexpr uint16_t Right = 7;
inline constexpr uint16_t EndScroll = 8;
}  // namespace Sb

// Styles of the control.
namespace Sbs {
inline constexpr uint32_t Horz = 0x0000;
inline constexpr uint32_t Vert = 0x0001;
inline constexpr uint32_t TopAlign = 0x0002;     // horizontal: standard height at the top
inline constexpr uint32_t LeftAlign = 0x0002;    // vertical: standard width at the left
inline constexpr uint32_t BottomAlign = 0x0004;
inline constexpr uint32_t RightAlign = 0x0004;
inline constexpr uint32_t SizeBoxTopLeftAlign = 0x0002;
inline constexpr uint32_t SizeBoxBottomRightAlign = 0x0004;
inline constexpr uint32_t SizeBox = 0x0008;
inline constexpr uint32_t SizeGrip = 0x0010;
}  // namespace Sbs

// Fields of ScrollInfo.
namespace Sif {
inline constexpr uint32_t Range = 0x0001;
inline constexpr uint32_t Page = 0x0002;
inline constexpr uint32_t Pos = 0x0004;
inline constexpr uint32_t DisableNoScroll = 0x0008;
inline constexpr uint32_t TrackPos = 0x0010;
inline constexpr uint32_t All = Range | Page | Pos | TrackPos;
}  // namespace Sif

// Arrows of enable_scroll_bar.
namespace Esb {
inline constexpr uint32_t EnableBoth = 0x0000;
inline constexpr uint32_t DisableLtUp = 0x0001;
inline constexpr uint32_t DisableLeft = 0x0001;
inline constexpr uint32_t DisableUp = 0x0001;
inline constexpr uint32_t DisableRtDn = 0x0002;
inline constexpr uint32_t DisableRight = 0x0002;
inline constexpr uint32_t DisableDown = 0x0002;
inline constexpr uint32_t DisableBoth = 0x0003;
}  // namespace Esb

// Messages of the control (what the calls with Sb::Ctl send it).
namespace Sbm {
inline constexpr uint32_t SetPos = 0x00E0;          // wp position, lp redraw; answers the old one
inline constexpr uint32_t GetPos = 0x00E1;
inline constexpr uint32_t SetRange = 0x00E2;        // wp min, lp max; answers the old position
inline constexpr uint32_t GetRange = 0x00E3;        // wp int32_t* min, lp int32_t* max
inline constexpr uint32_t EnableArrows = 0x00E4;    // wp Esb::
inline constexpr uint32_t SetRangeRedraw = 0x00E6;
inline constexpr uint32_t SetScrollInfo = 0x00E9;   // wp redraw, lp ScrollInfo*; answers the position
inline constexpr uint32_t GetScrollInfo = 0x00EA;   // lp ScrollInfo*; answers whether filled
}  // namespace Sbm

// The scroll-info record in its classic 28-byte layout (24 bytes: without track_pos).
struct ScrollInfo {
    uint32_t size = 28;
    uint32_t mask = 0;  // Sif::
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t track_pos = 0;
};
static_assert(sizeof(ScrollInfo) == 28);

inline constexpr const char* kScrollBarClass = "SCROLLBAR";

// Auto-repeat of a held arrow or track: the first repeat after kScrollFirstDelayMs, then one
// every kScrollRepeatMs (ms of the platform clock).
inline constexpr uint32_t kScrollFirstDelayMs = 200;
inline constexpr uint32_t kScrollRepeatMs = 50;
// A thumb is never drawn shorter than this (pixels); without a page it is as long as the
// arrows are (16 pixels).
inline constexpr int kMinThumb = 8;

// Answers the position after the change; 0 with the last error set (InvalidWindowHandle,
// InvalidParameter for a bad record size or bar) when nothing was changed. An inverted range
// (min > max) is refused with InvalidParameter and the range stays; the other fields apply.
// redraw: draw the bar now.
int set_scroll_info(WinId win, int bar, const ScrollInfo& info, bool redraw = true);
// Fills the fields of info.mask; false when the mask asks for none, or the window has no
// such bar (a window's bar exists once it was shown by its style or set).
bool get_scroll_info(WinId win, int bar, ScrollInfo* info);
// Answers the previous position (0 on failure).
int set_scroll_pos(WinId win, int bar, int pos, bool redraw = true);
int scroll_pos(WinId win, int bar);
// A window's bar with an empty range (min == max) is hidden. False for min > max.
bool set_scroll_range(WinId win, int bar, int min, int max, bool redraw = true);
bool scroll_range(WinId win, int bar, int* min, int* max);
// Sb::Horz, Sb::Vert, Sb::Both: sets or clears the style bits and recomputes the frame;
// Sb::Ctl shows or hides the control window.
bool show_scroll_bar(WinId win, int bar, bool show);
// Esb:: arrows to disable (the others are enabled); false when nothing changed.
bool enable_scroll_bar(WinId win, int bar, uint32_t arrows);

// Where the parts of a bar lie, in the coordinates of its rectangle; absent parts are empty.
struct ScrollBarParts {
    Rect up, page_up, thumb, page_down, down;  // up / left first
};
// The parts of a bar of rectangle r drawn from the given state (no thumb when the bar
// cannot scroll, is disabled or the track is too short for it).
ScrollBarParts scroll_bar_parts(Rect r, bool vertical, const ScrollInfo& info, bool enabled);

}  // namespace plat::win
