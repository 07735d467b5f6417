/*
 * Finds or makes the registry key of each wave port, reads and writes the port's values there, and
 * does the same for the driver's option switches. loadPortList drives the port side: portKeyFor
 * picks a key number by comparing stored identities, a missing key is created with its identity,
 * then readPortValues fills the record and writes corrected values back. The order matters,
 * because each search stops at the first number that cannot be opened. readOptions and
 * writeOptions translate between single registry values and the bits of one option word.
 */
#include "drivers/wave/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace reg = plat::reg;

namespace {

using reg::Type;

bool readTextValue(SettingsStore& store, const char* subkey, const char* name, char* out, uint32_t room) {
    return store.readText(subkey, name, out, room);
}

constexpr uint16_t kDirectSoundKey = 0x80;
// Numbers run from 0 to 63, which is why findPortKey masks with 0x3F; the value 64 itself serves
// as the mark for a full family.
constexpr uint16_t kKeyNumbers = 64;

}  // namespace

// ---- port keys ----

std::string WaveSettingsStore::portPath(uint16_t direction, const WavePortSettings& record) const {
    // keyName may fill its array without a terminator, so its length is bounded by the array.
    return std::string(directionKey(direction)) + "\\" +
           std::string(record.keyName, strnlen(record.keyName, sizeof record.keyName));
}

int WaveSettingsStore::readPortIdentity(uint16_t direction, WavePortSettings& record) {
    reg::KeyRef key;
    if (openSubkey(portPath(direction, record).c_str(), &key) != 0) return storeError(kStoreCannotOpen);
    // One open for the identity's values: the key searches read it for every number taken.
    uint32_t v = 0;
    // Stored as a dword but kept as 16 bits; a missing or mistyped value reads as 0, so the
    // identity stays comparable.
    record.productId = readValueIn(key, "Product ID", Type::Dword, &v, sizeof v, true) == 0 ? static_cast<uint16_t>(v) : 0;
    v = 0;
    record.manufacturerId =
        readValueIn(key, "Manufacture ID", Type::Dword, &v, sizeof v, true) == 0 ? static_cast<uint16_t>(v) : 0;
    char name[65];
    if (!readTextIn(key, "Device Name", name, 64)) name[0] = '\0';
    std::memcpy(record.deviceName, name, sizeof record.deviceName);
    record.deviceName[sizeof record.deviceName - 1] = '\0';
    uint8_t channels = 0;
    record.channelsInUse = readValueIn(key, "Audio Channel", Type::Binary, &channels, 1, true) == 0 ? channels : 0;
    closeKey(key);
    return 0;
}

int WaveSettingsStore::writePortIdentity(uint16_t direction, const WavePortSettings& record) {
    const std::string key = portPath(direction, record);
    const char* k = key.c_str();
    char name[65] = {};
    std::memcpy(name, record.deviceName, sizeof record.deviceName);
    int e = writeDword(k, "Product ID", record.productId);
    if (!e) e = writeDword(k, "Manufacture ID", record.manufacturerId);
    if (!e) e = writeText(k, "Device Name", name);
    if (!e) e = writeByte(k, "Audio Channel", static_cast<uint8_t>(record.channelsInUse));
    return e;
}

bool WaveSettingsStore::findPortKey(uint16_t direction, const WavePortSettings& record, uint16_t& number) {
    const uint16_t family = number & kDirectSoundKey;
    // The first key that cannot be opened ends the search, so a matching key behind a gap is not
    // found. With DS_0000 and DS_0001 held by other devices and number 0x80 on entry, the probe of
    // 2 fails and the caller gets false with number 0x82, the key to create.
    for (uint16_t n = number & 0x3F; n < kKeyNumbers; ++n) {
        WavePortSettings stored = emptyPortRecord();
        const std::string name = portKeyName(family | n);
        std::snprintf(stored.keyName, sizeof stored.keyName, "%s", name.c_str());
        // Set before the read, so that both exits below hand the caller the number just probed.
        number = family | n;
        if (readPortIdentity(direction, stored) != 0) return false;   // first free number
        if (comparePortIdentity(stored, record) == 0) return true;
    }
    // Every number of the family is taken by another device: there is no key for this one.
    number = family | kKeyNumbers;
    return false;
}

