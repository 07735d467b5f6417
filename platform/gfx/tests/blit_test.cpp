// Block transfers: colour and monochrome conversions with the right DC's colours, the
// classic masked drawing, stretching, overlapping copies and scrolling.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/gfx/raster.h"
#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

constexpr ColorRef kMagenta = rgb(255, 0, 255);
constexpr ColorRef kYellow = rgb(255, 255, 0);

// A 6 x 4 sprite: a yellow and red shape on magenta, the key colour.
void paint_sprite(Canvas& s) {
    s.clear(kMagenta);
    for (int x = 1; x < 5; ++x) set_pixel(s.dc(), {x, 1}, kYellow);
    for (int x = 2; x < 4; ++x) set_pixel(s.dc(), {x, 2}, kRed);
}

void paint_background(Canvas& d) {
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) set_pixel(d.dc(), {x, y}, (x + y) % 2 ? kBlue : kGreen);
}

ColorRef expected_over_background(Canvas& sprite, int x, int y) {
    const ColorRef s = sprite.at(x, y);
    return s != kMagenta ? s : (x + y) % 2 ? kBlue : kGreen;
}

// Runs f with each width of the row kernels that the processor has, then restores the default.
template <class F> void with_each_row_width(F f) {
    const bool before = detail::wide_rows();
    for (const bool wide : {false, true}) {
        if (!detail::set_wide_rows(wide)) continue;
        SCOPED_TRACE(wide ? "wide rows" : "narrow rows");
        f();
    }
    detail::set_wide_rows(before);
}

} // namespace

TEST(Blit, ColourToMonoUsesTheSourceBackgroundAndMonoToColourTheTargetColours) {
    Canvas colour(4, 1), mono(4, 1, 1);
    set_pixel(colour.dc(), {0, 0}, kGreen);
    set_pixel(colour.dc(), {1, 0}, kRed);
    set_pixel(colour.dc(), {2, 0}, kGreen);
    set_pixel(colour.dc(), {3, 0}, kBlue);
    set_bk_color(colour.dc(), kGreen);
    set_bk_color(mono.dc(), kRed); // the target's colours play no part here
    set_text_color(mono.dc(), kGreen);
    ASSERT_TRUE(bit_blt(mono.dc(), 0, 0, 4, 1, colour.dc(), 0, 0, rop::SrcCopy));
    EXPECT_EQ(mono.at(0, 0), kWhite);
    EXPECT_EQ(mono.at(1, 0), kBlack);
    EXPECT_EQ(mono.at(2, 0), kWhite);
    EXPECT_EQ(mono.at(3, 0), kBlack);

    // back to colour: 0 takes the target's text colour, 1 its background colour
    Canvas target(4, 1);
    set_text_color(target.dc(), kYellow);
    set_bk_color(target.dc(), kBlue);
    set_text_color(mono.dc(), kRed); // the source's colours play no part
    ASSERT_TRUE(bit_blt(target.dc(), 0, 0, 4, 1, mono.dc(), 0, 0, rop::SrcCopy));
    EXPECT_EQ(target.at(0, 0), kBlue);
    EXPECT_EQ(target.at(1, 0), kYellow);
    EXPECT_EQ(target.at(2, 0), kBlue);
    EXPECT_EQ(target.at(3, 0), kYellow);

    // a monochrome pattern brush follows the same rule
    const GdiId brush = brush_pattern(mono.bitmap());
    const GdiId old = select(target.dc(), brush);
    set_text_color(target.dc(), kRed);
    set_bk_color(target.dc(), kGreen);
    pat_blt(target.dc(), 0, 0, 4, 1, rop::PatCopy);
    EXPECT_EQ(target.at(0, 0), kGreen);
    EXPECT_EQ(target.at(1, 0), kRed);
    select(target.dc(), old);
    object_delete(brush);
}

