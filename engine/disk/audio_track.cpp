/*
 * Turns each track's time-ordered segment list into a chain of cache nodes that its strip plays. A
 * locate sets aheadPos; each trackReadAhead step then looks up the segment there, submits a file
 * read or makes a silent node, links it behind last and moves aheadPos on. trackArm publishes the
 * chain through the manager's chain slot, and trackProduceBlock runs the strip on it block by
 * block. When the chain cannot be continued, resync is set and the next read-ahead step rebuilds
 * it near the play position. The odd half of a stereo pair leaves lists, reads and output to its
 * even partner.
 */
#include "engine/disk/audio_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/disk/recorder.h"
#include "engine/disk/scrub_player.h"
#include "engine/driver/driver_controls.h"
#include "engine/strip/input_meters.h"
#include "engine/master/transport.h"
#include "engine/strip/strip_block.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"

namespace {

constexpr int32_t kPoolPerChannel = 64;
constexpr int32_t kPoolMin = 512;
constexpr int32_t kPoolMax = 4096;
constexpr int32_t kPreReadSteps = 20;
constexpr int32_t kRelocateBlocks = 8;      // a relocate while running starts this many blocks ahead
constexpr int32_t kReservedNodes = 2;       // what a stopped track holds

SmSegmentPool* enginePool() {
    return smEngine.trackManager != nullptr ? &smEngine.trackManager->segmentPool : nullptr;
}

SmTrack* trackAt(int32_t index) {
    SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr || index < 0 || index >= m->channelCount) return nullptr;
    return m->channels[index];
}

// Clearing the lowest bit gives the even half: track 5 leads to 4. Null unless the track is the
// odd half of a pair.
SmTrack* evenPartner(const SmTrack& track) {
    return track.second && track.manager != nullptr ? track.manager->channels[track.index & ~1] : nullptr;
}

SmTrack* oddPartner(const SmTrack& track) {
    SmTrackManager* m = track.manager;
    if (!track.stereo || track.second || m == nullptr || (track.index | 1) >= m->channelCount) return nullptr;
    return m->channels[track.index | 1];
}

SmCacheNode*& slotOf(SmTrack& track) { return track.manager->chainSlots[track.index]; }
SmCacheNode* endNode(const SmTrack& track) { return track.manager->endNode; }

// Adds in 64 bits and stops at the largest position, so a segment near the end of the range cannot
// wrap to a negative end: 2147483000 + 1000 gives 2147483647.
int32_t clampedEnd(int32_t start, int32_t length) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{start} + length, INT32_MAX));
}

int32_t segmentEnd(const SmSegment& s) { return clampedEnd(s.start, s.length); }

// Null both when the pool is used up and when there is no manager. Only the links are reset here;
// the other fields keep what the last user left.
SmSegment* takeSegment() {
    SmSegmentPool* pool = enginePool();
    if (pool == nullptr || pool->freeList == nullptr) return nullptr;
    SmSegment* s = pool->freeList;
    pool->freeList = s->next;
    s->next = s->prev = nullptr;
    return s;
}

void giveSegment(SmSegment* s) {
    SmSegmentPool* pool = enginePool();
    s->prev = nullptr;
    if (pool == nullptr) return;
    s->next = pool->freeList;
    pool->freeList = s;
}

bool poolIsEmpty() {
    const SmSegmentPool* pool = enginePool();
    return pool == nullptr || pool->freeList == nullptr;
}

// Before the first segment whose start is greater than `start` (after equal starts).
SmSegment* insertionPoint(SmTrack& t, int32_t start) {
    SmSegment* s = t.head.next;
    while (s != &t.tail && s->start <= start) s = s->next;
    return s;
}

void linkBefore(SmSegment* at, SmSegment* s) {
    s->next = at;
    s->prev = at->prev;
    at->prev->next = s;
    at->prev = s;
}

// The list must not be empty: the tail sentinel would otherwise be given to the pool. Callers test
// listEmpty first.
void unlinkFirst(SmTrack& t) {
    SmSegment* s = t.head.next;
    t.head.next = s->next;
    s->next->prev = &t.head;
    giveSegment(s);
}

bool listEmpty(const SmTrack& t) { return t.head.next == &t.tail; }

// Both sentinels live in the track itself, so every linked segment has a neighbour on each side
// and linking needs no null checks. Because they point at each other, a track must stay at its
// address after this.
void initSentinels(SmTrack& t) {
    t.head = SmSegment{};
    t.tail = SmSegment{};
    t.head.start = 0;
    t.head.length = kSmEndPosition;
    t.tail.start = t.tail.length = kSmEndPosition;
    t.head.kind = t.tail.kind = 0;
    t.head.next = &t.tail;
    t.tail.prev = &t.head;
}

int32_t rate() { return smEngine.sampleRate > 0 ? smEngine.sampleRate : kSmDefaultSampleRate; }

// Bytes per sample of a segment's width for the read size: 2, 3 or 4; 1 for any other.
int32_t widthBytes(int32_t bits) { return bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 1; }

// Whether the track plays the segment's frames: 1- to 4-byte integer samples whose channel
// count matches the track (two for the even half of a pair, one otherwise).
bool playable(const SmTrack& t, const SmSegment& s) {
    const bool width = s.bits == 8 || s.bits == 16 || s.bits == 24 || s.bits == 32;
    return width && s.channels == (t.stereo ? 2 : 1);
}

