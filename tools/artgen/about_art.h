#pragma once
// The edition's about picture: 480 x 343 pixels, 24 bits per pixel, given only by number and
// size. Drawn as a Windows BMP file (bottom-up rows padded to 4 bytes) without any time or
// text, so that the same program always draws the same bytes.

#include <cstdint>
#include <vector>

namespace artgen {

inline constexpr int kAboutWidth = 480;
inline constexpr int kAboutHeight = 343;

// The picture's colour at a pixel (x from the left, y from the top), as 0xRRGGBB.
uint32_t about_pixel(int x, int y);
// The whole picture as the bytes of a BMP file.
std::vector<uint8_t> about_picture_bmp();

}  // namespace artgen
