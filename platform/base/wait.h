#pragma once
// How a thread blocks, in real and in virtual time. Every plat wait (sleep, event, lock
// contention, start and pause gates, join) ends in Waiter::park(), so the virtual clock sees
// each blocked thread together with its deadline.
//
// Real mode: each sync object guards its state with a mutex of its own, and a blocked thread
// parks on the mutex and condition variable of its own Waiter; nothing takes a global lock.
// Virtual mode (VirtualClock installed): every object's state lock is the one scheduler mutex
// and parking happens under it too, so "is every registered thread blocked?" and every wake
// are decided in one critical section: no lost wake-ups and no false time jumps.
//
// A Waiter is claimed exactly once: by a waker, with the index of the object that woke it, or
// by its own time-out. Claims are made under the waiter's mutex (real) or the scheduler mutex
// (virtual), and the waiter takes that mutex again before it returns, so no waker ever touches
// a Waiter that is gone. The virtual mode must not be switched while any thread waits.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace plat::detail {

inline constexpr uint64_t kNoDeadline = ~uint64_t{0};
inline constexpr uint64_t kNsPerMs = 1'000'000;

struct WaitInfo {
    const char* what;    // kind of wait, named in the deadlock report ("Event", "thread join")
    const char* label;   // name of the object waited on, or nullptr
};

class Scheduler;

// One blocked thread, for the length of one wait.
class Waiter {
public:
    static constexpr int kPending = -2;
    static constexpr int kTimedOut = -1;

    Waiter(uint64_t deadline_ns, WaitInfo info);  // kNoDeadline = wait without time-out
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Claims the waiter for object `index` and unparks it; answers false when it was claimed
    // already. Called with the state of the waking object locked.
    bool wake(int index);
    int claim() const { return claim_.load(std::memory_order_acquire); }
    // Blocks until claimed or until the deadline passes, and answers the claim (an object
    // index or kTimedOut). Called with no state lock held.
    int park();

private:
    friend class Scheduler;
    std::atomic<int> claim_{kPending};
    const bool virtual_;
    const uint64_t deadline_;   // ns of clock_hires_ns() time, or kNoDeadline
    const WaitInfo info_;
    const uint64_t thread_id_;
    const pthread_t thread_;
    std::mutex mutex_;            // real mode
    std::condition_variable cv_;  // real mode with mutex_, virtual mode with the scheduler mutex
    // Virtual mode, under the scheduler mutex: the list of blocked waiters.
    Waiter* prev_ = nullptr;
    Waiter* next_ = nullptr;
    bool blocked_ = false;
    bool counted_ = false;        // its thread is registered with the virtual clock
};

// A waiter's place in the wait list of one object; index is what a wake by that object claims.
// Trivial, so that an array of them on the stack costs nothing until used.
struct WaitNode {
    Waiter* waiter;
    int index;
    WaitNode* prev;
    WaitNode* next;
};

// Threads blocked on one object, in arrival order. Guarded by the object's state lock.
class WaitList {
public:
    static constexpr int kAll = INT_MAX;
    void add(WaitNode& node);
    void remove(WaitNode& node);
    // Wakes waiters in arrival order until `count` of them accepted; answers how many did.
    int wake(int count);

private:
    WaitNode* head_ = nullptr;
    WaitNode* tail_ = nullptr;
};

// The mutex that guards one object's state: its own in real mode, the scheduler's in virtual mode.
class StateMutex {
public:
    std::mutex& pick();

private:
    std::mutex own_;
};

class StateLock {
public:
    explicit StateLock(StateMutex& m) : lock_(m.pick()) {}
    explicit StateLock(std::mutex& m) : lock_(m) {}
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

private:
    std::unique_lock<std::mutex> lock_;
};

// Parks the calling thread on `list` once (the state lock is let go meanwhile) and answers the
// claim: the wake's index, or Waiter::kTimedOut when the deadline passed.
int block_on(StateLock& lock, WaitList& list, uint64_t deadline_ns, WaitInfo info);

// Waits, with the state locked, until ready() holds; ready() may take what it tests. Answers
// false when the deadline passed first (ready() is asked once more at that moment).
template <class Ready>
bool wait_locked(StateLock& lock, WaitList& list, uint64_t deadline_ns, WaitInfo info, Ready ready) {
    while (!ready()) {
        if (block_on(lock, list, deadline_ns, info) == Waiter::kTimedOut) return ready();
    }
    return true;
}

// --- time and the virtual clock's scheduler -------------------------------------------------

bool virtual_active() noexcept;
// CLOCK_MONOTONIC in ns since the library was loaded.
uint64_t real_now_ns() noexcept;
// CLOCK_MONOTONIC time of a real-mode time `ns` (for absolute host waits).
uint64_t host_ns_of(uint64_t ns) noexcept;
// The current time, without counting as a query (virtual time does not advance).
uint64_t now_ns();
// A clock query: answers the current time; in virtual mode time then moves one quantum on.
uint64_t query_ns();
// Deadline `ms` from now, kNoDeadline for kInfinite.
uint64_t deadline_after_ms(uint32_t ms);
// Yields the processor; in virtual mode it is a query as well.
void yield_quantum();

uint64_t new_thread_id() noexcept;
// The calling thread's number once it has one. Read on every real-time lock entry: the
// initial-exec model reads it straight off the thread pointer, where a shared library's
// default model calls into the dynamic linker each time.
extern thread_local constinit uint64_t t_thread_id __attribute__((tls_model("initial-exec")));

// Small positive number of the calling thread, never reused, never 0.
inline uint64_t current_thread_id() noexcept {
    if (t_thread_id == 0) t_thread_id = new_thread_id();
    return t_thread_id;
}

void virtual_install(uint32_t start_ms, uint64_t quantum_ns);
void virtual_uninstall();
void virtual_settle();
void virtual_set_quantum(uint64_t quantum_ns);
uint64_t virtual_quantum();

// Registration of a thread about to be made (in its creator): answers a token, 0 in real mode.
uint64_t register_new_thread();
// In the new thread, first thing: adopt its id and the creator's registration.
void adopt_thread(uint64_t thread_id, uint64_t registration);
void adopt_registration(uint64_t registration);
// Gives back a registration whose thread never started.
void drop_registration(uint64_t registration);
// The calling thread leaves the registered set; the state lock (the scheduler mutex in virtual
// mode) is held. Nothing happens for an unregistered thread.
void unregister_current_locked();
void unregister_current();

}  // namespace plat::detail
