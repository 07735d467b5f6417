// The packed-DIB reader every part of the platform layer goes through: which headers it takes,
// where it finds the masks, the colour table and the pixels, and why it refuses the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/res/byte_codec.h"
#include "platform/res/dib.h"

namespace res = plat::res;

namespace {

// The defaults form a DIB the parser accepts, so a case names just the field it bends. Whoever
// changes the depth, colour count or height has to work out `tail` again, because build() does not
// derive it.
struct Layout {
    uint32_t header_size = 40;
    int32_t width = 2, height = 2;
    uint16_t planes = 1, bits = 8;
    uint32_t compression = res::kDibRgb;
    uint32_t colors = 4;
    size_t tail = 16 + 8;  // bytes after the header: 4 colours and two rows of 4 bytes
};

// A 40-byte info header padded to `header_size`, then `tail` bytes numbered 0, 1, 2...
std::vector<uint8_t> build(const Layout& l) {
    res::ByteWriter w;
    w.u32(l.header_size);
    w.u32(static_cast<uint32_t>(l.width));
    w.u32(static_cast<uint32_t>(l.height));
    w.u16(l.planes);
    w.u16(l.bits);
    w.u32(l.compression);
    // Image size and the two resolutions stay 0; the accepted cases show that the parser works out
    // the pixel size from the format instead.
    for (int i = 0; i < 3; ++i) w.u32(0);
    w.u32(l.colors);
    w.u32(0);
    std::vector<uint8_t> out = w.take();
    // The larger of the two sizes is taken so that a header size of 39 changes just the field: the
    // 40 bytes already written stay, and the refusal comes from the claimed size.
    out.resize(std::max<size_t>(l.header_size, out.size()));
    // The numbers wrap to 0 after 255, which the 1032-byte tail of the full colour table reaches.
    for (size_t i = 0; i < l.tail; ++i) out.push_back(uint8_t(i));
    return out;
}

// A core header of `w` x `h` pixels of `bits` bits, then `tail` bytes.
std::vector<uint8_t> build_core(uint16_t w, int16_t h, uint16_t bits, size_t tail) {
    res::ByteWriter b;
    b.u32(res::kDibCoreHeaderSize);
    b.u16(w);
    b.i16(h);
    b.u16(1);
    b.u16(bits);
    std::vector<uint8_t> out = b.take();
    out.resize(out.size() + tail);
    return out;
}

// `table_at` counts the bit-field masks as part of the header, so it is 52 for a 40-byte header
// with three masks. Refused cases leave the four numbers at 0, and the loop stops before reading
// them.
struct Case {
    const char* what;
    std::vector<uint8_t> data;
    res::DibReading how;
    res::DibFault fault;
    size_t table_at = 0, palette = 0, pixels_at = 0, pixels = 0;  // bytes, for accepted DIBs
};

// A plain DIB whose header size says 200 bytes where the data holds 64.
std::vector<uint8_t> header_beyond_data() {
    std::vector<uint8_t> d = build({});
    // The header size is stored low byte first, so changing byte 0 turns 40 into 200.
    d[0] = 200;
    return d;
}

// Core headers are accepted just when the caller asks for them; the same bytes read with a default
// DibReading are expected to be Damaged.
res::DibReading core() {
    res::DibReading how;
    how.core_header = true;
    return how;
}

}  // namespace

