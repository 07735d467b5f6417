// The channel mixer's remembered place and shown sets from a song's audio settings: the bytes
// fill the block's window edges (left big-endian, top, right and bottom in machine order) and
// the two set bytes of an otherwise valid block. Whatever they hold, the remembered width is
// one the window can have, and what is remembered is written back as it was read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_system_links.h"
#include "audio/pool/setup_block.h"
#include "mixer/windows/channel_mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    setup_mixer_windows = mixer_setup_entries();
    std::vector<uint8_t> block(kSetupBlockBytes, 0);
    fill_setup_block(block.data());
    constexpr std::size_t kEdges = 72 + 4616, kSets = 72 + 4666;
    std::memcpy(block.data() + kEdges, data, std::min<std::size_t>(size, 8));
    if (size > 8) std::memcpy(block.data() + kSets, data + 8, std::min<std::size_t>(size - 8, 2));
    apply_setup_block(block.data());
    const int32_t width = OrbLumMixer::rememberedSize(0).x;
    if (width < OrbLumMixer::kMasterWidth || width > INT16_MAX) std::abort();
    const UPoint at = OrbLumMixer::rememberedPosition(0);
    const int32_t sets[2] = {OrbLumMixer::rememberedSet(0), OrbLumMixer::rememberedSet(1)};
    std::vector<uint8_t> again(kSetupBlockBytes, 0);
    fill_setup_block(again.data());
    apply_setup_block(again.data());
    if (OrbLumMixer::rememberedSize(0).x != width || OrbLumMixer::rememberedPosition(0).x != at.x ||
        OrbLumMixer::rememberedPosition(0).y != at.y || OrbLumMixer::rememberedSet(0) != sets[0] ||
        OrbLumMixer::rememberedSet(1) != sets[1])
        std::abort();
    return 0;
}
