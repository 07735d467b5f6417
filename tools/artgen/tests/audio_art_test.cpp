#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/artgen/audio_art.h"
#include "tools/artgen/program_art.h"

namespace {

int inked(const artgen::ColourArt& art)
{
    int n = 0;
    for (uint8_t p : art.pixels) n += p != artgen::kGrey ? 1 : 0;
    return n;
}

// The audio data's bitmaps are numbered 5000 to 5028 in order, sized for the pool rows or the
// button faces they are drawn into, and no two look alike.
TEST(AudioArt, TheAudioBitmapsAreNumberedInOrderAndDifferent)
{
    const std::vector<artgen::ColourArt> all = artgen::audio_data_bitmaps();
    ASSERT_EQ(all.size(), size_t(artgen::kAudioBitmapCount));
    const std::set<int> row_pictures = {9, 10, 11, 12, 13, 16, 17, 18};
    std::set<std::string> names;
    for (size_t i = 0; i < all.size(); ++i) {
        const artgen::ColourArt& a = all[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.number, artgen::kFirstAudioBitmap + int(i));
        const bool row = row_pictures.count(int(i)) != 0;
        EXPECT_EQ(a.width, row ? 14 : 16);
        EXPECT_EQ(a.height, row ? 13 : 12) << "a pool row is at least 14 pixels high";
        ASSERT_EQ(a.pixels.size(), size_t(a.width) * size_t(a.height));
        for (uint8_t p : a.pixels) ASSERT_LT(p, 16);
        EXPECT_GT(inked(a), 8) << "something is drawn";
        EXPECT_GT(a.width * a.height - inked(a), 0) << "the ground shows somewhere";
        names.insert(a.name);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(a.pixels, all[j].pixels) << all[j].name;
    }
    EXPECT_EQ(names.size(), all.size());
}

}  // namespace
