// A song's effect block ('EfMg', read only): plug-ins land only in send slots 0..1 and master
// slots 0..3, each with a bank no larger than the block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/fuzz/chunk_fuzz_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkPeersDouble& peers = start_chunk_fuzz();
    const std::vector<uint8_t> block(data, data + size);
    read_effect_block(block.data(), static_cast<int32_t>(block.size()));
    for (const auto& [slot, plugin] : peers.slots) {
        const bool known = (slot.first == 0 && slot.second >= 0 && slot.second < 2) ||
                           (slot.first == 1 && slot.second >= 0 && slot.second < 4);
        if (!known || plugin->bank.size() > size) std::abort();
    }
    return 0;
}
