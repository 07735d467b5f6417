/*
 * Blocks and wakes threads, on real monotonic time or on a virtual clock that moves only by
 * queries and when every registered thread waits. block_on() queues a Waiter from its own stack on
 * a WaitList, lets go of the state lock and parks; a wake or a time-out then claims the Waiter.
 * While a Scheduler is installed, g_mutex guards its time, its counts and its list of blocked
 * waiters, and a thread that blocks or leaves may itself move time on. A registration is the
 * generation number of one installation, so a token from an earlier clock is ignored.
 */
#include "platform/base/wait.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace plat::detail {

namespace {

std::mutex g_mutex;                              // the scheduler mutex of virtual mode
std::atomic<Scheduler*> g_scheduler{nullptr};    // set while the virtual clock is installed
std::atomic<uint64_t> g_next_thread_id{1};
std::atomic<uint64_t> g_next_generation{1};
// 0 means not registered; generations start at 1, so a thread that never joined matches no
// installation.
thread_local uint64_t t_registration = 0;        // generation of the installation it belongs to

uint64_t monotonic_ns() noexcept {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t start_ns() noexcept {
    static const uint64_t start = monotonic_ns();
    return start;
}

// Fixes the zero point of real time during loading, instead of at some later first query.
[[maybe_unused]] const uint64_t g_started_at_load = start_ns();

// steady_clock counts CLOCK_MONOTONIC on Linux, so a deadline converts by the start offset.
std::chrono::steady_clock::time_point steady_time(uint64_t deadline_ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start_ns() + deadline_ns));
}

