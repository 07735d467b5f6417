// A headless render through the whole engine on the fake DRAV driver, its halves called on the
// test's thread as the driver's thread would: a submixer channel fed by the host's pre-channels
// procedure runs a gain and a latency insert, sends pre-fader to send bus 0, whose mono-in
// effect returns into the main pair, which a master insert doubles; the host's automation feeder
// ramps the submixer's gains at sample times. The driver's output samples must equal, bit for
// bit, a reference worked out here sample by sample from the same plug-in arithmetic, the strip
// kernel's ramp and the master's output conversion; the driver's thread allocates nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/output_conversion.h"
#include "engine/master/vector_unit.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/tests/test_plugins.h"
#include "platform/base/clock.h"

namespace engine_render_test {

using engine_test::TestPlugin;
constexpr int32_t kBlock = 256;
constexpr int32_t kBlocks = 24;
constexpr int32_t kStep = 64;                                  // samples between automation points
constexpr int32_t kPoints = kBlocks * kBlock / kStep + 1;
constexpr int32_t kDelay = 37;                                 // the latency insert's samples
constexpr int32_t kSendLevel = 16384, kReturnLevel = 32767;   // host values

float inputSample(int32_t n) { return 0.75f * static_cast<float>(std::sin(n * 0.0627)) + 0.001f * (n % 7); }
int32_t rampValue(int32_t point) { return 32767 * point / (kPoints - 1); }
float hostGain(int32_t v) { return v == 0x4000 ? 1.0f : static_cast<float>(v * 6.103701895199438e-05); }

int32_t blocksFed = 0;
void feedSubmixer() {
    float* input = SM_getSubmixerChannelBus(0);
    for (int32_t i = 0; i < kBlock; ++i) input[i] = inputSample(blocksFed * kBlock + i);
    SM_setSubMixerChannelAccessed(0);
    ++blocksFed;
}

// The host's automation: the ramp's points that fall in the window, as timed parameter calls.
int32_t automation(int32_t from, int32_t to) {
    for (int32_t p = 0; p < kPoints; ++p) {
        const int32_t t = p * kStep;
        if (t < from || t >= to) continue;
        SM_setTimeStamp(t);
        SM_setSubmixerParam(0, 1, rampValue(p), rampValue(p), 0);
    }
    SM_setTimeStamp(-1);
    return 1;
}

// The engine's chain, worked out by hand for one block.
struct Reference {
    float rampLeft = 0.5f, rampRight = 0.5f;   // a new strip's gains
    float history[kDelay] = {};
    int32_t at = 0;
    float sendGain = static_cast<float>(static_cast<double>(static_cast<float>(kReturnLevel * 3.051850947599719e-05)) *
                                        static_cast<float>(kSendLevel * 3.051850947599719e-05));

