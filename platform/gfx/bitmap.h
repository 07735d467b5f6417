#pragma once
// Bitmaps, device-independent bitmaps (DIBs) and icons.
//
// A device bitmap has 1, 8 or 32 bits per pixel (the Surface formats). Its bits, read and
// written whole, are rows top-down padded to 16 bits, as classic device bitmaps are. A DIB
// is a header, a colour table and rows padded to 32 bits, bottom-up for a positive height
// and top-down for a negative one, with 1, 4, 8, 16, 24 or 32 bits per pixel (uncompressed,
// or bit fields for 16 and 32); a packed DIB is the three in one block, as a bitmap file
// holds them after its 14-byte file header. A DIB section is a bitmap whose bits are a DIB
// that the caller reads and writes directly.

#include <span>
#include <vector>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"
#include "platform/res/dib.h"

namespace plat::gfx {

class Surface;

// The 40-byte information header of a DIB, in its file layout.
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // negative: top-down rows
    uint16_t planes = 1;
    uint16_t bit_count = 0;
    uint32_t compression = 0; // 0 uncompressed, 3 bit fields
    uint32_t size_image = 0;  // bytes of pixel data; may be 0 when uncompressed
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
};
static_assert(sizeof(DibHeader) == res::kDibHeaderSize);

inline constexpr uint32_t kDibRgb = res::kDibRgb;
inline constexpr uint32_t kDibBitFields = res::kDibBitFields;

// A header with room for a full colour table: words 0x00RRGGBB (blue, green, red, 0 in
// memory), or with palette usage 16-bit indices into the DC's palette, two per word, as
// the classic layout packs them. Bit-field DIBs keep their three masks in colors[0..2].
struct DibInfo {
    DibHeader header;
    uint32_t colors[256] = {};

    uint16_t pal_index(int i) const;
    void set_pal_index(int i, uint16_t v);
};

// Colours in a DIB's table: clr_used, or 2^bits for 8 bits and fewer, else 0.
int dib_color_count(const DibHeader& h);
// Bytes per DIB row.
size_t dib_stride(int width, int bpp);

// Reads the header and colour table of a packed DIB (40-byte header, or the 12-byte core
// header of old files) and answers where the pixel data starts; false when the block is
// damaged or cut short (pixels included: InvalidData) or the compression is not supported
// (NotSupported). The checks are those of res::parse_dib.
bool dib_parse(std::span<const uint8_t> packed, DibInfo* info, size_t* bits_offset,
               DibUsage usage = DibUsage::RgbColors);

// Device bitmaps. bits (optional) in the device bitmap layout.
GdiId bitmap_create(int width, int height, int bpp, std::span<const uint8_t> bits = {});
// A bitmap in the format of the DC's surface: the screen's depth for screen DCs, the
// selected bitmap's for a memory DC (so a fresh memory DC makes monochrome bitmaps).
GdiId bitmap_compatible(DcId dc, int width, int height);
// A compatible bitmap holding a packed DIB's pixels.
GdiId bitmap_from_packed_dib(DcId dc, std::span<const uint8_t> packed, DibUsage usage = DibUsage::RgbColors);

struct BitmapInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t width_bytes = 0; // of the device bitmap layout
    uint16_t planes = 1;
    uint16_t bpp = 0;
    void* bits = nullptr; // the DIB section's bits, else null
    bool dib_section = false;
    DibHeader dib;          // of a DIB section
};
bool bitmap_info(GdiId bmp, BitmapInfo* out);
Size bitmap_size(GdiId bmp);
// Whole-bitmap bits in the device layout; answer the bytes copied (0 on failure).
size_t bitmap_get_bits(GdiId bmp, std::span<uint8_t> out);
size_t bitmap_set_bits(GdiId bmp, std::span<const uint8_t> in);
// The pixels of a bitmap for reading (tests, screenshots); null for a stale handle.
const Surface* bitmap_surface(GdiId bmp);

// A DIB section with bit counts 1, 8 or 32 (other counts are refused: sections share their
// bits with the drawing code, which knows only these formats); *bits receives the pixel
// block (its lowest address), which lives as long as the bitmap.
GdiId dib_section(DcId dc, const DibInfo& info, DibUsage usage, void** bits);
// Sets rows start..start+lines-1 of the DIB (counted from its first row in memory, so from
// the bottom for bottom-up DIBs) into the bitmap; answers the rows set.
int dib_set_bits(DcId dc, GdiId bmp, uint32_t start, uint32_t lines, std::span<const uint8_t> bits,
                 const DibInfo& info, DibUsage usage);
// With empty bits: fills in the header (bit count from the bitmap when 0, the image size)
// and the colour table, and answers the bitmap's height. Otherwise copies rows into bits in
// the header's format; answers the rows copied.
int dib_get_bits(DcId dc, GdiId bmp, uint32_t start, uint32_t lines, std::span<uint8_t> bits, DibInfo* info,
                 DibUsage usage);
// A packed DIB of a bitmap at a bit count (1, 4, 8, 24 or 32), bottom-up; empty on failure.
std::vector<uint8_t> packed_dib_of(GdiId bmp, int bpp);
// A pattern brush from a packed DIB.
GdiId brush_dib_pattern(std::span<const uint8_t> packed, DibUsage usage);

// Icons and cursors: an AND mask and an XOR (colour) image of one size. Drawing ANDs the
// mask in and XORs the image over it: mask 1 with image 0 leaves the destination, mask 0
// shows the image. Without a colour bitmap the mask has double height, AND half on top.
struct IconInfo {
    bool icon = true; // false: a cursor
    Point hotspot;
    GdiId mask;
    GdiId color;
};
constexpr int kIconSize = 32; // default icon and cursor size, pixels

IconId icon_create(const IconInfo& info); // copies the bitmaps
bool icon_delete(IconId icon);
// New copies of the mask and colour bitmaps, which the caller deletes.
bool icon_info(IconId icon, IconInfo* out);
Size icon_size(IconId icon);
// Draws at (x, y) with size cx by cy (0: the icon's own size, or the default size with
// di::DefaultSize); di:: flags pick the mask, the image or both.
bool icon_draw(DcId dc, int x, int y, IconId icon, int cx, int cy, uint32_t flags);

} // namespace plat::gfx
