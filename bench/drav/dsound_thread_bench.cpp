// The DirectSound driver's buffer switch as its thread runs it: from the moment the play
// cursor crosses into the other half (the virtual clock moved on by one half) to the return of
// the host's call, through the stand-in's notification, the wake-up of the driver's
// buffer-switch thread, the port's bufferReady and the block manager's copy of the half, at
// 512 and 3000 frames. Its peer in the same run is the wave driver's buffer switch
// (drav_bench.cpp), which has no wake-up in it. "share_pct" is the time as a share of the
// half's duration at 44.1 kHz; "allocations" counts the heap allocations of the switch thread
// between two host calls (the goal is 0).

#include <atomic>
#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/driver_core.h"
#include "drivers/dsound/ds_library.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/dsound/dsound.h"

void BM_Switch(benchmark::State& state);
extern bool g_manualTime;

namespace {

namespace ds = plat::dsound;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 44100;

std::atomic<long> g_calls{0};
std::atomic<int64_t> g_returnedNs{0};
std::atomic<uint64_t> g_threadAllocations{0};

void host(int32_t, int32_t) {
    g_threadAllocations.store(bench::thread_allocations());
    g_returnedNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    g_calls.fetch_add(1);
}
const DravCallbacks kCallbacks{&host, nullptr, nullptr, nullptr};

void BM_DsThreadSwitch(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    const double halfMs = frames * 1000.0 / kRate;
    const std::string folder = std::filesystem::path(DSOUND_MODULE).parent_path().string();
    plat::set_system_folder(*plat::fs::host_to_windows(folder) + "\\");
    plat::VirtualClockScope scope(1000);
    ds::test::VirtualDevice device;
    device.description = "Bench output";
    device.caps.flags = ds::kCapsSecondaryStereo | ds::kCapsSecondary16Bit | ds::kCapsContinuousRate;
    device.caps.minSecondaryRate = 8000;
    device.caps.maxSecondaryRate = 48000;
    ds::test::set_devices({device});

    dravdx::PortList outputs;
    if (dravdx::DsEnumerator{}.enumeratePorts(dravdx::kKindDsOutput, outputs, false) < 1) {
        state.SkipWithError("no output listed");
        return;
    }
    dravdx::DravPortRecord& r = outputs.records[0];
    r.active = 1;
    r.channelsInUse = 2;
    r.bufferCount = 2;
    r.bufferFrames = frames;
    r.syncReference = 1;
    r.deviceFlags |= dravdx::kDeviceOwnBuffers;   // the record's frames, not a measured size
    dravdx::BlockManager bm;
    bm.init(32);
    {
        dravdx::DriverCore core;
        core.blockManager = &bm;
        core.outputList = &outputs;
        uint8_t streams[4] = {};
        const uint16_t channels[] = {0, 1};
        if (core.createPorts() != 0 || core.openPorts(0, kRate) != 0 ||
            core.attachChannels(0, 2, 0, streams, channels) != 1 ||
            !core.makeBuffers(static_cast<int32_t>(frames), 0, 1, streams, &kCallbacks) || core.startCore(true) != 0) {
            state.SkipWithError("the driver core did not start");
            return;
        }
        std::chrono::duration<double> spent{0};
        uint64_t allocations = 0, lastAllocations = 0;
        bool first = true;
        for (auto _ : state) {
            const long before = g_calls.load();
            const int64_t began =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            plat::VirtualClock::instance().advance(static_cast<uint32_t>(halfMs + 1));
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            while (g_calls.load() == before && Clock::now() < deadline) {
            }
            if (g_calls.load() == before) {
                state.SkipWithError("no host call within two seconds of the half");
                break;
            }
            const double seconds = double(g_returnedNs.load() - began) / 1e9;
            state.SetIterationTime(seconds);
            spent += std::chrono::duration<double>(seconds);
            const uint64_t now = g_threadAllocations.load();
            if (!first) allocations += now - lastAllocations;
            lastAllocations = now;
            first = false;
        }
        core.stopCore(true);
        core.detachPorts(0);
        core.freeBuffers();
        core.closePorts();
        state.counters["allocations"] = double(allocations);
        state.counters["share_pct"] =
            state.iterations() ? spent.count() / double(state.iterations()) / (halfMs / 1000.0) * 100.0 : 0;
    }
}
BENCHMARK(BM_DsThreadSwitch)->Name("thread_switch/ours")->Arg(512)->Arg(3000)->UseManualTime()->Iterations(200);
// The wave driver's switch pass, in the same run and timed the same way.
void BM_WaveDriverPass(benchmark::State& state) {
    g_manualTime = true;
    BM_Switch(state);
    g_manualTime = false;
}
BENCHMARK(BM_WaveDriverPass)->Name("thread_switch/wave_driver")->UseManualTime();

}  // namespace