    void block(int32_t b, float* left, float* right) {
        // The changes stamped up to the end of the block are in place before it is mixed.
        const float target = hostGain(rampValue(std::min((b + 1) * kBlock / kStep, kPoints - 1)));
        const double stepL = target != rampLeft ? (static_cast<double>(target) - rampLeft) / kBlock : 0.0;
        const double stepR = target != rampRight ? (static_cast<double>(target) - rampRight) / kBlock : 0.0;
        double gl = rampLeft, gr = rampRight;
        for (int32_t k = 0; k < kBlock; ++k) {
            const float w = 0.0f + inputSample(b * kBlock + k) * 0.5f;   // the gain insert adds into a cleared buffer
            const float y = history[at] * 1.0f;                          // the latency insert replaces
            history[at] = w;
            at = (at + 1) % kDelay;
            const float v = ((kBlock - 1 - k) & 1) == 0 ? y + 1e-9f : y - 1e-9f;
            const float bus = 0.0f + v * sendGain;
            float l = 0.0f + v * static_cast<float>(gl);
            float r = 0.0f + v * static_cast<float>(gr);
            l += bus * 0.25f;                                            // the send effect adds its return
            r += bus * 0.25f;
            left[k] = l * 2.0f;                                          // the master insert replaces
            right[k] = r * 2.0f;
            gl += stepL;
            gr += stepR;
        }
        rampLeft = stepL != 0.0 ? target : static_cast<float>(gl);
        rampRight = stepR != 0.0 ? target : static_cast<float>(gr);
    }
};

TEST(EngineRender, InsertsSendsAndAnAutomationRampPlayBitForBitAsTheReference) {
    plat::VirtualClockScope clock;
    engine_test::resetFakeParts();
    engine_test::fakeWorkingDriver(kSmDefaultDriverName, kBlock, 44100);
    TestPlugin gain(TestPlugin::Gain, 0.5f), late(TestPlugin::Latency, 1.0f, kDelay, true),
        reverb(TestPlugin::MonoIn, 0.25f), doubler(TestPlugin::Gain, 2.0f, 0, true);
    SmOpenRecord r{};
    r.channels = 1;
    ASSERT_EQ(SM_open(&r), 1);
    ASSERT_EQ(SM_addSubmixerChannel(0), 1);
    ASSERT_EQ(SM_setSubMixerInsert(0, 0, gain.record()), 1);
    ASSERT_EQ(SM_setSubMixerInsert(0, 2, late.record()), 1);
    SM_setParam(0, 19, reinterpret_cast<intptr_t>(reverb.record()), 0, 0);
    SM_setParam(0, 13, 1, 0, 0);
    SM_setParam(0, 14, kReturnLevel, 0, 0);
    SM_setParam(0, 19, reinterpret_cast<intptr_t>(doubler.record()), 1, 0);
    SM_setParam(0, 18, 1, 0, 0);
    SM_setSubmixerParam(0, 9, kSendLevel, 0, 0);
    SM_setSubmixerParam(0, 11, 1, 0, 0);
    SM_setSubmixerParam(0, 10, 1, 0, 0);
    blocksFed = 0;
    ASSERT_EQ(SM_setPreChannelsProc(feedSubmixer), 1);
    ASSERT_EQ(SM_setParamFeeder(automation), 1);
    ASSERT_EQ(SM_posit(0), 0);
    ASSERT_EQ(SM_locateParamFeeder(0), 1);
    ASSERT_EQ(SM_start(), 0);
    masterSetActive(smEngine.master, true);

    const SmPortFormat format = outputPortFormat(0);
    const float scaleLeft = smEngine.master->portScale[0], scaleRight = smEngine.master->portScale[1];
    const size_t bytes = static_cast<size_t>(kBlock) * format.bytesPerSample();
    ASSERT_EQ(engine_test::fakeDrivers.buffers.size(), 4u);   // two inputs, then the two outputs
    std::vector<uint8_t> played[2], expected[2];
    Reference reference;
    uint64_t heap = 0;
    int32_t blocks = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        engine_test::fakeDrivers.specs[kSmDefaultDriverName].position = int64_t{b} * kBlock;
        {
            engine_test::AllocationScope scope;
            onBufferHalf(b & 1, 1);
            heap += scope.heap();
            blocks += scope.engineBlocks();
        }
        for (int32_t side = 0; side < 2; ++side) {
            const auto* half = static_cast<const uint8_t*>(engine_test::fakeDrivers.buffers[2 + side].halves[b & 1]);
            played[side].insert(played[side].end(), half, half + bytes);
        }
        float left[kBlock], right[kBlock], peak = 0.0f;
        std::vector<uint8_t> outLeft(bytes), outRight(bytes);
        reference.block(b, left, right);
        convertWithFormat(format, false, vectorUnit.load(), left, right, outLeft.data(), outRight.data(), kBlock,
                          SmPairScales{scaleLeft, scaleRight, &peak, &peak});
        expected[0].insert(expected[0].end(), outLeft.begin(), outLeft.end());
        expected[1].insert(expected[1].end(), outRight.begin(), outRight.end());
    }
    EXPECT_EQ(blocksFed, kBlocks);
    EXPECT_EQ(gain.calls, kBlocks);
    EXPECT_EQ(reverb.calls, kBlocks);
    EXPECT_EQ(doubler.calls, kBlocks);
    EXPECT_EQ(heap, 0u) << "heap allocations on the driver's thread";
    EXPECT_EQ(blocks, 0) << "engine blocks taken on the driver's thread";
    for (int32_t side = 0; side < 2; ++side) {
        ASSERT_EQ(played[side].size(), expected[side].size());
        size_t first = 0;
        while (first < played[side].size() && played[side][first] == expected[side][first]) ++first;
        EXPECT_EQ(first, played[side].size()) << "side " << side << ": the first differing byte";
    }
    // The ramp made itself heard: the last block is louder than the first.
    auto level = [&](size_t from) {
        int32_t most = 0;
        for (size_t i = from; i < from + bytes; i += 2)
            most = std::max(most, std::abs(static_cast<int16_t>(played[0][i] | played[0][i + 1] << 8)));
        return most;
    };
    EXPECT_GT(level(played[0].size() - bytes), 4 * level(bytes));
    SM_stop();
    SM_close();
    engine_test::resetFakeParts();
}

}  // namespace engine_render_test
