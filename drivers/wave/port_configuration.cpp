/*
 * Builds the driver's configuration from the present wave devices and the registry, and manages
 * the presets. loadConfiguration is the main path: it lists the devices, lays stored values and
 * order over them, lets a fitting preset override them, settles which ports are active, then saves
 * and probes. Presets are subkeys of the preferences key, whose default value names the current
 * one. The driver key and the presets are both reached through WaveSettingsStore, so reorderList
 * and saveListOrder work on either, depending on the store's path.
 */
#include "drivers/wave/port_configuration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/wave_devices.h"
#include "platform/registry/registry.h"

namespace reg = plat::reg;

namespace {

// Set in a list's direction word; it selects which order value is read and written.
constexpr uint16_t kDirectSoundList = 0x8000;
constexpr uint8_t kDirectSoundKeyBit = 0x80;
// Masked out of order bytes both when reading and when writing, so 0x41 and 0x01 name the same
// port key.
constexpr uint8_t kIgnoredOrderBit = 0x40;

// Closes the handle at the end of the scope. Code that closes it earlier must clear k, and a copy
// would close the same handle twice.
struct Key {
    reg::KeyRef k;
    ~Key() {
        if (k) reg::close(k);
    }
};

const char* directionKey(uint16_t direction) { return (direction & kDirInput) ? "Inputs" : "Outputs"; }
const char* orderValueName(const PortList& list) {
    return (list.direction & kDirectSoundList) ? "DSOUND Ports" : "MME Ports";
}

// Opens the preferences key, creating it when it is missing.
bool openPreferences(Key& key, bool create) {
    if (reg::open(reg::local_machine, kPreferencesPath, reg::Access::ReadWrite, &key.k) == plat::Error::Success)
        return true;
    return create && reg::create(reg::local_machine, kPreferencesPath, reg::Access::ReadWrite, &key.k) ==
                         plat::Error::Success;
}

bool forgetCurrentPreset() {
    Key prefs;
    if (!openPreferences(prefs, false)) return false;
    const plat::Error e = reg::delete_value(prefs.k, "");
    // A value that is already absent counts as forgotten; a missing preferences key does not.
    return e == plat::Error::Success || e == plat::Error::FileNotFound;
}

// The name is stored with its terminator: a one-letter name would otherwise read as none.
bool setCurrentName(reg::KeyRef prefs, const char* name, size_t length) {
    // The copy provides a terminator right after `length` characters, which the source need not
    // have there. "A" is written as 2 bytes, and readCurrentPresetName takes 1 byte or less as no
    // name.
    std::string text(name, length);
    return reg::set(prefs, "", reg::Type::Text, text.c_str(), uint32_t(length + 1)) == plat::Error::Success;
}

bool makePresetCurrent(const char* name) {
    Key prefs;
    if (!openPreferences(prefs, true)) return false;
    return setCurrentName(prefs.k, name, std::strlen(name));
}

// A store whose path is the preset's key.
bool presetStore(WaveSettingsStore& store, const char* name) {
    if (!name || !*name) return false;
    store.root = reg::local_machine;
    return store.setPath(kPreferencesPath, name) == 0;
}

// The name is relative to the store's path, or to its root while the path is empty. The new key's
// handle is closed again on return.
bool makeSubkey(WaveSettingsStore& store, const char* name) {
    Key k;
    return reg::create(store.root, store.path.empty() ? std::string(name) : store.path + "\\" + name,
                       reg::Access::ReadWrite, &k.k) == plat::Error::Success;
}

// One byte value; `present` says whether it is there with one byte of binary type.
uint8_t readByteValue(WaveSettingsStore& store, const char* subkey, const char* name, uint8_t fallback,
                      bool* present = nullptr) {
    uint8_t v = 0;
    // The size is checked as well as the read, so a longer value under this name yields the
    // fallback and not its first byte.
    const bool ok = store.readValue(subkey, name, reg::Type::Binary, &v, 1) == 0 && store.valueSize(subkey, name) == 1;
    if (present) *present = ok;
    return ok ? v : fallback;
}

// The list's order bytes under the store's path (at most kMaxOrderBytes of them). -1 when
// there is no order value of binary type; *storedLength the value's whole length.
int readOrderBytes(WaveSettingsStore& store, const PortList& list, uint8_t bytes[kMaxOrderBytes], int* storedLength) {
    const char* sub = directionKey(list.direction);
    const int size = store.valueSize(sub, orderValueName(list));
    if (size < 0) return -1;
    // One spare byte keeps data() usable for an empty order value.
    std::vector<uint8_t> all(size_t(size) + 1);
    if (store.readValue(sub, orderValueName(list), reg::Type::Binary, all.data(), uint32_t(size)) != 0) return -1;
    *storedLength = size;
    // The bytes handed back are capped, but *storedLength is not: reorderList compares the full
    // length with the number of devices.
    const int n = std::min(size, kMaxOrderBytes);
    std::copy(all.begin(), all.begin() + n, bytes);
    return n;
}

// The preset's stored record for a present port: its settings, with the present device's
// identity, channels, format and driver key kept.
void takePresetValues(WaveSettingsStore& preset, uint16_t direction, const char* presetKey, WavePortSettings& record) {
    // Reads into a copy, so a failed read leaves the record as it was. Only the fields assigned
    // below cross over; a new setting that presets should carry has to be added here.
    WavePortSettings values = record;
    std::snprintf(values.keyName, sizeof values.keyName, "%s", presetKey);
    values.active = 0;
    if (preset.readPortValues(direction, values) != 1) return;
    record.active = values.active;
    record.bufferCount = values.bufferCount;
    std::copy(std::begin(values.bufferFrames), std::end(values.bufferFrames), record.bufferFrames);
    record.latencyOffset = values.latencyOffset;
    std::memcpy(record.aliasName, values.aliasName, sizeof record.aliasName);
}

// Puts the list's records in the order stored under the store's path: the named ports first,
// each matched by identity to the first unmatched record, then the rest in their present
// order. With `fromPreset`, matched records take the preset's values. *matched: whether any
// record was matched.
uint32_t reorderList(WaveSettingsStore& store, PortList& list, bool fromPreset, int* mismatches, bool* matched) {
    // Works in a scratch array and copies back at the end, so list.records keeps its old order
    // while it is searched. The store's path decides whose order is applied, the driver's or a
    // preset's.
    if (matched) *matched = false;
    uint8_t order[kMaxOrderBytes];
    int storedLength = 0;
    const int n = readOrderBytes(store, list, order, &storedLength);
    if (n < 0) return 0;
    // Counted before the early return below: 3 stored bytes for 4 present devices is a mismatch,
    // and so is an empty order value with devices present. A missing order value has already
    // returned and does not count.
    if (mismatches && storedLength != list.count) ++*mismatches;
    if (n == 0 || !list.records || list.count == 0) return 0;
    std::unique_ptr<WavePortSettings[]> work(new (std::nothrow) WavePortSettings[kMaxWaveDevices]);
    if (!work) {
        // Without memory the order stays as it is, but the first port is made active so that the
        // list is not left without one.
        list.records[0].active = 1;
        return kErrNoReorderMemory;
    }
    // Limits the work to the size of the scratch array; records beyond it keep their places. Each
    // record is placed once, so `placed` cannot pass `count`.
    const uint16_t count = std::min<uint16_t>(list.count, kMaxWaveDevices);
    for (uint16_t i = 0; i < count; ++i) list.records[i].matched = 0;
    uint16_t placed = 0;
    for (int b = 0; b < n; ++b) {
        // The DirectSound bit 0x80 is kept, as it belongs to the key number.
        const uint8_t number = order[b] & uint8_t(~kIgnoredOrderBit);
        WavePortSettings stored = emptyPortRecord();
        const std::string keyName = WaveSettingsStore::portKeyName(number);
        std::snprintf(stored.keyName, sizeof stored.keyName, "%s", keyName.c_str());
        // An order byte whose key has no readable identity is skipped and takes no place.
        if (store.readPortIdentity(list.direction, stored) != 0) continue;
        for (uint16_t i = 0; i < count; ++i) {
            WavePortSettings& r = list.records[i];
            // The matched mark lets identical devices pair up with separate stored entries one
            // after another, instead of both entries taking the first device.
            if (r.matched || comparePortIdentity(stored, r) != 0) continue;
            r.matched = 1;
            work[placed] = r;
            if (fromPreset) takePresetValues(store, list.direction, keyName.c_str(), work[placed]);
            ++placed;
            if (matched) *matched = true;
            break;
        }
    }
    // With devices A, B, C and a stored order naming C, then A, the result is C, A, B.
    for (uint16_t i = 0; i < count; ++i)
        if (!list.records[i].matched) work[placed++] = list.records[i];
    std::copy(work.get(), work.get() + placed, list.records);
    return 0;
}

// The option switches stored in a preset, with the defaults of missing ones; nothing written.
int32_t readPresetOptions(WaveSettingsStore& preset) {
    int32_t options = 0;
    if (readByteValue(preset, nullptr, "Full Duplex", 1)) options |= kOptFullDuplex;
    // Inverted: a stored 0, which is also the default, sets the outputs-first option.
    if (readByteValue(preset, nullptr, "Init Order", 0) == 0) options |= kOptOutputsFirst;
    // Two independent bits: 3 sets both options, 0 neither.
    const uint8_t sync = readByteValue(preset, nullptr, "Sync Method", 1);
    if (sync & 1) options |= kOptDevicePositions;
    if (sync & 2) options |= kOptInputsReference;
    if (readByteValue(preset, nullptr, "OpenDevsFirst", 1)) options |= kOptOpenDevicesFirst;
    if (readByteValue(preset, nullptr, "MaxSampleWidth", 0)) options |= kOptMaxSampleWidth;
    return options;
}

// A factory global preset's values (those of its first port) given to every port of the list.
int applyFactoryValues(WaveSettingsStore& preset, PortList& list) {
    const std::string key = std::string(directionKey(list.direction)) + "\\" + WaveSettingsStore::portKeyName(0, "MME_");
    const char* k = key.c_str();
    if (preset.keyExists(k) != 1) return -3;
    const uint8_t status = readByteValue(preset, k, "Status", 0);
    int32_t sizes[kRateEntries] = {};
    if (preset.readValue(k, "Buffersize [Sample]", reg::Type::Binary, sizes, sizeof sizes) != 0 ||
        preset.valueSize(k, "Buffersize [Sample]") != int(sizeof sizes))
        std::fill(std::begin(sizes), std::end(sizes), 0);
    defaultBufferSizes(sizes, kRateEntries);
    uint8_t buffers = readByteValue(preset, k, "Audio Buffer", 0);
    // A missing or zero count becomes 5, and the clamp handles the rest: 2 becomes 3, 200 becomes
    // 16.
    if (buffers == 0) buffers = 5;
    buffers = std::clamp<uint8_t>(buffers, 3, 16);
    uint32_t raw = 0;
    int32_t latency = 0;
    if (preset.readValue(k, "Latency", reg::Type::Dword, &raw, sizeof raw) == 0 && preset.valueSize(k, "Latency") == 4)
        latency = static_cast<int32_t>(raw);
    const int64_t eighth = sizes[kRateCount - 1];
    const int64_t high = int64_t(buffers) * eighth;
    // An offset outside the range is dropped to 0, not clamped. With 5 buffers of 1024, outputs
    // accept -5120 to 5120 and inputs -1024 to 5120, so -2000 is kept for outputs and becomes 0
    // for inputs. The 64-bit arithmetic keeps the product from overflowing.
    const int64_t low = (list.direction & kDirInput) ? -eighth : -high;
    if (latency < low || latency > high) latency = 0;
    for (uint16_t i = 0; list.records && i < list.count; ++i) {
        WavePortSettings& r = list.records[i];
        // The first port is active in any case; bit 1 of the status decides for all the others.
        r.active = i == 0 ? 1 : ((status & 2) ? 1 : 0);
        r.bufferCount = buffers;
        r.latencyOffset = latency;
        std::copy(std::begin(sizes), std::end(sizes), r.bufferFrames);
    }
    limitActivePorts(&list);
    return 0;
}

// Writes a list into the preset at the store's path: port keys made where missing, the order
// and every port's values. The list's records keep their driver keys.
int writeListIntoPreset(WaveSettingsStore& preset, const PortList& list) {
    if (!makeSubkey(preset, directionKey(list.direction))) return -2;
    std::unique_ptr<WavePortSettings[]> copies(new (std::nothrow) WavePortSettings[list.count ? list.count : 1]);
    if (!copies) return -1;
    PortList copy = list;
    copy.records = copies.get();
    for (uint16_t i = 0; i < list.count; ++i) {
        WavePortSettings& r = copies[i] = list.records[i];
        // The driver's key name means nothing in the preset, so it is cleared before portKeyFor
        // looks for the preset's own.
        r.keyName[0] = '\0';
        r.keyNumber = 0;
        // No key found, but a name filled in: that key is created and given the port's identity.
        // This must happen before saveListOrder, which leaves ports without a key out of the
        // order.
        if (!preset.portKeyFor(list.direction, r) && r.keyName[0]) {
            const std::string sub = std::string(directionKey(list.direction)) + "\\" + r.keyName;
            if (!makeSubkey(preset, sub.c_str())) return -2;
            preset.writePortIdentity(list.direction, r);
        }
    }
    // False: a preset may be stored with no active output, so none is forced on.
    saveListOrder(preset, copy, false);
    return 0;
}

}  // namespace

