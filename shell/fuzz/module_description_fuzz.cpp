// Feeds bytes as a module file beside the program through module_description, the reader
// of a module's version record (the resource container, the record, its description).
// Errors are fine; crashes, leaks and hangs are not.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "shell/start/modules.h"

namespace {

std::string host_file()
{
    return fuzz_folder::base() + "/lumisel-module-fuzz-" +
           std::to_string(getpid()) + ".dll";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string host = host_file();
    static const std::string windows = *plat::fs::host_to_windows(host);
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    char name[kModuleDisplayNameSize];
    std::memset(name, 0x55, sizeof name);
    if (module_description(windows.c_str(), name) == 1 && std::memchr(name, 0, sizeof name) == nullptr) std::abort();
    std::remove(host.c_str());
    return 0;
}
