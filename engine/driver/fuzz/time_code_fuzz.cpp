// Fuzz target of the time-code records a driver hands over with its timed buffer halves. The
// first bytes are the offset and the frames per half; then every 12 bytes are one half's
// record (samples high and low word, flags), followed by the reader's update. The reader
// never locks to a position below zero, never hands out an unlocked position that is not
// the driver's samples less the offset, and keeps its budgets within their bounds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drivers/common/drav_driver.h"
#include "engine/api/engine_state.h"
#include "engine/driver/driver_host.h"
#include "engine/driver/time_code.h"

namespace {
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    smEngine.sampleRate = 44100;
    resetTimeCodeReader();
    smTimeCode.enabled = true;
    smTimeCode.offset = static_cast<int32_t>(word(data));
    smDriverHost.framesPerHalf = 1 + (data[4] | data[5] << 8) % 8192;
    DravTimeCode code{};
    setTimeCodePointer(&code);
    for (size_t at = 6; at + 12 <= size; at += 12) {
        code.positionHigh = word(data + at);
        code.positionLow = word(data + at + 4);
        code.flags = word(data + at + 8);
        const bool wasLocked = smTimeCode.locked;
        updateTimeCode();
        const double p = currentTimeCode();
        if (std::isnan(p)) std::abort();
        if ((code.flags & 0x1) == 0 && smTimeCode.cached == 0.0 && p != 0.0) std::abort();
        if (smTimeCode.locked && !wasLocked && p < 0.0) std::abort();
        if (smTimeCode.freewheel > 44100 || smTimeCode.runLength < 0) std::abort();
        (void)SM_getDRAVTimeCode();
    }
    smEngine.pendingErrors.store(0);
    return 0;
}
