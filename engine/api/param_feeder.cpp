/*
 * Brings host parameter changes to the channel strips, submixer strips and master, at once or at a
 * sample position. With a time stamp set, SM_setParam and SM_setSubmixerParam put the kinds that
 * can wait into one of two time-ordered queues with fixed node pools. feederTick asks the host
 * callback for the next stretch of automation and applies due changes other than gains;
 * feederAdvance moves the applied time on and applies due gains. Due changes go back through the
 * same two exports, with a per-thread flag against queueing them again. A locate needs a callback
 * set beforehand.
 */
#include "engine/api/param_feeder.h"

#include <cmath>
#include <new>
#include <thread>

#include "engine/api/engine_state.h"
#include "engine/master/master_buses.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"

namespace {

constexpr double kTwoOver32767 = 6.103701895199438e-05;
constexpr double kOneOver32767 = 3.051850947599719e-05;
constexpr int32_t kUnity = 0x4000;
constexpr int32_t kPoolSizes[] = {8192, 4096, 2048, 1024};
constexpr float kBandSpan = 15980.0f;   // band ranges run 20 .. 16000 Hz
constexpr float kBandFloor = 20.0f;

// Set while this thread applies due changes, so that the parameter calls it makes act at once
// instead of being queued again. Kept per thread: a host thread setting a time-stamped change
// while the audio thread applies gains still queues it.
thread_local bool applyingHere = false;

class ApplyingScope {
public:
    // Saves the old value and does not assume false, so the end of a nested scope leaves the outer
    // one in force.
    ApplyingScope() : saved_(applyingHere) { applyingHere = true; }
    ~ApplyingScope() { applyingHere = saved_; }
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;

private:
    bool saved_;
};

// 0x4000 is mapped to exactly 1.0, because 16384 x 2 / 32767 would give about 1.00003; 32767 gives
// 2.0.
float hostGain(int32_t value) { return static_cast<float>(value == kUnity ? 1.0 : value * kTwoOver32767); }
float unit(int32_t value) { return static_cast<float>(value * kOneOver32767); }
float flag(int32_t value) { return value != 0 ? 1.0f : 0.0f; }

// The acquire here pairs with the release in give, so a new holder sees the list as the last one
// left it.
bool tryTake(SmParamQueue& q) {
    bool expected = false;
    return q.busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
}
// Waits until the queue is free. A thread that already holds this queue would wait for itself.
void take(SmParamQueue& q) {
    while (!tryTake(q)) std::this_thread::yield();
}
void give(SmParamQueue& q) { q.busy.store(false, std::memory_order_release); }

// Forgets every queued change, locked ones included, and puts all nodes back on the free list.
void resetQueue(SmParamQueue& q) {
    take(q);
    q.first = q.last = nullptr;
    q.freeList = nullptr;
    // Linking from the last node down leaves pool[0] at the head, so fresh nodes are handed out in
    // pool order.
    for (int32_t i = q.nodeCount - 1; i >= 0; --i) {
        q.pool[i].next = q.freeList;
        q.freeList = &q.pool[i];
    }
    give(q);
}

// Tries 8192 nodes first, then halves down to 1024. Only a success puts the out-of-memory flag
// back to its earlier value; if all four sizes fail, the flag stays as the attempts left it.
void makePool(SmParamQueue& q) {
    const bool failedBefore = smEngine.outOfMemory.load();
    for (int32_t size : kPoolSizes) {
        void* memory = engineAlloc(sizeof(SmParamChange) * static_cast<size_t>(size));
        if (memory == nullptr) continue;
        q.pool = new (memory) SmParamChange[size];
        q.nodeCount = size;
        smEngine.outOfMemory.store(failedBefore);   // a smaller pool is no failure
        break;
    }
    resetQueue(q);
}

void freePool(SmParamQueue& q) {
    if (q.pool != nullptr) engineFree(q.pool);
    q.pool = nullptr;
    q.nodeCount = 0;
}

// A submixer target is stored as kSmParamTargetSubmixer + index, so one number covers both
// families of strips.
void applyChange(const SmParamChange& c) {
    if (c.target >= kSmParamTargetSubmixer)
        SM_setSubmixerParam(c.target - kSmParamTargetSubmixer, c.kind, c.value, c.value2, c.sub);
    else
        SM_setParam(c.target, c.kind, c.value, c.value2, c.sub);
}

// Applies the changes due by the applied time; a queue being changed is left for the next turn.
void applyDue(SmParamQueue& q, int32_t applied) {
    if (!tryTake(q)) return;
    // Without this scope the setters called below could see a time stamp and wait for the queue
    // this thread already holds.
    ApplyingScope applying;
    while (q.first != nullptr && applied >= q.first->time) {
        SmParamChange* c = q.first;
        q.first = c->next;
        if (q.first == nullptr) q.last = nullptr;
        // A locked change still leaves the queue at its time and gives its node back, but sets
        // nothing.
        if (!c->locked) applyChange(*c);
        c->next = q.freeList;
        q.freeList = c;
    }
    give(q);
}

SmTrackManager* manager() { return smEngine.trackManager; }

SmChannelStrip* channelStripAt(int32_t channel) {
    SmTrackManager* m = manager();
    if (m == nullptr || channel < 0 || channel >= m->channelCount) return nullptr;
    return &m->channels[channel]->strip;
}

// Kinds 1 to 12 and 20 on one strip.
void applyToStrip(SmChannelStrip& s, int32_t kind, int32_t value, int32_t value2, int32_t sub) {
    switch (kind) {
    case 1: s.setParam(kStripGains, hostGain(value), hostGain(value2), 0); break;
    case 2: s.setParam(kStripEqOn, static_cast<float>(value), 0.0f, 0); break;
    case 3: s.setParam(kStripBandOn, static_cast<float>(value), 0.0f, sub); break;
    case 4: s.setParam(kStripEqSuspend, static_cast<float>(value), 0.0f, 0); break;
    // Maps 0..32767 onto -4..+4, with the middle of the host range close to 0.
    case 5: s.setParam(kStripBandGain, static_cast<float>((value * kOneOver32767 - 0.5) * 8.0), 0.0f, sub); break;
    case 6: {
        float low = 0.0f, high = 0.0f;
        s.getBandRange(sub, &low, &high);
        // The value is a fraction of the band's current range, so the same value means another
        // frequency after kind 8 has moved the range.
        s.setParam(kStripBandFrequency, static_cast<float>(low + value * kOneOver32767 * (high - low)), 0.0f, sub);
        break;
    }
    case 7: s.setParam(kStripBandWidth, unit(value), 0.0f, sub); break;
    case 8: {
        float low = 0.0f, high = 0.0f;
        s.getBandRange(sub, &low, &high);
        // -1 keeps that end of the range; 0 gives 20 Hz and 32767 gives 16000 Hz.
        if (value != -1) low = static_cast<float>(value * kOneOver32767 * kBandSpan + kBandFloor);
        if (value2 != -1) high = static_cast<float>(value2 * kOneOver32767 * kBandSpan + kBandFloor);
        // Crossed ends are resolved in favour of the upper one: low 1000 with high 500 becomes 480
        // to 500.
        if (low > high) low = high - kBandFloor;
        s.setParam(kStripBandRange, low, high, sub);
        break;
    }
    case 9: s.setParam(kStripSendLevel, unit(value), 0.0f, sub); break;
    case 10: s.setParam(kStripSendOn, flag(value), 0.0f, sub); break;
    case 11: s.setParam(kStripSendPreFader, flag(value), 0.0f, sub); break;
    case 12: s.setParam(kStripSendsAllOff, flag(value), 0.0f, 0); break;
    case 20: s.setParam(kStripEqMode, static_cast<float>(value), static_cast<float>(value2), sub); break;
    default: break;
    }
}

void rebuildEverySend(int32_t send, bool on) {
    SmTrackManager* m = manager();
    if (m == nullptr) return;
    for (int32_t c = 0; c < m->channelCount; ++c) m->channels[c]->strip.setParam(kStripSendsRebuild, flag(on), 0.0f, send);
    const int32_t submixers = m->submixerCount.load();
    for (int32_t i = 0; i < submixers; ++i)
        if (SmChannelStrip* s = m->submixers[i]) s->setParam(kStripSendsRebuild, flag(on), 0.0f, send);
}

// The kinds that act on the master and its effect slots, at once; false for a strip kind.
bool applyMasterKind(int32_t target, int32_t kind, intptr_t value, int32_t value2, int32_t sub) {
    switch (kind) {
    case 13:
        // The slot is switched first, then each channel and submixer strip is told to rebuild its
        // sends for that bus.
        setSlotOn(false, sub, value != 0);
        rebuildEverySend(sub, value != 0);
        return true;
    case 14:
        setSendReturnLevel(sub, unit(static_cast<int32_t>(value)));
        return true;
    case 15:
        if (SmMasterProcessor* master = smEngine.master)
            master->setOutputGains(target, hostGain(static_cast<int32_t>(value)), hostGain(value2));
        return true;
    case 16:
        setMonoMain(value != 0);
        return true;
    case 18:
        setSlotOn(true, sub, value != 0);
        return true;
    case 19:
        setSlotPlugin(reinterpret_cast<OrbPluginRecord*>(value), value2 != 0, sub);
        return true;
    default:
        return false;
    }
}

// Returns true when the change has been handed to the feeder, and the caller must then not apply
// it. The narrowing to 32 bits loses nothing for a plug-in record, since SM_setParam handles kind
// 19 before asking here.
bool queued(int32_t kind, int32_t target, int32_t sub, intptr_t value, int32_t value2) {
    const int32_t stamp = smEngine.timeStamp.load();
    SmParamFeeder* feeder = smEngine.paramFeeder;
    // Without a feeder there is no queue: a timed change applies at once.
    if (stamp < 0 || applyingHere || feeder == nullptr) return false;
    feederQueue(kind, stamp, target, sub, static_cast<int32_t>(value), value2);
    return true;
}

int32_t outputPortCount() { return smEngine.master != nullptr ? smEngine.master->outputPorts : 0; }

}  // namespace

