#pragma once
// The driver's settings in the registry: a cursor that keeps a text path below its root
// (HKEY_LOCAL_MACHINE) and opens the key anew for every value it reads or writes, the port
// keys of both directions with their values, and the global options with their defaults
// and their option bits.
//
// Layout under the driver's key ("software\drav\<driver>", found by its "CLSID" value):
//   the option values; Inputs\MME_nnnn and Outputs\MME_nnnn (DirectSound ports: DS_nnnn),
//   one key per known device, numbered from 0000 and never renumbered: a device keeps the
//   first key whose identity (product id, manufacturer id, device name, channels in use)
//   is its own, and a new device gets the first free number.
//
// Every read checks presence, size and type; a value that is missing or damaged (wrong type,
// too large) is replaced by its default, and where the table of defaults says so the
// default is written back.

#include <cstdint>
#include <string>

#include "drivers/wave/wave_devices.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

// Store errors: 0xFE33 and the reason (0xFE32 for creating a key, 0xFE31 for finding the
// driver's key).
inline constexpr uint32_t kStoreArea = 0xFE33;
inline constexpr uint32_t kStoreCreateArea = 0xFE32;
inline constexpr uint32_t kStoreDriverKeyArea = 0xFE31;
constexpr int32_t storeError(uint32_t reason, uint32_t area = kStoreArea) {
    return static_cast<int32_t>(area << 16 | reason);
}
inline constexpr uint32_t kStoreNoMemory = 0x001;
inline constexpr uint32_t kStoreBaseMissing = 0x300;      // openDriverKey
inline constexpr uint32_t kStoreNoSuchDriver = 0x301;     // openDriverKey
inline constexpr uint32_t kStoreNoServer = 0x302;         // openDriverKey
inline constexpr uint32_t kStoreNoParent = 0x303;
inline constexpr uint32_t kStoreCannotOpen = 0x304;
inline constexpr uint32_t kStoreCannotCreate = 0x305;
inline constexpr uint32_t kStoreWrongType = 0x306;
inline constexpr uint32_t kStoreTooLarge = 0x307;
inline constexpr uint32_t kStoreMissing = 0x308;
inline constexpr uint32_t kStoreCannotWrite = 0x309;

// The driver's option word: the bits the engine uses are the engine interface's (kOpt* of
// wave_engine.h); this one is the store's own.
enum WaveOptionFlags : uint32_t {
    kOptSyncTest = 0x800,   // the configuration is to be tested
};

// Alert bits the user chose not to see again.
inline constexpr uint32_t kAlertInputsInactive = 0x1;
inline constexpr uint32_t kAlertOutputsInactive = 0x2;
inline constexpr uint32_t kAlertConfigChanged = 0x4;
inline constexpr uint32_t kAlertNeverTested = 0x8;

inline constexpr const char* kDriverBasePath = "software\\drav";
inline constexpr uint32_t kDefaultSampleRate = 44100;
inline constexpr uint32_t kDefaultSyncCapture = 3000;
inline constexpr int32_t kDefaultStartDelay = 15;   // ms
inline constexpr int32_t kMaxStartDelay = 50;       // ms

// The module's own search for its key: the first subkey of local machine\software\drav
// whose "CLSID" value (of any type, read as a text of at most 255 bytes) names the class;
// keyPath gets "software\drav\" + its name. 0, kStoreBaseMissing without that key, or
// kStoreNoSuchDriver when no subkey names the class.
uint32_t find_driver_key(const plat::com::Guid& classId, std::string* keyPath);

class SettingsStore {
public:
    plat::reg::KeyRef root = plat::reg::local_machine;
    std::string path;             // below the root, lower case as set
    std::string lastComponent;
    std::string modulePath;       // the driver's InprocServer32 path
    std::string classIdText;      // lower case
    char nameBuffer[256] = {};
    uint32_t presetScanFlag = 0;

    // Finds the subkey of root\base whose "CLSID" is the class id and the driver's module.
    int openDriverKey(plat::reg::KeyRef root, const plat::com::Guid& classId,
                      const char* base = kDriverBasePath);
    int setPath(const char* base, const char* name);
    // Down into a subkey; null: up one component.
    int enter(const char* name);
    int keyExists(const char* name);   // 1, 0 or a store error
    int createKey(const char* name);   // creates it when missing and enters it
    int deleteCurrentKey();            // up one, then the key with its whole tree

    int readValue(const char* subkey, const char* name, plat::reg::Type type, void* buffer,
                  uint32_t size);
    int valueSize(const char* subkey, const char* name);
    int writeText(const char* subkey, const char* name, const char* value);
    int writeByte(const char* subkey, const char* name, uint8_t value);
    int writeDword(const char* subkey, const char* name, uint32_t value);
    int writeBinary(const char* subkey, const char* name, const void* value, uint32_t length);
    int deleteValue(const char* subkey, const char* name);

    // Port keys. A number with bit 0x80 set names a DirectSound port's key.
    static std::string portKeyName(uint32_t number, const char* prefix = nullptr);
    bool findPortKey(uint16_t direction, const WavePortSettings& record, uint16_t& number);
    bool portKeyFor(uint16_t direction, WavePortSettings& record);
    // The identity values of the record's key (keyName) into the record.
    int readPortIdentity(uint16_t direction, WavePortSettings& record);
    int writePortIdentity(uint16_t direction, const WavePortSettings& record);
    // 1 read, -1 the key is missing, -2 the record has no key, 0 the record has no device.
    int readPortValues(uint16_t direction, WavePortSettings& record);
    int writePortValues(uint16_t direction, const WavePortSettings& record);
    int loadPortList(uint16_t direction, PortList& list);

    // Options. writeDefaults: write the defaults of values that are missing or damaged.
    uint32_t readOptions(const char* versionText, uint32_t& rate, uint32_t& syncCapture,
                         uint32_t& startDelay, bool writeDefaults);
    int writeOptions(uint32_t options, uint32_t rate, bool withRateAndDelayOff);
    uint32_t readSyncTest(bool writeDefaults);   // 0 or kOptSyncTest
    int writeSyncTest(uint32_t options, bool mark);
    uint32_t readAlert();
    int writeAlert(uint32_t bits);

private:
    std::string keyPath(const char* subkey) const;
    static const char* directionKey(uint16_t direction);
    std::string portPath(uint16_t direction, const WavePortSettings& record) const;
    // A one-byte value, or the default when missing or damaged; `*present` says which.
    uint8_t readByte(const char* subkey, const char* name, uint8_t fallback, bool* present = nullptr);
    bool readDword(const char* subkey, const char* name, uint32_t& value);
};
