#include "song/model/rt_lock.h"

namespace {

int32_t own_counter = 0;
int16_t own_nesting = -1;
uint64_t own_tick_thread = 0;
const RtLockCells own_cells{&own_counter, &own_nesting, &own_tick_thread};
std::atomic<const RtLockCells*> bound{&own_cells};
RtLockCells bound_copy{};

const RtLockCells& cells() { return *bound.load(std::memory_order_acquire); }

} // namespace

void bind_rt_lock(const RtLockCells* given)
{
    if (given == nullptr) {
        bound.store(&own_cells, std::memory_order_release);
        return;
    }
    bound_copy = *given;
    bound.store(&bound_copy, std::memory_order_release);
}

int16_t enter_rt_lock()
{
    const RtLockCells& c = cells();
    // Inside its own tick the timer thread holds the lock already (only it stores its id
    // there): nothing to take, and nothing for the leave to give back.
    if (std::atomic_ref<uint64_t>(*c.tick_thread).load(std::memory_order_relaxed) == plat::Thread::current_id())
        return 0;
    rt_lock_enter(c);
    return 1;
}

void leave_rt_lock(int16_t entered)
{
    if (entered != 0) rt_lock_leave(cells());
}

bool rt_lock_timer_enter() { return rt_lock_timer_try(cells()); }

void rt_lock_timer_leave() { rt_lock_timer_leave_cells(cells()); }

bool rt_lock_held() { return rt_lock_cells_held(cells()); }
