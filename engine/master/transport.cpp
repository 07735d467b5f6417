/*
 * Drives the tracks through the transport's states: a locate prepares them at a position, a start
 * arms them and sets the running position, and a stop resets them. A start is accepted only from
 * the located state, so a stopped transport has to be located again first. State changes are made
 * under the engine lock, which has to nest because a locate calls the stop while holding it. The
 * exports at the end wrap these steps for the host, with a nesting counter that turns away
 * overlapping start, stop and locate calls, and also punch recording in and out.
 */
#include "engine/master/transport.h"

#include <algorithm>

#include "engine/api/engine_state.h"
#include "engine/disk/recorder.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/strip/strip_inserts.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

namespace {

// 98304 samples, about 2.2 seconds at 44.1 kHz.
constexpr int32_t kReadAheadWindow = 0x18000;   // samples: tracks needing data this soon read at the locate

SmTrackManager* manager() { return smEngine.trackManager; }

// Runs the step on every channel in the mask even after one has failed, so a single bad track does
// not keep the others from being handled. The result is true only when no step failed, which
// includes an empty mask.
template <class Step>
bool forEachTrack(SmTrackManager& m, const SmIndexSet& mask, Step step) {
    bool all = true;
    for (int32_t c = 0; c < m.channelCount; ++c)
        if (mask.test(c) && !step(c, *m.channels[c])) all = false;
    return all;
}

int32_t hostClockWord() { return smEngine.hostClock != nullptr ? *smEngine.hostClock : 0; }

// Both targets are optional. The clock word is 0 when there is no host clock.
void publishStart(int32_t position) {
    if (smEngine.startPositionTarget != nullptr) *smEngine.startPositionTarget = position;
    if (smEngine.startClockTarget != nullptr) *smEngine.startClockTarget = hostClockWord();
}

void setMasterStartTime(double nanoseconds) {
    if (smEngine.master != nullptr) smEngine.master->setStartTime(nanoseconds);
}

bool anyRecording(const SmTrackManager& m) { return m.recording.any(); }

// The re-entry guard: the counter's value before this call; 0 when the call may go on.
int32_t enterTransport() {
    // A refused call has already taken its count back, so only a caller that received 0 may call
    // leaveTransport. For example, the first call moves the counter from 0 to 1 and gets 0; one
    // arriving meanwhile gets 1 and leaves the counter at 1.
    const int32_t before = smEngine.transportNesting++;
    if (before != 0) --smEngine.transportNesting;
    return before;
}

// Pending errors are merged while the guard is still held; SM_stop and SM_posit return the merged
// value to the host.
uint32_t leaveTransport() {
    const uint32_t moved = mergePendingErrors();
    --smEngine.transportNesting;
    return moved;
}

// A start plays the tracks' chains from its first block on, and a node whose read has not
// come in by then is heard as silence: on a loaded machine the disk thread may not yet have
// served the reads of a locate made just before. So an untimed start waits for the reads the
// located tracks' locate made at once, at most kFirstReadsWaitMs (a disk that does not answer
// then starts as before, with silence until the reads come in).
constexpr uint32_t kFirstReadsWaitMs = 2000;
constexpr uint32_t kFirstReadsMaxPauseMs = 5;

// Takes the engine lock for the look.
bool firstReadsIn(SmTrackManager& m, const SmIndexSet& mask) {
    lockEngine();
    // Any state but located counts as ready, which ends the wait when another thread moves the
    // transport on. The caller must therefore check the state again under the lock.
    const bool ready = m.state.load() != kTransportLocated ||
                       forEachTrack(m, mask, [](int32_t, SmTrack& track) { return trackFirstReadsReady(track); });
    unlockEngine();
    return ready;
}

void awaitFirstReads(SmTrackManager& m, const SmIndexSet& mask) {
    const plat::Deadline deadline(kFirstReadsWaitMs);
    // Pauses grow by a millisecond per look: 0, 1, 2, 3, 4, 5, then 5 each time. The lock is free
    // during the pauses, and at least one look is made before the deadline counts.
    for (uint32_t pause = 0;; pause = std::min(pause + 1, kFirstReadsMaxPauseMs)) {
        if (firstReadsIn(m, mask) || deadline.expired()) return;
        plat::sleep_ms(pause);
    }
}

// Channels punched in while the transport stood start recording with it: their punch-in is
// taken as the tracks start, and the recorder needs the trigger that a punch-in while running
// gives at once (without it the take stays empty).
bool armAll(SmTrackManager& m, const SmIndexSet& mask) {
    // The trigger comes after the arming, and a track that fails to arm does not hold it back.
    const bool armed = forEachTrack(m, mask, [](int32_t, SmTrack& track) { return trackArm(track); });
    if (m.recording.intersects(mask)) recorderTrigger();
    return armed;
}

}  // namespace

