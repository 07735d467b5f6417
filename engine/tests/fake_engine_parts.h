#pragma once
// Stand-ins for the engine units that are not built yet, for the test program only: a driver
// list with registered names, a driver host that opens with a chosen block size and rate,
// and object makers that can be told to fail. The defaults behave like the library's own
// stand-ins (no driver list, nothing opens). Every call that the open and close sequences
// make is logged, so that tests can check their order.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace engine_test {

struct FakeParts {
    bool listAvailable = false;
    std::vector<std::string> registered;   // driver names in list order
    std::set<std::string> loadable;        // names whose driver loads and opens
    std::string loaded;                    // the driver loaded now, "" for none

    int32_t blockSize = 256;               // what opening the driver host answers
    int32_t sampleRate = 44100;            // the rate the driver runs at
    bool trackManagerOk = true;
    bool trackManagerOutOfMemory = false;  // construction sets the out-of-memory flag
    bool devicesOk = true;
    int32_t channels = 2;                  // channels of the made track manager
    int32_t clockAnswer = 0;               // the driver's answer to a clock source
    int32_t rateAnswer = 1;

    // Arguments the track manager was made with.
    int32_t tmChannels = -1, tmFileBuffers = -1, tmBufferBytes = -1;
    int32_t liveObjects = 0;               // made and not yet deleted
    std::vector<std::string> calls;
};

extern FakeParts fakeParts;

// The defaults again, with an empty log.
void resetFakeParts();
// A registered driver that loads, opens with the given block size and rate, and is current.
void fakeWorkingDriver(const std::string& name, int32_t blockSize = 256, int32_t sampleRate = 44100);
// Whether the log holds `call`, and the position of its first entry (-1 when missing).
int32_t callIndex(const std::string& call);

}  // namespace engine_test
