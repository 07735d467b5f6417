/*
 * Lets the host drag a playback position through one channel and hear it. On the host's side a new
 * target makes the feeder supply segments, turns them into cache nodes covering a window around
 * the target, and queues their reads; on the driver's side each block chases the target through
 * that node chain and adds interpolated mono samples to both outputs. The two sides share the
 * player through an atomic pointer, its target and its busy flag. A session starts with the
 * transport stopped and the periodic thread parked, and its end relocates the tracks before that
 * thread resumes.
 */
#include "engine/disk/scrub_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/disk/file_cache.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"

std::atomic<SmScrubPlayer*> smScrubPlayer{nullptr};

namespace {

constexpr int32_t kScrubFloatCode = 33;        // bytes-per-sample code of 32-bit float data
constexpr int32_t kScrubReadMode = 1;
constexpr uint32_t kScrubParkWaitMs = 2000;

// Bytes a sample of the segment's kind takes in its file; 0 for a width that cannot be read.
int32_t scrubSampleBytes(int32_t bytesPerSample) {
    if (bytesPerSample == kScrubFloatCode) return 4;
    return bytesPerSample >= 1 && bytesPerSample <= 4 ? bytesPerSample : 0;
}

// Other segments still get nodes, so the chain has no hole there, but no read is started for them.
bool isFileSegment(const SmScrubSegment& s) {
    return s.kind != 0 && s.path[0] != '\0' && scrubSampleBytes(s.bytesPerSample) != 0;
}

// Widened to 64 bits because start + length may pass INT32_MAX.
int64_t segmentEnd(const SmScrubSegment& s) { return int64_t{s.start} + s.length; }

// Sentinels never merge. File segments must also run on within the same file: start 0, length
// 1000, offset 500 joins a follower at start 1000 only if its offset is 1500. Kind 0 needs
// adjacency alone.
bool scrubCanMerge(const SmScrubPlayer& p, const SmScrubSegment* a, const SmScrubSegment* b) {
    if (a == &p.head || b == &p.tail || a == nullptr || b == nullptr || a->next != b || a->kind != b->kind) return false;
    if (segmentEnd(*a) != b->start) return false;
    return a->kind == 0 ||
           (std::strncmp(a->path, b->path, kSmPathBytes) == 0 && int64_t{a->fileOffset} + a->length == b->fileOffset);
}

// b is folded into a: a keeps its start, its length grows by b's.
void mergeInto(SmScrubSegment* a, SmScrubSegment* b) {
    a->length = static_cast<int32_t>(std::min<int64_t>(int64_t{a->length} + b->length, INT32_MAX));
    a->next = b->next;
    b->next->prev = a;
    engineFree(b);
}

// Walks [from, to) and calls the feeder wherever no segment covers the position; the feeder must
// have appended one by the time it returns. The walk ends early if it did not, so a result says
// only that `from` is covered, not the whole range.
const SmScrubSegment* scrubSegmentsFor(SmScrubPlayer& p, int32_t from, int32_t to) {
    int64_t x = from;
    while (x < to) {
        const SmScrubSegment* s = scrubFindSegment(p, static_cast<int32_t>(x));
        if (s == nullptr) {
            if (p.feed == nullptr || p.feed(static_cast<int32_t>(x), to, p.channel) == 0) break;
            s = scrubFindSegment(p, static_cast<int32_t>(x));
            if (s == nullptr) break;
        }
        int64_t length = s->length;
        if (x + length < 0 || x + length > 0x7FFF0000) length -= x;
        if (length <= 0) break;
        x += length;
    }
    // Looked up afresh, because segments appended by the feeder may have been merged with, and so
    // freed, one found earlier.
    return scrubFindSegment(p, from);
}

int32_t nodeEnd(const SmCacheNode& n) { return n.start + n.length; }

SmCacheNode* lastNode(SmCacheNode* n) {
    while (n != nullptr && n->next != nullptr) n = n->next;
    return n;
}

// Clears node->next, so callers must read the link first. If cancelling a pending read answers 2,
// the node is only marked kNodeGiveBack and not released here; otherwise it goes back to the cache
// at once.
void scrubDropNode(SmScrubPlayer& p, SmCacheNode* node) {
    node->next = nullptr;
    const int32_t state = node->state.load();
    if ((state == kNodeReadQueued || state == kNodeReading) && node->request != nullptr &&
        queueCancel(*p.cache, *node->request) == 2) {
        node->marks.fetch_or(kNodeGiveBack);
        return;
    }
    cacheRelease(*node);
}

void dropList(SmScrubPlayer& p, SmCacheNode* n) {
    while (n != nullptr) {
        SmCacheNode* next = n->next;
        scrubDropNode(p, n);
        n = next;
    }
}

// Makes one node starting at a, cut short by b, by the segment's end and, for file data, by the
// node's buffer. Callers continue from a + node->length. Null means that no segment covers a, no
// node was to be had, or no frame fits.
SmCacheNode* scrubMakeNode(SmScrubPlayer& p, int32_t a, int32_t b, const SmScrubSegment** segment) {
    const SmScrubSegment* s = scrubSegmentsFor(p, a, b);
    if (s == nullptr) return nullptr;
    const bool file = isFileSegment(*s);
    SmCacheNode* node = cacheTakeNode(*p.cache, file);
    if (node == nullptr) return nullptr;
    int64_t n = std::min<int64_t>(b, segmentEnd(*s)) - a;
    if (file) {
        const int32_t bytes = scrubSampleBytes(s->bytesPerSample);
        const int32_t frameBytes = bytes * s->channels;
        node->data = node->buffer;
        node->swapped = s->swapped;
        node->gainLeft = s->gainLeft;
        node->gainRight = s->gainRight;
        node->bytesPerSample = s->bytesPerSample;
        node->channels = s->channels;
        node->rate = smEngine.sampleRateF;
        // The buffer's size in bytes becomes frames here: 65536 bytes of 16-bit stereo hold 16384.
        n = std::min<int64_t>(n, node->capacity / bytes / (s->channels == 2 ? 2 : 1));
        // For a = 1500 in a segment with start 1000, fileOffset 200 and dataOffset 44, 2-byte
        // frames give 700 * 2 + 44 = 1444. An offset that does not fit 32 bits sets n to 0, and
        // the node is released below.
        const int64_t filePos = (int64_t{a} + s->fileOffset - s->start) * frameBytes + s->dataOffset;
        if (filePos < 0 || filePos > INT32_MAX) n = 0;
        node->filePos = static_cast<int32_t>(std::max<int64_t>(filePos, 0));
        node->transferBytes = static_cast<int32_t>(std::max<int64_t>(n, 0) * frameBytes);
        node->validBytes = node->transferBytes;
    }
    if (n <= 0) {
        cacheRelease(*node);
        return nullptr;
    }
    node->next = nullptr;
    node->start = a;
    node->remaining = node->length = static_cast<int32_t>(n);
    node->track = p.channel;
    *segment = s;
    return node;
}

// The player keeps one file open and changes it only when a segment names another path. If the
// open fails, the node stays in the chain unread and the block producer adds nothing for it.
void scrubRead(SmScrubPlayer& p, SmCacheNode& node, const SmScrubSegment& s) {
    if (node.state.load() != kNodeTaken) return;
    node.marks.store(0);
    if (p.fileEntry == nullptr || std::strncmp(p.filePath, s.path, kSmPathBytes) != 0) {
        if (p.fileEntry != nullptr) fileClose(*p.fileTable, *p.fileEntry, p.channel, false);
        std::memcpy(p.filePath, s.path, kSmPathBytes);
        p.fileEntry = fileOpen(*p.fileTable, p.filePath, p.channel, kScrubReadMode, false);
        if (p.fileEntry == nullptr) return;
    }
    cacheSubmitRead(node, &p.fileEntry->handle, false);
}

// Nodes for [a, b) in order; the first one, or null. `complete`: all of [a, b) was covered.
SmCacheNode* makeNodes(SmScrubPlayer& p, int32_t a, int32_t b, bool& complete) {
    SmCacheNode *first = nullptr, *last = nullptr;
    while (a < b) {
        const SmScrubSegment* s = nullptr;
        SmCacheNode* node = scrubMakeNode(p, a, b, &s);
        if (node == nullptr) break;
        if (isFileSegment(*s)) scrubRead(p, *node, *s);
        (last != nullptr ? last->next : first) = node;
        last = node;
        a += node->length;
    }
    complete = a >= b;
    return first;
}

// Nodes are made and their reads queued before busy is raised, so blocks are skipped only during
// the relinking. A partial list is accepted, since it still joins the chain's end without a hole.
void scrubAppend(SmScrubPlayer& p, int32_t a, int32_t b) {
    bool complete = false;
    SmCacheNode* nodes = makeNodes(p, a, b, complete);
    if (nodes == nullptr) return;
    p.busy.store(1);
    if (SmCacheNode* last = lastNode(p.chain))
        last->next = nodes;
    else
        p.chain = nodes;
    p.busy.store(0);
}

void scrubPrepend(SmScrubPlayer& p, int32_t a, int32_t b) {
    bool complete = false;
    SmCacheNode* nodes = makeNodes(p, a, b, complete);
    // A partial list would end short of the old chain's start and leave a hole the block producer
    // cannot cross, so it is dropped whole.
    if (!complete) {
        dropList(p, nodes);
        return;
    }
    p.busy.store(1);
    lastNode(nodes)->next = p.chain;
    p.chain = nodes;
    p.busy.store(0);
}

// Only whole nodes go: those ending at or before lo and, from the other end, those starting at or
// after hi. With lo = 16384 a node over [0, 16384) is dropped while one over [10000, 20000) stays.
void scrubTrim(SmScrubPlayer& p, int32_t lo, int32_t hi) {
    p.busy.store(1);
    while (p.chain != nullptr && nodeEnd(*p.chain) <= lo) {
        SmCacheNode* n = p.chain;
        p.chain = n->next;
        scrubDropNode(p, n);
    }
    SmCacheNode* before = nullptr;
    for (SmCacheNode* n = p.chain; n != nullptr; before = n, n = n->next) {
        if (n->start < hi) continue;
        (before != nullptr ? before->next : p.chain) = nullptr;
        dropList(p, n);
        break;
    }
    p.busy.store(0);
}

// Records what the chain covers and what it should cover, the latter widened to grain borders.
// With the default radius and grain, pos 98304 wants 32768 to 180224; an upper edge already on a
// border still gains one full grain.
void scrubWindow(SmScrubPlayer& p, int32_t pos) {
    SmCacheNode* last = lastNode(p.chain);
    p.spanStart = p.chain != nullptr ? p.chain->start : 0;
    p.spanEnd = last != nullptr ? nodeEnd(*last) : 0;
    const int64_t lo = int64_t{pos} - p.radius;
    p.wantStart = lo < 0 ? 0 : static_cast<int32_t>(lo - lo % p.grain);
    const int64_t hi = int64_t{pos} + p.radius;
    p.wantEnd = static_cast<int32_t>(std::min<int64_t>(hi + p.grain - hi % p.grain, INT32_MAX));
}

// Trims first, then fills the gaps at both ends. spanEnd 0 stands for an empty chain. Moving pos
// from 98304 to 114688 shifts the window to 49152..196608, so nodes ending by 49152 go and frames
// from 180224 on are appended.
void scrubFillWindow(SmScrubPlayer& p, int32_t pos) {
    scrubWindow(p, pos);
    if (p.spanEnd == 0) {
        scrubAppend(p, p.wantStart, p.wantEnd);
        return;
    }
    if (p.spanStart < p.wantStart || p.wantEnd < p.spanEnd) {
        scrubTrim(p, p.wantStart, p.wantEnd);
        // The trim may have shortened or, after a long jump, emptied the chain, so the span is
        // measured again.
        scrubWindow(p, pos);
        if (p.spanEnd == 0) {
            scrubAppend(p, p.wantStart, p.wantEnd);
            return;
        }
    }
    if (p.wantStart < p.spanStart) scrubPrepend(p, p.wantStart, p.spanStart);
    if (p.spanEnd < p.wantEnd) scrubAppend(p, p.spanEnd, p.wantEnd);
}

SmCacheNode* nodeContaining(SmCacheNode* n, int64_t i) {
    for (; n != nullptr; n = n->next)
        if (n->start <= i && i < nodeEnd(*n)) return n;
    return nullptr;
}

// The chain is linked forward only, so a step back searches from its front.
SmCacheNode* previousNode(SmCacheNode* chain, const SmCacheNode* node) {
    for (SmCacheNode* n = chain; n != nullptr; n = n->next)
        if (n->next == node) return n;
    return nullptr;
}

float* scrubPeakCell(int32_t channel) {
    SmChannelStrip* strip = channel >= 0 && channel < kSmMaxChannels ? stripByIndex(channel) : nullptr;
    return strip != nullptr ? strip->peakCell : nullptr;
}

// Answers true whenever a player exists, even if this block added nothing. The acquire load pairs
// with the release store in scrubCreate, so the player's fields set before that store are visible
// here.
bool scrubRender(SmBufferSet* mainPair) {
    SmScrubPlayer* p = smScrubPlayer.load(std::memory_order_acquire);
    if (p == nullptr) return false;
    if (mainPair != nullptr && mainPair->count >= 2)
        scrubProduceBlock(*p, mainPair->buffers[0]->samples, mainPair->buffers[1]->samples, smEngine.blockSize);
    return true;
}

}  // namespace

