/*
 * Runs each thread's message queue: sending, posting, retrieval, waiting and dispatch. Retrieval
 * goes through look(), which get_message repeats with idle_wait between tries and peek_message
 * calls once. A send to another thread puts a SentMessage in that thread's queue;
 * run_sent_messages there calls the procedure and finish_locked hands the answer back. Queues live
 * in the shared state under one mutex, which functions ending in _locked expect to be held, and
 * this code lets go of it before it calls a window procedure or a hook. A waiting thread depends
 * on two things set together: the changed flag and the wake event.
 */
#include "platform/win/windows/message.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/clock.h"
#include "platform/win/host/test_control.h"
#include "platform/base/thread.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/internal.h"
#include "platform/win/input/keyboard.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"

namespace plat::win {

namespace detail {

namespace {

// Sets a queue's wake event; a thread waiting in its host's wait is woken through the host,
// which waits for its own events rather than looking at the event now and then.
void signal_locked(ThreadQueue& q) {
    q.wake.set();
    const State& s = state();
    // The host is interrupted only when the queue belongs to the thread that runs the host pump
    // and the call comes from another thread; that thread cannot be waiting while it runs this
    // line.
    if (s.host_pump && s.host_pump_thread == q.id && Thread::current_id() != q.id) s.host_pump->interrupt();
}

// Decides who frees the message. With a sender still waiting, the result is stored and send_impl
// deletes the message when it sees done; with none (a notification, or a send that timed out), it
// is deleted here.
void finish_locked(SentMessage* sm, intptr_t result) {
    if (sm->sender) {
        sm->result = result;
        sm->done = true;
        signal_locked(*sm->sender);
    } else {
        delete sm;
    }
}

// The calling thread's queue, made on first use and retired when the thread ends: its
// windows go (without messages) and threads waiting for its answers get 0.
struct QueueHolder {
    ThreadQueue* q = nullptr;
    // The order matters: windows go first, then waiting senders are answered, then the queue
    // leaves the map, all under one lock, so no other thread can find the queue by its id when it
    // is deleted.
    ~QueueHolder() {
        if (!q) return;
        Guard lock(mutex());
        State& s = state();
        destroy_thread_windows_locked(q->id);
        for (SentMessage* sm : q->sent) finish_locked(sm, 0);
        q->sent.clear();
        s.queues.erase(q->id);
        lock.unlock();
        delete q;
    }
};
thread_local QueueHolder t_queue;

// 0..0 stands for every message, so a range cannot ask for message 0 alone. A range with first
// above last matches nothing.
bool in_range(uint32_t id, uint32_t first, uint32_t last) {
    return (first == 0 && last == 0) || (id >= first && id <= last);
}

// A null filter takes everything, messages without a window included. A window filter never takes
// those, and a descendant matches only while both windows still exist.
bool window_matches_locked(WinId win, WinId filter) {
    if (!filter) return true;
    if (filter == kThreadMessages) return !win;
    if (!win) return false;
    if (win == filter) return true;
    Window* f = peek_locked(filter.v);
    Window* w = peek_locked(win.v);
    return f && w && descends_locked(f, w);
}

bool matches_locked(const Message& m, WinId filter, uint32_t first, uint32_t last) {
    return in_range(m.id, first, last) && window_matches_locked(m.win, filter);
}

bool is_key_message(uint32_t id) {
    return id == Msg::KeyDown || id == Msg::KeyUp || id == Msg::SysKeyDown || id == Msg::SysKeyUp;
}

// Compares by value, because look() gives up the lock while hooks run and can't keep an iterator
// into the queue across that gap.
bool same(const Message& a, const Message& b) {
    return a.win == b.win && a.id == b.id && a.wp == b.wp && a.lp == b.lp && a.time == b.time && a.pt == b.pt;
}

// A default-made filter takes every message; wait_message_for uses it so.
struct Filter {
    WinId win;
    uint32_t first = 0;
    uint32_t last = 0;
};

// One look into the queue of the calling thread in retrieval order; answers whether a
// message was found (and taken, when remove).
bool look(ThreadQueue& q, Message& out, const Filter& f, bool remove) {
    pump_source();
    run_sent_messages(q);
    {
        Guard lock(mutex());
        // Cleared under the lock before the search, so anything that arrives later sets it again
        // and idle_wait returns at once. Clearing it after the search could lose a message that
        // came in between.
        q.changed = false;
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!matches_locked(*it, f.win, f.first, f.last)) continue;
            out = *it;
            if (remove) q.posted.erase(it);
            goto found;
        }
        // Reached only when no posted message matches. The filter is not asked, and a look without
        // remove leaves the flag up, so the quit is found again next time.
        if (q.quit) {
            out = Message{{}, Msg::Quit, static_cast<uintptr_t>(q.quit_code), 0, clock_ms(), state().input.cursor};
            if (remove) q.quit = false;
            goto found;
        }
    }
    // Each round searches the input queue afresh, since a conversion or a swallowed key may have
    // changed it.
    for (;;) {
        Message m;
        bool none = false;
        {
            Guard lock(mutex());
            auto it = std::find_if(q.input.begin(), q.input.end(),
                                   [&](const Message& i) { return matches_locked(i, f.win, f.first, f.last); });
            none = it == q.input.end();
            if (!none) {
                m = *it;
                if (remove) {
                    q.input.erase(it);
                    // Key state is noted when the message leaves the queue, not when it is put in,
                    // so translate_message sees the keys as they stood at this point in the
                    // message stream.
                    note_key_state(q, m);
                }
            }
        }
        if (none) {
            // True sends the loop back to search again; false ends the input stage and lets paint
            // and timer messages have their turn.
            if (convert_one(q)) continue;
            break;
        }
        // Hooks run without the lock. With remove the key is already out of the queue, so a
        // swallowed one needs no more work; without it the key is still queued and is erased
        // below.
        const bool hooked = is_key_message(m.id) && run_keyboard_hooks(q, m, remove);
        // Where each key went, for the test channel's "why" only.
        if (remove && (m.id == Msg::KeyDown || m.id == Msg::SysKeyDown) && test_control_active()) {
            Guard lock(mutex());
            InputState& in = state().input;
            // Same slot as the keys_taken entry written below, as the count goes up only there.
            // Four slots are used in turn: the sixth key (count 5) goes to slot 1.
            char* where = in.keys_taken_where[in.keys_taken_count % 4];
            where[0] = 0;
            if (Window* w = peek_locked(m.win.v)) {
                Window* top = w;
                while (top->parent != nullptr && top->parent != state().desktop) top = top->parent;
                // and the longest text in that window: a box's message
                const std::string* said = nullptr;
                // Only direct children of the top window are looked at, without the target itself.
                // On equal lengths the first one stays.
                for (const Window* c : top->children)
                    if (c != w && (said == nullptr || c->text.size() > said->size())) said = &c->text;
                std::snprintf(where, 120, "%s/%s%s%.70s", w->cls != nullptr ? w->cls->info.name.c_str() : "",
                              top->text.c_str(), said != nullptr && !said->empty() ? ": " : "",
                              said != nullptr ? said->c_str() : "");
            }
            // Packs key, window and outcome into 32 bits: key in bits 0 to 7, window id in bits 8
            // to 30, swallowed in bit 31. Key 0x41 for window 5 gives 0x541, or 0x80000541 when
            // swallowed.
            in.keys_taken[in.keys_taken_count++ % 4] =
                uint32_t(m.wp & 0xFF) | (m.win.v & 0x7FFFFF) << 8 | (hooked ? 1u << 31 : 0u);
        }
        if (hooked) {
            // Swallowed: the key goes even when it was only looked at.
            if (!remove) {
                Guard lock(mutex());
                // Searched again because the queue may have changed while the hooks ran. If the
                // key has gone meanwhile, nothing is erased and the key state stays as it is.
                auto it = std::find_if(q.input.begin(), q.input.end(), [&](const Message& i) { return same(i, m); });
                if (it != q.input.end()) {
                    q.input.erase(it);
                    note_key_state(q, m);
                }
            }
            continue;
        }
        out = m;
        goto found;
    }
    // Called without the lock, and only if the filter could take WM_PAINT; a look limited to other
    // messages does not draw frames here.
    if (in_range(Msg::Paint, f.first, f.last) && f.win != kThreadMessages) paint_frames(q, f.win);
    {
        Guard lock(mutex());
        // Paint goes before timers, so a timer message is made only when no window that passes the
        // filter needs painting. The remove flag matters to the timer alone.
        if (in_range(Msg::Paint, f.first, f.last) && f.win != kThreadMessages && paint_candidate_locked(q, f.win, &out))
            goto found;
        if (in_range(Msg::Timer, f.first, f.last) && take_timer_locked(q, clock_ms(), f.win, remove, &out)) goto found;
    }
    return false;
found:
    // message_time and message_pos follow taken messages only. They are stored before the
    // get-message hooks run, so a hook that changes the message does not change them.
    if (remove) {
        Guard lock(mutex());
        q.msg_time = out.time;
        q.msg_pos = out.pt;
    }
    run_get_message_hooks(q, out, remove);
    return true;
}

// Waits for the next thing that may bring a message: something posted, sent or put into the
// queue, a due timer that the filter takes, or the next scripted input event.
void idle_wait(ThreadQueue& q, const Filter& f, uint32_t limit_ms) {
    flush_screen();
    uint32_t timeout = limit_ms;
    HostPump* host = nullptr;
    {
        Guard lock(mutex());
        // Something arrived after look() cleared the flag, so the caller must look again instead
        // of sleeping.
        if (q.changed) return;
        host = host_pump_locked();
        if (in_range(Msg::Timer, f.first, f.last))
            timeout = std::min(timeout, next_timer_locked(q, clock_ms(), f.win));
    }
    if (serve_test_control(q, &timeout)) return;
    uint32_t at = 0;
    if (next_source_time(&at)) {
        // The signed difference stays right when the 32-bit clock wraps: at = 5 with a clock of
        // 0xFFFFFFFB gives 10 ms. A time already past gives a timeout of 0.
        const int32_t dt = static_cast<int32_t>(at - clock_ms());
        timeout = std::min<uint32_t>(timeout, dt > 0 ? static_cast<uint32_t>(dt) : 0);
    }
    if (timeout == 0) {
        sleep_ms(0);
        return;
    }
    if (host) host->wait(q.wake, timeout);
    else q.wake.wait(timeout);
}

// Answers whether the message was delivered, or queued when notify is set. *result is written only
// when there is an answer, so callers set their own default first.
bool send_impl(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp, uint32_t timeout_ms, intptr_t* result,
               bool notify) {
    ThreadQueue& self = current_queue();
    const Target t = target_of(win);
    if (!t.exists) return false;
    // Own windows, and targets with thread 0, are called directly on this thread; the timeout
    // plays no part.
    if (t.thread == self.id || t.thread == 0) {
        const intptr_t r = call_window(win, t.proc, msg, wp, lp, false);
        if (result) *result = r;
        return true;
    }
    // A null sender marks a notification: nobody waits, and finish_locked frees it on the target's
    // side.
    auto* sm = new SentMessage{win, msg, wp, lp, notify ? nullptr : &self, 0, false};
    {
        Guard lock(mutex());
        // Looked up again under the lock, since the target thread may have ended after target_of
        // answered.
        ThreadQueue* tq = queue_locked(t.thread);
        if (!tq) {
            delete sm;
            set_last_error(WinError::InvalidWindowHandle);
            return false;
        }
        tq->sent.push_back(sm);
        tq->changed = true;
        signal_locked(*tq);
    }
    if (notify) return true;
    const Deadline deadline(timeout_ms);
    for (;;) {
        // Serving its own sent messages while it waits keeps two threads that send to each other
        // from blocking for ever.
        run_sent_messages(self);
        {
            Guard lock(mutex());
            if (sm->done) {
                if (result) *result = sm->result;
                delete sm;
                return true;
            }
        }
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) {
            Guard lock(mutex());
            // The answer may have come between the check above and the end of the time. This check
            // and the clearing of sender share one lock, so the message is freed exactly once,
            // here or by the target.
            if (sm->done) {
                if (result) *result = sm->result;
                delete sm;
                return true;
            }
            sm->sender = nullptr;  // the target frees it once run
            set_last_error(Error::WaitTimeout);
            return false;
        }
        self.wake.wait(left);
    }
}

}  // namespace

