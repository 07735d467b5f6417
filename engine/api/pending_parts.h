#pragma once
// Steps of the engine's other units that the open and close sequences and the driver
// exports call. Until a unit is built its entries here answer as when it has nothing to do:
// the track manager has no channels, the recorder does not record, the input meters are
// off, the transport does not run; calls that need a missing unit answer their refusal.
// Each unit replaces its entries when it is built.

#include <cstdint>

#include "engine/api/engine_state.h"

struct DravTimeCode;

// Driver host controls: extended calls.
int32_t driverExtendedCall(int32_t selector, void* arg);

// What the engine threads run: the disk queue's service and the track manager's read-ahead scheduling, feeder tick and copy of the
// disk failure bits (under the engine lock, at depth 1).
void serveDiskQueue(SmDiskQueue* queue);
void trackManagerPeriodicSteps(SmTrackManager* manager, int32_t target);

// Master processor (built: engine/master/master_processor.h).
#include "engine/master/master_processor.h"

// Track manager, transport and strips (built: engine/strip/track_manager.h, engine/master/transport.h).
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"

// What the strips ask of the driver host's monitoring and the master's send effects: the
// direct-monitoring levels of a channel, and the return level of send bus 0..7 when its send
// effect is there and on (0 otherwise).
void setMonitorLevels(int32_t index, float gainLeft, float gainRight, int32_t portLeft);
float sendEffectReturn(int32_t bus);

// Parameter feeder, input meters, click, disk queue.
SmParamFeeder* paramFeederCreate();
void paramFeederDelete(SmParamFeeder* feeder);
void setInputVu(int32_t channel, bool on);
void clickDelete();
int32_t queueLastError(const SmDiskQueue* queue);

// Further driver and object calls behind exports.
int32_t driverOpenSetupPanel();              // the driver's answer; 0 = ok
int32_t driverSelectClockSource(int32_t index);   // the driver's answer; 0 = accepted
int32_t setSampleRate(uint32_t rate);        // the driver host's answer 1/0
int32_t clickCreate(const char* firstFile, const char* secondFile, int32_t firstStart, int32_t secondStart);

// What the driver host asks of the master, the rate and monitoring controls,
// the time-code reader, the recorder, the input meters and the load figures.
void probeSampleRates();
void adoptSampleRate(double rate);
int32_t setInputMonitoring(bool on, bool forced);
int32_t setTimeCodeRead(bool on, int32_t offset);
bool timeCodeReadingOn();
void setTimeCodePointer(DravTimeCode* timeCode);
SmRecorder* recorderCreate();
void recorderDelete(SmRecorder* recorder);
SmInputMeters* inputMetersCreate();
void inputMetersDelete(SmInputMeters* meters);
