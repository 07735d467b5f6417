// The strips' insert and dynamics slots with the test plug-ins, on an engine opened on a fake
// driver (blocks of 256 frames, every strip on the main pair): what a slot accepts, the order
// and buffers of the chain, stereo pairs, the latency figure and its restarts, the dynamics
// slot, and the idle run that keeps tails going.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/master_processor.h"
#include "engine/strip/strip_block.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace strip_inserts_test {

using engine_test::TestPlugin;
// Frames per block. The delays used below are chosen around it: 64 shows up within one block,
// while 300 pushes the signal into the next.
constexpr int32_t kBlock = 256;

class StripInserts : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.emplace();
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4), 1);
        m = smEngine.trackManager;
        // One submixer is added, so index 0 is valid in the submixer calls below and index 1 is
        // the out-of-range case.
        ASSERT_EQ(SM_addSubmixerChannel(0), 1);
    }
    // The plug-ins are locals of the test bodies and no longer exist here, so the channels' insert
    // and dynamics slots are emptied before the engine closes.
    void TearDown() override {
        for (int32_t c = 0; c < 4; ++c) {
            for (int32_t slot = 0; slot < 4; ++slot) SM_setInsert(c, slot, nullptr);
            SM_setChannelDynamics(c, nullptr);
        }
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    SmChannelStrip& strip(int32_t c) { return m->channels[c]->strip; }
    float* main(int32_t side) { return smEngine.master->mainBus->buffers[side]->samples; }
    void clearMain() {
        std::fill_n(main(0), kBlock, 0.0f);
        std::fill_n(main(1), kBlock, 0.0f);
    }
    // The work buffers filled with a ramp (left) and its negation (right), then one chain run.
    std::vector<float> runWith(int32_t c, float scale = 1.0f) {
        std::vector<float> ramp(kBlock);
        // The ramp runs from 1/256 to 1 times `scale`. It has no zero sample, and its values are
        // exact in binary, so results scaled by simple factors can be compared for equality.
        for (int32_t i = 0; i < kBlock; ++i) ramp[i] = scale * static_cast<float>(i + 1) / kBlock;
        for (int32_t i = 0; i < kBlock; ++i) {
            strip(c).workLeft[i] = ramp[i];
            strip(c).workRight[i] = -ramp[i];
        }
        // `runInserts` ends by mixing the work buffer into the main pair, so the pair has to be
        // silent beforehand.
        clearMain();
        runInserts(strip(c), kBlock);
        return ramp;
    }
    // What the strip's float kernel mixes from `input` into one side of its outputs.
    static std::vector<float> kernelOut(const SmChannelStrip& s, const std::vector<float>& input, int32_t side) {
        // A copy is used so that the reference leaves the strip's ramp alone, and its sends go to
        // local buffers instead of the engine's.
        SmChannelStrip copy = s;
        std::vector<float> l(input.size()), r(input.size());
        std::vector<std::vector<float>> sends(kSmStripSends, std::vector<float>(input.size()));
        for (int32_t i = 0; i < copy.activeSendCount; ++i) copy.sendCursor[i] = sends[i].data();
        copy.kernelFloat(&copy, l.data(), input.data(), static_cast<int32_t>(input.size()), r.data());
        return side == 0 ? l : r;
    }
    std::vector<float> mainSide(int32_t side) { return {main(side), main(side) + kBlock}; }
    static std::vector<float> scaled(std::vector<float> v, float f) {
        for (float& x : v) x *= f;
        return v;
    }

    SmTrackManager* m = nullptr;

private:
    std::optional<plat::VirtualClockScope> clock_;
};

