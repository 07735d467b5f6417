// Fuzz target of the segments a host describes against the file they name: segment records
// from the input (start, file offset, length, header size, width, kind, byte order, any
// values), appended by a feeder as the track asks for them or added up front, read ahead from a
// locate at any position through the disk queue over a real file whose size the input sets.
// The chain must stay in step with the timeline, and every read must stay inside its node's
// buffer on sector boundaries. Bytes 0..1: the file size in 16-byte units; 2..5: the locate;
// 6: whether a feeder appends; then records of 24 bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/disk/audio_track.h"
#include "engine/disk/disk_queue.h"
#include "engine/disk/fuzz/pattern_file.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/memory_blocks.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr size_t kRecordBytes = 24;

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0, at = 0;
    std::string path;
} input;

int32_t word(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24); }

// The next record of the input, or false at its end.
bool nextRecord(SmSegmentRecord& r, int32_t channel) {
    if (input.at + kRecordBytes > input.size) return false;
    const uint8_t* p = input.data + input.at;
    input.at += kRecordBytes;
    r = SmSegmentRecord{};
    r.rate = 44100.0;
    r.channel = channel;
    r.start = word(p);
    r.fileOffset = word(p + 4);
    r.length = word(p + 8);
    r.dataOffset = word(p + 12);
    r.bits = p[16];
    r.kind = static_cast<uint16_t>(p[17] % 6);
    r.swapped = p[18] & 1;
    r.path = (p[19] & 1) != 0 ? nullptr : input.path.c_str();
    r.gainLeft = r.gainRight = 1.0f;
    return true;
}

int32_t feeder(int32_t from, int32_t, int32_t channel) {
    SmSegmentRecord r;
    for (int32_t i = 0; i < 2 && nextRecord(r, channel); ++i) {
        if (r.kind != 2 && r.kind != 4) r.kind = 0;
        if (i == 0) r.start = from;   // the feeder's contract: the first begins at `from`
        SmTrack* t = smEngine.trackManager->channels[channel];
        segmentAppend(*t, r);
    }
    return input.at < input.size ? 1 : 0;
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    smEngine.sampleRate = 44100;
    smEngine.sampleRateF = 44100.0;
    smEngine.blockSize = 64;
    input = Input{data, size, 7, pattern_file((data[0] | data[1] << 8) * 16u % 200000u)};
    SmTrackManager* m = trackManagerCreate(2, 8, 4096);
    if (m == nullptr || m->channelCount != 2 || m->cache == nullptr) {
        trackManagerDelete(m);
        blockFreeAll();
        return 0;
    }
    SmTrack& t = *m->channels[0];
    if ((data[6] & 1) != 0) {
        installFeeder(m, feeder);
    } else {
        SmSegmentRecord r;
        while (nextRecord(r, 0))
            segmentAdd(t, r.path, r.start, r.fileOffset, r.length, r.dataOffset, r.kind);
    }
    const int32_t locate = word(data + 2) & 0x3FFFFFFF;
    trackLocate(t, locate);
    for (int32_t step = 0; step < 40; ++step) {
        queueServe(*m->cache);
        cacheCollect(*m->cache);
        trackReadAhead(t);
    }
    queueServe(*m->cache);
    int32_t expected = locate;
    int32_t nodes = 0;
    for (const SmCacheNode* n = t.current; n != nullptr && n != m->endNode && nodes < 4096; n = n->next, ++nodes) {
        check(n->start == expected);
        check(n->length > 0 || n->buffered == 0);
        if (n->buffered != 0) {
            check(n->filePos % 512 == 0 && n->transferBytes % 512 == 0 && n->transferBytes <= n->capacity);
            check(n->data >= n->buffer && n->data - n->buffer + n->validBytes <= n->capacity);
            check(n->validBytes == n->length * n->bytesPerSample * n->channels);
            check(n->bytesPerSample >= 1 && n->bytesPerSample <= 4);
        }
        expected = n->start + n->length;
        if (n == t.last) break;
    }
    // No disk thread here: serve the closes before the manager waits for an idle queue.
    for (int32_t i = 0; i < m->channelCount; ++i) trackReset(*m->channels[i], true);
    queueServe(*m->cache);
    trackManagerDelete(m);
    blockFreeAll();
    return 0;
}