void submitClose(SmTrack& t) {
    if (t.fileEntry == nullptr) return;
    // An entry whose open failed holds no file: it only goes back to the table.
    if (t.fileEntry->state.load() == kEntryClaimed) t.fileEntry->state.store(kEntryFree);
    else fileClose(*t.fileTable, *t.fileEntry, t.index, false);
    // Path and entry are cleared together, since trackRequestNext keeps using the open file only
    // while the path matches and an entry is there.
    t.fileEntry = nullptr;
    t.filePath[0] = '\0';
    if (t.openFiles > 0) --t.openFiles;
}

// Chains a new node behind `last`; answers the read-ahead position, or "end" when the strip
// has already played past the whole chain (the chain is rebuilt at the next step).
int32_t chainNode(SmTrack& t, SmCacheNode* node) {
    // The node is closed off with the shared end node before last points at it, so whoever follows
    // the chain onto it finds a proper end.
    node->next = endNode(t);
    if (t.current != nullptr) {
        // A last node that was consumed, or that by now carries another track's index, can no
        // longer be extended.
        if (t.last == nullptr || (t.last->marks.load() & kNodeConsumed) != 0 || t.last->track != t.index) {
            smEngine.readAheadLate.store(1);
            // A buffered node had its read submitted before it came here, so it is marked for
            // giving back instead of being released under that read.
            if (node->buffered != 0) node->marks.fetch_or(kNodeGiveBack);
            else cacheRelease(*node);
            t.resync.store(true);
            return kSmEndPosition;
        }
        t.last->next = node;
    } else {
        t.current = node;
    }
    t.last = node;
    if (SmTrack* odd = oddPartner(t)) odd->aheadPos = t.aheadPos;
    return t.aheadPos;
}

int32_t silenceSpan(SmTrack& t, int32_t span) {
    // One node covers the whole span, however long. When none can be had aheadPos stays put, so
    // the next step asks for the same span again.
    SmCacheNode* node = cacheTakeNode(*t.cache, false);
    if (node == nullptr) return t.aheadPos;
    node->kind = 0;
    node->length = node->remaining = span;
    node->track = t.index;
    node->start = t.aheadPos;
    t.aheadPos = clampedEnd(t.aheadPos, span);
    return chainNode(t, node);
}

// What a locate reads at once: a quarter second.
int32_t preReadSpan() { return static_cast<int32_t>(std::lround(smEngine.sampleRateF * 0.25)); }

bool compensating(const SmTrack& t) { return t.manager != nullptr && t.manager->latencyCompensation; }

int32_t playPosition(const SmTrack& t) {
    return t.manager != nullptr ? transportRunningPosition(*t.manager) : 0;
}

}  // namespace

// Segment pool.

bool segmentPoolCreate(SmSegmentPool& pool, int32_t channels) {
    segmentPoolDestroy(pool);
    // 4 channels ask for 256 and get 512, 24 get 1536, 100 get 4096. When memory is short the size
    // is halved until a try succeeds or one at 512 or below has failed: 1536, 768, 384.
    int32_t size = std::clamp(kPoolPerChannel * channels, kPoolMin, kPoolMax);
    void* memory = nullptr;
    while ((memory = engineAlloc(sizeof(SmSegment) * static_cast<size_t>(size))) == nullptr && size > kPoolMin) {
        // Taken down before each smaller try, so that an allocation that succeeds in the end
        // leaves no out-of-memory state behind.
        smEngine.outOfMemory.store(false);
        size /= 2;
    }
    if (memory == nullptr) return false;
    pool.nodes = static_cast<SmSegment*>(memory);
    for (int32_t i = 0; i < size; ++i) new (&pool.nodes[i]) SmSegment;
    for (int32_t i = 0; i + 1 < size; ++i) pool.nodes[i].next = &pool.nodes[i + 1];
    pool.nodes[size - 1].start = kSmEndPosition;
    pool.freeList = pool.nodes;
    pool.size = size;
    return true;
}

void segmentPoolDestroy(SmSegmentPool& pool) {
    // Segments on the tracks' lists live in this memory too, so tracks must have cleared their
    // lists before it goes.
    engineFree(pool.nodes);
    pool = SmSegmentPool{};
}

// Segment lists.

int32_t segmentAdd(SmTrack& t, const char* path, int32_t start, int32_t fileOffset, int32_t length,
                   int32_t dataOffset, uint16_t kind) {
    // Without a path, or with kind 0, the segment is silence: offsets and path are emptied and
    // trackRequestNext answers it with a silent node.
    const bool silence = path == nullptr || kind == 0;
    SmSegment* s = takeSegment();
    if (s == nullptr) {
        engineRaise(kSmErrorSegmentPoolEmpty);
        return 0;
    }
    s->start = start;
    s->length = length;
    s->fileOffset = silence ? 0 : fileOffset;
    s->dataOffset = silence ? 0 : dataOffset;
    s->kind = silence ? 0 : kind;
    if (silence) s->path[0] = '\0';
    else {
        std::strncpy(s->path, path, kSmPathBytes - 1);
        s->path[kSmPathBytes - 1] = '\0';
    }
    s->channels = static_cast<int16_t>(s->kind == 3 || s->kind == 4 ? 2 : 1);
    linkBefore(insertionPoint(t, start), s);
    t.segEnd = clampedEnd(start, length);
    return 1;
}

