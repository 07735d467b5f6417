// audiodump --info FILE: container, sample rate, channels, bits per sample and frames, one
// tab-separated line. audiodump --samples FILE: the samples as signed 32-bit little-endian,
// interleaved and left-justified. A refused file gives its result code and meaning on
// standard error and exit code 1.

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/files/audio_files.h"
#include "audio/files/sample_conversion.h"

namespace {

// The program's own path for a host path: drive C: is the host root.
std::string windows_path(const char* host)
{
    std::string path;
    if (host[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/";
    }
    path += host;
    std::string result = "C:";
    for (char c : path) result += c == '/' ? '\\' : c;
    return result;
}

int refuse(int32_t code)
{
    std::fprintf(stderr, "audiodump: %d %s\n", code, audio_file_result_text(code));
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: audiodump --info FILE | --samples FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return usage();
    bool info = std::strcmp(argv[1], "--info") == 0;
    if (!info && std::strcmp(argv[1], "--samples") != 0) return usage();
    std::string path = windows_path(argv[2]);
    int32_t file = open_audio_file(path.c_str(), 0);
    if (file < 0) return refuse(file);
    int32_t rate = 0, frames = 0, data_start = 0;
    int16_t channels = 0, bytes = 0, big_endian = 0;
    int32_t result = get_audio_file_info(file, &rate, &channels, &bytes, &frames, &data_start, &big_endian);
    if (result < 0) {
        finish_audio_file(file);
        return refuse(result);
    }
    if (info) {
        std::printf("%s\t%d\t%d\t%d\t%d\n", big_endian != 0 ? "AIFF" : "WAV", rate, channels, bytes * 8, frames);
        finish_audio_file(file);
        return 0;
    }
    constexpr int32_t kBlock = 16384;
    int16_t kind = sample_kind_for_bytes(bytes);
    std::vector<uint8_t> raw(static_cast<size_t>(kBlock) * channels * bytes);
    std::vector<int32_t> samples(static_cast<size_t>(kBlock) * channels);
    int32_t position = 0;
    while (position < frames) {
        int32_t want = std::min(frames - position, kBlock);
        int32_t got = read_audio_frames(file, &position, want, raw.data());
        if (got < 0) {
            finish_audio_file(file);
            return refuse(got);
        }
        if (got == 0) break;
        int32_t count = got * channels;
        convert_samples(kind, raw.data(), kSample24In32, samples.data(), count);
        for (int32_t i = 0; i < count; ++i) samples[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) << 8);
        std::fwrite(samples.data(), sizeof(int32_t), static_cast<size_t>(count), stdout);
    }
    finish_audio_file(file);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
