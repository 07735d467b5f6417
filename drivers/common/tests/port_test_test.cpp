/*
 * Tests PortTest against a scripted engine: kSyncEngine notes each request in g and returns the
 * answers a test has put there. The fixture resets g and prepares a 16-bit stereo output record
 * before each test. After openPort, one path runs detectBufferSize, where g.arrival plays the
 * sound card; the other runs startSync, then publish to move the position record and tick, and
 * finally finishSync for the verdict. No device thread is involved, so between two calls nothing
 * changes by itself.
 */
#include "drivers/common/port_test.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/common/wave_engine.h"
#include "platform/base/clock.h"

namespace port_test_test {

// The sync port of a scripted engine: measurements answer from a function of the size, the
// position record and underrun flag are the test's to write.
struct SyncEngine {
    // The defaults describe an engine where all goes well: requests are accepted and
    // returnedAnswer 1 says that buffers came back. A test overrides only the answer it is about.
    int32_t openAnswer = 0, openSystemError = 0, allocateAnswer = 0, returnedAnswer = 1, syncStartAnswer = 0;
    // The same arrival for each size means there is no jump for the search to find.
    std::function<int32_t(int32_t bytes)> arrival = [](int32_t) { return 20; };
    int32_t allocatedFrames = 0, allocatedCount = 0, openedIndex = 0, closes = 0, releases = 0, probes = 0;
    std::vector<int32_t> syncStarts, syncStops;
    WePositionRecord position{};
    int32_t underrun = 0;
} g;
// Only the addresses of these three leave the engine, through its query entry. Their contents do
// not follow the frames and count that were allocated.
WaveBufferList g_list{};
WaveBufferItem g_items[4] = {};
uint8_t g_data[16] = {};

// The entries stand in the same order as in fake::kEngine. The lambdas capture nothing, since g is
// at namespace scope, and the last entry is null, so this engine offers no completion callback.
const WaveEngine kSyncEngine{
    [](int32_t code, int32_t arg, void* data) -> int32_t {
        auto* record = static_cast<int32_t*>(data);
        switch (code) {
        case WE_SYNC_START:
            g.syncStarts.push_back(arg);
            // In measure mode record[0] brings the size in bytes and record[1] takes the arrival
            // back. In loop mode the record is left alone. The arrival is written even when the
            // start is then answered with an error.
            if (arg & kSyncMeasureMode) record[1] = g.arrival(record[0]);
            return g.syncStartAnswer;
        case WE_SYNC_RETURNED: return g.returnedAnswer;
        // The stop is answered with -1 even in the case that expects verdict 0, so this answer
        // must not turn a measurement into a failure.
        case WE_SYNC_STOP: g.syncStops.push_back(arg); return -1;
        case kEngineCandidateProbe: ++g.probes; return 0;
        default: return 0;
        }
    },
    [](int32_t index, WavePortParams*, int32_t* systemError, int16_t*, int32_t) -> int32_t {
        g.openedIndex = index;
        *systemError = g.openSystemError;
        return g.openAnswer;
    },
    [](int32_t, int32_t) -> int32_t { return ++g.closes, 0; },
    [](int32_t, int32_t, int32_t frames, int32_t count) -> int32_t {
        g.allocatedFrames = frames;
        g.allocatedCount = count;
        return g.allocateAnswer;
    },
    [](int32_t, int32_t) -> int32_t { return ++g.releases, 0; },
    [](int32_t, WeStartRecord*) -> int32_t { return 0; },
    []() -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t code, int32_t, int32_t) -> void* {
        switch (code) {
        case WE_POSITION_RECORD: return &g.position;
        case WE_UNDERRUN_FLAG: return &g.underrun;
        case WE_BUFFER_LIST: return &g_list;
        case WE_BUFFER_ITEMS: return g_items;
        case WE_BUFFER_DATA: return g_data;
        default: return nullptr;
        }
    },
    nullptr,
};

class PortTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g outlives the fixture, so without this the counters, answers and arrival function of
        // one test would reach the next.
        g = SyncEngine{};
        settings = fake::portRecord("Out A", false, 2, 2048);
        settings.format.bitsPerSample = 16;
        // Six differs from the four buffers of measure mode, so the opening test can see which
        // source the count came from.
        settings.bufferCount = 6;
        // Rows 3 and 4, 44100 and 48000 Hz, carry the 16-bit bit 1. The others carry 2, a width
        // this port does not use, so a rate list that ignored the width would show.
        for (int i = 0; i < kRateCount; ++i) settings.capabilities[i] = {uint16_t(i == 3 || i == 4 ? 1 : 2), kRateTable[i]};
    }
    // A new position the engine publishes: frames on, time on.
    void publish(int32_t frames, int32_t ms) {
        // At 44100 Hz, 441 frames last exactly 10 ms, so publish(441, 10) is a step in time and
        // any other ms value is its deviation. The time is the record's own; the virtual clock
        // does not move.
        g.position.position += frames;
        g.position.time += ms;
        EXPECT_EQ(test.syncTick(), 0);
    }
    void startSync() {
        // A failing ASSERT leaves only this helper, and the test body would carry on, so the first
        // failure reported is the one to look at.
        ASSERT_EQ(test.openPort(&settings, kSyncLoopMode, 44100), 0u);
        ASSERT_EQ(test.startSync(1, 30), 0);
        for (int i = 0; i < 4; ++i) publish(441, 10);   // three warm-up steps and the first measured one
        ASSERT_EQ(test.syncLost, 0);
    }

    // Declared before test, so the virtual clock is already in force when PortTest is constructed
    // and still there when it is destroyed.
    plat::VirtualClockScope clock{0, 1000};
    WavePortSettings settings{};
    PortTest test{&kSyncEngine};
};

