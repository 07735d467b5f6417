#pragma once
// The checks of a damaged WAV or AIFF file: opened, described and read frame by frame to its
// end; a file that opens is opened for writing, finished (its header rewritten) and must open
// again with the same description.

#include <cstdlib>
#include <vector>

#include "audio/files/audio_files.h"
#include "audio/fuzz/fuzz_file.h"

namespace {

struct Description {
    int32_t rate = 0, frames = 0, data_start = 0;
    int16_t channels = 0, bytes = 0, big_endian = 0;
    bool operator==(const Description&) const = default;
};

bool describe(const std::string& path, int32_t mode, Description* d, bool read_all)
{
    int32_t file = open_audio_file(path.c_str(), mode);
    if (file < 0) return false;
    if (get_audio_file_info(file, &d->rate, &d->channels, &d->bytes, &d->frames, &d->data_start, &d->big_endian) != 0)
        std::abort();
    if (read_all) {
        std::vector<uint8_t> buffer(4096 * 8);
        int32_t position = 0;
        while (position < d->frames) {
            int32_t got = read_audio_frames(file, &position, 4096, buffer.data());
            if (got <= 0) break;
        }
    }
    finish_audio_file(file);
    return true;
}

} // namespace

inline int check_container_file(const uint8_t* data, size_t size, const char* extension)
{
    std::string path = fuzz_file(data, size, extension);
    Description first;
    if (!describe(path, 0, &first, true)) return 0;
    Description rewritten;
    if (!describe(path, 2, &rewritten, false) || !(rewritten == first)) std::abort();
    Description again;
    if (!describe(path, 0, &again, true) || !(again == first)) std::abort();
    return 0;
}
