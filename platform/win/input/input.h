#pragma once
// The input model of the desktop.
//
// Hardware events (mouse, keyboard, characters without a key, host focus) come in through
// inject_input, from the headless script or from a host backend, each at a time of the
// platform clock. An event changes the asynchronous state at once (keys and buttons held,
// lock-key toggles, cursor position) and joins the one system input queue. The thread that
// owns an event's target turns it into messages when it retrieves messages:
// - mouse events go to the capture window, else to the window under the cursor, where
//   WM_NCHITTEST decides between client and non-client messages; a press on a window whose
//   top-level window is not active sends WM_MOUSEACTIVATE, then WM_SETCURSOR, then activates
//   the top-level window (unless the answer was Ma::NoActivate or Ma::NoActivateAndEat), then
//   queues the button message (unless the answer ended in "and eat"); every other mouse
//   event that is not captured sends WM_SETCURSOR first; input over a disabled window is
//   dropped after WM_SETCURSOR with Ht::Error;
// - the wheel goes to the focus window (delta in the high word of wParam, screen position);
// - keys go to the focus window, or to the active window as system keys when nothing has
//   the focus; Alt (without Ctrl) and F10 make system keys;
// - successive mouse moves coalesce: only the newest position waits in a queue;
// - a press becomes a double click when the previous press was of the same button on the
//   same window at most double_click_time() ms earlier and at most half the double-click
//   rectangle (4 x 4) away in each direction, and the window's class has ClassStyle::DblClks
//   (non-client double clicks need no class style); the press after a double click starts
//   afresh.
// Buttons: 1 left, 2 right, 3 middle, as the hardware has them; with swapped buttons the
// messages and the key state (not the asynchronous state) exchange left and right.

#include <cstdint>

#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::win {

enum class InputKind { MouseMove, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, Char, HostFocus };

struct InputEvent {
    InputKind kind = InputKind::MouseMove;
    Point pos;              // MouseMove: new cursor position, screen coordinates
    int button = 1;         // ButtonDown, ButtonUp: 1 left, 2 right, 3 middle
    int delta = 0;          // Wheel: kWheelDelta per notch, positive away from the user
    uint16_t vk = 0;        // KeyDown, KeyUp: virtual key (Vk::LShift and the like allowed)
    uint16_t scan = 0;      // KeyDown, KeyUp: scan code; 0 takes the US keyboard's
    bool extended = false;  // KeyDown, KeyUp: extended key (taken from the table with scan 0)
    uint8_t ch = 0;         // Char: a CP1252 character for the focus window (WM_CHAR)
    bool focused = true;    // HostFocus: whether the host gives the desktop the focus
};

// The event at the current time of the clock, or at time_ms (a scripted time).
void inject_input(const InputEvent& ev);
void inject_input_at(const InputEvent& ev, uint32_t time_ms);

// A timeline of events (the headless script) that the layer consults whenever it looks at
// input: pump(now) injects what is due; next_time gives the time of the next event.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void pump(uint32_t now_ms) = 0;
    virtual bool next_time(uint32_t* at_ms) = 0;
};
void set_input_source(InputSource* source);

// 0x8000 while held; bit 0 when pressed since the previous query (which clears it).
int16_t async_key_state(int vk);
// As of the last input message the calling thread took: 0x8000 (as a negative value) while
// held, bit 0 toggled.
int16_t key_state(int vk);
void keyboard_state(uint8_t out[256]);
// Also sets the toggles of the lock keys (Caps, Num, Scroll) for the whole desktop.
void set_keyboard_state(const uint8_t in[256]);
Point cursor_pos();
// Where the cursor stood when a mouse button last came up (moves after it do not change it).
Point release_pos();
// Moves the cursor (clamped to the screen) as a mouse move of the hardware would.
bool set_cursor_pos(Point screen);

// The cursor shown over the desktop; answers the previous one. Presenters hear of changes.
gfx::IconId set_cursor(gfx::IconId cursor);
gfx::IconId current_cursor();
// System cursors by number (Idc::), given by whoever loads them; null when not given.
void set_system_cursor(uint16_t id, gfx::IconId cursor);
gfx::IconId system_cursor(uint16_t id);

// Settings of the profile.
uint32_t double_click_time();                 // ms, 500 by default
void set_double_click_time(uint32_t ms);      // 0 restores the default
bool swap_buttons();
void set_swap_buttons(bool swap);
bool drag_full_windows();                     // true: windows move while dragged
void set_drag_full_windows(bool full);

}  // namespace plat::win