SmParamFeeder::SmParamFeeder() : nextRequest(kSmEndPosition), appliedTime(kSmEndPosition) {
    makePool(gains);
    makePool(other);
    computeLookAhead();
}

SmParamFeeder::~SmParamFeeder() {
    freePool(gains);
    freePool(other);
}

void SmParamFeeder::computeLookAhead() {
    const int32_t latency = smEngine.outputLatency;
    lookAhead = latency + static_cast<int32_t>(std::lround(kLookAheadMs * 0.001 * smEngine.sampleRateF));
    // At least three blocks plus the output latency: with blocks of 1024 and a latency of 2048 the
    // look-ahead is never below 5120 samples.
    if (lookAhead < 3 * smEngine.blockSize + latency) lookAhead = 3 * smEngine.blockSize + latency;
}

void SmParamFeeder::queue(int32_t kind, int32_t time, int32_t target, int32_t sub, int32_t value, int32_t value2) {
    // Gains have a queue of their own because advance applies them, while the other kinds normally
    // wait for a tick.
    SmParamQueue& q = kind == 1 ? gains : other;
    take(q);
    SmParamChange* c = q.freeList;
    if (c == nullptr) {   // a full pool drops the change
        give(q);
        return;
    }
    q.freeList = c->next;
    *c = SmParamChange{nullptr, time, value, value2, static_cast<int16_t>(target), static_cast<int16_t>(sub),
                       static_cast<int16_t>(kind), false};
    // After every change at or before its time, so that equal times keep the order of the calls.
    if (q.last == nullptr) {
        q.first = q.last = c;
    } else if (q.last->time <= time) {
        q.last->next = c;
        q.last = c;
    } else if (q.first->time > time) {
        c->next = q.first;
        q.first = c;
    } else {
        // The new change goes behind the last one that is not later: 200 added to 100, 200, 300
        // lands after the existing 200.
        SmParamChange* at = q.first;
        while (at->next != nullptr && at->next->time <= time) at = at->next;
        c->next = at->next;
        at->next = c;
    }
    give(q);
}

