/*
 * Keeps the table of tracks and submixer strips together with what the tracks share: the segment
 * pool, the file table and the file cache. The exports at the end check their arguments and the
 * manager, then hand over to it. A change of the channel count runs between beginChannelChange and
 * endChannelChange, with the transport stopped, the engine locked and the master inactive. The
 * periodic step looks for the track whose data is needed first and reads ahead for it, steered by
 * the located and readAhead bits. The master reaches the tracks through masterLinks, which the
 * manager fills when it is built and clears when it goes.
 */
#include "engine/strip/track_manager.h"

#include <algorithm>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/api/param_feeder.h"
#include "engine/master/master_processor.h"
#include "engine/disk/recorder.h"
#include "engine/master/transport.h"
#include "engine/strip/strip_block.h"
#include "engine/threads/engine_threads.h"

namespace {

// Builds the object inside a block from engineAlloc, so it must go back through engineDelete and
// not through plain delete. Null when the allocation fails.
template <class T>
T* engineNew() {
    void* memory = engineAlloc(sizeof(T));
    return memory != nullptr ? new (memory) T() : nullptr;
}

// The counterpart of engineNew: placement new needs the destructor called by hand before the block
// is freed. Null is accepted.
template <class T>
void engineDelete(T* object) {
    if (object == nullptr) return;
    object->~T();
    engineFree(object);
}

SmTrackManager* engineManager() { return smEngine.trackManager; }

// The linked functions take no manager, so each looks it up in smEngine when called and gives a
// neutral answer when there is none.
int32_t linkedChannelCount() { return smEngine.trackManager != nullptr ? smEngine.trackManager->channelCount : 0; }
void linkedResetRouting() {
    if (smEngine.trackManager != nullptr) smEngine.trackManager->resetRouting();
}

// Declared ahead because linkMaster takes its address before the definition.
float diskLoadFigure();

// The channel is checked against the count at the time of the call, so an index from before a
// removal produces nothing.
void linkedProduceBlock(int32_t channel) {
    SmTrackManager* m = smEngine.trackManager;
    if (m != nullptr && channel >= 0 && channel < m->channelCount) trackProduceBlock(*m->channels[channel], smEngine.blockSize);
}

// Fills the master's links for an owner, or clears every one of them for null. The transport link
// points into the owner itself, so it must be cleared before the owner's memory goes.
void linkMaster(SmTrackManager* owner) {
    masterLinks.channelCount = owner != nullptr ? &linkedChannelCount : nullptr;
    masterLinks.resetRouting = owner != nullptr ? &linkedResetRouting : nullptr;
    masterLinks.transport = owner != nullptr ? &owner->words : nullptr;
    masterLinks.trackProduceBlock = owner != nullptr ? &linkedProduceBlock : nullptr;
    masterLinks.diskLoad = owner != nullptr ? &diskLoadFigure : nullptr;
    masterLinks.skipChannels = nullptr;
    masterLinks.delayChannels = nullptr;
    if (owner == nullptr) return;
    masterLinks.skipChannels = [](int32_t frames, int32_t first) { skipChannels(frames, first); };
    masterLinks.delayChannels = [](int32_t frames) { delayChannels(frames); };
}

// How much of the read-ahead target the track closest to running dry is missing: the target is
// four seconds while running (two while stopped) ahead of the running (located) position.
float diskLoadFigure() {
    const SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr || m->channelCount == 0) return 0.0f;
    const bool running = m->words.running != 0;
    // The span of track 0 stands for all tracks, which is why an empty table has to return
    // earlier.
    const int32_t target = running ? m->channels[0]->askSpan : m->channels[0]->askSpan >> 1;
    const int32_t reference = running ? transportRunningPosition(*m) : m->words.located;
    int32_t least = 0x7FFFFFF;
    for (int32_t c = 0; c < m->channelCount; ++c) {
        const int32_t ready = trackReadyEnd(*m->channels[c]);
        if (ready > reference) least = std::min(least, ready - reference);
    }
    least = std::max(least, 0);
    // With a target of 192000 samples and a least lead of 48000 the figure is 144000 / 192000 =
    // 0.75; a lead of the whole target or more gives 0. The test for target > 0 also keeps the
    // division from a zero span.
    return least < target && target > 0 ? static_cast<float>(target - least) / static_cast<float>(target) : 0.0f;
}

