/*
 * Runs bodies on host threads and lets their owners start, join, stop, pause and prioritise them.
 * An owner's Thread and its host thread share one State through a shared_ptr, so either may
 * outlive the other. create() registers the thread with the clock and starts host_main(), which
 * waits at the start gate, runs the body, then publishes the result under the state mutex and
 * wakes the joiners. Stop requests go through an atomic flag instead of the mutex. Priorities
 * become a real-time level or a nice value, shifted by a process-wide offset.
 */
#include "platform/base/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <mutex>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace plat {

namespace {

constexpr int kHighProcessNice = -5;   // nice shift while the process runs high
// Written only under the mutex below, but read without it by apply_priority(), hence atomic.
std::atomic<int> g_process_nice{0};    // 0 or kHighProcessNice
std::mutex g_process_priority_mutex;

int nice_for(Priority priority) {
    switch (priority) {
    case Priority::Idle: return 19;
    case Priority::Lowest: return 10;
    case Priority::BelowNormal: return 5;
    case Priority::Normal: return 0;
    case Priority::AboveNormal: return -5;
    case Priority::Highest: return -10;
    case Priority::TimeCritical: return -15;
    }
    // Reached only by a value outside the enumeration, which counts as Normal.
    return 0;
}

constexpr int kTopRealtimeLevel = 80;   // of 1..99: the levels above stay with the kernel's own threads

// The real-time level the host allows for `policy` (0: none). TimeCritical takes the top of
// the allowed range, Highest the middle.
int realtime_level(int policy, Priority priority) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
    const int top = std::min(sched_get_priority_max(policy), kTopRealtimeLevel);
    // The limit is cut to `top` before the cast, so a huge value cannot overflow int. With a limit
    // of 50, TimeCritical gets 50 and Highest 25; with a limit of 1 the half would be 0, which the
    // max() below lifts to 1.
    int allowed = limit.rlim_cur == RLIM_INFINITY ? top : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, top));
    if (geteuid() == 0) allowed = top;   // the host still refuses without CAP_SYS_NICE
    if (allowed <= 0) return 0;
    return priority == Priority::TimeCritical ? allowed : std::max(1, allowed / 2);
}

