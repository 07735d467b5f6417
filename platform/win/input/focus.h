#pragma once
// Activation, keyboard focus and mouse capture, desktop-wide.
//
// The active window is a top-level window; it is the foreground window while the host gives
// the desktop the focus. Activation sends, in this order: WM_NCACTIVATE(0) and
// WM_ACTIVATE(Wa::Inactive) to the window that loses it, WM_ACTIVATEAPP(0) to the top-level
// windows of its thread and WM_ACTIVATEAPP(1) to those of the new window's thread when the
// thread changes, WM_NCACTIVATE(1) and WM_ACTIVATE(Wa::Active or Wa::ClickActive) to the
// new window; the default handling of WM_ACTIVATE then sets the focus to it (WM_KILLFOCUS to
// the old focus, WM_SETFOCUS to the new). A focus left outside the new active window is
// cleared. Capture changes send WM_CAPTURECHANGED to the window that loses the capture.

#include "platform/win/types.h"

namespace plat::win {

WinId active_window();
// Activates a top-level window (null: none); answers the previous active window.
WinId set_active_window(WinId win);
WinId foreground_window();
// Brings the window to the top and activates it.
bool set_foreground_window(WinId win);
WinId focus_window();
// Activates the window's top-level ancestor when needed; null clears the focus. Answers
// the previous focus window.
WinId set_focus(WinId win);
WinId capture_window();
// Mouse messages go to the capture window until release; answers the previous capture.
WinId set_capture(WinId win);
bool release_capture();

}  // namespace plat::win
