#include <gtest/gtest.h>

#include <memory>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/palette.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/tests/canvas.h"
#include "platform/win/host/headless.h"

namespace {

TEST(Palette, NewPaletteHasNoColoursInUseAndItsHandleAtOnce)
{
    UPalette palette;
    EXPECT_EQ(palette.getCount(), 256);
    EXPECT_EQ(palette.getUsedCount(), 0);
    EXPECT_EQ(palette.colorAt(0), UPalette::kNoColor);
    EXPECT_EQ(palette.colorAt(256), 0u);
    EXPECT_FALSE(palette.isChanged());
    EXPECT_TRUE(palette.getHandle());
    EXPECT_EQ(plat::gfx::palette_size(palette.getHandle()), 256);
    EXPECT_TRUE(palette.check(1, 2));

    UPalette small(16);
    EXPECT_EQ(small.getCount(), 16);
    EXPECT_EQ(plat::gfx::palette_size(small.getHandle()), 16);

    for (int count : {0, -3, 257}) {
        UPalette rejected(count);
        EXPECT_EQ(rejected.getCount(), 0) << count;
        EXPECT_FALSE(rejected.getHandle()) << count;
        EXPECT_FALSE(rejected.initialize()) << count;
        EXPECT_EQ(rejected.allocate(0x123456), 0) << count;
        EXPECT_EQ(rejected.indexOf(0x123456), -1) << count;
    }
}

TEST(Palette, AllocatesExactMatchThenFreeEntryThenNearest)
{
    UPalette palette;
    palette.setEntryUse(0x000000, 0, 1);    // black, static
    palette.setEntryUse(0xFFFFFF, 255, 1);  // white, static
    EXPECT_EQ(palette.getUsedCount(), 2);

    // Exact match: a use more, same index.
    EXPECT_EQ(palette.allocate(0xFFFFFF), 255);
    EXPECT_EQ(palette.useCount(255), 2);
    // New colours take the free entries from 10 on, with one use.
    EXPECT_EQ(palette.allocate(0x0000FF), 10);
    EXPECT_EQ(palette.allocate(0x00FF00), 11);
    EXPECT_EQ(palette.useCount(10), 1);
    EXPECT_EQ(palette.indexOf(0x00FF00), 11);
    EXPECT_EQ(palette.indexOf(0x123456), -1);
    // A colour whose uses fell to 0 is still found where it is, and gets its use back.
    EXPECT_EQ(palette.free(0x00FF00), 0);
    EXPECT_EQ(palette.allocate(0x00FF00), 11);
    EXPECT_EQ(palette.useCount(11), 1);

    // With 10-245 all in use the nearest colour in use answers, without a use added.
    for (int32_t i = 12; i <= 245; ++i)
        palette.setEntryUse(0x808080, i, 1);
    EXPECT_EQ(palette.allocate(0x0000F0), 10);  // nearest: red 0xFF (distance 15)
    EXPECT_EQ(palette.useCount(10), 1);
    // A tie goes to the first entry: black (0) and red (10) are 0x7F and 0x80 away.
    EXPECT_EQ(palette.allocate(0x00007F), 0);
    EXPECT_EQ(palette.allocate(0x818181), 12);
    EXPECT_EQ(palette.useCount(12), 1);
    // Freeing the colour that got its nearest entry finds no exact entry and changes nothing.
    EXPECT_EQ(palette.free(0x0000F0), 0);
    EXPECT_EQ(palette.useCount(10), 1);

    // Nothing in use at all: index 0.
    UPalette empty;
    for (int32_t i = 10; i <= 245; ++i)
        empty.setEntryUse(0x010101 * uint32_t(i), i, 0);
    EXPECT_EQ(empty.allocate(0x445566), 10) << "a free entry is still free with its old colour";
}

TEST(Palette, EntriesAndUseCountsWithinTheirRange)
{
    UPalette palette(16);
    palette.setEntry(0x112233, 3);  // stores the colour and adds a use
    EXPECT_EQ(palette.useCount(3), 1);
    EXPECT_EQ(palette.addUse(3), 2);
    EXPECT_EQ(palette.releaseUse(3), 1);
    EXPECT_EQ(palette.free(0x112233), 0);
    EXPECT_EQ(palette.free(0x112233), 0) << "not below 0";
    EXPECT_EQ(palette.releaseUse(3), 0);
    palette.setEntryUse(0x112233, 3, 7);
    EXPECT_EQ(palette.useCount(3), 7);
    // Out of range, negative indexes included: nothing, and 0.
    for (int32_t index : {16, -1, 1000}) {
        EXPECT_EQ(palette.addUse(index), 0) << index;
        EXPECT_EQ(palette.releaseUse(index), 0) << index;
        EXPECT_EQ(palette.useCount(index), 0) << index;
        palette.setEntry(0x445566, index);
        palette.setEntryUse(0x445566, index, 3);
    }
    EXPECT_EQ(palette.indexOf(0x445566), -1);
    EXPECT_EQ(palette.getUsedCount(), 1);
    // A palette of 16 entries has no entries 10-245 beyond its count.
    EXPECT_EQ(palette.allocate(0x010101), 10);
    EXPECT_EQ(palette.allocate(0x020202), 11);
}

TEST(Palette, HandleFollowsTheEntriesWithFlagsKept)
{
    UPalette palette;
    palette.setEntry(0x0000FF, 12);  // red in the low byte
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

    // The same colour again changes nothing; a use count falling to 0 marks the palette
    // changed, and the next getHandle rewrites the same logical palette.
    palette.setEntryUse(0x0000FF, 12, 1);
    EXPECT_FALSE(palette.isChanged());
    palette.setEntryUse(0x00FF00, 13, 1);
    palette.getHandle();
    EXPECT_EQ(palette.releaseUse(13), 0);
    EXPECT_TRUE(palette.isChanged());
    palette.setEntryUse(0x00FF00, 13, 0);  // same colour: the changed flag stays as it is
    EXPECT_TRUE(palette.isChanged());
    EXPECT_EQ(palette.getHandle(), handle);
    EXPECT_FALSE(palette.isChanged());
    palette.setEntryUse(0xFF0000, 12, 1);  // blue now
    palette.update();
    ASSERT_EQ(plat::gfx::palette_get_entries(handle, 0, entries), 256);
    EXPECT_EQ(entries[12].red, 0);
    EXPECT_EQ(entries[12].blue, 255);
    EXPECT_EQ(entries[12].flags, plat::gfx::pc::NoCollapse) << "flags kept";

    UPalette copy(palette);
    EXPECT_NE(copy.getHandle(), handle);
    EXPECT_EQ(copy.colorAt(12), 0xFF0000u);
    EXPECT_EQ(copy.useCount(12), 1);
    copy.setEntryUse(0x000000, 12, 0);
    EXPECT_EQ(palette.colorAt(12), 0xFF0000u) << "a copy has arrays of its own";
}

TEST(Palette, DirectColourPaletteAnswersTheColourItself)
{
    URgbPalette rgb;
    EXPECT_EQ(rgb.getCount(), 0x1000000);
    EXPECT_EQ(rgb.getUsedCount(), 0x1000000);
    EXPECT_FALSE(rgb.getHandle());
    EXPECT_TRUE(rgb.check(0, 0));
    EXPECT_EQ(rgb.allocate(0x123456), 0x123456);
    EXPECT_EQ(rgb.indexOf(0x654321), 0x654321);
    EXPECT_EQ(rgb.colorAt(77), 77u);
    EXPECT_EQ(rgb.free(0x123456), 1);
    EXPECT_EQ(rgb.useCount(5), 1);
    EXPECT_EQ(rgb.addUse(5), 1);
    EXPECT_EQ(rgb.releaseUse(5), 1);
    rgb.setEntry(1, 2);
    rgb.setEntryUse(1, 2, 3);
    EXPECT_EQ(rgb.colorAt(2), 2u);
}

TEST(Palette, ClassRecords)
{
    // The interface cannot be made by name; both palettes can.
    ASSERT_NE(gClassRegistry->find("UAbstractPalette"), nullptr);
    EXPECT_STREQ(gClassRegistry->find("UAbstractPalette")->baseName(), "CmObject");
    EXPECT_EQ(gClassRegistry->newInstance("UAbstractPalette"), nullptr);
    for (const char* name : {"UPalette", "URgbPalette"}) {
        EXPECT_STREQ(gClassRegistry->find(name)->baseName(), "UAbstractPalette") << name;
        CmObject* made = gClassRegistry->newInstance(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_TRUE(made->isKindOf("UAbstractPalette")) << name;
        CmObject* copy = made->clone();
        ASSERT_NE(copy, nullptr) << name;
        EXPECT_TRUE(copy->isA(name));
        copy->release();
        made->release();
    }
}

}  // namespace

namespace {

// Fills a pixel with the brush of palette entry index, the palette selected and realised.
plat::gfx::ColorRef drawnWithEntry(gfx_test::Canvas& canvas, UPalette& palette, int32_t index, int x)
{
    const plat::gfx::GdiId old = plat::gfx::select_palette(canvas.dc(), palette.getHandle(), false);
    plat::gfx::realize_palette(canvas.dc());
    const plat::gfx::GdiId brush = plat::gfx::brush_solid(plat::gfx::palette_index(uint16_t(index)));
    plat::gfx::fill_rect(canvas.dc(), {x, 0, x + 1, 1}, brush);
    plat::gfx::object_delete(brush);
    plat::gfx::select_palette(canvas.dc(), old, false);
    return canvas.at(x, 0);
}

TEST(PaletteOnPaletteDisplay, AnEntryChangedLaterReachesTheScreenThroughTheRewrittenPalette)
{
    plat::win::HeadlessConfig config;
    config.bpp = 8;
    ASSERT_TRUE(plat::win::start_headless(config));
    {
        UPalette palette;
        const int32_t index = palette.allocate(0x0000FF);  // red, in the low byte
        ASSERT_EQ(index, 10);
        gfx_test::Canvas canvas(4, 1, 8);
        EXPECT_EQ(drawnWithEntry(canvas, palette, index, 0), plat::gfx::rgb(255, 0, 0));
        palette.setEntryUse(0xFF8000, index, 1);  // now blue 0xFF with green 0x80
        EXPECT_EQ(drawnWithEntry(canvas, palette, index, 1), plat::gfx::rgb(0, 0x80, 0xFF));
    }
    // The system table took the entry: the next test starts from the plain table.
    USystemColorTable::reset();
    plat::win::start_headless();
}

}  // namespace