TEST(PackedDib, ParserFindsEachPartOrSaysWhyItRefuses) {
    using F = res::DibFault;
    res::DibReading plain, indices;
    indices.palette_indices = true;
    // Offsets follow from header, masks, table, pixels in that order. With 24 bits, 2 unused
    // colours still take 8 bytes, and a row of 2 x 3 = 6 bytes is padded to 8, so pixels start at
    // 48 and fill 16. In the 44-byte header the masks occupy bytes 40 to 51, which overlap the
    // header's last 4 bytes and run 8 bytes past it, hence the tail of 8 + 16.
    const Case cases[] = {
        {"8 bits, 4 colours", build({}), plain, F::None, 40, 16, 56, 8},
        {"top-down", build({.height = -2}), plain, F::None, 40, 16, 56, 8},
        {"0 colours: the full table", build({.colors = 0, .tail = 1024 + 8}), plain,
         F::None, 40, 1024, 1064, 8},
        {"longer header", build({.header_size = 124}), plain, F::None, 124, 16, 140, 8},
        {"palette indices: 2 bytes an entry", build({.tail = 8 + 8}), indices, F::None, 40,
         8, 48, 8},
        {"24 bits with an unused table", build({.bits = 24, .colors = 2, .tail = 8 + 16}),
         plain, F::None, 40, 8, 48, 16},
        {"16-bit fields after a 40-byte header",
         build({.bits = 16, .compression = res::kDibBitFields, .colors = 0, .tail = 12 + 8}),
         plain, F::None, 52, 0, 52, 8},
        {"bit fields in a 44-byte header: the table starts after the masks",
         build({.header_size = 44, .bits = 32, .compression = res::kDibBitFields, .colors = 0, .tail = 8 + 16}),
         plain, F::None, 52, 0, 52, 16},
        {"core header", build_core(2, 2, 8, 256 * 3 + 8), core(), F::None, 12, 768, 780, 8},
        {"core header not asked for", build_core(2, 2, 8, 256 * 3 + 8), plain, F::Damaged},
        {"core header cut short", std::vector<uint8_t>{12, 0, 0, 0, 2, 0}, core(), F::Damaged},
        {"header of 39 bytes", build({.header_size = 39}), plain, F::Damaged},
        {"header beyond the data", header_beyond_data(), plain, F::Damaged},
        {"bit-field masks beyond the data",
         build({.header_size = 44, .bits = 32, .compression = res::kDibBitFields, .tail = 0}),
         plain, F::Damaged},
        {"two planes", build({.planes = 2}), plain, F::Damaged},
        {"7 bits", build({.bits = 7}), plain, F::Damaged},
        {"width 0", build({.width = 0}), plain, F::Damaged},
        {"width 32768", build({.width = 32768}), plain, F::Damaged},
        {"height 0", build({.height = 0}), plain, F::Damaged},
        {"height -32768", build({.height = -32768}), plain, F::Damaged},
        {"lowest height", build({.height = INT32_MIN}), plain, F::Damaged},
        {"run-length compression", build({.compression = 1}), plain, F::Unsupported},
        {"bit fields at 8 bits", build({.compression = res::kDibBitFields}), plain,
         F::Unsupported},
        {"more colours than 2^bits", build({.bits = 1, .colors = 3}), plain, F::Damaged},
        {"more than 256 colours at 24 bits",
         build({.bits = 24, .colors = 257, .tail = 257 * 4 + 16}), plain, F::Damaged},
        {"colour table cut short", build({.tail = 15}), plain, F::Damaged},
        {"pixels one byte short", build({.tail = 16 + 7}), plain, F::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reading that succeeds has to leave or set this to None, so accepted cases are compared
        // as well as refused ones.
        res::DibFault fault = res::DibFault::None;
        auto v = res::parse_dib(c.data, c.how, &fault);
        EXPECT_EQ(fault, c.fault);
        // This has to stop the test on a mismatch, since the lines below read through `v`.
        ASSERT_EQ(v.has_value(), c.fault == F::None);
        if (!v) continue;
        // The returned spans point into the caller's bytes, so offsets can be measured from the
        // start of `c.data`; those bytes have to outlive the view.
        const uint8_t* base = c.data.data();
        EXPECT_EQ(v->header.size(), c.table_at);
        EXPECT_EQ(v->palette.data() - base, ptrdiff_t(c.table_at));
        EXPECT_EQ(v->palette.size(), c.palette);
        EXPECT_EQ(v->pixels.data() - base, ptrdiff_t(c.pixels_at));
        EXPECT_EQ(v->pixels.size(), c.pixels);
        // rows() is the count without the sign of the height: the top-down case has height -2 and
        // still gives 4 * 2 = 8.
        EXPECT_EQ(v->stride * uint32_t(v->rows()), c.pixels);
    }
}

TEST(PackedDib, BitFieldMasksAndRowOverrideAreRead) {
    std::vector<uint8_t> d = build({.bits = 16, .compression = res::kDibBitFields, .colors = 0, .tail = 12 + 8});
    const uint32_t masks[] = {0xF800, 0x07E0, 0x001F};
    // Each mask overwrites four of the numbered tail bytes from offset 40, low byte first: 0xF800
    // becomes 00 F8 00 00.
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) d[40 + 4 * i + b] = uint8_t(masks[i] >> (8 * b));
    auto v = res::parse_dib(d);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->masks[0], 0xF800u);
    EXPECT_EQ(v->masks[1], 0x07E0u);
    EXPECT_EQ(v->masks[2], 0x001Fu);

    // an icon image keeps colour and mask rows under one doubled height
    std::vector<uint8_t> icon = build({.height = 4, .tail = 16 + 8});
    // Four rows of 4 bytes need 16, but 8 remain after the colour table. Passing 2 as the row
    // count replaces the height in the header, and the 8 bytes suffice.
    EXPECT_FALSE(res::parse_dib(icon)) << "four rows do not fit";
    auto half = res::parse_dib(icon, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixels.size(), 8u);
}

TEST(PackedDib, FormatCheckIsTheSameForFieldsFromAnywhere) {
    // Both ends of the accepted size range are inclusive. INT32_MIN needs its own check because
    // its positive counterpart does not fit in 32 bits.
    EXPECT_EQ(res::check_dib_format(32767, -32767, 32, res::kDibBitFields), res::DibFault::None);
    EXPECT_EQ(res::check_dib_format(1, INT32_MIN, 8, res::kDibRgb), res::DibFault::Damaged);
    EXPECT_EQ(res::check_dib_format(1, 1, 24, res::kDibBitFields), res::DibFault::Unsupported);
    EXPECT_EQ(res::dib_stride(13, 4), 8u);
    EXPECT_EQ(res::dib_stride(1 << 30, 32), size_t(1) << 32) << "wide rows do not wrap";
}
