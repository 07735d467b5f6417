// The effects at 256 frames and 44.1 kHz, each loaded through the plug-in test host and run
// as the engine runs an insert: processReplace where the record offers it, else outputs
// cleared and processAdd, through the record. "share_pct" is the time of one block as a share
// of the block's duration (goal: below 1 % of one core per stereo instance, "goal_pct");
// "allocations" counts the heap allocations made during the timed calls (goal 0).
// Peers in the same run: "swayer_block/constant_pan" does the least a panner can (the same
// clearing and two multiply-adds per frame with fixed gains); "dualrepeat_block/ladspa_delay"
// is the LADSPA SDK's delay line (delay.so, loaded by this benchmark only), two instances
// for DualRepeat's two lines at its default delays, wet only. It has no feedback, which
// DualRepeat's lines have. Shimmer2 and Roomshine run with their default programs.
// "events_opcode/ours" delivers a block's event list through opcode 25.

#include <dlfcn.h>
#include <ladspa.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

LoadedPlugin loadEffect(benchmark::State& state, const char* module) {
    std::string reason;
    LoadedPlugin plugin = load_plugin(module, &reason);
    if (!plugin) {
        state.SkipWithError((std::string(module) + " refused: " + reason).c_str());
        return plugin;
    }
    plugin.dispatch(plugOpOpen);
    plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(plugOpSetBlockSize, 0, kFrames);
    plugin.dispatch(plugOpSetActive, 0, 1);
    return plugin;
}

// Times one block of a sine per iteration through the record.
void runBlocks(benchmark::State& state, OrbPluginRecord* r) {
    std::vector<float> in = sine(), left(kFrames), right(kFrames);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    const bool replaces = (r->flags & canReplace) != 0;
    const uint64_t before = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (replaces) {
            r->processReplace(r, inputs, outputs, kFrames);
        } else {
            std::fill_n(left.data(), kFrames, 0.0f);
            std::fill_n(right.data(), kFrames, 0.0f);
            r->processAdd(r, inputs, outputs, kFrames);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    report(state, spent.count(), bench::thread_allocations() - before);
}

void BM_Swayer(benchmark::State& state) {
    TestHost host;
    LoadedPlugin plugin = loadEffect(state, SWAYER_MODULE);
    if (!plugin) return;
    OrbPluginRecord* r = plugin.record();
    r->setParameter(r, 0, 0.7f);  // a moving pan
    runBlocks(state, r);
}
BENCHMARK(BM_Swayer)->Name("swayer_block/ours");

void BM_Effect(benchmark::State& state, const char* module) {
    TestHost host;
    LoadedPlugin plugin = loadEffect(state, module);
    if (plugin) runBlocks(state, plugin.record());
}
BENCHMARK_CAPTURE(BM_Effect, dualrepeat, DUALREPEAT_MODULE)->Name("dualrepeat_block/ours");
BENCHMARK_CAPTURE(BM_Effect, shimmer2, SHIMMER2_MODULE)->Name("shimmer2_block/ours");
BENCHMARK_CAPTURE(BM_Effect, roomshine, ROOMSHINE_MODULE)->Name("roomshine_block/ours");

// The LADSPA SDK's delay_5s: two instances, one per output, reading the same input.
void BM_LadspaDelay(benchmark::State& state) {
    void* library = dlopen(LADSPA_DELAY_MODULE, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor")) : nullptr;
    const LADSPA_Descriptor* d = entry ? entry(0) : nullptr;
    if (!d || std::strcmp(d->Label, "delay_5s") != 0) {
        state.SkipWithError(LADSPA_DELAY_MODULE " has no delay_5s");
        if (library) dlclose(library);
        return;
    }
    std::vector<float> in = sine(), left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    // DualRepeat's default delays: 32768 and 16384 frames.
    LADSPA_Data delays[2] = {32768.0f / 44100.0f, 16384.0f / 44100.0f};
    LADSPA_Data wet = 1.0f;
    LADSPA_Handle instances[2] = {};
    for (int c = 0; c < 2; ++c) {
        instances[c] = d->instantiate(d, 44100);
        for (unsigned long port = 0; port < d->PortCount; ++port) {
            const LADSPA_PortDescriptor kind = d->PortDescriptors[port];
            LADSPA_Data* where = LADSPA_IS_PORT_AUDIO(kind) ? (LADSPA_IS_PORT_INPUT(kind) ? in.data() : outputs[c])
                                 : std::strstr(d->PortNames[port], "Delay") ? &delays[c]
                                                                            : &wet;
            d->connect_port(instances[c], port, where);
        }
        if (d->activate) d->activate(instances[c]);
    }
    const uint64_t before = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        d->run(instances[0], kFrames);
        d->run(instances[1], kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    report(state, spent.count(), bench::thread_allocations() - before);
    for (LADSPA_Handle h : instances) {
        if (d->deactivate) d->deactivate(h);
        d->cleanup(h);
    }
    dlclose(library);
}
BENCHMARK(BM_LadspaDelay)->Name("dualrepeat_block/ladspa_delay");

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
    LoadedPlugin plugin = loadEffect(state, SWAYER_MODULE);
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