TEST(Blit, MaskedDrawingShowsTheBackgroundUnderTheKeyColour) {
    Canvas sprite(6, 4), mask(6, 4, 1);
    paint_sprite(sprite);
    set_bk_color(sprite.dc(), kMagenta);
    bit_blt(mask.dc(), 0, 0, 6, 4, sprite.dc(), 0, 0, rop::SrcCopy); // key colour -> 1

    // two blits: the mask ANDed in, then the sprite with black where it is transparent
    Canvas cut(6, 4);
    bit_blt(cut.dc(), 0, 0, 6, 4, sprite.dc(), 0, 0, rop::SrcCopy);
    set_text_color(cut.dc(), kWhite);
    set_bk_color(cut.dc(), kBlack);
    bit_blt(cut.dc(), 0, 0, 6, 4, mask.dc(), 0, 0, rop::SrcAnd);
    Canvas d1(6, 4);
    paint_background(d1);
    set_text_color(d1.dc(), kBlack);
    set_bk_color(d1.dc(), kWhite);
    bit_blt(d1.dc(), 0, 0, 6, 4, mask.dc(), 0, 0, rop::SrcAnd);
    bit_blt(d1.dc(), 0, 0, 6, 4, cut.dc(), 0, 0, rop::SrcPaint);

    // three blits: XOR the sprite, AND the mask, XOR the sprite again
    Canvas d2(6, 4);
    paint_background(d2);
    set_text_color(d2.dc(), kBlack);
    set_bk_color(d2.dc(), kWhite);
    bit_blt(d2.dc(), 0, 0, 6, 4, sprite.dc(), 0, 0, rop::SrcInvert);
    bit_blt(d2.dc(), 0, 0, 6, 4, mask.dc(), 0, 0, rop::SrcAnd);
    bit_blt(d2.dc(), 0, 0, 6, 4, sprite.dc(), 0, 0, rop::SrcInvert);

    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(d1.at(x, y), expected_over_background(sprite, x, y)) << x << "," << y;
            EXPECT_EQ(d2.at(x, y), expected_over_background(sprite, x, y)) << x << "," << y;
        }
    EXPECT_EQ(sprite.at(0, 0), kMagenta) << "the source stays as it was";
}

TEST(Blit, StretchTakesTheNearestPixelAndMirrorsWithANegativeWidth) {
    Canvas src(2, 1), dst(6, 2);
    set_pixel(src.dc(), {0, 0}, kRed);
    set_pixel(src.dc(), {1, 0}, kBlue);
    ASSERT_TRUE(stretch_blt(dst.dc(), 0, 0, 6, 2, src.dc(), 0, 0, 2, 1, rop::SrcCopy));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, 1), x < 3 ? kRed : kBlue) << x;
    ASSERT_TRUE(stretch_blt(dst.dc(), 6, 0, -6, 1, src.dc(), 0, 0, 2, 1, rop::SrcCopy));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, 0), x < 3 ? kBlue : kRed) << x;
    EXPECT_EQ(set_stretch_mode(dst.dc(), StretchMode::ColorOnColor), StretchMode::BlackOnWhite);
}

TEST(Blit, OverlappingCopiesWithinOneSurfaceAndSourcesOutsideTheSurface) {
    Canvas c(8, 1);
    for (int x = 0; x < 8; ++x) set_pixel(c.dc(), {x, 0}, rgb(uint8_t(x * 10), 0, 0));
    bit_blt(c.dc(), 2, 0, 6, 1, c.dc(), 0, 0, rop::SrcCopy);
    for (int x = 2; x < 8; ++x) EXPECT_EQ(c.at(x, 0), rgb(uint8_t((x - 2) * 10), 0, 0));

    // destination pixels whose source lies outside the source bitmap are left alone
    Canvas d(8, 1, 32, kGreen);
    bit_blt(d.dc(), 0, 0, 8, 1, c.dc(), 4, 0, rop::SrcCopy);
    EXPECT_EQ(d.at(3, 0), c.at(7, 0));
    EXPECT_EQ(d.at(4, 0), kGreen);
}

