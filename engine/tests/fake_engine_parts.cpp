/*
 * Puts the engine's test surroundings back to known defaults, opens the engine on a fake driver
 * and counts the work its threads run. An open resets everything first and announces its driver
 * second, because the reset empties the driver registry. The two thread functions report through a
 * shared record of atomics, since they run on the engine's threads while the tests read.
 */
#include "engine/tests/fake_engine_parts.h"

#include <algorithm>
#include <cstring>

#include "engine/api/engine_state.h"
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
    // A struct of atomics cannot be assigned whole as fakeParts is, so a new counter needs its own
    // line here.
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



namespace engine_test {
void fakeServeDisk() {
    ++fakeThreadWork.diskServes;
    if (fakeThreadWork.diskCallMs != 0) plat::sleep_ms(fakeThreadWork.diskCallMs);
}
void fakePeriodicSteps(SmTrackManager*, int32_t) {
    // The depth is stored before the count rises, so a test that sees the new count reads the
    // depth of this step or a later one.
    fakeThreadWork.lockDepthSeen = engineLockDepth();
    ++fakeThreadWork.periodicSteps;
}
}  // namespace engine_test






