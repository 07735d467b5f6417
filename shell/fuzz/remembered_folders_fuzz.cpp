// Feeds bytes as the values of the remembered-folders key (names and data of any type and
// size, with or without terminator), loads the table, asks for every entry and saves it back.
// Errors are fine; crashes, overruns, leaks and hangs are not.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/registry/registry.h"
#include "shell/dialogs/file_selector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = plat::reg::use_memory_store();
    (void)ready;
    plat::reg::delete_key(plat::reg::local_machine, kDirectoriesKey);
    plat::reg::KeyRef key;
    if (plat::reg::create(plat::reg::local_machine, kDirectoriesKey, plat::reg::Access::ReadWrite, &key) !=
        plat::Error::Success)
        return 0;
    // Each value: a type byte, a name length byte (up to 7), two data length bytes (up to
    // 511), the name, then the data.
    std::size_t at = 0;
    for (int n = 0; n < 16 && at + 4 <= size; ++n) {
        const auto type = static_cast<plat::reg::Type>(data[at] % 5);
        std::size_t name_length = data[at + 1] % 8;
        std::size_t length = (data[at + 2] | (data[at + 3] << 8)) % 512;
        at += 4;
        name_length = std::min(name_length, size - at);
        const std::string name(reinterpret_cast<const char*>(data + at), name_length);
        at += name_length;
        length = std::min(length, size - at);
        plat::reg::set(key, name, type, data + at, static_cast<uint32_t>(length));
        at += length;
    }
    plat::reg::close(key);
    load_remembered_folders();
    for (int32_t i = 0; i < remembered_folder_count; ++i) {
        const RememberedFolder& entry = remembered_folders[i];
        if (std::memchr(entry.extension, 0, sizeof(entry.extension)) == nullptr ||
            std::memchr(entry.folder, 0, sizeof(entry.folder)) == nullptr)
            std::abort();  // every field stays ended
        if (entry.extension[0] != 0 && get_ext_directory(entry.extension) == nullptr)
            std::abort();
    }
    save_remembered_folders();
    if (remembered_folder_count != 0 || remembered_folders != nullptr)
        std::abort();
    return 0;
}
