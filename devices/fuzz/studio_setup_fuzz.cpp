// Fuzz target of the studio setup file. A refused file leaves the setup as it was (one setting
// made before); a setup read is saved, loaded into another studio and saved again: the two
// files must match. Errors are fine; crashes, hangs, leaks and sanitizer reports are not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include "devices/studio.h"
#include "platform/base/fuzz/fuzz_folder.h"

namespace {

std::string scratch(const char* what)
{
    return fuzz_folder::host_path(std::string("studio_setup.") + what);
}

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = scratch("in"), first = scratch("first"), second = scratch("second");
    {
        std::ofstream file(input, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    PStudio studio;
    studio.setSetting("Before", "Key", new CmString("kept"));
    CmString error;
    if (!studio.loadSetup(input.c_str(), error)) {
        CmString* kept = studio.getSetting("Before", "Key");
        if (kept == nullptr || !kept->equalsText("kept") || error.length() == 0)
            __builtin_trap();
    } else {
        PStudio again;
        if (!studio.saveSetup(first.c_str()) || !again.loadSetup(first.c_str(), error) ||
            !again.saveSetup(second.c_str()) || contents(first) != contents(second))
            __builtin_trap();
    }
    std::remove(input.c_str());
    std::remove(first.c_str());
    std::remove(second.c_str());
    return 0;
}
