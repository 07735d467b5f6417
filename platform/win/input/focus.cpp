/*
 * Moves activation, keyboard focus and mouse capture between windows and sends the messages that
 * tell them so. Each change follows one pattern: the shared state is read and written under the
 * lock, the lock's scope ends, and only then are messages sent. Handlers may change the same
 * state, so it is looked at again before messages that depend on it. Activation and focus call
 * each other: focusing a window activates its root first, and activating ends by dropping a focus
 * left outside the active window.
 */
#include "platform/win/input/focus.h"

#include "platform/win/internal.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace plat::win {

namespace detail {

namespace {

std::vector<WinId> top_levels_of_thread_locked(uint64_t thread) {
    // Ids rather than pointers, because windows may be destroyed by handlers while the caller
    // works through the list. The caller holds the lock.
    std::vector<WinId> out;
    for (const Window* t : state().desktop->children)
        if (t->thread == thread) out.push_back(id_of(t));
    return out;
}

// Clears the focus when it lies outside the active window.
void settle_focus() {
    bool clear = false;
    {
        Guard lock(mutex());
        State& s = state();
        Window* f = peek_locked(s.focus);
        Window* a = peek_locked(s.active);
        // A focus survives only if its window and the active one both exist and the active one
        // contains it. With no active window, any focus is cleared.
        clear = s.focus != 0 && (!f || !a || !descends_locked(a, f));
    }
    if (clear) set_focus({});
}

}  // namespace

void activate(WinId win, uint32_t how, bool bring_to_top) {
    WinId old;
    uint64_t old_thread = 0, new_thread = 0;
    bool old_min = false, new_min = false, raise = false;
    {
        Guard lock(mutex());
        State& s = state();
        Window* w = nullptr;
        if (win) {
            w = find_locked(win);
            // A window without a parent, as the desktop is, cannot be activated; a child stands
            // for its top-level window.
            if (!w || !w->parent) return;
            w = root_locked(w);
            if (w->destroying) return;
            win = id_of(w);
            raise = bring_to_top && !zorder_no_change_locked(w, kTop);
        }
        if (s.active == win.v) {
            if (!raise) return;
        }
    }
    // NoActivate keeps this call from starting an activation of its own. Skipped when the window
    // would not move in the order.
    if (raise) set_window_pos(win, kTop, 0, 0, 0, 0, Swp::NoMove | Swp::NoSize | Swp::NoActivate);
    {
        Guard lock(mutex());
        State& s = state();
        // Raising the window may have run handlers, so the active window and the existence of win
        // are checked anew.
        if (s.active == win.v) return;
        if (win && !peek_locked(win.v)) return;
        Window* o = peek_locked(s.active);
        old = id_of(o);
        old_thread = o ? o->thread : 0;
        old_min = o && o->minimized;
        Window* w = peek_locked(win.v);
        new_thread = w ? w->thread : 0;
        new_min = w && w->minimized;
        // Set before any message goes out, so a handler that asks for the active window already
        // gets the new one.
        s.active = win.v;
    }
    if (old) {
        send_message(old, Msg::NcActivate, 0, 0);
        send_message(old, Msg::Activate, make_long(Wa::Inactive, old_min ? 1 : 0), static_cast<intptr_t>(win.v));
    }
    // Threads stand for applications here, 0 for no window. Moving between two windows of one
    // thread sends no ActivateApp.
    if (old_thread != new_thread) {
        std::vector<WinId> losing, gaining;
        {
            Guard lock(mutex());
            if (old_thread) losing = top_levels_of_thread_locked(old_thread);
            if (new_thread) gaining = top_levels_of_thread_locked(new_thread);
        }
        for (WinId t : losing)
            send_message(t, Msg::ActivateApp, 0, static_cast<intptr_t>(static_cast<uint32_t>(new_thread)));
        for (WinId t : gaining)
            send_message(t, Msg::ActivateApp, 1, static_cast<intptr_t>(static_cast<uint32_t>(old_thread)));
    }
    if (win) {
        {
            Guard lock(mutex());
            // If a handler of the messages above activated another window, telling this one that
            // it is active would be untrue.
            if (state().active != win.v) return;
        }
        send_message(win, Msg::NcActivate, 1, 0);
        send_message(win, Msg::Activate, make_long(how, new_min ? 1 : 0), static_cast<intptr_t>(old.v));
    }
    settle_focus();
}

void activate_other(WinId leaving) {
    WinId next;
    {
        Guard lock(mutex());
        State& s = state();
        // Losing a window that is not active changes nothing.
        if (s.active != leaving.v) return;
        Window* w = peek_locked(leaving.v);
        auto usable = [&](const Window* c) {
            return c && c != w && (c->style & Style::Visible) && !(c->style & Style::Disabled) && !c->destroying &&
                   !c->minimized;
        };
        // The owner comes first, so closing a dialog leads back to the window it belongs to;
        // otherwise the first usable top-level window in the desktop's order. If none is usable,
        // next stays null and activate just clears the active window.
        if (w && usable(w->owner)) {
            next = id_of(w->owner);
        } else {
            for (const Window* c : s.desktop->children)
                if (usable(c)) {
                    next = id_of(c);
                    break;
                }
        }
    }
    activate(next, Wa::Active, true);
}

}  // namespace detail

