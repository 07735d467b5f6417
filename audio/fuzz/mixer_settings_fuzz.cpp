// A song's mixer settings block ('VsMs'): whatever is read, the block written then reads back
// and writes the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/fuzz/chunk_fuzz_peers.h"

namespace {

std::vector<uint8_t> written()
{
    std::vector<uint8_t> b(static_cast<size_t>(AMixerSettingsChunk::instance().size()));
    if (!AMixerSettingsChunk::instance().write(b.data(), static_cast<int32_t>(b.size()))) std::abort();
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkPeersDouble& peers = start_chunk_fuzz();
    const std::vector<uint8_t> block(data, data + size);
    AMixerSettingsChunk::instance().read(block.data(), static_cast<int32_t>(block.size()));
    peers.values[{32, MixerParam::kVolume}] = 0.5;
    const std::vector<uint8_t> first = written();
    if (!AMixerSettingsChunk::instance().read(first.data(), static_cast<int32_t>(first.size()))) std::abort();
    if (written() != first) std::abort();
    return 0;
}