void segmentAppend(SmTrack& t, const SmSegmentRecord& r) {
    // Once the pool ran out, further records are dropped without raising the error again, until
    // segmentsForRange lowers the flag for its next round of feeder calls.
    if (t.poolEmpty || r.length <= 0) return;
    if (scrubPlayerActive()) {
        scrubAppendSegment(r);
        return;
    }
    const bool file = r.kind != 0 && r.path != nullptr;
    SmSegment* at = insertionPoint(t, r.start);
    SmSegment* p = at->prev;
    // A record that goes on in the same file where its predecessor stops lengthens that segment
    // instead of using up a pool node: a predecessor at file offset 1000 with 500 frames and a
    // record at 1500 with 250 become one segment of 750. Silence after silence is joined too.
    if (p != &t.head && p->kind == r.kind &&
        (r.kind == 0 || (int64_t{p->fileOffset} + p->length == r.fileOffset && file && std::strncmp(p->path, r.path, kSmPathBytes) == 0))) {
        p->length = static_cast<int32_t>(std::min<int64_t>(int64_t{p->length} + r.length, INT32_MAX));
        t.segEnd = clampedEnd(r.start, r.length);
        return;
    }
    SmSegment* s = takeSegment();
    if (s == nullptr) {
        t.poolEmpty = true;
        engineRaise(kSmErrorSegmentPoolEmpty);
        return;
    }
    t.segEnd = clampedEnd(r.start, r.length);
    s->kind = r.kind;
    s->start = r.start;
    s->length = r.length;
    if (file) {
        std::strncpy(s->path, r.path, kSmPathBytes - 1);
        s->path[kSmPathBytes - 1] = '\0';
        s->rate = r.rate;
        s->dataOffset = r.dataOffset;
        s->fileOffset = r.fileOffset;
        s->bits = r.bits;
        s->swapped = r.swapped != 0;
        s->channels = static_cast<int16_t>(r.kind == 3 || r.kind == 4 ? 2 : 1);
        s->gainLeft = r.gainLeft;
        s->gainRight = r.gainRight;
    } else {
        // A record may name a file kind but bring no path; it is stored as plain silence.
        s->kind = 0;
        s->path[0] = '\0';
    }
    linkBefore(at, s);
}

void segmentsClear(SmTrack& t) {
    while (!listEmpty(t)) unlinkFirst(t);
    t.segEnd = 0;
}

// Answers the last segment that starts at or before pos, or the first one when all start later.
// With segments at 100 and 500, position 50 gives the first and 600 the second, even if that has
// already ended. The caller must therefore compare start and end itself, as trackRequestNext does.
SmSegment* segmentAt(SmTrack& t, int32_t pos) {
    if (listEmpty(t)) return nullptr;
    SmSegment* s = t.head.next;
    while (s->next != &t.tail && s->next->start <= pos) s = s->next;
    return s;
}

// Without a feeder this is a plain lookup that changes nothing. With one, the list is a moving
// window: segments that ended by `from` go back to the pool, and the feeder is called only if no
// segment left reaches `to`.
SmSegment* segmentsForRange(SmTrack& t, int32_t from, int32_t to) {
    if (!t.feederMode || t.feeder == nullptr) return segmentAt(t, from);
    while (!listEmpty(t) && segmentEnd(*t.head.next) <= from) unlinkFirst(t);
    if (!listEmpty(t) && t.head.next->start <= from) {
        for (SmSegment* s = t.head.next; s != &t.tail; s = s->next)
            if (segmentEnd(*s) >= to) return t.head.next;
    }
    t.poolEmpty = false;
    // Each call is expected to append segments, which moves segEnd. At 48000 Hz the feeder span is
    // 144000 and a read-ahead window 192000, so a feeder that fills its windows is called for 0 to
    // 144000 and then for 144000 to 288000.
    while (t.segEnd < to && !poolIsEmpty() && !t.poolEmpty) {
        const int32_t before = t.segEnd;
        // An answer of 0 or less means nothing more is coming: the null makes trackRequestNext put
        // the track at its end position.
        if (t.feeder(t.segEnd, clampedEnd(t.segEnd, t.feederSpan), t.index) <= 0) return nullptr;
        // A feeder that reports success but appended nothing would otherwise be asked for the same
        // window forever.
        if (t.segEnd == before) break;
    }
    while (!listEmpty(t) && t.head.next->next != &t.tail && t.head.next->next->start <= from) unlinkFirst(t);
    if (!listEmpty(t) && segmentEnd(*t.head.next) > from) return t.head.next;
    return nullptr;
}

// Track operations.

