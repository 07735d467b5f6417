#include "engine/tests/fake_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/api/pending_parts.h"
#include "engine/driver/driver_host.h"
#include "engine/driver/time_code.h"
#include "engine/master/master_effects.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

namespace engine_test {

FakeParts fakeParts;
FakeThreadWork fakeThreadWork;

void resetFakeParts() {
    fakeParts = FakeParts{};
    clearMasterSlots();
    resetTimeCodeReader();
    // As in a fresh process: no rate kept from an earlier session, the default rate.
    smEngine.keptSampleRate = -1;
    smEngine.sampleRate = kSmDefaultSampleRate;
    smEngine.sampleRateF = kSmDefaultSampleRate;
    fakeThreadWork.diskServes = 0;
    fakeThreadWork.periodicSteps = 0;
    fakeThreadWork.lockDepthSeen = -1;
    fakeThreadWork.diskCallMs = 0;
    resetFakeDrivers();
}

void fakeWorkingDriver(const std::string& name, int32_t bufferSize, int32_t sampleRate) {
    announceFakeDrivers({name});
    fakeDrivers.specs[name].preferred = bufferSize;
    fakeDrivers.specs[name].rate = sampleRate;
}

int32_t openOnFakeDriver(int32_t bufferSize, int32_t channels, int32_t fileBuffers, int32_t bufferBytes) {
    resetFakeParts();
    fakeWorkingDriver(kSmDefaultDriverName, bufferSize, 44100);
    SmOpenRecord r{};
    r.channels = static_cast<int16_t>(channels);
    r.fileBuffers = static_cast<int16_t>(fileBuffers);
    r.bufferBytes = bufferBytes;
    return SM_open(&r);
}

int32_t callIndex(const std::string& call) { return logIndex(call); }

}  // namespace engine_test

using engine_test::fakeParts;

namespace {

void log(std::string call) { engine_test::fakeDrivers.log.push_back(std::move(call)); }

// Any non-null address serves as an object of a unit that does not exist yet.
template <class T>
T* madeObject() {
    static char object;
    ++fakeParts.liveObjects;
    return reinterpret_cast<T*>(&object);
}

void deleted(const void* object) {
    if (object != nullptr) --fakeParts.liveObjects;
}

}  // namespace


namespace engine_test {
void fakeServeDisk() {
    ++fakeThreadWork.diskServes;
    if (fakeThreadWork.diskCallMs != 0) plat::sleep_ms(fakeThreadWork.diskCallMs);
}
void fakePeriodicSteps(SmTrackManager*, int32_t) {
    fakeThreadWork.lockDepthSeen = engineLockDepth();
    ++fakeThreadWork.periodicSteps;
}
}  // namespace engine_test

// A recorder whose every channel has its file and arms; no scrub player.
bool recorderHasPath(int32_t) { return true; }
bool recorderArm(int32_t, bool) { return true; }
bool recorderPunchIn(int32_t) { return true; }
void recorderPunchOut(int32_t, bool) {}
bool scrubPlayerActive() { return false; }
void scrubAppendSegment(const SmSegmentRecord&) {}



void clickDelete() { log("clickDelete"); }

int32_t clickCreate(const char*, const char*, int32_t firstStart, int32_t secondStart) {
    log("clickCreate " + std::to_string(firstStart) + " " + std::to_string(secondStart));
    return 1;
}

SmRecorder* recorderCreate() {
    log("recorderCreate");
    return madeObject<SmRecorder>();
}
void recorderDelete(SmRecorder* recorder) {
    if (recorder != nullptr) log("recorderDelete");
    deleted(recorder);
}

