// The timer thread and the timer tasks, on the virtual clock across the 32-bit wrap.

#include <atomic>
#include <climits>
#include <thread>

#include "realtime/keld32/tests/keld_fixture.h"

namespace {

using namespace keld_test;

// One call of a task: its index in g_tasks and the song position at that moment.
struct Call {
    int task;
    int32_t position;
};
// Filled from inside ticks; the tests read it after TM(1) has stopped the clock.
std::vector<Call> g_calls;
// One more than the sixteen places of the timer, for the refusal test. task_index subtracts
// addresses, so record_call is only for tasks in this array.
TmTask g_tasks[17];
int task_index(TmTask* t) { return static_cast<int>(t - g_tasks); }
void record_call(TmTask* t) { g_calls.push_back({task_index(t), time_record().position}); }
int g_clocks = 0;
void count_clock(TmTask*) { ++g_clocks; }

class TimerTest : public KeldTest {
protected:
    void SetUp() override
    {
        KeldTest::SetUp();
        g_calls.clear();
        g_clocks = 0;
        for (TmTask& t : g_tasks) {
            // Rebuilt in place: callbacks and dividers of the previous test go, while the address,
            // and with it the index, stays. TearDown has taken the earlier tasks out of the timer
            // by then.
            t.~TmTask();
            new (&t) TmTask{};
        }
    }
    void TearDown() override
    {
        for (int16_t id : ids_) TM(33, static_cast<int>(id));
        KeldTest::TearDown();
    }
    // Registers a task and remembers its id for TearDown. A refusal gives -1, which is passed on
    // but not remembered.
    int16_t add(TmTask& t)
    {
        const auto id = static_cast<int16_t>(TM(32, &t, 7));
        if (id > 0) ids_.push_back(id);
        return id;
    }
    std::vector<int16_t> ids_;
};

std::vector<int32_t> positions_of(int task)
{
    std::vector<int32_t> out;
    for (const Call& c : g_calls)
        if (c.task == task) out.push_back(c.position);
    return out;
}

TEST_F(TimerTest, TasksRunByPriorityAndEveryDividerTicks)
{
    // Added in an order that differs from the priorities: task 1 has the highest and is added
    // second, yet must run before task 0 on the same tick.
    set_task(g_tasks[0], 0x3FFF, 1, record_call);
    set_task(g_tasks[1], 0x7FF0, 1, record_call);
    set_task(g_tasks[2], 0x1000, 2, record_call);
    add(g_tasks[0]);
    add(g_tasks[1]);
    add(g_tasks[2]);
    TM(2);
    run_ms(30);
    TM(1);
    ASSERT_GE(g_calls.size(), 6u);
    // On every song tick the higher priority comes first.
    for (size_t i = 0; i < g_calls.size(); ++i)
        if (g_calls[i].task == 0) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(g_calls[i - 1].task, 1) << "call " << i;
            EXPECT_EQ(g_calls[i - 1].position, g_calls[i].position);
        }
    const auto halves = positions_of(2);
    ASSERT_GE(halves.size(), 3u);
    // The first tick after position 0 is 1, and a divider of 2 calls there and then on every
    // second tick: 1, 3, 5.
    for (size_t i = 0; i < halves.size(); ++i) EXPECT_EQ(halves[i], static_cast<int32_t>(1 + 2 * i));
}

TEST_F(TimerTest, ADividerCountsFromTheLocatedPosition)
{
    set_task(g_tasks[0], 100, 16, record_call);
    add(g_tasks[0]);
    TM(3, 100);
    TM(2);
    run_ms(60);   // about 46 song ticks at 120 bpm
    TM(1);
    const auto calls = positions_of(0);
    ASSERT_GE(calls.size(), 2u);
    // The first call comes 5 ticks after the locate and the next 16 later. Counting on from a
    // start at 0, as 1, 17, 33, would have given 113 instead.
    EXPECT_EQ(calls[0], 105);
    EXPECT_EQ(calls[1], 121);
}

TEST_F(TimerTest, TheSeventeenthTaskIsRefusedAndChangesNothing)
{
    // The time-code output task of the extension holds one of the sixteen places.
    ASSERT_EQ(rec().taskCount, 1);
    for (int i = 0; i < 15; ++i) {
        set_task(g_tasks[i], static_cast<int16_t>(i), 1, record_call);
        ASSERT_GT(add(g_tasks[i]), 0);
    }
    set_task(g_tasks[16], 1, 1, record_call);
    EXPECT_EQ(TM(32, &g_tasks[16], 7), -1);
    EXPECT_EQ(rec().taskCount, 16);
    // One less than taskCount: the extension's own time-code output task takes a place but is not
    // counted among the musical ones.
    EXPECT_EQ(rec().musicalTickCount, 15);
}

