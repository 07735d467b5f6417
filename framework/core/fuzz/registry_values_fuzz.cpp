// Fuzz target of the registry's values as the framework reads them: the input is cut into
// values of any type and size (a type byte, a length byte, the bytes) stored under one key,
// as the default value and as named values, then read through every typed reader and as a
// registry stream. A reader never writes past its buffer nor changes it when it refuses;
// errors are fine, crashes, leaks and sanitizer reports are not.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "framework/core/file_system.h"
#include "framework/core/memory_stream.h"
#include "framework/core/path.h"
#include "framework/core/registry.h"
#include "framework/core/string.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;

constexpr const char* kKey = "Software\\Fuzz\\Values";
const char* const kNames[] = {"", "Width", "Name", "Number"};

void readAll(const FNPath& path)
{
    // Each capacity with a guard behind it: a reader stays inside its buffer.
    for (int32_t capacity : {0, 1, 3, 4, 16, 300}) {
        std::vector<uint8_t> buffer(size_t(capacity) + 8, 0xA5);
        const int32_t n = gRegistry->readValue(1, &path, buffer.data(), capacity, FRegistry::kAnyType);
        if (n < 0 || n > capacity)
            std::abort();
        for (size_t k = size_t(capacity); k < buffer.size(); ++k)
            if (buffer[k] != 0xA5)
                std::abort();
        if (n == 0)
            for (int32_t k = 0; k < capacity; ++k)
                if (buffer[size_t(k)] != 0xA5)
                    std::abort();
    }
    int32_t word = 7;
    if (!gRegistry->readDWord(1, &path, word) && word != 7)
        std::abort();
    CmString text("kept");
    if (!gRegistry->readString(1, &path, text) && std::strcmp(text.getText(), "kept") != 0)
        std::abort();
    int32_t number = 0;
    gRegistry->readLong(1, &path, number);
    double real = 0;
    gRegistry->readFloat(1, &path, real);
    gRegistry->valueSize(1, &path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = reg::use_memory_store();
    (void)ready;
    reg::delete_key(reg::current_user, kKey);
    reg::KeyRef key;
    if (reg::create(reg::current_user, kKey, reg::Access::ReadWrite, &key) != plat::Error::Success)
        return 0;
    std::size_t at = 0;
    for (const char* name : kNames) {
        if (at + 2 > size)
            break;
        const auto type = static_cast<reg::Type>(data[at] % 5);
        std::size_t length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        reg::set(key, name, type, data + at, static_cast<uint32_t>(length));
        at += length;
    }
    reg::close(key);

    readAll(FNPath(kKey, FNPath::kFolder));
    for (const char* name : kNames)
        if (name[0] != '\0')
            readAll(FNPath((std::string(kKey) + "\\" + name).c_str(), FNPath::kFile));

    FNPath stream(kKey, FNPath::kRegistryKey);
    if (FMemoryStream* read = FNFileSystem::openRegistryStream(FNFileSystem::kCurrentUser, &stream)) {
        std::vector<uint8_t> bytes(size_t(read->size()) + 1);
        read->readBytes(bytes.data(), read->size());
        read->release();
    }
    if (FMemoryStream* read = gRegistry->readValueStream(1, &stream))
        read->release();
    return 0;
}
