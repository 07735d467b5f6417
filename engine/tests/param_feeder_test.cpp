// Parameter kinds and automation through SM_setParam and the feeder, on an engine opened on a
// fake driver (blocks of 256 frames at 44.1 kHz): the conversions into the strips, the master
// and its effect slots, the target checks, changes queued at sample times and applied when the
// audio reaches them, and the windows the host's feeder is asked for.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/api/param_feeder.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace param_feeder_test {

using engine_test::TestPlugin;
constexpr int32_t kBlock = 256;

std::vector<std::pair<int32_t, int32_t>> windows;
int32_t answer = 1;
bool reportChanges = false;   // the feeder reports two gain changes, at 99 and at 100
int32_t feeder(int32_t from, int32_t to) {
    windows.emplace_back(from, to);
    if (reportChanges) {
        SM_setTimeStamp(99);
        SM_setParam(3, 1, 0, 0x4000, 0);
        SM_setTimeStamp(100);
        SM_setParam(2, 1, 0, 0x4000, 0);
        SM_setTimeStamp(-1);
    }
    return answer;
}

class Params : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4), 1);
        m = smEngine.trackManager;
        f = smEngine.paramFeeder;
        ASSERT_NE(f, nullptr);
        windows.clear();
        answer = 1;
        reportChanges = false;
    }
    void TearDown() override {
        SM_setTimeStamp(-1);
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    SmChannelStrip& strip(int32_t c) { return m->channels[c]->strip; }
    // A located feeder with the transport running at 0.
    void runFromZero() {
        ASSERT_EQ(SM_setParamFeeder(feeder), 1);
        ASSERT_EQ(SM_posit(0), 0);
        ASSERT_EQ(SM_locateParamFeeder(0), 1);
        ASSERT_EQ(SM_start(), 0);
    }
    SmTrackManager* m = nullptr;
    SmParamFeeder* f = nullptr;

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(Params, KindsConvertTheHostsIntegersIntoTheirTargets) {
    struct GainCase {
        int32_t value;
        float gain;
    };
    const GainCase gains[] = {{0x4000, 1.0f}, {0x3FFF, static_cast<float>(16383 * 6.103701895199438e-05)},
                              {32767, 2.0f}, {0, 0.0f}};
    for (const GainCase& c : gains) {
        SM_setParam(1, 1, c.value, c.value, 0);
        EXPECT_EQ(strip(1).gainLeft, c.gain) << c.value;
        EXPECT_EQ(strip(1).gainRight, c.gain) << c.value;
        SM_setParam(0, 15, c.value, 0x4000, 0);
        EXPECT_EQ(smEngine.master->portGain[0], c.gain) << c.value;
        EXPECT_EQ(smEngine.master->portGain[1], 1.0f) << c.value;
    }
    EXPECT_NEAR(16383 * 6.103701895199438e-05, 32766.0 / 32767.0, 1e-12);

    float low = 0.0f, high = 0.0f;
    SM_setParam(2, 8, 0, 32767, 1);
    strip(2).getBandRange(1, &low, &high);
    EXPECT_EQ(low, 20.0f);
    EXPECT_EQ(high, 16000.0f);
    SM_setParam(2, 8, 32767, 0, 1);
    strip(2).getBandRange(1, &low, &high);
    EXPECT_EQ(low, 0.0f) << "a low end above the high one goes 20 below it";
    EXPECT_EQ(high, 20.0f);
    SM_setParam(2, 8, -1, 16383, 1);
    strip(2).getBandRange(1, &low, &high);
    EXPECT_EQ(low, 0.0f) << "-1 keeps the end";
    EXPECT_EQ(high, static_cast<float>(16383 * 3.051850947599719e-05 * 15980.0f + 20.0f));

    SM_setParam(3, 9, 16384, 0, 5);
    EXPECT_EQ(strip(3).sendLevel[5], static_cast<float>(16384 * 3.051850947599719e-05));
    SM_setParam(3, 10, 9, 0, 5);
    EXPECT_EQ(strip(3).sendOn[5], 1);
    SM_setParam(0, 16, 1, 0, 0);
    EXPECT_TRUE(smEngine.master->monoMain.load());
    EXPECT_TRUE(smEngine.keptMonoMain) << "kept for the next open";
    SM_setParam(0, 16, 0, 0, 0);
    SM_setParam(0, 14, 32767, 0, 6);
    EXPECT_EQ(smEngine.master->sendReturnLevel[6], 1.0f);

    // Kind 19 carries a pointer: into a master insert slot with value2 set, else a send slot.
    TestPlugin insert(TestPlugin::Gain), send(TestPlugin::MonoIn);
    SM_setParam(0, 19, reinterpret_cast<intptr_t>(insert.record()), 1, 2);
    SM_setParam(0, 19, reinterpret_cast<intptr_t>(send.record()), 0, 4);
    SM_setParam(0, 18, 1, 0, 2);
    SM_setParam(0, 13, 1, 0, 4);
    EXPECT_TRUE(slotIsOn(true, 2));
    EXPECT_TRUE(slotIsOn(false, 4));
    SM_setParam(0, 13, 0, 0, 4);
    EXPECT_FALSE(slotIsOn(false, 4));
    SM_setParam(0, 19, 0, 1, 2);
    SM_setParam(0, 19, 0, 0, 4);
    EXPECT_FALSE(slotIsOn(true, 2));

    // Failed target checks change nothing.
    const float before = strip(1).gainLeft;
    SM_setParam(4, 1, 0x4000, 0x4000, 0);     // channel 4 of 4
    SM_setParam(-1, 1, 0x4000, 0x4000, 0);
    SM_setParam(0, 14, 0, 0, 8);             // send bus 8
    SM_setParam(2, 15, 0, 0, 0);             // port 2 of 2
    SM_setParam(1, 21, 0x4000, 0, 0);        // no such kind
    EXPECT_EQ(strip(1).gainLeft, before);
    EXPECT_EQ(smEngine.master->sendReturnLevel[6], 1.0f);
    EXPECT_EQ(smEngine.master->portGain[2], 1.0f);

    ASSERT_EQ(SM_addSubmixerChannel(0), 1);
    SM_setSubmixerParam(0, 1, 32767, 0, 0);
    EXPECT_EQ(m->submixers[0]->gainLeft, 2.0f);
    SM_setSubmixerParam(1, 1, 0, 0, 0);       // no submixer 1
    EXPECT_EQ(m->submixers[0]->gainLeft, 2.0f);
}

TEST_F(Params, TimedChangesWaitForTheirSampleAndKeepTheOrderOfTheCalls) {
    runFromZero();
    SM_setTimeStamp(1000);
    SM_setParam(0, 1, 0x4000, 0x4000, 0);
    SM_setParam(0, 1, 32767, 32767, 0);      // same time: applied after the first, so it remains
    SM_setParam(0, 9, 32767, 0, 2);          // another kind: at the periodic tick
    SM_setSubmixerParam(5, 1, 0, 0, 0);      // no such submixer: not queued
    SM_setTimeStamp(-1);
    const float gain = strip(0).gainLeft;
    feederAdvance(kBlock * 3);              // the blocks up to 768
    EXPECT_EQ(strip(0).gainLeft, gain);
    feederAdvance(kBlock);                  // the block that reaches 1024
    EXPECT_EQ(strip(0).gainLeft, 2.0f);
    EXPECT_EQ(strip(0).sendLevel[2], 0.0f) << "other kinds wait for the tick";
    feederTick(false);
    EXPECT_EQ(strip(0).sendLevel[2], static_cast<float>(32767 * 3.051850947599719e-05));

    // A locked parameter's queued changes are skipped; a later one is applied.
    SM_setTimeStamp(2000);
    SM_setParam(1, 1, 0, 0, 0);
    EXPECT_EQ(SM_lockAutomation(1, 1, 1, 0), 1);
    EXPECT_EQ(SM_lockAutomation(1, 0, 1, 0), 0) << "on = 0 does nothing";
    SM_setTimeStamp(2100);
    SM_setParam(1, 1, 0x4000, 0, 0);
    SM_setTimeStamp(-1);
    const float left = strip(1).gainLeft;
    feederAdvance(2050 - 1024);
    EXPECT_EQ(strip(1).gainLeft, left) << "the locked change was skipped";
    feederAdvance(150);
    EXPECT_EQ(strip(1).gainLeft, 1.0f);
    EXPECT_EQ(strip(1).gainRight, 0.0f);

    // Moving back lets a change due later wait again.
    SM_setTimeStamp(2300);
    SM_setParam(2, 1, 0, 0, 0);
    SM_setTimeStamp(-1);
    feederRetreat(500);
    feederAdvance(300);
    EXPECT_NE(strip(2).gainLeft, 0.0f);
    feederAdvance(300);
    EXPECT_EQ(strip(2).gainLeft, 0.0f);
}

TEST_F(Params, TheFeederIsAskedOneLookAheadInFront) {
    const int32_t ahead = smEngine.outputLatency + 11025;   // the output latency and 250 ms at 44.1 kHz
    ASSERT_EQ(SM_locateParamFeeder(0), 0) << "nothing without a callback";
    SM_setTimeStamp(500);
    ASSERT_EQ(SM_setParamFeeder(feeder), 1);
    EXPECT_EQ(smEngine.timeStamp.load(), -1) << "installing resets the time stamp";

    ASSERT_EQ(SM_posit(4000), 0);
    ASSERT_EQ(SM_locateParamFeeder(-1), 1);   // the located position
    ASSERT_EQ(windows, (std::vector<std::pair<int32_t, int32_t>>{{4000, 4000 + ahead}}));
    feederTick(false);
    EXPECT_EQ(windows.size(), 1u) << "stopped: the periodic tick asks nothing";
    ASSERT_EQ(SM_start(), 4000);
    m->words.current = 4000 - 1;
    feederTick(false);
    EXPECT_EQ(windows.size(), 1u) << "the next window is not due yet";
    m->words.current = 4000;
    feederTick(false);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1], std::make_pair(4000 + ahead, 4000 + 2 * ahead));
    answer = 0;                                 // not served: asked again next tick
    m->words.current = 4000 + ahead;
    feederTick(false);
    feederTick(false);
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[2], std::make_pair(4000 + 2 * ahead, 4000 + 3 * ahead));
    EXPECT_EQ(windows[3], windows[2]);

    // At a locate, what the feeder reports before the position is in place before the first
    // block; a change stamped at the position waits for that block.
    SM_stop();
    answer = 1;
    reportChanges = true;
    const float waiting = strip(2).gainLeft;
    ASSERT_EQ(SM_posit(100), 0);
    ASSERT_EQ(SM_locateParamFeeder(100), 1);
    EXPECT_EQ(strip(3).gainLeft, 0.0f);
    EXPECT_EQ(strip(2).gainLeft, waiting);
    feederAdvance(kBlock);
    EXPECT_EQ(strip(2).gainLeft, 0.0f);
}

TEST_F(Params, ATimedChangeWithoutAFeederAppliesAtOnce) {
    SmParamFeeder* feederObject = smEngine.paramFeeder;
    smEngine.paramFeeder = nullptr;
    SM_setTimeStamp(5000);
    SM_setParam(0, 1, 32767, 32767, 0);
    SM_setTimeStamp(-1);
    EXPECT_EQ(strip(0).gainLeft, 2.0f);
    EXPECT_EQ(SM_lockAutomation(1, 1, 0, 0), 0);
    EXPECT_EQ(SM_setParamFeeder(feeder), 0);
    smEngine.paramFeeder = feederObject;
}

}  // namespace param_feeder_test
