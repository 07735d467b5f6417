#pragma once
// Timers on the platform clock. A timer is due `period` ms after it was set or last taken;
// WM_TIMER is made for it when nothing else waits and only once however many periods passed
// (timers coalesce), and the next period counts from the moment it was taken. With a timer
// procedure, dispatching the WM_TIMER calls the procedure instead of the window procedure.

#include <cstdint>

#include "platform/win/types.h"

namespace plat::win {

inline constexpr uint32_t kTimerMinimum = 10;          // ms; shorter periods are raised to it
inline constexpr uint32_t kTimerMaximum = 0x7FFFFFFF;  // ms

// A window timer (the window must belong to the calling thread) replaces the window's timer
// of the same id and answers the id; a thread timer (null window) gets a new id, or replaces
// the thread timer whose id is given. Answers 0 on failure.
uintptr_t set_timer(WinId win, uintptr_t id, uint32_t period_ms, TimerProc proc = nullptr);
// Also removes a WM_TIMER of that timer that waits in the queue.
bool kill_timer(WinId win, uintptr_t id);

}  // namespace plat::win