// Long spans (a solid run stored at once, a pattern row doubled from one period) at several
// phases of the pattern, through a clip with a hole so that spans start and end mid-row.
TEST(Blit, WideFillsMatchTheBrushAtEveryPixel) {
    constexpr int kW = 1300, kH = 12;
    Canvas pat(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) set_pixel(pat.dc(), {x, y}, rgb(uint8_t(x * 30), uint8_t(y * 30), 7));
    const GdiId pattern = brush_pattern(pat.bitmap());
    const GdiId solid = brush_solid(kBlue);
    struct Case {
        Point origin;
        Rect rect;
    };
    with_each_row_width([&] {
        for (const Case& c : {Case{{0, 0}, {0, 0, kW, kH}}, Case{{3, 5}, {1, 1, kW - 1, kH}}, Case{{7, 1}, {517, 2, 1299, 9}}}) {
            Canvas canvas(kW, kH, 32, kWhite);
            exclude_clip_rect(canvas.dc(), {600, 4, 611, 6});
            set_brush_origin(canvas.dc(), c.origin);
            fill_rect(canvas.dc(), c.rect, pattern);
            Canvas plain(kW, kH, 32, kWhite);
            exclude_clip_rect(plain.dc(), {600, 4, 611, 6});
            fill_rect(plain.dc(), c.rect, solid);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom &&
                                        !(x >= 600 && x < 611 && y >= 4 && y < 6);
                    const int px = ((x - c.origin.x) % 8 + 8) % 8, py = ((y - c.origin.y) % 8 + 8) % 8;
                    ASSERT_EQ(canvas.at(x, y), inside ? pat.at(px, py) : kWhite) << "pattern at " << x << "," << y;
                    ASSERT_EQ(plain.at(x, y), inside ? kBlue : kWhite) << "solid at " << x << "," << y;
                }
        }
    });
    object_delete(pattern);
    object_delete(solid);
}

TEST(Blit, PatternBrushesFollowTheBrushOrigin) {
    Canvas pat(2, 2), c(4, 2);
    set_pixel(pat.dc(), {0, 0}, kRed);
    const GdiId brush = brush_pattern(pat.bitmap());
    const GdiId old = select(c.dc(), brush);
    pat_blt(c.dc(), 0, 0, 4, 2, rop::PatCopy);
    EXPECT_EQ(c.pixels(kRed), (PixelSet{{0, 0}, {2, 0}}));
    set_brush_origin(c.dc(), {1, 1});
    pat_blt(c.dc(), 0, 0, 4, 2, rop::PatCopy);
    EXPECT_EQ(c.pixels(kRed), (PixelSet{{1, 1}, {3, 1}}));
    select(c.dc(), old);
    object_delete(brush);

    // hatches paint their background only when the background mode is opaque
    const GdiId hatch = brush_hatch(HatchStyle::Cross, kBlue);
    c.clear(kWhite);
    set_bk_color(c.dc(), kYellow);
    set_bk_mode(c.dc(), BkMode::Transparent);
    fill_rect(c.dc(), {0, 0, 4, 2}, hatch);
    EXPECT_TRUE(c.pixels(kYellow).empty());
    EXPECT_FALSE(c.pixels(kBlue).empty());
    set_bk_mode(c.dc(), BkMode::Opaque);
    fill_rect(c.dc(), {0, 0, 4, 2}, hatch);
    EXPECT_EQ(c.pixels(kYellow).size() + c.pixels(kBlue).size(), 8u);
    object_delete(hatch);
}