constexpr int32_t kPeriodicHorizonSeconds = 6;   // read-ahead is scheduled this far ahead of the play position
constexpr uint32_t kQueueFailureBits = 0xFFFF0000;

// Among the tracks `wants` admits, the one whose data is needed first (before `target`).
template <class Wants>
SmTrack* earliestNeeded(SmTrackManager& m, int32_t target, Wants wants) {
    // A strict comparison decides, so on a tie the lowest channel wins, and a track already at
    // kSmEndPosition is never chosen. With aheadPos 500, 300 and 300 and a target of 400 the
    // second track is chosen; with a target of 300 none is.
    SmTrack* chosen = nullptr;
    int32_t need = kSmEndPosition;
    for (int32_t c = 0; c < m.channelCount; ++c) {
        SmTrack& t = *m.channels[c];
        if (!wants(t) || t.aheadPos >= need) continue;
        need = t.aheadPos;
        chosen = &t;
    }
    return chosen != nullptr && need < target ? chosen : nullptr;
}

// A track flagged second is left out here, so neither the running nor the standing selection picks
// it.
bool playbackTrack(const SmTrack& t) { return t.state == kTrackPlaying && !t.second; }

// A target of 0 means that none was given, and the horizon is used: at 48000 Hz that is the
// current position plus 288000. The sum is made in 64 bits and capped, since near the end of the
// int32 range it would overflow.
int32_t periodicTarget(const SmTrackManager& m, int32_t target) {
    if (target != 0) return target;
    return static_cast<int32_t>(
        std::min<int64_t>(int64_t{m.words.current} + int64_t{kPeriodicHorizonSeconds} * smEngine.sampleRate, INT32_MAX));
}

// Standing, the located track whose first reads are needed first. A track that is not located
// (its file failed to open) reads nothing, so it must not be chosen over those that are.
SmTrack* locatedNeed(SmTrackManager& m, int32_t target) {
    return earliestNeeded(m, target, [&m](const SmTrack& track) {
        return m.readAhead.test(track.index) && playbackTrack(track) && track.located;
    });
}

// A set readAhead bit means the track still waits for reads. It is cleared once trackReadAhead
// returns true, after which locatedNeed passes the track over.
void readAheadStep(SmTrackManager& m, SmTrack& t) {
    if (trackReadAhead(t)) m.readAhead.clear(t.index);
}

}  // namespace

// Each early return leaves an object that the destructor can still take down, with channelCount
// telling how many tracks exist; creation therefore succeeds with fewer tracks than asked for,
// even none. The parameter hides the member array of the same name, hence this->channels below.
SmTrackManager::SmTrackManager(int32_t channels, int32_t fileBuffers, int32_t bufferBytes)
    : fileBuffers(fileBuffers), bufferBytes(bufferBytes) {
    smEngine.trackManager = this;
    for (int32_t i = 0; i < kSmAllChannelBits; ++i) allChannels.set(i);
    linkMaster(this);
    channels = std::clamp(channels, 0, kSmMaxChannels);
    endNode = nodeCreate(false, 0, nullptr);
    if (endNode == nullptr) return;
    endNode->remaining = endNode->length = 0x7FFFFFFF;
    endNode->endMark = 1;
    endNode->own = true;
    // The end node follows itself, so a walk along a chain that reaches it stays on it and meets
    // no null. Every chain slot starts out pointing here.
    endNode->next = endNode;
    for (SmCacheNode*& slot : chainSlots) slot = endNode;
    cache = cacheCreate(fileBuffers, bufferBytes);
    if (cache == nullptr) return;
    smEngine.diskQueue = cache;
    if (!segmentPoolCreate(segmentPool, channels) || !fileTableCreate(fileTable, cache, channels)) return;
    for (int32_t i = 0; i < channels; ++i) {
        SmTrack* track = makeTrack(i);
        if (track == nullptr || smEngine.outOfMemory.load()) {
            engineDelete(track);
            break;
        }
        // The pointer is stored before the count rises, so a loop up to channelCount finds no
        // empty slot.
        this->channels[i] = track;
        channelCount = i + 1;
        readAhead.set(i);
    }
}

