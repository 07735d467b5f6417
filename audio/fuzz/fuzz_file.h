#pragma once
// The fuzz input as a file the audio file layer can open: one temporary file per process,
// named by the program's Windows path with the extension that picks the container.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string fuzz_file(const uint8_t* data, size_t size, const char* extension)
{
    std::string host = "/tmp/lumisel_fuzz_" + std::to_string(getpid()) + extension;
    FILE* f = std::fopen(host.c_str(), "wb");
    if (f == nullptr) return {};
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string path = "C:" + host;
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}
