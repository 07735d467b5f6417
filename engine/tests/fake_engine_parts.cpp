#include "engine/tests/fake_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/api/pending_parts.h"
#include "engine/driver/driver_host.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"

namespace engine_test {

FakeParts fakeParts;
FakeThreadWork fakeThreadWork;

void resetFakeParts() {
    fakeParts = FakeParts{};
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

int32_t driverExtendedCall(int32_t selector, void*) { return selector * 10; }

using engine_test::fakeThreadWork;
void serveDiskQueue(SmDiskQueue*) {
    ++fakeThreadWork.diskServes;
    if (fakeThreadWork.diskCallMs != 0) plat::sleep_ms(fakeThreadWork.diskCallMs);
}
void trackManagerPeriodicSteps(SmTrackManager*, int32_t) {
    fakeThreadWork.lockDepthSeen = engineLockDepth();
    ++fakeThreadWork.periodicSteps;
}


void setMonitorLevels(int32_t, float, float, int32_t) {}
float sendEffectReturn(int32_t bus) { return bus >= 0 && bus < 8 ? fakeParts.sendReturn[bus] : 0.0f; }

SmParamFeeder* paramFeederCreate() {
    log("paramFeederCreate");
    return madeObject<SmParamFeeder>();
}
void paramFeederDelete(SmParamFeeder* feeder) {
    if (feeder != nullptr) log("paramFeederDelete");
    deleted(feeder);
}
void setInputVu(int32_t channel, bool on) { log("setInputVu " + std::to_string(channel) + (on ? " on" : " off")); }
void clickDelete() { log("clickDelete"); }
int32_t queueLastError(const SmDiskQueue*) { return -1; }

int32_t driverOpenSetupPanel() {
    log("openSetupPanel");
    return 0;
}
int32_t driverSelectClockSource(int32_t index) {
    log("selectClockSource " + std::to_string(index));
    return fakeParts.clockAnswer;
}
int32_t setSampleRate(uint32_t rate) {
    log("setSampleRate " + std::to_string(rate));
    return fakeParts.rateAnswer;
}
int32_t clickCreate(const char*, const char*, int32_t firstStart, int32_t secondStart) {
    log("clickCreate " + std::to_string(firstStart) + " " + std::to_string(secondStart));
    return 1;
}

void probeSampleRates() { log("probeSampleRates"); }
void adoptSampleRate(double rate) {
    smEngine.sampleRateF = rate;
    smEngine.sampleRate = static_cast<int32_t>(rate + 0.5);
}
int32_t setInputMonitoring(bool on, bool forced) {
    log(std::string("setInputMonitoring ") + (on ? "on" : "off") + (forced ? " forced" : ""));
    return 1;
}
int32_t setTimeCodeRead(bool on, int32_t offset) {
    fakeParts.timeCodeReading = on;
    log("setTimeCodeRead " + std::to_string(on ? 1 : 0) + " " + std::to_string(offset));
    return 1;
}
bool timeCodeReadingOn() { return fakeParts.timeCodeReading; }
void setTimeCodePointer(DravTimeCode* timeCode) { fakeParts.timeCode = timeCode; }
SmRecorder* recorderCreate() {
    log("recorderCreate");
    return madeObject<SmRecorder>();
}
void recorderDelete(SmRecorder* recorder) {
    if (recorder != nullptr) log("recorderDelete");
    deleted(recorder);
}
SmInputMeters* inputMetersCreate() { return madeObject<SmInputMeters>(); }
void inputMetersDelete(SmInputMeters* meters) { deleted(meters); }
