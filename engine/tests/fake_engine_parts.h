#pragma once
// Stand-ins for the engine units that are not built yet, for the test program only: object
// makers that can be told to fail, and the transport, master and rate controls the driver
// host calls. Drivers are fake DRAV drivers (fake_drav_driver.h) found through the registry.
// Every call that the open and close sequences make is logged with the drivers' calls
// (fakeDrivers.log), so that tests can check their order.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/tests/fake_drav_driver.h"

namespace engine_test {

struct FakeParts {
    int32_t clockAnswer = 0;               // the driver's answer to a clock source
    int32_t rateAnswer = 1;

    int32_t liveObjects = 0;               // made and not yet deleted

    bool timeCodeReading = false;
    DravTimeCode* timeCode = nullptr;

    float sendReturn[8] = {};              // return level of each send bus with its effect on
};

// What the engine threads ran (on their own threads); reset with the fake parts.
struct FakeThreadWork {
    std::atomic<int32_t> diskServes{0};
    std::atomic<int32_t> periodicSteps{0};
    std::atomic<int32_t> lockDepthSeen{-1};   // the lock depth the last periodic step saw
    std::atomic<uint32_t> diskCallMs{0};      // how long a disk service takes
};
extern FakeThreadWork fakeThreadWork;

extern FakeParts fakeParts;

// The defaults again, with an empty log and an empty driver registry.
void resetFakeParts();
// A registered driver that is created and opens with the given buffer size and rate.
void fakeWorkingDriver(const std::string& name, int32_t bufferSize = 256, int32_t sampleRate = 44100);
// Whether the log holds `call`, and the position of its first entry (-1 when missing).
int32_t callIndex(const std::string& call);

}  // namespace engine_test
