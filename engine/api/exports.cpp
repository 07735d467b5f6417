// The exports whose work is the engine state's own: the clock, the reference record, the
// time stamp, the file cache settings, the driver choice and the kept settings.

#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/driver/driver_controls.h"
#include "engine/master/master_processor.h"
#include "engine/master/transport.h"
#include "engine/strip/input_meters.h"
#include "engine/strip/track_manager.h"
#include "engine/master/click.h"
#include "engine/driver/driver_host.h"
#include "platform/base/clock.h"

namespace {

bool channelInRange(int32_t channel) {
    return channel >= 0 && channel < engineChannelCount();
}

// A driver switched in: the engine marks it loaded under its name (cut to 31 characters).
void adoptDriver(const char* name) {
    // Reached only after switchDriver succeeds, so the loaded flag and the kept name change
    // together.
    smEngine.driverLoaded = true;
    // A caller may pass smEngine.driverName itself; strncpy between overlapping buffers is
    // undefined, so that case skips the copy.
    if (name != smEngine.driverName) {
        std::strncpy(smEngine.driverName, name, kSmDriverNameBytes - 1);
        // strncpy writes no terminator when it cuts a long name, so the last byte is set by hand.
        smEngine.driverName[kSmDriverNameBytes - 1] = '\0';
    }
    updateBufferPeriod();
}

}  // namespace

double SM_getNanoSeconds() {
    return plat::clock_ns();
}

// Keeps the record and pointers into two of its fields, so the host must leave it in place until
// another record is set. Null is ignored and does not detach the current record. A record without
// a hostClock leaves the earlier clock in use.
void SM_set_reference(SmReferenceRecord* record) {
    if (record == nullptr) return;
    smEngine.reference = record;
    smEngine.keptReference = record;
    if (record->hostClock != nullptr) smEngine.hostClock = record->hostClock;
    smEngine.startClockTarget = &record->clockAtPosition;
    smEngine.startPositionTarget = &record->publishedPosition;
}

// The stamp holds for all later parameter calls until it is changed. From 0 up it lets SM_setParam
// and SM_setSubmixerParam queue their change for that sample; a negative stamp makes them act at
// once.
int32_t SM_setTimeStamp(int32_t samplePos) {
    smEngine.timeStamp.store(samplePos);
    return 0;
}

// Each value is checked on its own, and one out of range leaves its setting alone: (-1, 1) changes
// only the write option. The answer is 1 either way.
int32_t SM_setFileCacheOptions(int32_t mode, int32_t option) {
    if (mode >= 0 && mode <= 2) smEngine.readMode = mode;
    if (option >= 0 && option <= 1) smEngine.writeOption = option;
    return 1;
}

int32_t SM_getBlockSize() {
    return smEngine.blockSize;
}

int32_t SM_enableMultiprocessing(int32_t) {
    return -1;   // two-processor mixing is never available
}

// The choice is kept even while the engine is closed, but reaches the master only when one exists.
int32_t SM_SetTimetest(int32_t on) {
    smEngine.keptTimeTest = on != 0;
    if (engineIsOpen() && smEngine.master != nullptr) masterSetTimeTest(smEngine.master, on != 0);
    return 0;
}

// -1 leaves that latency as it is, so one side can be set alone.
int32_t SM_setLatencies(int32_t input, int32_t output) {
    if (!engineIsOpen()) return 0;
    if (input != -1) smEngine.inputLatency = input;
    if (output != -1) smEngine.outputLatency = output;
    return 0;
}

// Either pointer may be null. While the engine is closed neither target is written.
int32_t SM_getLatencies(int32_t* input, int32_t* output) {
    if (!engineIsOpen()) return 0;
    if (input != nullptr) *input = smEngine.inputLatency;
    if (output != nullptr) *output = smEngine.outputLatency;
    return smEngine.outputLatency;
}

int32_t SM_install_feeder(SmSampleFeeder feeder) {
    if (!engineIsOpen()) return 0;
    // The transport is stopped before the feeder is exchanged, so playback does not run across the
    // change.
    SM_stop();
    smEngine.keptFeeder = feeder;
    if (smEngine.trackManager != nullptr) installFeeder(smEngine.trackManager, feeder);
    return 0;
}

int32_t SM_record_enable(int32_t on, int32_t channel) {
    // SmIndexSet does no range check of its own, so the channel has to be checked before set or
    // clear.
    if (!engineIsOpen() || !channelInRange(channel)) return 0;
    if (on) smEngine.recordEnable.set(channel);
    else smEngine.recordEnable.clear(channel);
    return 1;
}