// The order matters: the transport stops first, then the tracks go while the cache, file table and
// segment pool they were created with still exist. The end node outlives the tracks because
// dropTrack points each chain slot back at it.
SmTrackManager::~SmTrackManager() {
    stopAll(this, true);
    for (int32_t i = 0; i < channelCount; ++i) dropTrack(i);
    channelCount = 0;
    // Cleared only if it is still this manager's cache, so a queue set by another manager stays in
    // place.
    if (smEngine.diskQueue == cache) smEngine.diskQueue = nullptr;
    cacheDelete(cache);
    cache = nullptr;
    fileTableDestroy(fileTable);
    segmentPoolDestroy(segmentPool);
    nodeDestroy(endNode);
    endNode = nullptr;
    // Submixer strips give back their input buses here; their memory goes with the engine's blocks.
    const int32_t subs = submixerCount.load();
    for (int32_t i = 0; i < subs; ++i) {
        submixers[i]->destroy();
        engineDelete(submixers[i]);
        submixers[i] = nullptr;
    }
    submixerCount.store(0);
    // The same care for the links: they are cleared only while the master still points at this
    // manager's words.
    if (masterLinks.transport == &words) linkMaster(nullptr);
    if (smEngine.trackManager == this) smEngine.trackManager = nullptr;
}

// Returns a track that is not yet in the table; the caller stores it and raises channelCount. When
// trackCreate fails, trackDestroy still runs to release what was set up before the failure.
SmTrack* SmTrackManager::makeTrack(int32_t index) {
    SmTrack* track = engineNew<SmTrack>();
    if (track == nullptr) return nullptr;
    if (!trackCreate(*track, &fileTable, cache, index)) {
        trackDestroy(*track);
        engineDelete(track);
        return nullptr;
    }
    return track;
}

// Empties one table slot and everything kept under its index, so a track added there later starts
// with no old bits or chain. channelCount is left alone; the caller has to lower it.
void SmTrackManager::dropTrack(int32_t index) {
    SmTrack*& track = channels[index];
    if (track == nullptr) return;
    trackDestroy(*track);
    engineDelete(track);
    track = nullptr;
    chainSlots[index] = endNode;
    recording.clear(index);
    located.clear(index);
    readAhead.clear(index);
}

// Returns with the engine locked, so every path after it must reach endChannelChange. The master's
// state is read before anything is stopped, because the end of the change restores it from
// savedMasterActive.
void SmTrackManager::beginChannelChange() {
    savedMasterActive = masterIsActive(smEngine.master);
    stopAll(this, true);
    lockEngine();
    masterSetActive(smEngine.master, false);
    for (int32_t i = 0; i < channelCount; ++i) trackReleaseReservation(*channels[i]);
}

// The segment pool is rebuilt for the new count (every track's segments go), then the file
// table and the file cache grow; a failure undoes what grew.
bool SmTrackManager::growShared(int32_t n) {
    // The tracks must let go of their segments before the pool under them is rebuilt. Nothing puts
    // the segments back, so they are gone after a failure too.
    for (int32_t i = 0; i < channelCount; ++i) segmentsClear(*channels[i]);
    // channelCount is still the old count here: with 8 channels and n = 4 the pool is made for 12,
    // and a later failure makes it for 8 again.
    if (!segmentPoolCreate(segmentPool, channelCount + n)) {
        segmentPoolCreate(segmentPool, channelCount);
        return false;
    }
    if (!fileTableGrow(fileTable, n)) {
        fileTableShrink(fileTable, n);
        segmentPoolCreate(segmentPool, channelCount);
        return false;
    }
    if (cache == nullptr || !cacheAddChannels(*cache, n)) {
        fileTableShrink(fileTable, n);
        segmentPoolCreate(segmentPool, channelCount);
        return false;
    }
    return true;
}

void SmTrackManager::shrinkShared(int32_t n) {
    for (int32_t i = 0; i < channelCount; ++i) segmentsClear(*channels[i]);
    segmentPoolCreate(segmentPool, std::max(channelCount - n, 0));
    fileTableShrink(fileTable, n);
    if (cache != nullptr) cacheRemoveChannels(*cache, n);
}

// The memory flag is cleared so that a failed change does not make the next one fail as well. The
// master is activated only if it was active before, and the lock is released last.
void SmTrackManager::endChannelChange() {
    smEngine.outOfMemory.store(false);
    if (savedMasterActive) masterSetActive(smEngine.master, true);
    unlockEngine();
}

