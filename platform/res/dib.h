#pragma once
// Packed device-independent bitmaps: the 40-byte info header, the colour table and the
// pixel rows, exactly the bytes a bitmap resource holds and the callers parse themselves.
//
// Info header (little-endian): u32 header size, i32 width, i32 height (positive: rows bottom
// up), u16 planes (1), u16 bits per pixel, u32 compression (0 plain, 3 bit fields), u32 image
// size, i32 x and y pixels per metre, u32 colours used (0: all 2^bits for 8 bpp and less),
// u32 colours important. The colour table has 4-byte entries blue, green, red, 0; with bit
// fields three u32 masks come first. Each row is padded to a multiple of 4 bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

inline constexpr uint32_t kDibHeaderSize = 40;
inline constexpr uint32_t kDibRgb = 0;
inline constexpr uint32_t kDibBitFields = 3;
inline constexpr int32_t kMaxDibSide = 32767;  // pixels

// A checked view of a packed DIB. Pixel rows are those of the DIB, padded, bottom row first
// when the height is positive.
struct DibView {
    int32_t width = 0;
    int32_t height = 0;                  // as stored: negative for top-down rows
    uint16_t bit_count = 0;
    uint32_t compression = kDibRgb;
    uint32_t colors_used = 0;            // entries in the colour table
    std::span<const uint8_t> header;     // the info header (and bit-field masks)
    std::span<const uint8_t> palette;    // colors_used * 4 bytes
    std::span<const uint8_t> pixels;     // stride * |height| bytes
    uint32_t stride = 0;                 // bytes per row

    int32_t rows() const { return height < 0 ? -height : height; }
};

// Bytes per row of `width` pixels of `bit_count` bits, padded to 4 bytes.
uint32_t dib_stride(int32_t width, uint16_t bit_count);

// Checks a packed DIB: header size at least 40, sides 1..32767 (height either sign), one plane,
// 1, 4, 8, 16, 24 or 32 bits, plain or bit-field compression (bit fields only for 16 and 32
// bits), a colour table and pixels that fit the data. `rows` overrides the pixel row count
// (icon images store the colour rows and the mask rows under one doubled height); bytes after
// the pixels are not part of the view.
std::optional<DibView> parse_dib(std::span<const uint8_t> data, int32_t rows = 0);

// The bitmap `name` as a checked packed DIB; nullopt when missing or damaged.
std::optional<DibView> load_bitmap(const Container& c, const ResName& name, uint16_t lang = kLanguageNeutral);

// Writes the 40-byte info header of a plain DIB with the given colour table size.
void write_dib_header(std::vector<uint8_t>& out, int32_t width, int32_t height, uint16_t bit_count,
                      uint32_t colors_used, uint32_t image_size);

}  // namespace plat::res
