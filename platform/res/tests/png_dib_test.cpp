/*
 * Tests the conversion of PNG images into packed DIBs. Each test describes an image as a PngSpec,
 * has libpng write it, converts the bytes and reads the result back with parse_dib(). The expected
 * pixels show what changes on the way: rows run bottom to top, colours become blue, green, red,
 * and rows are padded to 4 bytes. The last test feeds in bytes that are not a complete PNG.
 */
#include <gtest/gtest.h>

#include "platform/res/dib.h"
#include "platform/res/png_dib.h"
#include "platform/res/tests/res_test_support.h"

namespace res = plat::res;

namespace {

// The image goes through a file in a temporary folder, which is gone when the function returns;
// the result is in `dib`. If the PNG could not be written in full, that shows up here as a failed
// conversion.
std::vector<uint8_t> convert(const res_test::PngSpec& spec, bool force_32bpp = false) {
    res_test::TempDir dir;
    std::string path = dir.file("image.png");
    res_test::write_png(path, spec);
    std::vector<uint8_t> dib;
    std::string error;
    EXPECT_TRUE(res::png_to_dib(res_test::read_bytes(path), force_32bpp, &dib, &error)) << error;
    return dib;
}

std::vector<uint8_t> span_bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(PngToDib, ColourWithAlphaBecomes32BitsBottomUp) {
    res_test::PngSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.rows = {{255, 0, 0, 255, 0, 255, 0, 128},   // top: red, half-transparent green
                 {0, 0, 255, 0, 10, 20, 30, 255}};   // bottom: clear blue, a grey
    // The parsed view points into these bytes, so they are kept in a variable as long as `v` is
    // used.
    std::vector<uint8_t> dib = convert(spec);
    auto v = res::parse_dib(dib);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->width, 2);
    EXPECT_EQ(v->height, 2);
    EXPECT_EQ(v->bit_count, 32);
    EXPECT_EQ(v->compression, res::kDibRgb);
    EXPECT_EQ(v->colors_used, 0u);
    EXPECT_EQ(dib.size(), 40u + 16u) << "header and pixels, nothing else";
    // Colours are not multiplied by alpha: green stays 255 under alpha 128, and the clear pixel
    // keeps its blue.
    EXPECT_EQ(span_bytes(v->pixels), (std::vector<uint8_t>{255, 0, 0, 0, 30, 20, 10, 255,  // bottom row first, BGRA
                                                           0, 0, 255, 255, 0, 255, 0, 128}));
}

TEST(PngToDib, PaletteImagesKeepTheirPaletteAt8Bits) {
    res_test::PngSpec spec;
    spec.width = 3;
    spec.height = 1;
    spec.color_type = PNG_COLOR_TYPE_PALETTE;
    spec.bit_depth = 4;
    spec.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // Two 4-bit indices share a byte, the left pixel in the upper half: 0x21 is 2 then 1. In the
    // DIB each index gets a whole byte, and one more pads the row to 4.
    spec.rows = {{0x21, 0x00}};  // indices 2, 1, 0
    std::vector<uint8_t> dib = convert(spec);
    auto v = res::parse_dib(dib);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bit_count, 8);
    EXPECT_EQ(v->colors_used, 3u);
    EXPECT_EQ(span_bytes(v->palette), (std::vector<uint8_t>{30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0}));
    EXPECT_EQ(v->stride, 4u);
    EXPECT_EQ(span_bytes(v->pixels), (std::vector<uint8_t>{2, 1, 0, 0}));

    // For icons the palette and its transparency become 32-bit pixels with alpha.
    spec.transparency = {255, 0, 255};
    std::vector<uint8_t> rgba = convert(spec, true);
    auto w = res::parse_dib(rgba);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->bit_count, 32);
    EXPECT_EQ(span_bytes(w->pixels), (std::vector<uint8_t>{90, 80, 70, 255, 60, 50, 40, 0, 30, 20, 10, 255}));
}

TEST(PngToDib, OneBitImagesStayOneBitWithPaddedRows) {
    res_test::PngSpec spec;
    spec.width = 9;
    spec.height = 2;
    spec.color_type = PNG_COLOR_TYPE_GRAY;
    spec.bit_depth = 1;
    // Nine pixels need a second byte, of which just the top bit is used. The DIB packs bits the
    // same way, so each row keeps its 2 bytes and gains 2 of padding.
    spec.rows = {{0b10000000, 0b10000000}, {0b01010101, 0b00000000}};
    std::vector<uint8_t> dib = convert(spec);
    auto v = res::parse_dib(dib);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bit_count, 1);
    EXPECT_EQ(v->colors_used, 2u);
    // 0 is black and 1 is white, as in a grey PNG, so the pixel bits are copied without inversion.
    EXPECT_EQ(span_bytes(v->palette), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(v->stride, 4u);
    EXPECT_EQ(span_bytes(v->pixels), (std::vector<uint8_t>{0b01010101, 0, 0, 0, 0b10000000, 0b10000000, 0, 0}));
}

TEST(PngToDib, ColourWithoutAlphaIs24BitsAndGreyIs8BitsWithGreys) {
    res_test::PngSpec rgb;
    rgb.width = 1;
    rgb.color_type = PNG_COLOR_TYPE_RGB;
    rgb.rows = {{1, 2, 3}};
    std::vector<uint8_t> rgb_dib = convert(rgb);
    auto v = res::parse_dib(rgb_dib);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bit_count, 24);
    // One pixel takes 3 bytes, and a fourth pads the row.
    EXPECT_EQ(span_bytes(v->pixels), (std::vector<uint8_t>{3, 2, 1, 0}));

    res_test::PngSpec grey;
    grey.width = 2;
    grey.color_type = PNG_COLOR_TYPE_GRAY;
    grey.rows = {{7, 200}};
    std::vector<uint8_t> dib = convert(grey);
    auto g = res::parse_dib(dib);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bit_count, 8);
    EXPECT_EQ(g->colors_used, 256u);
    // Entry 200 starts at byte 800; its second byte is green, which equals the index in a ramp of
    // greys.
    EXPECT_EQ(g->palette[200 * 4 + 1], 200);
    EXPECT_EQ(span_bytes(g->pixels), (std::vector<uint8_t>{7, 200, 0, 0}));
}

TEST(PngToDib, RefusesWhatIsNoPng) {
    res_test::PngSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.rows.assign(4, std::vector<uint8_t>(16, 9));
    res_test::TempDir dir;
    res_test::write_png(dir.file("ok.png"), spec);
    std::vector<uint8_t> png = res_test::read_bytes(dir.file("ok.png"));
    std::vector<uint8_t> dib;
    std::string error;
    EXPECT_FALSE(res::png_to_dib(std::vector<uint8_t>{'B', 'M', 0, 0}, false, &dib, &error));
    EXPECT_EQ(error, "not a PNG image");
    // The cuts leave the signature alone, then part of the first chunk, then half the file. The
    // last removes the 12-byte end chunk and one byte of the chunk before it. The literals are
    // `ul` so that the list has one type with png.size() where size_t is unsigned long.
    for (size_t n : {8ul, 20ul, png.size() / 2, png.size() - 13}) {
        // Cleared so that a message from an earlier call cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(res::png_to_dib(std::span(png).first(n), false, &dib, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
}