// k must lie within the node. Values 0.2 and 0.4 with fraction 0.25 give 0.25; the node's last
// frame has no successor here and is returned as it is.
float scrubSample(const SmCacheNode& node, int32_t k, double fraction) {
    const int32_t code = node.bytesPerSample;
    const int32_t bytes = scrubSampleBytes(code);
    const int32_t frameBytes = bytes * node.channels;
    auto value = [&](int32_t frame) -> double {
        const uint8_t* f = node.data + static_cast<size_t>(frame) * frameBytes;
        switch (code) {
        case 2: {
            auto one = [&](const uint8_t* s) {
                return node.swapped ? static_cast<int16_t>(s[0] << 8 | s[1]) : static_cast<int16_t>(s[1] << 8 | s[0]);
            };
            const int32_t v = node.channels == 2 ? (one(f) + one(f + 2)) >> 1 : one(f);
            return v * (1.0 / 32767.0);
        }
        case 3: {
            // Only the top byte is taken as signed and carries the sign: FF FF FF gives -65536 +
            // 65280 + 255 = -1.
            const int32_t v = node.swapped ? static_cast<int8_t>(f[0]) * 65536 + f[1] * 256 + f[2]
                                           : static_cast<int8_t>(f[2]) * 65536 + f[1] * 256 + f[0];
            return v * (1.0 / 8388607.0);
        }
        case 1:
            return static_cast<int8_t>(f[0]) * (1.0 / 127.0);
        case kScrubFloatCode: {
            float l = 0.0f, r = 0.0f;
            std::memcpy(&l, f, 4);
            if (node.channels != 2) return l;
            std::memcpy(&r, f + 4, 4);
            return (static_cast<double>(l) + r) * 0.5;
        }
        default:
            return 0.0;
        }
    };
    if (k >= node.length - 1) return static_cast<float>(value(k));
    return static_cast<float>(value(k) * (1.0 - fraction) + value(k + 1) * fraction);
}

