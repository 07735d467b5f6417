#include "platform/base/clock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/sync.h"
#include "platform/base/thread.h"

namespace {

constexpr uint64_t kMs = 1'000'000;   // ns per ms

using plat::Thread;
using plat::VirtualClockScope;

TEST(RealClock, TicksNeverGoBackAndAgreeWithTheHighResolutionTime) {
    ASSERT_FALSE(plat::VirtualClock::installed());
    uint64_t last_ns = 0;
    uint32_t last_ms = 0;
    for (int i = 0; i < 10000; ++i) {
        const uint64_t before = plat::clock_hires_ns();
        const uint32_t ms = plat::clock_ms();
        const uint64_t after = plat::clock_hires_ns();
        ASSERT_LE(last_ns, before);
        ASSERT_LE(before, after);
        ASSERT_LE(last_ms, ms);
        ASSERT_LE(static_cast<uint32_t>(before / kMs), ms);
        ASSERT_LE(ms, static_cast<uint32_t>(after / kMs));
        last_ns = after;
        last_ms = ms;
    }
    const double ns = plat::clock_ns();
    EXPECT_EQ(ns, static_cast<double>(static_cast<uint32_t>(ns / 1e6)) * 1e6);
}

TEST(RealClock, ZeroWaitsAnswerAtOnce) {
    plat::Event unset(false, false);
    EXPECT_EQ(unset.wait(0), plat::Wait::TimedOut);
    EXPECT_EQ(plat::last_error(), plat::Error::WaitTimeout);
    plat::sleep_ms(0);
    plat::busy_wait_ms(0);
    EXPECT_TRUE(plat::Deadline(0).expired());
    EXPECT_EQ(plat::Deadline(plat::kInfinite).remaining_ms(), plat::kInfinite);
    EXPECT_FALSE(plat::Deadline(plat::kInfinite).expired());
}

TEST(RealClock, SleepUntilEndsAtItsAbsoluteDeadlineAndNotBefore) {
    uint64_t deadline = plat::clock_hires_ns();
    for (int i = 0; i < 20; ++i) {
        deadline += 300'000;   // a fixed grid: time spent between the waits must not shift it
        plat::sleep_until_ns(deadline);
        ASSERT_GE(plat::clock_hires_ns(), deadline);
    }
    const uint64_t before = plat::clock_hires_ns();
    plat::sleep_until_ns(before - kMs);   // passed already
    EXPECT_LT(plat::clock_hires_ns() - before, 50 * kMs);
}

TEST(VirtualClock, SleepUntilWakesAtTheDeadlineItselfAndAPassedOneAtOnce) {
    VirtualClockScope vc(100);
    plat::sleep_until_ns(140 * kMs + 250'000);
    EXPECT_EQ(vc->now_ns(), 140 * kMs + 250'000);
    plat::sleep_until_ns(120 * kMs);
    EXPECT_EQ(vc->now_ns(), 140 * kMs + 250'000);
}

TEST(VirtualClock, EveryQueryAnswersTheTimeAndThenMovesOnOneQuantum) {
    VirtualClockScope vc(5000);
    EXPECT_EQ(vc->quantum_ns(), kMs);
    EXPECT_EQ(plat::clock_ms(), 5000u);
    EXPECT_EQ(plat::clock_hires_ns(), 5001 * kMs);
    EXPECT_EQ(plat::clock_ns(), 5002e6);
    plat::sleep_ms(0);                      // a yield is a query too
    EXPECT_EQ(vc->now_ns(), 5004 * kMs);    // looking is not a query
    EXPECT_EQ(plat::clock_peek_ns(), 5004 * kMs);
    EXPECT_EQ(vc->now_ns(), 5004 * kMs);

    vc->set_quantum_ns(250'000);
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 8; ++i) ticks.push_back(plat::clock_ms());
    EXPECT_EQ(ticks, (std::vector<uint32_t>{5004, 5004, 5004, 5004, 5005, 5005, 5005, 5005}));
}

TEST(VirtualClock, SleepersOnSeveralThreadsWakeExactlyAtTheirDeadlines) {
    constexpr uint32_t kStart = 1000;
    VirtualClockScope vc(kStart);
    const std::vector<uint32_t> sleeps = {30, 10, 50, 20, 10};   // ms; two equal deadlines
    std::vector<uint64_t> woke(sleeps.size());
    std::vector<std::unique_ptr<Thread>> sleepers;
    for (size_t i = 0; i < sleeps.size(); ++i) {
        sleepers.push_back(Thread::create("sleeper", [&, i] {
            plat::sleep_ms(sleeps[i]);
            woke[i] = plat::clock_hires_ns();   // a query: it moves time on by 1 ms
            return 0;
        }));
    }
    for (auto& sleeper : sleepers) ASSERT_TRUE(sleeper->join());

    EXPECT_EQ(woke[0], (kStart + 30) * kMs);
    EXPECT_EQ(woke[2], (kStart + 50) * kMs);
    EXPECT_EQ(woke[3], (kStart + 20) * kMs);
    // The two 10 ms sleepers wake together; whichever reads second sees the first one's query.
    EXPECT_EQ(std::min(woke[1], woke[4]), (kStart + 10) * kMs);
    EXPECT_EQ(std::max(woke[1], woke[4]), (kStart + 11) * kMs);
    EXPECT_EQ(vc->now_ns(), (kStart + 51) * kMs);
}

TEST(VirtualClock, TimedEventWaitsEndAtTheirTimeOutOrWhenTheEventIsSet) {
    VirtualClockScope vc(0);
    plat::Event never(false, false, "never"), later(false, false, "later");
    plat::Wait timed_out_result = plat::Wait::Signalled, signalled_result = plat::Wait::TimedOut;
    uint64_t timed_out_at = 0, signalled_at = 0;
    auto a = Thread::create("times out", [&] {
        timed_out_result = never.wait(40);
        timed_out_at = plat::clock_hires_ns();
        return 0;
    });
    auto b = Thread::create("is signalled", [&] {
        signalled_result = later.wait(100);
        signalled_at = plat::clock_hires_ns();
        return 0;
    });
    auto c = Thread::create("setter", [&] {
        plat::sleep_ms(70);
        later.set();
        return 0;
    });
    ASSERT_TRUE(a->join() && b->join() && c->join());
    EXPECT_EQ(timed_out_result, plat::Wait::TimedOut);
    EXPECT_EQ(timed_out_at, 40 * kMs);
    EXPECT_EQ(signalled_result, plat::Wait::Signalled);
    EXPECT_EQ(signalled_at, 70 * kMs);
}

TEST(VirtualClock, AdvanceRunsTheSleepersDueOnTheWayAndSettleWaitsUntilTheyRest) {
    VirtualClockScope vc(0);
    std::vector<uint32_t> wakes;   // ms; written by the ticker only while the main thread waits
    auto ticker = Thread::create("ticker", [&] {
        while (!Thread::current_stop_requested()) {
            plat::sleep_ms(10);
            wakes.push_back(vc->now_ms());
        }
        return static_cast<int>(wakes.size());
    });
    vc->advance(35);
    vc->settle();
    EXPECT_EQ(wakes, (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(vc->now_ns(), 35 * kMs);

    ticker->request_stop();
    vc->advance(5);   // due at 40 together with the ticker
    vc->settle();     // the ticker has seen the stop and ended
    EXPECT_TRUE(ticker->finished());
    EXPECT_EQ(wakes, (std::vector<uint32_t>{10, 20, 30, 40}));
    ASSERT_TRUE(ticker->join());
    EXPECT_EQ(ticker->exit_code(), 4);
}

TEST(VirtualClock, QueriesThatCrossADeadlineWakeTheWaiter) {
    VirtualClockScope vc(0);
    plat::Event hold(true, false, "hold");
    std::atomic<uint32_t> woke_at{0};
    auto sleeper = Thread::create("sleeper", [&] {
        plat::sleep_ms(5);
        woke_at = vc->now_ms();
        hold.wait(plat::kInfinite);
        return 0;
    });
    vc->settle();              // asleep until 5 ms
    plat::busy_wait_ms(10);    // this thread never blocks, so only its polls can wake the sleeper
    vc->settle();
    EXPECT_GE(woke_at.load(), 5u);
    EXPECT_LE(woke_at.load(), 11u);
    hold.set();
    ASSERT_TRUE(sleeper->join());
}

TEST(VirtualClock, TheTickWrapsAt2To32WhileTheHighResolutionTimeGoesOn) {
    constexpr uint32_t kStart = 0xFFFFF000;   // 4096 ms before the wrap
    VirtualClockScope vc(kStart);
    const plat::Deadline deadline(6000);     // made at kStart (a query: time is kStart + 1 after)
    uint32_t woke_ms = 0;
    uint64_t woke_ns = 0;
    auto sleeper = Thread::create("across the wrap", [&] {
        plat::sleep_ms(5000);
        woke_ms = plat::clock_ms();
        woke_ns = vc->now_ns();
        return 0;
    });
    ASSERT_TRUE(sleeper->join());
    EXPECT_EQ(woke_ms, 905u);   // kStart + 1 + 5000 - 2^32
    EXPECT_EQ(woke_ns, (uint64_t{kStart} + 5002) * kMs);

    // The deadline made before the wrap counts on across it.
    EXPECT_EQ(deadline.remaining_ms(), 998u);   // read at kStart + 5002
    EXPECT_FALSE(deadline.expired());           // at kStart + 5003
    vc->advance(996);
    EXPECT_TRUE(deadline.expired());            // at kStart + 6000
}

TEST(VirtualClock, BusyWaitEndsBecauseEveryPollMovesTimeOn) {
    constexpr uint32_t kStart = 0xFFFFFC00;   // 1024 ms before the wrap: the wait crosses it
    VirtualClockScope vc(kStart);
    plat::busy_wait_ms(2000);
    EXPECT_EQ(vc->now_ms(), static_cast<uint32_t>(kStart + 2001));   // the first read and 2000 polls
}

TEST(VirtualClock, AThreadOfTheTestCanBeRegisteredByItsCreator) {
    VirtualClockScope vc(0);
    plat::Event go(false, false, "go");
    uint64_t woke_at = 0;
    // Registered from here, the helper counts as running before it even starts, so the wait
    // below cannot be taken for a deadlock or jump ahead of the helper's sleep.
    const plat::RegistrationTicket ticket = vc->register_new_thread();
    std::thread helper([&, ticket] {
        plat::RegisteredThreadScope registered(ticket);
        plat::sleep_ms(25);
        woke_at = vc->now_ns();
        go.set();
    });
    EXPECT_EQ(go.wait(plat::kInfinite), plat::Wait::Signalled);
    helper.join();
    EXPECT_EQ(woke_at, 25 * kMs);
}

TEST(VirtualClockDeathTest, EveryThreadWaitingWithoutATimeOutIsReportedAsADeadlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VirtualClockScope vc(0);
            plat::Event never(true, false, "never set");
            auto stuck = Thread::create("stuck", [&] {
                never.wait(plat::kInfinite);
                return 0;
            });
            stuck->join();
        },
        "deadlock(.|\n)*\"stuck\" waits on Event \"never set\"");
}

}  // namespace
