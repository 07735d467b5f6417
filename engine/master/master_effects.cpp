/*
 * Runs plug-ins on the mixed signal: sends from mono buses into return pairs, then inserts that
 * pass the main pair back and forth with a second pair. Setters change the atomic slot tables,
 * recount the active slots and wait for the busy counter to fall to zero. The runs raise that
 * counter before they read a slot, which is what makes the wait meaningful. Creating the
 * per-master part hooks both runs into masterLinks, and deleting it unhooks them.
 */
#include "engine/master/master_effects.h"

#include <new>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "engine/threads/engine_threads.h"
#include "plugins/kit/orb_protocol.h"

namespace {

constexpr int32_t kWaitIdleSeconds = 1;

// A slot runs only when it holds a record and its flag is on. The two are separate, so emptying a
// slot through setSlotPlugin leaves its flag as it was, and a fitting record placed there later
// runs without another setSlotOn.
struct SlotTables {
    std::atomic<OrbPluginRecord*> insert[kSmMasterInserts] = {};
    std::atomic<bool> insertOn[kSmMasterInserts] = {};
    std::atomic<OrbPluginRecord*> send[kSmSendEffects] = {};
    std::atomic<bool> sendOn[kSmSendEffects] = {};
};
SlotTables slots;

SmMasterEffects* current() {
    SmMasterProcessor* master = smEngine.master;
    return master != nullptr ? master->effects : nullptr;
}

// The runs ask this before each slot, so a halt during a block stops the remaining plug-ins from
// starting.
bool tearingDown() {
    const SmMasterProcessor* master = smEngine.master;
    return master == nullptr || master->halted.load();
}

int32_t tableSize(bool isInsert) { return isInsert ? kSmMasterInserts : kSmSendEffects; }
std::atomic<OrbPluginRecord*>& pluginAt(bool isInsert, int32_t slot) {
    return isInsert ? slots.insert[slot] : slots.send[slot];
}
std::atomic<bool>& onAt(bool isInsert, int32_t slot) { return isInsert ? slots.insertOn[slot] : slots.sendOn[slot]; }

// The counts let a run return early without visiting its slots. With no master there is nothing to
// update; masterEffectsCreate counts the tables again at the next open.
void recount(SmMasterEffects* effects) {
    if (effects == nullptr) return;
    int32_t inserts = 0, sends = 0;
    for (int32_t i = 0; i < kSmMasterInserts; ++i) inserts += slotIsOn(true, i) ? 1 : 0;
    for (int32_t i = 0; i < kSmSendEffects; ++i) sends += slotIsOn(false, i) ? 1 : 0;
    effects->activeInserts.store(inserts);
    effects->activeSends.store(sends);
}

void waitIdle(SmMasterEffects* effects) {
    if (effects == nullptr) return;
    waitDeadlineStart(kWaitIdleSeconds);
    // The wait ends when no run is inside a slot or when the deadline has passed, whichever comes
    // first, so a plug-in that hangs cannot block the host's call forever.
    while (effects->busy.load() != 0 && waitDeadlineStep()) {
    }
}

// One plug-in call with the mixing thread's floating-point state given back afterwards.
void callProcess(OrbPluginRecord* r, bool replace, float** in, float** out, int32_t frames) noexcept {
    const FloatState mixing = saveFloatState();
    (replace ? r->processReplace : r->processAdd)(r, in, out, frames);
    restoreFloatState(mixing);
}

bool replaces(const OrbPluginRecord* r) { return (r->flags & canReplace) != 0 && r->processReplace != nullptr; }

}  // namespace

SmMasterEffects* masterEffectsCreate(int32_t frames) {
    void* memory = engineAlloc(sizeof(SmMasterEffects));
    if (memory == nullptr) return nullptr;
    auto* effects = new (memory) SmMasterEffects();
    effects->frames = frames;
    void* pair = engineAlloc(sizeof(SmBufferSet));
    if (pair != nullptr) effects->ownPair = new (pair) SmBufferSet(frames, 2, kTagMasterAlt);
    // A set whose buffers could not be allocated shows a count below 2. The partly built object
    // then goes through the normal delete, which accepts a missing pair.
    if (effects->ownPair == nullptr || effects->ownPair->count < 2) {
        masterEffectsDelete(effects);
        return nullptr;
    }
    recount(effects);
    masterLinks.runMasterInserts = runMasterInserts;
    masterLinks.runSendEffects = runSendEffects;
    return effects;
}

void masterEffectsDelete(SmMasterEffects* effects) {
    if (effects == nullptr) return;
    // The links go first, so that later blocks do not enter the runs while the pair is being
    // freed.
    masterLinks.runMasterInserts = nullptr;
    masterLinks.runSendEffects = nullptr;
    if (effects->ownPair != nullptr) {
        effects->ownPair->~SmBufferSet();
        engineFree(effects->ownPair);
    }
    effects->~SmMasterEffects();
    engineFree(effects);
}

bool masterRecordFits(const OrbPluginRecord* r, bool isInsert) {
    if (r == nullptr || r->outputCount < 2) return false;
    // The int32 that the classic record layout holds at byte 52: negative marks a plug-in
    // that only runs in an offline mixdown.
    if (!smEngine.offline && r->spareSetting1 < 0) return false;
    // A record with one input and two outputs fits a send slot, which is fed from a mono bus, but
    // not an insert slot, which needs a stereo input.
    return r->inputCount >= (isInsert ? 2 : 1);
}

