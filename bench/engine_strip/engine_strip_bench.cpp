// The strip mix of 64 stereo channels at 256 frames: every strip has four EQ bands on (the
// resonator form), two pre-fader sends to the main pair and gains that move every block, so
// each block ramps. "strips_64_pairs" are 128 strips made through the strip units;
// "channels_32_pairs" are the 64 channels of the track manager, added with SM_addChannels and
// paired with SM_setStereo. "share_pct" is one block of all of them as a share of 256 / 44100 s.
// The peer of each is a plain scalar loop of the same float operations on the same strips.

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/mix_kernels.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr double kBufferSeconds = double(kFrames) / 44100.0;

std::vector<float> g_input;

// The strip settings of the benchmark: four bands, two sends, gains that differ every block.
void setUpStrip(SmChannelStrip& s, int32_t n) {
    for (int32_t b = 0; b < 4; ++b) {
        s.setParam(kStripEqMode, 0.0f, 0.0f, -1);
        s.setParam(kStripBandFrequency, 200.0f + 1500.0f * b + n, 0.0f, b);
        s.setParam(kStripBandGain, b % 2 == 0 ? 1.0f : -0.5f, 0.0f, b);
        s.setParam(kStripBandOn, 1.0f, 0.0f, b);
    }
    for (int32_t i = 0; i < 2; ++i) {
        s.setSendTarget(i, i);
        s.setParam(kStripSendLevel, 0.25f, 0.0f, i);
        s.setParam(kStripSendPreFader, 1.0f, 0.0f, i);
        s.setParam(kStripSendOn, 1.0f, 0.0f, i);
    }
    s.playing = true;
}

void moveGains(SmChannelStrip& s, int64_t block) {
    const float g = (block & 1) != 0 ? 0.8f : 0.6f;
    s.setGains((s.index & 1) != 0 ? 0.1f : g, (s.index & 1) != 0 ? g : 0.1f);
}

void pointSends(SmChannelStrip& s) {
    for (int32_t i = 0; i < s.activeSendCount; ++i) s.sendCursor[i] = s.activeSendBuffer[i];
}

// The kernel's arithmetic as a plain loop: resonator bands in parallel, sends, ramped outputs.
void scalarMix(SmChannelStrip& s, const float* in) {
    float* outL = s.outputLeft->samples;
    float* outR = s.outputRight->samples;
    const double stepL = s.gainLeft != s.rampLeft ? (double(s.gainLeft) - s.rampLeft) / kFrames : 0.0;
    const double stepR = s.gainRight != s.rampRight ? (double(s.gainRight) - s.rampRight) / kFrames : 0.0;
    double gl = s.rampLeft, gr = s.rampRight;
    float peak = *s.peakCell;
    for (int32_t k = 0; k < kFrames; ++k) {
        const float v = (kFrames - 1 - k) % 2 == 0 ? in[k] + 1e-9f : in[k] - 1e-9f;
        float sum = 0.0f;
        for (int32_t b = 0; b < s.activeBandCount; ++b) {
            SmEqBand& e = *s.activeBands[b];
            const float m = e.c0 * v + e.c1 * e.s1 + e.s2;
            e.s2 = e.c2 * e.s1;
            e.s1 = m;
            sum += e.g * m;
        }
        const float y = v + sum;
        if (y > peak) peak = y;
        for (int32_t i = 0; i < s.activeSendCount; ++i) s.activeSendBuffer[i][k] += y * s.activeSendGain[i];
        outL[k] += y * float(gl);
        outR[k] += y * float(gr);
        gl += stepL;
        gr += stepR;
    }
    *s.peakCell = peak;
    s.rampLeft = stepL != 0.0 ? s.gainLeft : float(gl);
    s.rampRight = stepR != 0.0 ? s.gainRight : float(gr);
}

struct Rig {
    SmMasterProcessor* master = nullptr;
    std::vector<SmChannelStrip> own;     // strips made through the units
    std::vector<SmChannelStrip*> strips; // the strips mixed each block

    explicit Rig(bool throughChannels) {
        g_input.resize(kFrames);
        for (int32_t i = 0; i < kFrames; ++i) g_input[i] = 0.7f * std::sin(0.031f * float(i));
        smEngine.blockSize = kFrames;
        smEngine.blocksPerHalf = 1;
        smEngine.sampleRateF = 44100.0;
        masterLinks = SmMasterLinks{};
        masterLinks.outputPortCount = [] { return 2; };
        master = createMaster();
        if (master == nullptr) return;
        if (throughChannels) {
            // The channel exports answer only while the engine is open; here it has no driver. Each
            // channel's track takes its read-ahead nodes from the file cache: it needs buffers.
            smEngine.openFlag.store(1);
            trackManagerCreate(0, 64, 0x8000);
            SM_addChannels(kSmMaxChannels);
            for (int32_t c = 0; c < kSmMaxChannels; c += 2) SM_setStereo(static_cast<int16_t>(c), 1);
            for (int32_t c = 0; c < SM_getNumChannels(); ++c) strips.push_back(&smEngine.trackManager->channels[c]->strip);
        } else {
            own.resize(128);
            for (int32_t n = 0; n < 128; ++n) {
                own[n].construct();
                own[n].setIndex(n % kSmPeakCells);
                own[n].resetRouting();
                own[n].linked = true;
                strips.push_back(&own[n]);
            }
        }
        for (size_t n = 0; n < strips.size(); ++n) setUpStrip(*strips[n], int32_t(n));
    }
    ~Rig() {
        for (SmChannelStrip& s : own) s.destroy();
        if (smEngine.trackManager != nullptr) trackManagerDelete(smEngine.trackManager);
        smEngine.openFlag.store(0);
        destroyMaster(master);
        masterLinks = SmMasterLinks{};
    }
};

template <bool Ours>
void mixBlocks(benchmark::State& state, bool throughChannels) {
    Rig rig(throughChannels);
    if (rig.master == nullptr || rig.strips.size() != (throughChannels ? 64u : 128u)) {
        state.SkipWithError("the strips could not be made");
        return;
    }
    std::chrono::duration<double> spent{0};
    int64_t block = 0;
    for (auto _ : state) {
        rig.master->mainBus->clearBlock();
        for (SmChannelStrip* s : rig.strips) moveGains(*s, block);
        const auto t0 = std::chrono::steady_clock::now();
        for (SmChannelStrip* s : rig.strips) {
            pointSends(*s);
            if constexpr (Ours)
                s->kernelFloat(s, s->outputLeft->samples, g_input.data(), kFrames, s->outputRight->samples);
            else
                scalarMix(*s, g_input.data());
        }
        spent += std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(rig.master->mainBus->buffers[1]->samples[kFrames - 1]);
        ++block;
    }
    state.counters["share_pct"] =
        state.iterations() ? spent.count() / double(state.iterations()) / kBufferSeconds * 100.0 : 0;
}

void BM_StripsOurs(benchmark::State& state) { mixBlocks<true>(state, false); }
void BM_StripsScalar(benchmark::State& state) { mixBlocks<false>(state, false); }
void BM_ChannelsOurs(benchmark::State& state) { mixBlocks<true>(state, true); }
void BM_ChannelsScalar(benchmark::State& state) { mixBlocks<false>(state, true); }
BENCHMARK(BM_StripsOurs)->Name("strips_64_pairs/ours");
BENCHMARK(BM_StripsScalar)->Name("strips_64_pairs/scalar_loop");
BENCHMARK(BM_ChannelsOurs)->Name("channels_32_pairs/ours");
BENCHMARK(BM_ChannelsScalar)->Name("channels_32_pairs/scalar_loop");

}  // namespace