// A thread has no queue until something here needs it. The reference stays good until the thread
// ends. Call it before taking the mutex, as the first call locks the mutex itself.
ThreadQueue& current_queue() {
    if (!t_queue.q) {
        auto* q = new ThreadQueue(Thread::current_id());
        Guard lock(mutex());
        state().queues[q->id] = q;
        t_queue.q = q;
    }
    return *t_queue.q;
}

// Null for a thread that has not used its queue yet or has ended.
ThreadQueue* queue_locked(uint64_t thread) {
    auto& m = state().queues;
    auto it = m.find(thread);
    return it == m.end() ? nullptr : it->second;
}

void wake_locked(uint64_t thread) {
    if (ThreadQueue* q = queue_locked(thread)) {
        q->changed = true;
        signal_locked(*q);
    }
}

void wake_all_locked() {
    for (auto& [id, q] : state().queues) {
        q->changed = true;
        signal_locked(*q);
    }
}

// Every procedure call made here for a sent or dispatched window message passes through this
// function, which records it in the trace when one is set.
intptr_t call_window(WinId w, WndProc proc, uint32_t msg, uintptr_t wp, intptr_t lp, bool posted) {
    ThreadQueue& q = current_queue();
    MessageTrace* trace = nullptr;
    uint64_t serial = 0;
    size_t index = 0;
    {
        Guard lock(mutex());
        State& s = state();
        trace = s.trace;
        serial = s.trace_serial;
        // The depth is recorded before it is raised, so a call made from within a procedure shows
        // one more than the call around it.
        if (trace) index = trace->begin({w, msg, wp, lp, 0, posted, q.depth});
    }
    // Dispatched messages skip these hooks, which are for sent messages only.
    if (!posted) run_call_window_hooks(w, msg, wp, lp, true);
    ++q.depth;
    const intptr_t r = proc(w, msg, wp, lp);
    --q.depth;
    if (trace) {
        Guard lock(mutex());
        State& s = state();
        // The procedure may have ended the trace or started another. The serial tells a new trace
        // from the old one even at the same address.
        if (s.trace == trace && s.trace_serial == serial) trace->end(index, r);
    }
    return r;
}