// Does nothing without a callback or from inside an applied change. Unless forced, it also needs a
// running transport; asking the host further requires an earlier locate.
void SmParamFeeder::tick(bool forced) {
    const Callback feeder = callback.load();
    if (feeder == nullptr || applyingHere) return;
    const bool running = transportRunning();
    if (!forced && !running) return;
    applyDue(other, appliedTime.load());
    if (!located) return;
    SmTrackManager* m = manager();
    // While this is set, advance only collects its samples, so the applied time stands still as
    // the host queues changes.
    inCallback.store(true);
    const bool due = running ? m != nullptr && transportRunningPosition(*m) + lookAhead >= nextRequest
                             : nextRequest < static_cast<int32_t>(transportSongPosition()) + lookAhead;
    // The request moves on only if the host answers non-zero; otherwise the same stretch is asked
    // for again. From 48000 with a look-ahead of 12000 the host is asked for 48000 to 60000, and
    // the next request starts at 60000.
    if (due && feeder(nextRequest, nextRequest + lookAhead) != 0) nextRequest += lookAhead;
    inCallback.store(false);
}

void SmParamFeeder::advance(int32_t samples) noexcept {
    if (inCallback.load()) {
        // Collected samples are added by the first advance after the callback: 512 carried and 512
        // new move the time by 1024.
        carriedTime += samples;
        return;
    }
    // The applied time wraps round at the end of its 32 bits instead of overflowing.
    const uint32_t step = static_cast<uint32_t>(carriedTime) + static_cast<uint32_t>(samples);
    // fetch_add returns the old time, so the step is added once more to get the new one.
    const int32_t applied =
        static_cast<int32_t>(static_cast<uint32_t>(appliedTime.fetch_add(static_cast<int32_t>(step))) + step);
    carriedTime = 0;
    applyDue(gains, applied);
    // Offline, the other kinds are applied here as well and need not wait for a tick.
    if (smEngine.offline) applyDue(other, applied);
}

