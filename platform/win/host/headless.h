#pragma once
// The headless backend: no display, scripted input on a timeline of the platform clock.
//
// Script events are due at their time; the layer injects every due event whenever it looks
// at input (retrieval, key and cursor queries), and a thread waiting for messages counts the
// next event as a deadline, so under the virtual clock time jumps to it when every thread
// waits. With nothing left to happen (no timer, no event, every thread waiting) the virtual
// clock reports the deadlock and aborts. Script times are ms of the platform clock; events
// of one time keep the order they were added in.

#include <cstdint>
#include <string_view>

#include "platform/win/input/input.h"
#include "platform/win/types.h"

namespace plat::win {

struct HeadlessConfig {
    int width = 1024;
    int height = 768;
    int bpp = 32;
};

// Resets the desktop on a fresh screen and installs the script as the input source.
bool start_headless(const HeadlessConfig& config = {});

void schedule_input(uint32_t at_ms, const InputEvent& ev);
void script_move(uint32_t at_ms, Point screen);
void script_button(uint32_t at_ms, int button, bool down);
// A press at at_ms and a release hold_ms later, after a move to the point.
void script_click(uint32_t at_ms, Point screen, int button = 1, uint32_t hold_ms = 10);
void script_wheel(uint32_t at_ms, int delta);
// scan 0: the US keyboard's scan code and extended flag.
void script_key(uint32_t at_ms, uint16_t vk, bool down, uint16_t scan = 0, bool extended = false);
// Each character as its key strokes (Shift around those that need it, 1 ms apart), or as a
// character event when no key types it.
void script_text(uint32_t at_ms, std::string_view text);
size_t script_pending();
void script_clear();

// Message loops for tests and tools on the calling thread: translate and dispatch every
// message until ms ms have passed, or until no message, paint or script event is left
// (timers do not count). A WM_QUIT ends either loop and stays in the queue for the caller.
// pump_until_idle answers false when max_ms passed first.
void pump_for(uint32_t ms);
bool pump_until_idle(uint32_t max_ms = 60000);

bool save_screen_png(std::string_view path);

}  // namespace plat::win
