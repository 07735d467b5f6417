// One buffer switch of the driver core: 8 output and 8 input ports of 24-bit stereo at 256
// frames, each half copied between the wave buffers and the channel buffers, the engine
// queued and the host called. The peer makes the same 3-byte moves at the wave buffers'
// 6-byte stride in a plain loop (the engine and the host cost it nothing). "share_pct" is the
// time of one switch as a share of one buffer at 44.1 kHz (256 / 44100 s); "allocations"
// counts the heap allocations made during the timed switches, and "switch_thread_allocations"
// those of the core's own buffer-switch thread over 200 halves streamed with it (the goal of
// both is 0).

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "drivers/common/driver_core.h"

namespace {

constexpr int kPorts = 8;
constexpr uint32_t kFrames = 256;
constexpr uint16_t kBuffers = 4;
constexpr double kBufferSeconds = double(kFrames) / 44100.0;

// An engine whose ports are always started and whose buffers the benchmark marks ready.
struct BenchPort {
    WaveBufferList list{};
    std::unique_ptr<WaveBufferItem[]> items;
    std::vector<uint8_t> data;
};
BenchPort g_ports[2][kPorts];
WavePortErrors g_errors[2];
WePositionRecord g_position;
int32_t g_underrun;

int32_t command(int32_t code, int32_t, void*) { return code == WE_VERSION ? kWaveEngineVersion : 0; }
int32_t openPort(int32_t, WavePortParams*, int32_t*, int16_t*, int32_t) { return 0; }
int32_t closePort(int32_t, int32_t) { return 0; }
int32_t allocateBuffers(int32_t index, int32_t direction, int32_t frames, int32_t count) {
    BenchPort& p = g_ports[direction & 1][index];
    const uint32_t bytesPerFrame = 6;  // 24-bit stereo
    p.data.assign(size_t(frames) * bytesPerFrame * count, 0);
    p.items = std::make_unique<WaveBufferItem[]>(count);
    p.list = WaveBufferList{};
    p.list.bytesPerFrame = bytesPerFrame;
    p.list.framesPerBuffer = uint32_t(frames);
    p.list.bufferCount = uint32_t(count);
    p.list.engineData = p.data.data();
    p.list.engineItems = p.items.get();
    for (int i = 0; i < count; ++i) {
        p.items[i].bytesPerFrame = bytesPerFrame;
        p.items[i].frames = uint32_t(frames);
        p.items[i].bufferBytes = uint32_t(frames) * bytesPerFrame;
    }
    return 0;
}
int32_t releaseBuffers(int32_t, int32_t) { return 0; }
int32_t start(int32_t, WeStartRecord* r) {
    r->startedInputs = r->inputMask;
    r->startedOutputs = r->outputMask;
    return 0;
}
int32_t stop() { return 0; }

// While the core streams with its own thread each queueing gives every segment back at once
// and wakes the thread, as a device's completion would.
std::atomic<bool> g_selfFeeding{false};
void (*g_wake)(void*) = nullptr;
void* g_wakeArg = nullptr;
void markSegmentReady(uint32_t segment) {
    for (int i = 0; i < kPorts; ++i) {
        g_ports[0][i].items[segment].state.store(0, std::memory_order_release);  // output played
        g_ports[1][i].items[segment].state.store(1, std::memory_order_release);  // input recorded
    }
}
int32_t queueBuffers(int32_t) {
    if (!g_selfFeeding.load()) return 0;
    for (uint32_t i = 0; i < kBuffers; ++i) markSegmentReady(i);
    if (g_wake) g_wake(g_wakeArg);
    return 0;
}
void signalCompletion(void (*wake)(void*), void* arg) {
    g_wake = wake;
    g_wakeArg = arg;
}
void* query(int32_t code, int32_t index, int32_t direction) {
    BenchPort& p = g_ports[direction & 1][index < 0 ? 0 : index];
    switch (code) {
    case WE_POSITION_RECORD: return &g_position;
    case WE_BUFFER_LIST: return &p.list;
    case WE_BUFFER_ITEMS: return p.items.get();
    case WE_BUFFER_DATA: return p.data.data();
    case WE_ERROR_TABLE: return &g_errors[direction & 1];
    case WE_UNDERRUN_FLAG: return &g_underrun;
    default: return nullptr;
    }
}
const WaveEngine kBenchEngine{command, openPort, closePort,    allocateBuffers, releaseBuffers,
                              start,   stop,     queueBuffers, query,           signalCompletion};

long g_halves = 0;
// Percent of one buffer's duration that one iteration took.
double shareOfBuffer(double seconds, benchmark::IterationCount iterations) {
    return iterations ? seconds / double(iterations) / kBufferSeconds * 100.0 : 0;
}

// The switch thread's allocations at its first half and at its 200th.
constexpr long kThreadHalves = 200;
std::atomic<long> g_threadHalves{0};
uint64_t g_threadAllocationsAtFirst = 0, g_threadAllocationsAtLast = 0;

void onHalf(int32_t, int32_t) {
    ++g_halves;
    if (!g_selfFeeding.load(std::memory_order_relaxed)) return;
    const long n = g_threadHalves.fetch_add(1) + 1;
    if (n == 1) g_threadAllocationsAtFirst = bench::thread_allocations();
    if (n == kThreadHalves) g_threadAllocationsAtLast = bench::thread_allocations();
}
DravCallbacks g_callbacks{onHalf, nullptr, nullptr, nullptr};

WavePortSettings record(bool input) {
    WavePortSettings s{};
    s.directionFlags = input ? 1 : 2;
    s.deviceChannels = 2;
    s.channelsInUse = 2;
    s.active = 1;
    s.format = {2, 0, 44100, 24, 0};
    s.bufferCount = kBuffers;
    for (int32_t& f : s.bufferFrames) f = int32_t(kFrames);
    for (int i = 0; i < kRateCount; ++i) s.capabilities[i] = {2, kRateTable[i]};
    return s;
}

}  // namespace

