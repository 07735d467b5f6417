#pragma once
// The test program's helpers around the engine: a fresh engine state between tests, the
// engine opened on a working driver, and thread work that counts what the engine threads ran.
// Drivers are fake DRAV drivers (fake_drav_driver.h) found through the registry.
// The drivers' calls are logged (fakeDrivers.log), so that tests can check their order.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/tests/fake_drav_driver.h"

class SmTrackManager;

namespace engine_test {

struct FakeParts {};

// What the engine threads ran (on their own threads); reset with the fake parts.
struct FakeThreadWork {
    std::atomic<int32_t> diskServes{0};
    std::atomic<int32_t> periodicSteps{0};
    std::atomic<int32_t> lockDepthSeen{-1};   // the lock depth the last periodic step saw
    std::atomic<uint32_t> diskCallMs{0};      // how long a disk service takes
};
extern FakeThreadWork fakeThreadWork;
// Thread work that counts what the threads ran, for threadWork (engine_threads.h).
void fakeServeDisk();
void fakePeriodicSteps(SmTrackManager* manager, int32_t target);

extern FakeParts fakeParts;

// The defaults again, with an empty log and an empty driver registry.
void resetFakeParts();
// A registered driver that is created and opens with the given buffer size and rate.
void fakeWorkingDriver(const std::string& name, int32_t bufferSize = 256, int32_t sampleRate = 44100);
// The engine opened on a working fake driver of that buffer size at 44.1 kHz, with the open
// record's channels, file buffers and buffer bytes (0: the defaults); SM_open's answer.
int32_t openOnFakeDriver(int32_t bufferSize, int32_t channels, int32_t fileBuffers = 0, int32_t bufferBytes = 0);
// Whether the log holds `call`, and the position of its first entry (-1 when missing).
int32_t callIndex(const std::string& call);

}  // namespace engine_test
