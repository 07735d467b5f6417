#pragma once
// The desktop: the one emulated screen that every window draws on, the seam to whatever
// shows it, and the reset of the whole window system.
//
// A presenter (the host backend) is told which rectangles of the screen changed: every
// device context handed out by the window system counts as dirty where it can draw when it
// is released, and contexts still held count at every flush. The window system flushes
// whenever a thread goes idle in its message retrieval; a backend may flush at any time.

#include <span>
#include <vector>

#include "platform/gfx/surface.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat {
class Event;
}

namespace plat::win {

class Presenter {
public:
    virtual ~Presenter() = default;
    // dirty: changed rectangles of the screen (screen coordinates), not empty.
    virtual void present(const gfx::Surface& screen, std::span<const Rect> dirty) = 0;
    virtual void cursor_changed(gfx::IconId cursor) { (void)cursor; }
};

// The presenter (null: none) must outlive its registration.
void set_presenter(Presenter* presenter);

// The host's share of one thread's message retrieval (the thread that owns the host window):
// pump() brings host events in whenever the layer looks at input on that thread (every
// retrieval, so also before every wait, and the key and cursor queries); wait() stands in for
// the thread's idle wait: at most timeout_ms ms, ending early when `wake` is set or a host
// event arrives.
class HostPump {
public:
    virtual ~HostPump() = default;
    virtual void pump() = 0;
    virtual void wait(Event& wake, uint32_t timeout_ms) = 0;
    // From another thread, when `wake` of the thread's queue is set: a wait() in progress ends,
    // or the next one returns at once. A host whose wait looks at `wake` itself needs nothing.
    virtual void interrupt() {}
    // Takes in every event the host sent up to now (a round trip to a display server), as
    // pump() does; for a test that needs its input seen before it asks whether all is done.
    virtual void sync() { pump(); }
};
// For the calling thread (null: none); the pump must outlive its registration.
void set_host_pump(HostPump* pump);
void flush_screen();
// The rectangles changed since the last flush (bounding boxes, merged when many).
std::vector<Rect> pending_dirty();

// Replaces the screen (32 or 8 bits) and repaints the desktop; windows stay.
bool configure_screen(int width, int height, int bpp);
// The display took a new size (the host window was resized): the screen takes it at its
// depth, and every top-level window is posted WM_DISPLAYCHANGE (wParam the bits per pixel,
// lParam the width and height).
bool change_display_size(int width, int height);
// A 32-bit bitmap holding a copy of a rectangle of the screen (clipped to it); null when
// nothing of it lies on the screen.
gfx::GdiId grab_screen(Rect r);

// Destroys every window without messages, forgets every class but the system's, every
// queue's messages, timers and hooks, the input state and the scripted input, restores the
// default settings and fills the screen with the desktop colour; then every unit of the
// layer sets up its share of a fresh desktop (the standard cursors, the frame painters of menu
// bars and window scroll bars). For tests and start-up.
void reset_desktop();

}  // namespace plat::win
