#pragma once
// The registry key object both low-latency drivers keep their settings with: a cursor that
// keeps a text path below its root (HKEY_LOCAL_MACHINE unless another is given) and opens the
// key anew for every value it reads or writes; the search for a driver's own key by its class
// identifier; the names of the per-port subkeys; and the alert word.
//
// Every read checks presence, size and type: a value that is missing or of another type
// answers a store error and leaves the buffer as it was.

#include <cstdint>
#include <string>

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

inline constexpr const char* kDriverBasePath = "software\\drav";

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
    // 0 when the value is there with this type and exactly `size` bytes, read into buffer
    // (readValue and valueSize in one look); else a store error, buffer unchanged.
    int readExact(const char* subkey, const char* name, plat::reg::Type type, void* buffer, uint32_t size);
    int writeText(const char* subkey, const char* name, const char* value);
    int writeByte(const char* subkey, const char* name, uint8_t value);
    int writeDword(const char* subkey, const char* name, uint32_t value);
    int writeBinary(const char* subkey, const char* name, const void* value, uint32_t length);
    int deleteValue(const char* subkey, const char* name);

    // A port's subkey name: the prefix (null: "DS_" when bit 0x80 of the number is set, else
    // "MME_"), then the number's bits 0 to 5 in four decimal digits.
    static std::string portKeyName(uint32_t number, const char* prefix = nullptr);
    // "Inputs" for a direction or kind word with bit 0x1, else "Outputs".
    static const char* directionKey(uint16_t direction);

    uint32_t readAlert();
    int writeAlert(uint32_t bits);

    // A one-byte value, or the default when missing or damaged; `*present` says which.
    uint8_t readByte(const char* subkey, const char* name, uint8_t fallback, bool* present = nullptr);
    bool readDword(const char* subkey, const char* name, uint32_t& value);
    // A text of at most `room` bytes into out (room + 1 bytes), cut at its first zero.
    bool readText(const char* subkey, const char* name, char* out, uint32_t room);

protected:
    std::string keyPath(const char* subkey) const;
    // For reading several values of one key with one open: 0 with the key open for reading
    // (closeKey it), or a store error. The In forms read as readValue, readExact (exact) and
    // readText do.
    int openSubkey(const char* subkey, plat::reg::KeyRef* key);
    static void closeKey(plat::reg::KeyRef key);
    static int readValueIn(plat::reg::KeyRef key, const char* name, plat::reg::Type type, void* buffer,
                           uint32_t size, bool exact = false);
    static bool readTextIn(plat::reg::KeyRef key, const char* name, char* out, uint32_t room);
};
