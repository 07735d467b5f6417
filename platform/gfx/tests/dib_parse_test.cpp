// Packed DIBs as the drawing layer reads them: old core headers, palette-index tables, and the
// errors a refused block leaves behind.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/base/error.h"
#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(v.data() + at, &x, 2); }
void put_u32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }

// A 1-bit DIB of 8 x 1 pixels under a 12-byte core header: colours red, blue (3-byte entries),
// pixels alternating blue, red.
std::vector<uint8_t> core_dib() {
    std::vector<uint8_t> v(12 + 2 * 3 + 4, 0);
    put_u32(v, 0, 12);
    put16(v, 4, 8);  // width
    put16(v, 6, 1);  // height
    put16(v, 8, 1);  // planes
    put16(v, 10, 1); // bits per pixel
    const uint8_t table[] = {0, 0, 255, 255, 0, 0}; // B G R: red, blue
    std::memcpy(v.data() + 12, table, sizeof table);
    v[18] = 0xAA;
    return v;
}

// An info header of `size` bytes (40 or more) for a 1 x 1 DIB of `bits` bits, with `tail`
// bytes after it.
std::vector<uint8_t> dib(uint16_t bits, uint32_t compression, size_t tail, uint32_t size = 40) {
    std::vector<uint8_t> v(size + tail, 0);
    put_u32(v, 0, size);
    put_u32(v, 4, 1);
    put_u32(v, 8, 1);
    put16(v, 12, 1);
    put16(v, 14, bits);
    put_u32(v, 16, compression);
    return v;
}

} // namespace

TEST(DibParse, CoreHeadersAndPaletteIndexTablesAreRead) {
    const std::vector<uint8_t> packed = core_dib();
    DibInfo info;
    size_t at = 0;
    ASSERT_TRUE(dib_parse(packed, &info, &at));
    EXPECT_EQ(at, 18u);
    EXPECT_EQ(info.header.width, 8);
    EXPECT_EQ(info.colors[0], 0xFF0000u);
    EXPECT_EQ(info.colors[1], 0x0000FFu);
    const GdiId bmp = bitmap_from_packed_dib({}, packed);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(color_of_pixel(bitmap_surface(bmp)->rgb(0, 0)), kBlue);
    EXPECT_EQ(color_of_pixel(bitmap_surface(bmp)->rgb(1, 0)), kRed);
    object_delete(bmp);

    // with palette indices every entry takes 2 bytes, so the pixels start earlier
    ASSERT_TRUE(dib_parse(packed, &info, &at, DibUsage::PalColors));
    EXPECT_EQ(at, 16u);
    EXPECT_EQ(info.pal_index(0), 0x0000);
    EXPECT_EQ(info.pal_index(1), 0xFFFF);
}

TEST(DibParse, RefusalsSayWhetherTheBlockIsDamagedOrUnsupported) {
    DibInfo info;
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        plat::Error error;
    };
    const Case cases[] = {
        {"run-length compression", dib(8, 1, 1024 + 4), plat::Error::NotSupported},
        {"pixels cut short", dib(24, 0, 3), plat::Error::InvalidData},
        {"bit-field masks past the end of a 44-byte header", dib(32, 3, 4, 44), plat::Error::InvalidData},
        {"more colours than 8 bits hold", [] {
             std::vector<uint8_t> v = dib(8, 0, 300 * 4 + 4);
             put_u32(v, 32, 300);
             return v;
         }(), plat::Error::InvalidData},
    };
    for (const Case& c : cases) {
        plat::set_last_error(plat::Error::Success);
        EXPECT_FALSE(dib_parse(c.data, &info, nullptr)) << c.what;
        EXPECT_EQ(plat::last_error(), c.error) << c.what;
        EXPECT_FALSE(bitmap_from_packed_dib({}, c.data)) << c.what;
    }
    EXPECT_FALSE(dib_parse(core_dib(), nullptr, nullptr));

    // fields a caller fills in meet the same checks, the lowest height included
    DibInfo section;
    section.header.width = 1;
    section.header.height = INT_MIN;
    section.header.bit_count = 32;
    void* bits = nullptr;
    EXPECT_FALSE(dib_section({}, section, DibUsage::RgbColors, &bits));
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
}
