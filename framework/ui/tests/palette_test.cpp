#include <gtest/gtest.h>

#include "framework/ui/drawing/palette.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/palette.h"

namespace {

TEST(Palette, NewPaletteHasNoColoursInUseAndItsHandleAtOnce)
{
    UPalette palette;
    EXPECT_EQ(palette.getCount(), 256);
    EXPECT_EQ(palette.getUsedCount(), 0);
    EXPECT_EQ(palette.colorAt(0), UPalette::kNoColor);
    EXPECT_TRUE(palette.getHandle());
    EXPECT_EQ(plat::gfx::palette_size(palette.getHandle()), 256);

    UPalette rejected(0);
    EXPECT_EQ(rejected.getCount(), 0);
    EXPECT_FALSE(rejected.getHandle());
    EXPECT_EQ(rejected.allocate(0x123456), 0);
}

TEST(Palette, AllocatesExactMatchThenFreeEntryThenNearest)
{
    UPalette palette;
    palette.setEntry(0x000000, 0, 1);    // black, static
    palette.setEntry(0xFFFFFF, 255, 1);  // white, static

    // Exact match: a use more, same index.
    EXPECT_EQ(palette.allocate(0xFFFFFF), 255);
    EXPECT_EQ(palette.useCount(255), 2);

    // New colours take the free entries from 10 on.
    EXPECT_EQ(palette.allocate(0x0000FF), 10);
    EXPECT_EQ(palette.allocate(0x00FF00), 11);
    EXPECT_EQ(palette.useCount(10), 1);
    EXPECT_EQ(palette.indexOf(0x00FF00), 11);
    EXPECT_EQ(palette.indexOf(0x123456), -1);

    // A colour whose use count fell to 0 is still found exactly.
    EXPECT_EQ(palette.releaseColor(0x00FF00), 0);
    EXPECT_EQ(palette.allocate(0x00FF00), 11);
    EXPECT_EQ(palette.useCount(11), 1);

    // Fill every free entry; then the nearest colour in use is answered, no use added.
    for (int i = 12; i <= 245; ++i)
        palette.setEntry(0x808080, i, 1);
    EXPECT_EQ(palette.allocate(0x0000F0), 10);   // nearest: red 0xFF (distance 15)
    EXPECT_EQ(palette.useCount(10), 1);
    // 0x00007F is 127 from black and 128 from red.
    EXPECT_EQ(palette.allocate(0x00007F), 0);
    // Every grey entry 12..245 lies 3 from 0x818181: the first of them wins the tie.
    EXPECT_EQ(palette.allocate(0x818181), 12);
    EXPECT_EQ(palette.useCount(12), 1);
    // free of a colour that has no exact entry changes nothing
    EXPECT_EQ(palette.releaseColor(0x0000F0), 0);
    EXPECT_EQ(palette.useCount(10), 1);
}

TEST(Palette, UseCountsStopAtZeroAndOutOfRangeIndexesAreIgnored)
{
    UPalette palette(16);
    palette.setEntry(0x112233, 3, 1);
    EXPECT_EQ(palette.retain(3), 2);
    EXPECT_EQ(palette.releaseColor(0x112233), 1);
    EXPECT_EQ(palette.releaseColor(0x112233), 0);
    EXPECT_EQ(palette.releaseColor(0x112233), 0);
    EXPECT_EQ(palette.retain(16), 0);
    EXPECT_EQ(palette.retain(-1), 0);
    palette.setEntry(0x445566, 16, 1);
    EXPECT_EQ(palette.indexOf(0x445566), -1);
    // 16 entries: 10..15 are the free ones.
    EXPECT_EQ(palette.allocate(0x010101), 10);
}

TEST(Palette, HandleFollowsTheEntriesWithFlagsKept)
{
    UPalette palette;
    palette.setEntry(0x0000FF, 12, 1);  // red in the low byte
    EXPECT_TRUE(palette.isChanged());
    const plat::gfx::GdiId handle = palette.getHandle();
    EXPECT_FALSE(palette.isChanged());
    plat::gfx::PalEntry entries[256];
    ASSERT_EQ(plat::gfx::palette_get_entries(handle, 0, entries), 256);
    EXPECT_EQ(entries[12].red, 255);
    EXPECT_EQ(entries[12].green, 0);
    EXPECT_EQ(entries[12].blue, 0);
    EXPECT_EQ(entries[12].flags, plat::gfx::pc::NoCollapse);
    EXPECT_EQ(entries[9].flags, 0);
    EXPECT_EQ(entries[246].flags, 0);

    // Dropping to 0 uses marks the palette changed; the handle stays the same object.
    palette.releaseColor(0x0000FF);
    EXPECT_TRUE(palette.isChanged());
    EXPECT_EQ(palette.getHandle(), handle);

    UPalette copy(palette);
    EXPECT_NE(copy.getHandle(), handle);
    EXPECT_EQ(copy.colorAt(12), 0x0000FFu);
}

}  // namespace
