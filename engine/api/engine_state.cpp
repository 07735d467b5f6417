#include "engine/api/engine_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/api/param_feeder.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/input_meters.h"
#include "engine/strip/track_manager.h"
#include "engine/master/click.h"
#include "engine/disk/scrub_player.h"
#include "engine/threads/engine_threads.h"
#include "engine/driver/driver_host.h"
#include "engine/disk/disk_queue.h"
#include "engine/disk/memory_blocks.h"
#include "engine/master/vector_unit.h"

SmEngineState smEngine;
plat::HandoffLock smEngineLock("engine");

namespace {

constexpr int32_t kDefaultChannels = 8;          // SM_open without a record
constexpr int32_t kDefaultFileBuffers = 64;
constexpr int32_t kDefaultBufferBytes = 0x8000;
constexpr int32_t kFileBuffersPerChannel = 8;
constexpr int32_t kMinFileBuffers = 6;
constexpr int32_t kBufferBytesMask = 0x7FFFFE00;  // whole 512-byte sectors
constexpr int32_t kMaxListedDrivers = 32;
constexpr uint32_t kNoDriverBits = kSmErrorDriver | kSmErrorNoDriverB | kSmErrorNoDriverA;

// Replaces the reported word with the pending one when something is pending.
void reportPendingReplacing() {
    const uint32_t pending = smEngine.pendingErrors.exchange(0, std::memory_order_acq_rel);
    if (pending != 0) smEngine.reportedErrors.store(pending, std::memory_order_release);
}

void raiseIfOutOfMemory() {
    if (smEngine.outOfMemory.exchange(false)) engineRaise(kSmErrorOutOfMemory);
}

void failWithoutDriver() {
    smEngine.pendingErrors.store(kSmErrorNoDriver);
    smEngine.reportedErrors.store(kSmErrorNoDriver);
}

// Loads a driver when none is: the current name first, then every registered one in list
// order. False when the list has drivers but none of them loads.
bool loadSomeDriver() {
    if (smEngine.driverLoaded || !driverListInstance()) return true;
    if (driverListLoad(smEngine.driverList, smEngine.driverName)) return true;
    char names[kMaxListedDrivers][kSmDriverNameBytes] = {};
    char* pointers[kMaxListedDrivers];
    for (int32_t i = 0; i < kMaxListedDrivers; ++i) pointers[i] = names[i];
    const int32_t count = std::min(driverListNames(smEngine.driverList, pointers, kMaxListedDrivers), kMaxListedDrivers);
    for (int32_t i = 0; i < count; ++i) {
        names[i][kSmDriverNameBytes - 1] = '\0';
        if (SM_setDRAVDriver(names[i], smEngine.driverWindow)) return true;
    }
    return false;
}

struct SettledOpen {
    int32_t channels = kDefaultChannels;
    int32_t fileBuffers = kDefaultFileBuffers;
    int32_t bufferBytes = kDefaultBufferBytes;
};

// The record's values with their defaults and clamps, written back into the record.
SettledOpen settleOpenRecord(SmOpenRecord* record) {
    SettledOpen s;
    if (record == nullptr) return s;
    // Channel slots are 0..64; a count outside is clamped rather than refused.
    s.channels = std::clamp<int32_t>(record->channels, 0, kSmMaxChannels);
    record->channels = static_cast<int16_t>(s.channels);
    if (s.channels == 0) {
        s.fileBuffers = 0;
        s.bufferBytes = 0;
        return s;
    }
    s.fileBuffers = record->fileBuffers >= 1 ? record->fileBuffers : s.channels * kFileBuffersPerChannel;
    if (record->bufferBytes < 1) {
        s.bufferBytes = kDefaultBufferBytes;
    } else {
        // A size below one sector would leave buffers of 0 bytes: it becomes one sector.
        s.bufferBytes = std::max(record->bufferBytes & kBufferBytesMask, kSmSectorBytes);
    }
    record->fileBuffers = static_cast<int16_t>(s.fileBuffers);
    record->bufferBytes = s.bufferBytes;
    return s;
}

// Settings kept across a close, given back to the newly opened engine.
void reapplyKeptSettings() {
    SM_install_feeder(smEngine.keptFeeder);
    SM_set_reference(smEngine.keptReference);
    if (smEngine.keptClockSource >= 0) SM_setClockSource(smEngine.keptClockSource);
    if (smEngine.keptSampleRate > 5000 && smEngine.keptSampleRate < 100000)
        SM_setSampleRate(static_cast<uint32_t>(smEngine.keptSampleRate));
    if (smEngine.clickMade) SM_makeClick(nullptr, nullptr, smEngine.keptClickStart[0], smEngine.keptClickStart[1]);
    const int32_t channels = engineChannelCount();
    for (int32_t c = 0; c < channels; ++c)
        if (smEngine.inputMeters.test(c)) setInputVu(c, true);
    SM_SetTimetest(smEngine.keptTimeTest ? 1 : 0);
    setMonoMain(smEngine.keptMonoMain);
}

}  // namespace

