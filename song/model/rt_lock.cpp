/*
 * Keeps the lock's fallback cells and the pointer that selects the cells in use; the timer
 * functions fetch those cells and pass them to the inline code.
 */
#include "song/model/rt_lock.h"

namespace {

int32_t own_counter = 0;
int16_t own_nesting = -1;
uint64_t own_tick_thread = 0;
const RtLockCells own_cells{&own_counter, &own_nesting, &own_tick_thread};
RtLockCells bound_copy{};

const RtLockCells& cells() { return *rt_lock_bound.load(std::memory_order_acquire); }

} // namespace

std::atomic<const RtLockCells*> rt_lock_bound{&own_cells};

void bind_rt_lock(const RtLockCells* given)
{
    if (given == nullptr) {
        rt_lock_bound.store(&own_cells, std::memory_order_release);
        return;
    }
    // The three pointers are copied, so the caller's record may go, but the cells themselves must
    // outlive the binding.
    bound_copy = *given;
    rt_lock_bound.store(&bound_copy, std::memory_order_release);
}

bool rt_lock_timer_enter() { return rt_lock_timer_try(cells()); }

void rt_lock_timer_leave() { rt_lock_timer_leave_cells(cells()); }

bool rt_lock_held() { return rt_lock_cells_held(cells()); }