TEST_F(PortTestTest, APortThatCannotBeTestedIsRefusedBeforeTheEngineSeesIt) {
    struct Case {
        const char* name;
        std::function<void(WavePortSettings&)> change;
        int32_t rate;
        uint32_t code;
    };
    const Case cases[] = {
        {"mono", [](WavePortSettings& s) { s.format.channels = 1; }, 44100, kPortTestMono},
        {"rate 0", [](WavePortSettings&) {}, 0, kPortTestNoRate},
        {"4 bits", [](WavePortSettings& s) { s.format.bitsPerSample = 4; }, 44100, kPortTestFewBits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so one defect does not carry over into the next case.
        WavePortSettings s = settings;
        c.change(s);
        EXPECT_EQ(test.openPort(&s, kSyncMeasureMode, c.rate), c.code);
    }
    EXPECT_EQ(test.openPort(nullptr, kSyncMeasureMode, 44100), kPortTestNoSettings);
    // openedIndex is 0 after SetUp and the engine's open entry overwrites it. The check depends on
    // kSyncPortIndex being other than 0.
    EXPECT_EQ(g.openedIndex, 0);   // never asked
}

TEST_F(PortTestTest, OpeningTakesTheSyncPortWithTheBuffersOfTheMode) {
    ASSERT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), 0u);
    EXPECT_EQ(g.openedIndex, kSyncPortIndex);
    // 65536 bytes at 4 bytes per frame are 16384 frames, so each buffer can hold the largest size
    // the search reaches.
    EXPECT_EQ(g.allocatedFrames, 65536 / 4);
    EXPECT_EQ(g.allocatedCount, 4);
    // Rates whose width mask has the 16-bit bit.
    EXPECT_EQ(test.rates[0], 44100);
    EXPECT_EQ(test.rates[1], 48000);
    EXPECT_EQ(test.rates[2], 0);
    EXPECT_EQ(test.closePort(), 0);
    EXPECT_EQ(g.releases, 1);
    EXPECT_EQ(g.closes, 1);

    // Slot 3 belongs to 44100 Hz and the other slots keep 2048, so 1024 proves that loop mode
    // takes the length by rate.
    settings.bufferFrames[3] = 1024;
    ASSERT_EQ(test.openPort(&settings, kSyncLoopMode, 44100), 0u);
    EXPECT_EQ(g.allocatedFrames, 1024);
    EXPECT_EQ(g.allocatedCount, 6);
}

TEST_F(PortTestTest, EngineRefusalsAreAnsweredAndLeaveNoPortOpen) {
    g.openAnswer = int32_t(0xFF230105);
    g.openSystemError = 4;
    EXPECT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), 0xFF230105u);
    EXPECT_EQ(test.systemError, 4);
    EXPECT_EQ(test.closePort(), 0);
    // The engine never opened the port, so closePort must not pass a close on to it.
    EXPECT_EQ(g.closes, 0);

    g.openAnswer = 0;
    g.allocateAnswer = -1;
    EXPECT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), kPortTestBuffers);
    // Here the open had succeeded before the allocation failed, so openPort itself has to close
    // the port again. The closePort below must then not close it a second time.
    EXPECT_EQ(g.closes, 1);
    EXPECT_EQ(test.closePort(), 0);
    EXPECT_EQ(g.closes, 1);
}

TEST_F(PortTestTest, SizesBecomeWholeBlocksOfNinetyTo190Ms) {
    ASSERT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), 0u);
    struct Case {
        int32_t bytes, frames;
    };
    // 11028 bytes are 2757 frames, within 4 of 4 x 689: 2756 (62 ms), doubled. One frame is
    // within 4 of 0 x 689 and so becomes 2756 as well.
    for (const Case c : {Case{11028, 5512}, {4096, 4096}, {65536, 8192}, {4, 5512}, {0, 0}, {2, 0}}) {
        SCOPED_TRACE(c.bytes);
        // 4096 bytes are 1024 frames or 23 ms and are doubled twice to 4096, 93 ms. 65536 bytes
        // are 16384 frames or 371 ms and are halved to 8192, 186 ms. 2 bytes are less than one
        // frame and give 0.
        EXPECT_EQ(test.normaliseSize(c.bytes), c.frames);
    }
}

