#pragma once
// The real-time lock between the user-interface thread and the timer thread.
//
// The user-interface side brackets every change of a list or block that a timer task could
// walk with enter_rt_lock / leave_rt_lock; the pairs nest and are short (a list change,
// never a wait). The timer side enters once per tick with a compare-exchange that succeeds
// only while nobody holds the lock: when the user-interface side holds it, the tick skips
// its list work. A user-interface entry that finds a tick running waits until that tick
// leaves, so the two never touch the lists at the same time. Code on the timer thread that
// already holds the timer side (a block request while recording) enters without waiting.
//
// The lock word: bits 0..30 count the user-interface entries, bit 31 marks a running tick.

#include <atomic>
#include <cstdint>

constexpr uint32_t kRtLockTimerHeld = 0x80000000u;

// The lock word, shared by both sides.
std::atomic<uint32_t>& rt_lock_word();

// User-interface side. enter_rt_lock answers 1, which leave_rt_lock takes back.
int16_t enter_rt_lock();
void leave_rt_lock(int16_t entered);

// Timer side: true when the tick may do its list work (then leave with
// rt_lock_timer_leave), false when the user-interface side holds the lock.
bool rt_lock_timer_enter();
void rt_lock_timer_leave();

// True while anybody holds the lock.
bool rt_lock_held();