// The list is ordered by start, so the search stops at the first segment beginning after pos;
// where segments overlap, the earlier one in the list wins.
const SmScrubSegment* scrubFindSegment(const SmScrubPlayer& p, int32_t pos) {
    for (const SmScrubSegment* s = p.head.next; s != &p.tail && s->start <= pos; s = s->next)
        if (pos < segmentEnd(*s)) return s;
    return nullptr;
}

// Inserts behind segments with the same or a lower start, then merges to the left and to the
// right. A piece over 1000..2000 can thus join neighbours over 0..1000 and 2000..3000 into one
// segment.
void scrubAppendTo(SmScrubPlayer& p, const SmSegmentRecord& r) {
    auto* s = static_cast<SmScrubSegment*>(engineAlloc(sizeof(SmScrubSegment)));
    if (s == nullptr) return;
    new (s) SmScrubSegment;
    // The fresh segment's path is all zeros and the copy leaves its last byte alone, so the path
    // stays terminated.
    if (r.path != nullptr) std::strncpy(s->path, r.path, kSmPathBytes - 1);
    s->start = r.start;
    s->fileOffset = r.fileOffset;
    s->length = r.length;
    s->dataOffset = r.dataOffset;
    s->kind = r.kind;
    s->swapped = r.swapped != 0;
    s->gainLeft = r.gainLeft;
    s->gainRight = r.gainRight;
    s->channels = r.kind == 4 ? 2 : 1;
    s->bytesPerSample = r.bits / 8;
    SmScrubSegment* at = p.head.next;
    while (at != &p.tail && at->start <= s->start) at = at->next;
    s->prev = at->prev;
    s->next = at;
    at->prev->next = s;
    at->prev = s;
    SmScrubSegment* merged = s;
    if (scrubCanMerge(p, s->prev, s)) {
        merged = s->prev;
        mergeInto(merged, s);
    }
    if (scrubCanMerge(p, merged, merged->next)) mergeInto(merged, merged->next);
}

