/*
 * Keeps the shared screen's bookkeeping: who shows it, which rectangles changed, its size, and how
 * everything returns to a fresh state. Drawing elsewhere collects rectangles in the shared state's
 * dirty list, and flush_screen hands them to the presenter and empties the list. State is touched
 * under the window-system lock, while the presenter and the registered setups are called after it
 * is released.
 */
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/metrics.h"

#include <mutex>
#include <vector>

#include "platform/base/thread.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"
#include "platform/win/host/test_control.h"
#include "platform/win/internal.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace plat::win {

using namespace detail;

namespace {

Rect desktop_screen_bounds() {
    const gfx::Surface& s = gfx::screen_surface();
    return {0, 0, s.width(), s.height()};
}

// The mutex and the list are function-local statics, built on first use, so a unit can register
// from its own static initialiser whatever the initialisation order.
std::mutex& setups_mutex() {
    static std::mutex m;
    return m;
}
std::vector<void (*)()>& setups() {
    static std::vector<void (*)()> v;
    return v;
}

}  // namespace

namespace detail {

// Only records the setup; reset_desktop runs it, in order of registration. Duplicates are not
// filtered, so one added twice runs twice per reset.
void add_desktop_setup(void (*setup)()) {
    std::lock_guard<std::mutex> lock(setups_mutex());
    setups().push_back(setup);
}

}  // namespace detail

void set_presenter(Presenter* presenter) {
    Guard lock(mutex());
    state().presenter = presenter;
}

void set_host_pump(HostPump* pump) {
    Guard lock(mutex());
    State& s = state();
    s.host_pump = pump;
    // Ties the pump to the calling thread, because host_pump_locked gives it out on that thread
    // alone and null on others.
    s.host_pump_thread = pump ? Thread::current_id() : 0;
}

namespace detail {

HostPump* host_pump_locked() {
    const State& s = state();
    return s.host_pump && s.host_pump_thread == Thread::current_id() ? s.host_pump : nullptr;
}

}  // namespace detail

void flush_screen() {
    Presenter* presenter = nullptr;
    std::vector<Rect> rects;
    {
        Guard lock(mutex());
        State& s = state();
        // A test's control channel asks whether a flush changed a pixel, with or without
        // a presenter.
        if (!s.presenter && !test_control_active()) {
            // Nobody will consume the rectangles, so they are dropped rather than left to pile up.
            s.dirty.clear();
            return;
        }
        // Must come before the swap below, so that drawing through contexts still held goes out
        // with this flush.
        mark_held_dcs_dirty_locked();
        Rect where{};
        if (note_presented_locked(s.dirty, test_control_active() ? &where : nullptr))
            note_screen_changed(where.left, where.top, where.right, where.bottom);
        // Takes the whole list and leaves an empty one, so drawing from here on counts for the
        // next flush.
        rects.swap(s.dirty);
        presenter = s.presenter;
    }
    if (presenter && !rects.empty()) presenter->present(gfx::screen_surface(), rects);
}

std::vector<Rect> pending_dirty() {
    Guard lock(mutex());
    return state().dirty;
}

bool configure_screen(int width, int height, int bpp) {
    if (!gfx::screen_configure(width, height, bpp)) return false;
    {
        Guard lock(mutex());
        State& s = state();
        s.desktop->rect = s.desktop->client = desktop_screen_bounds();
        refresh_dcs_locked();
        fill_desktop_locked(ownership_locked().desktop);
    }
    redraw_window({}, nullptr, {}, Rdw::Invalidate | Rdw::Erase | Rdw::Frame | Rdw::AllChildren);
    return true;
}

bool change_display_size(int width, int height) {
    // Read before configure_screen replaces the surface, so the depth carries over.
    const int bpp = gfx::screen_surface().bpp();
    if (!configure_screen(width, height, bpp)) return false;
    // Width goes in the low word and height in the high word: 800 by 600 gives 600 * 65536 + 800 =
    // 39322400.
    const intptr_t size = static_cast<intptr_t>(make_long(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
    enum_windows([&](WinId win) {
        post_message(win, Msg::DisplayChange, static_cast<uintptr_t>(bpp), size);
        return true;
    });
    return true;
}

gfx::GdiId grab_screen(Rect r) {
    // A rectangle from (-10, -10) to (20, 20) is cut to (0, 0)-(20, 20) and yields a 20 by 20
    // bitmap.
    r = gfx::intersect(gfx::normalized(r), desktop_screen_bounds());
    if (r.empty()) return {};
    const gfx::GdiId bmp = gfx::bitmap_create(r.width(), r.height(), 32);
    const gfx::DcId mem = gfx::dc_memory();
    const gfx::DcId screen = gfx::dc_display();
    const gfx::GdiId old = gfx::select(mem, bmp);
    gfx::bit_blt(mem, 0, 0, r.width(), r.height(), screen, r.left, r.top, gfx::rop::SrcCopy);
    // Puts the former bitmap back before the context is deleted, so the result is selected nowhere
    // when the caller receives it.
    gfx::select(mem, old);
    gfx::dc_delete(mem);
    gfx::dc_delete(screen);
    return bmp;
}

namespace {

void reset_state_locked() {
    State& s = state();
    while (!s.desktop->children.empty()) destroy_silently_locked(s.desktop->children.front());
    reset_dcs_locked();
    reset_classes_locked();
    // The desktop window outlives the reset, so its class still counts one window.
    s.desktop->cls->windows = 1;
    reset_queues_locked();
    reset_input_locked();
    s.active = s.focus = s.capture = 0;
    s.cascade = 0;
    s.pressed_win = 0;
    s.pressed_hit = 0;
    s.painters = {};
    s.desktop->rect = s.desktop->client = desktop_screen_bounds();
    fill_desktop_locked(Region(desktop_screen_bounds()));
    s.dirty.clear();
    set_monitor_count(1);
}

}  // namespace

void reset_desktop() {
    {
        Guard lock(mutex());
        reset_state_locked();
    }
    std::vector<void (*)()> run;
    {
        std::lock_guard<std::mutex> lock(setups_mutex());
        run = setups();
    }
    // Runs on a copy with neither lock held, so a setup may register another one; that one first
    // runs at the next reset.
    for (void (*setup)() : run) setup();
}

}  // namespace plat::win
