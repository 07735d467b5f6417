// The master processor over 32 stereo output pairs (64 16-bit ports) at 256 frames, one
// block per half: every half the 32 buses are filled (as channels would) and the master
// mixes and converts them. "share_pct" is one half as a share of 256 / 44100 s. The kernel
// cases convert one 256-frame pair and compare with a plain scalar loop of the same
// conversion (scale, meter, clip, round to nearest even, shift, store, clear).
// The vector kernels run against the plain kernels they stand in for, in the same run: the
// strip mix (16-bit and float input, 32 strips of 256 frames with ramping gains), the biquad
// EQ (1 and 4 bands) and the 16-bit port pair. The mixdown writer's packing of one stereo
// 16-bit block runs against a plain scalar loop giving the same bytes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include "engine/api/engine_state.h"
#include "alloc_counter.h"
#include "engine/master/click.h"
#include "engine/master/master_processor.h"
#include "engine/master/mixdown_writer.h"
#include "engine/master/output_conversion.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/eq_band.h"
#include "engine/strip/mix_kernels.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kPorts = 64;
constexpr double kBufferSeconds = double(kFrames) / 44100.0;

std::vector<int16_t> g_ports[kPorts];
std::vector<float> g_signal;

void fillSignal() {
    g_signal.resize(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) g_signal[i] = 0.9f * std::sin(0.05f * float(i)) + 1e-9f;
}

// The channels' part: every output bus receives one block of signal.
void fillBuses() {
    SmMasterProcessor* m = smEngine.master;
    for (int32_t slot = 0; slot < kPorts / 2; ++slot)
        for (int32_t b = 0; b < 2; ++b) std::memcpy(m->outputBus[slot]->buffers[b]->samples, g_signal.data(), kFrames * 4);
}

void BM_MasterHalf(benchmark::State& state) {
    fillSignal();
    for (auto& p : g_ports) p.assign(kFrames, 0);
    smEngine.blockSize = kFrames;
    smEngine.blocksPerHalf = 1;
    smEngine.sampleRateF = 44100.0;
    vectorUnit.store(detectVectorUnit());
    masterLinks = SmMasterLinks{};
    masterLinks.outputPortCount = [] { return kPorts; };
    masterLinks.portFormat = [](int32_t) { return SmPortFormat{16, 0, false, false}; };
    masterLinks.outputBuffer = [](int32_t p, int32_t) -> void* { return g_ports[p].data(); };
    masterLinks.channelCount = [] { return 1; };
    masterLinks.trackProduceBlock = [](int32_t) { fillBuses(); };
    SmMasterProcessor* master = createMaster();
    if (master == nullptr || master->halted.load()) {
        state.SkipWithError("the master could not be made");
        return;
    }
    master->setActive(true);
    std::chrono::duration<double> spent{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        master->masterHalfReady(true);
        spent += std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(g_ports[kPorts - 1][kFrames - 1]);
    }
    state.counters["share_pct"] = state.iterations() ? spent.count() / double(state.iterations()) / kBufferSeconds * 100.0 : 0;
    destroyMaster(master);
    masterLinks = SmMasterLinks{};
}
BENCHMARK(BM_MasterHalf)->Name("master_half_32_pairs/ours");

struct PairData {
    std::vector<float> left, right;
    std::vector<uint8_t> outL, outR;
    float peakL = 0, peakR = 0;
    PairData() : left(kFrames), right(kFrames), outL(kFrames * 4), outR(kFrames * 4) {}
    void refill() {
        std::memcpy(left.data(), g_signal.data(), kFrames * 4);
        std::memcpy(right.data(), g_signal.data(), kFrames * 4);
    }
};