void run_sent_messages(ThreadQueue& q) {
    for (;;) {
        SentMessage* sm = nullptr;
        Processing p;
        {
            Guard lock(mutex());
            if (q.sent.empty()) return;
            sm = q.sent.front();
            // Taken out before it runs, so a procedure that itself retrieves or sends goes on with
            // the next message rather than this one again.
            q.sent.pop_front();
            p.sm = sm;
            // Points to a local of this round, so it must be popped before the round ends. Nested
            // runs push on top, which makes back() the innermost message.
            q.processing.push_back(&p);
        }
        const Target t = target_of(sm->win);
        intptr_t r = 0;
        // If the window has gone or belongs to another thread by now, the sender gets 0.
        if (t.exists && t.thread == q.id) r = call_window(sm->win, t.proc, sm->msg, sm->wp, sm->lp, false);
        Guard lock(mutex());
        q.processing.pop_back();
        // After an early reply the message may already have been freed, so it must not be touched
        // here.
        if (!p.replied) finish_locked(sm, r);
    }
}

// Sent messages stay queued: their senders wait for an answer, and run_sent_messages gives 0 when
// the window no longer exists.
void purge_window_locked(uint32_t win) {
    for (auto& [id, q] : state().queues) {
        std::erase_if(q->posted, [&](const Message& m) { return m.win.v == win; });
        std::erase_if(q->input, [&](const Message& m) { return m.win.v == win; });
    }
}

