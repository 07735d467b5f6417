/*
 * Answers clock queries from one source in detail, real or virtual, and turns sleeps into waits on
 * it. Queries go through query_ns, which lets virtual time move on, while now_ns only looks. Timed
 * waits park a Waiter that names no object, except that the absolute sleep in real mode goes
 * straight to the host. VirtualClock keeps no state of its own and passes its calls on to detail.
 */
#include "platform/base/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/base/wait.h"

namespace plat {

namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A wait for time alone: no object can wake it.
void wait_for(uint32_t ms, const char* what) {
    detail::Waiter waiter(detail::deadline_after_ms(ms), {what, nullptr});
    waiter.park();
}

// Virtual mode: the wait for `deadline_ns`; answers false in real mode, waiting for nothing.
bool virtual_active_wait(uint64_t deadline_ns) {
    if (!detail::virtual_active()) return false;
    detail::Waiter waiter(deadline_ns, {"sleep until", nullptr});
    waiter.park();
    return true;
}

}  // namespace

uint32_t clock_ms() { return static_cast<uint32_t>(detail::query_ns() / detail::kNsPerMs); }

uint64_t clock_hires_ns() { return detail::query_ns(); }

uint64_t clock_peek_ns() { return detail::now_ns(); }

double clock_ns() { return static_cast<double>(clock_ms()) * 1e6; }

void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        detail::yield_quantum();
        return;
    }
    wait_for(ms, "sleep");
}

void sleep_until_ns(uint64_t deadline_ns) {
    if (virtual_active_wait(deadline_ns)) return;
    // The deadline is in this clock's own time, while clock_nanosleep wants the host's monotonic
    // time, so it is converted first.
    const uint64_t host = detail::host_ns_of(deadline_ns);
    const timespec at{static_cast<time_t>(host / 1'000'000'000u), static_cast<long>(host % 1'000'000'000u)};
    // A signal ends the sleep early with EINTR; since the deadline is absolute, starting again
    // does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void busy_wait_ms(uint32_t ms) {
    // Unsigned subtraction carries the test over the wrap: from 0xFFFFFFFE to 3 gives 5.
    const uint32_t start = clock_ms();
    while (clock_ms() - start < ms) cpu_relax();
}

Deadline::Deadline(uint32_t timeout_ms) : start_ms_(clock_ms()), timeout_ms_(timeout_ms) {}

uint32_t Deadline::remaining_ms() const {
    if (timeout_ms_ == kInfinite) return kInfinite;
    const uint32_t elapsed = clock_ms() - start_ms_;
    // The comparison comes first because the subtraction would wrap below zero: 12 ms elapsed of
    // 10 gives 0.
    return elapsed >= timeout_ms_ ? 0 : timeout_ms_ - elapsed;
}

bool Deadline::expired() const { return remaining_ms() == 0; }

VirtualClock& VirtualClock::install(uint32_t start_ms, uint64_t quantum_ns) {
    detail::virtual_install(start_ms, quantum_ns);
    return instance();
}

void VirtualClock::uninstall() { detail::virtual_uninstall(); }

bool VirtualClock::installed() { return detail::virtual_active(); }

VirtualClock& VirtualClock::instance() {
    static VirtualClock clock;
    return clock;
}

void VirtualClock::advance(uint32_t ms) {
    // Zero returns at once without parking the caller.
    if (ms != 0) wait_for(ms, "VirtualClock::advance");
}

void VirtualClock::settle() { detail::virtual_settle(); }

uint64_t VirtualClock::now_ns() const { return detail::now_ns(); }

uint32_t VirtualClock::now_ms() const { return static_cast<uint32_t>(now_ns() / detail::kNsPerMs); }

void VirtualClock::set_quantum_ns(uint64_t quantum_ns) { detail::virtual_set_quantum(quantum_ns); }

uint64_t VirtualClock::quantum_ns() const { return detail::virtual_quantum(); }

RegistrationTicket VirtualClock::register_new_thread() { return {detail::register_new_thread()}; }

RegisteredThreadScope::RegisteredThreadScope(RegistrationTicket ticket) {
    detail::adopt_registration(ticket.registration);
}

// Acts on the calling thread, so the scope has to end on the thread that made it.
RegisteredThreadScope::~RegisteredThreadScope() { detail::unregister_current(); }

}  // namespace plat