SmScrubPlayer* scrubCreate(int32_t channel, SmSampleFeeder feed, SmFileCache* cache, SmFileTable* fileTable,
                           int32_t startPos) {
    if (cache == nullptr || fileTable == nullptr) return nullptr;
    auto* p = new (std::nothrow) SmScrubPlayer;
    if (p == nullptr) {
        smEngine.outOfMemory.store(true);
        return nullptr;
    }
    // Raised before the player is published and lowered only after the first window is filled and
    // the queue waited for, so the block producer leaves the player alone until then.
    p->busy.store(1);
    p->feed = feed;
    p->head.start = -1;
    p->tail.start = 0x7FFFFFFF;
    p->head.next = &p->tail;
    p->tail.prev = &p->head;
    p->channel = channel;
    p->cache = cache;
    p->fileTable = fileTable;
    p->position = p->targetD = startPos;
    p->target.store(startPos);
    // Must come before scrubSetTime: the feeder called from there hands its segments over through
    // this pointer.
    smScrubPlayer.store(p, std::memory_order_release);
    cacheSuspendReservations(*cache);
    scrubSetTime(*p, startPos);
    queueWaitIdle(*cache);
    p->busy.store(0);
    return p;
}

// The player must already be out of smScrubPlayer, as scrubEnd sees to. Restoring the reservations
// undoes the suspension made in scrubCreate.
void scrubDestroy(SmScrubPlayer* p) {
    if (p == nullptr) return;
    p->busy.store(1);
    if (p->fileEntry != nullptr) fileClose(*p->fileTable, *p->fileEntry, p->channel, false);
    dropList(*p, p->chain);
    p->chain = nullptr;
    for (SmScrubSegment* s = p->head.next; s != &p->tail;) {
        SmScrubSegment* next = s->next;
        engineFree(s);
        s = next;
    }
    cacheRestoreReservations(*p->cache);
    delete p;
}

