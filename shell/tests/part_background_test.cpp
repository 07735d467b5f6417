// The part background by its pixels: the tiles line up with the part area's origin, a file
// that cannot be read as a BMP warns and keeps the picture, and no picture fills plain.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "shell/dialogs/part_background.h"
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

// A 24-bit BMP of 10 x 8 white pixels whose top left pixel is black.
std::vector<uint8_t> marked_tile()
{
    constexpr int w = 10, h = 8, stride = 32;
    std::vector<uint8_t> b(54 + stride * h, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1, b[28] = 24;
    put32(34, uint32_t(stride * h));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w * 3; ++x)
            b[size_t(54 + row * stride + x)] = 0xFF;
    // Rows run bottom-up: the last one is the top.
    for (int i = 0; i < 3; ++i) b[size_t(54 + (h - 1) * stride + i)] = 0;
    return b;
}

class PartBackground : public DrawingTest {
protected:
    void TearDown() override
    {
        free_part_background();
        DrawingTest::TearDown();
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream((folder_ / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return *plat::fs::host_to_windows((folder_ / name).string());
    }
    // The columns of row 0 from a to b where a tile's black corner lies.
    static std::vector<int> corners(int a, int b)
    {
        std::vector<int> xs;
        for (int x = a; x <= b; ++x)
            if (at(x, 0) == 0) xs.push_back(x);
        return xs;
    }
};

TEST_F(PartBackground, TilesLineUpWithThePartAreasOrigin)
{
    ASSERT_EQ(load_part_background(write("tile.bmp", marked_tile()).c_str(), 1), 1);
    ASSERT_TRUE(part_background_bitmap());
    struct Case { int16_t origin, left, right; std::vector<int> corners; };
    const Case cases[] = {
        {4, 27, 50, {24, 34, 44}},     // the first tile starts at the origin's grid before the left
        {30, 5, 30, {5, 15, 25}},      // left of the origin: from the rectangle's own left
        {20, 20, 35, {20, 30}},        // on the origin itself
    };
    for (const Case& c : cases) {
        pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
        const PartArea area{nullptr, ClassicPoint{c.origin, 0}};
        draw_part_background(&area, ClassicRect{c.left, 0, c.right, 20});
        EXPECT_EQ(corners(0, 70), c.corners) << "origin " << c.origin << ", left " << c.left;
        EXPECT_EQ(at(c.corners[0], 8), 0u) << "the second row of tiles starts 8 lower";
    }
    // Without an area the tiles start at the rectangle.
    pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
    draw_part_background(nullptr, ClassicRect{7, 0, 20, 5});
    EXPECT_EQ(corners(0, 70), (std::vector<int>{7, 17}));
}

TEST_F(PartBackground, AFileThatIsNoPictureWarnsAndKeepsTheOldOne)
{
    ASSERT_EQ(load_part_background(write("tile.bmp", marked_tile()).c_str(), 1), 1);
    const plat::gfx::GdiId kept = part_background_bitmap();
    const std::string missing = *plat::fs::host_to_windows((folder_ / "missing.bmp").string());
    const std::string text = write("text.bmp", {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    for (const std::string& file : {missing, text}) {
        shown_boxes().clear();
        EXPECT_EQ(load_part_background(file.c_str(), 0), 0) << file;
        ASSERT_EQ(shown_boxes().size(), 1u) << file;
        EXPECT_NE(shown_boxes()[0].text.find(file), std::string::npos) << shown_boxes()[0].text;
        EXPECT_EQ(part_background_bitmap(), kept) << file;
    }
}

TEST_F(PartBackground, WithoutAPictureTheAreaIsLightGrey)
{
    free_part_background();
    draw_part_background(nullptr, ClassicRect{0, 0, 9, 9});
    EXPECT_EQ(at(5, 5), 0xC0C0C0u);
    EXPECT_EQ(at(10, 10), kWhite);
}

}  // namespace
}  // namespace drawtest
