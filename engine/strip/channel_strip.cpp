/*
 * Holds the control side of a mixer strip: it stores gains, ports, sends and EQ settings and turns
 * them into the compact lists and kernel choice that the mixing code reads. Changes enter through
 * setParam or the routing methods. Anything that affects a send gain or destination passes through
 * rebuildSends, which resolves targets to buffers and then picks the kernels. Buffers and send
 * buses come from the global engine's master processor, so routing set while there is no master
 * leaves the outputs null and no send active.
 */
#include "engine/strip/channel_strip.h"

#include <cmath>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/strip/track_manager.h"
#include "engine/driver/driver_controls.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/strip/mix_kernels.h"

float smPeakTable[kSmPeakCells] = {};

namespace {
constexpr double kSendFloor = 0.000001;     // a send gain below this is left out
constexpr double kReturnFloor = 0.00001;    // a send bus whose return is at most this is left out

bool nonZero(float value) { return value != 0.0f; }

// Band and send numbers come from the host unchecked: one outside its range changes nothing.
bool validBand(int32_t band) { return band >= 0 && band < kSmStripBands; }
bool validSend(int32_t send) { return send >= 0 && send < kSmStripSends; }
}  // namespace

// Assigns defaults over the whole strip without freeing anything, so a strip that owns an input
// buffer must go through destroy first. The plain kernels are set directly, which gives the strip
// callable kernels before any parameter arrives.
void SmChannelStrip::construct() {
    *this = SmChannelStrip{};
    for (SmEqBand& band : bands) bandConstruct(band);
    for (int32_t i = 0; i < kSmStripSends; ++i) {
        sendTarget[i] = -1 - i;
        activeSendTarget[i] = -1;
    }
    setIndex(0);
    kernel16 = plain16;
    kernelFloat = plainFloat;
}

namespace {
// The bus leaves the master's list before its memory goes, so the master keeps no pointer to a
// freed buffer. Memory comes from engineAlloc with placement new, hence the explicit destructor
// call and engineFree instead of delete.
void freeInput(SmBuffer*& input) {
    if (input == nullptr) return;
    if (smEngine.master != nullptr) smEngine.master->removeExtraBus(input);
    input->~SmBuffer();
    engineFree(input);
    input = nullptr;
}
}  // namespace

void SmChannelStrip::destroy() {
    freeInput(input);
    for (SmEqBand& band : bands) bandDestroy(band);
}

// The old input is released first, so after a failure the strip has no input at all rather than
// the previous one. A missing master takes the same path as a failed allocation.
bool SmChannelStrip::allocateInput() {
    linked = false;
    freeInput(input);
    SmMasterProcessor* master = smEngine.master;
    void* memory = master != nullptr ? engineAlloc(sizeof(SmBuffer)) : nullptr;
    if (memory == nullptr) return false;
    auto* bus = new (memory) SmBuffer(smEngine.blockSize, kTagExternal);
    // Ownership passes to the strip only once the samples exist and the master has accepted the
    // bus; until then a failure destroys it here.
    if (bus->samples == nullptr || !master->addExtraBus(bus)) {
        bus->~SmBuffer();
        engineFree(bus);
        return false;
    }
    bus->clear(true);
    input = bus;
    inputBlockSize = smEngine.blockSize;
    return true;
}

void SmChannelStrip::setOutputPorts(int32_t left, int32_t right) {
    portLeft = left;
    portRight = right;
    SmMasterProcessor* master = smEngine.master;
    outputLeft = master != nullptr ? master->busBuffer(left) : nullptr;
    outputRight = master != nullptr ? master->busBuffer(right) : nullptr;
    if (master != nullptr) {
        workLeft = master->workBuffers[0];
        workRight = master->workBuffers[1];
        scratchA = master->workBuffers[2];
        scratchB = master->workBuffers[3];
        splitLeft = master->splitBuffers[0];
        splitRight = master->splitBuffers[1];
    }
    // Sends are rebuilt after the port change, and the ramps then jump to the targets, so the new
    // outputs start at full level instead of gliding from the old one.
    setMonitorLevels(index, gainLeft, gainRight, portLeft);
    rebuildSends();
    rampLeft = gainLeft;
    rampRight = gainRight;
}

void SmChannelStrip::setSendTarget(int32_t send, int32_t target) {
    if (!validSend(send)) return;
    sendTarget[send] = target;
    setOutputPorts(portLeft, portRight);
}

