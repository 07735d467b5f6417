// One switch of the DirectSound driver's output port: bufferReady after the play cursor has
// crossed into the other half, the lock of one block of the ring, the interleave of 2 x 512
// frames from the host's half, the unlock and an empty host call. Its peer in the same run is
// the wave driver's buffer switch (drav_bench.cpp). The ring plays on the virtual clock, which
// the benchmark moves on, between the timed switches, until the cursor is in the other half. "share_pct" is the time of
// one switch as a share of the half's duration (512 frames at 32 kHz, 16 ms); "allocations"
// counts the heap allocations of the timed switches (the goal is 0).

#include <chrono>
#include <cstring>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/ds_output_port.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/dsound/dsound.h"

void BM_Switch(benchmark::State& state);
extern bool g_manualTime;

namespace {

namespace ds = plat::dsound;

constexpr uint32_t kFrames = 512;
constexpr uint32_t kRate = 32000;
constexpr uint32_t kHalfMs = kFrames * 1000 / kRate;

long g_hostCalls = 0;
void emptyHost(int32_t, int32_t) { ++g_hostCalls; }
const DravCallbacks kCallbacks{&emptyHost, nullptr, nullptr, nullptr};

void BM_DsOutputSwitch(benchmark::State& state) {
    const std::string folder = std::filesystem::path(DSOUND_MODULE).parent_path().string();
    plat::set_system_folder(*plat::fs::host_to_windows(folder) + "\\");
    plat::VirtualClockScope scope(1000);
    ds::test::VirtualDevice device;
    device.description = "Bench output";
    device.caps.flags = ds::kCapsSecondaryStereo | ds::kCapsSecondary16Bit;
    ds::test::set_devices({device});

    dravdx::PortList list;
    if (dravdx::DsEnumerator{}.enumeratePorts(dravdx::kKindDsOutput, list, false) < 1) {
        state.SkipWithError("no output listed");
        return;
    }
    dravdx::DravPortRecord record = list.records[0];
    record.channelsInUse = 2;
    record.bufferCount = 2;
    record.bufferFrames = kFrames;
    dravdx::BlockManager bm;
    bm.init(32);
    dravdx::DsOutputPort port(&record);
    port.blockManager = &bm;
    plat::Event* event = nullptr;
    port.open(0, 0, kRate, 2, &event);
    port.channelMask = 0b11;
    dravdx::AllocateRequest host;
    host.channels = 2;
    host.blockCount = 2;
    host.blockFrames = kFrames;
    const uint8_t perEntry[1] = {2};
    if (port.allocate(0) != 0 || bm.createHostBlockSet(host, 0, 1, perEntry) != 0) {
        state.SkipWithError("the port did not allocate");
        return;
    }
    bm.callbacks = &kCallbacks;
    bm.activate(0, dravdx::kKindDsOutput);
    port.resetBlocks();
    port.prepare();
    port.arm(1);
    port.start(1);

    g_hostCalls = 0;
    std::chrono::duration<double> spent{0};
    uint64_t allocations = 0;
    for (auto _ : state) {
        // On until the cursor has crossed into the other half (outside the timing).
        for (int ms = 0; ms < 2 * int(kHalfMs); ++ms) {
            uint32_t play = 0, write = 0;
            port.buffer->GetCurrentPosition(&play, &write);
            if (port.halfFlag == 1 ? play > port.halfPoint : play > 0 && play < port.halfPoint) break;
            plat::VirtualClock::instance().advance(1);
        }
        const uint64_t before = bench::thread_allocations();
        const auto began = std::chrono::steady_clock::now();
        port.bufferReady(0);
        const auto ended = std::chrono::steady_clock::now();
        allocations += bench::thread_allocations() - before;
        spent += ended - began;
        state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
    }
    port.stop();
    port.close();
    if (g_hostCalls < long(state.iterations())) state.SkipWithError("a switch did not call the host");
    state.counters["allocations"] = double(allocations);
    state.counters["share_pct"] =
        state.iterations() ? spent.count() / double(state.iterations()) / (kHalfMs / 1000.0) * 100.0 : 0;
}
BENCHMARK(BM_DsOutputSwitch)->Name("output_port_switch/ours")->UseManualTime();
// The wave driver's switch, in the same run and timed the same way.
void BM_WaveDriverSwitch(benchmark::State& state) {
    g_manualTime = true;
    BM_Switch(state);
    g_manualTime = false;
}
BENCHMARK(BM_WaveDriverSwitch)->Name("output_port_switch/wave_driver")->UseManualTime();

}  // namespace
