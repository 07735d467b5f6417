// The mixer device's stored effects and bus setup read from outside bytes, then written and
// read back. What the device reads goes to the effect host (none here) and the audio side's
// bus setup, not into the device itself, so one pair of devices, made once, serves every
// input: the first reads the input, the second the bytes the first wrote.
#include <cstdlib>
#include "mixer/fuzz/fuzz_support.h"
#include "mixer/mixer_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static ORBMixerDevice* first = nullptr;
    static ORBMixerDevice* second = nullptr;
    if (first == nullptr) {
        install_silent_engine();
        first = new ORBMixerDevice();
        second = new ORBMixerDevice();
        std::atexit([] {
            first->release();
            second->release();
        });
    }
    if (readFrom(*first, data, size)) {
        const std::vector<uint8_t> once = written(*first);
        if (once.empty() || !readFrom(*second, once.data(), once.size()) || written(*second) != once) std::abort();
    }
    return 0;
}