TEST_F(TimerTest, NoTickWorkWhileTheLockIsHeldAndABurstAfterwards)
{
    TM(2);
    run_ms(10);
    const int32_t before = rec().time;
    // The lock is taken twice, so it has to nest. The inner hold is released first, and the value
    // from enter_rt_lock goes back to leave_rt_lock.
    const int16_t entered = enter_rt_lock();
    keld::lock_enter();   // through the extension's own entry too
    run_ms(50);
    EXPECT_EQ(rec().time, before);
    keld::lock_leave();
    leave_rt_lock(entered);
    run_ms(1);
    // 25 fps: one tick, 2 subframes, per millisecond; the held 50 ms are all made up.
    EXPECT_GE(rec().time - before, 2 * 50);
    EXPECT_LE(rec().time - before, 2 * 52);
    TM(1);
}

TEST_F(TimerTest, ABacklogOfMoreThanFiveSecondsIsDropped)
{
    TM(51, 19);
    TM(2);
    run_ms(40);
    const int32_t before = rec().time;
    keld::lock_enter();
    run_ms(6000);
    keld::lock_leave();
    run_ms(40);
    // Past 5 s of backlog the due milliseconds were dropped; only the second that came due
    // after that (and the 40 ms after the release) ran.
    EXPECT_GE(rec().time - before, 2 * 900);
    EXPECT_LE(rec().time - before, 2 * 1100);
    EXPECT_GE(rec().largestLateness, 5000);
    TM(1);
}

int g_stall_ms = 0;
void stall_once(TmTask*)
{
    if (g_stall_ms == 0) return;
    const int ms = g_stall_ms;
    // Cleared before the sleep, so that the ticks of the catch-up burst do not stall again.
    g_stall_ms = 0;
    plat::sleep_ms(static_cast<uint32_t>(ms));   // the thread is late by this much
}

TEST_F(TimerTest, AStalledThreadCatchesUpInABurst)
{
    set_task(g_tasks[0], 1, 1, stall_once);
    add(g_tasks[0]);
    TM(2);
    run_ms(10);
    const int32_t before = rec().time;
    const uint32_t start = plat::clock_ms();
    g_stall_ms = 300;
    run_ms(400);
    // The bounds come from the virtual time that really went by, not from the 400 ms asked for.
    const int32_t elapsed = static_cast<int32_t>(plat::clock_ms() - start);
    // Every millisecond of the stall was ticked afterwards.
    EXPECT_GE(rec().time - before, 2 * (elapsed - 3));
    EXPECT_LE(rec().time - before, 2 * (elapsed + 10));
    TM(1);
}

TEST_F(TimerTest, TheClockRunsAcrossTheMillisecondWrap)
{
    TM(2);
    const int32_t before = rec().time;
    run_ms(5000);   // the clock starts 4096 ms before the wrap
    // 5000 - 4096 leaves the clock about 904 ms past zero, so a value below kNearWrap shows that
    // it did wrap.
    EXPECT_LT(plat::clock_ms(), kNearWrap);
    EXPECT_NEAR(rec().time - before, 10000, 4);
    EXPECT_NEAR(rec().position, 3840, 4);   // 120 bpm: 768 ticks a second
    TM(1);
}

TEST_F(TimerTest, TheFreeRunningCounterWrapsPastTheLargestNumber)
{
    // A tick at 25 fps adds 2 subframes: INT32_MAX - 1 goes to INT32_MAX and then to INT32_MIN.
    // Calling the tick directly moves the counter by exactly one step.
    rec().freeRunning = INT32_MAX - 1;
    keld::run_timer_tick();
    EXPECT_EQ(int32_t{rec().freeRunning}, INT32_MIN);  // a copy: the cell is not aligned
    EXPECT_EQ(keld::free_running_count(), INT32_MIN);
    keld::run_timer_tick();
    EXPECT_EQ(keld::free_running_count(), INT32_MIN + 2);
}

TEST_F(TimerTest, ClockFunctionsRunOnlyWhileStoppedAtTheSongTempo)
{
    g_tasks[0].clock = count_clock;
    g_tasks[0].divider = 2;
    add(g_tasks[0]);
    run_ms(1000);
    EXPECT_NEAR(g_clocks, 384, 2);   // 768 idle ticks a second, every second one
    TM(2);
    // Zeroed after the start, so that idle ticks from before it are not counted.
    g_clocks = 0;
    run_ms(100);
    EXPECT_EQ(g_clocks, 0);
    TM(1);
}

