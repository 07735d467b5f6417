#pragma once
// Synchronisation objects of the platform layer: events, a recursive critical section, a
// lock that another thread may release, a counted semaphore, interlocked counters on shared
// record fields, and a mutex that one process per machine can own.
//
// Every wait here is a plat wait: it reads the one clock, and under the virtual clock it counts
// as "blocked" with its deadline (lock contention too). Objects never throw; a refused call
// answers false and sets the last error. An object must outlive every wait on it.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <span>
#include <string>
#include <type_traits>

#include "platform/base/error.h"
#include "platform/base/wait.h"

namespace plat {

enum class Wait { Signalled, TimedOut };

// Auto-reset: each set() releases exactly one waiter (or, with none waiting, the next wait).
// Manual reset: set() releases every waiter and every later wait until reset(). The name is a
// label for reports only; two events of one name are two events.
class Event {
public:
    Event(bool manual_reset, bool initially_set, const char* name = nullptr);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    Wait wait(uint32_t timeout_ms);   // TimedOut sets the last error WaitTimeout
    // The same wait up to an absolute clock_hires_ns() time (a thread that sleeps until its next
    // due time unless woken); a deadline passed looks once.
    Wait wait_until_ns(uint64_t deadline_ns);
    bool is_set() const;              // a look only: takes nothing
    bool manual_reset() const { return manual_; }
    const std::string& name() const { return name_; }

private:
    friend int wait_any(std::span<Event* const> events, uint32_t timeout_ms);
    friend int wait_any_until(std::span<Event* const> events, uint64_t deadline_ns);

    mutable detail::StateMutex mutex_;
    detail::WaitList waiters_;
    const bool manual_;
    bool signalled_;
    const std::string name_;
};

inline constexpr int kWaitTimedOut = -1;
inline constexpr size_t kMaxWaitEvents = 64;

// Waits until one of `events` (at most kMaxWaitEvents, none null) is signalled and answers its
// index: the lowest of those signalled when the wait begins, else the first one set during it.
// An auto-reset event it answers is taken (reset). kWaitTimedOut with the last error
// WaitTimeout after the time-out, or InvalidParameter for a bad list.
int wait_any(std::span<Event* const> events, uint32_t timeout_ms);
// The same up to an absolute clock_hires_ns() time.
int wait_any_until(std::span<Event* const> events, uint64_t deadline_ns);

// Recursive lock. In real time a priority-inheritance host mutex is held while it is owned.
// leave() by a thread that does not own it is refused (false, last error NotOwner) and
// changes nothing.
class CriticalSection {
public:
    explicit CriticalSection(const char* name = nullptr);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool try_enter();
    bool leave();
    int depth() const;             // the owner's entry count, 0 when free; any thread may ask
    bool owned_by_current() const;

    class Guard {
    public:
        explicit Guard(CriticalSection& section) : section_(section) { section_.enter(); }
        ~Guard() { section_.leave(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CriticalSection& section_;
    };

private:
    pthread_mutex_t host_;                  // real time
    detail::StateMutex mutex_;              // virtual time: the ownership below is waited on
    detail::WaitList waiters_;
    std::atomic<uint64_t> owner_{0};        // thread id, 0 when free
    std::atomic<int> depth_{0};
    const std::string name_;
};

// A hold of a HandoffLock that is not tied to a thread; 0 is no hold.
struct HoldToken {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// Recursive per owner in ordinary use (lock, unlock, try_lock: usable with std::lock_guard).
// It can also be taken as one hold token (hold) that any thread may give back (release).
// While it is owned or held, every other lock() waits. A hold by the owner adds one level that
// stays after the owner's own levels are gone. Tokens are never reused, so a stale or twice
// released token is refused (false, last error NotOwner).
class HandoffLock {
public:
    explicit HandoffLock(const char* name = nullptr);
    HandoffLock(const HandoffLock&) = delete;
    HandoffLock& operator=(const HandoffLock&) = delete;

    void lock();
    bool try_lock();
    bool unlock();                 // false: the caller does not own it
    HoldToken hold();              // waits until it can take the hold
    HoldToken try_hold();          // no hold (0) at once when it cannot take it now
    bool release(HoldToken token);
    int depth() const;             // owner levels plus 1 while held; any thread may ask

private:
    bool free_for(uint64_t me) const { return owner_ == me || (owner_ == 0 && hold_ == 0); }
    void publish_depth() { depth_.store(owner_depth_ + (hold_ != 0 ? 1 : 0), std::memory_order_release); }

    mutable detail::StateMutex mutex_;
    detail::WaitList waiters_;
    uint64_t owner_ = 0;           // under mutex_: owning thread id, 0 none
    int owner_depth_ = 0;
    uint64_t hold_ = 0;            // the outstanding token, 0 none
    std::atomic<int> depth_{0};
    const std::string name_;
};

// Counted semaphore: 0 <= count <= maximum.
class Semaphore {
public:
    // maximum is at least 1; initial is clamped into [0, maximum].
    Semaphore(int32_t initial, int32_t maximum, const char* name = nullptr);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    Wait acquire(uint32_t timeout_ms);
    // Adds n (>= 1); refused (false, InvalidParameter, nothing changed) past the maximum.
    bool release(int32_t n = 1);
    int32_t count() const;

private:
    mutable detail::StateMutex mutex_;
    detail::WaitList waiters_;
    int32_t count_;
    const int32_t maximum_;
    const std::string name_;
};

// Interlocked operations on aligned 16- and 32-bit fields of shared records, answering what
// the classic calls answered: increment, decrement and add give the resulting value, exchange
// and compare_exchange the value found. Arithmetic wraps.
template <class T>
concept InterlockedWord = std::same_as<T, int32_t> || std::same_as<T, int16_t>;

template <InterlockedWord T>
T interlocked_add(T* target, std::type_identity_t<T> value) {
    using U = std::make_unsigned_t<T>;
    const T before = std::atomic_ref<T>(*target).fetch_add(value, std::memory_order_seq_cst);
    return static_cast<T>(static_cast<U>(static_cast<U>(before) + static_cast<U>(value)));
}

template <InterlockedWord T>
T interlocked_increment(T* target) { return interlocked_add(target, 1); }

template <InterlockedWord T>
T interlocked_decrement(T* target) { return interlocked_add(target, -1); }

template <InterlockedWord T>
T interlocked_exchange(T* target, std::type_identity_t<T> value) {
    return std::atomic_ref<T>(*target).exchange(value, std::memory_order_seq_cst);
}

// Stores `exchange` when the field holds `comparand`; answers the value found.
template <InterlockedWord T>
T interlocked_compare_exchange(T* target, std::type_identity_t<T> exchange, std::type_identity_t<T> comparand) {
    T found = comparand;
    std::atomic_ref<T>(*target).compare_exchange_strong(found, exchange, std::memory_order_seq_cst);
    return found;
}

// One owner per machine and name. On Linux a lock file in the runtime folder ($XDG_RUNTIME_DIR,
// else $LUMISEL_HOME/run, else /tmp/lumisel-<uid>) locked with flock; the file name encodes
// the mutex name so that no name can leave the folder. The file stays when released (removing
// it would let two processes lock two different files of one name).
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;

    // Success: `out` owns the name (what it owned before is released). AlreadyExists: another
    // owner holds it. Other errors: the folder or file could not be made. The answer is also
    // the last error.
    static Error create_owned(const char* name, NamedMutex& out);
    // The lock file of `name`, "" when no name or folder can be had.
    static std::string lock_path(const char* name);

    bool owned() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

}  // namespace plat
