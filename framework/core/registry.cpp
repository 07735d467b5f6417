/*
 * Maps a root index and an FNPath to a registry key and value name, then reads, writes or deletes
 * there. Typed readers and writers convert between their own form and raw bytes and go through
 * readValue and writeValue; the long and float forms are texts and go through readString and
 * writeString. Each operation opens its key in a local OpenKey, so early returns close it too.
 * deleteKey works on whole keys and calls itself for the subkeys. The stream methods hand their
 * arguments to FNFileSystem.
 */
#include "framework/core/registry.h"

#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include "framework/core/file_system.h"
#include "framework/core/linked_list.h"
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "platform/registry/registry.h"

namespace {

using plat::Error;
namespace reg = plat::reg;

// Subkey names are enumerated into a buffer of this many bytes, terminator included; a longer
// name ends the enumeration.
constexpr std::size_t kSubkeyNameBuffer = 128;

// The key of the root index, or a null key for an index outside 0..1.
reg::KeyRef rootKey(int32_t root)
{
    switch (root) {
    case 0:
        return reg::local_machine;
    case 1:
        return reg::current_user;
    default:
        return reg::KeyRef{};
    }
}

std::string fullText(const FNPath& path)
{
    // The CmString lives only in this call, so its text is copied into the returned std::string.
    CmString full;
    path.fullPathString(full);
    return full.getText();
}

// Key and value name of a path: a folder path means the default value of the key it names,
// any other kind the value named like the path in the key of its folder.
struct ValueLocation {
    reg::KeyRef root;
    std::string key;
    std::string value;
};

// Fails for a null path or an unknown root; key and value are then not filled in. With folder
// "Software\Tool" and name "Fonts", a folder path gives key "Software\Tool\Fonts" and an empty
// value name, another kind gives key "Software\Tool" and value "Fonts".
bool locateValue(int32_t root, const FNPath* path, ValueLocation& out)
{
    out.root = rootKey(root);
    if (path == nullptr || !out.root)
        return false;
    if (path->isFolder()) {
        out.key = fullText(*path);
        out.value.clear();
    } else {
        CmString folder;
        path->getFolder(folder);
        out.key = folder.getText();
        out.value = path->pathString().getText();
    }
    return true;
}

// An open key, closed again when the holder goes.
class OpenKey {
public:
    OpenKey() = default;
    // A copy would close the same key a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (key_)
            reg::close(key_);
    }

    // A holder serves one successful open or create; another would overwrite key_ without closing
    // the first key. writeValue calls create on the same holder only after open has failed.
    bool open(reg::KeyRef root, const std::string& path, reg::Access access)
    {
        return reg::open(root, path, access, &key_) == Error::Success;
    }
    bool create(reg::KeyRef root, const std::string& path, reg::Access access)
    {
        return reg::create(root, path, access, &key_) == Error::Success;
    }
    reg::KeyRef get() const { return key_; }

private:
    reg::KeyRef key_;
};

bool keyInfo(reg::KeyRef root, const std::string& key, reg::KeyInfo& info)
{
    OpenKey open;
    return open.open(root, key, reg::Access::Read) &&
           reg::info(open.get(), &info) == Error::Success;
}

// Leading white space and a sign, as the C library's number readers skip them; from_chars
// takes neither.
const char* skipSpaceAndPlus(const char* text)
{
    // The cast matters: isspace is undefined for a negative char, which bytes above 127 can be.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    // "+5" becomes "5". In "+-5" the plus stays, so that from_chars rejects the text instead of
    // reading -5.
    if (*text == '+' && text[1] != '-' && text[1] != '+')
        ++text;
    return text;
}

// The instance of the whole run.
FRegistry theRegistry;

}  // namespace

// The address is a constant, so the pointer is set before static constructors run.
FRegistry* gRegistry = &theRegistry;

FRegistry::~FRegistry()
{
    // Destroying some other FRegistry leaves the global pointer alone.
    if (gRegistry == this)
        gRegistry = nullptr;
}

