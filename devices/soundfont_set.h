#pragma once
// The SoundFont set file's image: little-endian 32-bit numbers: 0x53465354 ("TSFS"), the entry
// count 0..127, then per entry the bank number 1..127, the path's length with its terminating
// zero (1..1024) and the path's bytes with the zero. Reading checks the whole image first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SoundFontSetEntry {
    int32_t bank;
    std::string path;
};

inline constexpr uint32_t kSoundFontSetMagic = 0x53465354;
inline constexpr int32_t kSoundFontSetMaxEntries = 127;
inline constexpr int32_t kSoundFontSetMaxPath = 1024;
// The largest image a reader needs to look at.
inline constexpr size_t kSoundFontSetMaxBytes = 8 + size_t(kSoundFontSetMaxEntries) * (8 + kSoundFontSetMaxPath);

std::vector<uint8_t> write_soundfont_set(const std::vector<SoundFontSetEntry>& entries);
// False, with entries unchanged, for a wrong mark, a count outside 0..127, a bank outside
// 1..127, a path length outside 1..1024 or without its zero at the end, or too few bytes.
bool read_soundfont_set(const uint8_t* bytes, size_t size, std::vector<SoundFontSetEntry>& entries);
