/*
 * Builds the list of DirectSound outputs the driver works with and keeps the stored port order in
 * step with it. The set-up method runs the others in a fixed sequence: enumerate, load stored
 * settings, reorder, make sure a port is active, choose the sync reference, adjust for certain
 * cards, write back. They share the options word and the records, which are edited in place, so
 * each step sees what the earlier ones changed. The version check stands apart and touches only
 * stored values.
 */
#include "drivers/dsound/port_lists.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

namespace dravdx {

namespace {

const char* orderValueName(uint16_t kind) { return (kind & kKindDirectSound) ? "DSOUND Ports" : "MME Ports"; }

// Reads at most room bytes, so a name that fills its field without a terminator is still handled.
std::string lower(const char* text, size_t room) {
    std::string s(text, strnlen(text, room));
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Returns 0 on success and a nonzero code otherwise. The enumeration's own result is not looked
// at: an empty output list, or the DirectSound option being off, ends the set-up before any port
// setting is read or written.
int32_t DxPortLists::setUpPorts(const char* versionText) {
    enumerator.reset(new (std::nothrow) DsEnumerator);
    blockManager.reset(new (std::nothrow) BlockManager);
    if (!enumerator || !blockManager) return static_cast<int32_t>(0xFE1E0001u);
    const int32_t made = blockManager->init(kStreamCapacity);
    if (made < 0) return made;

    uint32_t rate = 44100;
    // Only these two bits are replaced by the stored ones; the rest, such as kOptNoCardRules, stay
    // as the caller set them.
    options = (options & ~(kOptDsOutputs | kOptHardwareOnly)) | store_.readDriverSettings(versionText, rate);
    sampleRate = rate;
    const bool cardRules = !(options & kOptNoCardRules);
    blockManager->flag = (options & kOptBlockFlag) ? 1 : 0;

    coreInputs = coreOutputs = nullptr;
    PortList& outputs = lists[2];
    enumerator->enumeratePorts(kKindDsOutput, outputs, (options & kOptHardwareOnly) != 0);
    if ((options & kOptDsOutputs) && outputs.count > 0) coreOutputs = &outputs;
    else return static_cast<int32_t>(0xFE1E0600u);

    for (PortList& list : lists)
        if (list.count > 0) store_.readPortSettings(list.kind, list);

    // Reordering comes before activation, so that when no port is active the default falls on the
    // first port of the user's order, not of the enumeration.
    applyStoredOrder(coreOutputs);
    if (ensureActivePort(coreOutputs, true) > 0) store_.writeAlert(store_.readAlert() & ~0x2u);
    markSyncReference(coreInputs, coreOutputs);
    if (cardRules) {
        applyCardQuirks(coreInputs);
        applyCardQuirks(coreOutputs);
        store_.writeSampleRate(sampleRate);
    }
    storePortOrder(coreOutputs, cardRules);
    if (!(coreOutputs->kind & kKindDirectSound)) options &= ~kOptDsOutputs;
    return 0;
}

// Sorts the records by the stored bytes, one per port. With no readable order the list stays as
// enumerated and the result is still 0.
int32_t DxPortLists::applyStoredOrder(PortList* list) {
    if (!list) return -1;
    if (list->count == 0) return -2;
    const char* direction = SettingsStore::directionKey(list->kind);
    const int size = store_.valueSize(direction, orderValueName(list->kind));
    if (size <= 0) return 0;
    uint8_t stored[256] = {};
    const uint32_t wanted = static_cast<uint32_t>(std::min(size, 256));
    if (store_.readValue(direction, orderValueName(list->kind), plat::reg::Type::Binary, stored, wanted) != 0) return 0;
    const int length = std::min(size, kMaxListRecords);

    auto* order = new (std::nothrow) DravPortRecord[kMaxListRecords];
    // Without scratch memory the order stays unchanged and the first port is made active.
    if (!order) {
        list->records[0].active = 1;
        return static_cast<int32_t>(kErrReorderNoMemory);
    }
    for (uint16_t i = 0; i < list->count; ++i) list->records[i].usedMark = 0;
    int placed = 0;
    for (int b = 0; b < length && placed < list->count; ++b) {
        const uint8_t byte = stored[b];
        // Bit 7 picks the prefix and the low six bits the number: 0x83 is port 3 under "DS_".
        const std::string name = SettingsStore::portKeyName(byte & 0x3F, (byte & 0x80) ? "DS_" : "MME_");
        DravPortRecord identity;
        if (store_.readPortIdentity(list->kind, identity, name.c_str()) < 1) continue;
        for (uint16_t i = 0; i < list->count; ++i) {
            DravPortRecord& r = list->records[i];
            // The mark lets a record be placed only once, so a repeated byte cannot duplicate it;
            // of two records that compare equal, a second byte takes the second.
            if (r.usedMark || compareRecords(r, identity) != 0) continue;
            r.usedMark = 1;
            order[placed++] = r;
            break;
        }
    }
    // Devices the stored order does not name follow in enumeration order: with A, B, C found and
    // only C stored, the result is C, A, B.
    for (uint16_t i = 0; i < list->count; ++i)
        if (!list->records[i].usedMark) order[placed++] = list->records[i];
    std::copy(order, order + list->count, list->records);
    delete[] order;
    return 0;
}

int32_t DxPortLists::storePortOrder(PortList* list, bool mayActivate) {
    if (!list) return -1;
    if (list->count == 0) return -2;
    uint8_t bytes[kMaxListRecords] = {};
    int appended = 0;
    int active = 0;
    for (uint16_t i = 0; i < list->count && appended < kMaxListRecords; ++i) {
        DravPortRecord& r = list->records[i];
        uint16_t number = 0;
        if (!store_.findPortSubkey(list->kind, r, number)) continue;
        if (r.active) ++active;
        // Same layout as applyStoredOrder decodes.
        bytes[appended++] = static_cast<uint8_t>((number & 0x3F) | ((r.kind & kKindDirectSound) ? 0x80 : 0));
    }
    store_.writeBinary(SettingsStore::directionKey(list->kind), orderValueName(list->kind), bytes,
                       std::min<uint32_t>(list->count, kMaxListRecords));
    // Done before the records are written, so they go out with the new active state. Input lists
    // are never given a default here.
    if (!(list->kind & kKindInput) && active == 0 && mayActivate) list->records[0].active = 1;
    for (uint16_t i = 0; i < list->count; ++i) store_.writePortSettings(list->kind, list->records[i]);
    return 0;
}

// Returns how many ports are active, which may exceed one; 0 for a null list.
int DxPortLists::ensureActivePort(PortList* list, bool mayActivate) {
    if (!list) return 0;
    int active = 0;
    for (uint16_t i = 0; i < list->count; ++i)
        if (list->records[i].active) ++active;
    if (list->count > 0 && active == 0 && mayActivate) {
        list->records[0].active = 1;
        active = 1;
    }
    return active;
}

// Marks the first active port of the list the option selects. If that list is null or has none
// active, the outputs serve instead and the input option is cleared, as happens when inputs are
// requested but inputList is null.
void DxPortLists::markSyncReference(PortList* inputList, PortList* outputList) {
    PortList* sync = (options & kOptInputsReference) ? inputList : outputList;
    uint16_t remembered = sync ? sync->kind : 0;
    bool marked = false;
    if (sync) {
        for (uint16_t i = 0; i < sync->count; ++i) {
            if (!sync->records[i].active) continue;
            sync->records[i].syncReference = 1;
            marked = true;
            break;
        }
    }
    if (!marked && outputList && outputList->count > 0) {
        for (uint16_t i = 0; i < outputList->count; ++i)
            if (outputList->records[i].active) outputList->records[i].syncReference = 1;
        remembered = 0;
    }
    if (remembered & kKindInput) options |= kOptInputsReference;
    else options &= ~kOptInputsReference;
}

// Matches lower-case fragments anywhere in the device name. The option bits hold for the whole
// driver, while the 4096 frames apply to the matching record alone and override its stored size.
void DxPortLists::applyCardQuirks(PortList* list) {
    if (!list) return;
    for (uint16_t i = 0; i < list->count; ++i) {
        DravPortRecord& r = list->records[i];
        const std::string name = lower(r.deviceName, sizeof r.deviceName);
        if (name.find("sb16") != std::string::npos || name.find("awe") != std::string::npos) options &= ~kOptCardSb;
        if (name.find("dal") != std::string::npos) {
            options &= ~kOptCardBuffers;
            r.bufferFrames = 4096;
        }
    }
}

// Returns 1 only when no version is stored and the driver has one, otherwise 0.
int DxPortLists::checkSettingsVersion(const char* ownVersion) {
    char stored[33];
    if (!store_.readText(nullptr, "Version", stored, 32)) stored[0] = '\0';
    const char* own = ownVersion ? ownVersion : "";
    // Versions compare as text, not numbers: "1.10" sorts before "1.2". Against "1.2", a stored
    // "1.1" goes on to the deletions below, while "1.3" returns here.
    if (std::strcmp(stored, own) >= 0) return 0;
    if (!stored[0]) return 1;
    if (std::strcmp(stored, "0.10") <= 0) return 0;
    for (const char* direction : {"Inputs", "Outputs"}) {
        store_.deleteValue(direction, "Audio Buffer");
        store_.deleteValue(direction, "Last Port");
    }
    return 0;
}

}  // namespace dravdx
