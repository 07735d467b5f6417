#pragma once
// Moving, sizing, showing and ordering windows.
//
// A position change sends WM_WINDOWPOSCHANGING (the window may change the request),
// WM_NCCALCSIZE when the size or the frame changes, activates a top-level window unless
// Swp::NoActivate, and sends WM_WINDOWPOSCHANGED, whose default handling sends WM_MOVE and
// WM_SIZE for a client area that moved or changed size. Whatever a change uncovers is
// invalidated in the windows that now show there (the desktop is filled at once); a window
// that moved or changed size is invalidated whole unless Swp::NoRedraw.
// Show commands keep their classic numbers (Show::); maximising asks WM_GETMINMAXINFO for
// the size and place, minimising shows the caption bar at the bottom of the parent, and the
// placement keeps the restored rectangle meanwhile.

#include <cstdint>

#include "platform/win/types.h"

namespace plat::win {

// after: a window, or kTop, kBottom, kTopmost, kNoTopmost. Coordinates are the parent's
// client coordinates (screen for top-level windows).
bool set_window_pos(WinId win, WinId after, int x, int y, int cx, int cy, uint32_t flags);
bool move_window(WinId win, int x, int y, int cx, int cy, bool repaint);
// Answers whether the window was visible before.
bool show_window(WinId win, int cmd);
bool bring_to_top(WinId win);
bool get_placement(WinId win, Placement* out);
bool set_placement(WinId win, const Placement& p);
// The tracking limits and maximised place the window asks for (sends WM_GETMINMAXINFO).
MinMaxInfo min_max_info(WinId win);
// Top-level windows: the value of the menu bar (0: none) and its height in pixels (0: the
// standard height), with a frame change.
bool set_window_menu(WinId win, uintptr_t menu, int bar_height = 0);
uintptr_t window_menu(WinId win);
// Shows the caption in the other state (invert) or in its own (not invert); answers
// whether it showed the active look before.
bool flash_window(WinId win, bool invert);

}  // namespace plat::win
