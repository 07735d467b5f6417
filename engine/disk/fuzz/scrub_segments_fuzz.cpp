// Fuzz target of what the scrub player reads from outside: the host's segment records (any
// start, file offset, length, header size, width, kind, byte order), handed to it by a feeder
// as its window asks, and the bytes of the file they name, read through the disk queue and
// played at moving targets. The window's chain must stay ordered and contiguous inside the
// window, every read inside its node's buffer, and every sample played finite.
// Bytes 0..1: the file size in 16-byte units; 2..5: the start; 6: the number of moves; then
// records of 24 bytes, the last 4 bytes of each also a move's target.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/disk/disk_queue.h"
#include "engine/disk/fuzz/pattern_file.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/memory_blocks.h"
#include "engine/disk/scrub_player.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr size_t kRecordBytes = 24;

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0, at = 0;
    std::string path;
} input;

int32_t word(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24); }

int32_t feeder(int32_t from, int32_t, int32_t channel) {
    if (input.at + kRecordBytes > input.size) return 0;
    const uint8_t* p = input.data + input.at;
    input.at += kRecordBytes;
    SmSegmentRecord r{};
    r.channel = channel;
    r.start = (p[20] & 1) != 0 ? from : word(p);
    r.fileOffset = word(p + 4);
    r.length = word(p + 8);
    r.dataOffset = word(p + 12);
    r.bits = p[16];
    r.kind = static_cast<uint16_t>(p[17] % 6);
    r.swapped = p[18] & 1;
    r.path = (p[19] & 1) != 0 ? nullptr : input.path.c_str();
    r.gainLeft = r.gainRight = 1.0f;
    scrubAppendSegment(r);
    return 1;
}

void check(bool holds) {
    if (!holds) std::abort();
}

void checkChain(const SmScrubPlayer& p) {
    int32_t nodes = 0;
    for (const SmCacheNode* n = p.chain; n != nullptr && nodes < 4096; n = n->next, ++nodes) {
        check(n->length > 0);
        if (n->next != nullptr) check(n->next->start == n->start + n->length);
        if (n->buffered != 0 && n->data != nullptr) {
            check(n->filePos >= 0 && n->transferBytes >= 0 && n->transferBytes <= n->capacity);
            check(n->data == n->buffer);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    smEngine.sampleRate = 44100;
    smEngine.sampleRateF = 44100.0;
    smEngine.blockSize = 64;
    input = Input{data, size, 7, pattern_file((data[0] | data[1] << 8) * 16u % 200000u)};
    SmTrackManager* m = trackManagerCreate(1, 8, 4096);
    if (m == nullptr || m->cache == nullptr) {
        trackManagerDelete(m);
        blockFreeAll();
        return 0;
    }
    // The player as SM_scrubFeedStart makes it, without a disk thread: the test serves the queue.
    auto* p = new SmScrubPlayer;
    p->feed = feeder;
    p->head.start = -1;
    p->tail.start = 0x7FFFFFFF;
    p->head.next = &p->tail;
    p->tail.prev = &p->head;
    p->cache = m->cache;
    p->fileTable = &m->fileTable;
    const int32_t start = word(data + 2) & 0x3FFFFFFF;
    p->position = p->targetD = start;
    p->target.store(start);
    smScrubPlayer.store(p);
    cacheSuspendReservations(*m->cache);
    scrubSetTime(*p, start);
    float left[64], right[64];
    const int32_t moves = data[6] % 16;
    for (int32_t move = 0; move <= moves; ++move) {
        queueServe(*m->cache);
        checkChain(*p);
        for (int32_t b = 0; b < 8; ++b) {
            for (int32_t i = 0; i < 64; ++i) left[i] = right[i] = 0.0f;
            scrubProduceBlock(*p, left, right, 64);
            for (int32_t i = 0; i < 64; ++i) check(std::isfinite(left[i]) && left[i] == right[i]);
        }
        const size_t at = 7 + static_cast<size_t>(move) * kRecordBytes + 20;
        if (at + 4 > size) break;
        scrubSetTime(*p, word(data + at) & 0x3FFFFFFF);
    }
    smScrubPlayer.store(nullptr);
    scrubDestroy(p);
    queueServe(*m->cache);
    trackManagerDelete(m);
    blockFreeAll();
    return 0;
}
