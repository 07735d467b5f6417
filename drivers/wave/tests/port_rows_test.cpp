// The port lists' active box: the driver module's bitmaps 125 and 126, else the text.

#include "drivers/common/port_rows.h"

#include <string>

#include <gtest/gtest.h>

#include "drivers/common/language_texts.h"
#include "drivers/wave/setup_dialogs.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"

namespace {

namespace gfx = plat::gfx;

constexpr int kWidth = 60, kHeight = 16;
// The column covers x from 20 to 39, which leaves blank pixels on both sides where stray drawing
// would show.
constexpr int kColumnLeft = 20, kColumnWidth = 20;

// A white row of 60 x 16 pixels to draw in, read back pixel by pixel.
class Row {
public:
    Row() {
        // A memory DC draws into whatever bitmap is selected. The one it came with is kept in old_
        // so that the destructor can put it back.
        dc_ = gfx::dc_memory();
        bitmap_ = gfx::bitmap_create(kWidth, kHeight, 32);
        old_ = gfx::select(dc_, bitmap_);
        const gfx::GdiId white = gfx::brush_solid(gfx::rgb(255, 255, 255));
        gfx::fill_rect(dc_, {0, 0, kWidth, kHeight}, white);
        gfx::object_delete(white);
        // The drawing functions take their target and row rectangle from here; the other fields
        // stay zero.
        item.dc = dc_;
        item.item_rect = {0, 0, kWidth, kHeight};
    }
    // The order matters: a bitmap can't be deleted while it is selected in a DC, so the old one
    // goes back first.
    ~Row() {
        gfx::select(dc_, old_);
        gfx::object_delete(bitmap_);
        gfx::dc_delete(dc_);
    }
    uint32_t at(int x, int y) const { return gfx::get_pixel(dc_, {x, y}); }
    // Reads row by row from the top, so two results are equal only if every pixel matches.
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> all;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) all.push_back(at(x, y));
        return all;
    }
    plat::win::DrawItemStruct item{};

private:
    gfx::DcId dc_;
    gfx::GdiId bitmap_, old_;
};

// Samples single pixels of both boxes, then compares whole rows for the cases that fall back to
// text.
TEST(PortRows, TheActiveBoxIsTheModulesBitmapCentredInItsColumnElseTheText) {
    LanguageTexts texts;
    // If the path can't be converted, "?" makes the load fail and the check below reports it.
    texts.module = plat::load_module(plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?"), plat::LoadAs::Data);
    ASSERT_TRUE(texts.module);
    // The box's top left: centred in the column, 3 pixels below the row's top.
    const int x = kColumnLeft + (kColumnWidth - 10) / 2, y = 3;
    Row active;
    drawActiveMark(active.item, &texts, kBitmapActive, kColumnLeft, kColumnWidth, "Yes", 2);
    // The box is 10 pixels square from (25, 3), so this corner and (34, 12) are its extremes,
    // while (24, 3) and (35, 13) lie just outside.
    EXPECT_EQ(active.at(x, y), gfx::rgb(0, 0, 0)) << "black";
    EXPECT_EQ(active.at(x + 9, y + 9), gfx::rgb(0, 0, 0));
    EXPECT_EQ(active.at(x + 2, y + 2), gfx::rgb(255, 255, 255)) << "with a white cross";
    EXPECT_EQ(active.at(x + 7, y + 2), gfx::rgb(255, 255, 255));
    // Between the arms of the cross at the same height, so a solid white patch would not pass.
    EXPECT_EQ(active.at(x + 4, y + 2), gfx::rgb(0, 0, 0));
    EXPECT_EQ(active.at(x - 1, y), gfx::rgb(255, 255, 255)) << "nothing beside it";
    EXPECT_EQ(active.at(x + 10, y + 10), gfx::rgb(255, 255, 255));
    Row inactive;
    drawActiveMark(inactive.item, &texts, kBitmapInactive, kColumnLeft, kColumnWidth, "No", 2);
    EXPECT_EQ(inactive.at(x, y), gfx::rgb(128, 128, 128)) << "a grey frame";
    EXPECT_EQ(inactive.at(x + 9, y + 5), gfx::rgb(128, 128, 128));
    EXPECT_EQ(inactive.at(x + 4, y + 4), gfx::rgb(192, 192, 192)) << "empty inside";
    // Without the bitmap, or without the module's texts, the text centred in the column.
    Row text;
    drawCentredCell(text.item, kColumnLeft, kColumnWidth, "Yes", 2);
    // Without this check the comparisons below would also hold if no text were drawn at all.
    ASSERT_NE(text.pixels(), Row().pixels()) << "the text draws something";
    Row missing, none;
    // The module has no bitmap 999; the next call has no module texts to look in. Both must end in
    // the same text.
    drawActiveMark(missing.item, &texts, 999, kColumnLeft, kColumnWidth, "Yes", 2);
    drawActiveMark(none.item, nullptr, kBitmapActive, kColumnLeft, kColumnWidth, "Yes", 2);
    EXPECT_EQ(missing.pixels(), text.pixels());
    EXPECT_EQ(none.pixels(), text.pixels());
    plat::free_module(texts.module);
    // Cleared so that texts does not keep a handle to the freed module.
    texts.module = {};
}

}  // namespace
