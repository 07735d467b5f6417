// Meters, input monitoring and the submixer loop, on an engine opened on a fake driver with two
// inputs (blocks of 256 frames): the meter exports and their scaling, input peaks by width,
// monitor nodes over the live input, and which submixers the loop mixes and clears.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/file_cache.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/strip/input_meters.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace input_meters_test {

constexpr int32_t kBlock = 256;

// Opens the engine with four channels for each test and closes it afterwards. The raw pointers m
// and meters are taken from the open engine, so they are for use before SM_close only.
class Meters : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual clock has to be in place before the engine opens, and TearDown removes it
        // last, so the whole session runs on it.
        clock_.emplace();
        ASSERT_EQ(engine_test::openOnFakeDriver(kBlock, 4), 1);
        m = smEngine.trackManager;
        meters = smEngine.meters;
        ASSERT_NE(meters, nullptr);
        ASSERT_EQ(smUsedInputs, 2);
        SM_resetVus();
    }
    void TearDown() override {
        for (int32_t c = 0; c < 4; ++c) SM_enableInputVu(c, 0);
        SM_close();
        engine_test::resetFakeParts();
        clock_.reset();
    }
    // The engine's input block of used input `input` this block, filled with 16-bit samples.
    void input(int32_t entry, const std::vector<int16_t>& samples) {
        SmDriverChannel& c = smInputChannels[entry];
        const int32_t half = smDriverHost.currentHalf.load();
        // An ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_NE(c.engineInput[half], nullptr);
        std::memset(c.engineInput[half], 0, static_cast<size_t>(kBlock) * 2);
        // Nothing bounds this copy, so `samples` may hold at most kBlock values; a shorter list
        // leaves silence after it, from the clearing above.
        std::memcpy(c.engineInput[half], samples.data(), samples.size() * 2);
        c.converted[half] = true;
    }
    SmTrackManager* m = nullptr;
    SmInputMeters* meters = nullptr;

private:
    std::optional<plat::VirtualClockScope> clock_;
};

TEST_F(Meters, ChannelMetersFollowTheFaderAndAreLimited) {
    struct Case {
        float peak, left, right;
        int32_t meter;
    };
    // With equal gains the expected meter is |peak| * gain * 65536: -0.5 at 0.5 gives 16384. A
    // peak of 1.0 at 0.5 would give 32768 and is limited to 32767, the largest 16-bit value.
    const Case cases[] = {{1.0f, 0.5f, 0.5f, 32767}, {1.0f, 1.0f, 1.0f, 0x7FFF}, {-0.5f, 0.5f, 0.5f, 16384},
                          {0.25f, 0.0f, 0.0f, 0}};
    for (const Case& c : cases) {
        m->channels[2]->strip.gainLeft = c.left;
        m->channels[2]->strip.gainRight = c.right;
        *m->channels[2]->strip.peakCell = c.peak;
        EXPECT_EQ(SM_get_vu(2), c.meter) << c.peak << " " << c.left;
        EXPECT_EQ(SM_get_vu(2), c.meter) << "reading does not reset";
    }
    EXPECT_EQ(SM_get_vu(4), 0) << "channel 4 of 4";
    ASSERT_EQ(SM_addSubmixerChannel(0), 1);
    m->submixers[0]->gainLeft = m->submixers[0]->gainRight = 0.25f;
    // Submixer peaks share the table with other meters, starting at kSmSubmixerBase; 1.0 at gain
    // 0.25 reads 16384.
    smPeakTable[kSmSubmixerBase] = 1.0f;
    EXPECT_EQ(SM_getSubmixerVu(0), 16384);
    EXPECT_EQ(SM_getSubmixerVu(1), 0);
    EXPECT_EQ(SM_resetVus(), 1) << "the submixer count";
    EXPECT_EQ(SM_get_vu(2), 0);
    EXPECT_EQ(SM_getSubmixerVu(0), 0);
}