TEST(Blit, ScrollMovesPixelsAndHandsBackWhatWasUncovered) {
    Canvas c(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) set_pixel(c.dc(), {x, y}, rgb(uint8_t(x * 20), uint8_t(y * 20), 7));
    const GdiId update = rgn_rect({});
    Rect box;
    const Rect all{0, 0, 10, 10};
    ASSERT_TRUE(scroll_dc(c.dc(), 3, 2, &all, &all, update, &box));
    for (int y = 2; y < 10; ++y)
        for (int x = 3; x < 10; ++x) EXPECT_EQ(c.at(x, y), rgb(uint8_t((x - 3) * 20), uint8_t((y - 2) * 20), 7));
    EXPECT_EQ(box, all);
    const GdiId expected = rgn_rect({0, 0, 10, 2});
    const GdiId left = rgn_rect({0, 2, 3, 10});
    rgn_combine(expected, expected, left, RgnOp::Or);
    EXPECT_TRUE(rgn_equal(update, expected));

    // pixels that were not visible cannot be moved in: their place is uncovered too
    const GdiId clip = rgn_rect({2, 0, 10, 10});
    select_clip_rgn(c.dc(), clip);
    ASSERT_TRUE(scroll_dc(c.dc(), 3, 0, &all, nullptr, update, &box));
    const GdiId want = rgn_rect({2, 0, 5, 10});
    EXPECT_TRUE(rgn_equal(update, want)) << rgn_rects(update).size();
    for (GdiId r : {update, expected, left, clip, want}) object_delete(r);
}

TEST(Blit, MonochromeSourcesMeetColourPixelByPixelAtAnyOffset) {
    // Long runs of one colour (whole bytes and words of the mask) and mixed stretches, copied
    // at offsets that fall inside source bytes, over pixels whose unused high byte is set.
    constexpr int kW = 150, kH = 3, kSx = 3, kDx = 5, kN = 130;
    Canvas mono(kW, kH, 1);
    auto white = [](int x, int y) {
        const int k = (x + 7 * y) % 120;
        return k < 40 || (k >= 80 && (k * 5) % 3 == 0);
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) set_pixel(mono.dc(), {x, y}, white(x, y) ? kWhite : kBlack);

    struct Case {
        uint32_t rop;
        uint32_t (*apply)(uint32_t s, uint32_t d);
    };
    const Case cases[] = {{rop::SrcCopy, [](uint32_t s, uint32_t) { return s; }},
                          {rop::SrcAnd, [](uint32_t s, uint32_t d) { return s & d; }},
                          {rop::SrcPaint, [](uint32_t s, uint32_t d) { return s | d; }},
                          {rop::SrcInvert, [](uint32_t s, uint32_t d) { return s ^ d; }}};
    // text and background colours whose red equals their blue, so that the colour reference
    // and the pixel value read alike
    const std::pair<ColorRef, ColorRef> colours[] = {
        {kBlack, kWhite}, {kWhite, kBlack}, {rgb(0x12, 0x34, 0x12), rgb(0xC8, 0x0F, 0xC8)}};
    for (const Case& c : cases)
        for (const auto& [text, bk] : colours) {
            // a DIB section: its bits are the program's, high bytes included
            DibInfo info;
            info.header.width = kW;
            info.header.height = -kH;
            info.header.bit_count = 32;
            void* bits = nullptr;
            const DcId dc = dc_memory();
            const GdiId section = dib_section(dc, info, DibUsage::RgbColors, &bits);
            ASSERT_NE(bits, nullptr);
            const GdiId old_bmp = select(dc, section);
            auto* px = static_cast<uint32_t*>(bits);
            std::vector<uint32_t> before(size_t(kW) * kH);
            for (size_t i = 0; i < before.size(); ++i)
                px[i] = before[i] = (i % 3 ? 0u : 0xFF000000u) | uint32_t(i * 0x9E3779B9u >> 8);
            set_text_color(dc, text);
            set_bk_color(dc, bk);
            ASSERT_TRUE(bit_blt(dc, kDx, 0, kN, kH, mono.dc(), kSx, 0, c.rop));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint32_t d = px[size_t(y) * kW + size_t(x)], old = before[size_t(y) * kW + size_t(x)];
                    if (x < kDx || x >= kDx + kN) {
                        ASSERT_EQ(d & 0xFFFFFFu, old & 0xFFFFFFu) << x << "," << y;
                        continue;
                    }
                    const uint32_t s = white(x - kDx + kSx, y) ? bk : text;
                    ASSERT_EQ(d, c.apply(s, old) & 0xFFFFFFu) << std::hex << c.rop << " " << text << " at " << std::dec << x << "," << y;
                }
            select(dc, old_bmp);
            dc_delete(dc);
            object_delete(section);
        }
}

