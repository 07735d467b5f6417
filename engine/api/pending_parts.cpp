#include "engine/api/pending_parts.h"

#include <cstring>

// Driver host controls.
int32_t suspendDriver() { return 1; }
int32_t resumeDriver() { return 0; }
int32_t driverExtendedCall(int32_t, void*) { return -1000; }

// Nothing for the engine threads to do before the disk queue and track manager exist.
void serveDiskQueue(SmDiskQueue*) {}
void trackManagerPeriodicSteps(SmTrackManager*, int32_t) {}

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
int32_t driverSelectClockSource(int32_t) { return -1000; }
int32_t setSampleRate(uint32_t) { return 0; }
void installFeeder(SmTrackManager*, SmSampleFeeder) {}
int32_t clickCreate(const char*, const char*, int32_t, int32_t) { return 0; }

// The transport does not run.
void transportHalt() {}
bool transportRunning() { return false; }
double transportSongPosition() { return 0.0; }
void probeSampleRates() {}
// Until the rate controls exist the driver's rate is taken as it is.
void adoptSampleRate(double rate) {
    smEngine.sampleRateF = rate;
    smEngine.sampleRate = static_cast<int32_t>(rate + 0.5);
}
int32_t setInputMonitoring(bool, bool) { return 0; }
int32_t setTimeCodeRead(bool, int32_t) { return 0; }
bool timeCodeReadingOn() { return false; }
void setTimeCodePointer(DravTimeCode*) {}
// Recorder and input meters cannot be made yet, so the engine open still fails with 0x4300.
SmRecorder* recorderCreate() { return nullptr; }
void recorderDelete(SmRecorder*) {}
SmInputMeters* inputMetersCreate() { return nullptr; }
void inputMetersDelete(SmInputMeters*) {}
void raiseActivityGlitch() {}
