/*
 * Installs, removes and runs hook procedures. Each thread queue has a chain mixing several kinds,
 * and one global chain holds the hooks that see every thread's window calls. New hooks go in at
 * the front, so the latest runs first, and only that one is called directly; older ones run when
 * it passes the call on through call_next_hook. Procedures are looked up under the lock but called
 * without it, so they may use the window system themselves.
 */
#include "platform/win/windows/hook.h"

#include <algorithm>

#include "platform/win/internal.h"

namespace plat::win {

namespace detail {

namespace {

// Calls the first hook of a kind at or after position `from` in the chain; 0 without one.
intptr_t run_from(ThreadQueue& q, HookKind kind, size_t from, int code, uintptr_t wp, intptr_t lp) {
    HookProc proc = nullptr;
    {
        Guard lock(mutex());
        // The chain mixes kinds, so entries of other kinds are stepped over.
        for (size_t i = from; i < q.hooks.size(); ++i)
            if (q.hooks[i].kind == kind) {
                proc = q.hooks[i].proc;
                break;
            }
    }
    return proc ? proc(code, wp, lp) : 0;
}

// The first global hook at or after `from`.
intptr_t run_global_from(size_t from, int code, uintptr_t wp, intptr_t lp) {
    HookProc proc = nullptr;
    {
        Guard lock(mutex());
        const auto& hooks = state().global_hooks;
        // No check of the kind is needed, as set_hook lets only CallWndProc hooks into this chain.
        // A position past the end gives 0.
        if (from < hooks.size()) proc = hooks[from].proc;
    }
    return proc ? proc(code, wp, lp) : 0;
}

}  // namespace

void run_call_window_hooks(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp, bool from_this_thread) {
    {
        Guard lock(mutex());
        if (state().global_hooks.empty()) return;
    }
    // Lives on this stack frame, so a hook may use the pointer only during the call. The hook's
    // result is dropped and cannot stop the message.
    CallWndProcInfo info{lp, wp, msg, win};
    run_global_from(0, Hc::Action, from_this_thread ? 1 : 0, reinterpret_cast<intptr_t>(&info));
}

// True when the hook returned nonzero. The code tells it whether the message is being taken from
// the queue or only looked at.
bool run_keyboard_hooks(ThreadQueue& q, const Message& m, bool remove) {
    return run_from(q, HookKind::Keyboard, 0, remove ? Hc::Action : Hc::NoRemove, m.wp, m.lp) != 0;
}

void run_get_message_hooks(ThreadQueue& q, Message& m, bool remove) {
    // The hook gets the address of the caller's message, so its changes are seen by whoever
    // retrieves it.
    run_from(q, HookKind::GetMessage, 0, Hc::Action, remove ? Pm::Remove : Pm::NoRemove, reinterpret_cast<intptr_t>(&m));
}

}  // namespace detail

using namespace detail;

HookId set_hook(HookKind kind, HookProc proc, uint64_t thread) {
    // CallWndProc must be given kAllThreads and the other kinds must not: Keyboard with
    // kAllThreads compares true with false and is refused.
    if ((thread == kAllThreads) != (kind == HookKind::CallWndProc) || !proc) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    if (thread == kAllThreads) {
        Guard lock(mutex());
        // Both kinds of chain draw ids from this one counter, so an id names a single hook and can
        // be searched for without knowing its chain.
        const uint32_t id = state().next_hook++;
        state().global_hooks.insert(state().global_hooks.begin(), HookRec{id, kind, proc});
        return HookId{id};
    }
    ThreadQueue& self = current_queue();
    Guard lock(mutex());
    // Thread 0 means the calling thread.
    ThreadQueue* q = thread ? queue_locked(thread) : &self;
    if (!q) {
        set_last_error(WinError::InvalidThreadId);
        return {};
    }
    if (!proc) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    const uint32_t id = state().next_hook++;
    q->hooks.insert(q->hooks.begin(), HookRec{id, kind, proc});
    return HookId{id};
}

// Works from any thread, since it searches the global chain and then every queue. An unknown or
// already removed id fails with InvalidHookHandle.
bool unhook(HookId hook) {
    Guard lock(mutex());
    auto& global = state().global_hooks;
    auto g = std::find_if(global.begin(), global.end(), [&](const HookRec& h) { return h.id == hook.v; });
    if (g != global.end()) {
        global.erase(g);
        return true;
    }
    for (auto& [tid, q] : state().queues) {
        auto it = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const HookRec& h) { return h.id == hook.v; });
        if (it != q->hooks.end()) {
            q->hooks.erase(it);
            return true;
        }
    }
    set_last_error(WinError::InvalidHookHandle);
    return false;
}

// Finds the calling hook by id and resumes one place after it. In a thread chain of Keyboard 7,
// GetMessage 6, Keyboard 5, a call from 7 starts at position 1, skips 6 and runs 5. At the end of
// the chain, or when the id is no longer found, the result is 0.
intptr_t call_next_hook(HookId hook, int code, uintptr_t wp, intptr_t lp) {
    {
        size_t at = 0;
        bool global = false;
        {
            Guard lock(mutex());
            const auto& hooks = state().global_hooks;
            for (size_t i = 0; i < hooks.size(); ++i)
                if (hooks[i].id == hook.v) {
                    at = i + 1;
                    global = true;
                }
        }
        if (global) return run_global_from(at, code, wp, lp);
    }
    ThreadQueue* q = nullptr;
    size_t next = 0;
    HookKind kind = HookKind::Keyboard;
    {
        Guard lock(mutex());
        for (auto& [tid, tq] : state().queues) {
            auto it = std::find_if(tq->hooks.begin(), tq->hooks.end(), [&](const HookRec& h) { return h.id == hook.v; });
            if (it == tq->hooks.end()) continue;
            q = tq;
            next = static_cast<size_t>(it - tq->hooks.begin()) + 1;
            kind = it->kind;
            break;
        }
    }
    return q ? run_from(*q, kind, next, code, wp, lp) : 0;
}

// Asks the calling thread's chain only; true means that the hook returned nonzero, and without a
// hook it is false.
bool call_msg_filter(Message& msg, int code) {
    return run_from(current_queue(), HookKind::MsgFilter, 0, code, 0, reinterpret_cast<intptr_t>(&msg)) != 0;
}

}  // namespace plat::win