namespace {

// Pixel values of a 32-bit bitmap, as bitmap_get_bits hands them out.
std::vector<uint32_t> values_of(GdiId bmp, int w, int h) {
    std::vector<uint32_t> v(size_t(w) * size_t(h));
    bitmap_get_bits(bmp, {reinterpret_cast<uint8_t*>(v.data()), v.size() * 4});
    return v;
}

void set_values(GdiId bmp, const std::vector<uint32_t>& v) {
    bitmap_set_bits(bmp, {reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4});
}

} // namespace

TEST(Blit, CopiesThroughAClipWithAHoleMoveEveryPixelAtAnyAlignment) {
    // Rows shorter and longer than the vector loops take, starting anywhere within a vector of
    // the destination, through a clip whose middle rows hold two parts.
    constexpr int kW = 300, kH = 6;
    constexpr Rect kHole{100, 2, 180, 4};
    Canvas source(kW, kH), target(kW, kH);
    std::vector<uint32_t> src(size_t(kW) * kH), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = uint32_t(i * 0x9E3779B9u) >> 8;
        dst[i] = uint32_t(i * 0x85EBCA6Bu) >> 8;
    }
    set_values(source.bitmap(), src);
    exclude_clip_rect(target.dc(), kHole);
    struct Case {
        int dx, sx, n;
    };
    const Case cases[] = {{0, 0, kW}, {1, 0, 63}, {3, 5, 64}, {7, 2, 65}, {5, 9, 129}, {2, 1, 250}, {9, 0, 8}};
    with_each_row_width([&] {
        for (const Case& c : cases) {
            set_values(target.bitmap(), dst);
            ASSERT_TRUE(bit_blt(target.dc(), c.dx, 1, c.n, kH - 1, source.dc(), c.sx, 0, rop::SrcCopy));
            const std::vector<uint32_t> got = values_of(target.bitmap(), kW, kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const size_t i = size_t(y) * kW + size_t(x);
                    const bool hole = x >= kHole.left && x < kHole.right && y >= kHole.top && y < kHole.bottom;
                    const bool copied = !hole && y >= 1 && x >= c.dx && x < c.dx + c.n;
                    ASSERT_EQ(got[i], copied ? src[size_t(y - 1) * kW + size_t(x - c.dx + c.sx)] : dst[i])
                        << c.dx << "+" << c.n << " at " << x << "," << y;
                }
        }
    });
}

