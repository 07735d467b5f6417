#pragma once
// The process's one clock. Every tick count, sleep, timed wait and time stamp of the tree reads
// it, so that tests can replace it with the virtual clock and never wait in real time.
//
// The millisecond tick is 32 bits and wraps after about 49.7 days; callers only ever compute
// "now - then" in uint32_t. The high-resolution time comes from the same source and does not
// wrap: clock_ms() is always clock_hires_ns() / 1,000,000 truncated to 32 bits.
//
// Real backend: CLOCK_MONOTONIC since the library was loaded (a vDSO read, no lock).
//
// Virtual backend (VirtualClock, tests only):
// - every query (clock_ms, clock_hires_ns, clock_ns, sleep_ms(0)) answers the current virtual
//   time and then moves it on by one quantum; the default quantum is 1 ms, so a loop polling
//   for 2000 ms ends after about 2000 queries and every query shows in the ms tick;
// - a query that moves time past a waiter's deadline wakes that waiter;
// - registered threads are the installing thread, every plat::Thread made while the clock is
//   installed (from the moment create() returns until its body returns) and any thread given
//   a registration ticket by its creator; when all of them are blocked in plat waits, time jumps to the
//   earliest deadline among the waiters and wakes every waiter due then (equal deadlines wake
//   together); when no waiter has a deadline, the clock reports the deadlock on stderr, naming
//   each waiting thread and what it waits on, and aborts;
// - a thread blocked in anything else (a std::mutex, a host call) counts as running, so time
//   does not jump behind its back.

#include <cstdint>

namespace plat {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;   // time-out: wait for ever

uint32_t clock_ms();          // ms, wrapping 32-bit tick
uint64_t clock_hires_ns();    // ns, same source, does not wrap
double clock_ns();            // clock_ms() * 1e6: ms resolution in ns units, wraps with the tick
// clock_hires_ns() without counting as a query: virtual time does not move. For a thread that
// plans its next wait, so that under the virtual clock only its waits move time.
uint64_t clock_peek_ns();

// Sleeps `ms` ms (kInfinite: for ever); 0 yields the processor (a query in virtual mode).
void sleep_ms(uint32_t ms);
// Sleeps until clock_hires_ns() reaches `deadline_ns`: an absolute wait on the monotonic source,
// so the time spent between waits adds no drift. Returns at once for a deadline passed. Virtual
// mode: a plat wait with that deadline.
void sleep_until_ns(uint64_t deadline_ns);
// Polls clock_ms() until `ms` ms have passed; ends under the virtual clock because every poll
// is a query.
void busy_wait_ms(uint32_t ms);

// A time-out in ms turned into a point in time, with wrap-safe 32-bit arithmetic. Each call
// reads the clock (a query).
class Deadline {
public:
    explicit Deadline(uint32_t timeout_ms);   // kInfinite never expires
    uint32_t remaining_ms() const;            // ms left; 0 once expired; kInfinite if infinite
    bool expired() const;

private:
    uint32_t start_ms_;     // clock_ms() when made
    uint32_t timeout_ms_;
};

// Registration of a thread that plat did not create (a std::thread of a test). Take the ticket
// in the creating thread, so that the new thread counts as running from the start, and hand it
// to a RegisteredThreadScope first thing on the new thread; the registration ends with the
// scope. A ticket never handed over keeps counting as a running thread.
struct RegistrationTicket {
    uint64_t registration = 0;   // 0: no virtual clock installed
};

// The virtual clock. Install it on the test's own thread before any plat::Thread starts, and
// uninstall it on the same thread (VirtualClockScope does both). uninstall() waits, as a
// virtual wait, until every other registered thread has ended.
class VirtualClock {
public:
    static constexpr uint64_t kDefaultQuantumNs = 1'000'000;   // 1 ms per query

    // start_ms: the first tick (e.g. 0xFFFFF000 to cross the wrap soon); quantum_ns >= 1.
    static VirtualClock& install(uint32_t start_ms = 0, uint64_t quantum_ns = kDefaultQuantumNs);
    static void uninstall();
    static bool installed();
    static VirtualClock& instance();

    // Moves time on by `ms` ms as a virtual sleep of the caller: waiters due on the way run in
    // deadline order; on return the time is exactly start + ms (plus any queries by others).
    // Waiters due at the very same instant are woken too; settle() lets them finish.
    void advance(uint32_t ms);
    // Returns once every other registered thread is blocked in a plat wait.
    void settle();

    uint64_t now_ns() const;   // the virtual time; not a query, time does not move
    uint32_t now_ms() const;
    void set_quantum_ns(uint64_t quantum_ns);
    uint64_t quantum_ns() const;

    // Counts a thread about to be made by the caller as registered (see RegisteredThreadScope).
    RegistrationTicket register_new_thread();

private:
    VirtualClock() = default;
};

class VirtualClockScope {
public:
    explicit VirtualClockScope(uint32_t start_ms = 0,
                               uint64_t quantum_ns = VirtualClock::kDefaultQuantumNs)
        : clock_(VirtualClock::install(start_ms, quantum_ns)) {}
    ~VirtualClockScope() { VirtualClock::uninstall(); }
    VirtualClockScope(const VirtualClockScope&) = delete;
    VirtualClockScope& operator=(const VirtualClockScope&) = delete;

    VirtualClock& clock() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock& clock_;
};

class RegisteredThreadScope {
public:
    explicit RegisteredThreadScope(RegistrationTicket ticket);
    ~RegisteredThreadScope();
    RegisteredThreadScope(const RegisteredThreadScope&) = delete;
    RegisteredThreadScope& operator=(const RegisteredThreadScope&) = delete;
};

}  // namespace plat
