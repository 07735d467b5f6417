#include "song/rt_lock.h"

#include <thread>

namespace {

std::atomic<uint32_t> lock_word{0};
// Set on the thread that holds the timer side, so that its own entries do not wait.
thread_local bool holds_timer_side = false;

} // namespace

std::atomic<uint32_t>& rt_lock_word() { return lock_word; }

int16_t enter_rt_lock()
{
    const uint32_t before = lock_word.fetch_add(1, std::memory_order_acquire);
    if (!holds_timer_side && (before & kRtLockTimerHeld) != 0) {
        // A tick runs: it cannot start another while our count stands, so wait for it.
        while ((lock_word.load(std::memory_order_acquire) & kRtLockTimerHeld) != 0)
            std::this_thread::yield();
    }
    return 1;
}

void leave_rt_lock(int16_t entered)
{
    if (entered != 0) lock_word.fetch_sub(1, std::memory_order_release);
}

bool rt_lock_timer_enter()
{
    uint32_t expected = 0;
    if (!lock_word.compare_exchange_strong(expected, kRtLockTimerHeld, std::memory_order_acquire,
                                           std::memory_order_relaxed))
        return false;
    holds_timer_side = true;
    return true;
}

void rt_lock_timer_leave()
{
    holds_timer_side = false;
    lock_word.fetch_and(~kRtLockTimerHeld, std::memory_order_release);
}

bool rt_lock_held() { return lock_word.load(std::memory_order_acquire) != 0; }