// A record is accepted with 0 to 7 inputs and 1 to 7 outputs, in slots 0 to 3 of an existing
// channel. The rows stand on both sides of these limits, and a refused record must leave the slot
// empty.
TEST_F(StripInserts, ASlotTakesOnlyARecordWithTheMagicAndCountsInRange) {
    struct Case {
        const char* what;
        int32_t magic, inputs, outputs;
        int32_t channel, slot;
        int32_t answer;
    };
    const Case cases[] = {
        {"an effect", kOrbMagic, 2, 2, 0, 0, 1},
        {"no inputs, like an instrument", kOrbMagic, 0, 2, 1, 3, 1},
        {"seven of each", kOrbMagic, 7, 7, 3, 1, 1},
        {"one output", kOrbMagic, 1, 1, 0, 2, 1},
        {"no output", kOrbMagic, 2, 0, 0, 0, 0},
        {"eight outputs", kOrbMagic, 2, 8, 0, 0, 0},
        {"eight inputs", kOrbMagic, 8, 2, 0, 0, 0},
        {"negative inputs", kOrbMagic, -1, 2, 0, 0, 0},
        {"the magic's bytes reversed", 0x5062724F, 2, 2, 0, 0, 0},
        {"slot 4", kOrbMagic, 2, 2, 0, 4, 0},
        {"slot -1", kOrbMagic, 2, 2, 0, -1, 0},
        {"channel 4 of 4", kOrbMagic, 2, 2, 4, 0, 0},
        {"channel -1", kOrbMagic, 2, 2, -1, 0, 0},
    };
    for (const Case& c : cases) {
        TestPlugin plugin(TestPlugin::Gain);
        plugin.record()->magic = c.magic;
        plugin.record()->inputCount = c.inputs;
        plugin.record()->outputCount = c.outputs;
        EXPECT_EQ(SM_setInsert(c.channel, c.slot, plugin.record()), c.answer) << c.what;
        const bool inRange = c.channel >= 0 && c.channel < 4 && c.slot >= 0 && c.slot < 4;
        if (inRange) {
            EXPECT_EQ(strip(c.channel).inserts[c.slot], c.answer == 1 ? plugin.record() : nullptr) << c.what;
            EXPECT_EQ(strip(c.channel).hasInserts, c.answer == 1) << c.what;
            // The plug-in is destroyed at the end of each pass, so its slot is emptied here; this
            // also lets the next row start from an empty strip.
            SM_setInsert(c.channel, c.slot, nullptr);
        }
        // Rows for channel 0 reuse their slot on submixer 0 and expect the same answer. Rows for
        // other channels go to submixer 1, which does not exist, and expect 0 however good the
        // record is.
        const int32_t submixerSlot = c.channel == 0 ? c.slot : 0;
        EXPECT_EQ(SM_setSubMixerInsert(c.channel == 0 ? 0 : 1, submixerSlot, plugin.record()),
                  c.channel == 0 ? c.answer : 0)
            << c.what << " (submixer)";
        SM_setSubMixerInsert(0, 0, nullptr);
    }
    EXPECT_EQ(SM_setInsert(0, 0, nullptr), 1) << "null empties a slot";
    EXPECT_FALSE(strip(0).hasInserts);
    SM_close();
    TestPlugin plugin(TestPlugin::Gain);
    EXPECT_EQ(SM_setInsert(0, 0, plugin.record()), 0) << "closed";
}

TEST_F(StripInserts, FourSlotsRunInOrderEachOnThePreviousOutput) {
    TestPlugin a(TestPlugin::Gain, 2.0f), b(TestPlugin::Gain, 3.0f, 0, true), c(TestPlugin::MonoIn, 5.0f),
        d(TestPlugin::Gain, 0.125f);
    SmChannelStrip& s = strip(0);
    // The slots are filled in the order 3, 1, 0, 2, so the call order checked below can only come
    // from the slot numbers.
    ASSERT_EQ(SM_setInsert(0, 3, d.record()), 1);
    ASSERT_EQ(SM_setInsert(0, 1, b.record()), 1);
    ASSERT_EQ(SM_setInsert(0, 0, a.record()), 1);
    ASSERT_EQ(SM_setInsert(0, 2, c.record()), 1);
    const std::vector<float> ramp = runWith(0, 0.25f);
    EXPECT_LT(a.lastCall, b.lastCall);
    EXPECT_LT(b.lastCall, c.lastCall);
    EXPECT_LT(c.lastCall, d.lastCall);
    for (TestPlugin* p : {&a, &b, &c, &d}) EXPECT_EQ(p->frames, kBlock);
    // A mono strip: input and output 0 are the same buffer, so an accumulating plug-in reads a
    // copy, for both its inputs; a replacing one works in place.
    EXPECT_EQ(a.inputs[0], s.scratchA);
    EXPECT_EQ(a.inputs[1], s.scratchA);
    EXPECT_EQ(a.outputs[0], s.workLeft);
    EXPECT_EQ(a.outputs[1], s.workRight);
    EXPECT_EQ(b.inputs[0], s.workLeft);
    EXPECT_EQ(b.inputs[1], s.workLeft);
    EXPECT_EQ(a.inputs[2], smEngine.master->spareBuffer) << "pins past two get the spare buffer";
    EXPECT_EQ(a.outputs[7], smEngine.master->spareBuffer);
    // The work buffer now holds ramp x 2 x 3 x 5 x 0.125 (exact in binary), and only it is mixed.
    EXPECT_EQ(std::vector<float>(s.workLeft, s.workLeft + kBlock), scaled(ramp, 3.75f));
    // Both sides are expected from the left work buffer alone, because a mono strip has a single
    // signal. The reference is made after the run, which works only while the strip's gains stand
    // still.
    EXPECT_EQ(mainSide(0), kernelOut(s, scaled(ramp, 3.75f), 0));
    EXPECT_EQ(mainSide(1), kernelOut(s, scaled(ramp, 3.75f), 1));
}