bool trackCreate(SmTrack& t, SmFileTable* fileTable, SmFileCache* cache, int32_t index) {
    initSentinels(t);
    t.segEnd = 0;
    t.feeder = nullptr;
    t.feederTrack = index;
    t.feederSpan = 3 * rate();
    t.strip.construct();
    t.strip.setIndex(index);
    t.strip.gainLeft = t.strip.gainRight = 1.0f;
    t.strip.chooseKernels();
    t.tag = kTagTrack;
    t.index = index;
    t.manager = smEngine.trackManager;
    t.fileTable = fileTable;
    t.cache = cache;
    t.leadNode = nodeCreate(false, 0, nullptr);
    if (t.leadNode == nullptr) return false;
    t.leadNode->own = true;
    t.leadNode->track = index;
    t.state = kTrackPlaying;
    t.satisfiedSpan = 2 * rate();
    t.askSpan = 4 * rate();
    t.outputLatency = smEngine.outputLatency;
    if (t.manager != nullptr) {
        t.strip.chainSlot = &slotOf(t);
        // The slot starts at the end node, which stands for an empty chain, so the strip has a
        // valid node to look at before anything is read.
        slotOf(t) = endNode(t);
    }
    return true;
}

void trackDestroy(SmTrack& t) {
    trackReleaseReservation(t);
    if (t.fileEntry != nullptr && t.fileTable != nullptr) submitClose(t);
    nodeDestroy(t.leadNode);
    t.leadNode = nullptr;
    t.strip.destroy();
    // Hands the segments back to the pool, so the manager's pool must still exist when a track is
    // destroyed.
    segmentsClear(t);
}

// Stops the track's output and drops its chain, and is the first step of every locate. It also
// clears running, armed and align, so callers that want to go on playing save and restore what
// they need around it.
bool trackReset(SmTrack& t, bool closeFile) {
    t.armed = t.published = t.outputStarted = t.align = false;
    // The odd half has only its flags to clear: chain, file and reads belong to the even track.
    if (t.second) return true;
    t.running = false;
    t.strip.snapRamps();
    if (t.feederMode) segmentsClear(t);
    // reserved records what was taken, so repeated resets reserve once and trackReleaseReservation
    // gives back exactly that amount.
    if (t.reserved == 0 && t.cache != nullptr) {
        cacheReserve(*t.cache, kReservedNodes);
        t.reserved = kReservedNodes;
    }
    SmTrackManager* m = t.manager;
    if (m != nullptr) m->readAhead.set(t.index);
    wakePeriodicThread();   // located, the track's reads are scheduled again
    if (t.state == kTrackRecording || t.state == kTrackRecordingMonitoring) {
        recorderPunchOut(t.index, true);
        if (m != nullptr) m->recording.clear(t.index);
        t.state = t.state == kTrackRecordingMonitoring ? kTrackMonitoring : kTrackPlaying;
    }
    if (t.state != kTrackPlaying) return true;
    // The slot and the track's own pointers let go of the chain before the cache drops its nodes
    // below.
    if (m != nullptr) slotOf(t) = endNode(t);
    t.current = nullptr;
    t.last = nullptr;
    // trackReadAhead requests nothing until a track is located, so a track that is not has no
    // reads of its own to drop.
    if (t.located) {
        t.satisfied = t.located = false;
        if (closeFile) submitClose(t);
        if (t.cache != nullptr) {
            queueDropKey(*t.cache, t.index);
            cacheDropTrack(*t.cache, t.index);
        }
    }
    // The filters would otherwise carry the tail of the old position into the first samples of the
    // new one.
    for (SmEqBand& band : t.strip.bands) clearBandHistory(band);
    return true;
}

bool trackLocate(SmTrack& t, int32_t pos) {
    if (t.second) return true;
    // Stored before the insert latency is added: trackArm and trackRelocate pass it in again, and
    // the latency must not be counted twice.
    t.lastLocate = pos;
    if (t.state != kTrackPlaying && t.monitorWanted) return false;
    trackReset(t, true);
    trackReleaseReservation(t);
    if (t.feederMode) segmentsClear(t);
    // Reading starts later in the material by the inserts' delay, so their output lines up: a
    // locate to 48000 with 512 samples of latency reads from 48512.
    if (compensating(t)) pos += t.strip.insertLatency;
    // Must follow segmentsClear, which puts segEnd at 0: the feeder has to be asked from the new
    // position.
    t.startPos = t.aheadPos = t.segEnd = pos;
    t.readyEnd.store(pos);
    t.maxReadyEnd.store(pos);
    t.strip.locatePosition = t.strip.playPosition = pos;
    t.satisfied = false;
    t.located = true;
    const int32_t quarter = preReadSpan();
    // Bounded, so a run of many very short segments cannot hold up a locate; what is missing is
    // read by later trackReadAhead steps.
    for (int32_t i = 0; i < kPreReadSteps; ++i) {
        trackReadAhead(t);
        if (t.aheadPos >= clampedEnd(pos, quarter) || t.cache == nullptr || cacheCount(*t.cache, 1, false) == 0) break;
    }
    return true;
}

bool trackArm(SmTrack& t) {
    if (t.second) return true;
    t.running = true;
    if (t.state == kTrackRecording || t.state == kTrackRecordingMonitoring) return recorderPunchIn(t.index);
    if (t.state == kTrackMonitoring) {
        if (t.monitorWanted) return true;
        inputMetersRemoveMonitor(t.index);
        t.state = kTrackPlaying;
    }
    if (t.armed) return true;
    // No chain yet: a located track gets one more read-ahead step, any other is located again
    // where it was last.
    if (t.current == nullptr) {
        if (t.located) {
            if (t.cache != nullptr) cacheCollect(*t.cache);
            trackReadAhead(t);
        } else {
            // trackLocate resets the track, which clears align and running; both are put back, or
            // a relocated track would start without waiting for its position.
            const bool align = t.align;
            trackLocate(t, t.lastLocate);
            t.align = align;
        }
        t.running = true;
    }
    if (t.current != nullptr && t.manager != nullptr) {
        slotOf(t) = t.current;
        t.published = true;
    } else {
        // With nothing to publish the track is armed all the same; trackReadAhead fills the slot
        // once the first node is there.
        t.published = false;
    }
    t.armed = true;
    return true;
}

