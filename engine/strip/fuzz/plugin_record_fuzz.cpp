// Fuzz target of the plug-in records the host hands to the engine's slots: each 24 bytes make a
// record's magic, input and output counts, flags, initial delay and the int32 whose sign the
// master slots test. Up to five records go through the slot checks, into a strip's four insert
// slots and its dynamics slot, and run one block; up to twelve into the master slots and run.
// The latency figure must stay within its bounds, every plug-in must be handed only the
// engine's own buffers, and nothing may be written outside them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/strip/strip_inserts.h"
#include "plugins/kit/orb_protocol.h"

namespace {

constexpr int32_t kFrames = 64;
constexpr size_t kRecordBytes = 24;
SmMasterProcessor* master = nullptr;

int32_t word(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

bool known(const float* p, const SmChannelStrip& s) {
    if (p == master->spareBuffer || p == s.workLeft || p == s.workRight || p == s.scratchA || p == s.scratchB) return true;
    for (SmBufferSet* set : {master->mainBus, master->sendBuses, master->effects->ownPair})
        for (int32_t i = 0; set != nullptr && i < set->count; ++i)
            if (p == set->buffers[i]->samples) return true;
    return false;
}

const SmChannelStrip* checkedStrip = nullptr;

void process(OrbPluginRecord* r, float** in, float** out, int32_t n) {
    if (n != kFrames) std::abort();
    const int32_t pins = r->inputCount > r->outputCount ? r->inputCount : r->outputCount;
    for (int32_t i = 0; i < 8 && i < (pins > 0 ? pins : 1); ++i)
        if (!known(in[i], *checkedStrip) || !known(out[i], *checkedStrip)) std::abort();
    for (int32_t i = 0; i < n; ++i) out[0][i] += 0.5f * in[0][i];
}

intptr_t dispatch(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    if (opcode != plugOpSetActive) std::abort();   // the only opcode the engine sends
    return 0;
}

void fill(OrbPluginRecord& r, const uint8_t* p) {
    r = OrbPluginRecord{};
    r.magic = (p[0] & 1) != 0 ? kOrbMagic : word(p);
    r.inputCount = static_cast<int8_t>(p[4]);
    r.outputCount = static_cast<int8_t>(p[5]);
    r.flags = word(p + 6);
    r.initialDelay = word(p + 10);
    r.spareSetting1 = word(p + 14);
    r.dispatch = dispatch;
    r.processAdd = process;
    r.processReplace = (p[18] & 1) != 0 ? process : nullptr;
}

void setUp() {
    smEngine.blockSize = kFrames;
    masterLinks = SmMasterLinks{};
    masterLinks.outputPortCount = [] { return 2; };
    master = createMaster();
    if (master == nullptr || master->effects == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (master == nullptr) setUp();
    OrbPluginRecord records[12];
    const size_t count = size / kRecordBytes < 12 ? size / kRecordBytes : 12;
    for (size_t i = 0; i < count; ++i) fill(records[i], data + i * kRecordBytes);

    SmChannelStrip strip;
    strip.construct();
    strip.resetRouting();
    checkedStrip = &strip;
    int64_t expected = 0;
    for (size_t i = 0; i < count && i < 5; ++i) {
        OrbPluginRecord* r = &records[i];
        if (i < 4) {
            if (!insertRecordFits(r)) continue;
            if (r->inputCount < 0 || r->inputCount > 7 || r->outputCount < 1 || r->outputCount > 7) std::abort();
            setInsert(strip, static_cast<int32_t>(i), r);
        } else {
            strip.dynamics = r;
            strip.dynamicsActive = true;
        }
        expected += r->initialDelay < 0 ? 0 : (r->initialDelay > (1 << 23) ? (1 << 23) : r->initialDelay);
    }
    if (computeInsertLatency(strip) != expected) std::abort();
    strip.linked = count > 0 && (data[0] & 2) != 0;
    std::memset(strip.workLeft, 0, kFrames * sizeof(float));
    std::memset(strip.workRight, 0, kFrames * sizeof(float));
    runInserts(strip, kFrames);
    resetDynamics(strip);
    strip.destroy();

    SmChannelStrip none;   // the master runs check against a strip of no buffers
    none.construct();
    checkedStrip = &none;
    smEngine.offline = size > 0 && (data[size - 1] & 1) != 0;
    for (size_t i = 0; i < count; ++i) {
        const bool isInsert = i < 4;
        const int32_t slot = static_cast<int32_t>(isInsert ? i : i - 4);
        if (setSlotPlugin(&records[i], isInsert, slot) != 1) std::abort();
        if (slotIsOn(isInsert, slot)) std::abort();   // setting a plug-in never switches it on
        setSlotOn(isInsert, slot, true);
        if (slotIsOn(isInsert, slot) != masterRecordFits(&records[i], isInsert)) std::abort();
    }
    SmBufferSet* returns[kSmSendEffects];
    for (SmBufferSet*& r : returns) r = master->mainBus;
    runSendEffects(returns, master->sendBuses, kFrames);
    runMasterInserts(master->mainBus, kFrames);
    clearMasterSlots();
    smEngine.offline = false;
    return 0;
}
