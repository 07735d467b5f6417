// Swayer at 256 frames and 44.1 kHz. "swayer_block/ours" runs one block as the engine runs a
// plug-in without processReplace (outputs cleared, then processAdd through the record);
// the peer "swayer_block/constant_pan" does the least a panner can, the same clearing and
// two multiply-adds per frame with fixed gains. "share_pct" is the time of one block as a
// share of the block's duration (goal: below 1 % per stereo instance, "goal_pct");
// "allocations" counts the heap allocations made during the timed calls (goal 0).
// "events_opcode/ours" delivers a block's event list through opcode 25.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "plugins/kit/tests/host/test_host.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr double kBlockSeconds = double(kFrames) / 44100.0;
constexpr double kGoalPercent = 1.0;

std::vector<float> sine() {
    std::vector<float> s(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) s[size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    return s;
}

void report(benchmark::State& state, double seconds, uint64_t allocations) {
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["share_pct"] = seconds / iterations / kBlockSeconds * 100.0;
    state.counters["goal_pct"] = kGoalPercent;
    state.counters["allocations"] = double(allocations);
}

LoadedPlugin loadSwayer(benchmark::State& state) {
    std::string reason;
    LoadedPlugin plugin = load_plugin(SWAYER_MODULE, &reason);
    if (!plugin) {
        state.SkipWithError(("Swayer.dll refused: " + reason).c_str());
        return plugin;
    }
    plugin.dispatch(plugOpOpen);
    plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(plugOpSetBlockSize, 0, kFrames);
    plugin.dispatch(plugOpSetActive, 0, 1);
    OrbPluginRecord* r = plugin.record();
    r->setParameter(r, 0, 0.7f);  // a moving pan
    return plugin;
}

void BM_Swayer(benchmark::State& state) {
    TestHost host;
    LoadedPlugin plugin = loadSwayer(state);
    if (!plugin) return;
    OrbPluginRecord* r = plugin.record();
    std::vector<float> in = sine(), left(kFrames), right(kFrames);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    const uint64_t before = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::fill_n(left.data(), kFrames, 0.0f);
        std::fill_n(right.data(), kFrames, 0.0f);
        r->processAdd(r, inputs, outputs, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    report(state, spent.count(), bench::thread_allocations() - before);
}
BENCHMARK(BM_Swayer)->Name("swayer_block/ours");

void BM_ConstantPan(benchmark::State& state) {
    std::vector<float> in = sine(), left(kFrames), right(kFrames);
    float gains[2] = {0.6f, 0.4f};
    const uint64_t before = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gains);
        std::fill_n(left.data(), kFrames, 0.0f);
        std::fill_n(right.data(), kFrames, 0.0f);
        for (int32_t i = 0; i < kFrames; ++i) {
            left[size_t(i)] += gains[0] * in[size_t(i)];
            right[size_t(i)] += gains[1] * in[size_t(i)];
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    report(state, spent.count(), bench::thread_allocations() - before);
}
BENCHMARK(BM_ConstantPan)->Name("swayer_block/constant_pan");

void BM_Events(benchmark::State& state) {
    TestHost host;
    LoadedPlugin plugin = loadSwayer(state);
    if (!plugin) return;
    OrbMidiEvent notes[2] = {{1, 24, 0, {}, {0x90, 60, 100, 0}, 0}, {1, 24, 128, {}, {0x80, 60, 0, 0}, 0}};
    struct {
        OrbEventList list;
        OrbMidiEvent* more;
    } events{{2, 0, {&notes[0]}}, &notes[1]};
    const uint64_t before = bench::thread_allocations();
    for (auto _ : state) benchmark::DoNotOptimize(plugin.dispatch(plugOpProcessEvents, 0, 0, &events.list));
    state.counters["allocations"] = double(bench::thread_allocations() - before);
}
BENCHMARK(BM_Events)->Name("events_opcode/ours");

}  // namespace
