#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/tests/dib_test_support.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/palette.h"
#include "platform/win/host/headless.h"

namespace {

// A colour as UPalette keeps it: red in the low byte.
uint32_t paletteColor(int red, int green, int blue) { return uint32_t(blue) << 16 | uint32_t(green) << 8 | uint32_t(red); }

// A packed 8-bit DIB of the colour table (0x00RRGGBB words) and rows of indices.
std::vector<uint8_t> dib8(const std::vector<uint32_t>& colors, const std::vector<std::vector<uint32_t>>& rows,
                          bool withImageSize = true)
{
    return dibtest::packedDib(8, colors, rows, withImageSize);
}

uint32_t word(int red, int green, int blue) { return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue); }

TEST(ColorSpace, DeepDisplayHasNoPaletteAndMapsNothing)
{
    ASSERT_TRUE(plat::win::start_headless());
    {
        UColorSpace space;
        EXPECT_EQ(the_color_space, &space);
        EXPECT_EQ(space.getColorCount(), 0xFFFFFFFFu);
        EXPECT_FALSE(space.usesPalette());
        EXPECT_EQ(space.getPalette(), nullptr);
        EXPECT_EQ(space.allocateColor(0x123456), -1);
        EXPECT_TRUE(space.mapBitmap(dib8({word(1, 2, 3)}, {{0, 0}})).empty());
        EXPECT_EQ(space.clone(), nullptr);
    }
    EXPECT_EQ(the_color_space, nullptr);
}

class PaletteDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::win::HeadlessConfig config;
        config.bpp = 8;
        ASSERT_TRUE(plat::win::start_headless(config));
    }
    void TearDown() override
    {
        USystemColorTable::reset();
        plat::win::start_headless();
    }
};

TEST_F(PaletteDisplay, PaletteStartsAsTheSystemPaletteWithItsStaticColoursInUse)
{
    UColorSpace space;
    EXPECT_EQ(space.getColorCount(), 256u);
    ASSERT_NE(space.getPalette(), nullptr);
    const UPalette& palette = *space.getPalette();
    ASSERT_EQ(palette.getCount(), 256);
    std::array<plat::gfx::PalEntry, 256> system{};
    ASSERT_EQ(plat::gfx::system_palette_entries(0, system), 256);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const plat::gfx::PalEntry& e = system[size_t(i)];
        EXPECT_EQ(palette.colorAt(i), paletteColor(e.red, e.green, e.blue));
        EXPECT_EQ(palette.useCount(i), (i < 10 || i > 245) ? 1 : 0);
    }
    // The static black and white are found again and counted.
    EXPECT_EQ(space.allocateColor(paletteColor(0, 0, 0)), 0);
    EXPECT_EQ(palette.useCount(0), 2);
    EXPECT_EQ(space.allocateColor(paletteColor(255, 255, 255)), 255);
    space.releaseColor(paletteColor(255, 255, 255));
    EXPECT_EQ(palette.useCount(255), 1);
}