TEST(Blit, AMaskAndASourceDrawnOneAfterTheOtherGiveTheSamePixelsHoweverTheyMeet) {
    // A mask ANDed in and a colour source ORed over it (the masked drawing, which may run as
    // one pass), at source offsets inside mask bytes, with whole words, whole bytes and mixed
    // stretches of the mask, and whatever happens in between.
    constexpr int kW = 150, kH = 5, kMx = 3, kMy = 1, kDx = 5, kDy = 1, kN = 130, kRows = 3;
    Canvas mono(kW, kH, 1), source(kW, kH), target(kW, kH);
    auto white = [](int x, int y) {
        const int k = (x + 7 * y) % 120;
        return k < 40 || (k >= 80 && (k * 5) % 3 == 0);
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) set_pixel(mono.dc(), {x, y}, white(x, y) ? kWhite : kBlack);
    std::vector<uint32_t> src(size_t(kW) * kH), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = uint32_t(i * 0x9E3779B9u) & (i % 4 ? 0x00F0F0F0u : 0u);
        dst[i] = uint32_t(i * 0x85EBCA6Bu >> 8);
    }
    set_values(source.bitmap(), src);

    enum class Between { Nothing, PixelRead, MaskChanged, OtherArea };
    // text and background colours whose red equals their blue (pixel value and colour alike)
    const std::pair<ColorRef, ColorRef> colours[] = {
        {kBlack, kWhite}, {kWhite, kBlack}, {rgb(0x12, 0x34, 0x12), rgb(0xC8, 0x0F, 0xC8)}};
    with_each_row_width([&] {
        for (const Between between : {Between::Nothing, Between::PixelRead, Between::MaskChanged, Between::OtherArea})
            for (const auto& [text, bk] : colours) {
                set_values(target.bitmap(), dst);
                set_text_color(target.dc(), text);
                set_bk_color(target.dc(), bk);
                Canvas mask(kW, kH, 1);
                ASSERT_TRUE(bit_blt(mask.dc(), 0, 0, kW, kH, mono.dc(), 0, 0, rop::SrcCopy));
                ASSERT_TRUE(bit_blt(target.dc(), kDx, kDy, kN, kRows, mask.dc(), kMx, kMy, rop::SrcAnd));
                // the source is ORed one column further left when the areas differ
                const int ox = between == Between::OtherArea ? kDx - 1 : kDx;
                if (between == Between::PixelRead) get_pixel(target.dc(), {0, 0});
                if (between == Between::MaskChanged) mask.clear(kBlack);
                ASSERT_TRUE(bit_blt(target.dc(), ox, kDy, kN, kRows, source.dc(), kMx, kMy, rop::SrcPaint));

                const std::vector<uint32_t> got = values_of(target.bitmap(), kW, kH);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const size_t i = size_t(y) * kW + size_t(x);
                        uint32_t want = dst[i] & 0xFFFFFFu;
                        const bool rows = y >= kDy && y < kDy + kRows;
                        if (rows && x >= kDx && x < kDx + kN)
                            want &= white(x - kDx + kMx, y - kDy + kMy) ? pixel_of(bk) : pixel_of(text);
                        if (rows && x >= ox && x < ox + kN) want |= src[size_t(y - kDy + kMy) * kW + size_t(x - ox + kMx)];
                        ASSERT_EQ(got[i], want) << int(between) << " " << std::hex << text << " at " << std::dec << x
                                                << "," << y;
                    }
            }
    });
}

TEST(Blit, AMaskANDedInIsSeenByEveryWayOfReadingOrDrawing) {
    // Black where the mask is 0, the target's own pixels (white) where it is 1.
    Canvas mask(16, 2, 1);
    const GdiId black = brush_solid(kBlack);
    fill_rect(mask.dc(), {0, 0, 8, 2}, black);
    struct Reader {
        const char* name;
        ColorRef (*read)(Canvas& target, int x); // the colour at (x, 0) after the AND
    };
    const Reader readers[] = {
        {"get_pixel", [](Canvas& t, int x) { return get_pixel(t.dc(), {x, 0}); }},
        {"bitmap_get_bits", [](Canvas& t, int x) { return color_of_pixel(values_of(t.bitmap(), 16, 2)[size_t(x)]); }},
        {"as a source", [](Canvas& t, int x) {
             Canvas copy(16, 2, 32, kRed);
             bit_blt(copy.dc(), 0, 0, 16, 2, t.dc(), 0, 0, rop::SrcCopy);
             return get_pixel(copy.dc(), {x, 0});
         }},
        {"the surface", [](Canvas& t, int x) { return t.at(x, 0); }},
    };
    for (const Reader& r : readers) {
        Canvas target(16, 2);
        set_text_color(target.dc(), kBlack);
        set_bk_color(target.dc(), kWhite);
        ASSERT_TRUE(bit_blt(target.dc(), 0, 0, 16, 2, mask.dc(), 0, 0, rop::SrcAnd));
        EXPECT_EQ(r.read(target, 3), kBlack) << r.name;
        EXPECT_EQ(r.read(target, 12), kWhite) << r.name;
    }
    // drawing after the AND comes after it
    {
        Canvas target(16, 2);
        ASSERT_TRUE(bit_blt(target.dc(), 0, 0, 16, 2, mask.dc(), 0, 0, rop::SrcAnd));
        set_pixel(target.dc(), {3, 0}, kGreen);
        EXPECT_EQ(target.at(3, 0), kGreen);
        EXPECT_EQ(target.at(4, 0), kBlack);
    }
    // a target deleted before anything reads it
    {
        Canvas target(16, 2);
        ASSERT_TRUE(bit_blt(target.dc(), 0, 0, 16, 2, mask.dc(), 0, 0, rop::SrcAnd));
    }
    object_delete(black);
}