TEST_F(TimerTest, RemovingATaskWhileRunningStopsTheClockAndKeepsTheStopTime)
{
    set_task(g_tasks[0], 1, 1, record_call);
    const int16_t id = add(g_tasks[0]);
    TM(2);
    run_ms(20);
    ASSERT_EQ(TM(33, static_cast<int>(id)), 0);
    // The test has removed the task itself, so TearDown has nothing left to remove.
    ids_.clear();
    EXPECT_EQ(rec().running, 0);
    const int32_t time = rec().time;
    run_ms(20);
    EXPECT_EQ(rec().time, time);
    // Marker 8 holds the stop time with the top bit set as the real-time mark. Going through
    // int32_t makes the value negative and sign-extends it, as the service returns it.
    EXPECT_EQ(TM(35, 8, 1), static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(time) | 0x80000000u)));
    EXPECT_EQ(TM(33, static_cast<int>(id)), -1);
}

TEST_F(TimerTest, DeferredCommandsRunAfterTheTickOldestFirst)
{
    // With the lock held no tick can run between the three calls, so the commands are all queued
    // before the first is carried out.
    keld::lock_enter();
    ASSERT_TRUE(keld::defer_command(3, 1536));
    ASSERT_TRUE(keld::defer_command(2));
    // Play meets a clock that command 2 has already started, where TM(0) is refused; the position
    // therefore goes on from 1536.
    ASSERT_TRUE(keld::defer_command(0));
    keld::lock_leave();
    run_ms(5);
    ASSERT_GE(notices().size(), 2u);
    EXPECT_EQ(notices()[0].code, 3);
    EXPECT_EQ(notices()[0].b, 1536);
    EXPECT_EQ(notices()[1].code, 2);
    EXPECT_EQ(rec().running, 1);
    EXPECT_GT(rec().position, 1536);
    EXPECT_EQ(rec().deferredCount, 0);
    TM(1);
}

TEST_F(TimerTest, ACycleJumpReturnsToTheLeftLocator)
{
    TM(5, 384, 768);
    TM(7, 1);
    TM(3, 700);
    TM(2);
    // From 700 it takes 68 ticks to reach 768; the remaining 85 or so lead from 384 to about 469.
    run_ms(200);   // about 150 ticks: past the right locator once
    TM(1);
    EXPECT_GE(rec().position, 384);
    EXPECT_LT(rec().position, 768);
    EXPECT_EQ(rec().cycleJumpPending, 0);
    TM(7, 0);
}

}  // namespace

namespace {

void stop_at_100(TmTask*)
{
    // An exact comparison is enough because a divider of 1 calls the task on every song tick, so
    // 100 is not skipped.
    if (time_record().position == 100) TM(1);
}

TEST_F(TimerTest, ATaskStopsTheClockFromInsideATickWithoutWaitingForItself)
{
    set_task(g_tasks[0], 1, 1, stop_at_100);
    add(g_tasks[0]);
    TM(2);
    run_ms(200);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().position, 100);
    // Idle time grows by 2 subframes a millisecond while stopped. Had the stop waited for its own
    // tick to end, this would stand still.
    const int32_t idle = rec().idleTime;
    run_ms(100);
    EXPECT_GE(rec().idleTime - idle, 2 * 98);   // the timer went on at once
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back().code, 1);
}

// Once asked, a task calls a transport service in the tick after another thread has raised the
// lock counter, which then waits for the tick to end; the virtual time the call took.
std::atomic<intptr_t (*)()> g_service_in_tick{nullptr};
std::atomic<bool> g_enter_now{false};
std::atomic<bool> g_service_done{false};
std::atomic<uint64_t> g_service_ns{0};
void service_while_entering(TmTask*)
{
    // The exchange takes the request away, so each one is served in a single tick.
    intptr_t (*service)() = g_service_in_tick.exchange(nullptr);
    if (service == nullptr) return;
    g_enter_now = true;
    std::atomic_ref<int32_t> counter(time_record().lockCounter);
    // Waits until the other thread shows in the lock counter on top of the tick's own hold. The
    // number of spins is limited, so a thread that never comes cannot hang the test.
    for (long spin = 0; spin < 100'000'000 && counter.load() < 2; ++spin) std::this_thread::yield();
    const uint64_t before = plat::VirtualClock::instance().now_ns();
    service();
    g_service_ns = plat::VirtualClock::instance().now_ns() - before;
    // Set last, so that a test that sees it also finds the measured time in g_service_ns.
    g_service_done = true;
}

