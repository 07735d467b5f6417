/*
 * Runs the plug-ins of a strip over its work buffers and mixes the result, and keeps the slots,
 * flags and latency that go with them. The exported functions find a strip and store a record in a
 * slot; the mixing thread loads the slots anew for each block in runInserts. There the inserts run
 * in slot order, each on the result of the one before, followed by the dynamics if active, and
 * only then does the float kernel add the signal to outputs and sends. Changes to slots or
 * dynamics recompute the strip's latency and let the track manager replan.
 */
#include "engine/strip/strip_inserts.h"

#include <atomic>

#include "engine/api/engine_state.h"
#include "engine/disk/sample_blocks.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/strip_block.h"
#include "engine/strip/track_manager.h"
#include "plugins/kit/orb_protocol.h"

namespace {

constexpr int32_t kSlots = 4;
constexpr int32_t kMaxPins = 7;   // inputs 0..7, outputs 1..7
// A plug-in's own latency figure is taken within 0..2^23 samples (over three minutes at
// 44.1 kHz): a negative or absurd answer cannot move a track's start by more, nor overflow the sum.
constexpr int32_t kMaxPluginDelay = 1 << 23;

int32_t pluginDelay(const OrbPluginRecord& r) noexcept {
    return r.initialDelay < 0 ? 0 : (r.initialDelay > kMaxPluginDelay ? kMaxPluginDelay : r.initialDelay);
}

// The mixing thread reads a slot while the host's thread may store it.
OrbPluginRecord* slotRecord(OrbPluginRecord*& slot) noexcept {
    // The acquire load pairs with the release stores in setInsert and putDynamics: whoever sees
    // the pointer also sees what was written to the record before it was stored.
    return std::atomic_ref<OrbPluginRecord*>(slot).load(std::memory_order_acquire);
}

OrbPluginRecord* activeDynamics(SmChannelStrip& s) noexcept {
    OrbPluginRecord* d = slotRecord(s.dynamics);
    return d != nullptr && s.dynamicsActive ? d : nullptr;
}

}  // namespace

// Null fits because it empties a slot. The pin limits keep a plug-in within the eight-entry
// pointer arrays that runPlugin hands it.
bool insertRecordFits(const OrbPluginRecord* r) noexcept {
    if (r == nullptr) return true;
    return r->magic == kOrbMagic && r->inputCount >= 0 && r->inputCount <= kMaxPins && r->outputCount >= 1 &&
           r->outputCount <= kMaxPins;
}

// Active dynamics alone are enough to send a strip down the insert path.
bool runsInserts(const SmChannelStrip& s) noexcept { return s.hasInserts || (s.dynamics != nullptr && s.dynamicsActive); }

// Dynamics count only while active. Two inserts reporting 64 and 128 and active dynamics reporting
// -5 give 192.
int32_t computeInsertLatency(SmChannelStrip& s) noexcept {
    int32_t sum = 0;
    for (OrbPluginRecord*& slot : s.inserts)
        if (const OrbPluginRecord* r = slotRecord(slot)) sum += pluginDelay(*r);
    if (const OrbPluginRecord* d = activeDynamics(s)) sum += pluginDelay(*d);
    s.insertLatency = sum;
    return sum;
}

void setInsert(SmChannelStrip& s, int32_t slot, OrbPluginRecord* record) {
    if (slot < 0 || slot >= kSlots) return;
    // Taken before the store, so the replan can be told whether the sum really changed.
    const int32_t old = computeInsertLatency(s);
    std::atomic_ref<OrbPluginRecord*>(s.inserts[slot]).store(record, std::memory_order_release);
    bool any = false;
    // Looks at all slots again, since emptying one must not switch off the others.
    for (OrbPluginRecord*& r : s.inserts) any = any || slotRecord(r) != nullptr;
    s.hasInserts = any;
    s.chooseKernels();
    const int32_t now = computeInsertLatency(s);
    if (smEngine.trackManager != nullptr) smEngine.trackManager->replanLatency(old != now);
}

void runPlugin(SmChannelStrip& s, OrbPluginRecord* r, float* const inputs[2], float* const outputs[2],
               int32_t n) noexcept {
    // Without a master there are no buffers for the spare pins, so the plug-in is passed over and
    // the signal stays as it is.
    const SmMasterProcessor* master = smEngine.master;
    if (master == nullptr) return;
    float* in[8];
    float* out[8];
    // Pins beyond the first two point at the master's chain buffers, so a plug-in with more pins
    // still gets real memory.
    for (int32_t i = 0; i < 8; ++i) {
        in[i] = master->chainInputs[i];
        out[i] = master->chainOutputs[i];
    }
    in[0] = inputs[0];
    in[1] = inputs[1];
    out[0] = outputs[0];
    out[1] = outputs[1];
    const int32_t bytes = n * static_cast<int32_t>(sizeof(float));
    // A plug-in may change the floating-point mode, so it is saved here and restored after either
    // process call.
    const FloatState mixing = saveFloatState();
    if ((r->flags & canReplace) != 0 && r->processReplace != nullptr) {
        r->processReplace(r, in, out, n);
        restoreFloatState(mixing);
        return;
    }
    if (r->processAdd == nullptr) return;
    // Inputs that are also outputs are copied before the outputs are cleared, so the plug-in
    // reads the previous slot's signal and not the cleared buffer.
    if (in[0] == out[0]) {
        copyFill(in[0], s.scratchA, bytes);
        in[0] = s.scratchA;
    }
    if (r->inputCount > 1) {
        // Compares the original inputs, because in[0] may already point at its copy. On an
        // unpaired strip both inputs are the left work buffer and share scratchA; on a pair the
        // right input equals the second output and gets scratchB.
        if (inputs[1] == inputs[0]) {
            in[1] = in[0];
        } else if (in[1] == out[0] || in[1] == out[1]) {
            copyFill(in[1], s.scratchB, bytes);
            in[1] = s.scratchB;
        }
    }
    // processAdd adds to its outputs, so they must start at zero. The second one is cleared only
    // if the plug-in writes it; otherwise its signal passes through unchanged.
    zeroFill(out[0], bytes);
    if (r->outputCount > 1) zeroFill(out[1], bytes);
    r->processAdd(r, in, out, n);
    restoreFloatState(mixing);
}

