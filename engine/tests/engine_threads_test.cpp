#include <gtest/gtest.h>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/master_processor.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

using engine_test::fakeThreadWork;

namespace {

// Any non-null address serves as the objects the threads hand their work to; the mixing
// thread's work goes to a real master, whose every mix of an inactive master ends in one
// output-ready signal.
char fakeObject;
std::atomic<int32_t> mixedHalves{0};
std::atomic<bool> standing{false};   // what the periodic thread is told about its work

class EngineThreads : public ::testing::Test {
protected:
    void SetUp() override {
        engine_test::resetFakeParts();
        smEngine.trackManager = reinterpret_cast<SmTrackManager*>(&fakeObject);
        mixedHalves = 0;
        smEngine.blockSize = 8;
        ASSERT_NE(createMaster(), nullptr);
        masterLinks.signalOutputReady = [] { ++mixedHalves; };
        smEngine.diskQueue = reinterpret_cast<SmDiskQueue*>(&fakeObject);
        standing = false;
        threadWork = SmThreadWork{engine_test::fakeServeDisk, engine_test::fakePeriodicSteps,
                                  [](SmTrackManager*) { return standing.load(); }};
    }
    void TearDown() override {
        stopEngineThreads();
        smEngine.trackManager = nullptr;
        destroyMaster(smEngine.master);
        masterLinks = SmMasterLinks{};
        smEngine.blockSize = 0;
        smEngine.diskQueue = nullptr;
        threadWork = savedWork_;
        smEngine.openFlag.store(0);
        while (engineLockDepth() > 0) lowerEngineLockDepth();
    }
    plat::VirtualClockScope clock_;
    SmThreadWork savedWork_ = threadWork;
};

TEST_F(EngineThreads, ThePeriodicWorkRunsEvery20msOnceResumedAndNotAfterTheStop) {
    startEngineThreads();
    ASSERT_TRUE(engineThreadsExist());
    clock_->advance(200);
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), 0) << "created suspended";

    resumeEngineThreads();
    clock_->advance(200);
    clock_->settle();
    const int32_t steps = fakeThreadWork.periodicSteps.load();
    EXPECT_GE(steps, 8);
    EXPECT_LE(steps, 10);
    EXPECT_EQ(fakeThreadWork.lockDepthSeen.load(), 1);
    EXPECT_EQ(engineLockDepth(), 0);
    EXPECT_EQ(smEngineLock.depth(), 0);

    stopEngineThreads();
    EXPECT_FALSE(engineThreadsExist());
    clock_->advance(200);
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), steps);
}

TEST_F(EngineThreads, WakesServeTheDiskQueueAndTheMixOneEachAndDoNothingAfterTheStop) {
    startEngineThreads();
    resumeEngineThreads();
    clock_->settle();
    wakeDiskThread();
    clock_->settle();
    wakeAudioProcThread();
    clock_->settle();
    wakeAudioProcThread();
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.diskServes.load(), 1);
    EXPECT_EQ(mixedHalves.load(), 2);

    stopEngineThreads();
    wakeDiskThread();
    wakeAudioProcThread();
    // The stop's own wakes serve nothing either.
    EXPECT_EQ(fakeThreadWork.diskServes.load(), 1);
    EXPECT_EQ(mixedHalves.load(), 2);
}

TEST_F(EngineThreads, StartAndStopInEveryOrderTheOpenAndCloseUse) {
    // A failed open stops threads it never resumed; a close stops running ones; a second
    // stop, or a stop before any start, finds nothing to do.
    stopEngineThreads();
    startEngineThreads();
    const uint32_t before = clock_->now_ms();
    stopEngineThreads();
    EXPECT_LT(clock_->now_ms() - before, 100u) << "threads never resumed end at once";
    EXPECT_EQ(fakeThreadWork.periodicSteps.load() + fakeThreadWork.diskServes.load() +
                  mixedHalves.load(), 0);
    stopEngineThreads();
    EXPECT_FALSE(engineThreadsExist());
    EXPECT_TRUE(engineThreadsStopping());

    startEngineThreads();
    EXPECT_FALSE(engineThreadsStopping());
    resumeEngineThreads();
    resumeEngineThreads();
    clock_->advance(50);
    stopEngineThreads();
    EXPECT_GT(fakeThreadWork.periodicSteps.load(), 0);
    startEngineThreads();
    resumeEngineThreads();
    clock_->advance(50);
    EXPECT_TRUE(engineThreadsExist());
}

TEST_F(EngineThreads, APausedOrScrubMarkedOrPositionUpdatingPeriodicThreadDoesNoWork) {
    startEngineThreads();
    resumeEngineThreads();
    pausePeriodicThread();
    ASSERT_TRUE(waitPeriodicThreadParked(100));
    const int32_t atPause = fakeThreadWork.periodicSteps.load();
    clock_->advance(200);
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), atPause);
    resumePeriodicThread();
    clock_->advance(100);
    clock_->settle();
    EXPECT_GT(fakeThreadWork.periodicSteps.load(), atPause);

    // The scrub player's mark: the thread runs, but its work finds another level held.
    raiseEngineLockDepth();
    clock_->settle();
    int32_t marked = fakeThreadWork.periodicSteps.load();
    clock_->advance(200);
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), marked);
    lowerEngineLockDepth();
    lowerEngineLockDepth();   // never below 0
    EXPECT_EQ(engineLockDepth(), 0);

    smEngine.master->updatingPosition = true;
    clock_->settle();
    marked = fakeThreadWork.periodicSteps.load();
    clock_->advance(200);
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), marked);

    // A paused thread still ends at the stop.
    pausePeriodicThread();
    stopEngineThreads();
    EXPECT_FALSE(engineThreadsExist());
}

