// Lines: the end pixel stays out, ties go to the smaller coordinate, dashes and thick pens.

#include <gtest/gtest.h>

#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

PixelSet draw_line(Canvas& c, Point a, Point b) {
    c.clear(kWhite);
    move_to(c.dc(), a);
    line_to(c.dc(), b);
    return c.not_pixels(kWhite);
}

struct LineCase {
    const char* name;
    Point a, b;
    PixelSet expected;
};

} // namespace

TEST(Lines, LeaveOutTheirEndPixel) {
    const LineCase cases[] = {
        {"horizontal", {3, 5}, {10, 5}, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}},
        {"leftwards", {10, 5}, {6, 5}, {{10, 5}, {9, 5}, {8, 5}, {7, 5}}},
        {"vertical", {4, 2}, {4, 6}, {{4, 2}, {4, 3}, {4, 4}, {4, 5}}},
        {"diagonal", {1, 1}, {5, 5}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"shallow with ties", {0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        // dx 2, dy 8: the minor offsets are i/4 rounded, the ties at i = 2 and 6 go left
        {"steep", {2, 1}, {4, 9}, {{2, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {4, 8}}},
        {"one pixel", {7, 7}, {8, 7}, {{7, 7}}},
        {"nothing", {7, 7}, {7, 7}, {}},
    };
    Canvas c(16, 12);
    for (const LineCase& k : cases) EXPECT_EQ(draw_line(c, k.a, k.b), k.expected) << k.name << c.ascii();
}

TEST(Lines, AndTheirReversesLightTheSamePixels) {
    Canvas c(40, 40);
    const Point pts[] = {{1, 2}, {37, 9}, {5, 33}, {20, 20}, {2, 38}, {38, 37}, {11, 4}, {30, 3}};
    for (const Point& a : pts)
        for (const Point& b : pts) {
            if (a == b) continue;
            PixelSet forward = draw_line(c, a, b);
            PixelSet back = draw_line(c, b, a);
            forward.insert({b.x, b.y});
            back.insert({a.x, a.y});
            EXPECT_EQ(forward, back) << a.x << "," << a.y << " - " << b.x << "," << b.y;
        }
}

TEST(Lines, ContinueFromTheCurrentPositionAndFarBeyondTheSurface) {
    Canvas c(20, 20);
    move_to(c.dc(), {2, 2});
    line_to(c.dc(), {6, 2});
    line_to(c.dc(), {6, 5});
    EXPECT_EQ(current_position(c.dc()), (Point{6, 5}));
    EXPECT_EQ(c.not_pixels(kWhite), (PixelSet{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3}, {6, 4}}));

    c.clear(kWhite);
    move_to(c.dc(), {-2000000, 7});
    line_to(c.dc(), {2000000, 7});
    PixelSet row;
    for (int x = 0; x < 20; ++x) row.insert({x, 7});
    EXPECT_EQ(c.not_pixels(kWhite), row);
}

TEST(Lines, DotPatternShowsGapsOnlyWithAnOpaqueBackground) {
    Canvas c(16, 3);
    const GdiId pen = pen_create(PenStyle::Dot, 1, kBlack);
    const GdiId old = select(c.dc(), pen);
    set_bk_color(c.dc(), kRed);
    set_bk_mode(c.dc(), BkMode::Transparent);
    move_to(c.dc(), {0, 1});
    line_to(c.dc(), {13, 1});
    EXPECT_EQ(c.pixels(kBlack), (PixelSet{{0, 1}, {1, 1}, {2, 1}, {6, 1}, {7, 1}, {8, 1}, {12, 1}}));
    EXPECT_TRUE(c.pixels(kRed).empty());

    c.clear(kWhite);
    set_bk_mode(c.dc(), BkMode::Opaque);
    move_to(c.dc(), {0, 1});
    line_to(c.dc(), {13, 1});
    EXPECT_EQ(c.pixels(kRed), (PixelSet{{3, 1}, {4, 1}, {5, 1}, {9, 1}, {10, 1}, {11, 1}}));
    select(c.dc(), old);
    object_delete(pen);
}

TEST(Lines, AlternatePenSetsEveryOtherPixelFromEachMove) {
    Canvas c(16, 6);
    const GdiId pen = pen_create(PenStyle::Alternate, 1, kBlack);
    ASSERT_TRUE(pen);
    const GdiId old = select(c.dc(), pen);
    move_to(c.dc(), {0, 1});
    line_to(c.dc(), {7, 1});
    // The pattern goes on across a joint and starts again at a move.
    line_to(c.dc(), {7, 4});
    move_to(c.dc(), {10, 3});
    line_to(c.dc(), {13, 3});
    EXPECT_EQ(c.pixels(kBlack),
              (PixelSet{{0, 1}, {2, 1}, {4, 1}, {6, 1}, {7, 2}, {10, 3}, {12, 3}}))
        << c.ascii();

    // In not-xor mode the same line drawn again gives the picture back.
    c.clear(kWhite);
    set_rop2(c.dc(), Rop2::NotXorPen);
    for (int pass = 0; pass < 2; ++pass) {
        move_to(c.dc(), {1, 5});
        line_to(c.dc(), {15, 5});
        EXPECT_EQ(c.pixels(kBlack).size(), pass == 0 ? 7u : 0u);
    }
    select(c.dc(), old);
    object_delete(pen);
}

TEST(Lines, ThickPensHaveRoundEndsAndAreSymmetric) {
    Canvas c(40, 30);
    const GdiId pen = pen_create(PenStyle::Solid, 5, kBlack);
    const GdiId old = select(c.dc(), pen);
    move_to(c.dc(), {10, 15});
    line_to(c.dc(), {28, 15});
    const PixelSet s = c.not_pixels(kWhite);
    const Rect box = bounds(s);
    EXPECT_EQ(box, (Rect{8, 13, 31, 18})); // both ends included, radius 2 around each
    EXPECT_EQ(mirrored(s, box, true), s);
    EXPECT_EQ(mirrored(s, box, false), s);
    EXPECT_FALSE(s.count({8, 13})) << "the ends are round" << c.ascii();

    // an XOR drawn polyline paints each pixel once, joins included
    const GdiId white_pen = pen_create(PenStyle::Solid, 4, kWhite);
    select(c.dc(), white_pen);
    const Point path[] = {{5, 5}, {30, 5}, {30, 25}, {8, 20}};
    c.clear(kBlack);
    polyline(c.dc(), path);
    const PixelSet copied = c.pixels(kWhite);
    c.clear(kWhite);
    set_rop2(c.dc(), Rop2::XorPen);
    polyline(c.dc(), path);
    EXPECT_EQ(c.pixels(kBlack), copied);
    polyline(c.dc(), path);
    EXPECT_TRUE(c.not_pixels(kWhite).empty());
    select(c.dc(), old);
    object_delete(pen);
    object_delete(white_pen);
}

TEST(Lines, BesideTheSurfaceTheyPaintNothingThere) {
    // Clipped along their minor axis too: columns left and right of the surface, and steep
    // lines that leave it sideways.
    Canvas c(10, 10);
    const LineCase cases[] = {
        {"column right of it", {32000, 0}, {32000, 9}, {}},
        {"column left of it", {-1, 0}, {-1, 9}, {}},
        {"steep out to the right", {8, 0}, {12, 8}, {{8, 0}, {8, 1}, {9, 2}, {9, 3}}},
        {"steep out to the left", {1, 0}, {-3, 8}, {{1, 0}, {0, 1}, {0, 2}}},
    };
    for (const LineCase& k : cases) EXPECT_EQ(draw_line(c, k.a, k.b), k.expected) << k.name << c.ascii();
}

TEST(Lines, PolyPolylineDrawsEachRunOnItsOwn) {
    Canvas c(16, 8);
    const Point pts[] = {{1, 1}, {5, 1}, {5, 4}, {8, 6}, {12, 6}};
    const uint32_t runs[] = {3, 2};
    ASSERT_TRUE(poly_polyline(c.dc(), pts, runs));
    // No line joins the runs; each leaves out its own last point.
    EXPECT_EQ(c.not_pixels(kWhite), (PixelSet{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2}, {5, 3},
                                              {8, 6}, {9, 6}, {10, 6}, {11, 6}}))
        << c.ascii();

    // A run of fewer than two points, or more points asked than given, draws nothing.
    c.clear(kWhite);
    const uint32_t short_run[] = {2, 1};
    EXPECT_FALSE(poly_polyline(c.dc(), pts, short_run));
    const uint32_t too_many[] = {3, 3};
    EXPECT_FALSE(poly_polyline(c.dc(), pts, too_many));
    EXPECT_TRUE(c.not_pixels(kWhite).empty());
}

