/*
 * Follows the driver's time code from one buffer half to the next and decides when it runs
 * steadily enough to lock to. updateTimeCode drops the cached position, compares the record with
 * the last one, then gathers a run, holds the lock or lets it freewheel. There timeCodeChanged
 * must come before currentTimeCode, because the position is built from the words it stores. All
 * state lives in smTimeCode.
 */
#include "engine/driver/time_code.h"

#include <cmath>

#include "drivers/common/drav_driver.h"
#include "engine/api/engine_state.h"
#include "engine/driver/driver_host.h"
#include "engine/driver/driver_list.h"

SmTimeCodeReader smTimeCode = [] {
    SmTimeCodeReader r;
    r.freewheel = kSmDefaultSampleRate;
    return r;
}();

namespace {

constexpr int32_t kTimeCodeYes = 0x3F4847A0;
constexpr int32_t kTimeCodeOn = 1;
constexpr int32_t kTimeCodeOff = 2;
constexpr uint32_t kTimeCodeValid = 0x1;
constexpr uint32_t kTimeCodeComparable = 0x2;
constexpr uint32_t kTimeCodeCountsLoss = 0x10;

// Zero without a record, so testing for a set flag also guards the dereference in timeCodeChanged.
uint32_t timeCodeFlags() { return smTimeCode.timeCode != nullptr ? smTimeCode.timeCode->flags : 0; }

bool timeCodeChanged() {
    SmTimeCodeReader& r = smTimeCode;
    if ((timeCodeFlags() & (kTimeCodeValid | kTimeCodeComparable)) == 0) return false;
    const uint32_t high = r.timeCode->positionHigh;
    const uint32_t low = r.timeCode->positionLow;
    const bool changed = high != r.lastHigh || low != r.lastLow;
    r.lastHigh = high;
    r.lastLow = low;
    return changed;
}

void unlockTimeCode() {
    SmTimeCodeReader& r = smTimeCode;
    engineRaise(kSmErrorTimeCodeLost);
    r.locked = false;
    r.lost = false;
    r.freewheel = smEngine.sampleRate;
    r.runLength = 0;
    r.lossCounter = 0;
}

}  // namespace

int32_t setTimeCodeRead(bool on, int32_t offset) {
    SmTimeCodeReader& r = smTimeCode;
    // Stored before the early return and the driver call, so it holds whatever their outcome; zero
    // and negative values keep the old offset.
    if (offset > 0) r.offset = offset;
    if (on == r.enabled) return 1;
    if (dravExtendedCall(on ? kTimeCodeOn : kTimeCodeOff, nullptr) != kTimeCodeYes) return 0;
    if (!on) resetTimeCodeLock();
    r.enabled = on;
    return 1;
}

bool timeCodeReadingOn() { return smTimeCode.enabled; }

void setTimeCodePointer(const DravTimeCode* timeCode) { smTimeCode.timeCode = timeCode; }

double currentTimeCode() {
    SmTimeCodeReader& r = smTimeCode;
    if (r.cached > 0.0) return r.cached - r.offset;
    if ((timeCodeFlags() & kTimeCodeValid) == 0) return 0.0;
    // A high word of 1 and a low word of 5 give 4294967301. The cache holds this raw sum; the
    // offset comes off on return.
    r.cached = static_cast<double>(r.lastHigh) * 4294967296.0 + static_cast<double>(r.lastLow);
    return r.cached - r.offset;
}

void updateTimeCode() {
    SmTimeCodeReader& r = smTimeCode;
    if (!r.enabled || r.timeCode == nullptr) return;
    r.cached = 0.0;
    const int32_t step = smDriverHost.framesPerHalf;
    const bool changed = timeCodeChanged();
    if (!r.locked) {
        if (!changed) {
            if (r.lost) {
                r.lossCounter = 0;
            } else if ((timeCodeFlags() & (kTimeCodeValid | kTimeCodeCountsLoss)) != 0) {
                r.lossCounter += static_cast<uint32_t>(step);
                // At 44100 Hz and 512 frames per half the 87th silent half gets here; lost then
                // prevents a second report.
                if (r.lossCounter >= static_cast<uint32_t>(smEngine.sampleRate)) {
                    r.lost = true;
                    engineRaise(kSmErrorTimeCodeSilent);
                }
            }
            return;
        }
        r.lossCounter = 0;
        r.lost = false;
        const double p = currentTimeCode();
        if (p == r.lastPosition + step) {
            r.runLength += step;
            if (r.runLength >= r.lockThreshold) {
                if (p < 0.0) {
                    // Takes the step back, so the run stays short of the threshold and the first
                    // consecutive half at zero or above can lock.
                    r.runLength -= step;
                } else {
                    r.locked = true;
                    r.freewheel = smEngine.sampleRate;
                    engineRaise(kSmErrorTimeCodeLocked);
                }
            }
        } else {
            r.runLength = 0;
        }
        r.lastPosition = p;
        return;
    }
    if (changed) {
        const double p = currentTimeCode();
        if (p == r.lastPosition + step) {
            r.freewheel = smEngine.sampleRate;
            r.lastPosition = std::nearbyint(p);
            return;
        }
    }
    // Code is missing or has jumped: the expected position runs on by itself, so code that returns
    // on schedule matches again and refills freewheel. At 44100 Hz and 512 frames the 87th such
    // half in a row unlocks.
    r.lastPosition += step;
    r.freewheel -= step;
    if (r.freewheel < 0) unlockTimeCode();
}

void resetTimeCodeLock() {
    SmTimeCodeReader& r = smTimeCode;
    r.locked = false;
    r.freewheel = smEngine.sampleRate;
    r.runLength = 0;
    r.lost = false;
    r.lossCounter = 0;
}

void resetTimeCodeReader() {
    // Drops the offset, pointer and enabled flag too, without a call to the driver.
    smTimeCode = SmTimeCodeReader{};
    smTimeCode.freewheel = smEngine.sampleRate;
}

int32_t SM_getDRAVTimeCode() { return static_cast<int32_t>(std::lround(currentTimeCode())); }

int32_t SM_setDRAVTimeCodeRead(int32_t offset, int16_t on) { return setTimeCodeRead(on != 0, offset); }
