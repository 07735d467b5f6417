// Fuzz target of what a driver answers the driver host: its channel counts, buffer size, rates
// (any double, NaN and infinities included), latencies, sample types, channel names without an
// end, clock and extended-call answers, positions and time stamps, and refused allocations. An
// in-process driver answers from the input; the host opens it, then the port, rate, monitoring
// and position controls run with more values from the input. Refusals are fine; crashes, hangs
// and sanitizer reports are not, and a port name handed out must end within its buffer.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/engine_state.h"
#include "engine/driver/driver_controls.h"
#include "engine/driver/driver_host.h"
#include "engine/tests/fake_drav_driver.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double f64() {
        const uint64_t bits = uint64_t{u32()} << 32 | u32();
        double d = 0.0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr char kName[] = "Fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool announced = false;
    if (!announced) {
        engine_test::resetFakeDrivers();
        engine_test::announceFakeDrivers({kName});
        announced = true;
    }
    Input in(data, size);
    engine_test::FakeDriverSpec& s = engine_test::fakeDrivers.specs[kName];
    s = engine_test::FakeDriverSpec{};
    s.inputs = static_cast<int16_t>(in.u32());
    s.outputs = static_cast<int16_t>(in.u32());
    // The fake driver's buffers are real memory, paged in for every input: sizes up to 4,095
    // frames (all the block splits but the largest), the full 16 bits when the top byte is 0xFF.
    const uint32_t preferred = in.u32();
    s.preferred = static_cast<int32_t>(preferred >> 24 == 0xFF ? preferred & 0xFFFF : preferred & 0x0FFF);
    s.rate = in.f64();
    s.rateAnswer = (in.byte() & 7) == 0 ? -995 : 0;
    s.inputLatency = in.i32();
    s.outputLatency = in.i32();
    s.inputType = in.byte();
    s.outputType = in.byte();
    s.describeAnswer = (in.byte() & 15) == 0 ? -998 : 0;
    s.allocateFailures = in.byte() & 3;
    s.clockAnswer = in.i32();
    s.extendedAnswer = (in.byte() & 1) != 0 ? 0x3F4847A0 : in.i32();
    s.position = static_cast<int64_t>(uint64_t{in.u32()} << 32 | in.u32());
    s.timeStamp = static_cast<int64_t>(uint64_t{in.u32()} << 32 | in.u32());
    for (int32_t& r : s.supportedRates) r = in.i32();
    if ((in.byte() & 1) != 0) {
        s.rawName.assign(32, '\0');
        for (char& c : s.rawName) c = static_cast<char>(in.byte() | 1);
    }
    smEngine.sampleRate = kSmDefaultSampleRate;
    smEngine.sampleRateF = kSmDefaultSampleRate;
    if (!driverListInstance() || switchDriver(kName, nullptr, 0) == 0) {
        closeDriver();
        engine_test::fakeDrivers.log.clear();
        return 0;
    }

    int32_t ins = 0, outs = 0;
    SM_getNumPorts(&ins, &outs);
    if (ins < 0 || ins > 128 || outs < 0 || outs > 128) std::abort();
    for (int32_t k = 0; k < 4; ++k) {
        char name[40];
        std::memset(name, 0x7F, sizeof name);
        int16_t used = -1;
        if (portInfo((in.byte() & 1) != 0, static_cast<int8_t>(in.byte()), name, &used) == 1 &&
            std::memchr(name, 0, 32) == nullptr)
            std::abort();
    }
    int16_t ports[16];
    for (int16_t& p : ports) p = static_cast<int16_t>(static_cast<int8_t>(in.byte()));
    const int32_t wantIns = in.byte() % 9, wantOuts = in.byte() % 9;
    s.allocateFailures = in.byte() & 3;
    setPorts(ports, wantIns, wantOuts);
    if (smDriverHost.loaded) {
        for (int32_t i = 0; i < smUsedInputs + smUsedOutputs; ++i)
            if (i < smUsedInputs ? smInputChannels[i].port >= smDriverInputs : smOutputChannels[i - smUsedInputs].port >= smDriverOutputs)
                std::abort();
        s.rate = in.f64();
        setSampleRate(static_cast<uint32_t>(in.u32()));
        uint32_t current = 0;
        pollSampleRate(&current);
        smDriverHost.lastSamplePosition.store(in.f64());
        pollSampleRate(&current);
        if (smEngine.sampleRate < 5000 || smEngine.sampleRate > 100000) std::abort();
        setInputMonitoring((in.byte() & 1) != 0, (in.byte() & 1) != 0);
        setMonitorLevels(in.byte() & 63, static_cast<float>(in.f64()), static_cast<float>(in.f64()), in.byte());
        onBufferHalf(in.byte() & 1, 1);
        anchorSongPosition(in.f64(), in.i32());
        samplePosAtNanoSeconds(in.f64());
        driverSelectClockSource(in.i32());
    }
    closeDriver();
    // The fake driver logs every call: kept, the log grows with every input, and an input
    // that frees less than it allocates makes the fuzzer scan the whole heap for leaks.
    engine_test::fakeDrivers.log.clear();
    return 0;
}