// Leaves sent and processing alone, because waiting senders and running procedures still depend on
// them.
void reset_queues_locked() {
    for (auto& [id, q] : state().queues) {
        q->posted.clear();
        q->input.clear();
        q->quit = false;
        q->quit_code = 0;
        q->timers.clear();
        q->hooks.clear();
        q->keys = {};
        q->msg_time = 0;
        q->msg_pos = {};
    }
}

}  // namespace detail

using namespace detail;

// Stays 0 when the window does not exist or its thread has no queue.
intptr_t send_message(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    intptr_t r = 0;
    send_impl(win, msg, wp, lp, kInfinite, &r, false);
    return r;
}

bool send_message_timeout(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp, uint32_t timeout_ms,
                          intptr_t* result) {
    return send_impl(win, msg, wp, lp, timeout_ms, result, false);
}

bool send_notify_message(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return send_impl(win, msg, wp, lp, kInfinite, nullptr, true);
}

namespace {

bool post_to_locked(ThreadQueue* q, const Message& m) {
    if (!q) {
        set_last_error(WinError::InvalidThreadId);
        return false;
    }
    // With kMaxPosted messages waiting the next post is refused; nothing older is dropped.
    if (q->posted.size() >= kMaxPosted) {
        set_last_error(WinError::NotEnoughQuota);
        return false;
    }
    q->posted.push_back(m);
    q->changed = true;
    signal_locked(*q);
    return true;
}

}  // namespace

