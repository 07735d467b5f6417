#pragma once
// Icons and cursors. An image resource (type Icon or Cursor) holds one picture; a group
// resource (GroupIcon or GroupCursor) under the name callers use lists the sizes of one icon
// or cursor and the numbers of their image resources.
//
// Image payload: for a cursor first u16 hot spot x, u16 hot spot y (pixels from the top left);
// then a packed DIB whose header height is twice the picture's: the 32-bpp colour rows (blue,
// green, red, alpha), then the 1-bpp AND mask rows (1 = transparent), both bottom up and
// padded to 4 bytes. Transparent pixels have colour 0, so (screen AND mask) XOR colour draws
// the picture.
// Group payload: u16 reserved 0, u16 kind (1 icon, 2 cursor), u16 count, then per image
// u16 width, u16 height, u16 bits per pixel, u16 image resource number, u32 image size.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/res/dib.h"
#include "platform/res/lres.h"

namespace plat::res {

struct IconImage {
    uint16_t hot_x = 0, hot_y = 0;    // pixels; 0, 0 for icons
    int32_t width = 0, height = 0;    // pixels of the picture
    DibView colour;                   // rows of the colour image (the header keeps the doubled height)
    std::span<const uint8_t> mask;    // AND mask rows, mask_stride bytes each, bottom up
    uint32_t mask_stride = 0;

    // Whether the pixel at x, y (from the top left) is transparent.
    bool transparent(int32_t x, int32_t y) const;
};

struct GroupEntry {
    uint16_t width = 0, height = 0, bit_count = 0;
    uint16_t image_id = 0;
    uint32_t image_size = 0;
};

// An image payload from a 32-bpp packed DIB (plain, bottom up, alpha in the fourth byte):
// pixels with alpha below 128 become transparent. nullopt for any other DIB.
std::optional<std::vector<uint8_t>> encode_icon_image(std::span<const uint8_t> dib32, bool cursor,
                                                      uint16_t hot_x = 0, uint16_t hot_y = 0);
// nullopt for anything but a plain 32-bpp image with its mask inside the data.
std::optional<IconImage> decode_icon_image(std::span<const uint8_t> data, bool cursor);

std::vector<uint8_t> encode_group(bool cursor, const std::vector<GroupEntry>& entries);
std::optional<std::vector<GroupEntry>> decode_group(std::span<const uint8_t> data, bool cursor);

// The image of group `name` that best fits `size` pixels: the smallest at least that wide
// (the deepest colour among equals), else the widest. nullopt when the group or its image is
// missing or damaged.
std::optional<IconImage> load_icon(const Container& c, const ResName& name, int size = 32,
                                   uint16_t lang = kLanguageNeutral);
std::optional<IconImage> load_cursor(const Container& c, const ResName& name, int size = 32,
                                     uint16_t lang = kLanguageNeutral);

}  // namespace plat::res
