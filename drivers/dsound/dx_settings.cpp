/*
 * Registers the driver as a COM server and keeps its settings in the registry, both for the whole
 * driver and for each port. A port's settings live in a numbered subkey under its direction, found
 * by comparing the identity stored there with the device at hand. readPortSettings drives this: it
 * finds or assigns the subkey, writes the identity of a new device, then reads the values and
 * repairs those missing or out of range. The record's subkeyName links the two halves, since
 * writePortSettings later uses it to reach the same subkey.
 */
#include "drivers/dsound/dx_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/common/com_server.h"
#include "drivers/dsound/ds_library.h"
#include "platform/win/dialogs/message_box.h"

namespace dravdx {

namespace reg = plat::reg;

namespace {

// Subkey numbers run from 0 to 63; the value 64 itself means that no number was left.
constexpr uint16_t kNumbers = 64;

void showFailure(const char* format, int32_t code) {
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    plat::win::message_box(plat::win::WinId{}, text, kDxDescription, 0);
}

// Reads at most 16 characters of the name, so a name that fills its field without a terminator is
// still handled.
std::string subkeyPath(uint16_t direction, const char* name) {
    return std::string(SettingsStore::directionKey(direction)) + "\\" + std::string(name, strnlen(name, 16));
}

}  // namespace

int32_t registerDravDx() {
    return DravDriverRegistry::registerDriver(kClsidDravDx, kDxModuleName, kDxShortName, kDxDescription, "Apartment",
                                              DravDriverRegistry::ExistingKey::Replace);
}

int32_t unregisterDravDx() {
    return DravDriverRegistry::unregisterDriver(kClsidDravDx, kDxModuleName, kDxShortName,
                                                DravDriverRegistry::ExistingKey::Replace);
}

// Shows any failure in a message box and reduces it to -1, so the caller does not see the
// registry's own code.
int32_t dllRegisterServer() {
    const int32_t r = registerDravDx();
    if (r == 0) return 0;
    showFailure("Register Server failed ! (%d)", r);
    return -1;
}

int32_t dllUnregisterServer() {
    const int32_t r = unregisterDravDx();
    if (r == 0) return 0;
    showFailure("Unregister Server failed ! (%d)", r);
    return -1;
}

// The key lies under the local machine hive, so the settings are shared by all users and writing
// them needs rights to that hive.
int DxSettingsStore::open() { return openDriverKey(reg::local_machine, kClsidDravDx); }

uint32_t DxSettingsStore::readDriverSettings(const char* versionText, uint32_t& rate) {
    bool present = false;
    uint8_t sw = readByte(nullptr, "Direct Sound", 3, &present);
    if (!present) writeByte(nullptr, "Direct Sound", 3);
    uint32_t bits = 0;
    // A high nibble of all ones turns DirectSound off and leaves the returned bits at 0. Otherwise
    // hardware-only is set and bit 0 decides the outputs: the default 3 gives both flags, 2 gives
    // hardware-only alone.
    if ((sw & 0xF0) == 0xF0) {
        setDirectSoundDisabled(true);
    } else {
        setDirectSoundDisabled(false);
        bits = kDsHardwareOnly | ((sw & 0x1) ? kDsOutputsOn : 0);
    }
    char stored[65];
    const char* own = versionText ? versionText : "";
    if (!readText(nullptr, "Version", stored, 64) || std::strcmp(stored, own) != 0) writeText(nullptr, "Version", own);
    uint32_t r = 0;
    if (!readDword(nullptr, "SampleRate", r)) {
        writeDword(nullptr, "SampleRate", 44100);
        r = 44100;
    } else if (static_cast<int32_t>(r) < 1) {
        r = 44100;
    }
    rate = r;
    uint32_t alert = 0;
    if (!readDword(nullptr, "Alert", alert)) writeDword(nullptr, "Alert", 0);
    for (const char* sub : {"Inputs", "Outputs"}) {
        if (keyExists(sub) == 1) continue;
        reg::KeyRef key;
        if (reg::create(root, keyPath(sub), reg::Access::ReadWrite, &key) == plat::Error::Success) reg::close(key);
    }
    return bits;
}

int DxSettingsStore::writeSampleRate(uint32_t rate) { return writeDword(nullptr, "SampleRate", rate); }

// Returns -1 when the subkey cannot be opened, 0 when it opens but holds no device name, and 1
// when the identity is usable. In the first two cases deviceIndex is -1. searchPrefix relies on
// the difference, as only a negative result ends its search.
int DxSettingsStore::readPortIdentity(uint16_t direction, DravPortRecord& out, const char* subkeyName) {
    out = DravPortRecord{};
    reg::KeyRef key;
    if (openSubkey(subkeyPath(direction, subkeyName).c_str(), &key) != 0) {
        out.deviceIndex = -1;
        return -1;
    }
    // One open for the identity's values.
    if (readValueIn(key, "GUID", reg::Type::Binary, &out.deviceId, 16, true) != 0) out.deviceId = plat::com::Guid{};
    uint32_t v = 0;
    out.productId = readValueIn(key, "Product ID", reg::Type::Dword, &v, 4, true) == 0 ? static_cast<uint16_t>(v) : 0;
    v = 0;
    out.manufacturerId =
        readValueIn(key, "Manufacture ID", reg::Type::Dword, &v, 4, true) == 0 ? static_cast<uint16_t>(v) : 0;
    char name[65];
    if (!readTextIn(key, "Device Name", name, 64)) name[0] = '\0';
    closeKey(key);
    // Copies the whole field, so deviceName must not be larger than the 65-byte buffer; the last
    // byte is then forced to zero to end a name that was cut.
    std::memcpy(out.deviceName, name, sizeof out.deviceName);
    out.deviceName[sizeof out.deviceName - 1] = '\0';
    std::snprintf(out.subkeyName, sizeof out.subkeyName, "%s", std::string(subkeyName, strnlen(subkeyName, 16)).c_str());
    if (!out.deviceName[0]) {
        out.deviceIndex = -1;
        return 0;
    }
    return 1;
}

// Creates the subkey if needed, then writes the values in turn and returns the first error. Values
// written before a failure stay in place.
int DxSettingsStore::writePortIdentity(uint16_t direction, const DravPortRecord& record) {
    const std::string key = subkeyPath(direction, record.subkeyName);
    reg::KeyRef k;
    if (reg::create(root, keyPath(key.c_str()), reg::Access::ReadWrite, &k) != plat::Error::Success)
        return storeError(kStoreCannotCreate, kStoreCreateArea);
    reg::close(k);
    char name[65] = {};
    std::memcpy(name, record.deviceName, sizeof record.deviceName);
    int e = writeBinary(key.c_str(), "GUID", &record.deviceId, 16);
    if (!e) e = writeDword(key.c_str(), "Product ID", record.productId);
    if (!e) e = writeDword(key.c_str(), "Manufacture ID", record.manufacturerId);
    if (!e) e = writeText(key.c_str(), "Device Name", name);
    return e;
}

// Walks the numbers upwards until a stored identity matches (true) or a subkey cannot be opened
// (false, with number free for a new device). With 0, 1 and 2 taken by other devices, number ends
// as 3. A gap ends the search, so subkeys above it are not seen.
bool DxSettingsStore::searchPrefix(uint16_t direction, const DravPortRecord& record, const char* prefix,
                                   uint16_t& number) {
    for (uint16_t n = 0; n < kNumbers; ++n) {
        number = n;
        DravPortRecord stored;
        if (readPortIdentity(direction, stored, portKeyName(n, prefix).c_str()) < 0) return false;
        if (compareRecords(stored, record) == 0) return true;
    }
    number = kNumbers;   // every number is taken by another device
    return false;
}

bool DxSettingsStore::findPortSubkey(uint16_t direction, const DravPortRecord& record, uint16_t& number) {
    uint16_t wave = 0;
    uint16_t directSound = 0;
    bool matched = searchPrefix(direction, record, "MME_", wave);
    if (!matched) matched = searchPrefix(direction, record, "DS_", directSound);
    else searchPrefix(direction, record, "DS_", directSound);
    number = record.deviceFlags == 0 ? wave : directSound;
    return matched;
}

// A false result has two meanings, told apart by subkeyName: filled, it names the free subkey for
// a new device; empty, all numbers are taken and the port has no place in the registry.
bool DxSettingsStore::findOrAssignPortSubkey(uint16_t direction, DravPortRecord& record, uint16_t& number) {
    const bool matched = findPortSubkey(direction, record, number);
    if (number >= kNumbers) {
        record.subkeyName[0] = '\0';
        return false;
    }
    std::snprintf(record.subkeyName, sizeof record.subkeyName, "%s",
                  portKeyName(number, record.deviceFlags == 0 ? "MME_" : "DS_").c_str());
    return matched;
}

void DxSettingsStore::readSettingsValues(uint16_t direction, DravPortRecord& r) {
    const std::string keyText = subkeyPath(direction, r.subkeyName);
    const char* key = keyText.c_str();
    bool present = false;

    const uint8_t status = readByte(key, "Status", 0, &present);
    // A stored nonzero status switches the port on, but a stored 0 leaves active as the caller set
    // it.
    if (!present) writeByte(key, "Status", static_cast<uint8_t>(r.active));
    else if (status) r.active = 1;

    const uint16_t maximum = r.maxChannels ? r.maxChannels : 2;
    const uint8_t channels = readByte(key, "Audio Channel", 0, &present);
    // With maxChannels 8, a stored 6 is kept, while 1 or 10 is replaced by 8 and written back.
    // With maxChannels 1 no stored value can pass, so 1 is used.
    if (present && channels >= 2 && channels <= maximum) {
        r.channelsInUse = channels;
    } else {
        r.channelsInUse = maximum;
        writeByte(key, "Audio Channel", static_cast<uint8_t>(maximum));
    }

    uint32_t frames = 0;
    if (readDword(key, "Buffersize [Sample]", frames) && frames >= kMinBufferFrames && frames <= kMaxBufferFrames) {
        r.bufferFrames = frames;
    } else {
        r.bufferFrames = kDefaultBufferFrames;
        writeDword(key, "Buffersize [Sample]", kDefaultBufferFrames);
    }

    const uint8_t count = readByte(key, "Audio Buffer", 0, &present);
    if (!present || count != 2) writeByte(key, "Audio Buffer", 2);
    r.bufferCount = 2;

    uint32_t latency = 0;
    const bool haveLatency = readDword(key, "Latency", latency);
    // The limits depend on bufferFrames and bufferCount, so both must be settled first. For 1024
    // frames an input accepts -1024 to 2048 and an output -2048 to 2048. The 64-bit arithmetic
    // keeps the products from overflowing.
    const int64_t high = int64_t(r.bufferFrames) * r.bufferCount;
    const int64_t low = (direction & kKindInput) ? -int64_t(r.bufferFrames) : -high;
    const int64_t value = static_cast<int32_t>(latency);
    if (!haveLatency || value < low || value > high) {
        r.latencyOffset = 0;
        writeDword(key, "Latency", 0);
    } else {
        r.latencyOffset = static_cast<int32_t>(value);
    }

    char alias[65];
    // An empty or missing alias falls back to the device name for this session only; it is not
    // written back.
    if (!readText(key, "Alias Name", alias, 64) || !alias[0]) std::memcpy(alias, r.deviceName, sizeof r.deviceName);
    std::memcpy(r.aliasName, alias, sizeof r.aliasName);
    r.aliasName[sizeof r.aliasName - 1] = '\0';
}

int DxSettingsStore::readPortSettings(uint16_t direction, PortList& list) {
    for (uint16_t i = 0; i < list.count; ++i) {
        DravPortRecord& r = list.records[i];
        r.testFlag = 0;
        uint16_t number = 0;
        const bool matched = findOrAssignPortSubkey(direction, r, number);
        // The identity has to be written before the keyExists test below, or a new device would be
        // taken for one without a subkey and miss its stored defaults.
        if (!matched && r.subkeyName[0]) writePortIdentity(direction, r);
        if (r.deviceIndex == -1 || !r.subkeyName[0] || keyExists(subkeyPath(direction, r.subkeyName).c_str()) != 1) {
            // Without a device or a subkey, the record gets defaults in memory and the registry is
            // left alone.
            r.channelsInUse = r.maxChannels;
            r.bufferFrames = kDefaultBufferFrames;
            continue;
        }
        readSettingsValues(direction, r);
    }
    return 0;
}

// Returns 0 without writing when the port has no device, no subkey name or no existing subkey, so
// 0 does not prove that anything was stored. Otherwise it stops at the first failed write.
int DxSettingsStore::writePortSettings(uint16_t direction, const DravPortRecord& r) {
    if (r.deviceIndex == -1 || !r.subkeyName[0]) return 0;
    const std::string keyText = subkeyPath(direction, r.subkeyName);
    if (keyExists(keyText.c_str()) != 1) return 0;
    const char* key = keyText.c_str();
    char alias[65] = {};
    std::memcpy(alias, r.aliasName, sizeof r.aliasName);
    int e = writeByte(key, "Status", static_cast<uint8_t>(r.active ? 1 : 0));
    if (!e) e = writeByte(key, "Audio Channel", static_cast<uint8_t>(r.channelsInUse));
    if (!e) e = writeDword(key, "Buffersize [Sample]", r.bufferFrames);
    if (!e) e = writeByte(key, "Audio Buffer", static_cast<uint8_t>(r.bufferCount));
    // A negative offset is kept as its unsigned bit pattern, -512 as 0xFFFFFE00, and
    // readSettingsValues casts it back to signed.
    if (!e) e = writeDword(key, "Latency", static_cast<uint32_t>(r.latencyOffset));
    if (!e) e = writeText(key, "Alias Name", alias);
    return e;
}

}  // namespace dravdx
