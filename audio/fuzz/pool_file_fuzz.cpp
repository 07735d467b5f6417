// Pool data as the three readers take them: a pool file, the "A100" chunk of a song and the
// pool data after a part file's parts; the first byte picks the reader. A refused input leaves
// the pool as it was; what was read is written, read into an empty pool again and must come
// back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/pool_file.h"
#include "shell/devices/device_registry.h"
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"
#include "song/model/event_block.h"

namespace {

int32_t pool_device(DeviceMessage* m)
{
    if (m->code == kMsgLocateAndOpen || m->code == kMsgLoadOverview) return 1;
    return m->code >= kMsgOpenPath ? audioFileMessages(m) : 0;
}

void prepare()
{
    static bool done = false;
    if (done) return;
    done = true;
    init_block_manager();
    create_audio_data_stores();
    create_audio_file_stores();
    DeviceRecord t{};
    t.key = 6;
    t.sampleRate = 44100;
    t.handler = pool_device;
    create_device(t);
}

std::string pool_text()
{
    std::string out;
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        char path[261] = {};
        get_audio_file_path(f, path);
        out += std::string(path) + "|" + std::to_string(f->length) + ":";
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
            out += std::to_string(s->start) + "-" + std::to_string(s->end) + "/" + std::to_string(s->rate) + " ";
        out += "\n";
    }
    return out;
}

// What the writer of the reader's container gives: a pool file, or a song's "B100" and
// "A100" song chunks.
std::vector<uint8_t> written(int16_t reader)
{
    std::vector<uint8_t> bytes;
    divert_file_stream_writes(&bytes);
    if (reader == 1) write_song_pool();
    else write_pool_file(6);
    divert_file_stream_writes(nullptr);
    return bytes;
}

// The song chunks as the song's chunk reader hands them over: 1 when both were taken.
int16_t read_song_chunk_bytes(const std::vector<uint8_t>& bytes)
{
    if (open_file_stream_on_bytes(bytes.data(), int32_t(bytes.size())) == 0) return 0;
    int16_t taken = 0;
    uint8_t h[10];
    while (read_file_stream(h, 10) == 10) {
        const SongChunkHeader header{uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3],
                                     int16_t(h[4] << 8 | h[5]), int32_t(uint32_t(h[6]) << 24 | uint32_t(h[7]) << 16 | uint32_t(h[8]) << 8 | h[9])};
        if (read_pool_song_chunk(header, 0)) ++taken;
    }
    close_file_stream();
    return taken == 2 ? 1 : 0;
}

int16_t read(int16_t reader, const uint8_t* data, int32_t size)
{
    switch (reader) {
    case 0: return read_pool_file_bytes(data, size, 6);
    case 1: return read_song_pool_bytes(data, size);
    default: {
        if (open_file_stream_on_bytes(data, size) == 0) return 0;
        const int16_t r = read_part_pool(0, 0, 1);
        close_file_stream();
        return r;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    prepare();
    const auto reader = int16_t(data[0] % 3);
    clear_pool_for_loading();
    const std::string before = pool_text();
    const int16_t r = read(reader, data + 1, int32_t(size - 1));
    const std::string after = pool_text();
    if (r == 0 && after != before) std::abort();
    if (r != 0 && reader != 2) {
        const std::vector<uint8_t> again = written(reader);
        clear_pool_for_loading();
        const int16_t back = reader == 1 ? read_song_chunk_bytes(again) : read(reader, again.data(), int32_t(again.size()));
        if (back == 0 && !after.empty()) std::abort();
        if (pool_text() != after) {
            std::fprintf(stderr, "read:\n%s\nread again:\n%s\n", after.c_str(), pool_text().c_str());
            std::abort();
        }
    }
    clear_pool_for_loading();
    return 0;
}