TEST_F(StripInserts, AStereoInsertOnALinkedPairFeedsBothStripsKernels) {
    ASSERT_EQ(SM_setStereo(2, 1), 1);
    TestPlugin stereo(TestPlugin::Gain, 0.5f);
    ASSERT_EQ(SM_setInsert(2, 0, stereo.record()), 1);
    // The stereo insert sits on the even strip only. With the pair linked, its two outputs are
    // handed to the kernels of strips 2 and 3.
    strip(2).linked = true;
    SmChannelStrip& even = strip(2);
    const std::vector<float> ramp = runWith(2);
    EXPECT_EQ(stereo.inputs[0], even.scratchA);      // the left input aliases output 0
    EXPECT_EQ(stereo.inputs[1], even.scratchB);      // the right one aliases output 1
    std::vector<float> expected = kernelOut(even, scaled(ramp, 0.5f), 0);
    const std::vector<float> odd = kernelOut(strip(3), scaled(ramp, -0.5f), 0);
    // Both strips play into the main pair, so the left side is the sum of the even strip's share
    // of the left signal and the odd strip's share of the negated one.
    for (int32_t i = 0; i < kBlock; ++i) expected[i] += odd[i];
    EXPECT_EQ(mainSide(0), expected);
}

// A new latency shifts the channel against the others, so the transport has to start again from
// where it is. An insert that leaves the figure at 0 must not disturb the playback.
TEST_F(StripInserts, ChangingTheLatencyOfAPlayingChannelRestartsItInPlace) {
    struct Case {
        const char* what;
        bool compensation;
        int32_t delay;
        bool restarts;
    };
    const Case cases[] = {
        {"512 samples, compensation off", false, 512, true},
        {"512 samples, compensation on", true, 512, true},
        {"no delay into an empty slot", true, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SM_setInsertsLatencyCompensation(c.compensation ? 1 : 0), 1);
        ASSERT_EQ(SM_posit(1000), 0);
        ASSERT_EQ(SM_start(), 1000);
        // The state of a transport that has been running for a while is written by hand: started
        // at 1000 and now at 3000. The two values differ so that a restart in place can be told
        // from one at the old start.
        m->words.running = 1;
        m->words.current = 3000;
        // `SM_start` is behind us, so the pending flag is cleared; if it is set again afterwards,
        // the insert call did it.
        smEngine.master->startPending = false;
        TestPlugin late(TestPlugin::Latency, 1.0f, c.delay);
        ASSERT_EQ(SM_setInsert(1, 0, late.record()), 1);
        EXPECT_EQ(strip(1).insertLatency, c.delay) << c.what;
        EXPECT_EQ(m->largestInsertLatency, c.delay) << c.what;
        EXPECT_EQ(smEngine.master->startPending, c.restarts) << c.what;
        if (c.restarts) {
            // The restart is located at the current 3000 and not at the 1000 where playback began.
            EXPECT_EQ(m->words.located, 3000) << c.what;
        }
        // Stopped first, so that taking out the 512 samples again happens outside playback. The
        // plug-in lives only for this pass and has to leave the slot before it ends.
        SM_stop();
        ASSERT_EQ(SM_setInsert(1, 0, nullptr), 1);
        EXPECT_EQ(strip(1).insertLatency, 0);
    }
}

