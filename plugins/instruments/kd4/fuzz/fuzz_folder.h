#pragma once
// The KD-4 fuzz targets' folder: the readers take files by name, so each input is written
// to the process's own fuzz folder (in memory where the host has a memory file system: a
// file per input on a disk costs more than the reading).

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/fuzz/fuzz_folder.h"

class FuzzFolder {
public:
    FuzzFolder() {
        if (mkdir(fuzz_folder::host_path("samples").c_str(), 0700) != 0) std::abort();
    }

    // Writes the bytes and answers the file's Windows path.
    std::string write(const std::string& name, const uint8_t* data, size_t size) const {
        fuzz_folder::put(name, data, size);
        return windows(name);
    }
    std::string windows(const std::string& name) const {
        std::string path = fuzz_folder::windows_path(name);
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
};
