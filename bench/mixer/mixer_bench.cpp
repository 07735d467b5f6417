// The audio mixer's idle pass on the main thread, which runs every 40 ms frame tick.
// - idle_pass/ours_all_meters_changing: 56 channels (32 audio, 24 sub-mixer) and 128 output
//   busses with their meters in use, every level and peak different from the last pass, peak
//   hold on; the deferred notifications it queues are delivered in the same iteration.
//   Printed as percent_of_frame, the share of the 40 ms tick (goal: under 1%, 0.4 ms).
// - idle_pass/ours_nothing_changed: the same pass when no meter moved (goal: well under 1%);
//   it notifies no view.
// No peer does this work; the tick is the measure.

#include <benchmark/benchmark.h>

#include <cstring>
#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/ui/values/value.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_engine.h"

namespace {

constexpr double kFrameSeconds = 0.040;
int32_t level = 0;   // what every meter reads this pass

void install_engine()
{
    AudioEngineCalls& e = audio_engine;
    e.SM_setParam = [](int32_t, int16_t, intptr_t, int32_t, int32_t) {};
    e.SM_setSubmixerParam = [](int32_t, int16_t, int32_t, int32_t, int32_t) {};
    e.SM_setTimeStamp = [](int32_t t) { return t; };
    e.SM_get_samplepos = []() -> int32_t { return 0; };
    e.SM_getNumChannels = []() -> int32_t { return 32; };
    e.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
        *in = 2;
        *out = 128;
        return 1;
    };
    for (auto* route : {&e.SM_setChannelBus, &e.SM_setSubmixerChannelBus, &e.SM_setFxBus, &e.SM_setChannelInput})
        *route = [](int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setChannelFxBus = [](int32_t, int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setSubmixerChannelFxBus = [](int32_t, int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setPorts = [](const int16_t*, int32_t, int32_t) -> int32_t { return 1; };
    e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    e.SM_setStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    e.SM_getPortInfo = [](int16_t, int32_t, char* name, int16_t*) -> int32_t {
        std::strcpy(name, "Out");
        return 1;
    };
    mixer_engine.SM_lockAutomation = [](int16_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    mixer_meters = {[](int32_t) { return level; }, [](int32_t) { return level; }, [](int32_t) { return level; },
                    [](int32_t) { return level; }};
}

// The mixer with 24 sub-mixer channels and every meter counted in use.
ORBMixerDevice* make_mixer()
{
    install_engine();
    make_host_busses();
    for (int32_t i = 0; i < AHostBusses::kSubMixers; ++i) host_busses->addSubMixerChannel(-1, nullptr, false, false, false);
    auto* device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
    mixer_device = device;
    device->reset();
    device->addChannelMeterUser(true);
    device->addBusMeterUser(true);
    device->getParameter(kPeakHoldId)->setValue(1);
    if (gDependencies != nullptr) gDependencies->flushChanges();
    return device;
}

void idle_pass(benchmark::State& state, bool changing)
{
    static ORBMixerDevice* device = make_mixer();
    FMessage tick(1000);
    level = 1000;
    for (auto _ : state) {
        if (changing) level = level == 1000 ? 2000 : 1000;
        device->handleMessage(tick);
        if (gDependencies != nullptr) gDependencies->flushChanges();
    }
    state.counters["percent_of_frame"] =
        benchmark::Counter(kFrameSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void all_meters_changing(benchmark::State& state) { idle_pass(state, true); }
void nothing_changed(benchmark::State& state) { idle_pass(state, false); }

}  // namespace

BENCHMARK(all_meters_changing)->Name("idle_pass/ours_all_meters_changing")->Unit(benchmark::kMicrosecond);
BENCHMARK(nothing_changed)->Name("idle_pass/ours_nothing_changed")->Unit(benchmark::kMicrosecond);
