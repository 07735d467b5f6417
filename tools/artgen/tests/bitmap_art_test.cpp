#include <gtest/gtest.h>

#include <span>

#include "platform/res/dib.h"
#include "tools/artgen/bitmap_art.h"

namespace {

// Colour index of a pixel (x, y from the top left) of a 1-bit packed bitmap.
int index_at(const plat::res::DibView& v, int x, int y)
{
    const int stored = v.height > 0 ? v.rows() - 1 - y : y;
    return (v.pixels[size_t(stored) * v.stride + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

TEST(BitmapArt, EveryBitmapIsAOneBitFileWhosePixelsAreThePicture)
{
    for (const artgen::MonoArt& art : artgen::classic_bitmaps()) {
        SCOPED_TRACE(art.name);
        const std::vector<uint8_t> file = artgen::mono_bmp(art);
        ASSERT_GT(file.size(), 14u);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        const auto view = plat::res::parse_dib(std::span<const uint8_t>(file).subspan(14));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->bit_count, 1);
        EXPECT_EQ(view->width, art.width);
        EXPECT_EQ(view->rows(), art.height);
        for (int y = 0; y < art.height; ++y)
            for (int x = 0; x < art.width; ++x)
                ASSERT_EQ(index_at(*view, x, y), art.at(x, y) ? 1 : 0) << x << "," << y;
    }
}

TEST(BitmapArt, CheckerboardAlternatesEveryPixelAndTheMarkerPointsDown)
{
    const artgen::MonoArt board = artgen::checkerboard_bitmap();
    EXPECT_EQ(board.number, 1084);
    for (int y = 0; y < board.height; ++y)
        for (int x = 0; x + 1 < board.width; ++x)
            EXPECT_NE(board.at(x, y), board.at(x + 1, y));
    const artgen::MonoArt marker = artgen::marker_bitmap();
    EXPECT_EQ(marker.number, 1071);
    auto inked = [&](int y) {
        int n = 0;
        for (int x = 0; x < marker.width; ++x) n += marker.at(x, y) ? 0 : 1;
        return n;
    };
    EXPECT_EQ(inked(0), marker.width);
    EXPECT_EQ(inked(marker.height - 1), 1) << "the point is one pixel";
    EXPECT_FALSE(marker.at(marker.width / 2, marker.height - 1));
}

}  // namespace
