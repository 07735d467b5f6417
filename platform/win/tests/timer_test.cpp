// Timers on the virtual clock: periods, ids, coalescing, killing and timer procedures.

#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Starts from a window whose start-up messages are already handled, so that what the tests read
// from the queue comes from their timers.
class TimerTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        w_ = top("W", 100, 100, 200, 100);
        ASSERT_TRUE(pump_until_idle());
    }
    // Times (ms) and ids of the WM_TIMER messages of the next `ms` ms.
    std::vector<std::pair<uint32_t, uintptr_t>> timers_for(uint32_t ms) {
        // Takes messages until the queue is empty, then waits for no longer than what is left of
        // the span. Dispatching them matters too: it runs the timer procedures.
        std::vector<std::pair<uint32_t, uintptr_t>> out;
        const uint32_t start = plat::clock_ms();
        for (;;) {
            Message m;
            if (peek_message(m, {}, 0, 0, Pm::Remove)) {
                if (m.id == Msg::Timer) out.push_back({m.time - start, m.wp});
                dispatch_message(m);
                continue;
            }
            const uint32_t elapsed = plat::clock_ms() - start;
            if (elapsed >= ms) return out;
            wait_message_for(ms - elapsed);
        }
    }
    WinId w_;
};

TEST_F(TimerTest, ATimerComesEveryPeriodOnTheVirtualClock) {
    ASSERT_EQ(set_timer(w_, 7, 100), 7u);
    const auto got = timers_for(350);
    // Periods of 100 ms within 350 ms: due at about 100, 200 and 300.
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].second, 7u);
        // The period counts from the moment the last one was taken (a few ms of queries).
        EXPECT_GE(got[i].first, 100 * (i + 1));
        // The allowance adds up because a late take shifts the later ones: the second may come at
        // 200 to 220, the third at 300 to 330.
        EXPECT_LE(got[i].first, 100 * (i + 1) + 10 * (i + 1));
    }
}

TEST_F(TimerTest, LateTimersCoalesceIntoOneMessage) {
    set_timer(w_, 1, 10);
    // Fifty periods pass at once, yet a single message is waiting and taking it leaves the queue
    // empty.
    plat::VirtualClock::instance().advance(500);
    Message m;
    ASSERT_TRUE(peek_message(m, {}, 0, 0, Pm::Remove));
    EXPECT_EQ(m.id, Msg::Timer);
    EXPECT_FALSE(peek_message(m, {}, 0, 0, Pm::Remove));
}

TEST_F(TimerTest, TwoTimersComeInTheOrderTheyFellDue) {
    set_timer(w_, 1, 70);
    set_timer(w_, 2, 30);
    const auto got = timers_for(110);
    std::vector<uintptr_t> order;
    for (const auto& g : got) order.push_back(g.second);
    // Timer 2 is due at 30, 60 and 90, timer 1 at 70, which gives 2, 2, 1, 2 before 110.
    EXPECT_EQ(order, (std::vector<uintptr_t>{2, 2, 1, 2}));
}

TEST_F(TimerTest, KillingAndReplacingTimers) {
    set_timer(w_, 1, 50);
    EXPECT_TRUE(kill_timer(w_, 1));
    EXPECT_FALSE(kill_timer(w_, 1));
    EXPECT_TRUE(timers_for(120).empty());
    // Setting an id again replaces the timer and its period.
    set_timer(w_, 4, 30);
    // The old 30 ms period would have fired within 150; the new one fires once, at about 200, in
    // the second span.
    set_timer(w_, 4, 200);
    EXPECT_TRUE(timers_for(150).empty());
    EXPECT_EQ(timers_for(100).size(), 1u);
    // Periods below the minimum are raised to it.
    kill_timer(w_, 4);
    set_timer(w_, 5, 1);
    const auto fast = timers_for(45);
    ASSERT_FALSE(fast.empty());
    EXPECT_GE(fast[0].first, kTimerMinimum);
    // A real 1 ms period would give far more than four messages in 45 ms.
    EXPECT_LE(fast.size(), 4u);
}

TEST_F(TimerTest, TimersOfAWindowGoWithIt) {
    const WinId other = top("Other", 0, 0, 50, 50);
    set_timer(other, 1, 20);
    destroy_window(other);
    EXPECT_TRUE(timers_for(100).empty());
    // A destroyed window takes no new timer either: 0 reports the failure.
    EXPECT_EQ(set_timer(other, 1, 20), 0u);
}

// timer_proc is a plain function without a context argument, so it records its calls here.
std::vector<std::pair<WinId, uintptr_t>> g_proc_calls;

void timer_proc(WinId win, uint32_t msg, uintptr_t id, uint32_t) {
    EXPECT_EQ(msg, Msg::Timer);
    g_proc_calls.push_back({win, id});
}

TEST_F(TimerTest, ThreadTimersGetFreshIdsAndCallTheirProcedure) {
    g_proc_calls.clear();
    // Without a window the id asked for is ignored and set_timer returns one of its own choosing,
    // which kill_timer needs later.
    const uintptr_t a = set_timer({}, 0, 40, timer_proc);
    const uintptr_t b = set_timer({}, 0, 1000, timer_proc);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    timers_for(90);
    // Timer a is due at 40 and 80, b not before 1000, so both calls belong to a.
    ASSERT_EQ(g_proc_calls.size(), 2u);
    EXPECT_FALSE(g_proc_calls[0].first);
    EXPECT_EQ(g_proc_calls[0].second, a);
    EXPECT_TRUE(kill_timer({}, a));
    EXPECT_TRUE(kill_timer({}, b));
}

TEST_F(TimerTest, AForgedTimerMessageCallsNoProcedure) {
    g_proc_calls.clear();
    // The message is built by hand with the procedure's address in lp, where a real timer message
    // carries it.
    Message m{w_, Msg::Timer, 9, reinterpret_cast<intptr_t>(&timer_proc), 0, {}};
    dispatch_message(m);
    EXPECT_TRUE(g_proc_calls.empty());
    // The same message now matches a timer set for this window, id and procedure, so dispatching
    // it calls the procedure.
    set_timer(w_, 9, 20, timer_proc);
    dispatch_message(m);
    EXPECT_EQ(g_proc_calls.size(), 1u);
}

}  // namespace
}  // namespace wintest
