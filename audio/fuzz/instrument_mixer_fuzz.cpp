// A song's instrument mixer block ('vMFx'): the first byte chooses how many mixer channels there
// are, the rest is the block. Whatever it restores, the block written then reads back into a
// fresh mixer with the same plug-ins, and writes a block of the same size again.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio/fuzz/chunk_fuzz_peers.h"

namespace {

std::vector<uint8_t> written()
{
    const int32_t size = AInstrumentMixerChunk::instance().size();
    std::vector<uint8_t> b(static_cast<size_t>(size));
    if (!AInstrumentMixerChunk::instance().write(b.data(), size)) std::abort();
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    ChunkPeersDouble& peers = start_chunk_fuzz();
    const int32_t channels = 56 + (data[0] & 15);
    peers.channels = channels;
    const std::vector<uint8_t> block(data + 1, data + size);
    AInstrumentMixerChunk::instance().read(block.data(), static_cast<int32_t>(block.size()));
    for (const auto& [slot, plugin] : peers.slots)
        if (slot.first != 4 || slot.second < 0 || slot.second > 3 || plugin->name.empty()) std::abort();
    // Only the mixer's channels past 64 read themselves.
    if (static_cast<int32_t>(peers.channelsRead.size()) > std::max(channels - 64, 0)) std::abort();

    // The plug-ins come back as they were written (channel values pass through their stored
    // form, so only the plug-ins and the block's layout are compared).
    std::vector<FakePlugin> before;
    for (const auto& [slot, plugin] : peers.slots) before.push_back(*plugin);
    const int32_t sets = peers.mixerSetsRead;
    const std::vector<uint8_t> first = written();
    ChunkPeersDouble& fresh = start_chunk_fuzz();
    fresh.channels = channels;
    fresh.mixerSetsValue = sets;
    if (!AInstrumentMixerChunk::instance().read(first.data(), static_cast<int32_t>(first.size()))) std::abort();
    std::vector<FakePlugin> after;
    for (const auto& [slot, plugin] : fresh.slots) after.push_back(*plugin);
    if (after != before) std::abort();
    if (written().size() != first.size()) std::abort();
    return 0;
}
