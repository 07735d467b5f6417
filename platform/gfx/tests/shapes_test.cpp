// Rectangles, ellipses, arcs, pies, chords and polygons: the pen inside the box, the right and
// bottom edges out, and shapes checked by symmetry and bounds.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

constexpr ColorRef kGrey = rgb(128, 128, 128);

class Shapes : public ::testing::Test {
protected:
    Shapes() : c(32, 24) {
        pen = pen_create(PenStyle::Solid, 1, kBlack);
        brush = brush_solid(kGrey);
        old_pen = select(c.dc(), pen);
        old_brush = select(c.dc(), brush);
    }
    ~Shapes() override {
        select(c.dc(), old_pen);
        select(c.dc(), old_brush);
        object_delete(pen);
        object_delete(brush);
    }
    void use_pen(PenStyle style, int width) {
        const GdiId p = pen_create(style, width, kBlack);
        select(c.dc(), p);
        object_delete(pen);
        pen = p;
    }
    PixelSet block(int l, int t, int r, int b) const {
        PixelSet s;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) s.insert({x, y});
        return s;
    }

    Canvas c;
    GdiId pen, brush, old_pen, old_brush;
};

PixelSet minus(const PixelSet& a, const PixelSet& b) {
    PixelSet out;
    for (const auto& p : a)
        if (!b.count(p)) out.insert(p);
    return out;
}

} // namespace

TEST_F(Shapes, RectangleKeepsThePenInsideAndLeavesOutRightAndBottom) {
    rectangle(c.dc(), {2, 3, 9, 8});
    EXPECT_EQ(c.pixels(kGrey), block(3, 4, 8, 7));
    EXPECT_EQ(c.pixels(kBlack), minus(block(2, 3, 9, 8), block(3, 4, 8, 7)));

    c.clear(kWhite);
    use_pen(PenStyle::Solid, 3);
    rectangle(c.dc(), {2, 3, 12, 13});
    EXPECT_EQ(c.not_pixels(kWhite), block(2, 3, 12, 13));
    EXPECT_EQ(c.pixels(kGrey), block(5, 6, 9, 10));

    // without a pen the fill leaves out one more column and row
    c.clear(kWhite);
    select(c.dc(), stock(Stock::NullPen));
    rectangle(c.dc(), {2, 3, 9, 8});
    EXPECT_EQ(c.pixels(kGrey), block(2, 3, 8, 7));
}

TEST_F(Shapes, FillFrameAndInvertRectsIgnoreTheBinaryOperation) {
    set_rop2(c.dc(), Rop2::XorPen);
    const GdiId red = brush_solid(kRed);
    fill_rect(c.dc(), {1, 1, 5, 4}, red);
    EXPECT_EQ(c.pixels(kRed), block(1, 1, 5, 4));
    frame_rect(c.dc(), {10, 10, 14, 13}, red);
    EXPECT_EQ(c.pixels(kRed).size(), 12u + 10u);
    EXPECT_EQ(c.at(11, 11), kWhite);
    invert_rect(c.dc(), {0, 0, 2, 2});
    EXPECT_EQ(c.at(0, 0), kBlack);
    EXPECT_EQ(c.at(1, 1), rgb(0, 255, 255));
    object_delete(red);
}

TEST_F(Shapes, EllipsesAreSymmetricAndFillTheirBox) {
    for (const Rect box : {Rect{1, 2, 22, 15}, Rect{4, 4, 20, 20}, Rect{0, 0, 7, 3}}) {
        c.clear(kWhite);
        ellipse(c.dc(), box);
        const PixelSet all = c.not_pixels(kWhite);
        EXPECT_EQ(bounds(all), box);
        EXPECT_EQ(mirrored(all, box, true), all);
        EXPECT_EQ(mirrored(all, box, false), all);
        const PixelSet outline = c.pixels(kBlack);
        EXPECT_EQ(mirrored(outline, box, true), outline);
        EXPECT_EQ(mirrored(outline, box, false), outline);
        // the outline closes around the fill: no grey pixel touches the outside
        for (auto [x, y] : c.pixels(kGrey))
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                EXPECT_NE(c.at(x + dx, y + dy), kWhite) << c.ascii();
    }
    // a thick pen keeps the same outer shape
    c.clear(kWhite);
    ellipse(c.dc(), {1, 2, 22, 15});
    const PixelSet thin = c.not_pixels(kWhite);
    c.clear(kWhite);
    use_pen(PenStyle::Solid, 3);
    ellipse(c.dc(), {1, 2, 22, 15});
    EXPECT_EQ(c.not_pixels(kWhite), thin);
    EXPECT_LT(c.pixels(kGrey).size(), c.pixels(kBlack).size());
}

