#include "engine/api/pending_parts.h"

#include <cstring>

// Driver list: none can be made yet, so SM_open goes on without a driver and fails.
SmDriverList* driverListCreate() { return nullptr; }
void driverListDelete(SmDriverList*) {}
int32_t driverListLoad(SmDriverList*, const char*) { return 0; }
int32_t driverListNames(SmDriverList*, char**, int32_t) { return 0; }
int32_t driverListLoadedName(SmDriverList*, char* name) {
    name[0] = '\0';
    return 0;
}
void driverListUnload(SmDriverList*) {}

// Driver host: no driver opens, so the block size is 0.
int32_t openForBlockSize() { return 0; }
int32_t createEngineDevices() {
    engineRaise(kSmErrorNoDriver);
    return 0;
}
void destroyEngineDevices() {}
void closeDriver() {}
int32_t switchDriver(const char*, const char*, int32_t) { return 0; }
int32_t suspendDriver() { return 1; }
int32_t resumeDriver() { return 0; }
int32_t driverExtendedCall(int32_t, void*) { return -1000; }
void driverErrorText(char* buffer) { buffer[0] = '\0'; }

// Engine threads: none exist, so there is nothing to start, resume or stop.
void startEngineThreads() {}
void resumeEngineThreads() {}
void stopEngineThreads() {}

SmTrackManager* trackManagerCreate(int32_t, int32_t, int32_t) { return nullptr; }
void trackManagerDelete(SmTrackManager*) {}
int32_t trackManagerChannels(const SmTrackManager*) { return 0; }
void stopAll(SmTrackManager*, bool) {}
void resetAllRouting(SmTrackManager*) {}

SmParamFeeder* paramFeederCreate() { return nullptr; }
void paramFeederDelete(SmParamFeeder*) {}
void setInputVu(int32_t, bool) {}
void clickDelete() {}
int32_t queueLastError(const SmDiskQueue*) { return 0; }

int32_t driverOpenSetupPanel() { return -1000; }
void rereadLatencies() {}
int32_t driverSelectClockSource(int32_t) { return -1000; }
int32_t setSampleRate(uint32_t) { return 0; }
void installFeeder(SmTrackManager*, SmSampleFeeder) {}
int32_t clickCreate(const char*, const char*, int32_t, int32_t) { return 0; }