bool WaveSettingsStore::portKeyFor(uint16_t direction, WavePortSettings& record) {
    uint16_t wave = 0;
    const bool waveFound = findPortKey(direction, record, wave);
    uint16_t directSound = kDirectSoundKey;
    const bool directSoundFound = findPortKey(direction, record, directSound);
    const bool own = record.portKind == 0;
    const uint16_t number = own ? wave : directSound;
    // A full family comes back as 64 with its family bit: 0xC0 & 0x7F is 64. The key name is then
    // emptied, which makes loadPortList create nothing and readPortValues answer -2.
    if ((number & 0x7F) >= kKeyNumbers) {
        record.keyName[0] = '\0';
        record.keyNumber = 0;
        return false;
    }
    record.keyNumber = number;
    std::snprintf(record.keyName, sizeof record.keyName, "%s", portKeyName(number).c_str());
    return own ? waveFound : directSoundFound;
}

int WaveSettingsStore::readPortValues(uint16_t direction, WavePortSettings& record) {
    int result = 1;
    if (record.waveDeviceId < 0) result = 0;
    else if (!record.keyName[0]) result = -2;
    else if (keyExists(portPath(direction, record).c_str()) != 1) result = -1;
    // Without a usable key the record gets defaults in memory and nothing is written to the
    // registry.
    if (result != 1) {
        record.channelsInUse = record.deviceChannels;
        std::fill(std::begin(record.bufferFrames), std::end(record.bufferFrames), 0);
        defaultBufferSizes(record.bufferFrames, kRateEntries);
        return result;
    }
    const std::string keyText = portPath(direction, record);
    const char* key = keyText.c_str();

    bool present = false;
    const uint8_t channels = readByte(key, "Audio Channel", 0, &present);
    if (present) {
        const uint16_t c = record.deviceChannels;
        // A stored count must lie between 2 and what the device has: 10 stored for an 8-channel
        // device becomes 8 and is written back. When the device reports no count, the stored one
        // is believed from 2 up, and a smaller one makes both counts 2. If the value is absent,
        // channelsInUse stays as the caller set it.
        if (c > 0 && (channels > c || channels < 2)) {
            record.channelsInUse = c;
            writeByte(key, "Audio Channel", static_cast<uint8_t>(c));
        } else if (c == 0 && channels < 2) {
            record.channelsInUse = record.deviceChannels = 2;
            writeByte(key, "Audio Channel", 2);
        } else {
            record.channelsInUse = channels;
        }
    }

    const uint8_t status = readByte(key, "Status", 0, &present);
    // A missing status is written from the record. A stored nonzero one activates the port, while
    // a stored 0 leaves the record's flag as it came in.
    if (!present) writeByte(key, "Status", static_cast<uint8_t>(record.active ? 1 : 0));
    else if (status) record.active = 1;

    int32_t sizes[kRateEntries];
    static_assert(sizeof sizes == 36);
    // The array starts uninitialised, so a value that is not exactly 36 bytes long must not be
    // copied; the record then keeps the sizes it came with.
    if (readValue(key, "Buffersize [Sample]", Type::Binary, sizes, sizeof sizes) == 0 &&
        valueSize(key, "Buffersize [Sample]") == static_cast<int>(sizeof sizes))
        std::copy(std::begin(sizes), std::end(sizes), record.bufferFrames);
    // Runs on stored sizes too, and the result is written back on every read.
    defaultBufferSizes(record.bufferFrames, kRateEntries);
    writeBinary(key, "Buffersize [Sample]", record.bufferFrames, sizeof record.bufferFrames);

    uint8_t count = readByte(key, "Audio Buffer", 0);
    uint8_t corrected = count;
    // A missing count reads as 0 and becomes 5; 1 and 2 become 3, and 40 becomes 16.
    if (count == 0) corrected = 5;
    else if (count > 16) corrected = 16;
    else if (count < 3) corrected = 3;
    if (corrected != count) writeByte(key, "Audio Buffer", corrected);
    record.bufferCount = corrected;

    uint32_t latency = 0;
    const bool haveLatency = readDword(key, "Latency", latency);
    // The offset's range depends on the buffer sizes and count, so both must be settled first.
    // With 5 buffers of 1024 frames in the last rate entry, an input accepts -1024 to 5120 and an
    // output -5120 to 5120. A value outside is reset to 0, not moved to the nearest bound.
    const int64_t frames96 = record.bufferFrames[kRateCount - 1];
    const int64_t high = record.bufferCount * frames96;
    const int64_t low = (direction & kDirInput) ? -frames96 : -high;
    // The dword carries a signed number: 0xFFFFFC00 is -1024.
    const int64_t value = static_cast<int32_t>(latency);
    if (!haveLatency || value < low || value > high) {
        record.latencyOffset = 0;
        writeDword(key, "Latency", 0);
    } else {
        record.latencyOffset = static_cast<int32_t>(value);
    }

    char alias[65];
    // An absent or empty alias shows the device name instead, without storing it.
    if (!readTextValue(*this, key, "Alias Name", alias, 64) || !alias[0])
        std::memcpy(alias, record.deviceName, sizeof record.deviceName);
    std::memcpy(record.aliasName, alias, sizeof record.aliasName);
    record.aliasName[sizeof record.aliasName - 1] = '\0';
    return 1;
}

