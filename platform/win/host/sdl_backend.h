#pragma once
// The SDL2 host backend: one host window, the size of the emulated screen, that shows what the
// desktop draws and feeds the host's input into it. It stands on the headless desktop (the same
// screen, the same scripted input) and adds a presenter and a host pump.
//
// Everything SDL runs on the thread that started the backend, which owns the desktop's windows:
// host events come in through that thread's host pump, so every message loop, modal ones
// included, keeps the host window alive; the screen is presented there too (a flush on another
// thread is kept until that thread's next pump). Only the dirty rectangles are copied to the
// host window's surface and updated on the display.
// Host input becomes desktop input through inject_input, the path the script takes too:
// - mouse moves 1:1 in screen coordinates; buttons left 1, right 2, middle 3; the wheel in
//   units of kWheelDelta per notch;
// - keys as virtual key, set-1 scan code and extended flag of the US keyboard (the keypad by the
//   host's Num Lock); text that no key of that keyboard types comes as characters (CP1252);
// - files and text dropped on the host window: a data object for the drop target at the
//   pointer, files WM_DROPFILES (dropfiles.h) where no window has one (drag_drop.h);
// - the host's clipboard serves the desktop's text clipboard (text_clipboard.h);
// - closing the host window: WM_CLOSE posted to the active window, or a quit with none;
// - resizing the host window: the screen takes its size (change_display_size, which posts
//   WM_DISPLAYCHANGE to the top-level windows);
// - the host window's focus: HostFocus events; the keys and buttons held are let go on a loss,
//   so none stays down while the desktop does not see the keyboard.
// The cursor: no cursor hides the host pointer; a registered system cursor gets the host's
// cursor of that shape; any other cursor is drawn from its own mask and image.

#include <cstdint>
#include <string>

#include "platform/win/host/headless.h"

namespace plat::win {

struct SdlConfig {
    HeadlessConfig screen;
    std::string title = "Lumisel";
};

// Starts the headless desktop (start_headless) with the host window over it. False, with
// nothing of SDL left running, when SDL's video cannot start or the window cannot be made.
bool start_sdl(const SdlConfig& config = {});
// Closes the host window; the desktop goes on headless.
void stop_sdl();
bool sdl_running();
// The SDL id of the host window (0 when none), for callers that look at it through SDL.
uint32_t sdl_window_id();

// The key an SDL scancode stands for: virtual key (0: not a key of the US keyboard), set-1
// scan code and extended flag. num_lock decides what the keypad's digit keys give.
struct HostKey {
    uint16_t vk = 0;
    uint16_t scan = 0;
    bool extended = false;
    friend bool operator==(const HostKey&, const HostKey&) = default;
};
HostKey key_of_sdl_scancode(int scancode, bool num_lock);

}  // namespace plat::win