int32_t setSlotPlugin(OrbPluginRecord* record, bool isInsert, int32_t slot) {
    if (slot < 0 || slot >= tableSize(isInsert)) return 0;
    // The new pointer must be stored before waitIdle: a run that starts afterwards finds the new
    // record, and the wait covers a run that may still hold the old one. The answer is 1 even when
    // the record did not fit and the slot was emptied.
    pluginAt(isInsert, slot).store(masterRecordFits(record, isInsert) ? record : nullptr);
    recount(current());
    waitIdle(current());
    return 1;
}

void setSlotOn(bool isInsert, int32_t slot, bool on) {
    if (slot >= 0 && slot < tableSize(isInsert)) {
        // An empty slot cannot be switched on, so the plug-in has to be placed first. The wait is
        // needed only when the flag really changed.
        const bool now = pluginAt(isInsert, slot).load() != nullptr && on;
        if (onAt(isInsert, slot).exchange(now) != now) waitIdle(current());
    }
    recount(current());
}

bool slotIsOn(bool isInsert, int32_t slot) {
    if (slot < 0 || slot >= tableSize(isInsert)) return false;
    return pluginAt(isInsert, slot).load() != nullptr && onAt(isInsert, slot).load();
}

// Unlike the setters, this does not wait for a run that is inside a slot.
void clearMasterSlots() {
    for (int32_t i = 0; i < kSmMasterInserts; ++i) {
        slots.insert[i].store(nullptr);
        slots.insertOn[i].store(false);
    }
    for (int32_t i = 0; i < kSmSendEffects; ++i) {
        slots.send[i].store(nullptr);
        slots.sendOn[i].store(false);
    }
    recount(current());
}

void runSendEffects(SmBufferSet* const* returnPairs, SmBufferSet* sendBuses, int32_t frames) noexcept {
    SmMasterEffects* effects = current();
    if (effects == nullptr || effects->activeSends.load() == 0 || sendBuses == nullptr) return;
    for (int32_t i = 0; i < kSmSendEffects && i < sendBuses->count && !tearingDown(); ++i) {
        // busy has to rise before the record is read. In the reverse order a setter could see zero
        // and let the host free the plug-in between the read and the call.
        ++effects->busy;
        OrbPluginRecord* r = slots.send[i].load(std::memory_order_acquire);
        SmBufferSet* target = returnPairs[i];
        if (r != nullptr && slots.sendOn[i].load() && target != nullptr && target->count >= 2 && r->processAdd != nullptr) {
            float* in[8];
            float* out[8];
            SmMasterProcessor* master = smEngine.master;
            // All eight pins start on the spare buffer, so a plug-in that touches pins 2 to 7
            // still gets real memory; what it leaves there is not used as its result.
            for (int32_t k = 0; k < 8; ++k) in[k] = out[k] = master->spareBuffer;
            in[0] = in[1] = sendBuses->buffers[i]->samples;   // the mono bus feeds both inputs
            out[0] = target->buffers[0]->samples;
            out[1] = target->buffers[1]->samples;
            callProcess(r, false, in, out, frames);
            target->buffers[0]->carriesSignal = true;
            target->buffers[1]->carriesSignal = true;
        }
        --effects->busy;
    }
    sendBuses->clearBlock();
    sendBuses->cleared = true;
}

SmBufferSet* runMasterInserts(SmBufferSet* mainPair, int32_t frames) noexcept {
    SmMasterEffects* effects = current();
    SmMasterProcessor* master = smEngine.master;
    if (mainPair == nullptr) return master != nullptr ? master->mainBus : nullptr;
    if (effects == nullptr || effects->activeInserts.load() == 0) return mainPair;
    SmBufferSet* from = mainPair;
    SmBufferSet* to = effects->ownPair;
    SmBufferSet* last = mainPair;
    // With slots 0 and 2 on, slot 0 reads the main pair and writes ownPair, then slot 2 reads
    // ownPair and writes the main pair, which is returned. With one slot on, ownPair is returned,
    // so the caller must not assume that the result is in mainBus.
    for (int32_t i = 0; i < kSmMasterInserts && !tearingDown(); ++i) {
        ++effects->busy;
        OrbPluginRecord* r = slots.insert[i].load(std::memory_order_acquire);
        if (r != nullptr && slots.insertOn[i].load()) {
            float* in[8];
            float* out[8];
            for (int32_t k = 0; k < 8; ++k) in[k] = out[k] = master->spareBuffer;
            in[0] = from->buffers[0]->samples;
            in[1] = from->buffers[1]->samples;
            out[0] = to->buffers[0]->samples;
            out[1] = to->buffers[1]->samples;
            const bool replace = replaces(r);
            // processAdd adds to what is already in the target, so old samples must go first: the
            // other pair still holds the previous stage's input or an earlier block. A replacing
            // plug-in overwrites them, and the clearing is saved.
            if (!replace && !to->cleared) to->clearBlock();
            if (replace || r->processAdd != nullptr) callProcess(r, replace, in, out, frames);
            to->cleared = false;
            last = to;
            to = from;
            from = last;
        }
        --effects->busy;
    }
    return last;
}

float sendEffectReturn(int32_t bus) {
    const SmMasterProcessor* master = smEngine.master;
    if (master == nullptr || master->effects == nullptr || bus < 0 || bus >= kSmSendEffects) return 0.0f;
    // An off or empty slot answers 0 whatever level is stored; the stored level itself is kept for
    // when the effect is on again.
    return slotIsOn(false, bus) ? master->sendReturnLevel[bus] : 0.0f;
}
