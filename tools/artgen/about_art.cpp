/*
 * Computes a picture from pixel coordinates alone and wraps it in a BMP file. about_picture_bmp()
 * appends the header fields one by one and then asks about_pixel() for each colour, so the order
 * of the appends is the layout of the file.
 */
#include "tools/artgen/about_art.h"

#include <cmath>
#include "tools/artgen/le_bytes.h"

namespace artgen {

namespace {

uint8_t mix(int a, int b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }

}  // namespace

// A night-blue to teal gradient crossed by three sine waves of a lighter ink, like a track
// of audio over the arrangement's background.
uint32_t about_pixel(int x, int y)
{
    // The largest x + y is 479 + 342 = 821, which is the divisor, so t runs from 0 at the top left
    // to 1 at the bottom right and mix() stays within a byte.
    const double t = (x + y) / double(kAboutWidth + kAboutHeight - 2);
    uint8_t r = mix(12, 20, t), g = mix(24, 110, t), b = mix(64, 128, t);
    for (int wave = 0; wave < 3; ++wave) {
        const double centre = kAboutHeight * (0.45 + 0.12 * wave);
        const double amplitude = 40.0 - 10.0 * wave;
        const double curve = centre + amplitude * std::sin(x / (34.0 + 9.0 * wave) + wave * 1.7);
        if (std::fabs(y - curve) < 1.5) r = 220, g = 236, b = 240;
    }
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

std::vector<uint8_t> about_picture_bmp()
{
    // Rounds up to a multiple of 4. 480 * 3 = 1440 already is one, so the padding loop adds
    // nothing at this width.
    const uint32_t row = (kAboutWidth * 3 + 3) / 4 * 4;
    const uint32_t pixels = row * kAboutHeight;
    std::vector<uint8_t> out;
    out.reserve(54 + pixels);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + pixels);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);  // the info header
    put32(out, kAboutWidth);
    put32(out, kAboutHeight);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // no compression
    put32(out, pixels);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = kAboutHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kAboutWidth; ++x) {
            const uint32_t c = about_pixel(x, y);
            // BMP stores blue first, so the low byte of 0xRRGGBB leads.
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c >> 16));
        }
        for (uint32_t pad = kAboutWidth * 3; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

}  // namespace artgen