bool post_message(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Handed over before the lock is taken, as post_thread_message locks for itself.
    if (!win) return post_thread_message(current_queue().id, msg, wp, lp);
    Guard lock(mutex());
    State& s = state();
    Window* w = find_locked(win);
    if (!w) return false;
    ThreadQueue* q = queue_locked(w->thread);
    // Checked here so that the error names the window; post_to_locked would report a bad thread
    // id.
    if (!q) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    return post_to_locked(q, Message{win, msg, wp, lp, clock_ms(), s.input.cursor});
}

bool post_thread_message(uint64_t thread, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Makes the caller's queue first, so a thread can post to itself before it has retrieved
    // anything.
    current_queue();
    Guard lock(mutex());
    return post_to_locked(queue_locked(thread), Message{{}, msg, wp, lp, clock_ms(), state().input.cursor});
}

void post_quit_message(int exit_code) {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    // A flag, not a queued message: a second call before WM_QUIT is taken only replaces the exit
    // code. No wake is needed, as the queue's own thread is running.
    q.quit = true;
    q.quit_code = exit_code;
    q.changed = true;
}

int get_message(Message& out, WinId filter, uint32_t first, uint32_t last) {
    ThreadQueue& q = current_queue();
    if (filter && filter != kThreadMessages && !is_window(filter)) {
        set_last_error(WinError::InvalidWindowHandle);
        return -1;
    }
    const Filter f{filter, first, last};
    for (;;) {
        // Tested after the get-message hooks have run, so a hook that changes the id also changes
        // this answer.
        if (look(q, out, f, true)) return out.id == Msg::Quit ? 0 : 1;
        idle_wait(q, f, kInfinite);
    }
}

bool peek_message(Message& out, WinId filter, uint32_t first, uint32_t last, uint32_t flags) {
    ThreadQueue& q = current_queue();
    if (filter && filter != kThreadMessages && !is_window(filter)) {
        set_last_error(WinError::InvalidWindowHandle);
        return false;
    }
    // One look and no wait. Of the flags only Pm::Remove has an effect here.
    return look(q, out, Filter{filter, first, last}, (flags & Pm::Remove) != 0);
}