int WaveSettingsStore::writePortValues(uint16_t direction, const WavePortSettings& record) {
    // A port without device or key is skipped and answers 0 like a successful write; no key is
    // created here. Further down the first error stops the chain, and values written before it
    // stay.
    if (record.waveDeviceId < 0 || !record.keyName[0]) return 0;
    const std::string keyText = portPath(direction, record);
    if (keyExists(keyText.c_str()) != 1) return 0;
    const char* key = keyText.c_str();
    char alias[65] = {};
    std::memcpy(alias, record.aliasName, sizeof record.aliasName);
    int e = writeByte(key, "Status", static_cast<uint8_t>(record.active ? 1 : 0));
    if (!e) e = writeByte(key, "Audio Channel", static_cast<uint8_t>(record.channelsInUse));
    if (!e) e = writeBinary(key, "Buffersize [Sample]", record.bufferFrames, sizeof record.bufferFrames);
    if (!e) e = writeDword(key, "Latency", static_cast<uint32_t>(record.latencyOffset));
    if (!e) e = writeByte(key, "Audio Buffer", static_cast<uint8_t>(record.bufferCount));
    if (!e) e = writeText(key, "Alias Name", alias);
    return e;
}

int WaveSettingsStore::loadPortList(uint16_t direction, PortList& list) {
    for (int i = 0; i < list.count; ++i) {
        WavePortSettings& record = list.records[i];
        // Each new key must exist before the next record is searched. If MME_0000 is taken by
        // another device, two different new wave ports get 0001 and 0002 because the second search
        // meets the first one's key. If creation fails, readPortValues finds no key and falls back
        // to defaults.
        if (!portKeyFor(direction, record) && record.keyName[0]) {
            reg::KeyRef key;
            if (reg::create(root, keyPath(portPath(direction, record).c_str()), reg::Access::ReadWrite,
                            &key) == plat::Error::Success) {
                reg::close(key);
                writePortIdentity(direction, record);
            }
        }
        readPortValues(direction, record);
    }
    return 0;
}

// ---- options ----