// The same conversion written as a plain loop: the peer of the kernels, with the same meter
// (the largest scaled sample) and rounding inline.
template <int Bytes, int Shift>
void scalarConvert(PairData& d, float scale) {
    auto one = [&](float* src, uint8_t* out, float& peak, int32_t i) {
        const float s = src[i] * scale;
        src[i] = 0.0f;
        peak = std::max(peak, s);
        const float c = std::min(std::max(s, -2147483392.0f), 2147483392.0f);
        const uint32_t v = uint32_t(_mm_cvtss_si32(_mm_set_ss(c)) >> Shift);   // nearest even, inline
        for (int b = 0; b < Bytes; ++b) out[i * Bytes + b] = uint8_t(v >> (8 * b));
    };
    for (int32_t i = 0; i < kFrames; ++i) {
        one(d.left.data(), d.outL.data(), d.peakL, i);
        one(d.right.data(), d.outR.data(), d.peakR, i);
    }
}

constexpr float kScale = 2147385344.0f;

// Ours: the kernel the master picks for the port's sample size.
void oursConvert(PairData& d, int32_t bits, bool vector) {
    convertWithFormat(SmPortFormat{int16_t(bits), 0, false, false}, false, vector, d.left.data(), d.right.data(),
                      d.outL.data(), d.outR.data(), kFrames, SmPairScales{kScale, kScale, &d.peakL, &d.peakR});
}

// Both conversions of a signal with negative samples give the same bytes and meters.
bool sameOutputs(int32_t bits) {
    fillSignal();
    PairData ours, peer;
    ours.refill();
    peer.refill();
    oursConvert(ours, bits, bits == 16 && detectVectorUnit());
    if (bits == 16)
        scalarConvert<2, 16>(peer, kScale);
    else
        scalarConvert<3, 8>(peer, kScale);
    return ours.outL == peer.outL && ours.outR == peer.outR && ours.peakL == peer.peakL && ours.peakR == peer.peakR;
}

