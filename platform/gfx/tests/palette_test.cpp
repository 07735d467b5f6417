// Palette colours on 32 bits through the selected and the default palette, the device
// profile, and realisation on the 8-bit screen.

#include <gtest/gtest.h>

#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

// The true-colour and the 8-bit tests share these entries. The flag on the last one must not show
// up in the colours or in the system palette.
const PalEntry kEntries[] = {{10, 20, 30, 0}, {200, 100, 50, 0}, {0, 0, 250, pc::NoCollapse}};

} // namespace

TEST(Palette, IndexColoursResolveThroughTheSelectedPaletteOnTrueColour) {
    Canvas c(4, 1);
    // with none selected: the default palette's static colours, entry 0 when out of range
    EXPECT_EQ(set_pixel(c.dc(), {0, 0}, palette_index(1)), rgb(128, 0, 0));
    // Index 19 is the last of the 20 default entries. Index 300 below is out of range and falls
    // back to entry 0, black.
    EXPECT_EQ(set_pixel(c.dc(), {1, 0}, palette_index(19)), kWhite);
    EXPECT_EQ(set_pixel(c.dc(), {2, 0}, palette_index(300)), kBlack);
    // palette_rgb asks for the closest colour in the palette, so (250, 5, 5) becomes the static
    // red.
    EXPECT_EQ(nearest_color(c.dc(), palette_rgb(250, 5, 5)), rgb(255, 0, 0));

    const GdiId pal = palette_create(kEntries);
    const GdiId old = select_palette(c.dc(), pal, false);
    EXPECT_EQ(old, stock(Stock::DefaultPalette));
    EXPECT_EQ(realize_palette(c.dc()), 0) << "true colour maps nothing";
    // The brush carries an index, not a colour. It is resolved through the palette of the DC it
    // paints on, here to entry 1.
    const GdiId brush = brush_solid(palette_index(1));
    fill_rect(c.dc(), {0, 0, 2, 1}, brush);
    EXPECT_EQ(c.at(0, 0), rgb(200, 100, 50));
    set_text_color(c.dc(), palette_index(2));
    EXPECT_EQ(nearest_color(c.dc(), palette_index(2)), rgb(0, 0, 250));
    // Entry 1 is only 10 away in each channel, far closer than the other two. The plain rgb value
    // on the next line is not matched at all.
    EXPECT_EQ(nearest_color(c.dc(), palette_rgb(190, 90, 60)), rgb(200, 100, 50));
    EXPECT_EQ(nearest_color(c.dc(), rgb(190, 90, 60)), rgb(190, 90, 60)) << "plain colours stay";

    EXPECT_FALSE(object_delete(pal)) << "a selected palette stays";
    select_palette(c.dc(), old, false);
    object_delete(brush);
    EXPECT_TRUE(object_delete(pal));
}

TEST(Palette, EntriesCanBeReadWrittenAndMatched) {
    const GdiId pal = palette_create(kEntries);
    PalEntry got[3];
    EXPECT_EQ(palette_get_entries(pal, 0, got), 3);
    EXPECT_EQ(got[1], kEntries[1]);
    const PalEntry grey{128, 128, 128, 0};
    // Entry 2 turns from blue to grey, so (120, 120, 120) then matches it with a difference of 8
    // in each channel.
    EXPECT_EQ(palette_set_entries(pal, 2, std::span<const PalEntry>(&grey, 1)), 1);
    EXPECT_EQ(palette_nearest_index(pal, rgb(120, 120, 120)), 2);
    // The entries are 0 to 2, so a read that starts at 3 returns none.
    EXPECT_EQ(palette_get_entries(pal, 3, got), 0);
    EXPECT_TRUE(palette_resize(pal, 5));
    EXPECT_EQ(palette_size(pal), 5);
    EXPECT_EQ(palette_set_entries(stock(Stock::DefaultPalette), 0, kEntries), 0) << "the default palette is fixed";
    EXPECT_FALSE(palette_create({}));
    object_delete(pal);
}