// All or nothing for the clamped n: two below the limit, a request for 5 adds 2 and returns true,
// while a failure on the second of them drops the first again.
bool SmTrackManager::addChannels(int32_t n) {
    if (n <= 0 || channelCount >= kSmMaxChannels) return false;
    n = std::min(n, kSmMaxChannels - channelCount);
    beginChannelChange();
    const int32_t first = channelCount;
    if (!growShared(n)) {
        endChannelChange();
        return false;
    }
    for (int32_t j = first; j < first + n; ++j) {
        SmTrack* track = makeTrack(j);
        if (track == nullptr || smEngine.outOfMemory.load()) {
            if (track != nullptr) {
                trackDestroy(*track);
                engineDelete(track);
            }
            // Track j was never stored in the table and is already deleted above, so only the new
            // tracks before it are dropped.
            for (int32_t k = first; k < j; ++k) dropTrack(k);
            channelCount = first;
            shrinkShared(n);
            endChannelChange();
            return false;
        }
        channels[j] = track;
        track->strip.resetRouting();
        // An installed feeder applies to later tracks too; without this they would read
        // differently from the tracks that installFeeder reached.
        if (feeder != nullptr) {
            track->feeder = feeder;
            track->feederMode = true;
        }
        channelCount = j + 1;
        readAhead.set(j);
    }
    endChannelChange();
    // Woken after the lock is released, with the new tracks' readAhead bits already set for its
    // next pass.
    wakePeriodicThread();
    return true;
}

// Takes tracks from the end of the table, so the remaining ones keep their indices. A count above
// channelCount removes them all.
void SmTrackManager::removeChannels(int32_t n) {
    if (n <= 0) return;
    n = std::min(n, channelCount);
    beginChannelChange();
    // Runs while channelCount still holds the old count: shrinkShared subtracts n itself, and the
    // departing tracks must give up their segments as well.
    shrinkShared(n);
    for (int32_t j = channelCount - n; j < channelCount; ++j) dropTrack(j);
    channelCount -= n;
    endChannelChange();
}

// An index of -1 appends, and an index past the count is refused, so the table has no gaps. The
// strip is complete, input included, before the table is touched, so a failure leaves the other
// strips where they were.
bool SmTrackManager::addSubmixerChannel(int32_t index) {
    const int32_t count = submixerCount.load();
    if (index == -1) index = count;
    if (index < 0 || index > count || count >= kSmMaxSubmixers) return false;
    SmChannelStrip* strip = engineNew<SmChannelStrip>();
    if (strip != nullptr) {
        strip->construct();
        strip->setIndex(kSmSubmixerBase + index);
        strip->resetRouting();
    }
    if (strip == nullptr || !strip->allocateInput()) {
        if (strip != nullptr) strip->destroy();
        engineDelete(strip);
        smEngine.outOfMemory.store(false);   // a failed addition changes nothing
        return false;
    }
    submixerChanging.store(true);
    // Moves from the top down so that no pointer is overwritten before it is copied: with 3 strips
    // and index 1, slot 2 goes to 3, then 1 to 2. Each moved strip gets a new index, because its
    // global index follows its slot.
    for (int32_t i = count; i > index; --i) {
        submixers[i] = submixers[i - 1];
        submixers[i]->setIndex(kSmSubmixerBase + i);
    }
    submixers[index] = strip;
    submixerCount.store(count + 1);
    submixerChanging.store(false);
    return true;
}

// An index of -1 means the last strip; on an empty table it stays -1 and is refused by the range
// check.
bool SmTrackManager::removeSubmixerChannel(int32_t index) {
    const int32_t count = submixerCount.load();
    if (index == -1) index = count - 1;
    if (index < 0 || index >= count) return false;
    submixerChanging.store(true);
    submixers[index]->destroy();
    engineDelete(submixers[index]);
    // Closes the gap from below: with 4 strips and index 1, slot 2 goes to 1 and 3 to 2, and slot
    // 3 is then set to null.
    for (int32_t i = index; i + 1 < count; ++i) {
        submixers[i] = submixers[i + 1];
        submixers[i]->setIndex(kSmSubmixerBase + i);
    }
    submixers[count - 1] = nullptr;
    submixerCount.store(count - 1);
    submixerChanging.store(false);
    return true;
}

// Null takes the feeder out and ends feeder mode. The manager keeps the pointer so that
// addChannels can pass it to new tracks.
void SmTrackManager::installFeeder(SmSampleFeeder newFeeder) {
    feeder = newFeeder;
    for (int32_t i = 0; i < channelCount; ++i) {
        channels[i]->feeder = newFeeder;
        channels[i]->feederMode = newFeeder != nullptr;
    }
}

