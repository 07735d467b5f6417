/*
 * Checks threads and the pause gate from the owner's side: start gate, joins, exit codes, stop
 * requests, names and priorities. Tests that depend on time install a virtual clock first, so they
 * can compare exact times instead of sleeping. Bodies capture locals by reference, and the tests
 * join, or wait for an event, before those locals go away.
 */
#include "platform/base/thread.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/sync.h"

namespace {

constexpr uint64_t kThreadMs = 1'000'000;   // ns per ms

using plat::Priority;
using plat::Thread;
using plat::VirtualClockScope;

TEST(Thread, ASuspendedThreadRunsOnlyAfterResume) {
    VirtualClockScope vc(0);
    // Atomic because the test reads it while the thread still exists; `never_ran` below can be a
    // plain bool, since the destructor joins before it is read.
    std::atomic<bool> ran{false};
    auto gated = Thread::create("gated", [&] {
        ran = true;
        return 5;
    }, true);
    ASSERT_NE(gated, nullptr);
    vc->advance(1000);   // the start gate is a wait: time passes with the thread held there
    EXPECT_FALSE(ran);
    EXPECT_EQ(gated->exit_code(), Thread::kStillActive);
    gated->resume();
    ASSERT_TRUE(gated->join());
    EXPECT_TRUE(ran);
    EXPECT_EQ(gated->exit_code(), 5);

    bool never_ran = true;
    // The destructor marks the thread as cancelled and wakes it at the gate; it then skips the
    // body, and the destructor joins it.
    Thread::create("dropped", [&] {
        never_ran = false;
        return 0;
    }, true).reset();    // destroyed before resume: the body does not run
    EXPECT_TRUE(never_ran);
}

TEST(Thread, JoinForTimesOutAtItsDeadlineAndADetachedThreadRunsOn) {
    VirtualClockScope vc(100);
    plat::Event release(false, false, "release"), done(true, false, "done");
    auto slow = Thread::create("slow", [&] {
        release.wait(plat::kInfinite);
        done.set();
        return 9;
    });
    const uint64_t before = vc->now_ns();
    // The body is blocked on `release`, so the join can end only by its deadline, and the clock
    // must stand exactly 50 ms later.
    EXPECT_FALSE(slow->join_for(50));
    EXPECT_EQ(plat::last_error(), plat::Error::WaitTimeout);
    EXPECT_EQ(vc->now_ns(), before + 50 * kThreadMs);
    EXPECT_FALSE(slow->finished());
    EXPECT_EQ(slow->exit_code(), Thread::kStillActive);

    slow->detach();
    // Detaching is checked before anything else, so even a join of 0 ms reports InvalidHandle and
    // not a time-out.
    EXPECT_FALSE(slow->join_for(0));
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidHandle);
    slow.reset();        // the thread outlives its object
    // The thread still runs on the state it shares with the destroyed object, and `done` proves
    // that its body got past the wait.
    release.set();
    EXPECT_EQ(done.wait(plat::kInfinite), plat::Wait::Signalled);
}   // uninstalling waits for the detached thread to end

TEST(Thread, ExitCodesAreWhatTheBodiesAnswered) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int exit_code;
    };
    const Case cases[] = {
        {"periodic", [] { return 22; }, 22},
        {"disk", [] { return 33; }, 33},
        {"mixing", [] { return 44; }, 44},
        {"zero", [] { return 0; }, 0},
        {"negative", [] { return -7; }, -7},
        {"throws", []() -> int { throw std::runtime_error("test body fails on purpose"); }, Thread::kExitByException},
    };
    for (const Case& c : cases) {
        auto thread = Thread::create(c.name, c.body);
        ASSERT_NE(thread, nullptr) << c.name;
        ASSERT_TRUE(thread->join()) << c.name;
        EXPECT_TRUE(thread->finished()) << c.name;
        EXPECT_EQ(thread->exit_code(), c.exit_code) << c.name;
        EXPECT_TRUE(thread->join_for(0)) << c.name;   // a finished thread joins at once, again
    }
    // An empty function is refused before any thread or state is made.
    EXPECT_EQ(Thread::create("no body", nullptr), nullptr);
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
}

TEST(Thread, StopIsAskedForAndTheBodyEndsAtItsOwnCheck) {
    VirtualClockScope vc(0);
    auto periodic = Thread::create("periodic", [] {
        int passes = 0;
        while (!Thread::current_stop_requested()) {
            plat::sleep_ms(10);
            ++passes;
        }
        return passes;
    });
    // At 35 ms three sleeps have ended (10, 20 and 30 ms) and the fourth runs until 40 ms. The
    // stop does not cut it short, so the join takes the clock to 40 ms and the body returns 4.
    vc->advance(35);
    EXPECT_FALSE(periodic->stop_requested());
    periodic->request_stop();
    EXPECT_TRUE(periodic->stop_requested());
    ASSERT_TRUE(periodic->join());
    EXPECT_EQ(periodic->exit_code(), 4);       // it finished the sleep it was in (10 to 40 ms)
    EXPECT_EQ(vc->now_ns(), 40 * kThreadMs);
    EXPECT_FALSE(Thread::current_stop_requested());   // asked on a thread plat did not make
}

