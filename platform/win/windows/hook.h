#pragma once
// Hooks of a thread's message retrieval. Every loop retrieves through the one routine, so
// the hooks run in modal loops too.
//
// Keyboard hooks get (Hc::Action when the message is taken, Hc::NoRemove when it is only
// looked at, virtual key, key data) for every WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN and
// WM_SYSKEYUP before it is retrieved; a non-zero answer swallows the message. Get-message
// hooks get (Hc::Action, Pm::Remove or Pm::NoRemove, the Message as an address) for every
// message retrieved and may change it. Message-filter hooks run when a modal loop calls
// call_msg_filter with its code. Call-window-procedure hooks are for all threads
// (thread kAllThreads): they get (Hc::Action, 1,
// a CallWndProcInfo as an address) for every message sent to a window, on the thread that
// runs the window's procedure, before the procedure. The newest hook runs first and passes on
// with call_next_hook.

#include <cstdint>

#include "platform/win/types.h"

namespace plat::win {

enum class HookKind : int { MsgFilter = -1, Keyboard = 2, GetMessage = 3, CallWndProc = 4 };

// What a call-window-procedure hook sees of a sent message.
struct CallWndProcInfo {
    intptr_t lp;
    uintptr_t wp;
    uint32_t msg;
    WinId win;
};

// The thread argument of a hook for every thread (call-window-procedure hooks only).
inline constexpr uint64_t kAllThreads = ~uint64_t(0);

using HookProc = intptr_t (*)(int code, uintptr_t wp, intptr_t lp);

struct HookId {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(const HookId&, const HookId&) = default;
};

// thread: 0 for the calling thread, kAllThreads for every thread (CallWndProc, which takes
// no other). Null when the thread has no queue or the kind does not fit the thread.
HookId set_hook(HookKind kind, HookProc proc, uint64_t thread = 0);
bool unhook(HookId hook);
// Runs the hooks after `hook` in its chain; 0 at the end of the chain.
intptr_t call_next_hook(HookId hook, int code, uintptr_t wp, intptr_t lp);
// Runs the calling thread's message-filter hooks; true when one answered non-zero.
bool call_msg_filter(Message& msg, int code);

}  // namespace plat::win
