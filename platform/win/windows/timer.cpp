/*
 * Keeps timers as records in each thread's message queue and makes timer messages from them on
 * demand. set_timer and kill_timer take the global lock themselves; the functions ending in
 * _locked expect it to be held. A record stays in its list after firing and is only given a new
 * due time, so a timer runs until it is killed.
 */
#include "platform/win/windows/timer.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/win/internal.h"

namespace plat::win {

namespace detail {

namespace {

// The signed difference keeps the order right when the 32-bit clock wraps: with due 0xFFFFFFFB and
// now 5 it is 10, so the timer is due. This needs periods of at most 0x7FFFFFFF, which set_timer
// ensures.
bool due(const TimerRec& t, uint32_t now) { return static_cast<int32_t>(now - t.due) >= 0; }

// No filter lets every timer through, and kThreadMessages only those without a window. A window
// filter takes that window's timers and those of windows that descends_locked ties to it; a window
// that can no longer be found does not match.
bool timer_matches_locked(const TimerRec& t, WinId filter) {
    if (!filter) return true;
    if (filter == kThreadMessages) return t.win == 0;
    if (t.win == 0) return false;
    if (t.win == filter.v) return true;
    Window* f = peek_locked(filter.v);
    Window* w = peek_locked(t.win);
    return f && w && descends_locked(f, w);
}

}  // namespace

bool take_timer_locked(ThreadQueue& q, uint32_t now, WinId filter, bool remove, Message* out) {
    TimerRec* best = nullptr;
    for (TimerRec& t : q.timers) {
        if (!due(t, now) || !timer_matches_locked(t, filter)) continue;
        // The timer longest overdue wins; on a tie the earlier one in the list stays.
        if (!best || static_cast<int32_t>(t.due - best->due) < 0) best = &t;
    }
    if (!best) return false;
    *out = Message{WinId{best->win}, Msg::Timer, best->id, reinterpret_cast<intptr_t>(best->proc), now,
                   state().input.cursor};
    if (remove) {
        // With a period of 100, a timer due at 1000 but taken at 1350 gives one message and is
        // next due at 1450. Without remove it stays due and is found again.
        best->due = now + best->period;  // however late, one message and a fresh period
        ++best->fired;
    }
    return true;
}

// Answers the milliseconds until the next matching timer: 0 when one is already due, kInfinite
// when none matches.
uint32_t next_timer_locked(const ThreadQueue& q, uint32_t now, WinId filter) {
    uint32_t next = kInfinite;
    for (const TimerRec& t : q.timers) {
        if (!timer_matches_locked(t, filter)) continue;
        const int32_t left = static_cast<int32_t>(t.due - now);
        next = std::min<uint32_t>(next, left > 0 ? static_cast<uint32_t>(left) : 0);
    }
    return next;
}

void kill_window_timers_locked(uint32_t win) {
    // Goes through the queues of all threads, so the caller need not know which one holds the
    // window's timers.
    for (auto& [id, q] : state().queues) std::erase_if(q->timers, [&](const TimerRec& t) { return t.win == win; });
}

// Both values must belong to the same live timer. Its window is not compared.
bool is_timer_proc_locked(const ThreadQueue& q, uintptr_t id, TimerProc proc) {
    return std::any_of(q.timers.begin(), q.timers.end(),
                       [&](const TimerRec& t) { return t.id == id && t.proc == proc; });
}

}  // namespace detail

using namespace detail;

uintptr_t set_timer(WinId win, uintptr_t id, uint32_t period_ms, TimerProc proc) {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    if (win) {
        Window* w = find_locked(win);
        if (!w) return 0;
        if (w->thread != q.id) {
            set_last_error(Error::AccessDenied);
            return 0;
        }
    }
    // A period of 0 becomes 10 ms. The upper limit keeps the signed comparisons of due times
    // valid.
    const uint32_t period = std::clamp(period_ms, kTimerMinimum, kTimerMaximum);
    const uint32_t now = clock_ms();
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const TimerRec& t) { return t.win == win.v && t.id == id && (win || id != 0); });
    if (it == q.timers.end()) {
        if (!win) {
            // A new thread timer gets an id no other thread timer has.
            do {
                // An id passed for an unknown thread timer is replaced here. The loop passes over
                // 0 and ids still in use, which matters once the counter has wrapped.
                id = q.next_timer_id++;
            } while (id == 0 || std::any_of(q.timers.begin(), q.timers.end(),
                                            [&](const TimerRec& t) { return t.win == 0 && t.id == id; }));
        }
        q.timers.push_back({win.v, id, period, now + period, proc});
    } else {
        it->period = period;
        it->due = now + period;
        it->proc = proc;
    }
    q.changed = true;
    // A window timer may have id 0, but 0 means failure to the caller, so 1 is answered for it.
    return id != 0 ? id : 1;
}

bool kill_timer(WinId win, uintptr_t id) {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    for (auto& [tid, tq] : state().queues) {
        // Thread timers are looked for only in the caller's own queue, as another thread may use
        // the same id. Window timers are looked for in every queue.
        if (!win && tq != &q) continue;
        auto it = std::find_if(tq->timers.begin(), tq->timers.end(),
                               [&](const TimerRec& t) { return t.win == win.v && t.id == id; });
        if (it != tq->timers.end()) {
            tq->timers.erase(it);
            return true;
        }
    }
    set_last_error(Error::InvalidParameter);
    return false;
}

}  // namespace plat::win
