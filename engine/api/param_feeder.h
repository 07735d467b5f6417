#pragma once
// Parameter kinds and sample-accurate automation. SM_setParam and SM_setSubmixerParam turn the
// host's integer values (mostly 0..32767, 0x4000 unity) into what the strips, the master and
// the master effect slots take. While a time stamp is set (SM_setTimeStamp), a change is queued
// at that sample time instead: the host's automation feeder, asked ahead of the play position
// for the coming window, reports its changes that way, and the engine applies each one when the
// audio reaches its time (gains block by block on the audio thread, every other kind at the
// periodic thread's next tick).
//
// Each queue is a fixed pool of nodes and a time-ordered list behind a try-lock: the appliers
// skip a queue that is being changed and try again next block or tick; a queuer waits the few
// steps an applier holds it. A full pool drops changes. Nothing allocates after creation.

#include <atomic>
#include <cstdint>

inline constexpr int32_t kSmParamTargetSubmixer = 64;   // queued target of submixer channel n: 64 + n

struct SmParamChange {
    SmParamChange* next = nullptr;
    int32_t time = 0;      // samples
    int32_t value = 0;
    int32_t value2 = 0;
    int16_t target = 0;    // channel 0..63, or 64 + submixer channel
    int16_t sub = 0;
    int16_t kind = 0;
    bool locked = false;   // skipped when its time comes
};

struct SmParamQueue {
    SmParamChange* pool = nullptr;
    int32_t nodeCount = 0;
    SmParamChange* first = nullptr;
    SmParamChange* last = nullptr;
    SmParamChange* freeList = nullptr;
    std::atomic<bool> busy{false};   // held while the list is being changed
};

class SmParamFeeder {
public:
    using Callback = int32_t (*)(int32_t from, int32_t to);
    SmParamFeeder();
    ~SmParamFeeder();
    SmParamFeeder(const SmParamFeeder&) = delete;
    SmParamFeeder& operator=(const SmParamFeeder&) = delete;

    void queue(int32_t kind, int32_t time, int32_t target, int32_t sub, int32_t value, int32_t value2);
    void tick(bool forced);
    void advance(int32_t samples) noexcept;
    void retreat(int32_t samples) noexcept;
    void locate(int32_t position);
    void lock(int32_t kind, int32_t target, int32_t sub);
    void computeLookAhead();

    static constexpr double kLookAheadMs = 250.0;
    SmParamQueue gains;                      // kind 1
    SmParamQueue other;                      // every other kind
    std::atomic<Callback> callback{nullptr};
    int32_t nextRequest;                     // samples: start of the next window to ask for
    std::atomic<int32_t> appliedTime;        // samples: changes at or before it are applied
    int32_t lookAhead = 0;                   // samples
    int32_t carriedTime = 0;                 // samples that came while the callback ran
    bool located = false;
    std::atomic<bool> inCallback{false};
};

SmParamFeeder* paramFeederCreate();
void paramFeederDelete(SmParamFeeder* feeder);
// The engine's feeder steps: a change queued at its sample time, the periodic tick (forced:
// the host is asked for its window now), and the time moved on or back by the master and by
// the skipping and delaying of channels. Each does nothing without a feeder.
void feederQueue(int32_t kind, int32_t time, int32_t target, int32_t sub, int32_t value, int32_t value2);
void feederTick(bool forced);
void feederAdvance(int32_t frames);
void feederRetreat(int32_t frames);
