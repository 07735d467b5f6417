// Fuzz target of the key bindings as the defaults store hands them to the command manager:
// the input is the manager's record (count, then category, name and key bytes per binding),
// read into a manager that has the default commands and keys. Errors are fine; crashes,
// hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "framework/app/command_manager.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    auto* manager = new GCommandManager();
    manager->loadDefaultKeys();
    manager->read(archive);
    UKeyStroke last;
    manager->lastKeyOf("File", "Save", last);
    manager->release();
    return 0;
}