// Only the time goes back; changes already applied are neither undone nor queued again.
void SmParamFeeder::retreat(int32_t samples) noexcept { appliedTime.fetch_sub(samples); }

// Starts automation afresh at a position, where -1 stands for the transport's song position. The
// queues are emptied and the times set before the forced tick, because that tick asks the host for
// changes from nextRequest on and they must land in clean queues.
void SmParamFeeder::locate(int32_t position) {
    if (callback.load() == nullptr) return;
    computeLookAhead();
    resetQueue(gains);
    resetQueue(other);
    if (position == -1) position = static_cast<int32_t>(transportSongPosition());
    located = true;
    nextRequest = position;
    appliedTime.store(position);
    carriedTime = 0;
    tick(true);
    // What is valid at the position is in place before the first block; changes stamped exactly
    // at it wait for that block.
    applyDue(gains, position - 1);
    applyDue(other, position - 1);
}

// Marks only changes queued at this moment; later ones arrive unlocked. For a submixer the target
// must include kSmParamTargetSubmixer, as it is stored that way.
void SmParamFeeder::lock(int32_t kind, int32_t target, int32_t sub) {
    SmParamQueue& q = kind == 1 ? gains : other;
    take(q);
    for (SmParamChange* c = q.first; c != nullptr; c = c->next)
        if (c->kind == kind && c->target == target && c->sub == sub) c->locked = true;
    give(q);
}

