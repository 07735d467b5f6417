#pragma once
// Threads of the platform layer: named host threads with a start gate, time-limited joins,
// cooperative stop and pause, and best-effort priorities.
//
// Nothing here kills or suspends a thread from outside. An owner asks (request_stop(),
// PauseGate::pause()) and the thread obeys at its own checkpoints, so a thread is never stopped
// while it holds a lock or half-updates shared data. A join that times out leaves the thread
// running; the owner may then detach it.
//
// While the virtual clock is installed, a thread made here is registered with it from the
// moment create() returns until its body has returned; the start gate, joins and the pause
// gate are plat waits.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/wait.h"

namespace plat {

enum class Priority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// Best effort on Linux. Highest and TimeCritical take SCHED_RR and SCHED_FIFO when the
// real-time limit (RLIMIT_RTPRIO) allows (FIFO at the allowed level, at most 80 of 99; RR at
// half of it); otherwise, and for the other levels, the thread gets
// a nice value (19, 10, 5, 0, -5, -10, -15 from Idle to TimeCritical, shifted by -5 while the
// process runs high). Answers false when the host refused; nothing else happens then.
bool set_current_thread_priority(Priority priority);
// Whether the calling thread runs under a real-time policy (SCHED_FIFO or SCHED_RR), as
// set_current_thread_priority gives it where RLIMIT_RTPRIO allows.
bool current_thread_runs_realtime();
// Sets the calling thread's timer slack to the host's minimum (1 ns), so a timed wake-up comes
// as close to its deadline as the host can make it (the default slack is 50 us).
void minimise_current_timer_slack();
// Shifts the nice value of every thread of the process by -5 (on) or back (off); answers false,
// changing nothing, when the host refuses.
bool set_process_priority_high(bool on);

class Thread {
public:
    static constexpr int kStillActive = 259;    // exit_code() while the body has not returned
    static constexpr int kExitByException = -1; // exit code of a body that threw

    // Starts a host thread named `name` (the host keeps the first 15 bytes) that runs `body`;
    // when `suspended`, the body waits at the start gate until resume(). Answers nullptr, with
    // the last error set, when no thread could be made.
    static std::unique_ptr<Thread> create(std::string name, std::function<int()> body,
                                          bool suspended = false);
    // Joins the thread unless it was detached; a thread never resumed does not run its body.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void resume();                  // opens the start gate; later calls do nothing
    bool join_for(uint32_t ms);     // true once the body has returned; false: still running
    bool join();                    // false only when detached or called from the thread itself
    void detach();                  // leaves the thread running on its own
    bool finished() const;
    int exit_code() const;          // the body's result, kStillActive before
    uint64_t id() const;
    const std::string& name() const;
    static uint64_t current_id() { return detail::current_thread_id(); }   // of the calling thread (any thread), never 0

    bool set_priority(Priority priority);   // as set_current_thread_priority, for this thread
    Priority priority() const;

    void request_stop();
    bool stop_requested() const;
    static bool current_stop_requested();   // for the body: has its owner asked it to stop?

private:
    struct State;
    explicit Thread(std::shared_ptr<State> state);
    static void host_main(std::shared_ptr<State> state, uint64_t registration);
    std::shared_ptr<State> state_;
    std::thread host_;
    bool detached_ = false;
};

// Cooperative pause of a working thread. The owner calls pause(); the thread parks at its next
// checkpoint() and stays there until resume(). pause() itself does not wait: after it, work
// that already passed its checkpoint may still run; wait_parked() answers true once a thread
// sits parked at the checkpoint, and from then until resume() that work does not run.
// To stop a paused thread, request the stop first and then resume.
class PauseGate {
public:
    void pause();
    void resume();
    bool paused() const;
    void checkpoint();                      // blocks while paused
    bool wait_parked(uint32_t timeout_ms);  // false: time-out, or not paused (any more)

private:
    mutable detail::StateMutex mutex_;
    detail::WaitList parked_list_;   // threads held at the checkpoint
    detail::WaitList watchers_;      // owners in wait_parked
    bool paused_ = false;
    int parked_ = 0;                 // threads held at the checkpoint now
};

}  // namespace plat
