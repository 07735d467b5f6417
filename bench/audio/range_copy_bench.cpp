// The audio file copy against the plain file copy, the same 100 MB in the same run.
// - range_copy/ours_copy_audio_range: frames 1 to the end of a 100 MB 16-bit stereo WAV file
//   copied into a new WAV file block by block through the audio file messages of the audio
//   device (the range is not the whole file, so no byte copy is taken).
// - range_copy/copy_file_with_progress: the same file copied byte for byte by the file copier.
// Goal: the ratio at most 2 (the range copy at least half as fast).

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/audio_range_copy.h"
#include "shell/devices/device_registry.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFrames = 100 * 1024 * 1024 / 4;
constexpr int16_t kKey = 6;

std::string program_path(const fs::path& p)
{
    std::string s = "C:" + p.string();
    for (char& c : s) c = c == '/' ? '\\' : c;
    return s;
}

struct Setup {
    fs::path folder = fs::temp_directory_path() / ("range_copy_bench_" + std::to_string(getpid()));
    std::vector<uint8_t> scratch = std::vector<uint8_t>(kScratchLargeBytes);
    AudioFileRecord* file = nullptr;
    bool ready = false;

    Setup()
    {
        fs::create_directories(folder);
        if (create_audio_data_stores() != 1 || create_audio_file_stores() != 1) return;
        DeviceRecord t{};
        t.key = kKey;
        t.sampleRate = 44100;
        t.handler = audioFileMessages;
        std::snprintf(t.name, sizeof t.name, "Audio");
        create_device(t);
        audio_scratch.data = scratch.data();
        const std::string source = program_path(folder / "source.wav");
        const int32_t made = create_new_audio_file(source.c_str(), 44100, 2, 2);
        if (made < 0) return;
        std::vector<int16_t> block(2 * 65536);
        for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i * 31);
        int32_t position = 0;
        for (int32_t done = 0; done < kFrames; done += 65536)
            write_audio_frames(made, &position, std::min(65536, kFrames - done), block.data());
        finish_audio_file(made);
        DevicePath* p = open_device_path(kKey);
        std::snprintf(p->buffer, 260, "%s", source.c_str());
        file = create_audio_file(kKey, kFrames, p, 1, 1);
        close_device_path(p);
        ready = file != nullptr;
    }
    ~Setup()
    {
        audio_scratch.data = nullptr;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void copy_range(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no source file");
        return;
    }
    const std::string target = program_path(s.folder / "range.wav");
    for (auto _ : state) {
        DevicePath* p = open_device_path(kKey);
        std::snprintf(p->buffer, 260, "%s", target.c_str());
        if (copy_audio_range(s.file, 1, kFrames, p) != 1) state.SkipWithError("the copy failed");
        delete_audio_file_at_path(p);
        close_device_path(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrames) * 4);
}
BENCHMARK(copy_range)->Name("range_copy/ours_copy_audio_range")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void copy_file(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no source file");
        return;
    }
    const std::string source = program_path(s.folder / "source.wav");
    const std::string target = program_path(s.folder / "plain.wav");
    for (auto _ : state) {
        if (copy_file_with_progress(source.c_str(), target.c_str(), "source.wav") != 0) state.SkipWithError("the copy failed");
        delete_audio_file(target.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrames) * 4);
}
BENCHMARK(copy_file)->Name("range_copy/copy_file_with_progress")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