void trackRelocate(SmTrack& t, int32_t pos) {
    if (t.second) return;
    lockEngine();
    if (t.running) {
        t.urgentOpen = pos == 0;
        // Position 0 stands for "where playback is now", moved ahead to give the reads time: at
        // 96000 with blocks of 512 the chain starts at 96000 + 8 * 512 = 100096.
        if (pos == 0 && t.manager != nullptr) pos = t.manager->words.current + kRelocateBlocks * smEngine.blockSize;
        if (t.manager != nullptr) t.manager->readAhead.set(t.index);
        trackLocate(t, pos);
        trackReadAhead(t);
        // Set after trackLocate, whose reset clears it. trackProduceBlock then holds the track
        // silent until playback reaches the chain's first node.
        t.align = true;
        trackArm(t);
    } else {
        trackLocate(t, t.lastLocate);
    }
    unlockEngine();
}

void trackResync(SmTrack& t) {
    if (t.second) {
        t.resync.store(false);
        return;
    }
    if (t.state != kTrackPlaying) return;
    lockEngine();
    const bool armed = t.armed;
    trackReset(t, true);
    // The reset cleared running, and trackRelocate goes to the play position only for a running
    // track, so the earlier armed state is carried over.
    t.running = armed;
    trackRelocate(t, 0);
    unlockEngine();
}

bool trackReadAhead(SmTrack& t) {
    if (t.second) {
        const SmTrack* even = evenPartner(t);
        return even != nullptr && even->satisfied;
    }
    // The flag is taken in one step before the rebuild, so a request that arrives while it runs is
    // kept for the next call.
    if (t.resync.exchange(false)) trackResync(t);
    if (t.state != kTrackPlaying || !t.located) return false;
    trackRequestNext(t);
    if (!t.satisfied) {
        const int32_t play = t.armed ? playPosition(t) : t.startPos;
        // Satisfied once the read-ahead is more than two seconds in front of playback, or of the
        // start position while not armed: at 48000 Hz and play position 480000, aheadPos must pass
        // 576000. It then stays set until the next locate or reset.
        if (int64_t{play} + t.satisfiedSpan < t.aheadPos) t.satisfied = true;
    }
    if (t.armed && !t.published && t.current != nullptr && t.manager != nullptr) {
        slotOf(t) = t.current;
        t.published = true;
    }
    return t.satisfied;
}