using namespace detail;

WinId active_window() {
    Guard lock(mutex());
    return WinId{state().active};
}

WinId set_active_window(WinId win) {
    const WinId old = active_window();
    if (win && !is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return {};
    }
    activate(win, Wa::Active, true);
    return old;
}

WinId foreground_window() {
    Guard lock(mutex());
    State& s = state();
    // The host must have given the program its focus; otherwise there is no foreground window,
    // though one may still be active.
    return s.input.host_focus ? WinId{s.active} : WinId{};
}

bool set_foreground_window(WinId win) {
    if (!is_window(win)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    activate(win, Wa::Active, true);
    return true;
}

WinId focus_window() {
    Guard lock(mutex());
    return WinId{state().focus};
}

WinId set_focus(WinId win) {
    WinId root;
    {
        Guard lock(mutex());
        State& s = state();
        if (win) {
            Window* w = find_locked(win);
            if (!w || !w->parent) return {};
            Window* r = root_locked(w);
            if (s.active != r->self) root = id_of(r);
        }
    }
    // Must come before the focus moves: activate sends messages whose handlers may set a focus
    // themselves, so the old focus is read only afterwards. If they already chose win, the test
    // below ends the call without repeating messages.
    if (root) activate(root, Wa::Active, true);
    WinId old;
    {
        Guard lock(mutex());
        State& s = state();
        old = WinId{s.focus};
        if (old == win) return old;
        if (win && !peek_locked(win.v)) return old;
        s.focus = win.v;
    }
    if (old) send_message(old, Msg::KillFocus, win.v, 0);
    {
        Guard lock(mutex());
        // A KillFocus handler may have moved the focus on; SetFocus then belongs to the later
        // call.
        if (state().focus != win.v) return old;
    }
    if (win) send_message(win, Msg::SetFocus, old.v, 0);
    return old;
}

WinId capture_window() {
    Guard lock(mutex());
    return WinId{state().capture};
}

WinId set_capture(WinId win) {
    WinId old;
    {
        Guard lock(mutex());
        State& s = state();
        if (win && !find_locked(win)) return {};
        old = WinId{s.capture};
        s.capture = win.v;
    }
    // Setting the capture to its present holder sends nothing.
    if (old && old != win) send_message(old, Msg::CaptureChanged, 0, static_cast<intptr_t>(win.v));
    return old;
}

bool release_capture() {
    WinId old;
    {
        Guard lock(mutex());
        State& s = state();
        old = WinId{s.capture};
        // Cleared before the message, so a handler that releases again finds no capture and the
        // calls do not repeat endlessly.
        s.capture = 0;
    }
    if (old) send_message(old, Msg::CaptureChanged, 0, 0);
    return true;
}

}  // namespace plat::win
