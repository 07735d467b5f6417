#pragma once
// The style section of a song file, after the song's arrangements (big-endian): a header
// tagged 'X' with the settings (program table, 28 settings bytes, 100 reserved bytes), a
// second header, and the style arrangements of slots 17..31, each present one followed by a
// 96-byte record whose bytes 30..93 hold the path it was loaded from.
// User-interface thread only.

#include <cstdint>
#include <vector>

constexpr uint8_t kStyleSectionTag = 'X';
constexpr int kStyleSectionHeaderBytes = 10;
constexpr int kStyleSectionSettingsBytes = 3072 + 28 + 100;
constexpr int32_t kTextStyleMemory = 15559;          // not enough memory for the styles
constexpr int32_t kTextStyleSectionDamaged = 15504;  // the song's message for a damaged file

// The file path of each arrangement slot's style arrangement ("" none).
extern char style_file_paths[32][64];

// 1 read; 0 when the section is absent or refused (a damaged section changes no setting).
int16_t read_song_style_section(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> write_song_style_section();
// The song file reads and writes its style section here.
void install_style_song_section();
