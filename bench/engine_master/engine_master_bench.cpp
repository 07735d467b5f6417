// The master processor over 32 stereo output pairs (64 16-bit ports) at 256 frames, one
// block per half: every half the 32 buses are filled (as channels would) and the master
// mixes and converts them. "share_pct" is one half as a share of 256 / 44100 s. The kernel
// cases convert one 256-frame pair and compare with a plain scalar loop of the same
// conversion (scale, meter, clip, round to nearest even, shift, store, clear).
// The vector kernels run against the plain kernels they stand in for, in the same run: the
// strip mix (16-bit and float input, 32 strips of 256 frames with ramping gains), the biquad
// EQ (1 and 4 bands) and the 16-bit port pair. The mixdown writer's packing of one stereo
// 16-bit block runs against a plain scalar loop giving the same bytes. The click's, the
// recorder's and the scrub player's work in a 256-frame half are shares of that half's
// duration, with the allocations the driver's thread makes meanwhile.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include "engine/api/engine_state.h"
#include "alloc_counter.h"
#include "engine/api/orbdll.h"
#include "engine/disk/recorder.h"
#include "engine/disk/scrub_player.h"
#include "engine/driver/driver_host.h"
#include "engine/master/click.h"
#include "engine/master/master_processor.h"
#include "engine/master/mixdown_writer.h"
#include "engine/master/output_conversion.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/eq_band.h"
#include "engine/strip/mix_kernels.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_drav_driver.h"
#include "platform/base/paths.h"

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


// ---- The recorder and the scrub player in the engine opened on an in-process driver of 256
// frames at 44.1 kHz (two 16-bit inputs, two outputs), its halves called on this thread as the
// driver's thread would. Only the unit's own call in each half is timed; the allocations are
// those of the whole halves.

std::filesystem::path dataFolder() {
    const std::filesystem::path folder = ENGINE_MASTER_DATA;
    std::filesystem::create_directories(folder);
    return folder;
}

std::string enginePath(const std::filesystem::path& host) {
    return plat::fs::host_to_windows(host.string()).value_or(host.string());
}

bool openOnInProcessDriver(benchmark::State& state) {
    engine_test::resetFakeDrivers();
    engine_test::announceFakeDrivers({kSmDefaultDriverName});
    engine_test::fakeDrivers.specs[kSmDefaultDriverName].preferred = kFrames;
    SmOpenRecord r{};
    r.channels = 4;
    r.fileBuffers = 32;
    r.bufferBytes = 0x8000;
    if (SM_open(&r) != 1) {
        state.SkipWithError("the engine did not open on the in-process driver");
        return false;
    }
    masterSetActive(smEngine.master, true);
    return true;
}

void closeEngine() {
    SM_close();
    engine_test::resetFakeDrivers();
}

// The timed link: the unit's call, its time and the halves it ran in.
struct TimedLink {
    std::chrono::duration<double> spent{0};
    int64_t calls = 0;
} g_timed;
void (*g_recorderTakeInput)() = nullptr;
bool (*g_scrubRender)(SmBufferSet*) = nullptr;

void timedRecorderTakeInput() {
    const auto t0 = std::chrono::steady_clock::now();
    g_recorderTakeInput();
    g_timed.spent += std::chrono::steady_clock::now() - t0;
    ++g_timed.calls;
}

bool timedScrubRender(SmBufferSet* mainPair) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool rendered = g_scrubRender(mainPair);
    g_timed.spent += std::chrono::steady_clock::now() - t0;
    ++g_timed.calls;
    return rendered;
}

void setShare(benchmark::State& state, uint64_t allocations) {
    state.counters["allocations"] = double(allocations);
    state.counters["share_pct"] = g_timed.calls ? g_timed.spent.count() / double(g_timed.calls) / kBufferSeconds * 100.0 : 0;
}