SmParamFeeder* paramFeederCreate() {
    void* memory = engineAlloc(sizeof(SmParamFeeder));
    if (memory == nullptr) return nullptr;
    auto* feeder = new (memory) SmParamFeeder();
    // The hook reaches the feeder through smEngine.paramFeeder, so it has no effect until the
    // caller has stored the result there.
    masterLinks.feederAdvance = feederAdvance;
    return feeder;
}

void paramFeederDelete(SmParamFeeder* feeder) {
    if (feeder == nullptr) return;
    // The hook is taken out before the pools and the feeder's memory are released.
    masterLinks.feederAdvance = nullptr;
    // The object was built with placement new in engine memory, so its destructor is called by
    // hand before engineFree.
    feeder->~SmParamFeeder();
    engineFree(feeder);
}

void feederQueue(int32_t kind, int32_t time, int32_t target, int32_t sub, int32_t value, int32_t value2) {
    if (SmParamFeeder* f = smEngine.paramFeeder) f->queue(kind, time, target, sub, value, value2);
}

void feederTick(bool forced) {
    if (SmParamFeeder* f = smEngine.paramFeeder) f->tick(forced);
}

void feederAdvance(int32_t frames) {
    if (SmParamFeeder* f = smEngine.paramFeeder) f->advance(frames);
}

void feederRetreat(int32_t frames) {
    if (SmParamFeeder* f = smEngine.paramFeeder) f->retreat(frames);
}

// Exports.

void SM_setParam(int32_t target, int16_t kind, intptr_t value, int32_t value2, int32_t sub) {
    if (!engineIsOpen()) return;
    // These kinds act at once even with a time stamp set; they are never queued.
    if (kind == 13 || kind == 16 || kind == 18 || kind == 19) {
        applyMasterKind(target, kind, value, value2, sub);
        return;
    }
    if (kind == 14) {
        if (sub < 0 || sub >= kSmSendBuses) return;
    } else if (kind == 15) {
        if (target < 0 || target >= outputPortCount()) return;
    } else if (channelStripAt(target) == nullptr) {
        return;
    }
    // A due change passes the checks above a second time, so one whose channel has since been
    // removed is dropped.
    if (queued(kind, target, sub, value, value2)) return;
    if (applyMasterKind(target, kind, value, value2, sub)) return;
    if (SmChannelStrip* s = channelStripAt(target)) applyToStrip(*s, kind, static_cast<int32_t>(value), value2, sub);
}

void SM_setSubmixerParam(int32_t index, int16_t kind, int32_t value, int32_t value2, int32_t sub) {
    SmTrackManager* m = manager();
    if (!engineIsOpen() || m == nullptr || index < 0 || index >= m->submixerCount.load()) return;
    if (queued(kind, kSmParamTargetSubmixer + index, sub, value, value2)) return;
    // Only strip kinds have an effect here; master kinds such as 14 fall through applyToStrip
    // unused. An empty submixer slot is skipped.
    if (SmChannelStrip* s = m->submixers[index]) applyToStrip(*s, kind, value, value2, sub);
}

int32_t SM_setParamFeeder(SmAutomationFeeder feeder) {
    // Clears the stamp even when there is no feeder, so parameter calls act at once until the host
    // sets a new one.
    smEngine.timeStamp.store(-1);
    SmParamFeeder* f = smEngine.paramFeeder;
    if (f == nullptr) return 0;
    f->callback.store(feeder);
    return 1;
}

int32_t SM_locateParamFeeder(int32_t pos) {
    SmParamFeeder* f = smEngine.paramFeeder;
    if (f == nullptr || f->callback.load() == nullptr) return 0;
    f->locate(pos);
    return 1;
}

int32_t SM_lockAutomation(int16_t kind, int32_t on, int32_t target, int32_t sub) {
    SmParamFeeder* f = smEngine.paramFeeder;
    // There is no unlocking: on = 0 changes nothing and answers 0.
    if (f == nullptr || on == 0) return 0;
    f->lock(kind, target, sub);
    return 1;
}