[[noreturn]] void fault(const char* text) {
    std::fprintf(stderr, "plat::VirtualClock: %s\n", text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// The virtual clock: virtual time, the registered threads and the blocked waiters. Everything
// here is guarded by g_mutex.
class Scheduler {
public:
    Scheduler(uint64_t generation, uint64_t now, uint64_t quantum, uint64_t installer)
        : generation(generation), now_ns(now), quantum_ns(quantum), installer_id(installer) {}

    const uint64_t generation;
    uint64_t now_ns;            // virtual clock_hires_ns()
    uint64_t quantum_ns;        // added by every query
    const uint64_t installer_id;
    int registered = 0;         // registered threads
    int blocked = 0;            // registered threads blocked in a wait
    Waiter* head = nullptr;     // every blocked waiter, registered or not
    std::condition_variable changed;  // a thread blocked or left: settle() looks again
    WaitList leavers;                 // uninstall waits here until the others are gone

    static Scheduler* current() { return g_scheduler.load(std::memory_order_relaxed); }

    // A wake may have come between queuing and parking, so a waiter that is claimed already
    // returns without blocking. A deadline equal to now counts as passed and times out at once.
    static int park(Waiter& w) {
        std::unique_lock<std::mutex> lock(g_mutex);
        Scheduler* s = current();
        if (s == nullptr) fault("a wait began under the virtual clock and outlived it");
        if (w.claim_.load(std::memory_order_relaxed) == Waiter::kPending) {
            if (w.deadline_ <= s->now_ns) {
                w.claim_.store(Waiter::kTimedOut, std::memory_order_release);
            } else {
                // block() can claim this very waiter: when the only registered thread sleeps from
                // 100 ms until 150 ms, time jumps to 150 ms inside the call and the loop below
                // never waits.
                s->block(w);
                while (w.claim_.load(std::memory_order_relaxed) == Waiter::kPending) w.cv_.wait(lock);
            }
        }
        return w.claim_.load(std::memory_order_acquire);
    }

    static bool wake_locked(Waiter& w, int index) {
        if (w.claim_.load(std::memory_order_relaxed) != Waiter::kPending) return false;
        w.claim_.store(index, std::memory_order_release);
        // Lowers the blocked count now, not when the woken thread gets to run; otherwise time
        // could jump although that thread is about to go on. A waiter claimed before it parked is
        // not in the list.
        if (w.blocked_) current()->unblock(w);
        w.cv_.notify_one();
        return true;
    }

    void block(Waiter& w) {
        w.prev_ = nullptr;
        w.next_ = head;
        if (head != nullptr) head->prev_ = &w;
        head = &w;
        w.blocked_ = true;
        // Kept in the waiter because unblock() can run on the waking thread, whose t_registration
        // is a different one.
        w.counted_ = t_registration == generation;
        if (w.counted_) ++blocked;
        changed.notify_all();
        check_all_blocked();
    }

    void unblock(Waiter& w) {
        if (w.prev_ != nullptr) w.prev_->next_ = w.next_; else head = w.next_;
        if (w.next_ != nullptr) w.next_->prev_ = w.prev_;
        w.prev_ = w.next_ = nullptr;
        w.blocked_ = false;
        if (w.counted_) --blocked;
    }

    // Wakes, as timed out, every blocked waiter whose deadline is now or earlier.
    void wake_due() {
        for (Waiter* w = head; w != nullptr;) {
            Waiter* next = w->next_;
            if (w->deadline_ <= now_ns) {
                w->claim_.store(Waiter::kTimedOut, std::memory_order_release);
                unblock(*w);
                w->cv_.notify_one();
            }
            w = next;
        }
    }

    // When every registered thread waits, time jumps to the earliest deadline; without one
    // nothing can ever wake them.
    void check_all_blocked() {
        // Unregistered waiters do not hold time back, but their deadlines count: with both
        // registered threads blocked until 30 and 50 ms and an unregistered one until 20 ms, time
        // jumps to 20 ms.
        if (registered == 0 || blocked < registered) return;
        uint64_t earliest = kNoDeadline;
        for (const Waiter* w = head; w != nullptr; w = w->next_) earliest = std::min(earliest, w->deadline_);
        if (earliest == kNoDeadline) report_deadlock();
        now_ns = std::max(now_ns, earliest);
        wake_due();
    }

    void leave(uint64_t registration) {
        if (registration != generation) return;
        --registered;
        changed.notify_all();
        // Must precede the check: the uninstalling thread waits without a deadline, and as the
        // last registered thread it would be reported as a deadlock if it still counted as
        // blocked.
        leavers.wake(WaitList::kAll);
        check_all_blocked();
    }

    [[noreturn]] void report_deadlock() const {
        std::fprintf(stderr,
                     "plat::VirtualClock: deadlock: every registered thread waits and no wait has a "
                     "time-out (virtual time %u ms)\n",
                     static_cast<unsigned>(now_ns / kNsPerMs));
        for (const Waiter* w = head; w != nullptr; w = w->next_) {
            char name[16] = "?";
            pthread_getname_np(w->thread_, name, sizeof name);
            const char* label = w->info_.label;
            std::fprintf(stderr, "  thread %llu \"%s\"%s waits on %s%s%s%s\n",
                         static_cast<unsigned long long>(w->thread_id_), name,
                         w->counted_ ? "" : " (not registered)", w->info_.what,
                         label != nullptr ? " \"" : "", label != nullptr ? label : "",
                         label != nullptr ? "\"" : "");
        }
        std::fflush(stderr);
        std::abort();
    }
};

// --- Waiter ---------------------------------------------------------------------------------

Waiter::Waiter(uint64_t deadline_ns, WaitInfo info)
    : virtual_(virtual_active()), deadline_(deadline_ns), info_(info),
      thread_id_(current_thread_id()), thread_(pthread_self()) {}

// The mode is fixed when the Waiter is built, so wake() and park() use the same mutex. Notifying
// under it keeps the waiter from returning and destroying cv_ during the call.
bool Waiter::wake(int index) {
    if (virtual_) return Scheduler::wake_locked(*this, index);
    std::lock_guard<std::mutex> lock(mutex_);
    if (claim_.load(std::memory_order_relaxed) != kPending) return false;
    claim_.store(index, std::memory_order_release);
    cv_.notify_one();
    return true;
}

int Waiter::park() {
    if (virtual_) return Scheduler::park(*this);
    std::unique_lock<std::mutex> lock(mutex_);
    // Spurious wake-ups and expired waits both return to this test, so a wake that claimed first
    // wins even if the deadline has passed by then.
    while (claim_.load(std::memory_order_relaxed) == kPending) {
        if (deadline_ == kNoDeadline) {
            cv_.wait(lock);
        } else if (real_now_ns() >= deadline_) {
            claim_.store(kTimedOut, std::memory_order_release);
        } else {
            cv_.wait_until(lock, steady_time(deadline_));
        }
    }
    return claim_.load(std::memory_order_acquire);
}

// --- WaitList, StateMutex ------------------------------------------------------------------

void WaitList::add(WaitNode& node) {
    node.next = nullptr;
    node.prev = tail_;
    if (tail_ != nullptr) tail_->next = &node; else head_ = &node;
    tail_ = &node;
}

void WaitList::remove(WaitNode& node) {
    if (node.prev != nullptr) node.prev->next = node.next; else head_ = node.next;
    if (node.next != nullptr) node.next->prev = node.prev; else tail_ = node.prev;
    node.prev = node.next = nullptr;
}

// Leaves the nodes linked; block_on() unlinks them. A waiter that timed out but is still in the
// list refuses the claim and is not counted, so wake(1) goes on to the next one.
int WaitList::wake(int count) {
    int woken = 0;
    for (WaitNode* n = head_; n != nullptr && woken < count; n = n->next) {
        if (n->waiter->wake(n->index)) ++woken;
    }
    return woken;
}

std::mutex& StateMutex::pick() { return virtual_active() ? g_mutex : own_; }

// Queues before unlocking, so a wake that falls between unlock() and park() leaves its claim for
// park() to find. Virtual mode needs the unlock too, since park() takes g_mutex itself. The node
// is unlinked under the lock before this stack frame ends.
int block_on(StateLock& lock, WaitList& list, uint64_t deadline_ns, WaitInfo info) {
    Waiter w(deadline_ns, info);
    WaitNode node{&w, 0, nullptr, nullptr};
    list.add(node);
    lock.unlock();
    const int claim = w.park();
    lock.lock();
    list.remove(node);
    return claim;
}

// --- time -------------------------------------------------------------------------------------

bool virtual_active() noexcept { return g_scheduler.load(std::memory_order_acquire) != nullptr; }

uint64_t real_now_ns() noexcept { return monotonic_ns() - start_ns(); }

uint64_t host_ns_of(uint64_t ns) noexcept { return start_ns() + ns; }

// The first test spares real mode the global lock; the clock may be uninstalled before the lock is
// taken, hence the second.
uint64_t now_ns() {
    if (!virtual_active()) return real_now_ns();
    std::lock_guard<std::mutex> lock(g_mutex);
    Scheduler* s = Scheduler::current();
    return s != nullptr ? s->now_ns : real_now_ns();
}

// Lets a thread that polls the clock reach a deadline without blocking. At 1000 ns with a quantum
// of 100 it answers 1000, sets the time to 1100 and times out a waiter due at 1050.
uint64_t query_ns() {
    if (!virtual_active()) return real_now_ns();
    std::lock_guard<std::mutex> lock(g_mutex);
    Scheduler* s = Scheduler::current();
    if (s == nullptr) return real_now_ns();
    const uint64_t now = s->now_ns;
    s->now_ns += s->quantum_ns;
    s->wake_due();
    return now;
}

uint64_t deadline_after_ms(uint32_t ms) {
    if (ms == 0xFFFFFFFFu) return kNoDeadline;
    return now_ns() + static_cast<uint64_t>(ms) * kNsPerMs;
}

void yield_quantum() {
    if (virtual_active()) query_ns();
    std::this_thread::yield();
}

thread_local constinit uint64_t t_thread_id = 0;

uint64_t new_thread_id() noexcept { return g_next_thread_id.fetch_add(1, std::memory_order_relaxed); }

// --- the virtual clock's life -------------------------------------------------------------

void virtual_install(uint32_t start_ms, uint64_t quantum_ns) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Scheduler::current() != nullptr) fault("install: the virtual clock is installed already");
    auto* s = new Scheduler(g_next_generation.fetch_add(1), static_cast<uint64_t>(start_ms) * kNsPerMs,
                            std::max<uint64_t>(quantum_ns, 1), current_thread_id());
    s->registered = 1;
    t_registration = s->generation;
    g_scheduler.store(s, std::memory_order_release);
}