// Adds at most one node per call and answers the new read-ahead position, which is unchanged when
// the cache has no node to give. The loop goes round again only for spans that yield no node.
int32_t trackRequestNext(SmTrack& t) {
    if (t.second) return t.aheadPos;
    if (t.state != kTrackPlaying) return 0;
    if (t.aheadPos >= kSmEndPosition) return kSmEndPosition;
    for (;;) {
        SmSegment* s = segmentsForRange(t, t.aheadPos, clampedEnd(t.aheadPos, t.askSpan));
        if (s == nullptr) {
            t.aheadPos = kSmEndPosition;
            if (SmTrack* odd = oddPartner(t)) odd->aheadPos = kSmEndPosition;
            return t.aheadPos;
        }
        // A segment that starts later leaves a gap before it: that plays as silence.
        if (s->start > t.aheadPos) return silenceSpan(t, s->start - t.aheadPos);
        // Past a segment that has ended (a gap, or the end of the list without a feeder): the gap
        // up to the next segment is silence; with none after it the track has reached its end.
        if (segmentEnd(*s) <= t.aheadPos) {
            if (s->next == &t.tail) {
                t.aheadPos = kSmEndPosition;
                if (SmTrack* odd = oddPartner(t)) odd->aheadPos = kSmEndPosition;
                return t.aheadPos;
            }
            return silenceSpan(t, s->next->start - t.aheadPos);
        }
        const int32_t span = segmentEnd(*s) - t.aheadPos;
        if (s->kind == 0 || s->path[0] == '\0') return silenceSpan(t, span);
        const int32_t frameBytes = s->channels * widthBytes(s->bits);
        const int64_t bytes = int64_t{span} * frameBytes;
        if (bytes <= 0) {
            t.aheadPos = clampedEnd(t.aheadPos, span);
            continue;
        }
        if (!playable(t, *s)) return silenceSpan(t, span);
        SmCacheNode* node = cacheTakeNode(*t.cache, true);
        if (node == nullptr) return t.aheadPos;
        node->rate = s->rate;
        node->bytesPerSample = s->bits / 8;
        node->channels = s->channels;
        node->swapped = s->swapped;
        node->gainLeft = s->gainLeft;
        node->gainRight = s->gainRight;
        node->remaining = span;
        // Consecutive segments of one file share the open entry; only another path, or a missing
        // entry, closes and opens.
        if (std::strncmp(s->path, t.filePath, kSmPathBytes) != 0 || t.fileEntry == nullptr) {
            submitClose(t);
            std::strncpy(t.filePath, s->path, kSmPathBytes);
            t.fileEntry = fileOpen(*t.fileTable, t.filePath, t.index, 1, t.urgentOpen);
            if (t.fileEntry == nullptr) {
                t.filePath[0] = '\0';
                cacheRelease(*node);
                return silenceSpan(t, span);
            }
            ++t.openFiles;
        }
        // Frames into the segment plus its file offset, in bytes, behind the file's header. With
        // aheadPos 1500, start 1000, file offset 200, 6-byte frames and data at 44: (1500 + 200 -
        // 1000) * 6 + 44 = 4244.
        const int64_t pos = (int64_t{t.aheadPos} + s->fileOffset - s->start) * frameBytes + s->dataOffset;
        if (pos < 0 || pos + bytes > INT32_MAX) {
            // The file region lies outside what a read can address: the span is silence.
            cacheRelease(*node);
            return silenceSpan(t, span);
        }
        // Reads start on a sector boundary and cover whole sectors. If sectors were 512 bytes,
        // byte 4244 would be read from 4096 with 148 bytes to skip, and 6000 wanted bytes would
        // make a transfer of 6656.
        const int32_t misalign = static_cast<int32_t>(pos % kSmSectorBytes);
        int32_t readSize = node->capacity;
        // Rounded down to whole frames, so that no frame is split between two nodes.
        int64_t usable = (node->capacity - misalign) / frameBytes * frameBytes;
        if (usable >= bytes) {
            usable = bytes;
            readSize = static_cast<int32_t>((misalign + bytes + kSmSectorBytes - 1) / kSmSectorBytes * kSmSectorBytes);
            // Rounding up can exceed a capacity that is not a whole number of sectors. The read
            // then shrinks to the sectors that fit, and the frames cut off go into the next node.
            if (readSize > node->capacity) {
                readSize = node->capacity / kSmSectorBytes * kSmSectorBytes;
                usable = (readSize - misalign) / frameBytes * frameBytes;
            }
        }
        const int32_t samples = static_cast<int32_t>(usable / frameBytes);
        // Not even one frame fits: the span is passed over, since staying here would repeat the
        // same attempt without end.
        if (samples <= 0) {
            cacheRelease(*node);
            t.aheadPos = clampedEnd(t.aheadPos, span);
            continue;
        }
        node->data = node->buffer + misalign;
        node->validBytes = static_cast<int32_t>(usable);
        node->length = node->remaining = samples;
        node->start = t.aheadPos;
        node->filePos = static_cast<int32_t>(pos - misalign);
        node->transferBytes = readSize;
        node->kind = static_cast<int16_t>(s->kind);
        node->track = t.index;
        t.aheadPos = clampedEnd(t.aheadPos, samples);
        // The read is submitted once every field of the node is set and before it is chained;
        // chainNode relies on this when it has to turn a buffered node away.
        cacheSubmitRead(*node, &t.fileEntry->handle, t.urgentOpen);
        // Urgency covers only the first open and read after a relocate to the play position.
        t.urgentOpen = false;
        return chainNode(t, node);
    }
}

bool trackSetMonitor(SmTrack& t, bool on) {
    if (t.second) return true;
    t.monitorWanted = on;
    SmTrack* odd = oddPartner(t);
    bool answer = true;
    if (!on && (t.state == kTrackMonitoring || t.state == kTrackRecordingMonitoring)) {
        inputMetersRemoveMonitor(t.index);
        if (odd != nullptr) inputMetersRemoveMonitor(odd->index);
        if (t.state == kTrackMonitoring) {
            t.state = kTrackPlaying;
            trackRelocate(t, 0);
        } else {
            t.state = kTrackRecording;
        }
    } else if (on && (t.state == kTrackPlaying || t.state == kTrackRecording)) {
        if (t.state == kTrackPlaying) {
            // The reset clears running, which must survive: a later return to playback uses it to
            // rejoin at the play position.
            const bool running = t.running;
            trackReset(t, true);
            t.running = running;
        }
        if (!inputMetersAddMonitor(t.index)) {
            // The monitor could not be added, so the playback that was just stopped is started
            // again.
            if (t.state == kTrackPlaying) trackRelocate(t, 0);
            answer = false;
        } else {
            t.state = t.state == kTrackRecording ? kTrackRecordingMonitoring : kTrackMonitoring;
            if (odd != nullptr) {
                trackReset(*odd, true);
                inputMetersAddMonitor(odd->index);
            }
        }
    }
    applyDirectMonitoring();
    return answer;
}

bool trackSetRecord(SmTrack& t, bool on) {
    if (t.second) return true;
    SmTrack* odd = oddPartner(t);
    if (on) {
        if (t.state != kTrackPlaying && t.state != kTrackMonitoring) return false;
        // Checked before anything is reset, so a refused request leaves playback untouched.
        if (!recorderHasPath(t.index)) return false;
        if (t.state == kTrackPlaying) {
            const bool running = t.running;
            trackReset(t, true);
            trackReleaseReservation(t);
            if (odd != nullptr) trackReleaseReservation(*odd);
            t.running = running;
        }
        if (!recorderArm(t.index, odd != nullptr)) return false;
        t.state = t.state == kTrackMonitoring ? kTrackRecordingMonitoring : kTrackRecording;
        // While the transport already runs the take starts at once; otherwise trackArm punches in
        // later.
        return t.running ? recorderPunchIn(t.index) : true;
    }
    if (t.state != kTrackRecording && t.state != kTrackRecordingMonitoring) return true;
    recorderPunchOut(t.index, true);
    if (t.monitorWanted) {
        t.state = kTrackMonitoring;
        inputMetersAddMonitor(t.index);
        if (odd != nullptr) inputMetersAddMonitor(odd->index);
    } else {
        inputMetersRemoveMonitor(t.index);
        if (odd != nullptr) inputMetersRemoveMonitor(odd->index);
        t.state = kTrackPlaying;
        trackRelocate(t, 0);
    }
    return true;
}

