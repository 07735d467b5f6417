/*
 * Feeds the window layer from a timeline instead of a device. The script_ functions build input
 * events and hand them to schedule_input, which files them in the one Script that start_headless
 * installs as the input source. The layer then takes due events through pump and learns the next
 * due time from next_time. pump_for and pump_until_idle drive the calling thread's messages,
 * draining the queue and then waiting for more. start_headless empties the script, so events must
 * be scheduled after it.
 */
#include "platform/win/host/headless.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/png.h"
#include "platform/gfx/surface.h"
#include "platform/win/codes.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/internal.h"
#include "platform/win/input/keyboard.h"
#include "platform/win/windows/message.h"

namespace plat::win {

namespace {

// The timeline of scripted events, in time order (events of one time in the order added).
class Script : public InputSource {
public:
    void add(uint32_t at, const InputEvent& ev) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The signed difference keeps the order when the 32-bit clock wraps: for an entry at
        // 0xFFFFFFF0 and a new time of 5 it is -21, so the new event goes behind. This holds while
        // the times lie less than 2^31 ms apart. The strict comparison puts equal times behind
        // those already there.
        auto it = std::find_if(events_.begin(), events_.end(),
                               [&](const Entry& e) { return static_cast<int32_t>(e.at - at) > 0; });
        events_.insert(it, Entry{at, ev});
    }
    void pump(uint32_t now) override {
        for (;;) {
            Entry e;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (events_.empty() || static_cast<int32_t>(now - events_.front().at) < 0) return;
                e = events_.front();
                events_.pop_front();
            }
            // Injected with the mutex released, since it is not recursive and whatever the
            // injection sets off may use the script again. The event carries its scheduled time,
            // not now, even when it is taken late.
            inject_input_at(e.ev, e.at);
        }
    }
    // Leaves *at untouched when nothing is scheduled.
    bool next_time(uint32_t* at) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty()) return false;
        *at = events_.front().at;
        return true;
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    struct Entry {
        uint32_t at = 0;
        InputEvent ev;
    };
    std::mutex mutex_;
    std::deque<Entry> events_;
};

Script& script() {
    // Never deleted, so the pointer given to set_input_source stays valid until the process ends.
    static Script* const s = new Script();
    return *s;
}

InputEvent key_event(uint16_t vk, bool down, uint16_t scan = 0, bool extended = false) {
    InputEvent ev;
    ev.kind = down ? InputKind::KeyDown : InputKind::KeyUp;
    ev.vk = vk;
    ev.scan = scan;
    ev.extended = extended;
    return ev;
}

// Runs every message there is; false when WM_QUIT came (it goes back for the caller's loop).
bool run_queue() {
    Message m;
    while (peek_message(m, {}, 0, 0, Pm::Remove)) {
        if (m.id == Msg::Quit) {
            post_quit_message(static_cast<int>(m.wp));
            return false;
        }
        translate_message(m);
        dispatch_message(m);
    }
    return true;
}

}  // namespace

bool start_headless(const HeadlessConfig& config) {
    // A screen that can't be configured ends the start here, with the script and the input source
    // left as they were.
    if (!gfx::screen_configure(config.width, config.height, config.bpp)) return false;
    script().clear();
    set_input_source(&script());
    reset_desktop();
    return true;
}

void schedule_input(uint32_t at_ms, const InputEvent& ev) { script().add(at_ms, ev); }

void script_move(uint32_t at_ms, Point screen) {
    InputEvent ev;
    ev.kind = InputKind::MouseMove;
    ev.pos = screen;
    schedule_input(at_ms, ev);
}

void script_button(uint32_t at_ms, int button, bool down) {
    InputEvent ev;
    ev.kind = down ? InputKind::ButtonDown : InputKind::ButtonUp;
    ev.button = button;
    schedule_input(at_ms, ev);
}

// With the default hold, a click at 1000 gives the move and the press at 1000 and the release at
// 1010. The move is added first because equal times keep their order; for the same reason a hold
// of 0 still releases after the press.
void script_click(uint32_t at_ms, Point screen, int button, uint32_t hold_ms) {
    script_move(at_ms, screen);
    script_button(at_ms, button, true);
    script_button(at_ms + hold_ms, button, false);
}

void script_wheel(uint32_t at_ms, int delta) {
    InputEvent ev;
    ev.kind = InputKind::Wheel;
    ev.delta = delta;
    schedule_input(at_ms, ev);
}

void script_key(uint32_t at_ms, uint16_t vk, bool down, uint16_t scan, bool extended) {
    schedule_input(at_ms, key_event(vk, down, scan, extended));
}

void script_text(uint32_t at_ms, std::string_view text) {
    uint32_t t = at_ms;
    for (char c : text) {
        const int16_t k = key_for_char(c);
        if (k < 0) {
            InputEvent ev;
            ev.kind = InputKind::Char;
            ev.ch = static_cast<uint8_t>(c);
            schedule_input(t++, ev);
            continue;
        }
        // The low byte is the virtual key and bit 0x100 asks for Shift: 0x141 gives key 0x41 with
        // Shift, four events over four milliseconds.
        const auto vk = static_cast<uint16_t>(k & 0xFF);
        const bool shift = (k & 0x100) != 0;
        if (shift) schedule_input(t++, key_event(Vk::Shift, true));
        schedule_input(t++, key_event(vk, true));
        schedule_input(t++, key_event(vk, false));
        if (shift) schedule_input(t++, key_event(Vk::Shift, false));
    }
}

size_t script_pending() { return script().pending(); }

void script_clear() { script().clear(); }

// The deadline is looked at only once the queue is empty, so messages are run even for 0 ms, and a
// slow handler can overrun the time.
void pump_for(uint32_t ms) {
    const Deadline deadline(ms);
    for (;;) {
        if (!run_queue()) return;
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) return;
        wait_message_for(left);
    }
}

// A script event still in the future counts as work, so the loop waits for it. True also comes
// back when WM_QUIT ended the loop, with events possibly left in the script.
bool pump_until_idle(uint32_t max_ms) {
    const Deadline deadline(max_ms);
    for (;;) {
        if (!run_queue()) return true;
        bool raw = false;
        {
            // The block ends the guard before the wait below, so this thread doesn't sleep holding
            // the lock.
            detail::Guard lock(detail::mutex());
            raw = detail::raw_pending_locked();
        }
        if (script_pending() == 0 && !raw) return true;
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) return false;
        wait_message_for(left);
    }
}

bool save_screen_png(std::string_view path) { return gfx::png_save(gfx::screen_surface(), path); }

}  // namespace plat::win