// How far ahead of the located position an untimed start begins: a latency of 512 with blocks of
// 256 gives 512 + 2 x 256 = 1024 samples.
int32_t transportLeadIn() { return smEngine.outputLatency + 2 * smEngine.blockSize; }

// The untimed start. The reads are awaited before the lock is taken, since holding it throughout
// would shut out other threads for up to the full wait. When the transport is not located, it
// returns false and leaves `position` as the caller set it. A false result can also mean that some
// track failed to arm, although the transport is then running.
bool transportStart(SmTrackManager& m, int32_t& position, const SmIndexSet& mask) {
    awaitFirstReads(m, mask);
    lockEngine();
    if (m.state.load() != kTransportLocated) {
        unlockEngine();
        return false;
    }
    m.state.store(kTransportStarting);
    const bool prepared = armAll(m, mask);
    m.words.previous = m.words.current;
    // Located at 48000 with a lead-in of 1024, the running position begins at 46976 while the
    // caller is told 48000. Located at 0, it begins below zero.
    const int32_t start = m.words.located - transportLeadIn();
    m.words.current = start;
    publishStart(start);
    m.state.store(kTransportRunning);
    m.words.running = 1;
    position = start + transportLeadIn();
    unlockEngine();
    wakePeriodicThread();
    return prepared;
}

// The timed start: it neither waits for the first reads nor applies a lead-in, so the running
// position begins exactly at the located one. The caller should have made sure that the reads are
// in. As in transportStart, `position` is untouched when the transport is not located.
bool transportStartAt(SmTrackManager& m, int32_t& position, const SmIndexSet& mask, double nanoseconds) {
    lockEngine();
    if (m.state.load() != kTransportLocated) {
        unlockEngine();
        return false;
    }
    m.state.store(kTransportStarting);
    const bool prepared = armAll(m, mask);
    m.words.previous = m.words.current;
    m.words.current = m.words.located;
    publishStart(m.words.located);
    m.state.store(kTransportRunning);
    setMasterStartTime(nanoseconds);
    position = m.words.located;
    unlockEngine();
    wakePeriodicThread();
    return prepared;
}

// An unforced stop of a stopped or located transport returns at once, while a forced one resets
// the tracks again. A stop already in progress is left to finish in either case.
bool transportStop(SmTrackManager& m, const SmIndexSet& mask, bool forced) {
    // The start time and the running flag are cleared even when the function then returns early.
    setMasterStartTime(0.0);
    lockEngine();
    m.words.running = 0;
    const int32_t state = m.state.load();
    if (state == kTransportStopping ||
        (!forced && (state == kTransportStopped || state == kTransportLocated))) {
        unlockEngine();
        return true;
    }
    if (anyRecording(m)) waitForNextHalf();   // the last recorded audio arrives first
    m.state.store(kTransportStopping);
    // A track that refuses the reset keeps its located mark and makes the result false, but the
    // remaining tracks are still reset.
    const bool stopped = forEachTrack(m, mask, [&m, forced](int32_t c, SmTrack& track) {
        if (!trackReset(track, forced)) return false;
        m.located.clear(c);
        if (!track.second) m.readAhead.set(c);
        return true;
    });
    m.state.store(kTransportStopped);
    // Closes and cancelled reads finish before the stop answers (the host may hand a file over).
    if (m.cache != nullptr) cacheIdle(*m.cache);
    unlockEngine();
    return stopped;
}