// Recomputes every channel's insert latency and always stores the largest, but restarts the
// transport only when it runs, nothing is being recorded, and the result matters. With latencies
// 0, 64 and 256, raising 64 to 128 leaves the largest at 256, so playback goes on undisturbed
// unless forced.
void SmTrackManager::replanLatency(bool forced) {
    const int32_t previous = largestInsertLatency;
    int32_t largest = 0;
    for (int32_t i = 0; i < channelCount; ++i) largest = std::max(largest, computeInsertLatency(channels[i]->strip));
    largestInsertLatency = largest;
    if (words.running == 0) return;
    if (recording.any() && SM_isRecording() != 0) return;
    if (!forced && (!latencyCompensation || largest == previous)) return;
    transportRestartInPlace(*this);
}

void SmTrackManager::setLatencyCompensation(bool on) {
    const bool old = latencyCompensation;
    latencyCompensation = on;
    // Switching changes the timing although the largest latency stays the same, so a real switch
    // forces the restart; setting the same value again does not.
    replanLatency(on != old);
}

int32_t SmTrackManager::resetChannelFilters() {
    for (int32_t i = 0; i < channelCount; ++i) trackResetEq(*channels[i]);
    return channelCount;
}

void SmTrackManager::resetRouting() {
    for (int32_t i = 0; i < channelCount; ++i) channels[i]->strip.resetRouting();
    const int32_t subs = submixerCount.load();
    for (int32_t i = 0; i < subs; ++i) submixers[i]->resetRouting();
}

// One index space for both kinds: values below channelCount are channels, and kSmSubmixerBase + 2
// is submixer strip 2. Anything between or beyond gives null.
SmChannelStrip* SmTrackManager::strip(int32_t globalIndex) {
    if (globalIndex >= 0 && globalIndex < channelCount) return &channels[globalIndex]->strip;
    const int32_t sub = globalIndex - kSmSubmixerBase;
    if (sub >= 0 && sub < submixerCount.load()) return submixers[sub];
    return nullptr;
}

// Works on the even and odd pair around the channel: 4 and 5 both mean 4 with 5. Linking needs
// both halves, so with 7 channels channel 6 cannot be linked, but unlinking it works and touches
// it alone.
int32_t setChannelStereo(SmTrackManager& m, int32_t channel, bool on) {
    if (channel < 0 || channel >= m.channelCount || (on && (channel | 1) >= m.channelCount)) return 0;
    lockEngine();
    for (int32_t c : {channel & ~1, channel | 1})
        if (c < m.channelCount) trackSetStereo(*m.channels[c], on);
    unlockEngine();
    return 1;
}

// One pass of the periodic work. It leaves a transport in transition alone; otherwise the state
// reads kTransportPeriodic during the pass and gets its former value back at the end, so any
// return added in between must restore it too.
void trackManagerPeriodicSteps(SmTrackManager* m, int32_t target) {
    if (m == nullptr) return;
    const int32_t state = m->state.load();
    if (state == kTransportStopping || state == kTransportStarting || state == kTransportLocating) return;
    m->state.store(kTransportPeriodic);
    // A track whose file could not be opened stops; it plays again once located.
    for (int32_t c = 0; c < m->channelCount; ++c) {
        SmTrack& t = *m->channels[c];
        // The exchange takes the flag and clears it in one step, so each failure is handled once.
        if (!t.openFailed.exchange(false)) continue;
        trackReset(t, true);
        m->located.clear(c);
        m->readAhead.set(c);
    }
    SmFileCache* cache = m->cache;
    if (cache != nullptr && cache->depth == 0) {
        target = periodicTarget(*m, target);
        if (state == kTransportRunning) {
            cacheCollect(*cache);
            // At most one round per channel, so a pass stays bounded. The choice is made afresh
            // each round, because a read may have moved the chosen track's aheadPos past
            // another's.
            for (int32_t round = 0; round < m->channelCount; ++round) {
                // Tracks marked for resync are served first, however far ahead they are, and
                // before the cache counts can end the loop.
                for (int32_t c = 0; c < m->channelCount; ++c)
                    if (m->channels[c]->resync.load()) readAheadStep(*m, *m->channels[c]);
                if (cacheCount(*cache, 0, false) == 0 || cacheCount(*cache, 1, false) == 0) break;
                // Unlike the standing case, the readAhead bit is not asked for here: a running
                // track keeps needing data as the horizon moves on.
                SmTrack* t = earliestNeeded(*m, target, [](const SmTrack& track) { return playbackTrack(track) && track.located; });
                if (t == nullptr) break;
                readAheadStep(*m, *t);
            }
        } else if (m->located.any() && m->readAhead.any()) {
            cacheCollect(*cache);
            for (int32_t round = 0; round < m->channelCount && cacheCount(*cache, 1, false) != 0; ++round) {
                SmTrack* t = locatedNeed(*m, target);
                if (t == nullptr) break;
                readAheadStep(*m, *t);
            }
        }
        feederTick(false);
        // Only the upper 16 bits of the cache's flags are raised to the engine; the lower ones are
        // masked off.
        engineRaise(cache->flags.load() & kQueueFailureBits);
    }
    m->state.store(state);
}