TEST_F(Meters, PortMetersAreAskedWithTheNotOfThePort) {
    // Port peaks are kept 65536 times larger than the meter reports them. The argument is the
    // bitwise NOT of the port: -1 is port 0, -2 is port 1, and 0x8000 as a 16-bit value is port
    // 32767.
    smEngine.master->portPeak[0] = 65536.0f * 1000.0f;
    smEngine.master->portPeak[1] = 65536.0f * 2000.0f;
    EXPECT_EQ(SM_get_vu(-1), 1000);
    EXPECT_EQ(SM_get_vu(-2), 2000);
    EXPECT_EQ(SM_get_vu(-1), 0) << "a port meter resets when read";
    EXPECT_EQ(SM_get_vu(-3), 0) << "port 2 of 2";
    EXPECT_EQ(SM_get_vu(static_cast<int16_t>(0x8000)), 0) << "port 32767";
    SM_close();
    EXPECT_EQ(SM_get_vu(0), 0);
    EXPECT_EQ(SM_resetVus(), 0);
}

TEST_F(Meters, InputPeaksTakeTheTopSixteenBitsAndNeverFallOnNegativeSamples) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t bits, start, peak;
    };
    // Samples are little-endian. In the 24-bit case FF 00 40 yields 0x4000 and 10 FF 3F yields
    // 0x3FFF, so the first wins; in the 32-bit case the second sample is negative and 0x2001
    // stays. `start` is the peak so far, which is why 77 survives a block of negative samples.
    const Case cases[] = {
        {"16-bit", {0x34, 0x12, 0x00, 0x80}, 16, 0, 0x1234},
        {"only negative samples", {0x00, 0x80, 0xFF, 0xFF}, 16, 77, 77},
        {"24-bit takes the upper two bytes", {0xFF, 0x00, 0x40, 0x10, 0xFF, 0x3F}, 24, 0, 0x4000},
        {"32-bit takes the upper half", {0xFF, 0xFF, 0x01, 0x20, 0x00, 0x00, 0x00, 0x90}, 32, 5, 0x2001},
    };
    for (const Case& c : cases) {
        const int32_t n = static_cast<int32_t>(c.bytes.size()) / (c.bits / 8);
        EXPECT_EQ(peak16(c.bytes.data(), c.start, n, c.bits), c.peak) << c.what;
    }

    // A channel whose meter shows its input reads its port's raw peak, whatever its fader.
    ASSERT_EQ(SM_setChannelInput(3, 1), 1);
    ASSERT_EQ(SM_enableInputVu(3, 1), 1);
    EXPECT_TRUE(meters->meteredPorts.test(1));
    EXPECT_FALSE(meters->meteredPorts.test(0));
    // -30000 is the larger swing, but negative samples do not count, so 12000 is the peak.
    input(1, {100, -30000, 12000, 5});
    input(0, {32000});
    meters->updateBlock();
    EXPECT_EQ(SM_get_vu(3), 12000);
    input(1, {-5});
    meters->updateBlock();
    EXPECT_EQ(SM_get_vu(3), 12000) << "peaks grow until reset";
    EXPECT_EQ(meters->inputPeaks[0], 0) << "port 0 is not metered";
    SM_resetVus();
    EXPECT_EQ(SM_get_vu(3), 0);
    // Channel 3 was the only one metering port 1, so switching it off must leave no port metered.
    ASSERT_EQ(SM_enableInputVu(3, 0), 1);
    EXPECT_FALSE(meters->meteredPorts.any());
}