uint32_t mergePendingErrors() {
    const uint32_t moved = smEngine.pendingErrors.exchange(0, std::memory_order_acq_rel);
    if (moved != 0) smEngine.reportedErrors.fetch_or(moved, std::memory_order_acq_rel);
    return moved;
}

int32_t engineChannelCount() {
    return smEngine.trackManager != nullptr ? trackManagerChannels(smEngine.trackManager) : 0;
}

void* engineAlloc(std::size_t size) {
    void* block = blockAlloc(size);
    if (block == nullptr) smEngine.outOfMemory.store(true);
    return block;
}

void engineFree(void* block) {
    blockFree(block);
}

void updateBufferPeriod() {
    if (smEngine.sampleRateF <= 0.0) {
        smEngine.bufferPeriod = 0;
    } else {
        smEngine.bufferPeriod = static_cast<int32_t>(
            std::lround(1000000.0 / smEngine.sampleRateF * smEngine.blockSize * smEngine.blocksPerHalf));
    }
    // No block size yet: no period, and no infinite reciprocal for the load figure.
    smEngine.bufferPeriodRecip = smEngine.bufferPeriod != 0 ? 1.0 / smEngine.bufferPeriod : 0.0;
}

bool driverListInstance() {
    if (smEngine.driverList == nullptr) smEngine.driverList = driverListCreate();
    return smEngine.driverList != nullptr;
}

void useDefaultReference() {
    smEngine.defaultClockWord = 0;
    smEngine.defaultReference.hostClock = &smEngine.defaultClockWord;
    smEngine.reference = &smEngine.defaultReference;
    smEngine.hostClock = &smEngine.defaultClockWord;
    smEngine.startClockTarget = &smEngine.defaultReference.clockAtPosition;
    smEngine.startPositionTarget = &smEngine.defaultReference.publishedPosition;
}

bool engineOpen(int32_t channels, int32_t fileBuffers, int32_t bufferBytes) {
    SM_periodic();
    smEngine.pendingErrors.store(0);
    smEngine.outOfMemory.store(false);
    smEngine.readAheadLate.store(0);   // late data of an earlier session is not this one's

    const int32_t blockSize = openForBlockSize();
    if (blockSize == 0) {
        engineRaise(kSmErrorNoDriver);
        return false;
    }
    smEngine.blockSize = blockSize;

    smEngine.master = createMaster();
    if (smEngine.master == nullptr || smEngine.outOfMemory.load()) {
        raiseIfOutOfMemory();
        destroyMaster(smEngine.master);
        smEngine.master = nullptr;
        return false;
    }

    startEngineThreads();

    smEngine.trackManager =
        channels > 0 ? trackManagerCreate(channels, fileBuffers, bufferBytes) : trackManagerCreate(0, 0, 0);
    const bool outOfMemory = smEngine.outOfMemory.load();
    if (smEngine.trackManager == nullptr || outOfMemory || (smEngine.pendingErrors.load() & kNoDriverBits) != 0) {
        raiseIfOutOfMemory();
        trackManagerDelete(smEngine.trackManager);
        smEngine.trackManager = nullptr;
        closeDriver();
        stopEngineThreads();
        return false;
    }

    // Recorder, input meters and the running driver; on failure it has undone its own part.
    if (!createEngineDevices()) {
        stopEngineThreads();
        trackManagerDelete(smEngine.trackManager);
        smEngine.trackManager = nullptr;
        return false;
    }

    resetAllRouting(smEngine.trackManager);
    resumeEngineThreads();
    return true;
}