// Tries a real-time policy for the two highest levels and falls through to a nice value when none
// is allowed or the host refuses. True therefore means that one of the two was set, not which one.
bool apply_priority(pthread_t handle, pid_t tid, Priority priority) {
    if (priority == Priority::TimeCritical || priority == Priority::Highest) {
        const int policy = priority == Priority::TimeCritical ? SCHED_FIFO : SCHED_RR;
        if (const int level = realtime_level(policy, priority); level > 0) {
            sched_param param{};
            param.sched_priority = level;
            if (pthread_setschedparam(handle, policy, &param) == 0) return true;
        }
    }
    int policy = SCHED_OTHER;
    sched_param param{};
    // A thread that is still real-time from an earlier call must leave that policy first, because
    // the nice value has no effect under it. SCHED_OTHER accepts only priority 0, which `normal`
    // holds.
    if (pthread_getschedparam(handle, &policy, &param) == 0 && policy != SCHED_OTHER) {
        sched_param normal{};
        if (pthread_setschedparam(handle, SCHED_OTHER, &normal) != 0) return false;
    }
    // While the process runs high, Highest becomes -10 - 5 = -15 and Idle 19 - 5 = 14; the clamp
    // keeps the sum within the host's range.
    const int nice = std::clamp(nice_for(priority) + g_process_nice.load(), -20, 19);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

// The host keeps 15 bytes of a thread name; the cut never splits a UTF-8 sequence.
std::string host_name(const std::string& name) {
    // pthread_setname_np() rejects longer names outright instead of cutting them. name[n] is the
    // first byte dropped: while it is a continuation byte (10xxxxxx), the cut would fall inside a
    // letter, so it moves back. A name that fits has n equal to its size and skips the loop.
    size_t n = std::min<size_t>(name.size(), 15);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

std::vector<pid_t> process_tasks() {
    std::vector<pid_t> tasks;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            // The digit test skips the "." and ".." entries; the other names are thread ids.
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') tasks.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    return tasks;
}

bool shift_nice(pid_t tid, int delta) {
    // -1 is a valid nice value as well as the error answer, so only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::clamp(nice + delta, -20, 19)) == 0;
}

}  // namespace

// What the owner and the host thread share. The mutex guards the fields from `started` down; name
// and id never change, so they are read without it.
struct Thread::State {
    State(std::string name, std::function<int()> body, uint64_t id)
        : name(std::move(name)), body(std::move(body)), id(id) {}

    const std::string name;
    std::function<int()> body;
    const uint64_t id;
    // Atomic and outside the mutex, so that a body can poll it often without taking a lock.
    std::atomic<bool> stop{false};
    detail::StateMutex mutex;
    detail::WaitList waiters;       // the thread at its start gate, and joiners
    // Under mutex:
    bool started = false;           // start gate open
    bool cancelled = false;         // never resumed and given up: the body does not run
    bool finished = false;
    int exit_code = kStillActive;
    pid_t tid = 0;                  // host thread, known once it runs
    pthread_t handle{};
    Priority priority = Priority::Normal;
};

namespace {

// Stop flag of the running plat::Thread. Initial-exec like t_thread_id: a timer body asks for it
// every millisecond, and the general model costs a call into the loader each time.
thread_local const std::atomic<bool>* t_stop __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

// Runs on the new thread. The creator registered it with the virtual clock already.
void Thread::host_main(std::shared_ptr<State> s, uint64_t registration) {
    detail::adopt_thread(s->id, registration);
    t_stop = &s->stop;
    if (const std::string name = host_name(s->name); !name.empty()) pthread_setname_np(pthread_self(), name.c_str());

    bool run = false;
    {
        // The thread id and handle are published in the same lock hold that reads the priority.
        // set_priority() thus either comes first and leaves its level to be applied here, or comes
        // later and finds a usable handle; no level is lost in between.
        detail::StateLock lock(s->mutex);
        s->tid = gettid();
        s->handle = pthread_self();
        if (s->priority != Priority::Normal) apply_priority(s->handle, s->tid, s->priority);
        detail::wait_locked(lock, s->waiters, detail::kNoDeadline, {"start gate", s->name.c_str()},
                            [&] { return s->started || s->cancelled; });
        run = !s->cancelled;
    }

    // A cancelled thread skips the body and finishes with this 0.
    int code = 0;
    if (run) {
        // An exception that left the thread function would end the whole process, so it is turned
        // into an exit code here.
        try {
            code = s->body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plat::Thread \"%s\": the body ended by an exception: %s\n", s->name.c_str(), e.what());
            code = Thread::kExitByException;
        } catch (...) {
            std::fprintf(stderr, "plat::Thread \"%s\": the body ended by an exception\n", s->name.c_str());
            code = Thread::kExitByException;
        }
    }
    // This runs before the lock is taken, so destructors of captured objects do not run under the
    // state mutex, and before joiners are woken, so a successful join means the captures are
    // already gone.
    s->body = nullptr;   // what the body captured goes now, not when the last owner lets go

    // Result, wake-up and unregistering share one lock hold: a joiner that sees `finished` also
    // sees the exit code, and by then the thread has left the clock.
    detail::StateLock lock(s->mutex);
    s->finished = true;
    s->exit_code = code;
    s->waiters.wake(detail::WaitList::kAll);
    detail::unregister_current_locked();
    t_stop = nullptr;
}

// Works for any calling thread, but leaves the stored level alone, so Thread::priority() does not
// show a change made this way.
bool set_current_thread_priority(Priority priority) {
    return apply_priority(pthread_self(), gettid(), priority);
}

bool current_thread_runs_realtime() {
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// The value is in nanoseconds; 1 is the smallest, since 0 would restore the default slack.
void minimise_current_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

bool set_process_priority_high(bool on) {
    std::lock_guard<std::mutex> lock(g_process_priority_mutex);
    const int want = on ? kHighProcessNice : 0;
    // Going from off to on gives -5 and going back gives +5; asking for the present state gives 0
    // and touches no thread.
    const int delta = want - g_process_nice.load();
    if (delta == 0) return true;
    std::vector<pid_t> shifted;
    for (pid_t tid : process_tasks()) {
        if (!shift_nice(tid, delta)) {
            // One refusal undoes the threads shifted so far, and the offset is stored only after
            // all have succeeded, so later apply_priority() calls add it only when it is in force.
            for (pid_t done : shifted) shift_nice(done, -delta);
            set_last_error(Error::AccessDenied);
            return false;
        }
        shifted.push_back(tid);
    }
    g_process_nice.store(want);
    return true;
}

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Thread> Thread::create(std::string name, std::function<int()> body, bool suspended) {
    if (!body) {
        set_last_error(Error::InvalidParameter);
        return nullptr;
    }
    auto state = std::make_shared<State>(std::move(name), std::move(body), detail::new_thread_id());
    state->started = !suspended;
    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<Thread> thread(new Thread(state));
    // Registered before the host thread exists, so the clock knows of it from the start and not
    // only once the host schedules it.
    const uint64_t registration = detail::register_new_thread();
    try {
        thread->host_ = std::thread(host_main, state, registration);
    } catch (const std::system_error&) {
        // No thread will come to adopt this registration, so it is taken back here. The Thread
        // object then goes away quietly, as its host_ is not joinable.
        detail::drop_registration(registration);
        set_last_error(Error::NotEnoughMemory);
        return nullptr;
    }
    return thread;
}

// Waits for a running body to return without asking it to stop, so an owner of an endless loop
// must call request_stop() first. Nothing is left to do when the thread was detached, already
// joined or never started.
Thread::~Thread() {
    if (!host_.joinable()) return;
    {
        detail::StateLock lock(state_->mutex);
        // With the gate still closed the join below would never end, so the thread is released
        // with orders to skip its body.
        if (!state_->started) {
            state_->cancelled = true;
            state_->waiters.wake(detail::WaitList::kAll);
        }
    }
    if (!join()) host_.detach();   // destroyed by its own thread: it cannot wait for itself
}

void Thread::resume() {
    detail::StateLock lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
    state_->waiters.wake(detail::WaitList::kAll);
}

// Waits for the body's result first and for the host thread second, because std::thread::join()
// has no time limit. host_ and detached_ are used here, in detach() and in the destructor without
// the lock, so these must not run at the same time on one object.
bool Thread::join_for(uint32_t ms) {
    if (detached_) {
        set_last_error(Error::InvalidHandle);
        return false;
    }
    // A thread waiting for its own end would never finish.
    if (current_id() == state_->id) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    const uint64_t deadline = detail::deadline_after_ms(ms);
    {
        detail::StateLock lock(state_->mutex);
        if (!detail::wait_locked(lock, state_->waiters, deadline, {"thread join", state_->name.c_str()},
                                 [&] { return state_->finished; })) {
            set_last_error(Error::WaitTimeout);
            return false;
        }
    }
    // After an earlier successful join host_ is no longer joinable, so repeated joins skip this
    // and still answer true.
    if (host_.joinable()) host_.join();   // the body has returned; this only reaps the host thread
    return true;
}

bool Thread::join() { return join_for(kInfinite); }

// Afterwards the destructor neither cancels nor waits. A suspended thread must therefore be
// resumed before its object goes, as nothing else opens its gate.
void Thread::detach() {
    if (host_.joinable()) host_.detach();
    detached_ = true;
}

bool Thread::finished() const {
    detail::StateLock lock(state_->mutex);
    return state_->finished;
}

// A body may itself return 259, so finished() is the sure test for whether it has ended.
int Thread::exit_code() const {
    detail::StateLock lock(state_->mutex);
    return state_->exit_code;
}

uint64_t Thread::id() const { return state_->id; }

const std::string& Thread::name() const { return state_->name; }


bool Thread::set_priority(Priority priority) {
    detail::StateLock lock(state_->mutex);
    // The thread needs this mutex to mark itself finished, so while the lock is held and
    // `finished` is false, its handle and id stay valid.
    if (state_->finished) {
        set_last_error(Error::InvalidHandle);
        return false;
    }
    // Stored before the host is asked, so priority() gives the level requested even when the host
    // refuses it.
    state_->priority = priority;
    // Before the host thread runs, the level is kept and applied as it starts.
    return state_->tid == 0 || apply_priority(state_->handle, state_->tid, priority);
}

Priority Thread::priority() const {
    detail::StateLock lock(state_->mutex);
    return state_->priority;
}

// Does not wake a thread that sleeps or waits; the body notices at its next check. Release here
// and acquire in the readers make what the owner wrote before the request visible to a body that
// sees it.
void Thread::request_stop() { state_->stop.store(true, std::memory_order_release); }

bool Thread::stop_requested() const { return state_->stop.load(std::memory_order_acquire); }

bool Thread::current_stop_requested() {
    // The pointer is null on threads that host_main() did not start, and they get false.
    return t_stop != nullptr && t_stop->load(std::memory_order_acquire);
}

void PauseGate::pause() {
    detail::StateLock lock(mutex_);
    paused_ = true;
}

void PauseGate::resume() {
    detail::StateLock lock(mutex_);
    paused_ = false;
    parked_list_.wake(detail::WaitList::kAll);
    // Watchers are woken too, because their wait also ends when the pause does.
    watchers_.wake(detail::WaitList::kAll);
}

bool PauseGate::paused() const {
    detail::StateLock lock(mutex_);
    return paused_;
}

void PauseGate::checkpoint() {
    detail::StateLock lock(mutex_);
    if (!paused_) return;
    // Counted before the watchers wake, under the same lock, so wait_parked() finds the thread
    // already parked.
    ++parked_;
    watchers_.wake(detail::WaitList::kAll);
    // The condition is tested again after each wake-up: if the owner resumes and pauses again
    // before this thread gets the lock, it stays parked and stays counted.
    detail::wait_locked(lock, parked_list_, detail::kNoDeadline, {"pause gate", nullptr}, [&] { return !paused_; });
    --parked_;
}

bool PauseGate::wait_parked(uint32_t timeout_ms) {
    const uint64_t deadline = detail::deadline_after_ms(timeout_ms);
    detail::StateLock lock(mutex_);
    detail::wait_locked(lock, watchers_, deadline, {"a thread to park at a pause gate", nullptr},
                        [&] { return parked_ > 0 || !paused_; });
    // The wait ends by a parked thread, a resume or a time-out, so the state decides, not the
    // wait's own answer. After a resume parked_ can still be 1 until the thread has woken, which
    // is why paused_ is tested too. With several workers, one parked thread is enough for true.
    return paused_ && parked_ > 0;
}

}  // namespace plat