bool trackSetStereo(SmTrack& t, bool on) {
    if (t.stereo == on) return true;
    const bool armed = t.armed;
    // Reset under the old pairing first, because trackReset does much less for an odd half; the
    // second reset below works under the new one.
    trackReset(t, true);
    if (!on && t.second) {
        // Cleared before trackSetMonitor, which ignores the odd half of a pair. The freed track
        // then takes over its partner's monitoring.
        t.second = t.stereo = false;
        const SmTrack* even = t.manager != nullptr ? t.manager->channels[t.index & ~1] : nullptr;
        trackSetMonitor(t, even != nullptr && even->state == kTrackMonitoring);
    }
    t.stereo = on;
    t.strip.linked = on;
    t.strip.chooseKernels();
    t.second = on && (t.index & 1) != 0;
    trackReset(t, true);
    // The first reset may have scheduled this track's reads, but from now on the even half does
    // the reading.
    if (t.second && t.manager != nullptr) t.manager->readAhead.clear(t.index);
    t.armed = armed;
    t.resync.store(true);
    return true;
}

void trackProduceBlock(SmTrack& t, int32_t frames) {
    if (t.second) return;
    SmChannelStrip& strip = t.strip;
    if (t.state == kTrackMonitoring || t.state == kTrackRecordingMonitoring) {
        if (smEngine.offline || directMonitoringOn()) return;
        strip.setMonitoring(true);
        strip.linked = t.stereo;
        processBlock(strip, frames);
        SmTrack* odd = oddPartner(t);
        if (odd != nullptr && !strip.hasInserts) {
            odd->strip.linked = false;
            processBlock(odd->strip, frames);
        }
        return;
    }
    strip.linked = t.stereo;
    strip.setMonitoring(false);
    if (t.state == kTrackRecording) return;
    if (!t.outputStarted) {
        if (!t.published || !transportRunning()) {
            runInsertsIdle(strip);
            return;
        }
        if (t.align) {
            if (t.resync.load()) return;
            // The position this block has to carry to be heard in time: play position 48000,
            // output latency 256 and insert latency 64 give 48320.
            int32_t p = t.manager->words.current + t.outputLatency;
            if (compensating(t)) p += computeInsertLatency(strip);
            SmCacheNode* n = t.current;
            // Waits until a further node follows the current one, so the start does not run
            // straight into the end of the chain.
            if (n == nullptr || n == t.last || n == endNode(t)) return;
            if (n != slotOf(t)) {
                t.resync.store(true);
                t.align = false;
                return;
            }
            if (p == n->start) t.align = false;
            if (p < n->start) return;
            if (p > n->start) {
                lockEngine();
                // A depth other than 1 means the lock was already held around this call; the chain
                // is then left alone and the next block tries again.
                if (engineLockDepth() != 1) {
                    unlockEngine();
                    return;
                }
                for (;;) {
                    // The target lies inside this node, so its front is cut off. Start 1000,
                    // length 600 and p 1200 skip 200 frames, 1200 bytes for 24-bit stereo, and
                    // leave 400 frames from 1200. Silent nodes have no data pointer to move.
                    if (p < clampedEnd(n->start, n->length)) {
                        const int32_t skip = p - n->start;
                        n->start = p;
                        n->length -= skip;
                        n->remaining -= skip;
                        if (n->data != nullptr) {
                            const int32_t bytes = skip * n->bytesPerSample * (n->channels == 2 ? 2 : 1);
                            n->data += bytes;
                            n->validBytes -= bytes;
                        }
                        if (n->remaining > 0) {
                            t.align = false;
                            t.outputStarted = true;
                            // Released before the strip runs, so the lock is not held while the
                            // block is processed.
                            unlockEngine();
                            processBlock(strip, frames);
                        } else {
                            t.resync.store(true);
                            t.align = false;
                            unlockEngine();
                        }
                        return;
                    }
                    if (n == endNode(t) || n == t.last) {
                        unlockEngine();
                        return;
                    }
                    SmCacheNode* next = n->next;
                    // Track and slot move on before the node is marked consumed, so neither still
                    // points at a consumed node.
                    t.current = next;
                    slotOf(t) = next;
                    n->marks.fetch_or(kNodeConsumed);
                    n = next;
                }
            }
        }
    }
    t.outputStarted = true;
    processBlock(strip, frames);
}