TEST_F(StripInserts, TheDynamicsSlotRunsLastOnlyWhileActiveAndResetsWhenTheTransportStops) {
    TestPlugin insert(TestPlugin::Gain, 2.0f), dynamics(TestPlugin::Latency, 0.5f, 64);
    SmChannelStrip& s = strip(0);
    ASSERT_EQ(SM_setInsert(0, 1, insert.record()), 1);
    dynamics.record()->magic = 0;   // the dynamics slot does not check the record
    EXPECT_EQ(SM_setChannelDynamics(0, dynamics.record()), 1);
    EXPECT_FALSE(s.dynamicsActive);
    // An inactive dynamics slot adds nothing to the latency, although its record reports 64
    // samples.
    EXPECT_EQ(computeInsertLatency(s), 0);
    runWith(0);
    EXPECT_EQ(dynamics.calls, 0) << "inactive";

    // The switch takes 7 as on, so a caller need not pass exactly 1.
    EXPECT_EQ(SM_setChannelDynamicsActive(0, 7), 1);
    EXPECT_TRUE(s.dynamicsActive);
    // Activating must recompute both the strip's figure and the manager's largest one. The gain
    // insert has no delay, so all 64 samples come from the dynamics.
    EXPECT_EQ(s.insertLatency, 64);
    EXPECT_EQ(m->largestInsertLatency, 64);
    runWith(0);
    EXPECT_EQ(dynamics.calls, 1);
    EXPECT_LT(insert.lastCall, dynamics.lastCall);
    // The earlier run happened while the slot was inactive. Had it reached the plug-in, its
    // samples would come out here in place of the 64 zeros.
    for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(s.workLeft[i], 0.0f) << "the dynamics' delay line starts empty";

    // Only the strip's own dynamics are reset, once per stop of all channels: off, then on.
    ASSERT_EQ(SM_posit(0), 0);
    ASSERT_EQ(SM_start(), 0);
    // Earlier switching may have been recorded already, so the list is emptied to hold only what
    // the stop sends.
    dynamics.activeValues.clear();
    SM_stop();
    EXPECT_EQ(dynamics.activeValues, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(insert.activeValues.empty());

    // Setting a record switches the slot off even if it is the same record as before, so
    // activation has to follow it each time.
    EXPECT_EQ(SM_setChannelDynamics(0, dynamics.record()), 1);
    EXPECT_FALSE(s.dynamicsActive) << "a new record starts inactive";
    EXPECT_EQ(s.insertLatency, 0);
    EXPECT_EQ(SM_setChannelDynamics(0, nullptr), 1);
    EXPECT_EQ(SM_setChannelDynamicsActive(9, 1), 0);
    EXPECT_EQ(SM_setSubmixerChannelDynamics(0, dynamics.record()), 1);
    EXPECT_EQ(SM_setSubmixerChannelDynamicsActive(0, 1), 1);
    EXPECT_TRUE(m->submixers[0]->dynamicsActive);
    EXPECT_EQ(SM_setSubmixerChannelDynamics(1, dynamics.record()), 0);
    // `TearDown` empties only the channels' slots, so the submixer has to let go of this local
    // plug-in here.
    SM_setSubmixerChannelDynamics(0, nullptr);
}

TEST_F(StripInserts, AChannelThatPlaysNothingKeepsRunningItsInsertsOnSilence) {
    // A delay of 300 is longer than a block, so the first run yields only zeros and the whole ramp
    // stays in the plug-in for the idle run to bring out.
    TestPlugin echo(TestPlugin::Latency, 1.0f, 300);
    SmChannelStrip& s = strip(0);
    ASSERT_EQ(SM_setInsert(0, 0, echo.record()), 1);
    const std::vector<float> ramp = runWith(0);   // the signal goes into the delay line
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(s.workLeft[i], 0.0f) << i;
    clearMain();
    runInsertsIdle(s);                            // the tail comes out on silence
    EXPECT_EQ(echo.calls, 2);
    for (int32_t i = 0; i < 44; ++i) ASSERT_EQ(s.workLeft[i], 0.0f) << i;
    // The signal appears 300 - 256 = 44 frames into the second block. There is room for 212
    // samples, so the ramp's last 44 are still in the delay line.
    EXPECT_EQ(std::vector<float>(s.workLeft + 44, s.workLeft + kBlock), std::vector<float>(ramp.begin(), ramp.end() - 44));
    EXPECT_EQ(mainSide(0), kernelOut(s, std::vector<float>(s.workLeft, s.workLeft + kBlock), 0));

    SM_setInsert(0, 0, nullptr);
    runInsertsIdle(s);
    EXPECT_EQ(echo.calls, 2) << "without inserts the idle run does nothing";
}

}  // namespace strip_inserts_test
