#pragma once
// The arrangement window's small colour bitmaps, given only by number and purpose, drawn by
// code and written as 4-bit BMP files over the standard sixteen colours. Light grey (index 7)
// is the background the program's masked drawing leaves transparent.
//   1070  the eight mouse tools' icons in a row, 16 x 16 each (arrow, listen, eraser, pencil,
//         combine, mute, scissors, glue), shared with the track classes and part editors
//   1072  the inspector button pressed, 1073 released (12 x 10)
//   1095  the solo button released, 1096 pressed (32 x 9)

#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

enum PaletteIndex : uint8_t {
    kBlack = 0, kDarkRed = 1, kDarkGreen = 2, kOlive = 3, kNavy = 4, kPurple = 5, kTeal = 6, kGrey = 7,
    kDarkGrey = 8, kRed = 9, kGreen = 10, kYellow = 11, kBlue = 12, kMagenta = 13, kCyan = 14, kWhite = 15,
};
// The sixteen colours as 0xRRGGBB, by index.
extern const uint32_t kSixteenColours[16];

struct ColourArt {
    int number = 0;     // the bitmap resource's number
    std::string name;   // names the file ("bitmap_<name>.bmp")
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // palette indices, rows from the top

    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

ColourArt tool_icons_bitmap();
ColourArt inspector_button_bitmap(bool pressed);
ColourArt solo_button_bitmap(bool pressed);
// 1070, 1072, 1073, 1095, 1096, in that order.
std::vector<ColourArt> program_bitmaps();

std::string bitmap_file_name(const ColourArt& art);
// The picture as the bytes of a 4-bit BMP file: bottom-up rows padded to 4 bytes.
std::vector<uint8_t> colour_bmp(const ColourArt& art);

}  // namespace artgen
