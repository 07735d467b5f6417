/*
 * Lets the host change what surrounds the channel mix: send return levels and ports, procedures
 * run within each block, and its own sample blocks as extra buses. The calls write straight into
 * the master's fields, which the mix reads on its next use. A host bus sits in two lists:
 * hostBuses owns the memory, while extraBuses is the chain that gives it a bus number. Removing a
 * bus takes it out of the chain only, and releaseHostBuses frees the memory with the master.
 */
#include "engine/master/master_buses.h"

#include <new>

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/strip/track_manager.h"
#include "engine/threads/engine_threads.h"

namespace {

SmMasterProcessor* openMaster() { return engineIsOpen() ? smEngine.master : nullptr; }

void rebuildAllSends() {
    SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr) return;
    for (int32_t c = 0; c < m->channelCount; ++c) m->channels[c]->strip.rebuildSends();
    const int32_t submixers = m->submixerCount.load();
    for (int32_t i = 0; i < submixers; ++i)
        if (SmChannelStrip* s = m->submixers[i]) s->rebuildSends();
}

// Submixer input buses share the extra chain with host buses, so this check keeps
// SM_removeExternalBus from unlinking a bus that the host did not add.
bool isHostBus(const SmMasterProcessor& master, const SmBuffer* bus) {
    for (int32_t i = 0; i < master.hostBusCount; ++i)
        if (master.hostBuses[i] == bus) return true;
    return false;
}

// A bus that is in hostBuses but not in extraBuses has been removed, and its entry may be taken
// again.
bool isLinked(const SmMasterProcessor& master, const SmBuffer* bus) {
    for (int32_t i = 0; i < master.extraBusCount; ++i)
        if (master.extraBuses[i] == bus) return true;
    return false;
}

}  // namespace

void setSendReturnLevel(int32_t bus, float level) {
    SmMasterProcessor* master = smEngine.master;
    if (master == nullptr || bus < 0 || bus >= kSmSendBuses) return;
    master->sendReturnLevel[bus] = level;
    rebuildAllSends();
}

void setSendBusPort(int32_t bus, int32_t port) {
    SmMasterProcessor* master = smEngine.master;
    if (master == nullptr || bus < 0 || bus >= kSmSendBuses || port < 0 || port >= master->outputPorts) return;
    // Ports pair up as port / 2, so port 5 selects outputBus[2]. The effect returns in stereo into
    // that pair, while sendTargetPort keeps the 5 for SM_getFxBus to answer.
    SmBufferSet* pair = master->outputBus[port / 2];
    if (pair == nullptr) return;
    master->sendTargetBus[bus] = pair;
    master->sendTargetPort[bus] = port;
}

int32_t externalBusCount() {
    const SmMasterProcessor* master = smEngine.master;
    return master != nullptr ? master->extraBusCount : 0;
}

void releaseHostBuses(SmMasterProcessor& master) {
    for (int32_t i = 0; i < master.hostBusCount; ++i) {
        // The object was built by placement new in engineAlloc memory, so it needs the explicit
        // destructor call and then engineFree.
        master.hostBuses[i]->~SmBuffer();
        engineFree(master.hostBuses[i]);
        master.hostBuses[i] = nullptr;
    }
    master.hostBusCount = 0;
}

// Exports.

int32_t SM_setPreChannelsProc(SmHostProcedure procedure) {
    SmMasterProcessor* master = smEngine.master;
    if (master == nullptr) return 0;
    master->preChannelsProc = procedure;
    return 1;
}

int32_t SM_addProcess(SmHostProcedure procedure) {
    SmMasterProcessor* master = smEngine.master;
    if (master == nullptr || master->processCount >= kSmMaxProcesses) return 0;
    // The entry is filled before the count rises, so the mix does not step onto an unset slot. The
    // list accepts duplicates, and SM_removeProcess takes out the first match only.
    master->processList[master->processCount] = procedure;
    ++master->processCount;
    return 1;
}