// Send i returns to bus i, stored as -1 - i, and the outputs to ports 0 and 1. An existing input
// is reallocated only when the engine's block size has changed, and false means that this
// allocation failed.
bool SmChannelStrip::resetRouting() {
    for (int32_t i = 0; i < kSmStripSends; ++i) sendTarget[i] = -1 - i;
    setOutputPorts(0, 1);
    if (input != nullptr && smEngine.blockSize != inputBlockSize) return allocateInput();
    return true;
}

void SmChannelStrip::markOutputs() noexcept {
    if (outputLeft != nullptr) outputLeft->carriesSignal = true;
    if (outputRight != nullptr) outputRight->carriesSignal = true;
    const SmMasterProcessor* master = smEngine.master;
    if (master == nullptr) return;
    for (int32_t i = 0; i < activeSendCount; ++i) {
        const int32_t target = activeSendTarget[i];
        if (target < 0) continue;
        // A direct send marks both ports of its even/odd pair: target 5 marks 4 and 5. Bus targets
        // are negative and were skipped above.
        if (SmBuffer* even = master->busBuffer(target & ~1)) even->carriesSignal = true;
        if (SmBuffer* odd = master->busBuffer(target | 1)) odd->carriesSignal = true;
    }
}

void SmChannelStrip::setIndex(int32_t newIndex) {
    index = newIndex;
    // An index outside the table falls back to cell 0, so the peak pointer stays usable, while the
    // index itself is stored as given.
    peakCell = &smPeakTable[newIndex >= 0 && newIndex < kSmPeakCells ? newIndex : 0];
}

void SmChannelStrip::snapRamps() {
    rampLeft = gainLeft;
    rampRight = gainRight;
    playing = false;
}

void SmChannelStrip::setMonitoring(bool on) { monitoring = on; }

void SmChannelStrip::getBandRange(int32_t band, float* lowest, float* highest) const {
    if (!validBand(band)) return;
    if (lowest != nullptr) *lowest = bands[band].low;
    if (highest != nullptr) *highest = bands[band].high;
}

void SmChannelStrip::setGains(float left, float right) {
    if (left == gainLeft && right == gainRight) return;
    gainLeft = left;
    gainRight = right;
    setMonitorLevels(index, gainLeft, gainRight, portLeft);
    const SmChannelStrip* owner = this;
    // The odd half of a linked pair is judged by its even partner's state, for example channel 5
    // by channel 4.
    if (linked && (index & 1) != 0)
        if (const SmChannelStrip* partner = stripByIndex(index & ~1)) owner = partner;
    // With nothing sounding through the strip there is no step to smooth, so the ramp jumps to the
    // target. Otherwise the ramp values stay put and differ from the new targets.
    if (!monitoring && !owner->playing && !owner->hasInserts && owner->input == nullptr) {
        rampLeft = gainLeft;
        rampRight = gainRight;
    }
    // Post-fader send gains contain the sum of both output gains, so they go stale whenever either
    // one changes.
    rebuildSends();
}

void SmChannelStrip::rebuildSends() {
    hasPreFaderSend = false;
    const SmMasterProcessor* master = smEngine.master;
    int32_t n = 0;
    for (int32_t i = 0; i < kSmStripSends; ++i) {
        // Set before the on and level tests, so a pre-fader send counts here even while switched
        // off.
        if (sendPreFader[i] != 0) hasPreFaderSend = true;
        if (sendOn[i] == 0 || sendLevel[i] == 0.0f) continue;
        const int32_t target = sendTarget[i];
        const double fader = static_cast<double>(gainLeft) + gainRight;
        double gain = 0.0;
        float* buffer = nullptr;
        if (target >= 0) {
            gain = sendPreFader[i] != 0 ? sendLevel[i] : sendLevel[i] * fader;
            const SmBuffer* port = master != nullptr ? master->busBuffer(target) : nullptr;
            buffer = port != nullptr ? port->samples : nullptr;
        } else {
            // Target -3 means bus 2. With level 0.5, return 0.8 and output gains 0.5 and 0.25, a
            // post-fader send gets 0.8 x 0.5 x 0.75 = 0.3; pre-fader it gets 0.4.
            const int32_t bus = -1 - target;
            if (bus >= kSmSendBuses || master == nullptr || master->sendBuses == nullptr ||
                bus >= master->sendBuses->count)
                continue;
            const double returnLevel = sendEffectReturn(bus);
            // Written as a negated comparison so that a NaN return level is left out too.
            if (!(returnLevel > kReturnFloor)) continue;
            gain = returnLevel * sendLevel[i];
            if (sendPreFader[i] == 0) gain *= fader;
            buffer = master->sendBuses->buffers[bus]->samples;
        }
        if (gain < kSendFloor || buffer == nullptr) continue;
        activeSendGain[n] = static_cast<float>(gain);
        activeSendBuffer[n] = buffer;
        activeSendTarget[n] = target;
        ++n;
    }
    // Clears targets left from a longer earlier list; entries below n are packed without gaps.
    for (int32_t i = n; i < kSmStripSends; ++i) activeSendTarget[i] = -1;
    activeSendCount = n;
    chooseKernels();
}