void engineTeardown() {
    // A scrub still running ends with the engine (its nodes belong to the cache).
    if (scrubPlayerActive()) {
        scrubEnd();
        resumePeriodicThread();
    }
    if (smEngine.trackManager != nullptr) stopAll(smEngine.trackManager, true);
    SM_periodic();
    destroyEngineDevices();   // master inactive, driver host closed, recorder and meters gone
    stopEngineThreads();
    trackManagerDelete(smEngine.trackManager);
    smEngine.trackManager = nullptr;
    destroyMaster(smEngine.master);
    smEngine.master = nullptr;
    smEngine.outOfMemory.store(false);
}

int32_t SM_open(SmOpenRecord* record) {
    vectorUnit.store(detectVectorUnit());
    if (engineIsOpen()) SM_close();
    smEngine.timeStamp.store(-1);
    smEngine.transportNesting = 0;
    if (record != nullptr) smEngine.driverWindow = record->window;

    if (!loadSomeDriver()) {
        failWithoutDriver();
        return 0;
    }

    const SettledOpen settled = settleOpenRecord(record);
    useDefaultReference();
    smEngine.outOfMemory.store(false);
    const int32_t fileBuffers = std::max(settled.fileBuffers, kMinFileBuffers);

    if (!engineOpen(settled.channels, fileBuffers, settled.bufferBytes)) {
        raiseIfOutOfMemory();
        reportPendingReplacing();
        engineTeardown();
        return 0;
    }

    // Without the feeder the engine runs without automation.
    smEngine.paramFeeder = paramFeederCreate();
    smEngine.openFlag.store(1, std::memory_order_release);
    reapplyKeptSettings();

    raiseIfOutOfMemory();
    reportPendingReplacing();
    updateBufferPeriod();
    smEngine.driverLoaded = true;
    return 1;
}

void SM_close() {
    if (engineIsOpen()) {
        const int32_t rate = smEngine.sampleRate;
        smEngine.keptSampleRate = rate > 5000 && rate < 100000 ? rate : -1;
        if (smEngine.trackManager != nullptr) stopAll(smEngine.trackManager, true);
        useDefaultReference();
        if (smEngine.master != nullptr) masterSetActive(smEngine.master, false);
        smEngine.openFlag.store(0, std::memory_order_release);
        engineTeardown();
        clickDelete();
        paramFeederDelete(smEngine.paramFeeder);
        smEngine.paramFeeder = nullptr;
    }
    if (smEngine.driverList != nullptr) {
        char loaded[kSmDriverNameBytes] = {};
        if (driverListLoadedName(smEngine.driverList, loaded)) {
            loaded[kSmDriverNameBytes - 1] = '\0';
            std::memcpy(smEngine.driverName, loaded, sizeof smEngine.driverName);
        }
        driverListUnload(smEngine.driverList);
        driverListDelete(smEngine.driverList);
        smEngine.driverList = nullptr;
    }
    smEngine.driverLoaded = false;
    // Every engine block goes below: a master still there (one made while the engine was
    // closed) would be left pointing into freed memory, so it is destroyed first.
    destroyMaster(smEngine.master);
    smEngine.master = nullptr;
    blockFreeAll();
}

int32_t SM_error(int32_t* queueError) {
    if ((smEngine.pendingErrors.load() & kSmErrorRateChanged) != 0) updateBufferPeriod();
    mergePendingErrors();
    // A null pointer from the host is skipped rather than written through.
    if (queueError != nullptr) *queueError = queueLastError(smEngine.diskQueue);
    if ((smEngine.pendingErrors.load() & kSmErrorRateChanged) != 0) updateBufferPeriod();
    return static_cast<int32_t>(smEngine.reportedErrors.exchange(0, std::memory_order_acq_rel));
}

int32_t SM_periodic() {
    return 0;
}