int32_t FRegistry::readValue(int32_t root, const FNPath* path, void* buffer, int32_t capacity,
                             int32_t expectedType) const
{
    ValueLocation at;
    if (buffer == nullptr || capacity <= 0 || !locateValue(root, path, at))
        return 0;
    OpenKey key;
    if (!key.open(at.root, at.key, reg::Access::Read))
        return 0;
    // Type and size first, so that a value of another type or one too large for the buffer
    // leaves the buffer as it was.
    reg::Type type = reg::Type::None;
    uint32_t size = 0;
    if (reg::query(key.get(), at.value, &type, nullptr, &size) != Error::Success)
        return 0;
    const bool typeMatches = expectedType == kAnyType || uint32_t(type) == uint32_t(expectedType);
    // An empty value is refused because 0 already means failure. capacity is positive here, so the
    // unsigned comparison is exact.
    if (!typeMatches || size == 0 || size > uint32_t(capacity))
        return 0;
    // The second query is offered the whole buffer, not the size just found, since another process
    // may change the value between the two calls. The type is checked again for the same reason.
    size = uint32_t(capacity);
    if (reg::query(key.get(), at.value, &type, buffer, &size) != Error::Success)
        return 0;
    if (expectedType != kAnyType && uint32_t(type) != uint32_t(expectedType))
        return 0;
    return int32_t(size);
}

int32_t FRegistry::readBinary(int32_t root, const FNPath* path, void* buffer,
                              int32_t capacity) const
{
    return readValue(root, path, buffer, capacity, kBinary);
}

bool FRegistry::readDWord(int32_t root, const FNPath* path, int32_t& value) const
{
    unsigned char bytes[4];
    // The capacity of 4 turns away longer values and the comparison turns away shorter ones.
    if (readValue(root, path, bytes, 4, kDWord) != 4)
        return false;
    uint32_t word = 0;
    // The lowest byte is stored first, so the loop starts at the last one: 78 56 34 12 gives
    // 0x12345678 whatever the byte order of the machine.
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | bytes[i];
    value = int32_t(word);
    return true;
}

int32_t FRegistry::valueSize(int32_t root, const FNPath* path) const
{
    ValueLocation at;
    reg::KeyInfo info;
    if (!locateValue(root, path, at) || !keyInfo(at.root, at.key, info))
        return 0;
    // A length beyond the signed range is answered as 0, so callers never see a negative size.
    return info.longest_value_data > uint32_t(INT32_MAX) ? 0 : int32_t(info.longest_value_data);
}

int32_t FRegistry::subkeyCount(int32_t root, const FNPath* path) const
{
    const reg::KeyRef rootRef = rootKey(root);
    reg::KeyInfo info;
    if (path == nullptr || !rootRef || !keyInfo(rootRef, fullText(*path), info))
        return 0;
    return info.subkeys > uint32_t(INT32_MAX) ? 0 : int32_t(info.subkeys);
}

int32_t FRegistry::writeValue(int32_t root, const FNPath* path, const void* data, int32_t size,
                              int32_t type) const
{
    ValueLocation at;
    // Null data is accepted only together with a size of 0.
    if (size < 0 || (data == nullptr && size > 0) || !locateValue(root, path, at))
        return 0;
    OpenKey key;
    // The key is created only when it cannot be opened, so an existing one is used as it is.
    if (!key.open(at.root, at.key, reg::Access::Write) &&
        !key.create(at.root, at.key, reg::Access::Write))
        return 0;
    if (reg::set(key.get(), at.value, reg::Type(uint32_t(type)), data, uint32_t(size)) !=
        Error::Success)
        return 0;
    return size;
}

int32_t FRegistry::writeBinary(int32_t root, const FNPath* path, const void* data,
                               int32_t size) const
{
    return writeValue(root, path, data, size, kBinary);
}

bool FRegistry::writeDWord(int32_t root, const FNPath* path, int32_t value) const
{
    const auto word = uint32_t(value);
    // Lowest byte first, the order readDWord expects: 1 is stored as 01 00 00 00 and -2 as FE FF
    // FF FF. Going through uint32_t keeps the shifts free of sign extension.
    const unsigned char bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                    uint8_t(word >> 24)};
    return writeValue(root, path, bytes, 4, kDWord) == 4;
}

bool FRegistry::readString(int32_t root, const FNPath* path, CmString& text) const
{
    // The buffer is sized by the longest value in the key, which may be a different one: with a
    // longest value of 40 bytes, a 12-byte string is read into 40 bytes and only 12 are used.
    const int32_t capacity = valueSize(root, path);
    if (capacity <= 0)
        return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[std::size_t(capacity)]);
    if (!buffer)
        return false;
    const int32_t read = readValue(root, path, buffer.get(), capacity, kString);
    if (read <= 0)
        return false;
    // Bounded by the bytes read: a text stored without its terminator is taken whole.
    text.assign(buffer.get(), read);
    return true;
}

bool FRegistry::writeString(int32_t root, const FNPath* path, const char* text) const
{
    if (text == nullptr)
        text = "";
    const std::size_t length = std::strlen(text);
    // Leaves room for the terminating zero in the 32-bit size. Even an empty text is written as 1
    // byte, so a successful size is never 0.
    if (length >= std::size_t(INT32_MAX))
        return false;
    const auto size = int32_t(length + 1);
    return writeValue(root, path, text, size, kString) == size;
}