int32_t SM_enableInputVu(int32_t channel, int16_t on) {
    if (!engineIsOpen() || !channelInRange(channel)) return 0;
    if (on) smEngine.inputMeters.set(channel);
    else smEngine.inputMeters.clear(channel);
    setInputVu(channel, on != 0);
    return 1;
}

int32_t SM_makeClick(const char* firstFile, const char* secondFile, int32_t firstStart, int32_t secondStart) {
    if (!engineIsOpen()) return 0;
    // The start values are kept before the click is created, so they stay even if clickCreate
    // fails.
    smEngine.clickMade = true;
    smEngine.keptClickStart[0] = firstStart;
    smEngine.keptClickStart[1] = secondStart;
    return clickCreate(firstFile, secondFile, firstStart, secondStart);
}




// Driver choice and driver calls.

int32_t SM_setDRAVDriver(const char* name, int32_t window) {
    // The window is stored before any check, so it is kept even when no switch follows.
    smEngine.driverWindow = window;
    if (name == nullptr || !driverListInstance()) return 0;
    // Asking for the driver already loaded counts as success without a reload.
    if (smEngine.driverLoaded && std::strcmp(smEngine.driverName, name) == 0) return 1;
    // The driver in use, if there is one, goes along as the fallback name for the switch.
    const char* fallback = smEngine.driverLoaded ? smEngine.driverName : nullptr;
    if (!switchDriver(name, fallback, 0)) return 0;
    adoptDriver(name);
    return 1;
}

int32_t SM_resetDRAVDriver() {
    if (!driverListInstance()) return 0;
    // The name is read into a local buffer and serves as both target and fallback, so the same
    // driver is loaded again.
    char name[kSmDriverNameBytes] = {};
    if (!driverListLoadedName(smEngine.driverList, name)) return 0;
    name[kSmDriverNameBytes - 1] = '\0';
    if (!switchDriver(name, name, 0)) return 0;
    adoptDriver(name);
    return 1;
}

int32_t SM_suspendDRAVDriver() {
    if (!engineIsOpen()) return 0;
    if (smEngine.driverSuspended) return 1;
    // Marked before the tracks stop and the driver is suspended; a second call returns 1 above and
    // repeats neither.
    smEngine.driverSuspended = true;
    if (smEngine.trackManager != nullptr) stopAll(smEngine.trackManager, false);
    suspendDriver();
    return 1;
}

int32_t SM_resumeDRAVDriver() {
    if (!smEngine.driverSuspended) return 1;
    smEngine.driverSuspended = false;
    return resumeDriver();
}

int32_t SM_callDRAVControlPanel() {
    if (!smEngine.driverLoaded) return 0;
    if (driverOpenSetupPanel() != 0) return 0;
    // The user may have changed buffer sizes in the panel, so the latencies are read again.
    rereadLatencies();
    return 1;
}

char* SM_getDRAVError(char* text) {
    if (text == nullptr) return nullptr;
    char buffer[kSmDriverErrorBytes] = {};
    driverErrorText(buffer);
    buffer[kSmDriverErrorBytes - 1] = '\0';
    // Copies only the text and its terminator, so the host's buffer needs room for at most
    // kSmDriverErrorBytes.
    std::memcpy(text, buffer, std::strlen(buffer) + 1);
    return text;
}

int32_t SM_getDRAVDriverNames(char** names, int32_t count) {
    if (names == nullptr || count <= 0 || !driverListInstance()) return 0;
    return driverListNames(smEngine.driverList, names, count);
}

int32_t SM_getCurrentDRAVDriverName(char* name) {
    if (name == nullptr) return 0;
    // Only looks at an existing driver list and does not create one, unlike SM_getDRAVDriverNames.
    if (smEngine.driverList == nullptr) {
        name[0] = '\0';
        return 0;
    }
    return driverListLoadedName(smEngine.driverList, name);
}

int32_t SM_issueDravCommand(int32_t selector, void* arg) {
    if (!smEngine.driverLoaded) return -1000;
    return driverExtendedCall(selector, arg);
}

int32_t SM_setClockSource(int32_t index) {
    if (!engineIsOpen()) return 0;
    const int32_t answer = driverSelectClockSource(index);
    // Runs whether or not the driver accepted the source; only an accepted index, answer 0, is
    // kept below.
    updateBufferPeriod();
    if (answer != 0) return 0;
    smEngine.keptClockSource = index;
    return 1;
}

int32_t SM_setSampleRate(uint32_t rate) {
    if (!engineIsOpen()) return 0;
    const int32_t answer = setSampleRate(rate);
    updateBufferPeriod();
    return answer;
}
