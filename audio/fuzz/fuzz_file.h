#pragma once
// The fuzz input as a file the audio file layer can open: one file in the process's fuzz
// folder (platform/base/fuzz/fuzz_folder.h), named by the program's Windows path with the
// extension that picks the container. The next input overwrites it; the folder goes at the end.

#include <cstdint>
#include <string>
#include "platform/base/fuzz/fuzz_folder.h"

inline std::string fuzz_file(const uint8_t* data, size_t size, const char* extension)
{
    const std::string name = std::string("input") + extension;
    fuzz_folder::put(name, data, size);
    return fuzz_folder::windows_path(name);
}
