// 64 audio tracks streamed from 64 files of 16-bit mono on disk (not a memory file system)
// through the real disk thread and periodic thread, with the file cache the engine makes for
// 64 channels: the open record's file buffers (8 per channel of 0x8000 bytes) plus 3 nodes per
// channel. Reads bypass the host's cache (read mode 0), so every one reaches the disk.
//
// "stream_64_tracks/ours" plays 8 s of audio in real time, block by block of 256 frames at
// 44.1 kHz, each track's strip walking its chain as the master would. Counters:
//   disk_cpu_pct   the disk thread's CPU time per second of audio, in percent of one core
//   late           blocks whose data was not ready (the read-ahead-late mark), 0 expected
//   short_blocks   blocks where some track's ready end was less than 2 s ahead, 0 expected
//   driver_allocs  heap allocations on the playing thread after its first block, 0 expected
// "read_64_files/ours" reads as fast as the read-ahead allows (the transport running ahead of
// real time) the same bytes that "read_64_files/plain_read" reads sequentially file by file.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "engine/api/engine_state.h"
#include "engine/disk/audio_track.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/paths.h"

namespace {

constexpr int32_t kTracks = 64;
constexpr int32_t kFrames = 256;
constexpr int32_t kRate = 44100;
constexpr int32_t kFileSeconds = 12;
constexpr int32_t kPlaySeconds = 8;
constexpr int32_t kHeader = 44;
constexpr int32_t kBufferBytes = 0x8000;

std::filesystem::path dataFolder() { return ENGINE_DISK_DATA; }

std::filesystem::path trackFile(int32_t c) { return dataFolder() / ("track" + std::to_string(c) + ".wav"); }

// 16-bit mono WAV files of a tone each, written once.
void writeFiles() {
    std::filesystem::create_directories(dataFolder());
    const uint32_t dataBytes = kFileSeconds * kRate * 2;
    for (int32_t c = 0; c < kTracks; ++c) {
        if (std::filesystem::exists(trackFile(c)) && std::filesystem::file_size(trackFile(c)) == kHeader + dataBytes)
            continue;
        std::vector<uint8_t> bytes(kHeader + dataBytes);
        auto put32 = [&bytes](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
        auto put16 = [&bytes](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
        std::memcpy(&bytes[0], "RIFF", 4);
        put32(4, 36 + dataBytes);
        std::memcpy(&bytes[8], "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, 1);
        put32(24, kRate);
        put32(28, kRate * 2);
        put16(32, 2);
        put16(34, 16);
        std::memcpy(&bytes[36], "data", 4);
        put32(40, dataBytes);
        for (uint32_t i = 0; i < dataBytes / 2; ++i) put16(kHeader + 2 * i, static_cast<uint16_t>((i * (7 + c)) % 20000));
        std::ofstream(trackFile(c), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
    }
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The disk thread's work, timed on its own CPU clock.
std::atomic<int64_t> diskCpuNs{0};
void timedServe() {
    const double before = threadCpuSeconds();
    serveEngineDiskQueue();
    diskCpuNs += static_cast<int64_t>((threadCpuSeconds() - before) * 1e9);
}

// The engine as an open does it for 64 channels, without a driver: the master, the engine
// threads and the track manager with its cache, every track given its file.
struct Engine {
    Engine() {
        smEngine.sampleRate = kRate;
        smEngine.sampleRateF = kRate;
        smEngine.blockSize = kFrames;
        smEngine.readMode = 0;
        masterLinks.outputPortCount = [] { return 2; };
        smEngine.master = createMaster();
        threadWork.serveDisk = timedServe;
        startEngineThreads();
        manager = trackManagerCreate(0, kTracks * 8, kBufferBytes);
        manager->addChannels(kTracks);
        smEngine.openFlag.store(1);
        resumeEngineThreads();
        for (int32_t c = 0; c < kTracks; ++c) {
            const std::string path = plat::fs::host_to_windows(trackFile(c).string()).value_or("");
            segmentAdd(*manager->channels[c], path.c_str(), 0, 0, kFileSeconds * kRate, kHeader, 2);
        }
    }
    ~Engine() {
        smEngine.openFlag.store(0);
        stopAll(manager, true);
        stopEngineThreads();
        trackManagerDelete(manager);
        destroyMaster(smEngine.master);
        smEngine.master = nullptr;
        threadWork.serveDisk = serveEngineDiskQueue;
    }
    void start() {
        transportLocate(*manager, 0, manager->allChannels);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int32_t position = 0;
        transportStart(*manager, position, manager->allChannels);
        smEngine.readAheadLate.store(0);
    }
    // One block of every track, the position moved on as the master does.
    void block() {
        smEngine.master->mainBus->clearBlock();
        for (int32_t c = 0; c < kTracks; ++c) trackProduceBlock(*manager->channels[c], kFrames);
        manager->words.current += kFrames;
    }
    bool allReady(int32_t ahead) const {
        const int32_t position = manager->words.current + kFrames;
        for (int32_t c = 0; c < kTracks; ++c)
            if (trackReadyEnd(*manager->channels[c]) < position + ahead) return false;
        return true;
    }
    SmTrackManager* manager = nullptr;
};

void BM_StreamRealTime(benchmark::State& state) {
    writeFiles();
    double diskPct = 0, late = 0, shortBlocks = 0, allocs = 0;
    for (auto _ : state) {
        Engine engine;
        engine.start();
        diskCpuNs = 0;
        const int32_t blocks = kPlaySeconds * kRate / kFrames;
        const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kFrames / kRate));
        auto due = std::chrono::steady_clock::now();
        uint64_t allocationsAtFirst = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(due);
            due += period;
            engine.block();
            if (b == 0) allocationsAtFirst = bench::thread_allocations();
            if (!engine.allReady(engine.manager->channels[0]->satisfiedSpan)) ++shortBlocks;
        }
        allocs += static_cast<double>(bench::thread_allocations() - allocationsAtFirst);
        late += smEngine.readAheadLate.exchange(0);
        diskPct += diskCpuNs.load() * 1e-9 / kPlaySeconds * 100.0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["disk_cpu_pct"] = diskPct / n;
    state.counters["late"] = late / n;
    state.counters["short_blocks"] = shortBlocks / n;
    state.counters["driver_allocs"] = allocs / n;
}

void BM_ReadAheadAsFastAsItGoes(benchmark::State& state) {
    writeFiles();
    for (auto _ : state) {
        Engine engine;
        engine.start();
        const int32_t blocks = kFileSeconds * kRate / kFrames - 2;
        for (int32_t b = 0; b < blocks; ++b) {
            while (!engine.allReady(0)) std::this_thread::sleep_for(std::chrono::microseconds(200));
            engine.block();
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kTracks} * kFileSeconds * kRate * 2);
}

// The peer: each file read from start to end in 0x8000-byte reads without the host's cache.
void BM_PlainRead(benchmark::State& state) {
    writeFiles();
    void* buffer = std::aligned_alloc(4096, kBufferBytes);
    for (auto _ : state) {
        for (int32_t c = 0; c < kTracks; ++c) {
            const int fd = ::open(trackFile(c).c_str(), O_RDONLY | O_DIRECT);
            if (fd < 0) continue;
            while (::read(fd, buffer, kBufferBytes) > 0) {
            }
            ::close(fd);
        }
    }
    std::free(buffer);
    state.SetBytesProcessed(state.iterations() * int64_t{kTracks} * kFileSeconds * kRate * 2);
}

}  // namespace

BENCHMARK(BM_StreamRealTime)->Name("stream_64_tracks/ours")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAheadAsFastAsItGoes)->Name("read_64_files/ours")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Name("read_64_files/plain_read")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