void virtual_uninstall() {
    StateLock lock(g_mutex);
    Scheduler* s = Scheduler::current();
    if (s == nullptr) return;
    if (current_thread_id() != s->installer_id) fault("uninstall: call it on the thread that installed the clock");
    // The caller stays registered and counts as blocked here, so time can still jump to the
    // deadlines of the others and let them finish. The 1 is the caller itself.
    wait_locked(lock, s->leavers, kNoDeadline, {"the end of every registered thread", "uninstall"},
                [&] { return s->registered == 1; });
    if (s->head != nullptr) fault("uninstall: threads still wait on the virtual clock");
    g_scheduler.store(nullptr, std::memory_order_release);
    t_registration = 0;
    lock.unlock();
    delete s;
}

// Waits on `changed` and not through a Waiter, so a registered caller is not counted as blocked.
// With 3 registered threads, the caller among them, it returns once 2 are blocked.
void virtual_settle() {
    std::unique_lock<std::mutex> lock(g_mutex);
    Scheduler* s = Scheduler::current();
    if (s == nullptr) return;
    const int self = t_registration == s->generation ? 1 : 0;
    auto settled = [&] { return s->blocked >= s->registered - self; };
    // A safety net, not a sleep: settle returns as soon as the others block.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!settled()) {
        if (s->changed.wait_until(lock, limit) == std::cv_status::timeout && !settled()) {
            fault("settle: registered threads kept running for 60 s of real time");
        }
    }
}

void virtual_set_quantum(uint64_t quantum_ns) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Scheduler* s = Scheduler::current()) s->quantum_ns = std::max<uint64_t>(quantum_ns, 1);
}

uint64_t virtual_quantum() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Scheduler* s = Scheduler::current();
    return s != nullptr ? s->quantum_ns : 0;
}

// --- registration ---------------------------------------------------------------------------

uint64_t register_new_thread() {
    if (!virtual_active()) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    Scheduler* s = Scheduler::current();
    if (s == nullptr) return 0;
    ++s->registered;
    return s->generation;
}

void adopt_thread(uint64_t thread_id, uint64_t registration) {
    t_thread_id = thread_id;
    t_registration = registration;
}

void adopt_registration(uint64_t registration) { t_registration = registration; }

void drop_registration(uint64_t registration) {
    if (registration == 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Scheduler* s = Scheduler::current()) s->leave(registration);
}

// Clearing the token makes a second call do nothing, so a thread leaves the count only once.
void unregister_current_locked() {
    if (t_registration == 0) return;
    if (Scheduler* s = Scheduler::current()) s->leave(t_registration);
    t_registration = 0;
}

void unregister_current() {
    std::lock_guard<std::mutex> lock(g_mutex);
    unregister_current_locked();
}

}  // namespace plat::detail