int32_t SM_removeProcess(SmHostProcedure procedure) {
    SmMasterProcessor* master = smEngine.master;
    if (master == nullptr) return 0;
    int32_t at = 0;
    while (at < master->processCount && master->processList[at] != procedure) ++at;
    if (at == master->processCount) return 0;
    // The audio thread skips the whole list while it is being moved up.
    ++master->removing;
    // Removing A from A, B, C gives B, C, C; the count then drops to 2 and the last entry becomes
    // null. The order of the remaining procedures is kept.
    for (; at + 1 < master->processCount; ++at) master->processList[at] = master->processList[at + 1];
    --master->processCount;
    master->processList[master->processCount] = nullptr;
    --master->removing;
    return 1;
}

void* SM_addExternalBus(float* samples) {
    SmMasterProcessor* master = openMaster();
    if (master == nullptr || master->extraBusCount >= kSmMaxExtraBuses) return nullptr;
    // The entry of a removed bus is taken again. Strips routed to it may still hold the node,
    // so it is made anew in place while the mix waits, never freed under them.
    for (int32_t i = 0; i < master->hostBusCount; ++i) {
        SmBuffer* bus = master->hostBuses[i];
        if (isLinked(*master, bus)) continue;
        lockEngine();
        bus->~SmBuffer();
        new (bus) SmBuffer(smEngine.blockSize, kTagExternal, samples);
        const bool linked = bus->samples != nullptr && master->addExtraBus(bus);
        unlockEngine();
        return linked ? bus : nullptr;
    }
    if (master->hostBusCount >= kSmMaxExtraBuses) return nullptr;
    void* memory = engineAlloc(sizeof(SmBuffer));
    if (memory == nullptr) return nullptr;
    auto* bus = new (memory) SmBuffer(smEngine.blockSize, kTagExternal, samples);
    // This new node has not been handed to anyone yet, so on failure it can be freed at once,
    // unlike a bus that was linked before.
    if (bus->samples == nullptr || !master->addExtraBus(bus)) {
        bus->~SmBuffer();
        engineFree(bus);
        return nullptr;
    }
    master->hostBuses[master->hostBusCount++] = bus;
    return bus;
}

// An unlinked bus stays allocated until the master goes (or the next add takes its entry): a
// strip routed to it may still hold its pointer.
int32_t SM_removeExternalBus(float* samples) {
    SmMasterProcessor* master = openMaster();
    if (master == nullptr || samples == nullptr) return 0;
    for (int32_t i = 0; i < master->extraBusCount; ++i) {
        SmBuffer* bus = master->extraBuses[i];
        // The host names a bus by its sample pointer, not by the node that SM_addExternalBus
        // returned. The answer is the number of buses still in the chain.
        if (bus->samples != samples || !isHostBus(*master, bus)) continue;
        master->removeExtraBus(bus);
        return master->extraBusCount;
    }
    return 0;
}

int32_t SM_setFxBus(int32_t bus, int32_t port) {
    SmMasterProcessor* master = openMaster();
    if (master == nullptr || bus < 0 || bus >= kSmSendBuses || SM_getOutputPort(port) < 0) return 0;
    setSendBusPort(bus, port);
    return 1;
}

int32_t SM_getFxBus(int32_t bus) {
    const SmMasterProcessor* master = openMaster();
    if (master == nullptr || bus < 0 || bus >= kSmSendBuses) return 0;
    return master->sendTargetPort[bus];
}

int32_t SM_getAudioProcessYs(int32_t* a, int32_t* b) {
    const SmMasterProcessor* master = smEngine.master;
    if (master == nullptr) return 0;
    // Both figures are in microseconds and change only while the time test is on. processHalf
    // stores the same average in both.
    if (a != nullptr) *a = master->halfLoad[0];
    if (b != nullptr) *b = master->halfLoad[1];
    return 1;
}
