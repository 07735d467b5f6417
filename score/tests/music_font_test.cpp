// The music font and the program's glyph table: the font is known to the font layer, the
// resource holds the font's codes and the boxes the layout relies on, and every glyph drawn at
// 50, 100 and 200 % matches its approved picture with its ink within a pixel of its box.
// LUMISEL_WRITE_GOLDEN=1 writes the pictures anew.

#include <algorithm>
#include <cstdlib>
#include <string>
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/win/tests/fixture.h"
#include "score/glyph_table.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

// The font's character of each glyph, in glyph order.
constexpr int16_t kCodes[kGlyphCount] = {
    133, 33,  34,  35,  36,  37,  38,  39,  40,  41,  94,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,
    104, 52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  73,  74,  75,  76,  77,  78,  95,  79,  80,  81,  82,  83,  84,  85,  86,  88,  87,  89,  90,  91,
    92,  93,  96,  97,  98,  99,  100, 101, 102, 103, 106, 105, 107, 108, 109, 134, 110, 111, 118, 112, 123,
    113, 114, 115, 116, 121, 129, 130, 131, 132, 119, 120, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
    145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 124, 125, 126,
    32,  163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182,
    185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 184, 183, 198, 199, 200, 201, 202, 122,
    128, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214};

struct ListedBox {
    int16_t glyph, top, right, bottom;
};
// Every box the note, rest, chord and stem drawing relies on.
constexpr ListedBox kListed[] = {
    {1, -24, 48, 24},      {2, -188, 141, 68},    {3, -188, 76, 68},     {4, -144, 94, 146},   {5, -56, 113, 56},
    {6, -134, 75, 134},    {7, -48, 160, 48},     {8, -53, 112, 52},     {9, -48, 112, 48},    {11, 0, 144, 48},
    {12, -48, 144, 0},     {13, -106, 103, 190},  {14, -30, 102, 148},   {15, -28, 127, 244},  {16, -126, 154, 244},
    {17, -126, 181, 340},  {22, -288, 104, 0},    {23, -336, 109, -22},  {24, -359, 109, 26},  {25, -359, 109, 97},
    {26, -192, 104, 96},   {27, -170, 109, 144},  {28, -218, 109, 167},  {29, -289, 109, 167}, {73, -17, 34, 17},
    {99, -132, 99, 48},    {100, -132, 53, 48},   {101, -101, 66, 102},  {102, -39, 79, 39},   {103, -94, 52, 94},
    {104, -34, 113, 34},   {105, -36, 82, 36},    {106, -34, 81, 34},    {107, -201, 73, 0},   {108, -235, 76, -16},
    {109, -251, 76, 18},   {110, -251, 76, 68},   {111, -135, 73, 67},   {112, -119, 76, 100}, {113, -152, 76, 117},
    {114, -202, 76, 117},  {126, 0, 0, 0},        {138, -89, 56, 96},    {139, -90, 56, 95},   {167, -72, 50, 59},
    {168, -46, 10, 60},    {169, -84, 83, 152},   {170, -26, 81, 118},   {171, -22, 102, 195}, {172, -102, 123, 195},
    {173, -102, 145, 272},
};

class MusicFont : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
    }
    void TearDown() override
    {
        free_glyph_table();
        select_staff_metrics(nullptr);
        PartEditorTest::TearDown();
    }
};

TEST_F(MusicFont, TheProgramsTableHoldsTheFontsCodesAndTheListedBoxes)
{
    EXPECT_EQ(register_music_font(), 1);
    EXPECT_EQ(load_score_glyphs(), 1);
    ASSERT_NE(glyphTable, nullptr);
    for (int16_t g = 0; g < kGlyphCount; ++g) {
        EXPECT_EQ(glyphTable[g].code, kCodes[g]) << g;
        EXPECT_EQ(glyphTable[g].left, 0) << g;
        EXPECT_LE(glyphTable[g].top, glyphTable[g].bottom) << g;
    }
    for (const ListedBox& b : kListed) {
        const GlyphRecord& r = glyphTable[b.glyph];
        EXPECT_EQ(r.top, b.top) << b.glyph;
        EXPECT_EQ(r.right, b.right) << b.glyph;
        EXPECT_EQ(r.bottom, b.bottom) << b.glyph;
    }
    // Every other sign has ink of its own.
    for (int16_t g = 0; g < kGlyphCount; ++g)
        if (g != kGlyphBlank)
            EXPECT_GT(glyphTable[g].right, 0) << g;
    normalise_glyph_table();
    EXPECT_EQ(glyphTable[3].right, 80);
    EXPECT_EQ(glyphTable[kGlyphBlank].right, 112) << "one black notehead wide";
}

// The pixels of a glyph's drawing and the box it answers, in the bitmap's pixels.
struct Drawn {
    int16_t advance = 0;
    double box[4] = {};     // left, top, right, bottom
};

// The grid of one zoom: every glyph in a cell of its own, drawing points on a grid wide and
// tall enough for the largest box and a margin.
struct Grid {
    int zoom, columns = 14, cellWidth = 0, cellHeight = 0, up = 0;
    int width() const { return columns * cellWidth; }
    int height() const { return (kGlyphCount + columns - 1) / columns * cellHeight; }
};

