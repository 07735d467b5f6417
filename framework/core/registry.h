#pragma once
// FRegistry, the framework's one access point to the registry: single typed values read and
// written, key trees deleted, each time for a root and an FNPath.
//
// Root index: 0 the local machine, 1 the current user; any other index fails the operation
// without touching the registry. A folder path (kind 1) names a key, the folder + "\" + the
// name, and means that key's default value; a path of any other kind names the value called
// like the path's name in the key named by the folder. subkeyCount and deleteKey always take
// the full path as the key.
//
// Encodings: binary values hold the caller's bytes, dwords a signed 32-bit integer in 4
// bytes, strings the text with its terminating zero (a text stored without one, as other
// writers leave it, is read as well), integers and doubles their "%ld" and "%f" texts.
//
// The object keeps no state: every operation opens the key it needs and closes it again on
// every path. Byte counts are 32-bit; 0 means failure. Nothing throws or reports to the user.

#include <cstdint>

class CmString;
class FMemoryStream;
class FNPath;

class FRegistry {
public:
    // Registry value types, by their classic numbers.
    static constexpr int32_t kString = 1;
    static constexpr int32_t kBinary = 3;
    static constexpr int32_t kDWord = 4;
    static constexpr int32_t kAnyType = -1;

    FRegistry() = default;
    FRegistry(const FRegistry&) = delete;
    FRegistry& operator=(const FRegistry&) = delete;
    virtual ~FRegistry();

    // The bytes read into the buffer (at most capacity) when the value's type is the expected
    // one (or kAnyType is expected); 0, with the buffer untouched, for another type, a value
    // larger than the capacity, an empty value or an absent one.
    int32_t readValue(int32_t root, const FNPath* path, void* buffer, int32_t capacity,
                      int32_t expectedType) const;
    int32_t readBinary(int32_t root, const FNPath* path, void* buffer, int32_t capacity) const;
    // True, with value set, only for a dword value of exactly 4 bytes.
    bool readDWord(int32_t root, const FNPath* path, int32_t& value) const;
    // The length of the longest value data in the path's key (not of the named value): the
    // buffer size that holds any value of that key. 0 when the key cannot be read.
    int32_t valueSize(int32_t root, const FNPath* path) const;
    // The subkeys of the key named by the full path; 0 on failure.
    int32_t subkeyCount(int32_t root, const FNPath* path) const;

    // Creates the key and its missing parents when needed. The size on success, else 0.
    int32_t writeValue(int32_t root, const FNPath* path, const void* data, int32_t size,
                       int32_t type) const;
    int32_t writeBinary(int32_t root, const FNPath* path, const void* data, int32_t size) const;
    bool writeDWord(int32_t root, const FNPath* path, int32_t value) const;

    // A string value (with or without its terminating zero) into text; false, with text
    // untouched, for a value of another type, an absent value or a key without values.
    bool readString(int32_t root, const FNPath* path, CmString& text) const;
    // The text and its terminating zero; a null text is written as "".
    bool writeString(int32_t root, const FNPath* path, const char* text) const;
    // True whenever the string was read; a text that holds no number (or none in the 32-bit
    // range) leaves value unchanged.
    bool readLong(int32_t root, const FNPath* path, int32_t& value) const;
    bool writeLong(int32_t root, const FNPath* path, int32_t value) const;
    // True whenever the string was read; a text that is no number gives 0.0.
    bool readFloat(int32_t root, const FNPath* path, double& value) const;
    // Six decimals ("1.500000").
    bool writeFloat(int32_t root, const FNPath* path, double value) const;

    // Removes the key named by the full path. A file path (kind 0) deletes only that key,
    // which must have no subkeys; any other kind also deletes the whole tree below it, going
    // on after a child that cannot be deleted. True when everything was removed.
    bool deleteKey(int32_t root, const FNPath* path) const;

    // The file system's registry streams (FNFileSystem::openRegistryStream,
    // createRegistryStream and storeRegistryStream) under the names other parts use.
    FMemoryStream* readValueStream(int32_t root, FNPath* path) const;
    FMemoryStream* createValueStream(int32_t root, FNPath* path) const;
    bool writeValueStream(int32_t root, FNPath* path, FMemoryStream* stream) const;
};

// The instance of the whole run, set during static initialisation and cleared at exit.
extern FRegistry* gRegistry;
