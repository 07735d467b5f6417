// Fuzz target of the strips' reading of disk data: cache nodes of arbitrary bytes, widths,
// channel counts, byte orders, lengths and states, chained and played block by block through
// a strip (with and without inserts, linked or not), and the decoder on its own. Byte 0 is the
// width (0..5), byte 1 the flags, bytes 2..4 the nodes' lengths; the rest is sample data.
// Nothing may be read or written outside the nodes' bytes and the engine's buffers, and every
// mixed sample stays finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/disk/file_cache.h"
#include "engine/master/master_processor.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/strip_block.h"

namespace {

constexpr int32_t kFrames = 64;

SmMasterProcessor* master() {
    static SmMasterProcessor* made = [] {
        smEngine.blockSize = kFrames;
        masterLinks.outputPortCount = [] { return 2; };
        return createMaster();
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || master() == nullptr) return 0;
    const int32_t width = data[0] % 6;
    const uint8_t flags = data[1];
    const int32_t channels = (flags & 1) != 0 ? 2 : 1;
    std::vector<uint8_t> bytes(data + 5, data + size);

    std::vector<float> left(kFrames * 4), right(kFrames * 4);
    if (width > 0) {
        const int32_t n = std::min<int32_t>(static_cast<int32_t>(bytes.size()) / (width * channels), kFrames * 4);
        decodeFrames(bytes.data(), width, channels, (flags & 2) != 0, n, left.data(), right.data());
    }

    SmCacheNode end;
    end.remaining = end.length = 0x7FFFFFFF;
    end.endMark = 1;
    end.own = true;
    end.next = &end;
    SmCacheNode nodes[3];
    size_t at = 0;
    for (int32_t i = 0; i < 3; ++i) {
        SmCacheNode& n = nodes[i];
        const size_t share = std::min(bytes.size() - at, bytes.size() / 3 + 1);
        n.own = true;
        n.buffered = 3;
        n.bytesPerSample = width;
        n.channels = channels;
        n.swapped = (flags & 2) != 0;
        n.buffer = n.data = bytes.empty() ? nullptr : bytes.data() + at;
        n.validBytes = n.transferBytes = static_cast<int32_t>(share);
        n.length = n.remaining = data[2 + i];   // may claim more frames than its bytes hold
        n.state.store((flags & 0x20) != 0 && i == 1 ? kNodeReading : kNodeReady);
        n.gainLeft = 0.5f;
        n.next = i < 2 ? &nodes[i + 1] : ((flags & 0x40) != 0 ? &nodes[0] : &end);
        at += share;
    }
    SmCacheNode* slot = &nodes[0];
    SmChannelStrip strip;
    strip.construct();
    strip.setIndex(0);
    strip.resetRouting();
    strip.gainLeft = strip.gainRight = 1.0f;
    strip.linked = (flags & 4) != 0;
    strip.hasInserts = (flags & 8) != 0;
    strip.silent = (flags & 0x10) != 0;
    strip.chooseKernels();
    strip.chainSlot = &slot;
    for (int32_t block = 0; block < 4; ++block) {
        master()->clearOutputBuses();
        processBlock(strip, kFrames);
        for (int32_t i = 0; i < kFrames; ++i)
            if (!std::isfinite(strip.outputLeft->samples[i]) || !std::isfinite(strip.outputRight->samples[i])) std::abort();
    }
    strip.destroy();
    return 0;
}