bool FRegistry::readLong(int32_t root, const FNPath* path, int32_t& value) const
{
    CmString text;
    if (!readString(root, path, text))
        return false;
    const char* start = skipSpaceAndPlus(text.getText());
    int32_t number = 0;
    const auto [end, error] = std::from_chars(start, start + std::strlen(start), number);
    // from_chars stops at the first character that does not fit, so "12px" gives 12. "99999999999"
    // reports a range error, and the caller's value stays.
    if (error == std::errc() && end != start)
        value = number;
    return true;
}

bool FRegistry::writeLong(int32_t root, const FNPath* path, int32_t value) const
{
    char text[16];
    // The longest text, "-2147483648", takes 12 bytes with its zero.
    std::snprintf(text, sizeof text, "%ld", long(value));
    return writeString(root, path, text);
}

bool FRegistry::readFloat(int32_t root, const FNPath* path, double& value) const
{
    CmString text;
    if (!readString(root, path, text))
        return false;
    const char* start = skipSpaceAndPlus(text.getText());
    double number = 0.0;
    const auto [end, error] = std::from_chars(start, start + std::strlen(start), number);
    // Unlike readLong, this overwrites value even when the text cannot be converted, so a caller's
    // default does not survive a bad text.
    value = error == std::errc() && end != start ? number : 0.0;
    return true;
}

bool FRegistry::writeFloat(int32_t root, const FNPath* path, double value) const
{
    // Fixed notation with six decimals, independent of the process's locale; the largest
    // double takes 309 digits before the point.
    char text[400];
    // The last byte is held back because to_chars writes no terminating zero.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
    if (error != std::errc())
        return false;
    *end = '\0';
    return writeString(root, path, text);
}

// Works depth first. For a key K with subkeys X and Y, where X holds Z, the plain deletion of K
// fails, then Z, X, Y and finally K go.
bool FRegistry::deleteKey(int32_t root, const FNPath* path) const
{
    const reg::KeyRef rootRef = rootKey(root);
    if (path == nullptr || !rootRef)
        return false;
    const std::string key = fullText(*path);
    if (reg::delete_key(rootRef, key) == Error::Success)
        return true;
    // A file path names a single key; only folder trees are taken apart.
    if (path->isFile())
        return false;
    const int32_t count = subkeyCount(root, path);
    // Without subkeys to remove, a second attempt at the same deletion would have no better
    // chance.
    if (count == 0)
        return false;

    // The names are all collected before the first deletion, because subkeys are enumerated by
    // index and removing one would shift those after it.
    CmLinkedList children;
    children.setOwnsObjects(true);
    bool enumerated = true;
    {
        // This block closes the parent key before anything below it is deleted.
        OpenKey open;
        if (!open.open(rootRef, key, reg::Access::Read))
            return false;
        std::string name;
        for (int32_t i = 0; i < count; ++i) {
            if (reg::enum_subkey(open.get(), uint32_t(i), &name) != Error::Success ||
                name.size() >= kSubkeyNameBuffer) {
                enumerated = false;
                break;
            }
            // Kind 1 makes the child a folder path, so the recursive call also takes its subtree
            // apart.
            auto* child = new (std::nothrow) FNPath(name.c_str(), *path, 1);
            if (child == nullptr || !children.add(child)) {
                // A child the list did not accept has no other holder and is released here.
                if (child != nullptr)
                    child->release();
                enumerated = false;
                break;
            }
        }
    }
    // An incomplete list stops the operation before any subkey has been deleted.
    if (!enumerated)
        return false;

    bool allDeleted = true;
    CmIteratorRef it(children.makeIterator());
    if (!it)
        return false;
    while (!it->isDone()) {
        const auto* child = static_cast<const FNPath*>(it->next());
        if (!deleteKey(root, child))
            allDeleted = false;
    }
    // The deletion stands first in the condition so that it is tried even when a child failed; the
    // answer is still false then.
    return reg::delete_key(rootRef, key) == Error::Success && allDeleted;
}

FMemoryStream* FRegistry::readValueStream(int32_t root, FNPath* path) const
{
    return FNFileSystem::openRegistryStream(root, path);
}

FMemoryStream* FRegistry::createValueStream(int32_t root, FNPath* path) const
{
    return FNFileSystem::createRegistryStream(root, path);
}

bool FRegistry::writeValueStream(int32_t root, FNPath* path, FMemoryStream* stream) const
{
    return FNFileSystem::storeRegistryStream(root, path, stream);
}
