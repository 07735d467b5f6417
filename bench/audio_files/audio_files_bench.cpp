// Reading five minutes of 24-bit stereo 48 kHz WAV into 32-bit samples: ours through the
// audio file layer (frames read, then converted from packed 24-bit into 32-bit words), the
// peer libsox's sox_read, which gives 32-bit samples. The file is written once by our writer
// into the temporary folder; bytes_per_second is its sample data per iteration. And the
// overview of five minutes of 16-bit stereo built from memory (no peer: bytes per second).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <sox.h>

#include "audio/files/audio_files.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/overview_files.h"
#include "audio/files/sample_conversion.h"
#include "services/memory.h"

namespace {

// Times reading the same WAV file through the audio file layer and through libsox, and separately
// the building of an overview from samples in memory. The two readers share one file of generated
// noise, written on first use and deleted at exit, and both report its stored bytes, so their
// rates compare directly. Each of them checks that it got the whole file, since a short read would
// look fast.
constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = kRate * 300;
constexpr int32_t kBlock = 16384;

// Keeps two spellings of one file: host for libsox and the removal, path for the audio file layer.
// /tmp/a.wav becomes C:\tmp\a.wav. The process id in the name keeps simultaneous runs apart.
struct TestFile {
    std::string host;
    std::string path;  // the program's
    TestFile()
    {
        host = (std::filesystem::temp_directory_path() / ("audio_files_bench_" + std::to_string(getpid()) + ".wav")).string();
        path = "C:" + host;
        for (char& c : path) c = c == '/' ? '\\' : c;
        int32_t file = create_new_audio_file(path.c_str(), kRate, 2, 3);
        // Six bytes a frame: two channels of three bytes.
        std::vector<uint8_t> block(static_cast<size_t>(kBlock) * 6);
        uint32_t seed = 1;
        int32_t position = 0;
        while (position < kFrames) {
            // The multiplication wraps at 32 bits and the top byte is kept, which gives the same
            // noise in every run.
            for (uint8_t& b : block) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
            // The call moves position on, and that ends the loop. The last of the 879 blocks has
            // only 14,848 frames.
            write_audio_frames(file, &position, std::min(kBlock, kFrames - position), block.data());
        }
        finish_audio_file(file);
    }
    ~TestFile() { std::filesystem::remove(host); }
};

// The first call writes the file, so benchmarks call it before their timed loop.
const TestFile& test_file()
{
    static TestFile file;
    return file;
}

void BM_Ours(benchmark::State& state)
{
    const TestFile& f = test_file();
    std::vector<uint8_t> raw(static_cast<size_t>(kBlock) * 6);
    std::vector<int32_t> samples(static_cast<size_t>(kBlock) * 2);
    for (auto _ : state) {
        int32_t file = open_audio_file(f.path.c_str(), 0);
        int32_t position = 0;
        for (;;) {
            int32_t got = read_audio_frames(file, &position, kBlock, raw.data());
            if (got <= 0) break;
            // got counts frames, and the converter wants single samples, two per frame.
            convert_samples(kSample24, raw.data(), kSample24In32, samples.data(), got * 2);
            benchmark::DoNotOptimize(samples.data());
        }
        finish_audio_file(file);
        // The loop above also stops on a failed read; only the position tells that from the real
        // end.
        if (position != kFrames) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kFrames} * 6);
}

void BM_Sox(benchmark::State& state)
{
    const TestFile& f = test_file();
    std::vector<sox_sample_t> samples(static_cast<size_t>(kBlock) * 2);
    for (auto _ : state) {
        sox_format_t* in = sox_open_read(f.host.c_str(), nullptr, nullptr, nullptr);
        size_t total = 0;
        size_t got = 0;
        // sox_read counts samples, not frames, so a full read returns 32,768 and the whole file
        // 28,800,000.
        while ((got = sox_read(in, samples.data(), samples.size())) > 0) {
            total += got;
            benchmark::DoNotOptimize(samples.data());
        }
        sox_close(in);
        if (total != static_cast<size_t>(kFrames) * 2) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kFrames} * 6);
}

void BM_Overview(benchmark::State& state)
{
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * 2);
    uint32_t seed = 7;
    for (int16_t& v : samples) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    AudioFileRecord file{};
    file.length = kFrames;
    // Allocated once and filled again by every iteration, so the timing holds no allocation.
    file.overview = alloc_overview(kFrames, 1);
    for (auto _ : state) {
        // Each pass takes a new handle and feeds the samples from frame 0 again.
        OverviewHandle handle{&file, 3, 1, 0};
        for (int32_t at = 0; at < kFrames; at += kBlock)
            add_overview_samples(&handle, samples.data() + static_cast<size_t>(at) * 2, std::min(kBlock, kFrames - at));
        benchmark::DoNotOptimize(static_cast<OverviewData*>(file.overview)->first);
    }
    Mfree(file.overview);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kFrames} * 4);
}

// libsox must be initialised before a file is opened. A global object does this before main and
// shuts it down at exit, outside all timings.
struct SoxSession {
    SoxSession() { sox_init(); }
    ~SoxSession() { sox_quit(); }
} sox_session;

BENCHMARK(BM_Ours)->Name("wav24_read/ours_read_audio_frames")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sox)->Name("wav24_read/libsox_sox_read")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overview)->Name("overview_build/ours_add_overview_samples")->Unit(benchmark::kMillisecond);

} // namespace
