// A song's channel insert block ('vIns', read only): inserts land only on existing channels,
// in slot 0, with a listed plug-in.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/fuzz/chunk_fuzz_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkPeersDouble& peers = start_chunk_fuzz();
    const std::vector<uint8_t> block(data, data + size);
    read_channel_insert_block(block.data(), static_cast<int32_t>(block.size()));
    for (const auto& [slot, plugin] : peers.slots) {
        const int32_t channel = slot.second / 4;
        if (slot.first != 2 || slot.second % 4 != 0 || channel >= peers.channels || plugin->name.empty()) std::abort();
    }
    return 0;
}
