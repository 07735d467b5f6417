#pragma once
// The trackbar control ("msctls_trackbar32"): a thumb that slides along a channel over an
// integer range, horizontal or vertical, with tick marks, the mouse and the keyboard.
//
// The position always lies within min..max (a range given inverted counts as min..min).
// Unlike a scroll bar, the trackbar moves its own position for every user action and then
// tells its parent with WM_HSCROLL (horizontal) or WM_VSCROLL (vertical): low word a Tb::
// code, high word the position for Tb::ThumbTrack and Tb::ThumbPosition, lParam the
// trackbar. A click beside the thumb pages towards the click and repeats while the button is
// held until the thumb reaches the mouse; the thumb follows a drag; the release sends
// Tb::ThumbPosition after a drag, then Tb::EndTrack. Keys: the arrows move a line, Page Up
// and Down a page, Home and End go to the ends; the key's release sends Tb::EndTrack.

#include <cstdint>

#include "platform/win/codes.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Tbm {
inline constexpr uint32_t GetPos = Msg::User + 0;
inline constexpr uint32_t GetRangeMin = Msg::User + 1;
inline constexpr uint32_t GetRangeMax = Msg::User + 2;
inline constexpr uint32_t SetPos = Msg::User + 5;        // wp redraw, lp position
inline constexpr uint32_t SetRange = Msg::User + 6;      // wp redraw, lp low word min, high word max (signed)
inline constexpr uint32_t SetRangeMin = Msg::User + 7;   // wp redraw, lp min
inline constexpr uint32_t SetRangeMax = Msg::User + 8;   // wp redraw, lp max
inline constexpr uint32_t GetNumTics = Msg::User + 16;
inline constexpr uint32_t SetTicFreq = Msg::User + 20;   // wp frequency (Tbs::AutoTicks)
inline constexpr uint32_t SetPageSize = Msg::User + 21;  // lp size; answers the old one
inline constexpr uint32_t GetPageSize = Msg::User + 22;
inline constexpr uint32_t SetLineSize = Msg::User + 23;  // lp size; answers the old one
inline constexpr uint32_t GetLineSize = Msg::User + 24;
inline constexpr uint32_t GetThumbRect = Msg::User + 25;   // lp Rect*, client coordinates
inline constexpr uint32_t GetChannelRect = Msg::User + 26; // lp Rect*, client coordinates
inline constexpr uint32_t GetThumbLength = Msg::User + 28;
}  // namespace Tbm

namespace Tbs {
inline constexpr uint32_t AutoTicks = 0x0001;
inline constexpr uint32_t Horz = 0x0000;
inline constexpr uint32_t Vert = 0x0002;
inline constexpr uint32_t Bottom = 0x0000;  // ticks below (horizontal) ...
inline constexpr uint32_t Right = 0x0000;   // ... or right of the channel (vertical)
inline constexpr uint32_t Top = 0x0004;
inline constexpr uint32_t Left = 0x0004;
inline constexpr uint32_t Both = 0x0008;
inline constexpr uint32_t NoTicks = 0x0010;
inline constexpr uint32_t NoThumb = 0x0080;
}  // namespace Tbs

namespace Tb {
inline constexpr uint16_t LineUp = 0;
inline constexpr uint16_t LineDown = 1;
inline constexpr uint16_t PageUp = 2;
inline constexpr uint16_t PageDown = 3;
inline constexpr uint16_t ThumbPosition = 4;
inline constexpr uint16_t ThumbTrack = 5;
inline constexpr uint16_t Top = 6;
inline constexpr uint16_t Bottom = 7;
inline constexpr uint16_t EndTrack = 8;
}  // namespace Tb

inline constexpr const char* kTrackbarClass = "msctls_trackbar32";

// Defaults of a new trackbar: range 0..100, position 0, page 20, line 1, tick frequency 1.
inline constexpr int kTrackbarDefaultPage = 20;
// The thumb: 11 pixels along the channel, up to 21 across it.
inline constexpr int kTrackbarThumbWidth = 11;
inline constexpr int kTrackbarThumbLength = 21;

}  // namespace plat::win
