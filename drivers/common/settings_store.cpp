/*
 * Reads and writes the driver's settings in the Windows registry through a cursor: a root key and
 * a path text below it. openDriverKey and setPath place the cursor, enter and createKey move it,
 * and deleteCurrentKey removes its key and steps up. No key stays open between calls: each value
 * call joins the path with an optional subkey, opens that key, does its work and closes it.
 * Failures pass through storeError with a kStore code, and the typed readers at the end turn them
 * into fallbacks or false.
 */
#include "drivers/common/settings_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace reg = plat::reg;

namespace {

using reg::Type;

std::string lowerCase(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Closes the key on every way out of a scope, including early returns and exceptions.
struct KeyCloser {
    reg::KeyRef key;
    ~KeyCloser() {
        if (key) reg::close(key);
    }
};

// Deletes the key at `path` below `parent` with every subkey, deepest first.
bool deleteTree(reg::KeyRef parent, const std::string& path) {
    reg::KeyRef key;
    if (reg::open(parent, path, reg::Access::Read, &key) != plat::Error::Success) return false;
    {
        // The inner block closes the key before it is deleted below. A child that cannot be
        // deleted ends the whole call, as index 0 would return the same child forever; children
        // deleted before it stay deleted.
        KeyCloser closer{key};
        std::string child;
        // Each deletion moves the next subkey to index 0.
        while (reg::enum_subkey(key, 0, &child) == plat::Error::Success)
            if (!deleteTree(key, child)) return false;
    }
    return reg::delete_key(parent, path) == plat::Error::Success;
}

// keyPath put together on the caller's stack (on the heap only when it is long): the value
// calls make one for every value they touch.
class JoinedPath {
public:
    // With one part empty, the view points straight at the other part, so base and subkey must
    // both outlive this object.
    JoinedPath(const std::string& base, const char* subkey) {
        if (!subkey || !*subkey) {
            view_ = base;
            return;
        }
        if (base.empty()) {
            view_ = subkey;
            return;
        }
        const size_t n = std::strlen(subkey);
        // The joined text has no terminator; its length is in the view. A base of 200 characters
        // takes a subkey of up to 55 on the stack (200 + 1 + 55 = 256), and one of 56 goes to the
        // heap.
        if (base.size() + 1 + n <= sizeof small_) {
            std::memcpy(small_, base.data(), base.size());
            small_[base.size()] = '\\';
            std::memcpy(small_ + base.size() + 1, subkey, n);
            view_ = std::string_view(small_, base.size() + 1 + n);
        } else {
            large_ = base + "\\" + subkey;
            view_ = large_;
        }
    }
    // A copy's view would still point into the buffer of the object it was copied from.
    JoinedPath(const JoinedPath&) = delete;
    JoinedPath& operator=(const JoinedPath&) = delete;
    std::string_view view() const { return view_; }

private:
    char small_[256];
    std::string large_;
    std::string_view view_;
};

constexpr const char* kPortPrefix = "MME_";
constexpr const char* kDirectSoundPrefix = "DS_";
// A bit of the key number, tested in portKeyName to choose the prefix.
constexpr uint16_t kDirectSoundKey = 0x80;

}  // namespace

// ---- the cursor ----

std::string SettingsStore::keyPath(const char* subkey) const {
    // No subkey means the cursor's own key; an empty path gives the subkey without a leading
    // backslash.
    if (!subkey || !*subkey) return path;
    return path.empty() ? std::string(subkey) : path + "\\" + subkey;
}


// Walks the subkeys and takes the first whose CLSID value parses to classId. Subkeys that cannot
// be opened or have no such value are passed over, and *keyPath is written only on a match.
uint32_t find_driver_key(const plat::com::Guid& classId, std::string* keyPath) {
    reg::KeyRef base;
    if (reg::open(reg::local_machine, "software\\drav", reg::Access::Read, &base) != plat::Error::Success)
        return kStoreBaseMissing;
    std::string name;
    uint32_t result = kStoreNoSuchDriver;
    for (uint32_t i = 0; reg::enum_subkey(base, i, &name) == plat::Error::Success; ++i) {
        reg::KeyRef k;
        if (reg::open(base, name, reg::Access::Read, &k) != plat::Error::Success) continue;
        char text[256] = {};
        // One byte less than the zeroed buffer, so the text ends in a zero even if it was stored
        // without one.
        uint32_t size = sizeof text - 1;
        Type type;
        const bool read = reg::query(k, "CLSID", &type, text, &size) == plat::Error::Success;
        // Closed before the result is looked at, so the continue below leaves no key open.
        reg::close(k);
        if (!read) continue;
        const auto id = plat::com::parse_guid(std::string(text, strnlen(text, size)));
        if (id && *id == classId) {
            *keyPath = "software\\drav\\" + name;
            result = 0;
            break;
        }
    }
    reg::close(base);
    return result;
}

// Finds the driver's key by class id, sets the cursor on it and then looks up the module
// registered for that class. The search goes through local_machine, while rootKey becomes the root
// for later calls. If only the server lookup fails, the cursor is already on the driver's key.
int SettingsStore::openDriverKey(reg::KeyRef rootKey, const plat::com::Guid& classId, const char* base) try {
    root = rootKey ? rootKey : reg::local_machine;
    if (!base) base = kDriverBasePath;
    reg::KeyRef baseKey;
    if (reg::open(reg::local_machine, base, reg::Access::Read, &baseKey) != plat::Error::Success)
        return storeError(kStoreBaseMissing, kStoreDriverKeyArea);
    KeyCloser baseCloser{baseKey};
    std::string found;
    std::string name;
    for (uint32_t i = 0; reg::enum_subkey(baseKey, i, &name) == plat::Error::Success; ++i) {
        reg::KeyRef sub;
        if (reg::open(baseKey, name, reg::Access::Read, &sub) != plat::Error::Success) continue;
        KeyCloser subCloser{sub};
        char text[257] = {};
        uint32_t size = 256;
        Type type = Type::None;
        // A value of another type is skipped like a missing one, and the search goes on.
        if (reg::query(sub, "CLSID", &type, text, &size) != plat::Error::Success || type != Type::Text)
            continue;
        const auto id = plat::com::parse_guid(std::string(text, strnlen(text, size)));
        if (id && *id == classId) {
            found = name;
            break;
        }
    }
    if (found.empty()) return storeError(kStoreNoSuchDriver, kStoreDriverKeyArea);
    std::snprintf(nameBuffer, sizeof nameBuffer, "%s", found.c_str());
    // The path is kept in lower case, lastComponent in the spelling found in the registry.
    path = lowerCase(std::string(base) + "\\" + found);
    lastComponent = found;
    classIdText = lowerCase(plat::com::format_guid(classId));

    reg::KeyRef server;
    if (reg::open(reg::classes_root, "clsid\\" + classIdText + "\\InprocServer32", reg::Access::Read,
                  &server) != plat::Error::Success)
        return storeError(kStoreNoServer, kStoreDriverKeyArea);
    KeyCloser serverCloser{server};
    char module[1025] = {};
    uint32_t size = 1024;
    Type type = Type::None;
    // The empty name reads the key's default value, where InprocServer32 holds the module's path.
    if (reg::query(server, "", &type, module, &size) != plat::Error::Success || type != Type::Text)
        return storeError(kStoreNoServer, kStoreDriverKeyArea);
    modulePath.assign(module, strnlen(module, size));
    return 0;
} catch (const std::bad_alloc&) {
    // An allocation may fail halfway, so both texts are emptied and never describe two different
    // keys.
    path.clear();
    lastComponent.clear();
    return storeError(kStoreNoMemory, kStoreDriverKeyArea);
}

// Only sets the texts; whether the key exists shows at the first access. With base "Software\Drav"
// and no name, path becomes "software\drav" and lastComponent "Drav".
int SettingsStore::setPath(const char* base, const char* name) try {
    const std::string b = base ? base : "";
    if (name && *name) {
        path = lowerCase(b.empty() ? std::string(name) : b + "\\" + name);
        lastComponent = name;
    } else {
        path = lowerCase(b);
        const size_t cut = b.rfind('\\');
        lastComponent = cut == std::string::npos ? b : b.substr(cut + 1);
    }
    return 0;
} catch (const std::bad_alloc&) {
    path.clear();
    lastComponent.clear();
    return storeError(kStoreNoMemory);
}

// With a name it goes one level down, with null one level up. Neither looks into the registry.
int SettingsStore::enter(const char* name) {
    if (name) {
        try {
            path = keyPath(name);
            lastComponent = name;
        } catch (const std::bad_alloc&) {
            path.clear();
            lastComponent.clear();
            return storeError(kStoreNoMemory);
        }
        return 0;
    }
    // Going up from "a\b\c" leaves path "a\b" and lastComponent "b". A path without a backslash
    // has no parent and stays as it is.
    const size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return storeError(kStoreNoParent);
    path.resize(cut);
    const size_t before = path.rfind('\\');
    lastComponent = before == std::string::npos ? path : path.substr(before + 1);
    return 0;
}

int SettingsStore::keyExists(const char* name) {
    reg::KeyRef key;
    const plat::Error e = reg::open(root, JoinedPath(path, name).view(), reg::Access::Read, &key);
    if (e == plat::Error::Success) {
        reg::close(key);
        return 1;
    }
    // Only a key that is not found counts as absent; a refused access, for instance, is reported
    // as an error.
    return e == plat::Error::FileNotFound ? 0 : storeError(kStoreCannotOpen);
}

int SettingsStore::createKey(const char* name) {
    // An empty name would make keyPath return the cursor's own key, so it is refused.
    if (!name || !*name) return storeError(kStoreCannotCreate, kStoreCreateArea);
    reg::KeyRef key;
    if (reg::create(root, keyPath(name), reg::Access::ReadWrite, &key) != plat::Error::Success)
        return storeError(kStoreCannotCreate, kStoreCreateArea);
    reg::close(key);
    // The cursor moves only after the key has been created; on failure it stays where it was.
    return enter(name);
}

int SettingsStore::deleteCurrentKey() {
    const size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return storeError(kStoreNoParent);
    // The name is copied first, because enter(nullptr) cuts it off the path. The cursor then stays
    // on the parent even if the deletion fails.
    const std::string leaf = path.substr(cut + 1);
    enter(nullptr);
    reg::KeyRef parent;
    if (reg::open(root, path, reg::Access::ReadWrite, &parent) != plat::Error::Success)
        return storeError(kStoreCannotOpen);
    KeyCloser closer{parent};
    return deleteTree(parent, leaf) ? 0 : storeError(kStoreCannotWrite);
}

// ---- values ----

int SettingsStore::openSubkey(const char* subkey, reg::KeyRef* key) {
    // The temporary JoinedPath lives until the end of the full expression, so its view is valid
    // during the open. On success the caller has to close the key.
    return reg::open(root, JoinedPath(path, subkey).view(), reg::Access::Read, key) == plat::Error::Success
               ? 0
               : storeError(kStoreCannotOpen);
}

// Shared core of the readers. Without exact, a value shorter than size is accepted and the rest of
// the buffer keeps its content; the stored length is not passed back. With exact, a different
// length counts as missing: 2 stored bytes do not pass for a 4-byte number.
int SettingsStore::readValueIn(reg::KeyRef key, const char* name, Type type, void* buffer, uint32_t size,
                               bool exact) {
    Type stored = Type::None;
    // A small value in one query, through a copy: the buffer stays untouched on any refusal.
    uint8_t small[64];
    if (size <= sizeof small) {
        uint32_t got = size;
        const plat::Error e = reg::query(key, name ? name : "", &stored, small, &got);
        if (e == plat::Error::MoreData) return storeError(kStoreTooLarge);
        if (e != plat::Error::Success) return storeError(kStoreMissing);
        if (stored != type) return storeError(kStoreWrongType);
        if (exact && got != size) return storeError(kStoreMissing);
        // An empty value succeeds and leaves the buffer as it was.
        if (got > 0) std::memcpy(buffer, small, got);
        return 0;
    }
    // A larger value is asked for its size and type first, so one that is too long or of the wrong
    // type is refused before the buffer is touched.
    uint32_t needed = 0;
    if (reg::query(key, name ? name : "", &stored, nullptr, &needed) != plat::Error::Success)
        return storeError(kStoreMissing);
    if (needed > size) return storeError(kStoreTooLarge);
    if (stored != type) return storeError(kStoreWrongType);
    if (exact && needed != size) return storeError(kStoreMissing);
    // Set to the full buffer size again, which bounds the second query even if the value has grown
    // since the first.
    uint32_t got = size;
    if (reg::query(key, name ? name : "", &stored, buffer, &got) != plat::Error::Success)
        return storeError(kStoreMissing);
    return 0;
}

// out needs room + 1 bytes, so a char[64] is passed with room 63. Zeroing them all ends a text
// stored without a terminator, and a missing value leaves an empty text.
bool SettingsStore::readTextIn(reg::KeyRef key, const char* name, char* out, uint32_t room) {
    std::memset(out, 0, room + 1);
    return readValueIn(key, name, Type::Text, out, room) == 0;
}

// Accepts values shorter than size; callers that need to notice this use readExact.
int SettingsStore::readValue(const char* subkey, const char* name, Type type, void* buffer, uint32_t size) {
    reg::KeyRef key;
    if (const int e = openSubkey(subkey, &key)) return e;
    KeyCloser closer{key};
    return readValueIn(key, name, type, buffer, size);
}

int SettingsStore::readExact(const char* subkey, const char* name, Type type, void* buffer, uint32_t size) {
    reg::KeyRef key;
    if (const int e = openSubkey(subkey, &key)) return e;
    KeyCloser closer{key};
    return readValueIn(key, name, type, buffer, size, true);
}

// Gives the stored bytes of a value of any type. For a text this may or may not include a
// terminator, depending on how it was written.
int SettingsStore::valueSize(const char* subkey, const char* name) {
    reg::KeyRef key;
    if (reg::open(root, JoinedPath(path, subkey).view(), reg::Access::Read, &key) != plat::Error::Success)
        return storeError(kStoreCannotOpen);
    KeyCloser closer{key};
    uint32_t size = 0;
    if (reg::query(key, name ? name : "", nullptr, nullptr, &size) != plat::Error::Success)
        return storeError(kStoreMissing);
    return static_cast<int>(size);
}

// The key is opened, not created, so writing below a key that does not exist fails with
// kStoreCannotOpen; createKey has to come first.
int SettingsStore::writeBinary(const char* subkey, const char* name, const void* value, uint32_t length) {
    reg::KeyRef key;
    if (reg::open(root, JoinedPath(path, subkey).view(), reg::Access::Write, &key) != plat::Error::Success)
        return storeError(kStoreCannotOpen);
    KeyCloser closer{key};
    if (reg::set(key, name ? name : "", Type::Binary, value, length) != plat::Error::Success)
        return storeError(kStoreCannotWrite);
    return 0;
}

// A null value is stored as an empty text, not refused.
int SettingsStore::writeText(const char* subkey, const char* name, const char* value) {
    reg::KeyRef key;
    if (reg::open(root, JoinedPath(path, subkey).view(), reg::Access::Write, &key) != plat::Error::Success)
        return storeError(kStoreCannotOpen);
    KeyCloser closer{key};
    // Texts are written with their length without the terminator, as the driver's
    // registration writes them; readers take either form.
    const uint32_t length = value ? static_cast<uint32_t>(std::strlen(value)) : 0;
    if (reg::set(key, name ? name : "", Type::Text, value ? value : "", length) != plat::Error::Success)
        return storeError(kStoreCannotWrite);
    return 0;
}

// Stored as one binary byte, the form readByte insists on.
int SettingsStore::writeByte(const char* subkey, const char* name, uint8_t value) {
    return writeBinary(subkey, name, &value, 1);
}

// Stored with the Dword type, which readDword checks; a number written through writeBinary would
// be refused there.
int SettingsStore::writeDword(const char* subkey, const char* name, uint32_t value) {
    reg::KeyRef key;
    if (reg::open(root, JoinedPath(path, subkey).view(), reg::Access::Write, &key) != plat::Error::Success)
        return storeError(kStoreCannotOpen);
    KeyCloser closer{key};
    if (reg::set(key, name ? name : "", Type::Dword, &value, sizeof value) != plat::Error::Success)
        return storeError(kStoreCannotWrite);
    return 0;
}

int SettingsStore::deleteValue(const char* subkey, const char* name) {
    reg::KeyRef key;
    if (reg::open(root, JoinedPath(path, subkey).view(), reg::Access::Write, &key) != plat::Error::Success)
        return storeError(kStoreCannotOpen);
    KeyCloser closer{key};
    const plat::Error e = reg::delete_value(key, name ? name : "");
    // A value that was not there is told apart from one that could not be deleted, so a caller may
    // treat the first as done.
    if (e == plat::Error::FileNotFound) return storeError(kStoreMissing);
    return e == plat::Error::Success ? 0 : storeError(kStoreCannotWrite);
}

// present separates a stored byte that happens to equal the fallback from one that is missing or
// has the wrong type or length.
uint8_t SettingsStore::readByte(const char* subkey, const char* name, uint8_t fallback, bool* present) {
    uint8_t v = 0;
    const bool ok = readExact(subkey, name, Type::Binary, &v, 1) == 0;
    if (present) *present = ok;
    return ok ? v : fallback;
}

bool SettingsStore::readDword(const char* subkey, const char* name, uint32_t& value) {
    // Read into a local first, so value keeps the caller's default when the read fails.
    uint32_t v = 0;
    if (readExact(subkey, name, Type::Dword, &v, sizeof v) != 0) return false;
    value = v;
    return true;
}

// ---- port keys ----

std::string SettingsStore::portKeyName(uint32_t number, const char* prefix) {
    // Only the low six bits form the number: 3 gives "MME_0003" and 0x83 gives "DS_0003". Numbers
    // from 64 up repeat, as 67 & 0x3F is 3 again. A prefix given by the caller overrides the
    // choice by bit.
    if (!prefix) prefix = (number & kDirectSoundKey) ? kDirectSoundPrefix : kPortPrefix;
    char text[32];
    std::snprintf(text, sizeof text, "%s%04u", prefix, number & 0x3F);
    return text;
}

// Only bit 0 decides, so every even value, 0 included, means "Outputs".
const char* SettingsStore::directionKey(uint16_t direction) {
    return (direction & 0x1) ? "Inputs" : "Outputs";
}

// A missing or unreadable value counts as no alert bits set.
uint32_t SettingsStore::readAlert() {
    uint32_t bits = 0;
    return readDword(nullptr, "Alert", bits) ? bits : 0;
}

int SettingsStore::writeAlert(uint32_t bits) { return writeDword(nullptr, "Alert", bits); }

bool SettingsStore::readText(const char* subkey, const char* name, char* out, uint32_t room) {
    // Cleared before the key is opened, so a missing key gives an empty text just as a missing
    // value does. As in readTextIn, out needs room + 1 bytes.
    std::memset(out, 0, room + 1);
    return readValue(subkey, name, Type::Text, out, room) == 0;
}

void SettingsStore::closeKey(reg::KeyRef key) { reg::close(key); }