TEST(Blit, OneBitToOneBitGivesEveryPixelItsOperationAtAnyAlignment) {
    // Source and target bits at offsets inside bytes and on byte boundaries, short and long
    // runs, through a clip with a hole; every pixel against the operation's table.
    constexpr int kW = 48, kH = 3;
    auto source_bit = [](int x, int y) { return ((x * 7 + y * 3) % 5) < 2; };
    auto target_bit = [](int x, int y) { return ((x + y) % 3) == 0; };
    Canvas src(kW, kH, 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) set_pixel(src.dc(), {x, y}, source_bit(x, y) ? kWhite : kBlack);
    const uint32_t rops[] = {rop::SrcCopy, rop::NotSrcCopy, rop::SrcAnd,      rop::SrcPaint,
                             rop::SrcInvert, rop::SrcErase, rop::NotSrcErase, rop::MergePaint};
    struct Span {
        int sx, dx, n;
    };
    const Span spans[] = {{0, 0, 1}, {3, 5, 7}, {8, 8, 16}, {13, 2, 29}, {1, 11, 33}, {7, 0, 9}};
    const Rect hole{20, 1, 23, 2};
    for (const uint32_t r : rops)
        for (const Span& s : spans) {
            Canvas dst(kW, kH, 1);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) set_pixel(dst.dc(), {x, y}, target_bit(x, y) ? kWhite : kBlack);
            exclude_clip_rect(dst.dc(), hole);
            ASSERT_TRUE(bit_blt(dst.dc(), s.dx, 0, s.n, kH, src.dc(), s.sx, 0, r));
            const uint8_t table = rop::table_of(r);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const bool inside = x >= s.dx && x < s.dx + s.n && !hole.contains({x, y});
                    const uint32_t d = target_bit(x, y) ? 1u : 0u;
                    const uint32_t want =
                        inside ? detail::rop3_apply(table, 0, source_bit(x - s.dx + s.sx, y) ? 1u : 0u, d) & 1u : d;
                    ASSERT_EQ(dst.at(x, y), want ? kWhite : kBlack)
                        << std::hex << r << std::dec << " from " << s.sx << " to " << s.dx << " of " << s.n << " at "
                        << x << "," << y;
                }
        }
}

// Rows filled with one value: every length up to past the wide kernels' start and a few long
// ones, at each alignment, fills exactly its pixels and leaves the guards on either side.
TEST(Blit, FilledRowsCoverExactlyTheirPixels) {
    with_each_row_width([] {
        std::vector<uint32_t> row(720);
        std::vector<int> lengths;
        for (int n = 0; n <= 140; ++n) lengths.push_back(n);
        lengths.insert(lengths.end(), {511, 512, 700});
        for (const int n : lengths)
            for (int at = 1; at <= 8; ++at) {
                std::fill(row.begin(), row.end(), 0x123456u);
                detail::fill32(row.data() + at, n, 0xABCDEFu);
                for (int i = 0; i < int(row.size()); ++i)
                    ASSERT_EQ(row[size_t(i)], i >= at && i < at + n ? 0xABCDEFu : 0x123456u)
                        << "length " << n << " from " << at << ", pixel " << i;
            }
    });
}