// Tells whether a periodic pass would find nothing to do. No manager counts as standing, while a
// pending open failure does not, since only a pass resets that track.
bool trackManagerStanding(SmTrackManager* m) {
    if (m == nullptr) return true;
    const int32_t state = m->state.load();
    if (state != kTransportStopped && state != kTransportLocated) return false;
    for (int32_t c = 0; c < m->channelCount; ++c)
        if (m->channels[c]->openFailed.load()) return false;
    if (!m->located.any() || !m->readAhead.any()) return true;
    // Tracks still waiting for reads: standing once none within the horizon wants one (those
    // without audio, or read far enough), while a disk-queue operation or a full cache keeps
    // the period.
    SmFileCache* cache = m->cache;
    if (cache == nullptr) return true;
    if (cache->depth != 0 || cacheCount(*cache, 1, false) == 0) return false;
    // Uses the same selection and horizon as a pass that is given no target, so the two agree on
    // whether work is left.
    return locatedNeed(*m, periodicTarget(*m, 0)) == nullptr;
}

void serveEngineDiskQueue() {
    if (smEngine.diskQueue != nullptr) queueServe(*smEngine.diskQueue);
}

// The submixer form of setChannelStereo, with the same pairing: of 3 strips, strip 2 can be
// unlinked but not linked. The kernels are chosen again because the link has changed.
int32_t setSubmixerStereo(SmTrackManager& m, int32_t index, bool on) {
    const int32_t count = m.submixerCount.load();
    if (index < 0 || index >= count || (on && (index | 1) >= count)) return 0;
    for (int32_t i : {index & ~1, index | 1}) {
        if (i >= count) continue;
        m.submixers[i]->linked = on;
        m.submixers[i]->chooseKernels();
    }
    return 1;
}

// The engine's side of the channel table.

SmTrackManager* trackManagerCreate(int32_t channels, int32_t fileBuffers, int32_t bufferBytes) {
    // The constructor enters the manager in smEngine itself. A result that is not null may still
    // have fewer channels than asked for, so trackManagerChannels gives the real count.
    void* memory = engineAlloc(sizeof(SmTrackManager));
    return memory != nullptr ? new (memory) SmTrackManager(channels, fileBuffers, bufferBytes) : nullptr;
}

void trackManagerDelete(SmTrackManager* m) { engineDelete(m); }

int32_t trackManagerChannels(const SmTrackManager* m) { return m != nullptr ? m->channelCount : 0; }

void resetAllRouting(SmTrackManager* m) {
    if (m != nullptr) m->resetRouting();
}

void installFeeder(SmTrackManager* m, SmSampleFeeder feeder) {
    if (m != nullptr) m->installFeeder(feeder);
}

SmChannelStrip* stripByIndex(int32_t index) {
    SmTrackManager* m = engineManager();
    return m != nullptr ? m->strip(index) : nullptr;
}

// Exports.

SmTrack* openChannelTrack(int32_t channel) {
    // The common gate of the channel exports: a closed engine, no manager or an index out of range
    // all give null. The pointer is good only until the channel is removed.
    SmTrackManager* m = engineManager();
    if (!engineIsOpen() || m == nullptr || channel < 0 || channel >= m->channelCount) return nullptr;
    return m->channels[channel];
}

SmChannelStrip* openSubmixerStrip(int32_t index) {
    SmTrackManager* m = engineManager();
    if (!engineIsOpen() || m == nullptr || index < 0 || index >= m->submixerCount.load()) return nullptr;
    return m->submixers[index];
}