namespace {
int32_t collectActiveBands(SmChannelStrip& strip) {
    int32_t count = 0;
    for (SmEqBand& band : strip.bands)
        if (band.on) strip.activeBands[count++] = &band;
    return count;
}
}  // namespace

void SmChannelStrip::setParam(int32_t kind, float value, float value2, int32_t at) {
    switch (kind) {
    case kStripGains:
        setGains(value, value2);
        break;
    case kStripEqOn: {
        const bool on = nonZero(value);
        for (SmEqBand& band : bands) {
            if (on) {
                band.on = band.savedOn;
            } else {
                band.savedOn = band.on;
                band.on = false;
            }
        }
        activeBandCount = collectActiveBands(*this);
        chooseKernels();
        break;
    }
    case kStripBandOn: {
        if (!validBand(at)) break;
        setBandOn(bands[at], nonZero(value));
        const int32_t count = collectActiveBands(*this);
        // While suspended, the list is refreshed but the count stays 0, so the change is heard
        // only after the suspend ends and the bands are collected again.
        if (!eqSuspended) activeBandCount = count;
        chooseKernels();
        break;
    }
    case kStripEqSuspend:
        if (nonZero(value)) {
            // Suspending leaves each band's own on flag alone, which is what lets the resume
            // branch rebuild the list from them.
            activeBandCount = 0;
            eqSuspended = true;
        } else {
            if (!eqSuspended) break;
            eqSuspended = false;
            activeBandCount = collectActiveBands(*this);
        }
        chooseKernels();
        break;
    case kStripBandGain:
        if (!validBand(at)) break;
        setBandGain(bands[at], value);
        chooseKernels();
        break;
    case kStripBandFrequency:
        if (validBand(at)) setBandFrequency(bands[at], value);
        break;
    case kStripBandWidth:
        if (validBand(at)) setBandWidth(bands[at], value);
        break;
    case kStripBandRange:
        if (validBand(at)) setBandRange(bands[at], value, value2);
        break;
    case kStripSendLevel:
        if (!validSend(at)) break;
        sendLevel[at] = value;
        rebuildSends();
        break;
    case kStripSendOn:
        if (!validSend(at)) break;
        sendOn[at] = nonZero(value) ? 1 : 0;
        rebuildSends();
        break;
    case kStripSendPreFader:
        if (!validSend(at)) break;
        sendPreFader[at] = nonZero(value) ? 1 : 0;
        rebuildSends();
        break;
    case kStripSendsAllOff:
        for (int32_t i = 0; i < kSmStripSends; ++i) {
            if (nonZero(value)) {
                savedSendOn[i] = sendOn[i];
                sendOn[i] = 0;
            } else {
                sendOn[i] = savedSendOn[i];
            }
        }
        rebuildSends();
        break;
    case kStripSendsRebuild:
        rebuildSends();
        break;
    case kStripEqMode: {
        const int32_t mode = static_cast<int32_t>(std::lround(value));
        eqMode = mode;
        // A single band changes only for a nonzero mode with value2 set and a non-negative index;
        // mode 0 goes to every band. An index of 4 or more alters no band, yet eqMode is still
        // stored.
        if (mode != 0 && nonZero(value2) && at >= 0) {
            if (validBand(at)) setBandMode(bands[at], mode);
        } else {
            for (SmEqBand& band : bands) setBandMode(band, mode);
        }
        chooseKernels();
        break;
    }
    default:
        break;
    }
}
