#pragma once
// The classic layer's small monochrome bitmaps, given only by number and purpose, drawn by
// code and written as 1-bit BMP files (colour 0 black, colour 1 white):
//   1071  the marker of the arrangement's ruler: a pin pointing down, black on white
//   1084  a one-pixel checkerboard, the pattern of the button face's dither brush
//   1074  the same checkerboard as the part editors' grid pattern: dotted grid and row lines
//   4114  the score palette's bar line over five staff lines

#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct MonoArt {
    int number = 0;     // the bitmap resource's number
    std::string name;   // names the file ("bitmap_<name>.bmp")
    int width = 0, height = 0;
    std::vector<bool> ones;  // rows from the top: true for colour 1 (white)

    bool at(int x, int y) const { return ones[size_t(y) * size_t(width) + size_t(x)]; }
};

MonoArt marker_bitmap();
MonoArt checkerboard_bitmap();
MonoArt grid_pattern_bitmap();
MonoArt bar_line_bitmap();
// 1071, 1084, 1074 and 4114, in that order.
std::vector<MonoArt> classic_bitmaps();

std::string bitmap_file_name(const MonoArt& art);
// The picture as the bytes of a 1-bit BMP file: bottom-up rows padded to 4 bytes.
std::vector<uint8_t> mono_bmp(const MonoArt& art);

}  // namespace artgen
