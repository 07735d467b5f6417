// The bus chunk of a song as the song reader hands it over: the first byte answers the
// question a record of another driver asks, the rest is the record in file byte order. The
// set keeps its counts in range, and the chunk written then reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/fuzz/closed_audio_system.h"
#include "audio/system/host_busses.h"
#include "audio/tracks/song_chunks.h"

namespace {

int16_t g_answer = 1;

void start() { make_closed_host_busses(&g_answer); }

std::vector<uint8_t> chunk()
{
    int16_t mode = 0, count = 0;
    int32_t size = 0;
    bus_chunk_size(&mode, &count, &size);
    std::vector<uint8_t> r(static_cast<size_t>(size));
    bus_chunk_write(0, r.data(), size);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    if (size == 0) return 0;
    g_answer = static_cast<int16_t>(1 + (data[0] & 1));
    AHostBusses& b = *host_busses;
    b.reset();
    std::vector<uint8_t> block(data + 1, data + size);
    bus_chunk_read(1, 0, block.data(), static_cast<int32_t>(block.size()));
    if (b.inputPortCount() < 0 || b.inputPortCount() > AHostBusses::kPorts || b.outputPortCount() < 0 ||
        b.outputPortCount() > AHostBusses::kPorts)
        std::abort();
    std::vector<uint8_t> first = chunk();
    if (first.size() <= 215) return 0;   // too short for the song reader to hand over
    std::vector<uint8_t> copy = first;
    bus_chunk_read(1, 0, copy.data(), static_cast<int32_t>(copy.size()));
    if (chunk() != first) std::abort();
    return 0;
}