void runInserts(SmChannelStrip& s, int32_t frames) noexcept {
    if (!runsInserts(s) || s.outputLeft == nullptr || s.outputRight == nullptr) return;
    const bool pair = s.linked && (s.index & 1) == 0;
    // An unpaired strip feeds its one signal to both inputs; what arrives in workRight is not
    // mixed.
    float* const in[2] = {s.workLeft, pair ? s.workRight : s.workLeft};
    float* const out[2] = {s.workLeft, s.workRight};
    for (OrbPluginRecord*& slot : s.inserts)
        if (OrbPluginRecord* r = slotRecord(slot)) runPlugin(s, r, in, out, frames);
    if (OrbPluginRecord* d = activeDynamics(s)) runPlugin(s, d, in, out, frames);

    // The block is mixed in a single call from its first frame, so the cursors start at 0 whatever
    // the walk did before.
    resetSendCursors(s, 0);
    s.kernelFloat(&s, s.outputLeft->samples, s.workLeft, frames, s.outputRight->samples);
    s.markOutputs();
    if (!pair) return;
    SmChannelStrip* partner = stripByIndex(s.index + 1);
    if (partner == nullptr || partner->outputLeft == nullptr || partner->outputRight == nullptr) return;
    resetSendCursors(*partner, 0);
    // The right half goes through the odd strip's own kernel, gains and sends.
    partner->kernelFloat(partner, partner->outputLeft->samples, s.workRight, frames, partner->outputRight->samples);
    partner->markOutputs();
}

// Feeds a block of zeros through the inserts so that sound they still hold can come out. A strip
// with dynamics but no inserts is not run.
void runInsertsIdle(SmChannelStrip& s) noexcept {
    if (!s.hasInserts || s.workLeft == nullptr) return;
    const int32_t bytes = smEngine.blockSize * static_cast<int32_t>(sizeof(float));
    zeroFill(s.workLeft, bytes);
    if (s.linked) zeroFill(s.workRight, bytes);
    runInserts(s, smEngine.blockSize);
}

void resetDynamics(SmChannelStrip& s) noexcept {
    OrbPluginRecord* d = slotRecord(s.dynamics);
    if (d == nullptr || d->dispatch == nullptr) return;
    // Switching off and on again makes the plug-in start afresh, whether or not the strip has its
    // dynamics active.
    d->dispatch(d, plugOpSetActive, 0, 0, nullptr, 0.0f);
    d->dispatch(d, plugOpSetActive, 0, 1, nullptr, 0.0f);
}

// Exports.

namespace {

SmChannelStrip* channelStrip(int32_t channel) {
    SmTrack* track = openChannelTrack(channel);
    return track != nullptr ? &track->strip : nullptr;
}

// Returns 0 and leaves the slot as it was for a missing strip, a slot outside 0..3 or a record
// that does not fit.
int32_t putInsert(SmChannelStrip* strip, int32_t slot, OrbPluginRecord* record) {
    if (strip == nullptr || slot < 0 || slot >= kSlots || !insertRecordFits(record)) return 0;
    setInsert(*strip, slot, record);
    return 1;
}

int32_t putDynamics(SmChannelStrip* strip, OrbPluginRecord* record) {
    if (strip == nullptr) return 0;
    std::atomic_ref<OrbPluginRecord*>(strip->dynamics).store(record, std::memory_order_release);
    // A new record always starts switched off and adds no latency until switchDynamics turns it
    // on.
    strip->dynamicsActive = false;
    computeInsertLatency(*strip);
    if (smEngine.trackManager != nullptr) smEngine.trackManager->replanLatency(false);
    return 1;
}

int32_t switchDynamics(SmChannelStrip* strip, int16_t on) {
    if (strip == nullptr) return 0;
    // Asking for the present state succeeds without a replan; any nonzero value counts as on.
    if ((on != 0) == strip->dynamicsActive) return 1;
    strip->dynamicsActive = on != 0;
    computeInsertLatency(*strip);
    if (smEngine.trackManager != nullptr) smEngine.trackManager->replanLatency(true);
    return 1;
}

}  // namespace

int32_t SM_setInsert(int32_t channel, int32_t slot, OrbPluginRecord* record) {
    return putInsert(channelStrip(channel), slot, record);
}

// Differs from the channel form only in how the strip is found; the checks and results are the
// same.
int32_t SM_setSubMixerInsert(int32_t index, int32_t slot, OrbPluginRecord* record) {
    return putInsert(openSubmixerStrip(index), slot, record);
}

int32_t SM_setChannelDynamics(int32_t channel, OrbPluginRecord* record) {
    return putDynamics(channelStrip(channel), record);
}

int32_t SM_setChannelDynamicsActive(int32_t channel, int16_t on) { return switchDynamics(channelStrip(channel), on); }

int32_t SM_setSubmixerChannelDynamics(int32_t index, OrbPluginRecord* record) {
    return putDynamics(openSubmixerStrip(index), record);
}

int32_t SM_setSubmixerChannelDynamicsActive(int32_t index, int16_t on) {
    return switchDynamics(openSubmixerStrip(index), on);
}