TEST(Palette, TheScreenAnswersTheClassicProfile) {
    const DcId dc = dc_display();
    EXPECT_EQ(dc_caps(dc, Cap::HorzRes), 1024);
    EXPECT_EQ(dc_caps(dc, Cap::VertRes), 768);
    EXPECT_EQ(dc_caps(dc, Cap::BitsPixel), 32);
    EXPECT_EQ(dc_caps(dc, Cap::Planes), 1);
    EXPECT_EQ(dc_caps(dc, Cap::LogPixelsX), 96);
    EXPECT_EQ(dc_caps(dc, Cap::LogPixelsY), 96);
    // The values here that concern palettes are the counterpart of the 8-bit test below, where the
    // same queries give 20 colours, 256 palette entries and the palette flag.
    EXPECT_EQ(dc_caps(dc, Cap::NumColors), -1);
    EXPECT_EQ(dc_caps(dc, Cap::SizePalette), 0);
    EXPECT_EQ(dc_caps(dc, Cap::RasterCaps) & rc::Palette, 0);
    EXPECT_NE(dc_caps(dc, Cap::RasterCaps) & rc::StretchBlt, 0);
    dc_delete(dc);
}

TEST(Palette, RealisingOnTheEightBitScreenFillsTheSystemPalette) {
    // This reconfigures the one screen all tests share. The last statement must bring back 1024 by
    // 768 at 32 bits, which other tests expect.
    ASSERT_TRUE(screen_configure(64, 32, 8));
    const DcId dc = dc_display();
    EXPECT_EQ(dc_caps(dc, Cap::BitsPixel), 8);
    EXPECT_NE(dc_caps(dc, Cap::RasterCaps) & rc::Palette, 0);
    EXPECT_EQ(dc_caps(dc, Cap::SizePalette), 256);
    EXPECT_EQ(dc_caps(dc, Cap::NumColors), 20);

    const GdiId pal = palette_create(kEntries);
    select_palette(dc, pal, false);
    // All three entries are new to the system palette and take slots 10, 11 and 12, the first
    // after the static colours at the low end.
    EXPECT_EQ(realize_palette(dc), 3);
    PalEntry sys[256];
    ASSERT_EQ(system_palette_entries(0, sys), 256);
    EXPECT_EQ(sys[10], (PalEntry{10, 20, 30, 0}));
    EXPECT_EQ(sys[12], (PalEntry{0, 0, 250, 0}));
    EXPECT_EQ(sys[255], (PalEntry{255, 255, 255, 0}));
    EXPECT_EQ(realize_palette(dc), 0) << "nothing changes the second time";

    set_pixel(dc, {0, 0}, palette_index(1));
    // The surface stores the system slot, not the logical index: entry 1 of the palette went to
    // slot 11. Reading the pixel maps 11 back to the entry's colour.
    EXPECT_EQ(screen_surface().raw(0, 0), 11u);
    EXPECT_EQ(get_pixel(dc, {0, 0}), rgb(200, 100, 50));

    // a background palette only takes entries still free
    const PalEntry other[] = {{1, 2, 3, pc::NoCollapse}};
    // Slots 10 to 12 are taken by now, so this single entry goes to 13 and the first palette's
    // colours stay as they were.
    const GdiId pal2 = palette_create(other);
    const DcId dc2 = dc_display();
    select_palette(dc2, pal2, true);
    EXPECT_EQ(realize_palette(dc2), 1);
    system_palette_entries(0, sys);
    EXPECT_EQ(sys[13], (PalEntry{1, 2, 3, 0}));
    EXPECT_EQ(sys[10], (PalEntry{10, 20, 30, 0}));

    // A selected palette cannot be deleted, so both DCs return to the default one first.
    select_palette(dc, stock(Stock::DefaultPalette), false);
    select_palette(dc2, stock(Stock::DefaultPalette), false);
    dc_delete(dc);
    dc_delete(dc2);
    object_delete(pal);
    object_delete(pal2);
    ASSERT_TRUE(screen_configure(1024, 768, 32));
}