Grid grid_for(int zoom)
{
    int16_t wide = 0, up = 0, down = 0;
    for (int16_t g = 0; g < kGlyphCount; ++g) {
        wide = std::max<int16_t>(wide, glyphTable[g].right);
        up = std::max<int16_t>(up, int16_t(-glyphTable[g].top));
        down = std::max<int16_t>(down, glyphTable[g].bottom);
    }
    Grid grid{zoom};
    grid.cellWidth = wide * zoom / 1600 + 6;
    grid.up = up * zoom / 1600 + 3;
    grid.cellHeight = grid.up + down * zoom / 1600 + 6;
    return grid;
}

// Draws the glyphs (all, or one) at the zoom into a white bitmap.
pg::GdiId draw_grid(const Grid& grid, StaffMetrics* metrics, int16_t only, Drawn* drawn)
{
    const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, int16_t(grid.width()), int16_t(grid.height())}, false);
    if (!bitmap)
        return bitmap;
    begin_bitmap_drawing(bitmap);
    select_brush(kBrushWhite);
    fill_rect(ClassicRect{0, 0, int16_t(grid.width()), int16_t(grid.height())});
    set_textcolor(0x000000, 0xFFFFFF);
    select_staff_metrics(metrics);
    push_scale();
    set_scale(ScaleRatio{1, 16, 1, 16});
    for (int16_t g = 0; g < kGlyphCount; ++g) {
        if (only >= 0 && g != only)
            continue;
        const int px = g % grid.columns * grid.cellWidth + 3;
        const int py = g / grid.columns * grid.cellHeight + grid.up;
        const int16_t advance = draw_glyph(g, int16_t(px * 16), int16_t(py * 16));
        if (drawn != nullptr) {
            ClassicRect box{};
            get_glyph_box(g, &box);
            drawn->advance = advance;
            drawn->box[0] = px + box.left / 16.0;
            drawn->box[1] = py + box.top / 16.0;
            drawn->box[2] = px + box.right / 16.0;
            drawn->box[3] = py + box.bottom / 16.0;
        }
    }
    pop_scale();
    select_staff_metrics(nullptr);
    end_bitmap_drawing();
    return bitmap;
}


TEST_F(MusicFont, EveryGlyphAtThreeZoomsIsItsPictureWithItsInkWithinAPixelOfItsBox)
{
    ASSERT_EQ(load_score_glyphs(), 1);
    normalise_glyph_table();
    for (const int zoom : {50, 100, 200}) {
        SCOPED_TRACE(zoom);
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        StaffMetrics* metrics = zoom == 100 ? &defaultStaffMetrics : &scaled;
        const Grid grid = grid_for(zoom);
        const pg::GdiId all = draw_grid(grid, metrics, -1, nullptr);
        ASSERT_TRUE(all);
        wintest::expect_golden_surface(*pg::bitmap_surface(all), "glyphs_zoom_" + std::to_string(zoom) + ".png");
        delete_gdi_object(all);
        for (int16_t g = 0; g < kGlyphCount; ++g) {
            Drawn drawn;
            const pg::GdiId one = draw_grid(grid, metrics, g, &drawn);
            ASSERT_TRUE(one);
            const pg::Surface& s = *pg::bitmap_surface(one);
            int ink[4] = {s.width(), s.height(), -1, -1};
            for (int y = 0; y < s.height(); ++y)
                for (int x = 0; x < s.width(); ++x)
                    if (s.rgb(x, y) != 0xFFFFFF) {
                        ink[0] = std::min(ink[0], x);
                        ink[1] = std::min(ink[1], y);
                        ink[2] = std::max(ink[2], x + 1);
                        ink[3] = std::max(ink[3], y + 1);
                    }
            delete_gdi_object(one);
            EXPECT_EQ(drawn.advance, (glyphTable[g].right - glyphTable[g].left) * zoom / 100)
                << "glyph " << g;
            if (g == kGlyphBlank) {
                EXPECT_EQ(ink[2], -1) << "the blank glyph has no ink";
                continue;
            }
            ASSERT_GE(ink[2], 0) << "glyph " << g << " has no ink";
            // The text drawing puts the baseline one pixel below the drawing point at every size,
            // where the font's point lies 16 units above it: the ink moves by 1 - zoom / 100
            // pixels. The right edge is the box's, brought to whole pixels at 100 %.
            // Ink is whole pixels of a hinted outline, the box sixteenths: a pixel and the
            // half pixel of the grid.
            constexpr double kPixel = 1.5;
            const double shift = 1.0 - zoom / 100.0;
            const double want[4] = {drawn.box[0], drawn.box[1] + shift, drawn.box[2], drawn.box[3] + shift};
            for (int e = 0; e < 4; ++e)
                EXPECT_LE(std::abs(ink[e] - want[e]), kPixel + (e == 2 ? 0.5 * zoom / 100 : 0.0))
                    << "glyph " << g << " edge " << e << ": ink " << ink[e] << ", box " << want[e];
        }
    }
}

}  // namespace
}  // namespace arrtest