TEST_F(PaletteDisplay, MappedBitmapsFillTheFreeEntriesInOrderThenTakeTheNearest)
{
    UColorSpace space;
    const UPalette& palette = *space.getPalette();

    // First bitmap: 200 pixels of 200 colours (red 0..199), and one table entry no pixel uses.
    std::vector<uint32_t> colors;
    for (int r = 0; r < 200; ++r)
        colors.push_back(word(r, 1, 2));
    colors.push_back(word(250, 250, 250));
    std::vector<std::vector<uint32_t>> rows(10, std::vector<uint32_t>(20));
    for (int i = 0; i < 200; ++i)
        rows[size_t(i / 20)][size_t(i % 20)] = uint32_t(i);
    const std::vector<uint8_t> first = dib8(colors, rows);
    const std::vector<uint8_t> mapped = space.mapBitmap(first);
    ASSERT_EQ(mapped.size(), 40 + 4 * 256 + 200);
    for (int r = 0; r < 200; ++r) {
        EXPECT_EQ(palette.colorAt(10 + r), paletteColor(r, 1, 2)) << r;
        EXPECT_EQ(palette.useCount(10 + r), 1) << r;
    }
    EXPECT_EQ(palette.indexOf(paletteColor(250, 250, 250)), -1);

    // The result: a used-colour count of 256, identity 16-bit indices, pixels as palette indices.
    plat::gfx::DibHeader header;
    std::memcpy(&header, mapped.data(), sizeof header);
    EXPECT_EQ(header.clr_used, 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(mapped[40 + 2 * size_t(i)] | mapped[41 + 2 * size_t(i)] << 8, i);
    const uint8_t* pixels = mapped.data() + 40 + 4 * 256;
    EXPECT_EQ(pixels[0], 10 + 180);   // bottom row first: pixel 180 (red 180)
    EXPECT_EQ(pixels[19], 10 + 199);
    EXPECT_EQ(pixels[20 * 9], 10 + 0); // top row, pixel 0

    // Second bitmap: red 190..239; the first ten are in the palette already and are counted
    // again, the next 36 fill entries 210..245, the last four go to the nearest in use.
    std::vector<uint32_t> more;
    for (int r = 190; r < 240; ++r)
        more.push_back(word(r, 1, 2));
    std::vector<std::vector<uint32_t>> moreRows(5, std::vector<uint32_t>(10));
    for (int i = 0; i < 50; ++i)
        moreRows[size_t(i / 10)][size_t(i % 10)] = uint32_t(i);
    const std::vector<uint8_t> second = space.mapBitmap(dib8(more, moreRows));
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(palette.useCount(10 + 190), 2);
    for (int r = 200; r < 236; ++r)
        EXPECT_EQ(palette.colorAt(10 + r), paletteColor(r, 1, 2)) << r;
    EXPECT_EQ(palette.getUsedCount(), 256);
    const uint8_t* secondPixels = second.data() + 40 + 4 * 256;
    const size_t stride = 12;
    // Top row (stored last): red 190..199 map to their first entries.
    EXPECT_EQ(secondPixels[4 * stride + 0], 10 + 190);
    // Bottom row (stored first): red 230..239; 236..239 take entry 245 (red 235), the nearest.
    for (int k = 0; k < 10; ++k) {
        const int red = 230 + k;
        EXPECT_EQ(secondPixels[size_t(k)], red < 236 ? 10 + red : 245) << red;
    }
    EXPECT_EQ(palette.useCount(245), 1);  // the nearest colour is used without a count
}

TEST_F(PaletteDisplay, BitmapWithoutImageSizeMapsNoPixelsAndOtherDepthsAreRefused)
{
    UColorSpace space;
    const std::vector<uint8_t> mapped = space.mapBitmap(dib8({word(9, 9, 9), word(8, 8, 8)}, {{1, 1}}, false));
    EXPECT_EQ(mapped.size(), 40u + 4u * 256u);
    EXPECT_EQ(space.getPalette()->indexOf(paletteColor(8, 8, 8)), -1);

    EXPECT_TRUE(space.mapBitmap(dibtest::packedDib(4, {word(1, 1, 1), word(2, 2, 2)}, {{0, 1}})).empty());
    EXPECT_TRUE(space.mapBitmap(std::vector<uint8_t>(10, 0)).empty());
}

TEST_F(PaletteDisplay, MappingTheTableTurnsEveryEntryIntoAPaletteIndexOfItsColour)
{
    UColorSpace space;
    UColor::mapTableToPalette();
    for (int i = 0; i < USystemColorTable::kCount; ++i) {
        SCOPED_TRACE(i);
        const uint32_t entry = USystemColorTable::entry(i);
        ASSERT_EQ(entry & 0xFF000000u, 0x01000000u);
        const uint32_t index = entry & 0xFFFFFF;
        ASSERT_LT(index, 256u);
        EXPECT_EQ(space.getPalette()->colorAt(int32_t(index)), USystemColorTable::initialEntry(i));
        EXPECT_EQ(UColor(i).getIndex(), int32_t(index));
    }
    EXPECT_EQ(USystemColorTable::entry(0), 0x01000000u);    // black is static entry 0
    EXPECT_EQ(USystemColorTable::entry(1), 0x010000FFu);    // white is static entry 255
    // Mapping again keeps the indices: they name their palette colours already.
    const uint32_t before = USystemColorTable::entry(29);
    UColor::mapTableToPalette();
    EXPECT_EQ(USystemColorTable::entry(29), before);
}

} // namespace
