// The audio options record of a song ("A300") as the song's chunk reader hands it over: any
// size and bytes. What was read is written and read again and gives the same options.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/tracks/audio_options.h"

namespace {

struct Options {
    int16_t o8001, overviews, option2, preview;
    int32_t custom;
    bool operator==(const Options&) const = default;
};
Options now() { return {audio_option_8001(), overviews_enabled(), audio_options.option2, audio_options.preview_mode, audio_options.custom_preview}; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    audio_options = AudioOptions{};
    set_audio_option_8001(0);
    set_overviews_enabled(0);
    std::vector<uint8_t> record(data, data + size);
    read_audio_options_chunk(0, 0, record.data(), int32_t(record.size()));
    const Options read = now();
    if (read.o8001 > 1 || read.overviews > 1 || read.o8001 < 0 || read.overviews < 0) std::abort();
    uint8_t written[kAudioOptionsChunkBytes];
    write_audio_options_chunk(0, written, sizeof written);
    read_audio_options_chunk(0, 0, written, sizeof written);
    if (!(now() == read)) std::abort();
    return 0;
}
