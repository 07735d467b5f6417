#pragma once
// The KD-4 fuzz targets' folder: the readers take files by name, so each input is written
// to a folder of the process's own under the temporary folder.

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/base/paths.h"

class FuzzFolder {
public:
    FuzzFolder() : path_(std::filesystem::temp_directory_path() / ("kd4fuzz" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_ / "samples");
    }
    ~FuzzFolder() { std::filesystem::remove_all(path_); }

    // Writes the bytes and answers the file's Windows path.
    std::string write(const std::string& name, const uint8_t* data, size_t size) const {
        std::ofstream(path_ / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return windows(name);
    }
    std::string windows(const std::string& name) const { return *plat::fs::host_to_windows((path_ / name).string()); }

private:
    std::filesystem::path path_;
};