bool wait_message_for(uint32_t timeout_ms) {
    ThreadQueue& q = current_queue();
    const Deadline deadline(timeout_ms);
    const Filter all;
    for (;;) {
        pump_source();
        run_sent_messages(q);
        {
            Guard lock(mutex());
            // Messages that an earlier look left in the posted queue do not count, as that look
            // cleared changed; queued input and a timer due now do. A message sent from another
            // thread also ends the wait.
            if (q.changed || input_for_locked(q) || next_timer_locked(q, clock_ms()) == 0) {
                q.changed = false;
                return true;
            }
        }
        const uint32_t left = deadline.remaining_ms();
        if (left == 0) return false;
        idle_wait(q, all, left);
    }
}

void wait_message() { wait_message_for(kInfinite); }

bool translate_message(const Message& msg) {
    if (msg.id != Msg::KeyDown && msg.id != Msg::SysKeyDown) return msg.id == Msg::KeyUp || msg.id == Msg::SysKeyUp;
    ThreadQueue& q = current_queue();
    uint8_t keys[256];
    {
        Guard lock(mutex());
        // Copied so that the lock is free again before post_message takes it.
        std::copy(q.keys.begin(), q.keys.end(), keys);
    }
    char out[2] = {};
    const auto scan = static_cast<uint16_t>((static_cast<uintptr_t>(msg.lp) >> KeyData::ScanShift) & 0xFF);
    // Keys that give no character, or more than one, post nothing. The cast to uint8_t keeps a
    // character above 0x7F from being sign-extended into wp.
    if (to_ascii(static_cast<uint16_t>(msg.wp), scan, keys, out) == 1)
        post_message(msg.win, msg.id == Msg::KeyDown ? Msg::Char : Msg::SysChar, static_cast<uint8_t>(out[0]), msg.lp);
    return true;
}

intptr_t dispatch_message(const Message& msg) {
    if (msg.id == Msg::Timer && msg.lp != 0) {
        const auto proc = reinterpret_cast<TimerProc>(msg.lp);
        {
            // Only the procedure of a live timer is called: a forged lParam calls nothing.
            Guard lock(mutex());
            if (!is_timer_proc_locked(current_queue(), msg.wp, proc)) return 0;
        }
        // The procedure gets the time of the call, not the time stored in the message.
        proc(msg.win, Msg::Timer, msg.wp, clock_ms());
        return 0;
    }
    if (!msg.win) return 0;
    const Target t = target_of(msg.win);
    if (!t.exists) return 0;
    // A procedure runs only on the thread that owns its window, so such a message is refused
    // rather than passed on.
    if (t.thread != current_queue().id) {
        set_last_error(WinError::WindowOfOtherThread);
        return 0;
    }
    return call_window(msg.win, t.proc, msg.id, msg.wp, msg.lp, true);
}

uint32_t register_message(std::string_view name) {
    Guard lock(mutex());
    return atom_locked(name);
}

uint32_t message_time() { return current_queue().msg_time; }

Point message_pos() { return current_queue().msg_pos; }

// run_sent_messages lists notifications too, so this is also true while one of those runs.
bool in_send_message() {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    return !q.processing.empty();
}

bool reply_message(intptr_t result) {
    ThreadQueue& q = current_queue();
    Guard lock(mutex());
    // Only the innermost message can be answered, and only once; replied keeps run_sent_messages
    // from finishing it again.
    if (q.processing.empty() || q.processing.back()->replied) return false;
    Processing* p = q.processing.back();
    p->replied = true;
    finish_locked(p->sm, result);
    return true;
}

// Makes the queue as well, so a thread that has asked for its id can be posted to.
uint64_t current_thread_id() { return current_queue().id; }

}  // namespace plat::win