TEST_F(Meters, AMonitoringChannelPlaysItsLiveInputThroughItsStrip) {
    ASSERT_TRUE(meters->addMonitor(1));
    // Adding a channel that already monitors also answers true.
    EXPECT_TRUE(meters->addMonitor(1));
    std::vector<int16_t> live(kBlock);
    // A ramp from -12800 to 12700 in which no two samples are equal, so the memcmp below would
    // notice shifted or repeated data.
    for (int32_t i = 0; i < kBlock; ++i) live[i] = static_cast<int16_t>(i * 100 - 12800);
    input(1, live);   // channel 1 listens to used input 1
    meters->updateBlock();
    SmCacheNode* node = m->chainSlots[1];
    ASSERT_EQ(node, meters->monitorNodes[1]);
    EXPECT_EQ(node->next, node) << "a ring of one";
    EXPECT_EQ(node->state.load(), kNodeReady);
    // `remaining` counts frames and validBytes counts bytes: 256 frames of 16-bit samples are 512
    // bytes.
    EXPECT_EQ(node->remaining, kBlock);
    EXPECT_EQ(node->validBytes, 2 * kBlock);
    EXPECT_EQ(std::memcmp(node->data, live.data(), 2 * kBlock), 0);
    EXPECT_NE(m->chainSlots[0], meters->monitorNodes[0]) << "channel 0 does not monitor";
    // False is the expected answer although channel 1 was monitoring, so it must not be read as a
    // failed removal.
    EXPECT_FALSE(meters->removeMonitor(1));
    // The slot is put on the end node by hand; that it stays there after updateBlock proves the
    // monitor node is no longer inserted.
    m->chainSlots[1] = m->endNode;
    meters->updateBlock();
    EXPECT_EQ(m->chainSlots[1], m->endNode);
}

TEST_F(Meters, TheSubmixerLoopMixesActiveStripsAndClearsTheirInputs) {
    ASSERT_EQ(SM_addSubmixerChannel(0), 1);
    ASSERT_EQ(SM_addSubmixerChannel(1), 1);
    SmChannelStrip& a = *m->submixers[0];
    SmChannelStrip& b = *m->submixers[1];
    std::fill_n(a.input->samples, kBlock, 0.5f);
    std::fill_n(b.input->samples, kBlock, 0.25f);
    // Marks only strip 0 as having signal. Strip 1 holds samples too but is not marked, which is
    // what makes the loop pass it over.
    ASSERT_EQ(SM_setSubMixerChannelAccessed(0), 1);
    float* mainLeft = smEngine.master->mainBus->buffers[0]->samples;
    std::fill_n(mainLeft, kBlock, 0.0f);
    // A range whose first index is above its last still answers 1 but mixes nothing, as the
    // untouched main bus shows below.
    EXPECT_EQ(SM_processSubmixer(1, 0, kBlock), 1);
    EXPECT_EQ(SM_processSubmixer(0, 2, kBlock), 1) << "last equal to the count: nothing";
    EXPECT_EQ(mainLeft[0], 0.0f);
    // Both strips are in range but only strip 0 is active. The frame count of 100 limits the
    // clearing and not the mixing, so sample 255 of the main bus is filled while input sample 100
    // keeps its 0.5.
    EXPECT_EQ(SM_processSubmixer(0, 1, 100), 1);
    EXPECT_NE(mainLeft[kBlock - 1], 0.0f) << "the whole block is mixed";
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(a.input->samples[i], 0.0f) << i;
    EXPECT_EQ(a.input->samples[100], 0.5f) << "frames sets only how much is cleared";
    EXPECT_FALSE(a.input->carriesSignal);
    EXPECT_EQ(b.input->samples[0], 0.25f) << "no signal and no inserts: skipped";

    // A strip with inserts is active without signal.
    engine_test::TestPlugin gain(engine_test::TestPlugin::Gain, 2.0f);
    ASSERT_EQ(SM_setSubMixerInsert(1, 0, gain.record()), 1);
    // -1 for both ends still reaches strip 1: its insert runs once, and its input is cleared
    // although no signal was marked.
    processSubmixers(-1, -1, kBlock);
    EXPECT_EQ(gain.calls, 1);
    EXPECT_EQ(b.input->samples[0], 0.0f);
    // The plugin is a local object, so its record is taken out of the strip before the engine
    // closes and the object goes away.
    SM_setSubMixerInsert(1, 0, nullptr);
    SM_close();
    EXPECT_EQ(SM_processSubmixer(0, 0, kBlock), 0);
}

}  // namespace input_meters_test