TEST_F(Shapes, ArcWithEqualEndsIsTheWholeOutlineAndQuartersStayInTheirQuadrant) {
    const Rect box{2, 2, 22, 18};
    select(c.dc(), stock(Stock::NullBrush));
    ellipse(c.dc(), box);
    const PixelSet outline = c.pixels(kBlack);
    c.clear(kWhite);
    arc(c.dc(), box, {30, 10}, {30, 10});
    EXPECT_EQ(c.pixels(kBlack), outline);

    // counter-clockwise from the right to the top: the upper right quarter
    c.clear(kWhite);
    arc(c.dc(), box, {30, 10}, {12, 0});
    const PixelSet quarter = c.pixels(kBlack);
    EXPECT_FALSE(quarter.empty());
    for (auto [x, y] : quarter) {
        EXPECT_GE(x, 11);
        EXPECT_LE(y, 10);
    }
    // clockwise the same ends give the other three quarters
    c.clear(kWhite);
    set_arc_direction(c.dc(), ArcDirection::Clockwise);
    arc(c.dc(), box, {30, 10}, {12, 0});
    const PixelSet rest = c.pixels(kBlack);
    EXPECT_GT(rest.size(), 2 * quarter.size());
    EXPECT_LE(minus(outline, rest).size(), quarter.size());
}

TEST_F(Shapes, PieAndChordFillOnlyTheirPart) {
    const Rect box{2, 2, 22, 22};
    pie(c.dc(), box, {30, 12}, {12, 0}); // upper right quarter
    const PixelSet pie_px = c.not_pixels(kWhite);
    EXPECT_FALSE(c.pixels(kGrey).empty());
    for (auto [x, y] : pie_px) {
        EXPECT_GE(x, 11) << c.ascii();
        EXPECT_LE(y, 12) << c.ascii();
    }
    c.clear(kWhite);
    chord(c.dc(), box, {30, 12}, {12, 0});
    const PixelSet chord_px = c.not_pixels(kWhite);
    EXPECT_LT(chord_px.size(), pie_px.size());
    EXPECT_TRUE(minus(chord_px, pie_px).empty()) << c.ascii();
    EXPECT_NE(c.at(13, 11), kGrey); // the centre side of the chord stays out
}

TEST_F(Shapes, RoundRectIsARectangleWithRoundCorners) {
    round_rect(c.dc(), {2, 2, 20, 16}, 8, 6);
    const PixelSet s = c.not_pixels(kWhite);
    const Rect box{2, 2, 20, 16};
    EXPECT_EQ(bounds(s), box);
    EXPECT_EQ(mirrored(s, box, true), s);
    EXPECT_EQ(mirrored(s, box, false), s);
    EXPECT_FALSE(s.count({2, 2}));
    EXPECT_TRUE(s.count({11, 2}));
    EXPECT_TRUE(s.count({2, 9}));
}

TEST_F(Shapes, PolygonFillModesDifferInTheMiddleOfAStar) {
    const Point star[] = {{16, 1}, {25, 22}, {3, 8}, {29, 8}, {7, 22}};
    select(c.dc(), stock(Stock::NullPen));
    polygon(c.dc(), star);
    EXPECT_EQ(c.at(16, 12), kWhite) << "alternate leaves the centre empty" << c.ascii();
    EXPECT_EQ(c.at(16, 4), kGrey);
    c.clear(kWhite);
    set_poly_fill_mode(c.dc(), FillMode::Winding);
    polygon(c.dc(), star);
    EXPECT_EQ(c.at(16, 12), kGrey);

    // an axis-aligned polygon fills like a rectangle: right and bottom out
    c.clear(kWhite);
    const Point square[] = {{4, 4}, {10, 4}, {10, 9}, {4, 9}};
    polygon(c.dc(), square);
    EXPECT_EQ(c.pixels(kGrey), block(4, 4, 10, 9));

    // with a pen, the outline goes through every corner
    c.clear(kWhite);
    select(c.dc(), pen);
    polygon(c.dc(), square);
    for (const Point& p : square) EXPECT_EQ(c.at(p.x, p.y), kBlack);
    EXPECT_EQ(c.pixels(kGrey), block(5, 5, 10, 9));
}