TEST_F(EngineThreads, StandingThePeriodicThreadRunsOnlyWhenWokenAndWithWorkItKeepsItsPeriod) {
    standing = true;
    startEngineThreads();
    resumeEngineThreads();
    clock_->advance(500);
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), 0);
    wakePeriodicThread();
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), 0) << "the pass comes a period after the wake";
    clock_->advance(20);
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), 1);
    wakeDiskThread();   // what the disk thread did may leave work (a failure, a file not opened)
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.diskServes.load(), 1);
    clock_->advance(20);
    clock_->settle();
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), 2);
    clock_->advance(500);
    EXPECT_EQ(fakeThreadWork.periodicSteps.load(), 2);

    // Work to do (playing, reads to schedule): the 20 ms period again from the next wake.
    standing = false;
    wakePeriodicThread();
    clock_->settle();
    clock_->advance(200);
    clock_->settle();
    EXPECT_GE(fakeThreadWork.periodicSteps.load(), 2 + 9);
    EXPECT_LE(fakeThreadWork.periodicSteps.load(), 2 + 10);

    // A standing thread still parks for a pause and ends at once at the stop.
    standing = true;
    clock_->advance(40);
    clock_->settle();
    pausePeriodicThread();
    EXPECT_TRUE(waitPeriodicThreadParked(100));
    resumePeriodicThread();
    const uint32_t before = clock_->now_ms();
    stopEngineThreads();
    EXPECT_LT(clock_->now_ms() - before, 100u);
    EXPECT_FALSE(engineThreadsExist());
}

TEST_F(EngineThreads, ACloseWaitsAtMostOneSecondForALongDiskCall) {
    fakeThreadWork.diskCallMs = 5000;
    startEngineThreads();
    resumeEngineThreads();
    wakeDiskThread();
    clock_->advance(10);
    ASSERT_EQ(fakeThreadWork.diskServes.load(), 1);
    const uint32_t before = clock_->now_ms();
    stopEngineThreads();
    const uint32_t waited = clock_->now_ms() - before;
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 1200u);
    EXPECT_FALSE(engineThreadsExist());
    // The thread left running ends on its own once its call returns; nothing it touches is gone.
    clock_->advance(5000);
}

TEST_F(EngineThreads, LocksTakenBeforeTheStopAreGivenBackAndLocksAfterItAreHarmless) {
    startEngineThreads();
    lockEngine();
    lockDiskQueue();
    EXPECT_EQ(smEngineLock.depth(), 1);
    EXPECT_EQ(engineLockDepth(), 1);
    stopEngineThreads();
    lockEngine();   // after the stop: only the counter moves
    EXPECT_EQ(smEngineLock.depth(), 1);
    EXPECT_EQ(engineLockDepth(), 2);
    unlockEngine();
    EXPECT_EQ(smEngineLock.depth(), 1) << "the level from before the stop is still held";
    unlockEngine();
    unlockDiskQueue();
    EXPECT_EQ(smEngineLock.depth(), 0);
    EXPECT_EQ(engineLockDepth(), 0);
    unlockEngine();
    EXPECT_EQ(engineLockDepth(), 0);
}

TEST_F(EngineThreads, AudioPriorityAcceptsLevelsZeroToFourWhileOpen) {
    EXPECT_EQ(SM_setAudioPriority(2), 0) << "closed";
    smEngine.openFlag.store(1);
    startEngineThreads();
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {3, 1}, {4, 1}, {5, 0}, {-1, 0}};
    for (const auto& [level, answer] : cases) EXPECT_EQ(SM_setAudioPriority(level), answer) << level;
    EXPECT_EQ(SM_periodic(), 0);
}

TEST_F(EngineThreads, TheDeadlineWaitBacksOffUpTo40msAndEndsPastItsDeadlineAcrossTheWrap) {
    for (uint32_t start : {0u, 0xFFFFFF00u}) {
        plat::VirtualClock::uninstall();
        plat::VirtualClock::install(start);
        waitDeadlineStart(1);
        const uint32_t begun = plat::clock_ms();
        int steps = 1;
        while (!waitDeadlineStep()) ++steps;
        const uint32_t waited = plat::clock_ms() - begun;
        EXPECT_GE(waited, 1000u) << start;
        EXPECT_LT(waited, 1000u + 45u) << start;
        // 0 + 1 + ... + 39 = 780 ms, then 40 ms steps: about 46 steps, not a busy loop.
        EXPECT_GT(steps, 40) << start;
        EXPECT_LT(steps, 60) << start;
    }
}

}  // namespace
