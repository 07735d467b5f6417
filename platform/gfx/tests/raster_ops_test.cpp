// Binary and ternary raster operations against their truth tables, and XOR drawing that
// undoes itself.

#include <gtest/gtest.h>

#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

// The truth-table result, bit by bit over the 24 colour bits.
uint32_t by_table(uint32_t table, int bits_in, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int b = 0; b < 24; ++b) {
        const uint32_t pb = p >> b & 1, sb = s >> b & 1, db = d >> b & 1;
        // The input bits form the number of a table row, with the pattern or pen highest and the
        // destination lowest. For p = 1, s = 0, d = 1 the ternary row is 5; the binary row leaves
        // s out and is 3.
        const uint32_t index = bits_in == 3 ? (pb << 2 | sb << 1 | db) : (pb << 1 | db);
        // The bit of the table at that row is the result. Table 0xF0 has bits 4 to 7 set, the rows
        // where p is 1, so it copies the pattern.
        r |= (table >> index & 1) << b;
    }
    return r;
}

constexpr ColorRef kColors[] = {rgb(0x12, 0x34, 0x56), rgb(0xF0, 0x0F, 0xAA), rgb(0x00, 0xFF, 0x81),
                                rgb(0xC3, 0x3C, 0x99)};

} // namespace

TEST(RasterOps, AllSixteenBinaryOperationsFollowTheirTable) {
    Canvas c(4, 4);
    const ColorRef pen_color = rgb(0xA5, 0x5A, 0x0F);
    const GdiId pen = pen_create(PenStyle::Solid, 1, pen_color);
    const GdiId old = select(c.dc(), pen);
    // Codes count from 1 but tables from 0, hence code - 1 below. Code 13 is table 12, binary
    // 1100: rows 2 and 3 are set, those where the pen bit is 1, so the pen colour is copied.
    for (int code = 1; code <= 16; ++code) {
        for (int y = 0; y < 4; ++y) {
            // Each row gets its background in copy mode, whatever mode the previous code left in
            // the DC.
            set_rop2(c.dc(), Rop2::CopyPen);
            const GdiId b = brush_solid(kColors[y]);
            fill_rect(c.dc(), {0, y, 4, y + 1}, b);
            object_delete(b);
            set_rop2(c.dc(), Rop2(code));
            move_to(c.dc(), {0, y});
            // The end pixel is left out, so ending at x 4 covers exactly the four columns 0 to 3.
            line_to(c.dc(), {4, y});
        }
        for (int y = 0; y < 4; ++y) {
            const uint32_t want = by_table(uint32_t(code - 1), 2, pen_color, 0, kColors[y]);
            EXPECT_EQ(c.at(2, y), want) << "binary code " << code << " row " << y;
        }
    }
    select(c.dc(), old);
    object_delete(pen);
}

TEST(RasterOps, AllTernaryCodesFollowTheirTable) {
    // pattern, source and destination differ per pixel, so each code sees many bit mixes
    Canvas pat(4, 4), src(4, 4), dst(4, 4);
    // The shift moves the colours along the diagonals. With 0, 1 and 3 for pattern, source and
    // destination, pixel (0, 0) combines kColors[0], kColors[1] and kColors[3].
    auto paint = [](Canvas& cv, int shift) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) set_pixel(cv.dc(), {x, y}, kColors[(x + y + shift) % 4]);
    };
    paint(pat, 0);
    paint(src, 1);
    // The pattern is as large as the destination, so pattern pixel (x, y) falls on destination
    // pixel (x, y) and can be read from pat directly.
    const GdiId brush = brush_pattern(pat.bitmap());
    const GdiId old = select(dst.dc(), brush);
    for (uint32_t t = 0; t < 256; ++t) {
        // The previous code overwrote the destination, so it is painted afresh for each one.
        paint(dst, 3);
        // The truth table sits in bits 16 to 23 of the raster code.
        ASSERT_TRUE(bit_blt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, t << 16));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The destination is already overwritten here, so its earlier colour is worked out
                // from the formula in paint with shift 3.
                const uint32_t want = by_table(t, 3, pat.at(x, y), src.at(x, y), kColors[(x + y + 3) % 4]);
                ASSERT_EQ(dst.at(x, y), want) << "ternary table " << t << " at " << x << "," << y;
            }
    }
    select(dst.dc(), old);
    object_delete(brush);
}

TEST(RasterOps, InvertAndXorDrawingRestoresWhatWasThere) {
    Canvas c(24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) set_pixel(c.dc(), {x, y}, kColors[(x / 3 + y) % 4]);
    // The picture is kept row by row, so pixel (x, y) is element y * 24 + x.
    std::vector<ColorRef> before;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) before.push_back(c.at(x, y));
    auto unchanged = [&] {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                if (c.at(x, y) != before[size_t(y * 24 + x)]) return false;
        return true;
    };
    const GdiId pen = pen_create(PenStyle::Solid, 1, rgb(0x33, 0x99, 0xEE));
    const GdiId old = select(c.dc(), pen);
    // Without a brush, rectangle draws only its outline.
    select(c.dc(), stock(Stock::NullBrush));
    for (Rop2 mode : {Rop2::Not, Rop2::XorPen, Rop2::NotXorPen}) {
        set_rop2(c.dc(), mode);
        for (int pass = 0; pass < 2; ++pass) {
            move_to(c.dc(), {1, 1});
            line_to(c.dc(), {22, 13});
            rectangle(c.dc(), {3, 2, 19, 12});
            // The first pass must change the picture and the second must restore it. Pixels where
            // the line meets the outline are hit twice per pass, which cancels out as well, since
            // each of these modes undoes itself.
            EXPECT_EQ(unchanged(), pass == 1) << int(mode);
        }
    }

    // the focus rectangle inverts every other border pixel: those with x + y even
    focus_rect(c.dc(), {2, 3, 12, 9});
    PixelSet changed;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            if (c.at(x, y) != before[size_t(y * 24 + x)]) changed.insert({x, y});
    PixelSet dots;
    // Right and bottom are exclusive, so the border runs along columns 2 and 11 and rows 3 and 8.
    for (int y = 3; y < 9; ++y)
        for (int x = 2; x < 12; ++x)
            if ((x == 2 || x == 11 || y == 3 || y == 8) && (x + y) % 2 == 0) dots.insert({x, y});
    EXPECT_EQ(changed, dots);
    // Pixel (2, 4) is on the left edge and 2 + 4 is even. The mask drops the top byte, which the
    // inversion also sets but which holds no colour.
    EXPECT_EQ(c.at(2, 4), (~before[4 * 24 + 2]) & 0xFFFFFF);
    focus_rect(c.dc(), {2, 3, 12, 9});
    EXPECT_TRUE(unchanged());
    select(c.dc(), old);
    object_delete(pen);
}
