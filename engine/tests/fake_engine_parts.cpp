#include "engine/tests/fake_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/api/pending_parts.h"

namespace engine_test {

FakeParts fakeParts;

void resetFakeParts() { fakeParts = FakeParts{}; }

void fakeWorkingDriver(const std::string& name, int32_t blockSize, int32_t sampleRate) {
    fakeParts.listAvailable = true;
    fakeParts.registered.push_back(name);
    fakeParts.loadable.insert(name);
    fakeParts.blockSize = blockSize;
    fakeParts.sampleRate = sampleRate;
}

int32_t callIndex(const std::string& call) {
    const auto it = std::find(fakeParts.calls.begin(), fakeParts.calls.end(), call);
    return it == fakeParts.calls.end() ? -1 : static_cast<int32_t>(it - fakeParts.calls.begin());
}

}  // namespace engine_test

using engine_test::fakeParts;

namespace {

void log(std::string call) { fakeParts.calls.push_back(std::move(call)); }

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

bool loads(const std::string& name) { return fakeParts.loadable.count(name) != 0; }

}  // namespace

SmDriverList* driverListCreate() {
    log("driverListCreate");
    return fakeParts.listAvailable ? madeObject<SmDriverList>() : nullptr;
}
void driverListDelete(SmDriverList* list) {
    log("driverListDelete");
    deleted(list);
}
int32_t driverListLoad(SmDriverList*, const char* name) {
    log(std::string("driverListLoad ") + name);
    if (!loads(name)) return 0;
    fakeParts.loaded = name;
    return 1;
}
int32_t driverListNames(SmDriverList*, char** names, int32_t count) {
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(fakeParts.registered.size()));
    for (int32_t i = 0; i < n; ++i) {
        std::strncpy(names[i], fakeParts.registered[i].c_str(), kSmDriverNameBytes - 1);
        names[i][kSmDriverNameBytes - 1] = '\0';
    }
    return n;
}
int32_t driverListLoadedName(SmDriverList*, char* name) {
    std::strncpy(name, fakeParts.loaded.c_str(), kSmDriverNameBytes - 1);
    name[kSmDriverNameBytes - 1] = '\0';
    return fakeParts.loaded.empty() ? 0 : 1;
}
void driverListUnload(SmDriverList*) {
    log("driverListUnload");
    fakeParts.loaded.clear();
}

int32_t openForBlockSize() {
    log("openForBlockSize");
    if (fakeParts.loaded.empty()) return 0;
    smEngine.sampleRate = fakeParts.sampleRate;
    smEngine.sampleRateF = fakeParts.sampleRate;
    return fakeParts.blockSize;
}
int32_t createEngineDevices() {
    log("createEngineDevices");
    if (!fakeParts.devicesOk) engineRaise(kSmErrorNoDriver);
    return fakeParts.devicesOk ? 1 : 0;
}
void destroyEngineDevices() { log("destroyEngineDevices"); }
void closeDriver() { log("closeDriver"); }
int32_t switchDriver(const char* name, const char* fallback, int32_t) {
    log(std::string("switchDriver ") + name + " / " + (fallback != nullptr ? fallback : "none"));
    if (!loads(name)) {
        engineRaise(kSmErrorSwitchFailed);
        return 0;
    }
    fakeParts.loaded = name;
    return 1;
}
int32_t suspendDriver() {
    log("suspendDriver");
    return 1;
}
int32_t resumeDriver() {
    log("resumeDriver");
    return 1;
}
int32_t driverExtendedCall(int32_t selector, void*) { return selector * 10; }
void driverErrorText(char* buffer) { std::strcpy(buffer, "fake driver error"); }

void startEngineThreads() { log("startEngineThreads"); }
void resumeEngineThreads() { log("resumeEngineThreads"); }
void stopEngineThreads() { log("stopEngineThreads"); }

SmTrackManager* trackManagerCreate(int32_t channels, int32_t fileBuffers, int32_t bufferBytes) {
    log("trackManagerCreate");
    fakeParts.tmChannels = channels;
    fakeParts.tmFileBuffers = fileBuffers;
    fakeParts.tmBufferBytes = bufferBytes;
    if (fakeParts.trackManagerOutOfMemory) smEngine.outOfMemory.store(true);
    return fakeParts.trackManagerOk ? madeObject<SmTrackManager>() : nullptr;
}
void trackManagerDelete(SmTrackManager* manager) {
    if (manager != nullptr) log("trackManagerDelete");
    deleted(manager);
}
int32_t trackManagerChannels(const SmTrackManager*) { return fakeParts.channels; }
void stopAll(SmTrackManager*, bool forced) { log(forced ? "stopAll forced" : "stopAll"); }
void resetAllRouting(SmTrackManager*) { log("resetAllRouting"); }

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
void rereadLatencies() { log("rereadLatencies"); }
int32_t driverSelectClockSource(int32_t index) {
    log("selectClockSource " + std::to_string(index));
    return fakeParts.clockAnswer;
}
int32_t setSampleRate(uint32_t rate) {
    log("setSampleRate " + std::to_string(rate));
    return fakeParts.rateAnswer;
}
void installFeeder(SmTrackManager*, SmSampleFeeder feeder) { log(feeder != nullptr ? "installFeeder" : "installFeeder none"); }
int32_t clickCreate(const char*, const char*, int32_t firstStart, int32_t secondStart) {
    log("clickCreate " + std::to_string(firstStart) + " " + std::to_string(secondStart));
    return 1;
}
