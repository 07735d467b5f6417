// filterhost_bench: Filterhost around ladspa-sdk's amp_stereo and delay_5s, 256-frame blocks
// at 44.1 kHz, against the same plug-ins called directly in the same run. Goal: the wrapper
// adds under 2 microseconds a block ("added_us"); "allocations" counts the heap allocations
// made while blocks are processed (goal 0).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "dxwrapper/fuzz/fuzz_host.h"
#include "ratios.h"

namespace {

constexpr int kFrames = 256;

// One block of a sine at half amplitude. At 0.05 radians a frame, 256 frames cover 12.8 radians,
// about two cycles; the same block is fed again in every iteration.
std::vector<float> sine()
{
    std::vector<float> v(kFrames);
    for (int i = 0; i < kFrames; ++i) v[size_t(i)] = 0.5f * std::sin(float(i) * 0.05f);
    return v;
}

// The wrapped run finds the plug-in by id and label, the direct run by library and label, so the
// three fields must describe the same plug-in.
struct Plugin {
    unsigned long id;
    const char* label;
    const char* library;
};
const Plugin kAmp{1049, "amp_stereo", "/usr/lib/ladspa/amp.so"};
const Plugin kDelay{1043, "delay_5s", "/usr/lib/ladspa/delay.so"};

// Seconds per block of the direct run, one slot per plug-in; 0 means that it has not been
// measured.
double g_direct_seconds[2] = {0, 0};

void BM_Wrapped(benchmark::State& state, const Plugin* p, int slot)
{
    // The benchmark library may call this function several times with growing iteration counts;
    // the static starts the runtime once and keeps the result for both plug-ins.
    static bool started = fuzz_start_runtime();
    if (!started) {
        state.SkipWithError("the filter runtime did not start");
        return;
    }
    const Guid clsid = fuzz_ladspa_class(p->id, p->label);
    OrbPluginRecord* r = dx_filterhost_main(fuzz_host, reinterpret_cast<const uint8_t*>(&clsid));
    if (r == nullptr) {
        state.SkipWithError("Filterhost did not load the filter");
        return;
    }
    r->dispatch(r, plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    r->dispatch(r, plugOpSetBlockSize, 0, kFrames, nullptr, 0.0f);
    r->dispatch(r, plugOpOpen, 0, 0, nullptr, 0.0f);
    std::vector<float> in = sine(), left(kFrames), right(kFrames);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    r->processReplace(r, inputs, outputs, kFrames);  // the first block settles the pins
    // Read after the buffers are made and the first block is done, so that neither enters the
    // count.
    const uint64_t before = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        r->processReplace(r, inputs, outputs, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    const uint64_t allocations = bench::thread_allocations() - before;
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["allocations"] = double(allocations);
    // Without a direct time, as when a filter picks only the wrapped run, the counter is left out.
    // With 1.5 µs a block wrapped and 0.4 µs direct it shows 1.1.
    if (g_direct_seconds[slot] > 0)
        state.counters["added_us"] = (spent.count() / iterations - g_direct_seconds[slot]) * 1e6;
    r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
}

void BM_Direct(benchmark::State& state, const Plugin* p, int slot)
{
    void* library = dlopen(p->library, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor")) : nullptr;
    const LADSPA_Descriptor* d = nullptr;
    // Ends with d null when the library, its entry point or the label is missing, since the entry
    // point answers null past its last plug-in.
    for (unsigned long i = 0; entry != nullptr && (d = entry(i)) != nullptr; ++i)
        if (std::strcmp(d->Label, p->label) == 0) break;
    if (d == nullptr) {
        state.SkipWithError("the plug-in is not there");
        if (library) dlclose(library);
        return;
    }
    LADSPA_Handle h = d->instantiate(d, 44100);
    std::vector<float> in = sine(), inR = sine(), left(kFrames), right(kFrames);
    // LADSPA ports keep the addresses they are given, so this vector must not be resized while the
    // instance lives. Output controls get a place here too.
    std::vector<LADSPA_Data> controls(d->PortCount, 0.5f);
    int audioIn = 0, audioOut = 0;
    for (unsigned long port = 0; port < d->PortCount; ++port) {
        const LADSPA_PortDescriptor k = d->PortDescriptors[port];
        if (LADSPA_IS_PORT_CONTROL(k))
            d->connect_port(h, port, &controls[port]);
        else if (LADSPA_IS_PORT_INPUT(k))
            d->connect_port(h, port, audioIn++ == 0 ? in.data() : inR.data());
        else
            d->connect_port(h, port, audioOut++ == 0 ? left.data() : right.data());
    }
    // LADSPA lets a plug-in leave activate null.
    if (d->activate) d->activate(h);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        d->run(h, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    // A repeated call overwrites the slot, so the last run's time is the one compared.
    g_direct_seconds[slot] = spent.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // The plug-in's code and its descriptor live in the library, so cleanup must come before
    // dlclose.
    d->cleanup(h);
    dlclose(library);
}

}  // namespace

// The direct runs first, so that the wrapped runs can report what they add.
BENCHMARK_CAPTURE(BM_Direct, amp, &kAmp, 0)->Name("filterhost_amp_stereo/direct");
BENCHMARK_CAPTURE(BM_Wrapped, amp, &kAmp, 0)->Name("filterhost_amp_stereo/ours");
// The last argument must match in a direct and wrapped pair: slot 1 holds the delay's time, slot 0
// the amplifier's.
BENCHMARK_CAPTURE(BM_Direct, delay, &kDelay, 1)->Name("filterhost_delay_5s/direct");
BENCHMARK_CAPTURE(BM_Wrapped, delay, &kDelay, 1)->Name("filterhost_delay_5s/ours");