uint32_t WaveSettingsStore::readOptions(const char* versionText, uint32_t& rate, uint32_t& syncCapture,
                                    uint32_t& startDelay, bool writeDefaults) {
    for (const char* sub : {"Inputs", "Outputs"}) {
        if (keyExists(sub) == 1) continue;
        reg::KeyRef key;
        if (reg::create(root, keyPath(sub), reg::Access::ReadWrite, &key) == plat::Error::Success)
            reg::close(key);
    }
    uint32_t options = 0;
    bool present = false;

    // On the first start the value is absent, so the bit stays clear for this load while 1 is
    // stored for the next one.
    if (readByte(nullptr, "Installed", 0, &present)) options |= kOptInstalled;
    if (!present) writeByte(nullptr, "Installed", 1);

    // Values whose default is always written when they are missing or damaged.
    auto alwaysByte = [&](const char* name, uint8_t fallback) {
        bool there = false;
        const uint8_t v = readByte(nullptr, name, fallback, &there);
        if (!there) writeByte(nullptr, name, fallback);
        return v;
    };
    // And those whose default is written only when the caller asks.
    auto askedByte = [&](const char* name, uint8_t fallback) {
        bool there = false;
        const uint8_t v = readByte(nullptr, name, fallback, &there);
        if (!there && writeDefaults) writeByte(nullptr, name, fallback);
        return v;
    };
    // With positive set, 0 and anything from 0x80000000 up count as missing, since the test is on
    // the signed value.
    auto askedDword = [&](const char* name, uint32_t fallback, bool positive) {
        uint32_t v = 0;
        const bool there = readDword(nullptr, name, v) && (!positive || static_cast<int32_t>(v) > 0);
        if (!there && writeDefaults) writeDword(nullptr, name, fallback);
        return there ? v : fallback;
    };

    if (alwaysByte("Full Duplex", 1)) options |= kOptFullDuplex;
    // Inverted in the registry: a stored 0 sets the outputs-first bit, so the default is outputs
    // first. writeOptions inverts it the same way.
    if (alwaysByte("Init Order", 0) == 0) options |= kOptOutputsFirst;
    // Two switches share this byte: 1 is device positions, 2 inputs as reference, 3 both.
    const uint8_t sync = alwaysByte("Sync Method", 1);
    if (sync & 1) options |= kOptDevicePositions;
    if (sync & 2) options |= kOptInputsReference;
    if (alwaysByte("OpenDevsFirst", 1)) options |= kOptOpenDevicesFirst;

    char stored[65];
    const char* version = versionText ? versionText : "";
    if (!readTextValue(*this, nullptr, "Version", stored, 64) || std::strcmp(stored, version) != 0)
        writeText(nullptr, "Version", version);

    rate = askedDword("SampleRate", kDefaultSampleRate, true);
    syncCapture = askedDword("Sync Capture", kDefaultSyncCapture, true);
    const int32_t delay = static_cast<int32_t>(askedDword("Start Delay", kDefaultStartDelay, false));
    // Clamped as a signed number, so -5 gives 0 and 200 gives 50; the stored value is left alone.
    startDelay = static_cast<uint32_t>(std::clamp(delay, 0, kMaxStartDelay));

    if (readByte(nullptr, "Start Delay Off", 0)) options |= kOptStartDelayOff;
    if (askedByte("MaxSampleWidth", 0)) options |= kOptMaxSampleWidth;
    if (askedByte("RT_Alerts", 1)) options |= kOptRealtimeAlerts;
    options |= readSyncTest(writeDefaults);

    uint32_t alert = 0;
    // Only makes sure the value exists; its bits are not part of the returned word.
    if (!readDword(nullptr, "Alert", alert)) writeDword(nullptr, "Alert", 0);
    return options;
}

// Stops at the first failed write and returns its error. The rate and the delay-off switch are
// left untouched unless withRateAndDelayOff is set.
int WaveSettingsStore::writeOptions(uint32_t options, uint32_t rate, bool withRateAndDelayOff) {
    int e = writeByte(nullptr, "Full Duplex", (options & kOptFullDuplex) ? 1 : 0);
    if (!e) e = writeByte(nullptr, "Init Order", (options & kOptOutputsFirst) ? 0 : 1);
    const uint8_t sync = static_cast<uint8_t>(((options & kOptDevicePositions) ? 1 : 0) |
                                              ((options & kOptInputsReference) ? 2 : 0));
    if (!e) e = writeByte(nullptr, "Sync Method", sync);
    if (!e) e = writeByte(nullptr, "OpenDevsFirst", (options & kOptOpenDevicesFirst) ? 1 : 0);
    if (!e) e = writeByte(nullptr, "MaxSampleWidth", (options & kOptMaxSampleWidth) ? 1 : 0);
    if (!e && withRateAndDelayOff) {
        e = writeByte(nullptr, "Start Delay Off", (options & kOptStartDelayOff) ? 1 : 0);
        if (!e) e = writeDword(nullptr, "SampleRate", rate);
    }
    return e;
}

uint32_t WaveSettingsStore::readSyncTest(bool writeDefaults) {
    bool present = false;
    // A missing value counts as 1, so a fresh installation asks for the test. A stored 3 answers 0
    // and, with writeDefaults, is stored back as 1, so the next read asks for the test; without
    // writeDefaults the mark stays.
    uint8_t v = readByte(nullptr, "Sync Test", 1, &present);
    const uint32_t result = (v & 1) && !(v & 2) ? uint32_t{kOptSyncTest} : 0u;
    if (v & 2) {
        // The one-shot mark: no test this time, and the mark is gone.
        v &= static_cast<uint8_t>(~2);
        if (writeDefaults) writeByte(nullptr, "Sync Test", v);
    } else if (!present && writeDefaults) {
        writeByte(nullptr, "Sync Test", v);
    }
    return result;
}

// mark sets bit 2, which makes the next readSyncTest answer 0 whatever the test option says.
int WaveSettingsStore::writeSyncTest(uint32_t options, bool mark) {
    return writeByte(nullptr, "Sync Test",
                     static_cast<uint8_t>(((options & kOptSyncTest) ? 1 : 0) | (mark ? 2 : 0)));
}