// The exchange gives the pointer to one caller only, and blocks started afterwards find no player.
void scrubEnd() {
    SmScrubPlayer* p = smScrubPlayer.exchange(nullptr);
    if (p == nullptr) return;
    // The block being mixed may still read the player.
    waitDeadlineStart(2);
    while (masterMixInProgress(smEngine.master) && !waitDeadlineStep()) {
    }
    scrubDestroy(p);
}

// Rounding down to the grain gives targets within one grain the same window, so small moves leave
// a filled chain as it is. The target is stored last, once the nodes toward it are linked. A
// negative pos changes nothing.
void scrubSetTime(SmScrubPlayer& p, int32_t pos) {
    if (pos < 0) return;
    scrubFillWindow(p, pos - pos % p.grain);
    p.target.store(pos);
}

void scrubProduceBlock(SmScrubPlayer& p, float* left, float* right, int32_t frames) {
    if (p.busy.load() != 0) return;
    const double t = p.target.load();
    p.targetD = t;
    // Speed is in source frames per output frame. With the default factors, 40960 frames to go and
    // speed 0 give 0.2 * (0 + 10) = 2; at a constant distance it would settle at 2.5. A target
    // behind the position makes it negative.
    p.speed = p.smoothing * (p.speed + (t - p.position) * p.pull);
    // Within one frame of the target playback rests, and the block gets nothing.
    if (p.position - 1.0 <= t && t <= p.position + 1.0) {
        p.speed = 0.0;
        return;
    }
    SmCacheNode* node = nodeContaining(p.chain, std::llround(p.position));
    // The window has moved away from the position, so it jumps to the target and playback resumes
    // from there in a later block.
    if (node == nullptr) {
        p.position = t;
        return;
    }
    float* peakCell = scrubPeakCell(p.channel);
    float peak = peakCell != nullptr ? *peakCell : 0.0f;
    for (int32_t f = 0; f < frames; ++f) {
        const double floorPos = std::floor(p.position);
        const auto i = static_cast<int64_t>(floorPos);
        // Forward motion follows the links and backward motion searches for the predecessor;
        // either ends the block at a hole or at the chain's end.
        while (i >= nodeEnd(*node)) {
            if (node->next == nullptr || node->next->start > i) return;
            node = node->next;
        }
        while (i < node->start) {
            SmCacheNode* before = previousNode(p.chain, node);
            if (before == nullptr || nodeEnd(*before) <= i) return;
            node = before;
        }
        // A node whose read is unfinished adds silence, but the position still advances, so a slow
        // disk does not hold up the motion.
        if (node->data != nullptr && node->state.load() == kNodeReady) {
            const float s = scrubSample(*node, static_cast<int32_t>(i - node->start), p.position - floorPos);
            left[f] += s;
            right[f] += s;
            peak = std::max(peak, std::fabs(s));
        }
        p.position += p.speed;
        // On arrival the rest of the block is left untouched, and the next block sets the speed to
        // 0 if the target has not moved.
        if (t - 1.0 <= p.position && p.position <= t + 1.0) break;
    }
    if (peakCell != nullptr) *peakCell = peak;
}

