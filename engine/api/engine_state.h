#pragma once
// The engine's process-global state: the open flag, the error words, the settings that
// survive a close, the current driver name and the engine's objects, with the open and
// close sequences and the engine's allocation. There is one engine per process.
//
// Threads: the pending error word is ORed from every engine thread; the open flag, the
// out-of-memory flag, the time stamp and the activity glitch flag are read on engine threads
// too, so they are atomics. Everything else changes on the host's threads during open, close and the
// exports, ordered by the engine lock once the engine threads run.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/api/errors.h"
#include "engine/api/index_set.h"
#include "engine/api/orbdll.h"
#include "platform/base/sync.h"

class SmTrackManager;
class SmMasterProcessor;
class SmRecorder;
class SmDiskQueue;
class SmInputMeters;
class SmParamFeeder;
class SmDriverList;

inline constexpr int32_t kSmMaxChannels = 64;            // channel slots
inline constexpr int32_t kSmDriverNameBytes = 32;        // 31 characters and the end
inline constexpr int32_t kSmDriverErrorBytes = 124;
inline constexpr int32_t kSmDefaultSampleRate = 44100;   // before the first driver open
inline constexpr char kSmDefaultDriverName[] = "DRAV Multimedia Driver";

struct SmEngineState {
    std::atomic<int32_t> openFlag{0};
    bool driverLoaded = false;
    char driverName[kSmDriverNameBytes] = "DRAV Multimedia Driver";
    int32_t driverWindow = 0;
    bool driverSuspended = false;             // SM_suspendDRAVDriver's mark

    std::atomic<uint32_t> pendingErrors{0};   // SmErrorBits
    std::atomic<uint32_t> reportedErrors{0};  // SmErrorBits

    int32_t transportNesting = 0;
    std::atomic<int32_t> timeStamp{-1};       // samples; -1 = none
    std::atomic<bool> outOfMemory{false};
    std::atomic<bool> offline{false};          // an offline mixdown runs (the driver's halves read it)

    int32_t blockSize = 0;                    // samples per processing block
    int32_t blocksPerHalf = 1;                // blocks per driver buffer half
    int32_t inputLatency = 0;                 // samples
    int32_t outputLatency = 0;                // samples
    int32_t sampleRate = kSmDefaultSampleRate;
    double sampleRateF = kSmDefaultSampleRate;
    int32_t bufferPeriod = 0;                 // microseconds per driver buffer half
    // One-shot mark of a lost half: set by the master when it drops one and by the driver host
    // for a half that came held, late or out of step; SM_GetActivity reads and clears it.
    std::atomic<int32_t> activityGlitch{0};
    // One-shot mark of data not ready in time: set by the strips, the tracks, the file cache and
    // the disk queue; SM_GetActivity reads and clears it.
    std::atomic<int32_t> readAheadLate{0};
    double bufferPeriodRecip = 0.0;           // 1 / bufferPeriod; 0 while the period is 0

    // Kept for the next open.
    int32_t keptSampleRate = -1;              // Hz, -1 = none
    int32_t keptClockSource = -1;             // index, -1 = none
    SmSampleFeeder keptFeeder = nullptr;
    SmReferenceRecord* keptReference = nullptr;
    bool clickMade = false;
    int32_t keptClickStart[2] = {0, 0};
    bool keptTimeTest = false;
    bool keptMonoMain = false;
    SmIndexSet recordEnable{SmIndexSet::kCapacity};
    SmIndexSet inputMeters{SmIndexSet::kCapacity};

    // File cache settings (survive a close).
    int32_t readMode = 0;                     // 0..2
    int32_t writeOption = 0;                  // 0..1

    // The engine's own reference record, used while the host has given none.
    int32_t defaultClockWord = 0;             // always 0
    SmReferenceRecord defaultReference{};
    SmReferenceRecord* reference = nullptr;   // the current record
    int32_t* startClockTarget = nullptr;      // its host clock at the published position
    int32_t* startPositionTarget = nullptr;   // its published position
    const int32_t* hostClock = nullptr;       // the host clock word read at those moments

    SmTrackManager* trackManager = nullptr;
    SmMasterProcessor* master = nullptr;
    SmRecorder* recorder = nullptr;
    SmDiskQueue* diskQueue = nullptr;
    SmInputMeters* meters = nullptr;
    SmParamFeeder* paramFeeder = nullptr;
    SmDriverList* driverList = nullptr;
};

extern SmEngineState smEngine;

// The engine lock. A driver's hold takes it on the driver's message thread and gives it back
// on its buffer-switch thread, so it is a lock that another thread may release.
extern plat::HandoffLock smEngineLock;

inline bool engineIsOpen() {
    return smEngine.openFlag.load(std::memory_order_acquire) != 0;
}

// ORs bits into the pending word (any thread).
inline void engineRaise(uint32_t bits) {
    smEngine.pendingErrors.fetch_or(bits, std::memory_order_acq_rel);
}

// Moves the pending word into the reported word (OR) and answers what was moved.
uint32_t mergePendingErrors();

// The engine's allocation: through the block list; a failure sets the out-of-memory flag.
void* engineAlloc(std::size_t size);
void engineFree(void* block);

// Channels of the track manager; 0 while there is none.
int32_t engineChannelCount();

// Buffer period := round(1e6 / rate x block size x blocks per half) microseconds.
void updateBufferPeriod();
// Makes the driver list on first use; whether it exists.
bool driverListInstance();

// The steps of SM_open and SM_close behind the exports.
bool engineOpen(int32_t channels, int32_t fileBuffers, int32_t bufferBytes);
void engineTeardown();
// Points the reference pointers at the engine's own record.
void useDefaultReference();