int32_t SM_addChannels(int32_t n) {
    if (!engineIsOpen() || engineManager() == nullptr) return 0;
    SmRecorder* recorder = smEngine.recorder;
    if (n < 0) {
        engineManager()->removeChannels(-n);
        // The recorder is brought to the engine's count by difference and not by n, because
        // removeChannels may have taken fewer than n.
        if (recorder != nullptr) recorderRemoveChannels(*recorder, recorder->count - engineChannelCount());
        return 1;
    }
    if (n == 0) return 1;
    const bool added = engineManager()->addChannels(n);
    // Also runs after a failed addition, when the difference is 0 if the two counts already
    // matched. If a request for 5 was cut to 2, the recorder grows by 2 as well.
    if (recorder != nullptr && !recorderAddChannels(*recorder, engineChannelCount() - recorder->count)) return 0;
    return added ? 1 : 0;
}

// The sign carries the direction, so a negative n here adds channels.
int32_t SM_removeChannels(int32_t n) { return SM_addChannels(-n); }

int32_t SM_getNumChannels() { return engineIsOpen() ? engineChannelCount() : 0; }

int32_t SM_addSubmixerChannel(int32_t index) {
    if (!engineIsOpen() || engineManager() == nullptr) return 0;
    return engineManager()->addSubmixerChannel(index) ? 1 : 0;
}

int32_t SM_removeSubmixerChannel(int32_t index) {
    if (!engineIsOpen() || engineManager() == nullptr) return 0;
    return engineManager()->removeSubmixerChannel(index) ? 1 : 0;
}

int32_t SM_getNumSubmixerChannels() {
    return engineIsOpen() && engineManager() != nullptr ? engineManager()->submixerCount.load() : 0;
}

float* SM_getSubmixerChannelBus(int32_t index) {
    SmChannelStrip* strip = openSubmixerStrip(index);
    return strip != nullptr && strip->input != nullptr ? strip->input->samples : nullptr;
}

// Marks the same input whose samples SM_getSubmixerChannelBus hands out; a strip without an input
// is refused.
int32_t SM_setSubMixerChannelAccessed(int32_t index) {
    SmChannelStrip* strip = openSubmixerStrip(index);
    if (strip == nullptr || strip->input == nullptr) return 0;
    strip->input->carriesSignal = true;
    return 1;
}

int32_t SM_setStereo(int16_t channel, int16_t on) {
    if (!engineIsOpen() || engineManager() == nullptr) return 0;
    return setChannelStereo(*engineManager(), channel, on != 0);
}

int32_t SM_setSubMixerStereo(int16_t index, int16_t on) {
    if (!engineIsOpen() || engineManager() == nullptr) return 0;
    return setSubmixerStereo(*engineManager(), index, on != 0);
}

int32_t SM_setIoMemory(int32_t count, int32_t size) {
    SmTrackManager* m = engineManager();
    if (!engineIsOpen() || m == nullptr || m->cache == nullptr) return 0;
    // The cache is resized with the transport stopped and the tracks' reservations released. The
    // end call runs whether or not the resize succeeded, or the engine would stay locked.
    m->beginChannelChange();
    const bool resized = cacheResize(*m->cache, count, size);
    m->endChannelChange();
    return resized ? 1 : 0;
}

int32_t SM_invalidate(int32_t channel) {
    SmTrack* track = openChannelTrack(channel);
    if (track == nullptr) return 0;
    // Only leaves a mark: the periodic pass serves it at its next run with the transport running.
    track->resync.store(true);
    return 1;
}

int32_t SM_setInsertsLatencyCompensation(int16_t on) {
    if (engineManager() == nullptr) return 0;
    engineManager()->setLatencyCompensation(on != 0);
    return 1;
}

int32_t SM_getEqCoeffs(int32_t channel, int32_t band, double* out) {
    SmTrack* track = openChannelTrack(channel);
    if (track == nullptr || band < 0 || band >= kSmStripBands || out == nullptr) return 0;
    copyBandCoefficients(track->strip.bands[band], out);
    return 0;
}

int32_t SM_getSubMixerEqCoeffs(int32_t index, int32_t band, double* out) {
    SmChannelStrip* strip = openSubmixerStrip(index);
    if (strip == nullptr || band < 0 || band >= kSmStripBands || out == nullptr) return 0;
    copyBandCoefficients(strip->bands[band], out);
    return 0;
}