bool scrubPlayerActive() { return smScrubPlayer.load() != nullptr; }

void scrubAppendSegment(const SmSegmentRecord& record) {
    if (SmScrubPlayer* p = smScrubPlayer.load()) scrubAppendTo(*p, record);
}

void scrubInstallLink() { masterLinks.scrubRender = scrubRender; }

// The transport is stopped and the periodic thread parked before the player is made. On success
// that thread stays paused until SM_scrubFeedEnd; on failure it is resumed here.
int32_t SM_scrubFeedStart(int32_t channel, int32_t startPos, SmSampleFeeder feed) {
    SmTrackManager* m = smEngine.trackManager;
    if (!engineIsOpen() || m == nullptr || m->cache == nullptr) return 0;
    SM_stop();
    pausePeriodicThread();
    waitPeriodicThreadParked(kScrubParkWaitMs);
    scrubInstallLink();
    if (scrubCreate(channel, feed, m->cache, &m->fileTable, startPos) != nullptr) return 1;
    resumePeriodicThread();
    return 0;
}

int32_t SM_scrubFeedSetTime(int32_t time) {
    SmScrubPlayer* p = smScrubPlayer.load();
    if (p == nullptr) return 0;
    scrubSetTime(*p, time);
    // Estimates what is being heard: output lags by the latency, which covers more source frames
    // at higher speed. Position 10000, latency 512 and speed 2 give 8976; results below 0 become
    // 0.
    const int64_t heard = std::llround(p->position - smEngine.outputLatency * p->speed);
    return heard < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(heard, INT32_MAX));
}

// The player goes first, which gives the cache its reservations back; then the tracks are located
// again at the stored position, and only then does the periodic thread run.
int32_t SM_scrubFeedEnd() {
    SmTrackManager* m = smEngine.trackManager;
    if (!engineIsOpen() || m == nullptr) return 0;
    scrubEnd();
    transportLocate(*m, m->words.located, m->allChannels);
    resumePeriodicThread();
    return 1;
}