bool transportLocate(SmTrackManager& m, int32_t position, const SmIndexSet& mask) {
    m.words.running = 0;
    lockEngine();
    // From the located state this unforced stop does nothing, so locating twice in a row goes
    // straight to the tracks; from running it is a complete stop.
    if (m.state.load() != kTransportStopped) transportStop(m, mask, false);
    m.words.located = position;
    m.state.store(kTransportLocating);
    // Only tracks that accept the position are marked located; the transport becomes located even
    // if some refuse, and the result reports it.
    const bool locatedAll = forEachTrack(m, mask, [&m, position](int32_t c, SmTrack& track) {
        if (!trackLocate(track, position)) return false;
        m.located.set(c);
        if (!track.second) m.readAhead.set(c);
        return true;
    });
    for (int32_t c = 0; c < m.channelCount; ++c) {
        SmTrack& track = *m.channels[c];
        if (!mask.test(c) || track.state != kTrackPlaying || track.second) continue;
        // A track loses its readAhead mark only when trackReadAhead answers true; the others keep
        // theirs.
        if (track.aheadPos < m.words.current + kReadAheadWindow && trackReadAhead(track)) m.readAhead.clear(c);
    }
    m.state.store(kTransportLocated);
    unlockEngine();
    wakePeriodicThread();   // the located tracks' first reads
    return locatedAll;
}

// Stops, locates and starts again at the position reached, read before the stop begins. Waiting
// for the next half lets the mix move past the stop before the tracks are located. It uses the
// timed start with the current time, so no lead-in shifts the position. Returns 0 and changes
// nothing when the transport is not running.
int32_t transportRestartInPlace(SmTrackManager& m) {
    if (m.words.running == 0) return 0;
    const int32_t position = m.words.current;
    stopAll(&m, false);
    waitForNextHalf();
    transportLocate(m, position, m.allChannels);
    int32_t started = position;
    transportStartAt(m, started, m.allChannels, SM_getNanoSeconds());
    return 1;
}

// Adds the sub-blocks already passed in the current half: at 10000 with blocks of 256 and
// sub-block index 1 the answer is 10256.
int32_t transportRunningPosition(const SmTrackManager& m) {
    return m.words.current + smEngine.blockSize * smSubBlockIndex.load(std::memory_order_relaxed);
}

// The dynamics are reset on every channel even when the stop had nothing to do. A null manager is
// accepted, which transportHalt relies on.
void stopAll(SmTrackManager* m, bool forced) {
    if (m == nullptr) return;
    transportStop(*m, m->allChannels, forced);
    for (int32_t c = 0; c < m->channelCount; ++c) resetDynamics(m->channels[c]->strip);
}

void transportHalt() { stopAll(manager(), true); }

bool transportRunning() { return manager() != nullptr && manager()->words.running != 0; }

double transportSongPosition() { return manager() != nullptr ? manager()->words.located : 0.0; }

// Exports.

namespace {
// The start functions write the position only on success, so -1 tells the host that the transport
// was not located. A closed engine or an overlapping transport call gives 0 instead.
int32_t startExport(bool timed, double nanoseconds) {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr || enterTransport() != 0) return 0;
    int32_t result = -1;
    if (timed)
        transportStartAt(*m, result, m->allChannels, nanoseconds);
    else
        transportStart(*m, result, m->allChannels);
    if (SmReferenceRecord* reference = smEngine.reference) {
        if (smEngine.hostClock != nullptr) reference->clockAfterStart = *smEngine.hostClock;
        reference->startResult = result;
    }
    leaveTransport();
    return result;
}
}  // namespace

int32_t SM_start() { return startExport(false, 0.0); }

int32_t SM_startNow() { return startExport(true, SM_getNanoSeconds()); }

int32_t SM_startAt(double nanoseconds) { return startExport(true, nanoseconds); }

// Lets a host poll before a timed start, which does not wait by itself. The answer is also 1 when
// the transport is not located.
int32_t SM_firstReadsReady() {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr) return 0;
    return firstReadsIn(*m, m->allChannels) ? 1 : 0;
}

int32_t SM_stop() {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr) return 0;
    // An overlapping call is refused with the nesting depth, which is never 0.
    if (const int32_t depth = enterTransport(); depth != 0) return depth;
    stopAll(m, true);
    return static_cast<int32_t>(leaveTransport());
}

int32_t SM_posit(uint32_t samplePos) {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr) return 0;
    if (const int32_t depth = enterTransport(); depth != 0) return depth;
    transportLocate(*m, static_cast<int32_t>(samplePos), m->allChannels);
    return static_cast<int32_t>(leaveTransport());
}

