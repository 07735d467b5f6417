#pragma once
// In-process DRAV drivers for the engine's tests: each is a class the process registers with
// the COM loader, announced in a memory registry under software\DRAV with a server file that
// exists, so the engine finds and creates it exactly as it would a driver module. What a
// driver answers is set per name in its FakeDriverSpec, read live at every call.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drivers/common/drav_driver.h"
#include "platform/com/guid.h"

namespace engine_test {

struct FakeDriverSpec {
    bool creatable = true;          // the factory makes the object
    bool initialises = true;
    std::string errorText = "fake init failed";
    int32_t version = 7;
    int32_t inputs = 2, outputs = 2;
    int32_t channelsAnswer = 0;
    int32_t preferred = 256;
    int32_t sizesAnswer = 0;
    double rate = 44100.0;
    int32_t rateAnswer = 0;
    int32_t inputLatency = 0, outputLatency = 0;
    int32_t inputType = DravInt16LSB, outputType = DravInt16LSB;
    int32_t describeAnswer = 0;
    int32_t allocateAnswer = 0;
    int32_t allocateFailures = 0;   // allocations still to refuse before allocateAnswer counts
    int32_t startAnswer = 0;
    int32_t outputReadyAnswer = -1000;
    int64_t position = 0;           // what readSamplePosition reports
    int64_t timeStamp = 0;
    int32_t positionAnswer = 0;
    int32_t clockAnswer = 0;        // to selectClockSource
    int32_t extendedAnswer = 0;     // to extendedCall; 0x3F4847A0 is a driver's yes
    int32_t supportedRates[8] = {}; // rates supportsSampleRate says yes to besides `rate`
    std::string rawName;            // when set: the channel name's 32 bytes as they are, unterminated
};

struct FakeDriverState {
    std::map<std::string, FakeDriverSpec> specs;
    std::vector<std::string> log;   // "create X", "initialise X", "startStreaming", ...
    int32_t liveObjects = 0;
    // The last allocated buffers: per entry both halves, and the callbacks handed over.
    std::vector<DravBufferInfo> buffers;
    DravCallbacks callbacks{};
    int32_t frames = 0;
    int32_t outputReadyCalls = 0;
    std::vector<DravInputMonitor> monitorCalls;   // every direct-monitoring record sent
    int32_t rateReads = 0;                        // readSampleRate calls
};

extern FakeDriverState fakeDrivers;

// A memory registry holding software\DRAV (empty) and no registered fake classes.
void resetFakeDrivers();
// Announces one driver per name (subkey = description = name) in the given order.
void announceFakeDrivers(const std::vector<std::string>& names);
// Announces a subkey with the given values only ("" leaves a value out).
void announceRawDriver(const std::string& subkey, const std::string& clsid, const std::string& description);
// The class id of the n-th announced fake driver.
plat::com::Guid fakeClassId(int32_t n);
// Whether the log holds `entry` (its first index, -1 when missing).
int32_t logIndex(const std::string& entry);

}  // namespace engine_test
