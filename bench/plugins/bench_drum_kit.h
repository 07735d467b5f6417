#pragma once
// A drum kit written for a benchmark run: `hits` mono 16-bit noise samples of `frames` frames
// at 44.1 kHz in `sampleFolder`, on keys 36 upward and slots 1 to 9 in turn, and the kit file
// naming them through `folderField` (the sample folder as the kit gives it).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

inline void write_bench_drum_kit(const std::filesystem::path& sampleFolder, const std::filesystem::path& kitFile,
                                 const std::string& folderField, int hits, int32_t frames) {
    std::filesystem::create_directories(sampleFolder);
    std::string kit = "orb samples,bench," + folderField + ",none,\n";
    uint32_t seed = 1;
    for (int k = 0; k < hits; ++k) {
        const std::string name = "n" + std::to_string(k) + ".wav";
        std::ofstream f(sampleFolder / name, std::ios::binary);
        auto le = [&](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) f.put(char(v >> (8 * i)));
        };
        f.write("RIFF", 4);
        le(36 + 2 * uint32_t(frames), 4);
        f.write("WAVEfmt ", 8);
        le(16, 4);     // format chunk size
        le(1, 2);      // PCM
        le(1, 2);      // one channel
        le(44100, 4);
        le(88200, 4);  // bytes per second
        le(2, 2);      // block alignment
        le(16, 2);     // bits
        f.write("data", 4);
        le(2 * uint32_t(frames), 4);
        for (int32_t i = 0; i < frames; ++i) {
            seed = seed * 1103515245u + 12345u;
            le((seed >> 16) & 0x3FFF, 2);
        }
        kit += std::to_string(k % 9 + 1) + ",0,0," + std::to_string(36 + k) + ",Hit," + name + ",,,,,,,,,\n";
    }
    std::ofstream(kitFile) << kit;
}
