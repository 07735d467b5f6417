#pragma once
// Packed device-independent bitmaps: the info header, the colour table and the pixel rows,
// exactly the bytes a bitmap resource or a bitmap file after its file header holds. This is
// the one reader of those bytes for the whole platform layer: the resource code and the
// drawing code both take a DIB only through parse_dib, so one set of checks guards every
// path, and a view it answers never reaches outside the data it was given.
//
// Info header (little-endian): u32 header size, i32 width, i32 height (positive: rows bottom
// up), u16 planes (1), u16 bits per pixel, u32 compression (0 plain, 3 bit fields), u32 image
// size, i32 x and y pixels per metre, u32 colours used (0: all 2^bits for 8 bpp and less),
// u32 colours important. The colour table has 4-byte entries blue, green, red, 0; with bit
// fields three u32 masks (red, green, blue) come first. Each row is padded to a multiple of
// 4 bytes. Old files may hold the 12-byte core header instead: u32 size 12, u16 width,
// i16 height, u16 planes, u16 bits per pixel, and 3-byte entries blue, green, red.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/res/lres.h"

namespace plat::res {

inline constexpr uint32_t kDibHeaderSize = 40;
inline constexpr uint32_t kDibCoreHeaderSize = 12;
inline constexpr uint32_t kDibRgb = 0;
inline constexpr uint32_t kDibBitFields = 3;
inline constexpr int32_t kMaxDibSide = 32767;  // pixels

// A checked view of a packed DIB. Pixel rows are those of the DIB, padded, bottom row first
// when the height is positive.
struct DibView {
    uint32_t header_size = 0;            // bytes of the stored info header: 12 (core), 40 or more
    int32_t width = 0;
    int32_t height = 0;                  // as stored: negative for top-down rows
    uint16_t bit_count = 0;
    uint32_t compression = kDibRgb;
    uint32_t masks[3] = {};              // red, green, blue bit-field masks; 0 without bit fields
    uint32_t colors_used = 0;            // entries in the colour table
    uint32_t entry_bytes = 4;            // bytes per table entry: 4, 3 (core header), 2 (palette indices)
    std::span<const uint8_t> header;     // the info header (and bit-field masks)
    std::span<const uint8_t> palette;    // colors_used * entry_bytes bytes
    std::span<const uint8_t> pixels;     // stride * rows bytes
    uint32_t stride = 0;                 // bytes per row

    int32_t rows() const { return height < 0 ? -height : height; }
};

// Why a DIB was refused: its bytes do not make a DIB, or they do in a form not read here.
enum class DibFault : uint8_t { None, Damaged, Unsupported };

// What a reader accepts beyond a plain packed DIB with a colour table of 4-byte entries.
struct DibReading {
    int32_t rows = 0;              // pixel rows to expect; 0: those of the height
    bool core_header = false;      // also the 12-byte core header of old files
    bool palette_indices = false;  // the table holds u16 indices into a palette, not colours
};

// Bytes per row of `width` pixels of `bit_count` bits, padded to 4 bytes.
size_t dib_stride(int32_t width, uint16_t bit_count);

// 1, 4, 8, 16, 24 or 32 bits per pixel.
bool dib_bit_count_supported(uint16_t bit_count);

// The checks every DIB passes wherever its fields come from: width 1..32767, height
// -32767..32767 but not 0, a supported bit count (else Damaged), plain, or bit fields with 16
// or 32 bits (else Unsupported).
DibFault check_dib_format(int32_t width, int32_t height, uint16_t bit_count, uint32_t compression);

// Checks a packed DIB: header size 40 or more (or 12 when asked for) inside the data, one
// plane, check_dib_format, a colour table of at most 2^bits entries for 8 bits and less and
// at most 256 above, and a colour table and pixels that fit the data. `how.rows` overrides the
// pixel row count (icon images store the colour rows and the mask rows under one doubled
// height); bytes after the pixels are not part of the view. On a refusal `fault` (optional)
// says why.
std::optional<DibView> parse_dib(std::span<const uint8_t> data, const DibReading& how, DibFault* fault = nullptr);
// A plain packed DIB with 4-byte colour entries and, when `rows` is above 0, that many rows.
std::optional<DibView> parse_dib(std::span<const uint8_t> data, int32_t rows = 0);

// The bitmap `name` as a checked packed DIB; nullopt when missing or damaged.
std::optional<DibView> load_bitmap(const Container& c, const ResName& name, uint16_t lang = kLanguageNeutral);

// Writes the 40-byte info header of a plain DIB with the given colour table size.
void write_dib_header(std::vector<uint8_t>& out, int32_t width, int32_t height, uint16_t bit_count,
                      uint32_t colors_used, uint32_t image_size);

}  // namespace plat::res
