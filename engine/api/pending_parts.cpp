#include "engine/api/pending_parts.h"

#include <cstring>
#include <new>

// Driver host controls.
int32_t driverExtendedCall(int32_t, void*) { return -1000; }

// Nothing for the engine threads to do before the disk queue and track manager exist.
void serveDiskQueue(SmDiskQueue*) {}
void trackManagerPeriodicSteps(SmTrackManager*, int32_t) {}

// Least forms of the recorder and the input meters until their units are built: a recorder
// that never records and meters that stay off.
class SmRecorder {};
class SmInputMeters {};

namespace {
template <class T>
T* makeLeastUnit() {
    T* unit = new (std::nothrow) T;
    if (unit == nullptr) smEngine.outOfMemory.store(true);
    return unit;
}
}  // namespace

// No direct monitoring and no send effects yet.
void setMonitorLevels(int32_t, float, float, int32_t) {}
float sendEffectReturn(int32_t) { return 0.0f; }

SmParamFeeder* paramFeederCreate() { return nullptr; }
void paramFeederDelete(SmParamFeeder*) {}
void setInputVu(int32_t, bool) {}
void clickDelete() {}
int32_t queueLastError(const SmDiskQueue*) { return 0; }

int32_t driverOpenSetupPanel() { return -1000; }
int32_t driverSelectClockSource(int32_t) { return -1000; }
int32_t setSampleRate(uint32_t) { return 0; }
int32_t clickCreate(const char*, const char*, int32_t, int32_t) { return 0; }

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
SmRecorder* recorderCreate() { return makeLeastUnit<SmRecorder>(); }
void recorderDelete(SmRecorder* recorder) { delete recorder; }
SmInputMeters* inputMetersCreate() { return makeLeastUnit<SmInputMeters>(); }
void inputMetersDelete(SmInputMeters* meters) { delete meters; }