template <class Body>
void runConversion(benchmark::State& state, Body body) {
    fillSignal();
    PairData d;
    for (auto _ : state) {
        d.refill();
        body(d);
        benchmark::DoNotOptimize(d.outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
}

void BM_Ours16(benchmark::State& state) {
    const bool vector = detectVectorUnit();
    runConversion(state, [&](PairData& d) { oursConvert(d, 16, vector); });
}
void BM_Scalar16(benchmark::State& state) {
    if (!sameOutputs(16)) state.SkipWithError("the peer's output differs from ours");
    runConversion(state, [](PairData& d) { scalarConvert<2, 16>(d, kScale); });
}
void BM_Ours24(benchmark::State& state) {
    runConversion(state, [](PairData& d) { oursConvert(d, 24, false); });
}
void BM_Scalar24(benchmark::State& state) {
    if (!sameOutputs(24)) state.SkipWithError("the peer's output differs from ours");
    runConversion(state, [](PairData& d) { scalarConvert<3, 8>(d, kScale); });
}
BENCHMARK(BM_Ours16)->Name("convert_16bit_pair/ours");
BENCHMARK(BM_Scalar16)->Name("convert_16bit_pair/scalar_loop");
BENCHMARK(BM_Ours24)->Name("convert_24bit_pair/ours");
BENCHMARK(BM_Scalar24)->Name("convert_24bit_pair/scalar_loop");


// ---- The strip kernels: the vector forms against the plain forms they stand in for, over
// the 32 strips of a half, 256 frames each, ramping gains (the costlier plain path).

struct StripRig {
    SmChannelStrip strip;
    float peak = 0.0f;
    StripRig(int32_t bands) {
        strip.construct();
        strip.peakCell = &peak;
        for (int32_t b = 0; b < bands; ++b) {
            SmEqBand& band = strip.bands[b];
            setBandMode(band, 1);
            setBandFrequency(band, 300.0f + 900.0f * float(b));
            setBandGain(band, b % 2 == 0 ? 1.5f : -0.75f);
            band.on = true;
            strip.activeBands[b] = &band;
        }
        strip.activeBandCount = bands;
        strip.eqMode = 1;
    }
    void rampAgain() {
        strip.gainLeft = strip.gainLeft == 0.8f ? 0.7f : 0.8f;
        strip.gainRight = 0.3f;
    }
};

constexpr int32_t kStrips = 32;

template <class In, class Kernel>
void runStrips(benchmark::State& state, int32_t bands, Kernel kernel) {
    fillSignal();
    std::vector<In> input(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        if constexpr (sizeof(In) == 2)
            input[i] = int16_t(std::lround(g_signal[i] * 32000.0f));
        else
            input[i] = g_signal[i];
    }
    std::vector<StripRig> rigs;
    rigs.reserve(kStrips);
    for (int32_t s = 0; s < kStrips; ++s) rigs.emplace_back(bands);
    std::vector<float> left(kFrames), right(kFrames);
    for (auto _ : state) {
        for (StripRig& rig : rigs) {
            rig.rampAgain();
            kernel(&rig.strip, left.data(), input.data(), kFrames, right.data());
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStrips * kFrames);
}

// The plain kernels hand over to the vector forms while the flag is set: the peers run with
// it clear.
struct PlainKernels {
    PlainKernels() { vectorUnit.store(false); }
    ~PlainKernels() { vectorUnit.store(detectVectorUnit()); }
};

void BM_Plain16Vector(benchmark::State& state) { runStrips<int16_t>(state, 0, plain16Vector); }
void BM_Plain16(benchmark::State& state) {
    PlainKernels plain;
    runStrips<int16_t>(state, 0, plain16);
}
void BM_PlainFloatVector(benchmark::State& state) { runStrips<float>(state, 0, plainFloatVector); }
void BM_PlainFloat(benchmark::State& state) {
    PlainKernels plain;
    runStrips<float>(state, 0, plainFloat);
}
void BM_Biquad16Vector(benchmark::State& state) { runStrips<int16_t>(state, int32_t(state.range(0)), genericBiquad16Vector); }
void BM_Biquad16(benchmark::State& state) {
    PlainKernels plain;
    runStrips<int16_t>(state, int32_t(state.range(0)), genericBiquad16);
}
BENCHMARK(BM_Plain16Vector)->Name("strip_mix_16bit_32_strips/ours_vector");
BENCHMARK(BM_Plain16)->Name("strip_mix_16bit_32_strips/plain_kernel");
BENCHMARK(BM_PlainFloatVector)->Name("strip_mix_float_32_strips/ours_vector");
BENCHMARK(BM_PlainFloat)->Name("strip_mix_float_32_strips/plain_kernel");
BENCHMARK(BM_Biquad16Vector)->Name("strip_biquad_1band_32_strips/ours_vector")->Arg(1);
BENCHMARK(BM_Biquad16)->Name("strip_biquad_1band_32_strips/plain_kernel")->Arg(1);
BENCHMARK(BM_Biquad16Vector)->Name("strip_biquad_4bands_32_strips/ours_vector")->Arg(4);
BENCHMARK(BM_Biquad16)->Name("strip_biquad_4bands_32_strips/plain_kernel")->Arg(4);

// The 16-bit port pair: the vector path against the plain path of the same kernel.
void BM_PortOut16Vector(benchmark::State& state) {
    runConversion(state, [](PairData& d) {
        portOut16Vector(d.left.data(), d.right.data(), d.outL.data(), d.outR.data(), kFrames,
                        SmPairScales{kScale, kScale, &d.peakL, &d.peakR});
    });
}
void BM_PortOut16Plain(benchmark::State& state) {
    runConversion(state, [](PairData& d) {
        portOut16(d.left.data(), d.right.data(), d.outL.data(), d.outR.data(), kFrames,
                  SmPairScales{kScale, kScale, &d.peakL, &d.peakR});
    });
}
BENCHMARK(BM_PortOut16Vector)->Name("port_out_16bit/ours_vector");
BENCHMARK(BM_PortOut16Plain)->Name("port_out_16bit/plain_kernel");

// ---- The mixdown writer's packing (one 256-frame stereo block, 16-bit little-endian
// interleaved, no rate change) against a plain scalar loop of the same steps.

constexpr double kMixdownLimit = 2147483392.0;

void scalarPack16(const float* left, const float* right, uint8_t* out, int32_t frames, float factor) {
    for (int32_t i = 0; i < frames; ++i)
        for (const float* side : {left, right}) {
            const double v = std::clamp<double>(side[i] * factor, -kMixdownLimit, kMixdownLimit);
            const auto sample = static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(v)));
            *out++ = uint8_t(sample >> 16);
            *out++ = uint8_t(sample >> 24);
        }
}

struct MixdownData {
    std::vector<float> left, right;
    std::vector<uint8_t> out;
    MixdownData() : left(kFrames), right(kFrames), out(kFrames * 4) {}
    void refill() {
        for (int32_t i = 0; i < kFrames; ++i) {
            left[i] = g_signal[i];
            right[i] = -g_signal[i];
        }
    }
    int32_t oursPack() {
        SmResampler state;
        SmMixdownBlock block;
        block.left = left.data();
        block.right = right.data();
        block.destination1 = out.data();
        block.factorLeft = block.factorRight = kScale;
        block.frames = kFrames;
        return writeMixdownBlock(state, block);
    }
};

bool samePacking() {
    fillSignal();
    MixdownData ours, peer;
    ours.refill();
    peer.refill();
    if (ours.oursPack() != kFrames) return false;
    scalarPack16(peer.left.data(), peer.right.data(), peer.out.data(), kFrames, kScale);
    return ours.out == peer.out;
}

void BM_MixdownPackOurs(benchmark::State& state) {
    fillSignal();
    MixdownData d;
    for (auto _ : state) {
        d.refill();
        benchmark::DoNotOptimize(d.oursPack());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
}
void BM_MixdownPackScalar(benchmark::State& state) {
    if (!samePacking()) state.SkipWithError("the peer's bytes differ from ours");
    fillSignal();
    MixdownData d;
    for (auto _ : state) {
        d.refill();
        scalarPack16(d.left.data(), d.right.data(), d.out.data(), kFrames, kScale);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
}
BENCHMARK(BM_MixdownPackOurs)->Name("mixdown_pack_16bit_stereo/ours");
BENCHMARK(BM_MixdownPackScalar)->Name("mixdown_pack_16bit_stereo/scalar_loop");


// ---- The click's share of a 256-frame block while the song plays, a click every twelve
// blocks (each sounds for 3000 of the 3072 frames), and the allocations it makes meanwhile
// on the mixing thread (the run stops with an error at the first one).

void BM_ClickShare(benchmark::State& state) {
    SmMasterLinks saved = masterLinks;
    static SmTransportWords words;
    masterLinks = SmMasterLinks{};
    masterLinks.transport = &words;
    smEngine.sampleRate = 44100;
    smEngine.blockSize = kFrames;
    if (clickCreate(nullptr, nullptr, 6144, 6144) != 1 || smClick.load() == nullptr) {
        state.SkipWithError("the click could not be made");
        masterLinks = saved;
        return;
    }
    SmClick& click = *smClick.load();
    words = SmTransportWords{};
    words.running = 1;
    std::vector<float> left(kFrames), right(kFrames);
    int64_t block = 0;
    const uint64_t allocationsBefore = bench::thread_allocations();
    std::chrono::duration<double> spent{0};
    for (auto _ : state) {
        if (block % 12 == 0) clickQueue(click, 0, words.current + kFrames, false);
        const auto t0 = std::chrono::steady_clock::now();
        clickMix(left.data(), right.data(), kFrames);
        spent += std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(left.data());
        words.previous = words.current;
        words.current += kFrames;
        ++block;
    }
    const uint64_t allocations = bench::thread_allocations() - allocationsBefore;
    if (allocations != 0) state.SkipWithError("the click allocated on the mixing thread");
    // A click queued now sounds in the block after the next.
    clickQueue(click, 0, words.current + kFrames, false);
    float loudest = 0.0f;
    for (int32_t b = 0; b < 3; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        clickMix(left.data(), right.data(), kFrames);
        for (float v : left) loudest = std::max(loudest, std::fabs(v));
        words.previous = words.current;
        words.current += kFrames;
    }
    if (loudest == 0.0f) state.SkipWithError("no click sounded");
    state.counters["allocations"] = double(allocations);
    state.counters["share_pct"] = state.iterations() ? spent.count() / double(state.iterations()) / kBufferSeconds * 100.0 : 0;
    clickDelete();
    masterLinks = saved;
    smEngine.blockSize = 0;
}
BENCHMARK(BM_ClickShare)->Name("click_256_frames/ours");

}  // namespace
