#pragma once
// Steps of the engine's other units that the open and close sequences and the driver
// exports call. Until a unit is built its entries here answer as when its object cannot be
// made or its driver cannot be reached, so that an open fails with the documented bits
// (0x4300: no driver) instead of pretending to run. Each unit replaces its entries when it
// is built.

#include <cstdint>

#include "engine/api/engine_state.h"

// Driver list and driver calls.
SmDriverList* driverListCreate();
void driverListDelete(SmDriverList* list);
// Loads the named driver as the current one; 1 on success.
int32_t driverListLoad(SmDriverList* list, const char* name);
// Fills up to count registered names (32 bytes each); the number written.
int32_t driverListNames(SmDriverList* list, char** names, int32_t count);
// The loaded driver's name into name (32 bytes); 0 and an empty name when none.
int32_t driverListLoadedName(SmDriverList* list, char* name);
void driverListUnload(SmDriverList* list);

// Driver host.
int32_t openForBlockSize();                 // the block size, 0 when no driver opened
int32_t createEngineDevices();              // recorder, input meters, driver started; 1/0
void destroyEngineDevices();
void closeDriver();
int32_t switchDriver(const char* name, const char* fallback, int32_t startAfter);
int32_t suspendDriver();
int32_t resumeDriver();
int32_t driverExtendedCall(int32_t selector, void* arg);
void driverErrorText(char* buffer);         // kSmDriverErrorBytes

// Engine threads.
void startEngineThreads();
void resumeEngineThreads();
void stopEngineThreads();

// Master processor (built: engine/master/master_processor.h).
#include "engine/master/master_processor.h"

// Track manager, transport and strips.
SmTrackManager* trackManagerCreate(int32_t channels, int32_t fileBuffers, int32_t bufferBytes);
void trackManagerDelete(SmTrackManager* manager);
int32_t trackManagerChannels(const SmTrackManager* manager);
void stopAll(SmTrackManager* manager, bool forced);   // transport stop over all channels
void resetAllRouting(SmTrackManager* manager);

// Parameter feeder, input meters, click, disk queue.
SmParamFeeder* paramFeederCreate();
void paramFeederDelete(SmParamFeeder* feeder);
void setInputVu(int32_t channel, bool on);
void clickDelete();
int32_t queueLastError(const SmDiskQueue* queue);

// Further driver and object calls behind exports.
int32_t driverOpenSetupPanel();              // the driver's answer; 0 = ok
void rereadLatencies();
int32_t driverSelectClockSource(int32_t index);   // the driver's answer; 0 = accepted
int32_t setSampleRate(uint32_t rate);        // the driver host's answer 1/0
void installFeeder(SmTrackManager* manager, SmSampleFeeder feeder);
int32_t clickCreate(const char* firstFile, const char* secondFile, int32_t firstStart, int32_t secondStart);