int32_t SM_getPosition() {
    const SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr) return 0;
    // During an offline run the tracks' position jumps ahead by whole chunks, so the separately
    // kept offline position is reported.
    if (smEngine.offline) return m->offlinePosition;
    // While the state reads kTransportPeriodic, the saved state decides; otherwise a query at that
    // moment would return the located position in the middle of playback.
    const int32_t state = m->state.load() == kTransportPeriodic ? m->savedState : m->state.load();
    return state == kTransportRunning ? transportRunningPosition(*m) : m->words.located;
}

int32_t SM_get_samplepos() {
    const SmTrackManager* m = manager();
    return engineIsOpen() && m != nullptr ? transportRunningPosition(*m) : 0;
}

// The forced stop also waits for the file cache to go idle, so closes are finished when this
// returns.
int32_t SM_releaseFile() {
    if (manager() != nullptr) stopAll(manager(), true);
    return 1;
}

namespace {
// Punches the channels of the set in or out; the set becomes the recording set.
void punch(SmTrackManager& m, SmIndexSet& set, bool on) {
    lockEngine();
    // Needed only when a channel that is recording now is being punched out.
    if (!on && set.intersects(m.recording)) waitForNextHalf();
    for (int32_t c = 0; c < m.channelCount; ++c) {
        // A channel whose track refuses the change keeps its earlier recording mark.
        if (!set.test(c) || !trackSetRecord(*m.channels[c], on)) continue;
        if (on)
            m.recording.set(c);
        else
            m.recording.clear(c);
    }
    if (m.recording.any()) {
        if (smEngine.reference != nullptr) smEngine.reference->recordPosition = m.words.current;
        recorderTrigger();
    }
    set.copyFrom(m.recording);
    unlockEngine();
    if (smEngine.reference != nullptr) smEngine.reference->clockAtPunch = hostClockWord();
}

// Rounds up to whole 32-bit words: 32 channels need 1, 33 need 2.
int32_t maskWords(int32_t channels) { return (channels + 31) / 32; }
}  // namespace

// Reaches the first 32 channels only. Punching in is limited to record-enabled channels; after
// punching out, only channels still recording stay enabled. The returned bits are the enabled
// channels, not the recording ones.
int32_t SM_record(int32_t on, uint32_t mask) {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr) return 0;
    SmIndexSet set(SmIndexSet::kCapacity);
    for (int32_t c = 0; c < 32; ++c)
        if ((mask >> c) & 1u) set.set(c);
    recorderSetPreCapture(smEngine.blockSize != 0);
    if (on != 0) set.keepCommon(smEngine.recordEnable);
    punch(*m, set, on != 0);
    if (on == 0) smEngine.recordEnable.keepCommon(m->recording);
    uint32_t enabled = 0;
    for (int32_t c = 0; c < 32; ++c)
        if (smEngine.recordEnable.test(c)) enabled |= 1u << c;
    return static_cast<int32_t>(enabled);
}

void SM_recordTracks(int32_t on, uint32_t* masks) {
    SmTrackManager* m = manager();
    if (masks == nullptr) return;
    if (!engineIsOpen() || m == nullptr) {
        // Only the first word is cleared, as there may be no manager to tell how many words the
        // caller's array has.
        masks[0] = 0;
        return;
    }
    const int32_t words = maskWords(m->channelCount);
    SmIndexSet set(SmIndexSet::kCapacity);
    // Channel 40 is bit 8 of word 1. The array must hold one word per 32 channels, rounded up.
    for (int32_t c = 0; c < m->channelCount; ++c)
        if ((masks[c / 32] >> (c % 32)) & 1u) set.set(c);
    recorderSetPreCapture(smEngine.blockSize != 0);
    if (on != 0)
        set.keepCommon(smEngine.recordEnable);
    else
        smEngine.recordEnable.keepCommon(set);
    punch(*m, set, on != 0);
    // Overwrites the caller's masks with the channels now recording; bits past the last channel
    // come back as 0.
    for (int32_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        for (int32_t b = 0; b < 32 && 32 * w + b < m->channelCount; ++b)
            if (m->recording.test(32 * w + b)) word |= 1u << b;
        masks[w] = word;
    }
}

int32_t SM_monitor(int32_t on, int32_t channel) {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr) return 0;
    if (channel < 0 || channel >= m->channelCount) return 1;
    lockEngine();
    const bool done = trackSetMonitor(*m->channels[channel], on != 0);
    unlockEngine();
    return done ? 1 : 0;
}
