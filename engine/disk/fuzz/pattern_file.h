#pragma once
// The file the disk targets read their segments from: byte i holds i x 31, of the size an
// input asks for, in the process's fuzz folder (platform/base/fuzz/fuzz_folder.h). Only the
// difference to the last input's size is written: the file is cut or the pattern appended.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/base/fuzz/fuzz_folder.h"

// The file of `bytes` bytes; answers its Windows path.
inline const std::string& pattern_file(size_t bytes) {
    constexpr size_t kLargest = 200000;
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> p(kLargest);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31);
        return p;
    }();
    static const std::string host = fuzz_folder::host_path("segments.raw");
    static const std::string windows = fuzz_folder::windows_path("segments.raw");
    static size_t written = 0;
    static const int fd = [] {
        const int f = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (f < 0) std::abort();
        return f;
    }();
    if (bytes > kLargest) bytes = kLargest;
    if (bytes < written) {
        if (ftruncate(fd, off_t(bytes)) != 0) std::abort();
    } else if (bytes > written) {
        if (pwrite(fd, pattern.data() + written, bytes - written, off_t(written)) != ssize_t(bytes - written))
            std::abort();
    }
    written = bytes;
    return windows;
}
