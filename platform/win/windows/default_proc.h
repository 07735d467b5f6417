#pragma once
// The default window procedure: what a window does with the messages it does not handle.
//
// It keeps the text (WM_NCCREATE, WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH), computes the
// client area (WM_NCCALCSIZE) and the hit test (WM_NCHITTEST) from the classic metrics,
// paints the frame (WM_NCPAINT, WM_NCACTIVATE) and the background (WM_ERASEBKGND with the
// class brush), validates on WM_PAINT, sends WM_MOVE and WM_SIZE from WM_WINDOWPOSCHANGED and
// keeps a size change within the tracking limits, focuses a window that becomes active,
// passes WM_MOUSEACTIVATE, WM_SETCURSOR and WM_MOUSEWHEEL of a child to its parent first, sets
// the class cursor over the client area and the sizing cursors over the frame, turns
// non-client clicks into system commands (caption drag, sizing borders, caption buttons,
// a caption double click maximises or restores), carries out the system commands (close,
// minimise, maximise, restore, move and size in a modal loop that keeps dispatching) and
// destroys the window on WM_CLOSE; Alt+F4 closes the top-level window.
//
// The move and size loop captures the mouse, sends WM_ENTERSIZEMOVE, WM_MOVING or WM_SIZING
// (the window may change the rectangle, screen coordinates) for each mouse move, moves the
// window (or, without full-window dragging, an inverted frame on the screen), ends at the
// button release or Enter (Escape puts the window back) and sends WM_EXITSIZEMOVE.

#include <cstdint>

#include "platform/gfx/types.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/types.h"

namespace plat::win {

intptr_t default_window_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);

// Painters of the parts of a frame that other units own (menu bars, scroll bars), given
// the window's device context and the part's rectangle in window coordinates. Without them
// the frame shows the menu bar in the menu colour and plain scroll bars.
struct NonClientPainters {
    void (*menu_bar)(WinId win, gfx::DcId dc, Rect bar) = nullptr;
    void (*scroll_bars)(WinId win, gfx::DcId dc, const NcLayout& layout) = nullptr;
};
void set_nonclient_painters(const NonClientPainters& painters);
NonClientPainters nonclient_painters();

// What a press on a window's own scroll bar runs (hit Ht::HScroll or Ht::VScroll, screen point):
// the scroll-bar unit's tracking. The default procedure turns the press into SC_HSCROLL or
// SC_VSCROLL and calls it from there; without one such presses do nothing.
using ScrollBarTracker = void (*)(WinId win, int hit, Point screen);
void set_scroll_bar_tracker(ScrollBarTracker tracker);

// What the menu unit runs: `track` carries out SC_MOUSEMENU and SC_KEYMENU (command, its low
// four bits, lParam); `bar_height` answers the height in pixels that a window's menu bar needs
// at a window width (0: the window shows no bar), asked on every WM_NCCALCSIZE.
struct MenuHooks {
    void (*track)(WinId win, uint32_t cmd, uint32_t low, intptr_t lp) = nullptr;
    int (*bar_height)(WinId win, int window_width) = nullptr;
};
void set_menu_hooks(const MenuHooks& hooks);

// Paints the window's frame now in the classic look, active or inactive as the window
// shows it.
void paint_frame(WinId win);

// Parts of the classic frame that other units draw too: a caption button (pressed: sunken
// with the glyph moved by one pixel; disabled: the glyph engraved) and the system-menu icon
// of a window (its small icon, else a little window in its place).
enum class CaptionGlyph { Close, Maximize, Restore, Minimize, Help };
void draw_caption_button(gfx::DcId dc, Rect button, CaptionGlyph glyph, bool pressed, bool enabled);
void draw_window_icon(gfx::DcId dc, Rect r, WinId win);

}  // namespace plat::win