// Four mono channels (on inputs 0, 1, 0, 1) record into their files while the song runs.
void BM_RecorderShare(benchmark::State& state) {
    if (!openOnInProcessDriver(state)) return;
    const std::filesystem::path folder = dataFolder();
    constexpr int32_t kChannels = 4, kHeader = 44;
    for (int32_t c = 0; c < kChannels; ++c) {
        const std::filesystem::path host = folder / ("take" + std::to_string(c) + ".raw");
        std::ofstream(host, std::ios::binary | std::ios::trunc) << std::string(kHeader, '\0');
        if (SM_set_recfile(enginePath(host).c_str(), kHeader, c) != 1 || SM_record_enable(1, c) != 1) {
            state.SkipWithError("a channel did not arm");
            closeEngine();
            return;
        }
    }
    int32_t entry = 0;
    for (const DravBufferInfo& b : engine_test::fakeDrivers.buffers) {
        if (b.isInput == 0) continue;
        for (void* half : b.halves) {
            auto* s = static_cast<int16_t*>(half);
            for (int32_t i = 0; i < kFrames; ++i) s[i] = static_cast<int16_t>(i * 611 + entry * 9973);
        }
        ++entry;
    }
    g_recorderTakeInput = masterLinks.recorderTakeInput;
    masterLinks.recorderTakeInput = timedRecorderTakeInput;
    g_timed = TimedLink{};
    SM_posit(0);
    SM_start();
    onBufferHalf(0, 1);
    SM_record(1, (1u << kChannels) - 1);
    onBufferHalf(1, 1);
    g_timed = TimedLink{};
    int32_t half = 0;
    const uint64_t allocationsBefore = bench::thread_allocations();
    SmDiskQueue* queue = smEngine.trackManager->fileTable.queue;
    for (auto _ : state) {
        onBufferHalf(half++ & 1, 1);
        // As a driver paced by its card would: the disk thread writes the nodes filled so far
        // before the next half (the write does not touch the driver's thread).
        if (queue != nullptr)
            for (int32_t c = 0; c < kChannels; ++c) queueWaitWrites(*queue, ~c);
    }
    const uint64_t allocations = bench::thread_allocations() - allocationsBefore;
    setShare(state, allocations);
    SM_record(0, (1u << kChannels) - 1);
    SM_stop();
    if (queue != nullptr)
        for (int32_t c = 0; c < kChannels; ++c) queueWaitWrites(*queue, ~c);
    masterLinks.recorderTakeInput = g_recorderTakeInput;
    // Every half since the trigger (and the half before it) reached each file.
    const int32_t expected = (half + 2) * kFrames * 2;
    for (int32_t c = 0; c < kChannels; ++c)
        if (SM_getRecordedBytes(c) != expected ||
            std::filesystem::file_size(folder / ("take" + std::to_string(c) + ".raw")) != uintmax_t(kHeader + expected))
            state.SkipWithError("a file missed recorded blocks");
    int32_t queueError = 0;
    if (SM_error(&queueError) & kSmErrorRecordWrite) state.SkipWithError("a record write failed");
    if (allocations != 0) state.SkipWithError("a half allocated on the driver's thread");
    closeEngine();
}
BENCHMARK(BM_RecorderShare)->Name("recorder_4_channels_256_frames/ours")->Iterations(4000);

constexpr int32_t kScrubFileFrames = 400000;
std::string g_scrubFile;

// The host's feeder: the whole file as one mono 16-bit segment from 0, then silence.
int32_t scrubFeeder(int32_t from, int32_t, int32_t channel) {
    SmSegmentRecord r{};
    r.channel = channel;
    r.gainLeft = r.gainRight = 1.0f;
    if (from < kScrubFileFrames) {
        r.path = g_scrubFile.c_str();
        r.length = kScrubFileFrames;
        r.bits = 16;
        r.kind = 2;
    } else {
        r.start = kScrubFileFrames;
        r.length = 0x7FFFFFFF - kScrubFileFrames;
    }
    return SM_append_segment(&r);
}

// A drag back and forth over 4096 frames either side of the start, inside the player's
// window (its grains read once at the start), so every half plays at a changing speed.
void BM_ScrubShare(benchmark::State& state) {
    const std::filesystem::path host = dataFolder() / "scrub.raw";
    {
        std::vector<int16_t> samples(kScrubFileFrames);
        for (int32_t n = 0; n < kScrubFileFrames; ++n) samples[n] = static_cast<int16_t>(n * 37 + (n >> 5));
        std::ofstream(host, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    g_scrubFile = enginePath(host);
    if (!openOnInProcessDriver(state)) return;
    constexpr int32_t kStart = 100000;
    if (SM_scrubFeedStart(0, kStart, scrubFeeder) != 1) {
        state.SkipWithError("the scrub player did not start");
        closeEngine();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the disk thread reads the window
    g_scrubRender = masterLinks.scrubRender;
    masterLinks.scrubRender = timedScrubRender;
    g_timed = TimedLink{};
    const auto* out = static_cast<const int16_t*>(engine_test::fakeDrivers.buffers[2].halves[0]);
    int32_t half = 0, loudest = 0;
    const uint64_t allocationsBefore = bench::thread_allocations();
    for (auto _ : state) {
        const int32_t step = half % 128;
        SM_scrubFeedSetTime(kStart + (step < 64 ? step : 128 - step) * 128 - 4096);
        onBufferHalf(half & 1, 1);
        if ((half & 1) == 0)
            for (int32_t i = 0; i < kFrames; ++i) loudest = std::max(loudest, std::abs(int32_t(out[i])));
        ++half;
    }
    const uint64_t allocations = bench::thread_allocations() - allocationsBefore;
    setShare(state, allocations);
    masterLinks.scrubRender = g_scrubRender;
    if (g_timed.calls != half) state.SkipWithError("a half ran without the scrub player");
    if (loudest == 0) state.SkipWithError("the scrub player played silence");
    if (allocations != 0) state.SkipWithError("a half allocated on the driver's thread");
    SM_scrubFeedEnd();
    closeEngine();
}
BENCHMARK(BM_ScrubShare)->Name("scrub_256_frames/ours")->Iterations(4000);

}  // namespace
