#pragma once
// Little-endian words appended to a byte block, as BMP files store them.

#include <cstdint>
#include <vector>

namespace artgen {

inline void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The file and info headers of an uncompressed palette BMP at 72 dpi; the palette and the
// bottom-up pixel rows (pixel_bytes of them) follow.
inline void put_bmp_headers(std::vector<uint8_t>& out, int width, int height, int bits, int colours,
                            uint32_t pixel_bytes)
{
    const uint32_t offset = 14 + 40 + uint32_t(colours) * 4;
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + pixel_bytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, uint32_t(height));
    put16(out, 1);
    put16(out, uint32_t(bits));
    put32(out, 0);
    put32(out, pixel_bytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, uint32_t(colours));
    put32(out, 0);
}

}  // namespace artgen