// Answers how far the track can play without a gap. Silent nodes count as ready and the walk stops
// at the first unfinished read: nodes ending at 1000 (read), 2000 (silent) and 3000 (pending) give
// 2000. Tracks that are not playing answer the end position, so they hold nobody back.
int32_t trackReadyEnd(const SmTrack& t) {
    if (t.state != kTrackPlaying) return kSmEndPosition;
    if (t.second) {
        const SmTrack* even = evenPartner(t);
        return even != nullptr ? trackReadyEnd(*even) : kSmEndPosition;
    }
    int32_t answer = std::max(t.startPos, t.readyEnd.load());
    const SmCacheNode* n = t.published && t.manager != nullptr ? t.manager->chainSlots[t.index] : t.current;
    const SmCacheNode* end = t.manager != nullptr ? t.manager->endNode : nullptr;
    // The count bounds the walk, because the chain can change while it is being followed.
    for (int32_t guard = 0; n != nullptr && n != end && guard < kSilenceNodes * 4; ++guard) {
        if (n->buffer != nullptr && n->state.load() != kNodeReady) break;
        answer = clampedEnd(n->start, n->length);
        if (n == t.last || n->next == n) break;
        n = n->next;
    }
    return answer;
}

// Tracks with nothing to wait for answer true. Otherwise the nodes that start within the first
// quarter second, the span a locate reads, must all be ready.
bool trackFirstReadsReady(const SmTrack& t) {
    if (t.second || t.state != kTrackPlaying || !t.located) return true;
    const int32_t until = clampedEnd(t.startPos, preReadSpan());
    const SmCacheNode* end = t.manager != nullptr ? t.manager->endNode : nullptr;
    for (const SmCacheNode* n = t.current; n != nullptr && n != end && n->start < until; n = n->next) {
        if (n->buffer != nullptr && n->state.load() != kNodeReady) return false;
        if (n == t.last) break;
    }
    return true;
}

void trackInsertLead(SmTrack& t, int32_t samples) {
    if (t.leadNode == nullptr || t.manager == nullptr) return;
    SmCacheNode* lead = t.leadNode;
    lead->length = lead->remaining = samples;
    lead->marks.store(0);
    // Linked to the old front before it becomes the front, so the chain behind the slot is never
    // broken.
    lead->next = slotOf(t);
    slotOf(t) = lead;
}

void trackReleaseReservation(SmTrack& t) {
    if (t.reserved != 0 && t.cache != nullptr) cacheReserve(*t.cache, -t.reserved);
    t.reserved = 0;
}

void trackResetEq(SmTrack& t) {
    for (SmEqBand& band : t.strip.bands) {
        bandRecompute(band);
        clearBandHistory(band);
    }
}

void trackRateChanged(SmTrack& t) {
    t.satisfiedSpan = 2 * rate();
    t.askSpan = 4 * rate();
    trackResetEq(t);
}

bool trackHoldsPosition(const SmTrack& t) {
    return t.second || t.state == kTrackMonitoring || t.state == kTrackRecordingMonitoring ||
           (t.align && !t.outputStarted);
}

// readyEnd follows the latest completion even when it lies earlier, while maxReadyEnd only grows:
// ends of 3000 and then 2000 leave 2000 and 3000. The exchange loop keeps the maximum right when
// completions race.
void trackReadCompleted(int32_t index, int32_t end) {
    SmTrack* t = trackAt(index);
    if (t == nullptr) return;
    t->readyEnd.store(end);
    int32_t seen = t->maxReadyEnd.load();
    while (end > seen && !t->maxReadyEnd.compare_exchange_weak(seen, end)) {
    }
}

bool trackOpenFailed(int32_t index) {
    SmTrack* t = trackAt(index);
    if (t == nullptr) return false;
    t->openFailed.store(true);
    return true;
}

// The last node is the one chainNode links the next node behind, so it is still needed even after
// it has been played.
bool trackHoldsAsLast(int32_t index, const SmCacheNode* node) {
    const SmTrack* t = trackAt(index);
    return t != nullptr && t->current != nullptr && t->last == node;
}

bool trackRanPastChain(int32_t index) {
    const SmTrack* t = trackAt(index);
    return t != nullptr && t->published && t->manager->chainSlots[index] == t->manager->endNode;
}

void trackRequestResync(int32_t index) {
    // Only raises the flag; the rebuild takes the engine lock and happens in the next
    // trackReadAhead.
    if (SmTrack* t = trackAt(index)) t->resync.store(true);
}

// Exports.

int32_t SM_add_segment(int16_t channel, const char* path, int32_t start, int32_t fileOffset, int32_t length,
                       int32_t dataOffset, uint16_t kind) {
    SmTrack* t = openChannelTrack(channel);
    if (t == nullptr) return 0;
    return segmentAdd(*t, path, start, fileOffset, length, dataOffset, kind);
}

int32_t SM_append_segment(SmSegmentRecord* record) {
    if (record == nullptr) return 0;
    SmTrack* t = openChannelTrack(record->channel);
    if (t == nullptr) return 0;
    // Only kinds 2 and 4 are taken as file segments here; any other becomes silence, and the
    // caller's record is changed to say so.
    if (record->kind != 2 && record->kind != 4) record->kind = 0;
    segmentAppend(*t, *record);
    return 1;
}

int32_t SM_remove_all_segments() {
    SmTrackManager* m = smEngine.trackManager;
    if (!engineIsOpen() || m == nullptr) return 0;
    // Playback is stopped before the lists are emptied.
    SM_stop();
    for (int32_t c = 0; c < m->channelCount; ++c) segmentsClear(*m->channels[c]);
    return 1;
}