// Set while the switch is the peer of the DirectSound output port's switch
// (dsound_switch_bench.cpp), which is timed by hand: each pass is timed alone then.
bool g_manualTime = false;

void BM_Switch(benchmark::State& state) {
    std::vector<WavePortSettings> outs(kPorts, record(false)), ins(kPorts, record(true));
    outs[0].syncReference = 1;  // gives every port its layout
    PortList outList{0, 2, kPorts, 0, 0, outs.data()}, inList{0, 1, kPorts, 0, 0, ins.data()};
    DriverCore core;
    core.engine = &kBenchEngine;
    core.outputList = &outList;
    core.inputList = &inList;
    core.createDescriptors(nullptr, 44100);
    core.openPorts(44100);
    core.setTiming(core.bufferGeometry(), 44100);
    std::vector<int32_t> channels;
    for (int c = 0; c < 2 * kPorts; ++c) channels.push_back(c);
    core.prepareDirection(true, channels.data(), int(channels.size()), kPortTakesPart);
    core.prepareDirection(false, channels.data(), int(channels.size()), kPortTakesPart);
    core.buildChannelTables(int32_t(kFrames), &g_callbacks);
    core.start(false);

    uint32_t segment = 0;
    g_halves = 0;
    const uint64_t allocationsBefore = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kPorts; ++i) {
            g_ports[0][i].items[segment].state.store(0, std::memory_order_relaxed);  // output played
            g_ports[1][i].items[segment].state.store(1, std::memory_order_relaxed);  // input recorded
        }
        if (g_manualTime) {
            const auto passBegan = std::chrono::steady_clock::now();
            core.switchPass();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - passBegan).count());
        } else {
            core.switchPass();
        }
        segment = (segment + 1) % kBuffers;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    const uint64_t allocations = bench::thread_allocations() - allocationsBefore;
    core.stop(false);
    if (g_halves < long(state.iterations())) state.SkipWithError("a switch did not call the host");

    // The same streaming on the core's own buffer-switch thread.
    for (uint32_t i = 0; i < kBuffers; ++i) markSegmentReady(i);
    g_threadHalves = 0;
    g_selfFeeding = true;
    if (core.start(true) != 0) state.SkipWithError("the buffer-switch thread did not start");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_threadHalves.load() < kThreadHalves && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    core.stop(true);
    g_selfFeeding = false;
    if (g_threadHalves.load() < kThreadHalves) state.SkipWithError("the buffer-switch thread stalled");

    state.counters["allocations"] = double(allocations);
    state.counters["switch_thread_allocations"] = double(g_threadAllocationsAtLast - g_threadAllocationsAtFirst);
    state.counters["share_pct"] = shareOfBuffer(spent.count(), state.iterations());
    core.unprepareDirection(true);
    core.unprepareDirection(false);
    core.freeChannelTables();
    core.closePorts();
}
BENCHMARK(BM_Switch)->Name("buffer_switch/ours");

namespace {

// The peer: the same moves as a plain strided loop. Each of the 16 output channels' 256
// 3-byte samples goes from its channel buffer into its port's interleaved wave buffer (6 bytes
// a frame), and each of the 16 input channels' back out of it.
void BM_StridedLoop(benchmark::State& state) {
    constexpr size_t kChannels = 2 * kPorts;
    const size_t waveBytes = size_t(kPorts) * kFrames * 6;
    std::vector<uint8_t> outWave(waveBytes), inWave(waveBytes, 1);
    std::vector<uint8_t> outChannels(kChannels * kFrames * 3, 2), inChannels(kChannels * kFrames * 3);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t c = 0; c < kChannels; ++c) {
            uint8_t* wave = outWave.data() + (c / 2) * kFrames * 6 + (c % 2) * 3;
            const uint8_t* from = outChannels.data() + c * kFrames * 3;
            for (uint32_t f = 0; f < kFrames; ++f) {
                wave[f * 6] = from[f * 3];
                wave[f * 6 + 1] = from[f * 3 + 1];
                wave[f * 6 + 2] = from[f * 3 + 2];
            }
        }
        for (size_t c = 0; c < kChannels; ++c) {
            const uint8_t* wave = inWave.data() + (c / 2) * kFrames * 6 + (c % 2) * 3;
            uint8_t* to = inChannels.data() + c * kFrames * 3;
            for (uint32_t f = 0; f < kFrames; ++f) {
                to[f * 3] = wave[f * 6];
                to[f * 3 + 1] = wave[f * 6 + 1];
                to[f * 3 + 2] = wave[f * 6 + 2];
            }
        }
        benchmark::DoNotOptimize(outWave.data());
        benchmark::DoNotOptimize(inChannels.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    state.counters["share_pct"] = shareOfBuffer(spent.count(), state.iterations());
}
BENCHMARK(BM_StridedLoop)->Name("buffer_switch/strided_loop");

}  // namespace
