#pragma once
// The real-time lock between the user-interface thread and the timer thread.
//
// The user-interface side brackets every change of a list or block that a timer task could
// walk with enter_rt_lock / leave_rt_lock; the pairs nest and are short (a list change,
// never a wait). The lock is one 32-bit counter and the timer's tick nesting level (-1 when
// no tick runs); both live in the MIDI extension's time record, which the program binds here
// at start-up (bind_rt_lock). Until then the lock runs on cells of its own.
//
// - The timer side raises the nesting level and then enters with a compare-exchange of the
//   counter from 0 to 1; when that fails (somebody holds the lock) it lowers the level again
//   and skips its tick work.
// - Any other thread increments the counter and then waits, yielding, until the nesting level
//   is back at -1: a tick that began before the increment finishes first, and no tick can
//   begin while the count stands. Both steps are sequentially consistent, so one of the two
//   sides always sees the other.
// - On the thread that runs the tick the entry never waits (code inside a tick takes the lock
//   for a node allocation, and must not wait for itself).
// - Leaving never takes the counter below 0.
//
// The functions over cells are inline so that the extension, which owns the cells, runs the
// very same code without linking the song model.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/base/thread.h"

struct RtLockCells {
    int32_t* counter;        // lock count; 0 free
    int16_t* nesting;        // tick nesting level, -1 when no tick runs
    uint64_t* tick_thread;   // id of the thread inside a tick (plat::Thread ids), 0 none
};

inline void rt_lock_enter(const RtLockCells& c)
{
    std::atomic_ref<int32_t>(*c.counter).fetch_add(1, std::memory_order_seq_cst);
    if (std::atomic_ref<uint64_t>(*c.tick_thread).load(std::memory_order_relaxed) ==
        plat::Thread::current_id())
        return;
    std::atomic_ref<int16_t> nesting(*c.nesting);
    while (nesting.load(std::memory_order_seq_cst) != -1) std::this_thread::yield();
}

inline void rt_lock_leave(const RtLockCells& c)
{
    std::atomic_ref<int32_t> counter(*c.counter);
    int32_t value = counter.load(std::memory_order_relaxed);
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1, std::memory_order_release,
                                                       std::memory_order_relaxed)) {
    }
}

// The timer side: true when the tick may run (leave with rt_lock_timer_leave_cells).
inline bool rt_lock_timer_try(const RtLockCells& c)
{
    std::atomic_ref<int16_t> nesting(*c.nesting);
    nesting.fetch_add(1, std::memory_order_seq_cst);
    int32_t expected = 0;
    if (std::atomic_ref<int32_t>(*c.counter)
            .compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) {
        std::atomic_ref<uint64_t>(*c.tick_thread).store(plat::Thread::current_id(), std::memory_order_relaxed);
        return true;
    }
    nesting.fetch_sub(1, std::memory_order_seq_cst);
    return false;
}

inline void rt_lock_timer_leave_cells(const RtLockCells& c)
{
    std::atomic_ref<uint64_t>(*c.tick_thread).store(0, std::memory_order_relaxed);
    rt_lock_leave(c);
    std::atomic_ref<int16_t>(*c.nesting).fetch_sub(1, std::memory_order_seq_cst);
}

inline bool rt_lock_cells_held(const RtLockCells& c)
{
    return std::atomic_ref<int32_t>(*c.counter).load(std::memory_order_acquire) != 0;
}

// Binds the lock to the given cells (the extension's time record); null restores the own cells.
// Done at start-up, while no thread holds or waits for the lock.
void bind_rt_lock(const RtLockCells* cells);

// The cells bound now (read through bind_rt_lock's store).
extern std::atomic<const RtLockCells*> rt_lock_bound;

// User-interface side. enter_rt_lock answers 1, which leave_rt_lock takes back; on the timer
// thread inside its tick, which holds the lock, it takes nothing and answers 0. Inline: the
// timer's own tick enters it for every node it queues.
inline int16_t enter_rt_lock()
{
    const RtLockCells& c = *rt_lock_bound.load(std::memory_order_acquire);
    // Inside its own tick the timer thread holds the lock already (only it stores its id
    // there): nothing to take, and nothing for the leave to give back.
    if (std::atomic_ref<uint64_t>(*c.tick_thread).load(std::memory_order_relaxed) == plat::Thread::current_id())
        return 0;
    rt_lock_enter(c);
    return 1;
}

inline void leave_rt_lock(int16_t entered)
{
    if (entered != 0) rt_lock_leave(*rt_lock_bound.load(std::memory_order_acquire));
}

// Timer side: true when the tick may do its list work (then leave with
// rt_lock_timer_leave), false when the user-interface side holds the lock.
bool rt_lock_timer_enter();
void rt_lock_timer_leave();

// True while anybody holds the lock.
bool rt_lock_held();