TEST_F(TimerTest, AServiceCalledInATickNeverWaitsForAThreadEnteringTheLock)
{
    set_task(g_tasks[0], 1, 1, service_while_entering);
    add(g_tasks[0]);
    // Enters and leaves the lock over and over while g_enter_now is set. The jthread's destructor
    // asks it to stop and joins it before the fixture's TearDown runs.
    const std::jthread other([](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            if (!g_enter_now.load()) {
                std::this_thread::yield();
                continue;
            }
            TM(52, 1);
            TM(52, 0);
        }
    });
    struct Case {
        const char* name;
        intptr_t (*service)();
    };
    for (const Case& c : {Case{"stop", [] { return TM(1); }}, Case{"locate", [] { return TM(3, 500); }}}) {
        // Cleared before the service is handed over; a flag left from the previous case would end
        // the wait below at once.
        g_service_done = false;
        TM(2);
        g_service_in_tick = c.service;
        for (int ms = 0; ms < 3000 && !g_service_done.load(); ++ms) run_ms(1);
        g_enter_now = false;
        TM(1);
        EXPECT_TRUE(g_service_done.load()) << c.name;
        EXPECT_LT(g_service_ns.load(), 1'000'000u) << c.name << ": longer than a tick";
    }
}

TEST_F(TimerTest, ASleepTimeOutsideOneMillisecondToOneSecondIsRefused)
{
    for (int32_t ms : {0, -5, 1001, INT32_MIN}) EXPECT_EQ(TM(51, ms), -1) << ms;
    // The thread goes on with the sleep it had.
    TM(2);
    const int32_t time = rec().time;
    run_ms(50);
    EXPECT_GE(rec().time - time, 2 * 40);
    TM(1);
    // Both ends of the range are accepted, and the last call leaves the sleep at 1 ms.
    EXPECT_EQ(TM(51, 1000), 0);
    EXPECT_EQ(TM(51, 1), 0);
}

}  // namespace

namespace {

int g_starts = 0;
void count_start() { ++g_starts; }

TEST_F(TimerTest, AddingATaskWhileRunningStopsTheClockButTellsOfAStart)
{
    g_starts = 0;
    g_tasks[0].start = count_start;
    g_tasks[0].divider = 1;
    TM(2);
    run_ms(20);
    // Drops the notice of the test's own start. The task was not registered then either, so the
    // one start counted below comes from adding it.
    notices().clear();
    add(g_tasks[0]);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(g_starts, 1);
    std::vector<int32_t> codes;
    for (const Notice& n : notices()) codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 3, 2}));   // stop, locate, start notification
}

std::vector<uint8_t> g_click_notes;
int32_t record_click_note(uint8_t note)
{
    g_click_notes.push_back(note);
    return 0;
}

TEST_F(TimerTest, TheInternalClickHookHearsBeatsAndBarStarts)
{
    g_click_notes.clear();
    auto** services = reinterpret_cast<void**>(MEM(4));
    auto* cell = static_cast<ClickHookFn*>(services[kServiceClickHook]);
    // The service table holds the address of the hook's cell. The old hook is kept and put back
    // once the clock has stopped, so later tests do not call into this one.
    const ClickHookFn kept = *cell;
    *cell = record_click_note;
    rec().clickOn = 1;
    TM(3, 0);
    TM(2);
    run_ms(2100);   // a whole 4/4 bar and the next downbeat
    TM(1);
    rec().clickOn = 0;
    *cell = kept;
    // Beats are 500 ms apart, so 2100 ms hold five: 0x41 on the two bar starts and 0x82 on the
    // three beats between.
    EXPECT_EQ(g_click_notes, (std::vector<uint8_t>{0x41, 0x82, 0x82, 0x82, 0x41}));
}

}  // namespace

namespace {

TEST_F(TimerTest, SteppingWhileStoppedMovesByTicksOrBySubframes)
{
    TM(3, 1000);
    notices().clear();
    ASSERT_EQ(TM(4, 3), 0);
    EXPECT_EQ(rec().position, 1003);
    const int32_t time = rec().time;
    // The top bit makes the step count timer ticks instead of song ticks: 10 steps of 2 subframes
    // are 20. The notice tells the unit in a and the count, without that bit, in b.
    ASSERT_EQ(TM(4, static_cast<int32_t>(0x80000000u | 10)), 0);
    EXPECT_EQ(rec().time, time + 20);
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_EQ(notices()[0].code, 4);
    EXPECT_EQ(notices()[0].a, 0);
    EXPECT_EQ(notices()[1].a, 1);
    EXPECT_EQ(notices()[1].b, 10);
    EXPECT_EQ(TM(4, 0), -1);
    TM(2);
    EXPECT_EQ(TM(4, 1), -1);   // not while running
    TM(1);
}

}  // namespace