// A thin pen's polygon against its parts drawn one by one: the fill of the polygon's region
// in the brush, then each ring's closed outline in the pen (polyline, end pixel out). The
// polygons cross themselves, have flat and steep edges, two rings, a corner far off the
// bitmap; both fill modes. XOR with pen and brush of one colour shows that no pixel is
// painted twice.
TEST(ThinPenPolygons, PaintTheFillAndTheOutlineAsTheirPartsDo) {
    struct Case {
        const char* name;
        std::vector<Point> pts;
        std::vector<int> rings;  // empty: one ring
    };
    const std::vector<Case> cases = {
        {"star", {{16, 1}, {25, 22}, {3, 8}, {29, 8}, {7, 22}}, {}},
        {"crescent", {{2, 18}, {6, 9}, {12, 5}, {20, 5}, {27, 10}, {30, 18}, {27, 13}, {20, 8}, {12, 8}, {6, 12}}, {}},
        {"flat and steep", {{1, 1}, {30, 2}, {30, 3}, {2, 22}, {1, 22}}, {}},
        {"two rings", {{2, 2}, {14, 2}, {14, 20}, {2, 20}, {6, 6}, {28, 6}, {28, 16}, {6, 16}}, {4, 4}},
        {"far corner", {{4, 4}, {3000, 12}, {4, 20}}, {}},
        {"two points", {{3, 3}, {20, 17}}, {}},
    };
    for (const Case& k : cases) {
        for (const FillMode mode : {FillMode::Alternate, FillMode::Winding}) {
            SCOPED_TRACE(std::string(k.name) + (mode == FillMode::Winding ? " winding" : " alternate"));
            const std::span<const int> rings(k.rings);
            const GdiId pen = pen_create(PenStyle::Solid, 1, kRed);
            const GdiId brush = brush_solid(kBlue);

            Canvas drawn(32, 24);
            const GdiId old_pen = select(drawn.dc(), pen), old_brush = select(drawn.dc(), brush);
            set_poly_fill_mode(drawn.dc(), mode);
            ASSERT_TRUE(poly_polygon(drawn.dc(), k.pts, rings));
            select(drawn.dc(), old_pen);
            select(drawn.dc(), old_brush);

            Canvas parts(32, 24);
            const GdiId rgn = rgn_poly_polygon(k.pts, rings, mode);
            fill_rgn(parts.dc(), rgn, brush);
            object_delete(rgn);
            const GdiId parts_pen = select(parts.dc(), pen);
            const std::vector<int> sizes = k.rings.empty() ? std::vector<int>{int(k.pts.size())} : k.rings;
            size_t base = 0;
            for (int n : sizes) {
                std::vector<Point> ring(k.pts.begin() + long(base), k.pts.begin() + long(base) + n);
                ring.push_back(ring.front());
                polyline(parts.dc(), ring);
                base += size_t(n);
            }
            select(parts.dc(), parts_pen);
            for (const ColorRef colour : {kRed, kBlue}) EXPECT_EQ(drawn.pixels(colour), parts.pixels(colour));

            // XOR in white over white: every pixel of the shape painted once ends black.
            const GdiId white_pen = pen_create(PenStyle::Solid, 1, kWhite), white = brush_solid(kWhite);
            Canvas once(32, 24);
            const GdiId p0 = select(once.dc(), white_pen), b0 = select(once.dc(), white);
            set_rop2(once.dc(), Rop2::XorPen);
            set_poly_fill_mode(once.dc(), mode);
            poly_polygon(once.dc(), k.pts, rings);
            select(once.dc(), p0);
            select(once.dc(), b0);
            EXPECT_EQ(once.pixels(kWhite), parts.pixels(kWhite)) << once.ascii() << parts.ascii();
            object_delete(white_pen);
            object_delete(white);
            object_delete(pen);
            object_delete(brush);
        }
    }
}