TEST(PauseGate, APausedThreadDoesNotPassItsCheckpoint) {
    VirtualClockScope vc(0);
    plat::PauseGate gate;
    std::atomic<int> passes{0};
    auto worker = Thread::create("periodic", [&] {
        while (!Thread::current_stop_requested()) {
            gate.checkpoint();
            ++passes;
            plat::sleep_ms(20);
        }
        return 0;
    });
    vc->advance(50);                             // passes at 0, 20 and 40 ms
    EXPECT_EQ(passes, 3);
    // The wait's condition also holds when the gate is not paused, so this returns at once, with
    // false.
    EXPECT_FALSE(gate.wait_parked(0));           // not paused: nothing to wait for

    gate.pause();
    EXPECT_TRUE(gate.paused());
    // The worker sleeps from 40 to 60 ms and parks only when it comes back to the checkpoint, so
    // this wait moves the clock on from 50 to 60 ms.
    EXPECT_TRUE(gate.wait_parked(plat::kInfinite));
    EXPECT_EQ(vc->now_ms(), 60u);                // it parked at its next checkpoint
    vc->advance(1000);
    EXPECT_EQ(passes, 3);

    gate.resume();
    // The released worker counts its fourth pass without any further advance of the clock.
    vc->settle();
    EXPECT_EQ(passes, 4);
    // The gate is open by now, so the worker can reach its loop condition and see the request.
    worker->request_stop();
    ASSERT_TRUE(worker->join());
}

TEST(Thread, HostThreadsCarryTheirNameCutTo15BytesAndIdsAreDistinct) {
    struct Case {
        std::string name;
        std::string host_name;
    };
    // In the last name the two-byte letter takes bytes 15 and 16; a cut after 15 would keep half
    // of it, so only 14 bytes remain.
    const Case cases[] = {
        {"timer", "timer"},
        {"buffer-switch-thread", "buffer-switch-t"},
        {"abcdefghijklmn\xC3\xA4xyz", "abcdefghijklmn"},   // the cut does not split the 2-byte letter
    };
    for (const Case& c : cases) {
        // Room for the 15 bytes and the terminating zero.
        char seen[16] = {};
        uint64_t seen_id = 0;
        auto thread = Thread::create(c.name, [&] {
            pthread_getname_np(pthread_self(), seen, sizeof seen);
            seen_id = Thread::current_id();
            return 0;
        });
        ASSERT_TRUE(thread->join());
        EXPECT_EQ(std::string(seen), c.host_name);
        // Only the host's copy is cut; the object keeps the full name.
        EXPECT_EQ(thread->name(), c.name);
        EXPECT_EQ(seen_id, thread->id());
        EXPECT_NE(thread->id(), Thread::current_id());
    }
    EXPECT_NE(Thread::current_id(), 0u);
    EXPECT_EQ(Thread::current_id(), Thread::current_id());
}

TEST(Thread, PrioritiesAreBestEffortAndNeverFailHard) {
    // Outside the nice range of -20 to 19, so a body that never ran would show.
    int nice_seen = 100;
    // Starting suspended lets the level be set before the body reads it. If the host thread has
    // not begun yet, the level is kept and applied at its start; if it already waits at the gate,
    // it is applied directly.
    auto idle = Thread::create("idle", [&] {
        errno = 0;
        nice_seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        return 0;
    }, true);
    EXPECT_TRUE(idle->set_priority(Priority::Idle));   // lowering is always allowed
    EXPECT_EQ(idle->priority(), Priority::Idle);
    idle->resume();
    ASSERT_TRUE(idle->join());
    EXPECT_EQ(nice_seen, 19);
    EXPECT_FALSE(idle->set_priority(Priority::Normal));   // the thread is gone
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidHandle);

    // Raising may be refused here; when the answer is yes, the host shows it.
    bool granted = false, shown = false;
    auto critical = Thread::create("critical", [&] {
        granted = plat::set_current_thread_priority(Priority::TimeCritical);
        int policy = SCHED_OTHER;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        // Either outcome counts as granted: the real-time policy, or the fallback to nice -15. The
        // nice value is read by thread id because Linux keeps it per thread.
        shown = policy == SCHED_FIFO || getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) == -15;
        return 0;
    });
    ASSERT_TRUE(critical->join());
    if (granted) {
        EXPECT_TRUE(shown);
    }

    // The host may refuse to raise the process, so this answer is ignored. Going back must succeed
    // either way: after a refusal there is nothing to undo, and otherwise the nice values only go
    // up, which needs no privilege.
    plat::set_process_priority_high(true);
    EXPECT_TRUE(plat::set_process_priority_high(false));
}

}  // namespace