TEST_F(PortTestTest, TheSearchWalksForwardWhileArrivalsHoldAndBacksOffAtAJump) {
    ASSERT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), 0u);
    int32_t frames = 0;
    // Never changing: forward to the largest size, failed, forward only: 4096 frames.
    EXPECT_EQ(test.detectBufferSize(0, &frames), 0u);
    EXPECT_EQ(frames, 4096);
    EXPECT_EQ(test.stepsForward, 127);
    EXPECT_EQ(test.stepsBack, 0);
    EXPECT_EQ(test.detectedBytes, 65536);
    EXPECT_EQ(g.probes, kCandidateCount);
    EXPECT_EQ(test.candidates[kCandidateCount - 1].done, 1);

    // The card's own buffering shows from 8192 bytes on: the search steps back and halves
    // its step until it is below 8, ending just under the jump.
    test.reset();
    ASSERT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), 0u);
    // Arrivals jump from 20 to 60 at 8192 bytes, which gives the search an edge to close in on.
    g.arrival = [](int32_t bytes) { return bytes >= 8192 ? 60 : 20; };
    EXPECT_EQ(test.detectBufferSize(0, &frames), 0u);
    EXPECT_GT(test.stepsBack, 0);
    EXPECT_LT(test.detectedBytes, 8192);
    // Together with the line above this allows 8184 to 8191 bytes, the width of the last step.
    EXPECT_GE(test.detectedBytes, 8192 - 8);
    // 2046 or 2047 frames lie within 4 of 8 x 256: 1024 frames (23 ms), doubled twice.
    EXPECT_EQ(frames, 4096);
}

TEST_F(PortTestTest, AFailingMeasurementIsAnsweredAtOnce) {
    ASSERT_EQ(test.openPort(&settings, kSyncMeasureMode, 44100), 0u);
    g.syncStartAnswer = int32_t(0xFE590707);
    int32_t frames = -1;
    EXPECT_EQ(test.detectBufferSize(0, &frames), 0xFE590707u);
    // The -1 set beforehand is still there, so a failed measurement does not write a size. No
    // candidate is probed either.
    EXPECT_EQ(frames, -1);
    EXPECT_EQ(g.probes, 0);
}

TEST_F(PortTestTest, SyncStepsOffByEightMsCountUnlessMadeGoodAtOnce) {
    startSync();
    EXPECT_EQ(g.syncStarts, std::vector<int32_t>{kSyncLoopMode});
    publish(441, 20);   // 10 ms late
    EXPECT_EQ(test.syncLost, 1);
    // The deviation of -10 cancels the +10 of the step before, so the sum returns to 0 and the
    // loss is taken back.
    publish(441, 0);    // 10 ms early: forgiven
    EXPECT_EQ(test.syncLost, 0);
    EXPECT_EQ(test.deviationSum, 0);
    // Exactly 8 ms already counts as lost, and the 7 ms of the next step does not, which pins the
    // limit from both sides.
    publish(441, 18);   // 8 ms late
    EXPECT_EQ(test.syncLost, 1);
    publish(441, 17);   // 7 ms late: in sync
    EXPECT_EQ(test.syncLost, 1);
    // One measured step from startSync and the four published here.
    EXPECT_EQ(test.storedSteps, 5);
    EXPECT_EQ(test.framesAdvanced, 5 * 441);
    EXPECT_EQ(test.finishSync(), kPortTestSyncLost);
    EXPECT_EQ(g.syncStops, std::vector<int32_t>{kSyncLoopMode});
    EXPECT_EQ(test.syncTick(), -1);
}

TEST_F(PortTestTest, TheVerdictOfASyncMeasurement) {
    struct Case {
        const char* name;
        int32_t underrun, returned;
        uint32_t verdict;
    };
    for (const Case c : {Case{"passed", 0, 1, 0u}, {"a lost buffer", 1, 1, kPortTestSyncLost},
                         {"nothing came back", 0, 0, kPortTestNothingReturned}}) {
        SCOPED_TRACE(c.name);
        // Port, counters and position start afresh for each case, because startSync opens the port
        // again and expects no lost steps.
        test.reset();
        g.position = {};
        startSync();
        g.underrun = c.underrun;
        // The tick inside publish has to notice the underrun flag, count it in buffersLost and
        // clear it, so that one underrun is not counted again by the next tick.
        publish(441, 10);
        EXPECT_EQ(g.underrun, 0);
        EXPECT_EQ(test.buffersLost, c.underrun);
        g.returnedAnswer = c.returned;
        EXPECT_EQ(test.finishSync(), c.verdict);
        EXPECT_EQ(test.syncPassed, c.verdict == 0 ? 1 : 0);
    }
    // The loop has already finished the last measurement, so a further call has nothing to judge
    // and answers -1.
    EXPECT_EQ(test.finishSync(), uint32_t(-1));
}

TEST_F(PortTestTest, TheMeasurementEndsWhenItsTimeIsOver) {
    startSync();
    clock->advance(29000);
    EXPECT_EQ(test.syncTick(), 0);
    // 29000 + 1100 = 30100 ms, just past the 30 seconds given to startSync. The steps published
    // there do not move this clock, so they take nothing off the time.
    clock->advance(1100);
    EXPECT_EQ(test.syncTick(), -2);
    EXPECT_TRUE(test.timeOver);
}

}  // namespace port_test_test
