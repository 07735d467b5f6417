/*
 * Checks a channel strip by reading its fields after each call instead of listening to rendered
 * audio. The fixture puts its own master links and block size in place, creates a master, then
 * routes the strip, whose output and work pointers lead into that master's buffers. Settings enter
 * through setParam, which takes a kind, two values and a band or send number, and through setGains
 * and setOutputPorts. From them the strip derives packed lists of active sends and bands, a kernel
 * and its gain ramps, and the tests compare those derived fields.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/mix_kernels.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"

namespace channel_strip_test {

using engine_test::fakeParts;

constexpr int32_t kFrames = 16;

// A master with four output ports of 16-frame blocks and one strip routed to ports 0 and 1.
class ChannelStrip : public ::testing::Test {
protected:
    // The globals are saved before being overwritten so that TearDown can put them back for other
    // tests. Four ports give two stereo pairs: ports 0 and 1 are mainBus, ports 2 and 3 are
    // outputBus[1]. resetRouting comes last because it needs both the master and a constructed
    // strip.
    void SetUp() override {
        engine_test::resetFakeParts();
        savedLinks_ = masterLinks;
        savedBlock_ = smEngine.blockSize;
        smEngine.blockSize = kFrames;
        masterLinks = SmMasterLinks{};
        masterLinks.outputPortCount = [] { return 4; };
        master_ = createMaster();
        ASSERT_NE(master_, nullptr);
        strip.construct();
        strip.setIndex(3);
        strip.resetRouting();
    }
    // Undoes SetUp in reverse: the strip goes while the master it points into still exists, and
    // the master goes while the test's links and block size are still in place.
    void TearDown() override {
        strip.destroy();
        destroyMaster(master_);
        masterLinks = savedLinks_;
        smEngine.blockSize = savedBlock_;
        engine_test::resetFakeParts();
    }

    // The on switch is set last, so the send joins the active list with its target, level and
    // fader mode already in place.
    void sendOn(int32_t send, float level, int32_t target, bool preFader = false) {
        strip.setSendTarget(send, target);
        strip.setParam(kStripSendLevel, level, 0.0f, send);
        strip.setParam(kStripSendPreFader, preFader ? 1.0f : 0.0f, 0.0f, send);
        strip.setParam(kStripSendOn, 1.0f, 0.0f, send);
    }

    SmChannelStrip strip;
    SmMasterProcessor* master_ = nullptr;

private:
    SmMasterLinks savedLinks_;
    int32_t savedBlock_ = 0;
};

TEST_F(ChannelStrip, ConstructsSilentlyRoutedToTheMainPair) {
    SmChannelStrip fresh;
    fresh.construct();
    // The target gain is 0.5 but the ramp stands at 0, so a new strip starts from silence.
    EXPECT_EQ(fresh.gainLeft, 0.5f);
    EXPECT_EQ(fresh.rampLeft, 0.0f);
    EXPECT_EQ(fresh.eqMode, 1);
    EXPECT_EQ(fresh.kernelFloat, plainFloat);
    EXPECT_EQ(fresh.kernel16, plain16);
    for (int32_t i = 0; i < kSmStripSends; ++i) {
        // A negative target names a send bus, bus b being -1 - b: send 0 goes to bus 0 as -1, send
        // 7 to bus 7 as -8. In the active list -1 also fills the unused entries.
        EXPECT_EQ(fresh.sendTarget[i], -1 - i);
        EXPECT_EQ(fresh.activeSendTarget[i], -1);
    }
    // The fixture's strip is checked from here on, since it has been given index 3 and routed,
    // while fresh has not.
    EXPECT_EQ(strip.peakCell, &smPeakTable[3]);
    EXPECT_EQ(strip.outputLeft, master_->mainBus->buffers[0]);
    EXPECT_EQ(strip.outputRight, master_->mainBus->buffers[1]);
    EXPECT_EQ(strip.workLeft, master_->workBuffers[0]);
    EXPECT_EQ(strip.splitRight, master_->splitBuffers[1]);
}

TEST_F(ChannelStrip, PortSendsCountWhenOnWithALevelAndAFader) {
    strip.setGains(0.0f, 0.0f);
    sendOn(0, 0.0f, 2);          // level 0: left out
    sendOn(1, 0.5f, 3);          // post-fader with both gains 0: left out
    sendOn(2, 0.25f, 2, true);   // pre-fader: counts at its level
    ASSERT_EQ(strip.activeSendCount, 1);
    EXPECT_EQ(strip.activeSendGain[0], 0.25f);
    EXPECT_EQ(strip.activeSendTarget[0], 2);
    // Port 2 is the left side of the second pair: 2 / 2 = 1 picks the bus, 2 % 2 = 0 the buffer.
    EXPECT_EQ(strip.activeSendBuffer[0], master_->outputBus[1]->buffers[0]->samples);
    EXPECT_TRUE(strip.hasPreFaderSend);
    strip.setGains(0.75f, 0.25f);   // the post-fader send comes back at level x (left + right)
    ASSERT_EQ(strip.activeSendCount, 2);
    // The active list is packed in send order, so send 1 takes entry 0 ahead of send 2. Its gain
    // is 0.5 x (0.75 + 0.25) = 0.5.
    EXPECT_EQ(strip.activeSendGain[0], 0.5f);
    EXPECT_EQ(strip.activeSendTarget[0], 3);
    EXPECT_EQ(strip.activeSendTarget[2], -1);
    strip.setParam(kStripSendsAllOff, 1.0f, 0.0f, 0);
    EXPECT_EQ(strip.activeSendCount, 0);
    strip.setParam(kStripSendsAllOff, 0.0f, 0.0f, 0);
    // Switching all sends off saves their on flags, and switching back restores them, so both
    // sends return.
    EXPECT_EQ(strip.activeSendCount, 2);
    // Off twice saves the cleared flags: the earlier ones are lost.
    strip.setParam(kStripSendsAllOff, 1.0f, 0.0f, 0);
    strip.setParam(kStripSendsAllOff, 1.0f, 0.0f, 0);
    strip.setParam(kStripSendsAllOff, 0.0f, 0.0f, 0);
    EXPECT_EQ(strip.activeSendCount, 0);
}

TEST_F(ChannelStrip, SendBusSendsNeedAnEffectThatIsOnWithAReturn) {
    strip.setGains(1.0f, 1.0f);
    sendOn(0, 0.5f, -1);
    sendOn(7, 0.5f, -8, true);
    EXPECT_EQ(strip.activeSendCount, 0);    // no send effect on either bus
    engine_test::setSendReturn(0, 0.00001f);   // at the floor: still left out
    engine_test::setSendReturn(7, 0.5f);
    // The returns were changed behind the strip's back, so it has to be told to work out its
    // active sends again.
    strip.setParam(kStripSendsRebuild, 0.0f, 0.0f, 0);
    ASSERT_EQ(strip.activeSendCount, 1);
    EXPECT_EQ(strip.activeSendTarget[0], -8);
    // Return 0.5 x level 0.5 = 0.25. The send is pre-fader, so the strip gains of 1 + 1 do not
    // double it.
    EXPECT_EQ(strip.activeSendGain[0], 0.25f);
    EXPECT_EQ(strip.activeSendBuffer[0], master_->sendBuses->buffers[7]->samples);
    engine_test::setSendReturn(0, 0.5f);
    strip.setParam(kStripSendsRebuild, 0.0f, 0.0f, 0);
    ASSERT_EQ(strip.activeSendCount, 2);
    EXPECT_EQ(strip.activeSendGain[0], 0.5f);   // post-fader: return x level x (1 + 1)
}

TEST_F(ChannelStrip, EqSwitchingKeepsTheBandsAndTheSuspension) {
    strip.setGains(1.0f, 1.0f);
    strip.setParam(kStripBandOn, 1.0f, 0.0f, 1);
    strip.setParam(kStripBandOn, 1.0f, 0.0f, 3);
    EXPECT_EQ(strip.activeBandCount, 2);
    EXPECT_EQ(strip.activeBands[0], &strip.bands[1]);
    EXPECT_EQ(strip.activeBands[1], &strip.bands[3]);
    // With bands active the strip runs the generic biquad kernel; with none it goes back to a
    // fixed one, as checked further down.
    EXPECT_EQ(strip.kernelFloat, genericBiquadFloat);
    strip.setParam(kStripEqOn, 0.0f, 0.0f, 0);
    EXPECT_EQ(strip.activeBandCount, 0);
    strip.setParam(kStripEqOn, 1.0f, 0.0f, 0);   // exactly the bands that were on
    EXPECT_EQ(strip.activeBandCount, 2);
    EXPECT_TRUE(strip.bands[3].on);
    EXPECT_FALSE(strip.bands[0].on);

    strip.setParam(kStripEqSuspend, 1.0f, 0.0f, 0);
    strip.setParam(kStripBandOn, 1.0f, 0.0f, 0);
    EXPECT_EQ(strip.activeBandCount, 0);           // suspended: the new band waits
    EXPECT_EQ(strip.kernelFloat, fixedKernelFloat(0, 0));
    strip.setParam(kStripEqOn, 1.0f, 0.0f, 0);     // switching the whole EQ counts nevertheless
    // Bands 0, 1 and 3: the switch of band 0 was remembered during the suspension and takes effect
    // now.
    EXPECT_EQ(strip.activeBandCount, 3);
    strip.setParam(kStripEqSuspend, 1.0f, 0.0f, 0);
    strip.setParam(kStripEqSuspend, 0.0f, 0.0f, 0);
    EXPECT_EQ(strip.activeBandCount, 3);
    EXPECT_FALSE(strip.eqSuspended);
}

TEST_F(ChannelStrip, EqModeReachesOneBandOrAll) {
    struct Case {
        float mode, oneBand;
        int32_t band;
        int32_t expected[4];
    } cases[] = {
        {0.0f, 0.0f, 2, {0, 0, 0, 0}},
        {0.0f, 1.0f, 2, {0, 0, 0, 0}},   // mode 0 goes to all four even for one band
        {0.6f, 1.0f, 2, {0, 0, 1, 0}},   // rounded to 1
        {1.0f, 1.0f, -1, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Sets the bands directly, leaving strip.eqMode as the previous case left it. Starting
        // from 0 shows which bands the call below reached.
        for (SmEqBand& band : strip.bands) setBandMode(band, 0);
        strip.setParam(kStripEqMode, c.mode, c.oneBand, c.band);
        for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(strip.bands[b].mode, c.expected[b]) << c.mode << " " << b;
        // eqMode follows the band that was named, or band 0 when the number is -1 and all four
        // were set.
        EXPECT_EQ(strip.eqMode, c.expected[c.band < 0 ? 0 : c.band]);
    }
}

TEST_F(ChannelStrip, BandParametersReachTheirBandAndOutOfRangeNumbersNothing) {
    strip.setParam(kStripBandGain, 1.0f, 0.0f, 2);
    strip.setParam(kStripBandFrequency, 800.0f, 0.0f, 2);
    strip.setParam(kStripBandWidth, 0.5f, 0.0f, 2);
    strip.setParam(kStripBandRange, 30.0f, 9000.0f, 2);
    EXPECT_EQ(strip.bands[2].g, 1.0f);
    EXPECT_EQ(strip.bands[2].frequency, 800.0f);
    EXPECT_EQ(strip.bands[2].width, 0.5f);
    float low = 0.0f, high = 0.0f;
    strip.getBandRange(2, &low, &high);
    EXPECT_EQ(low, 30.0f);
    EXPECT_EQ(high, 9000.0f);
    // Taken after the valid writes above, so a difference found below can come only from the
    // out-of-range calls.
    const SmChannelStrip before = strip;
    // The numbers lie just outside the valid ranges, 0 to 3 for bands and 0 to 7 for sends, where
    // an off-by-one check would let a write through.
    for (int32_t kind : {3, 5, 6, 7, 8})
        for (int32_t band : {-1, 4}) strip.setParam(kind, 1.0f, 1.0f, band);
    for (int32_t kind : {9, 10, 11})
        for (int32_t send : {-1, 8}) strip.setParam(kind, 1.0f, 1.0f, send);
    strip.setParam(15, 1.0f, 1.0f, 0);
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(strip.bands[b].on, before.bands[b].on);
        EXPECT_EQ(strip.bands[b].g, before.bands[b].g);
        EXPECT_EQ(strip.bands[b].frequency, before.bands[b].frequency);
        EXPECT_EQ(strip.bands[b].width, before.bands[b].width);
        EXPECT_EQ(strip.bands[b].low, before.bands[b].low);
    }
    EXPECT_EQ(std::memcmp(strip.sendLevel, before.sendLevel, sizeof strip.sendLevel), 0);
    EXPECT_EQ(std::memcmp(strip.sendOn, before.sendOn, sizeof strip.sendOn), 0);
    EXPECT_EQ(std::memcmp(strip.sendPreFader, before.sendPreFader, sizeof strip.sendPreFader), 0);
    EXPECT_EQ(strip.activeBandCount, before.activeBandCount);
    EXPECT_EQ(strip.activeSendCount, before.activeSendCount);
}

// The ramp is the gain currently applied and setGains moves the target. An idle strip has nothing
// to glide from, so its ramp jumps to the target; a playing one keeps its ramp, to avoid a step in
// the sound.
TEST_F(ChannelStrip, GainsJumpWhenIdleAndGlideWhenPlaying) {
    strip.setGains(1.0f, 0.5f);
    EXPECT_EQ(strip.rampLeft, 1.0f);
    EXPECT_EQ(strip.rampRight, 0.5f);
    strip.playing = true;
    strip.setGains(0.0f, 0.25f);
    EXPECT_EQ(strip.rampLeft, 1.0f);
    // Brings the ramps to their targets and also clears playing, so the strip counts as idle
    // afterwards.
    strip.snapRamps();
    EXPECT_EQ(strip.rampLeft, 0.0f);
    EXPECT_FALSE(strip.playing);
    // The odd half of a pair follows its even partner's state.
    SmTrackManager* manager = trackManagerCreate(4, 0, 0);
    ASSERT_NE(manager, nullptr);
    // The strip has index 3, so its even partner is channel 2, which is found through the track
    // manager.
    SmChannelStrip& even = manager->channels[2]->strip;
    even.playing = true;
    strip.linked = true;
    strip.setGains(0.5f, 0.5f);
    // The strip itself is idle, yet the ramp stays at 0 because its partner is playing.
    EXPECT_EQ(strip.rampLeft, 0.0f);
    strip.monitoring = false;
    even.playing = false;
    strip.setGains(0.75f, 0.5f);
    EXPECT_EQ(strip.rampLeft, 0.75f);
    trackManagerDelete(manager);
    EXPECT_EQ(smEngine.trackManager, nullptr);
}

TEST_F(ChannelStrip, RoutingResolvesPortsMarksPairsAndSnapsTheRamps) {
    strip.setGains(1.0f, 1.0f);
    strip.playing = true;
    // While playing, this moves the targets and leaves the ramps at 1, so the jump seen after
    // setOutputPorts must come from the routing change.
    strip.setGains(0.5f, 0.25f);
    ASSERT_NE(strip.rampLeft, 0.5f);
    strip.setOutputPorts(2, 3);
    EXPECT_EQ(strip.outputLeft, master_->outputBus[1]->buffers[0]);
    EXPECT_EQ(strip.rampLeft, 0.5f);
    EXPECT_EQ(strip.rampRight, 0.25f);
    // 6 % 4 = 2, so the left output is port 2 again.
    strip.setOutputPorts(6, 7);   // beyond the ports and the extra buses: modulo the port count
    EXPECT_EQ(strip.outputLeft, master_->outputBus[1]->buffers[0]);
    strip.setOutputPorts(0, 1);
    sendOn(0, 1.0f, 3);
    // Clears earlier marks, so that the flags checked below are set by markOutputs alone.
    master_->mainBus->resetSignal();
    master_->outputBus[1]->resetSignal();
    strip.markOutputs();
    EXPECT_TRUE(master_->mainBus->buffers[0]->carriesSignal);
    EXPECT_TRUE(master_->mainBus->buffers[1]->carriesSignal);
    EXPECT_TRUE(master_->outputBus[1]->buffers[0]->carriesSignal);   // the send's whole pair
    EXPECT_TRUE(master_->outputBus[1]->buffers[1]->carriesSignal);
    strip.resetRouting();
    EXPECT_EQ(strip.sendTarget[0], -1);
    EXPECT_EQ(strip.activeSendCount, 0);
}

// Extra buses are numbered after the four output ports, so the first submixer input is bus 4. Port
// 5 finds no such bus and wraps to 5 % 4 = 1, the right side of the main pair. Destroying the
// submixer takes its bus out of the master again.
TEST_F(ChannelStrip, ASubmixerInputIsAnExtraBusThatPortsReach) {
    SmChannelStrip sub;
    sub.construct();
    sub.linked = true;
    ASSERT_TRUE(sub.allocateInput());
    EXPECT_FALSE(sub.linked);
    EXPECT_EQ(sub.inputBlockSize, kFrames);
    EXPECT_EQ(master_->busBuffer(4), sub.input);
    strip.setOutputPorts(4, 5);
    EXPECT_EQ(strip.outputLeft, sub.input);
    EXPECT_EQ(strip.outputRight, master_->mainBus->buffers[1]);   // 5 has no extra bus
    sub.destroy();
    EXPECT_EQ(master_->extraBusCount, 0);
    EXPECT_EQ(sub.input, nullptr);
}

}  // namespace channel_strip_test