// Level and plumb lines in all four directions, crossing a rectangular clip and one with a
// hole, on every depth: each pixel of the line inside the clip is inverted once, no other.
TEST(Lines, LevelAndPlumbLinesInvertEachClippedPixelOnce) {
    const std::pair<Point, Point> lines[] = {
        {{0, 10}, {23, 10}}, {{23, 9}, {0, 9}}, {{10, 0}, {10, 23}}, {{9, 23}, {9, 0}},
        {{-5, 15}, {40, 15}}, {{5, 40}, {5, -3}}, {{1, 3}, {1, 20}}, {{12, 12}, {12, 12}},
    };
    const GdiId outer = rgn_rect({2, 2, 20, 20});
    const GdiId holed = rgn_rect({});
    const GdiId hole = rgn_rect({8, 8, 12, 12});
    rgn_combine(holed, outer, hole, RgnOp::Diff);
    for (int bpp : {1, 8, 32})
        for (GdiId clip : {outer, holed}) {
            Canvas c(24, 24, bpp);
            select_clip_rgn(c.dc(), clip);
            set_rop2(c.dc(), Rop2::Not);
            for (const auto& [a, b] : lines) {
                PixelSet want;
                const int dx = b.x > a.x ? 1 : b.x < a.x ? -1 : 0, dy = b.y > a.y ? 1 : b.y < a.y ? -1 : 0;
                for (Point p = a; p != b; p = {p.x + dx, p.y + dy})
                    if (rgn_contains(clip, p)) want.insert({p.x, p.y});
                move_to(c.dc(), a);
                line_to(c.dc(), b);
                EXPECT_EQ(c.not_pixels(kWhite), want) << bpp << " bits, " << a.x << "," << a.y << " - " << b.x
                                                      << "," << b.y << c.ascii();
                move_to(c.dc(), a);
                line_to(c.dc(), b);
                EXPECT_EQ(c.not_pixels(kWhite), PixelSet{}) << bpp << " bits, again" << c.ascii();
            }
        }
    for (GdiId g : {outer, holed, hole}) object_delete(g);
}