// ---- presets ----

int readCurrentPresetName(char* text, uint32_t size) {
    // Answers 0 with the stored name, 1 with the label for custom settings when no name is stored,
    // and -1 on failure, with the text empty if there is a buffer. Callers must check the result,
    // since the label looks like a name.
    if (!text || size == 0) return -1;
    text[0] = '\0';
    Key prefs;
    if (!openPreferences(prefs, true)) return -1;
    char name[129] = {};
    // One byte less than the zeroed buffer, so the name is terminated even if the stored text is
    // not.
    uint32_t got = 128;
    reg::Type type = reg::Type::None;
    const plat::Error e = reg::query(prefs.k, "", &type, name, &got);
    const size_t length = e == plat::Error::Success && type == reg::Type::Text ? strnlen(name, got) : 0;
    if (e != plat::Error::Success || got <= 1 || length == 0) {
        std::snprintf(text, size, "%s", kCustomPresetName);
        return 1;
    }
    const size_t n = std::min<size_t>(length, size - 1);
    std::memcpy(text, name, n);
    text[n] = '\0';
    return 0;
}

int storeCurrentPresetName(const PresetList* list) {
    if (!list) return -1;
    Key prefs;
    if (!openPreferences(prefs, false)) return -2;
    const int32_t i = list->current;
    // Entry 0 stands for custom settings, which are stored as no name at all.
    if (i == 0) {
        const plat::Error e = reg::delete_value(prefs.k, "");
        return e == plat::Error::Success || e == plat::Error::FileNotFound ? 0 : -3;
    }
    // An index outside the list leaves the stored name alone and still counts as success.
    if (i < 0 || i >= list->count || !list->entries) return 0;
    const char* name = list->entries[i].name;
    return setCurrentName(prefs.k, name, strnlen(name, kPresetNameBytes - 1)) ? 0 : -3;
}

