#pragma once
// The classic layer's knob: icon 10 the large knob (32 x 32) and icon 11 the small one
// (24 x 24), round, clear outside the disc, written as RGBA PNG files; the pointers drawn over
// them, "MX_KNOBPOINT_L" (4 x 4) and "MX_KNOBPOINT_S" (2 x 2), as 4-bit BMPs whose light grey
// is transparent.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

// A palette index that marks a clear pixel of an icon.
inline constexpr uint8_t kClear = 0xFF;

struct IconArt {
    int number = 0;
    std::string file;  // "icon_<name>.png"
    ColourArt art;     // palette indices or kClear
};

std::vector<IconArt> knob_icons();
std::vector<ColourArt> knob_pointer_bitmaps();
// The icon as RGBA rows from the top, clear pixels with alpha 0.
std::vector<uint8_t> icon_rgba(const IconArt& icon);

}  // namespace artgen