// Entry 0 is the custom entry, and the presets follow from index 1 in byte order, so "Zoom" comes
// before "alpha". The caller releases the entries with freePresetList.
int loadPresetList(PresetList* list) {
    if (!list) return -1;
    *list = PresetList{};
    char current[kPresetNameBytes];
    readCurrentPresetName(current, sizeof current);
    Key prefs;
    if (!openPreferences(prefs, true)) return -2;
    std::vector<std::string> names;
    try {
        std::string name;
        // The first enumeration result other than success ends the list, whatever its cause.
        for (uint32_t i = 0; reg::enum_subkey(prefs.k, i, &name) == plat::Error::Success; ++i) names.push_back(name);
    } catch (const std::bad_alloc&) {
        return -3;
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    auto* entries = new (std::nothrow) PresetEntry[names.size() + 1]();
    if (!entries) return -3;
    entries[0].index = 0;
    std::snprintf(entries[0].name, kPresetNameBytes, "%s", kCustomPresetName);
    WaveSettingsStore store;
    for (size_t i = 0; i < names.size(); ++i) {
        PresetEntry& e = entries[i + 1];
        e.index = int32_t(i + 1);
        std::snprintf(e.name, kPresetNameBytes, "%s", names[i].c_str());
        if (presetStore(store, names[i].c_str())) e.usage = readByteValue(store, nullptr, "Usage", 0);
    }
    list->entries = entries;
    list->count = int32_t(names.size() + 1);
    list->last = list->count - 1;
    list->separatorAfter = 0;
    // The label returned when no preset is current equals entry 0's name, so the custom entry is
    // found by the same comparison.
    for (int32_t i = 0; i < list->count; ++i)
        if (std::strcmp(entries[i].name, current) == 0) list->current = i;
    return 0;
}

int freePresetList(PresetList* list) {
    if (!list) return -1;
    delete[] list->entries;
    *list = PresetList{};
    return 0;
}

// Answers -1 without a preferences key, 0 when there is no such preset, 1 for a preset whose Usage
// is 0 and 2 for one with another Usage. *index is written only for 1 and 2, and is -1 when the
// preset exists but is not in the list, or no list is given.
int findPreset(const PresetList* list, int32_t* index, const char* name) {
    Key prefs;
    if (!openPreferences(prefs, false)) return -1;
    if (!name || !*name) return 0;
    Key preset;
    if (reg::open(prefs.k, name, reg::Access::Read, &preset.k) != plat::Error::Success) return 0;
    int32_t at = -1;
    for (int32_t i = 1; list && list->entries && i < list->count; ++i)
        if (strcasecmp(list->entries[i].name, name) == 0) {
            at = i;
            break;
        }
    if (index) *index = at;
    WaveSettingsStore store;
    return presetStore(store, name) && readByteValue(store, nullptr, "Usage", 0) != 0 ? 2 : 1;
}

int savePreset(const PortList& inputs, const PortList& outputs, int32_t options, const char* name) {
    // A backslash would put the preset into another preset's tree.
    if (!name || !*name || std::strchr(name, '\\') || std::strlen(name) >= size_t(kPresetNameBytes)) return -2;
    try {
        WaveSettingsStore store;
        if (store.openDriverKey(reg::local_machine, kClsidDravMme) != 0) return -2;
        // Moves the store from the driver key to the preferences key; after createKey the
        // following writes go into the preset.
        if (store.setPath(kPreferencesPath, nullptr) != 0) return -1;
        if (store.createKey(name) != 0) return -2;
        bool present = false;
        readByteValue(store, nullptr, "Usage", 0, &present);
        // An existing Usage is kept, so saving over a preset does not change its kind.
        if (!present) store.writeByte(nullptr, "Usage", 0);
        for (const PortList* list : {&inputs, &outputs})
            if (const int e = writeListIntoPreset(store, *list); e != 0) return e;
        store.writeOptions(uint32_t(options), 0, false);
        return makePresetCurrent(name) ? 0 : -2;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int deleteCurrentPreset(const PresetList* list) {
    // Index 0, the custom entry, has no key and cannot be deleted.
    if (!list || !list->entries || list->current <= 0 || list->current >= list->count) return -1;
    Key prefs;
    if (!openPreferences(prefs, false)) return -2;
    // The name goes before the key, so it never points at a deleted preset; if the deletion fails,
    // the name is gone all the same.
    reg::delete_value(prefs.k, "");
    WaveSettingsStore store;
    if (!presetStore(store, list->entries[list->current].name)) return -3;
    if (store.keyExists(nullptr) != 1) return -3;
    return store.deleteCurrentKey() == 0 ? 0 : -3;
}

// Answers -2 when the preset does not exist; otherwise 0, 1 or 2, the number of lists in which a
// port was matched. A Usage of 2 or more takes the factory path, which answers 1. The options are
// read even if no port matched.
int applyPreset(PortList& inputs, PortList& outputs, int32_t* options, const char* name) {
    WaveSettingsStore store;
    if (!presetStore(store, name) || store.keyExists(nullptr) != 1) return -2;
    bool present = false;
    const uint8_t usage = readByteValue(store, nullptr, "Usage", 0, &present);
    if (!present) store.writeByte(nullptr, "Usage", 0);
    int answer = 0;
    if (usage < 2) {
        for (PortList* list : {&inputs, &outputs}) {
            bool matched = false;
            reorderList(store, *list, true, nullptr, &matched);
            if (list->records && list->count) limitActivePorts(list);
            answer += matched ? 1 : 0;
        }
    } else {
        for (PortList* list : {&inputs, &outputs}) applyFactoryValues(store, *list);
        answer = 1;
    }
    if (options) *options = readPresetOptions(store);
    return answer;
}

int presetMatches(const PortList* list, const char* name) {
    if (!list || !list->records || list->count == 0) return -1;
    WaveSettingsStore store;
    if (!presetStore(store, name) || store.keyExists(nullptr) != 1) return -2;
    for (uint16_t i = 0; i < list->count; ++i) {
        // Starts the search with the DirectSound bit for a port of that kind.
        uint16_t number = list->records[i].portKind ? kDirectSoundKeyBit : 0;
        if (store.findPortKey(list->direction, list->records[i], number)) return 1;
    }
    return 0;
}

// The name is stored without checking that such a preset exists.
int restoreCurrentPreset(const char* name) { return (name ? makePresetCurrent(name) : forgetCurrentPreset()) ? 0 : -2; }

// Answers 0 when nothing more is to be done, -1 when the presets cannot be listed and -2 when none
// fits. The search through all presets runs on the first start, or when the current preset fits no
// present port.
int selectPresetAtLoad(PortList& inputs, PortList& outputs, int32_t& options, bool firstStart) {
    auto take = [&](const char* name) {
        int32_t presetOptions = 0;
        applyPreset(inputs, outputs, &presetOptions, name);
        // Only the bits in kPresetOptionMask come from the preset; the driver's other option bits
        // survive.
        options = (options & ~kPresetOptionMask) | (presetOptions & kPresetOptionMask);
    };
    // One known port in either direction is enough.
    auto fits = [&](const char* name) { return presetMatches(&inputs, name) == 1 || presetMatches(&outputs, name) == 1; };

    char current[kPresetNameBytes];
    if (readCurrentPresetName(current, sizeof current) == 0) {
        int32_t index = -1;
        // A preset with nonzero Usage stays current but is not applied again here.
        if (findPreset(nullptr, &index, current) == 2) return 0;
        if (fits(current)) {
            take(current);
            return 0;
        }
        forgetCurrentPreset();
    } else if (!firstStart) {
        // No current name after the first start means custom settings, which must not be replaced
        // by a preset.
        return 0;
    }
    PresetList presets{};
    if (loadPresetList(&presets) != 0) return -1;
    int answer = -2;
    // The first fitting preset in name order wins and becomes the current one.
    for (int32_t i = 1; i < presets.count; ++i) {
        const char* name = presets.entries[i].name;
        if (!fits(name)) continue;
        take(name);
        makePresetCurrent(name);
        answer = 0;
        break;
    }
    freePresetList(&presets);
    return answer;
}

// ---- the driver's lists ----

int restoreStoredOrder(WaveSettingsStore& store, PortList& list, int* mismatches) {
    return static_cast<int>(reorderList(store, list, false, mismatches, nullptr));
}

// Brings the records' key names up to date, then writes the order and the port values under the
// store's path. The result reports the key creation and the order value only, not the port values.
int saveListOrder(WaveSettingsStore& store, PortList& list, bool ensureOutput) {
    uint8_t order[kMaxWaveDevices];
    uint32_t length = 0;
    int active = 0;
    const uint16_t count = std::min<uint16_t>(list.records ? list.count : 0, kMaxWaveDevices);
    for (uint16_t i = 0; i < count; ++i) {
        WavePortSettings& r = list.records[i];
        // A copy, so that the record keeps its key name if no key is found.
        WavePortSettings probe = r;
        // A port without a key is left out of the order, which makes it shorter than the list; the
        // next reorderList then counts a mismatch.
        if (!store.portKeyFor(list.direction, probe)) continue;
        order[length++] = uint8_t(probe.keyNumber & 0xBF);
        if (r.active) ++active;
        if (probe.keyNumber != r.keyNumber || std::strcmp(probe.keyName, r.keyName) != 0) {
            r.keyNumber = probe.keyNumber;
            std::memcpy(r.keyName, probe.keyName, sizeof r.keyName);
        }
    }
    const char* sub = directionKey(list.direction);
    if (!makeSubkey(store, sub)) return storeError(kStoreCannotCreate, kStoreCreateArea);
    const int e = store.writeBinary(sub, orderValueName(list), order, length);
    // Has to come before the loop below, so that the forced activation is stored too.
    if (!(list.direction & kDirInput) && ensureOutput && active == 0 && count > 0) list.records[0].active = 1;
    for (uint16_t i = 0; i < count; ++i) store.writePortValues(list.direction, list.records[i]);
    return e;
}

void applyPortFormats(PortList& list, int32_t options, int32_t rate) {
    for (uint16_t i = 0; list.records && i < list.count; ++i) {
        WavePortSettings& r = list.records[i];
        r.listPosition = i;
        r.format.sampleRate = uint32_t(rate);
        uint16_t widths = 0;
        // Merges the widths of all rates, so a width offered at a single rate counts. 32 bits is
        // preferred to 24; without the option the result is 16 whatever the device offers.
        for (const RateWidths& c : r.capabilities) widths |= c.widthMask;
        r.format.bitsPerSample = 16;
        if (options & kOptMaxSampleWidth) r.format.bitsPerSample = (widths & kWidth32) ? 32 : (widths & kWidth24) ? 24 : 16;
    }
}

// The order of steps matters, as each works on the result of the one before. config is written
// only at the end, so a failing call leaves it untouched, but the lists may already hold records
// that the caller has to free.
uint32_t loadConfiguration(WaveSettingsStore& store, const char* versionText, DravMmeConfiguration& config,
                           PortList lists[kPortListCount]) {
    for (int i = 0; i < kPortListCount; ++i) lists[i] = PortList{};
    PortList& outputs = lists[0];
    PortList& inputs = lists[1];
    outputs.direction = kDirOutput;
    inputs.direction = kDirInput;

    uint32_t rate = 0, capture = 0, delay = 0;
    int32_t options = static_cast<int32_t>(store.readOptions(versionText, rate, capture, delay, true));
    int32_t status = options & kSetupStatusUntested;
    int32_t alert = static_cast<int32_t>(store.readAlert());
    const bool installed = (options & kOptInstalled) != 0;
    if (!installed) {
        status |= kSetupStatusNew;
        alert &= ~(kAlertConfigChanged | kAlertNeverTested);
    }
    for (PortList* list : {&inputs, &outputs}) {
        const uint16_t direction = list->direction;
        const int found = enumerateWaveDevices(direction, *list);
        // Puts the direction back, whatever the enumeration left in the list.
        list->direction = direction;
        // Only lack of memory ends the load here. Having no inputs is allowed, while having no
        // outputs is refused below.
        if (found <= 0 && (uint32_t(found) & 0xFFFF) == kReasonNoMemory) return kErrNoEnumerator;
    }
    if (!outputs.records || outputs.count == 0) return kErrNoOutputDevice;

    for (PortList* list : {&inputs, &outputs}) {
        for (uint16_t r = 0; list->records && r < list->count; ++r) list->records[r].format.sampleRate = rate;
        if (list->count) store.loadPortList(list->direction, *list);
    }
    // One counter for both lists: a difference in either marks the setup as changed.
    int mismatches = 0;
    restoreStoredOrder(store, inputs, &mismatches);
    restoreStoredOrder(store, outputs, &mismatches);
    if (mismatches) {
        status |= kSetupStatusChanged;
        alert &= ~(kAlertConfigChanged | kAlertNeverTested);
    }
    if (ensureActivePort(inputs, true) > 0) alert &= ~int32_t(kAlertInputsInactive);
    if (ensureActivePort(outputs, true) > 0) alert &= ~int32_t(kAlertOutputsInactive);
    if (installed) {
        selectPresetAtLoad(inputs, outputs, options, false);
    } else {
        selectPresetAtLoad(inputs, outputs, options, true);
        // Stores the options after the preset was chosen, so its switches are included.
        store.writeOptions(uint32_t(options), rate, true);
        status |= kSetupStatusNew;
    }
    if (!(status & kSetupStatusNew) && mismatches) {
        status |= kSetupStatusChanged;
        alert &= ~(kAlertConfigChanged | kAlertNeverTested);
    }
    // Repeated because a preset can switch off the ports activated above.
    if (ensureActivePort(inputs, true) > 0) alert &= ~int32_t(kAlertInputsInactive);
    ensureActivePort(outputs, true);
    chooseSyncReference(options, inputs, outputs);
    for (PortList* list : {&inputs, &outputs})
        if (list->records && list->count) limitActivePorts(list);
    saveListOrder(store, inputs, true);
    saveListOrder(store, outputs, true);
    for (PortList* list : {&inputs, &outputs}) {
        // Probing must precede applyPortFormats, which reads the capabilities.
        for (uint16_t r = 0; list->records && r < list->count; ++r) probeCapabilities(list->records[r]);
        applyPortFormats(*list, options, int32_t(rate));
    }
    if (!(outputs.direction & kDirectSoundList)) options &= ~0x1;

    config.options = options;
    config.rate = int32_t(rate);
    config.captureWindow = int32_t(capture);
    config.startDelay = int32_t(delay);
    config.setupStatus = status;
    config.alert = alert;
    return 0;
}

// A nonempty Version text marks the key as complete and ends the call. Version is not written
// here, so until it exists each call writes the description and class id again.
void registryBootstrap(const char* classIdText) {
    const std::string key = std::string(kDriverBasePath) + "\\DRAV Multimedia";
    Key k;
    if (reg::open(reg::local_machine, key, reg::Access::Read, &k.k) == plat::Error::Success) {
        char version[65] = {};
        uint32_t size = 64;
        reg::Type type = reg::Type::None;
        if (reg::query(k.k, "Version", &type, version, &size) == plat::Error::Success && type == reg::Type::Text &&
            strnlen(version, size) > 0)
            return;
        reg::close(k.k);
        // Cleared because a failing create below would otherwise leave the closed handle for the
        // destructor to close again.
        k.k = {};
    }
    if (reg::create(reg::local_machine, key, reg::Access::ReadWrite, &k.k) != plat::Error::Success) return;
    const char* description = "DRAV Multimedia Driver";
    reg::set(k.k, "Description", reg::Type::Text, description, uint32_t(std::strlen(description)));
    if (classIdText)
        reg::set(k.k, "CLSID", reg::Type::Text, classIdText, uint32_t(std::strlen(classIdText)));
    for (const char* sub : {"Inputs", "Outputs"}) {
        Key s;
        reg::create(k.k, sub, reg::Access::ReadWrite, &s.k);
    }
}
