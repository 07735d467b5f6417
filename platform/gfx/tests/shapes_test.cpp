// Rectangles, ellipses, arcs, pies, chords and polygons: the pen inside the box, the right and
// bottom edges out, and shapes checked by symmetry and bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/shapes.h"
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
// bitmap; both fill modes, with and without a rectangular clip. XOR with pen and brush of
// one colour shows that no pixel is painted twice.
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
        for (const FillMode mode : {FillMode::Alternate, FillMode::Winding})
            for (const bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (mode == FillMode::Winding ? " winding" : " alternate") +
                         (clipped ? " clipped" : ""));
            const std::span<const int> rings(k.rings);
            const GdiId pen = pen_create(PenStyle::Solid, 1, kRed);
            const GdiId brush = brush_solid(kBlue);
            // a rectangle that cuts every case
            const auto clip = [clipped](const Canvas& c) {
                if (!clipped) return;
                const GdiId r = rgn_rect({5, 4, 23, 15});
                select_clip_rgn(c.dc(), r);
                object_delete(r);
            };

            Canvas drawn(32, 24);
            clip(drawn);
            const GdiId old_pen = select(drawn.dc(), pen), old_brush = select(drawn.dc(), brush);
            set_poly_fill_mode(drawn.dc(), mode);
            ASSERT_TRUE(poly_polygon(drawn.dc(), k.pts, rings));
            select(drawn.dc(), old_pen);
            select(drawn.dc(), old_brush);

            Canvas parts(32, 24);
            clip(parts);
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

            // a pen of the brush's colour: both parts in it
            Canvas one(32, 24);
            clip(one);
            const GdiId blue_pen = pen_create(PenStyle::Solid, 1, kBlue);
            const GdiId p1 = select(one.dc(), blue_pen), b1 = select(one.dc(), brush);
            set_poly_fill_mode(one.dc(), mode);
            poly_polygon(one.dc(), k.pts, rings);
            select(one.dc(), p1);
            select(one.dc(), b1);
            object_delete(blue_pen);
            PixelSet both = parts.pixels(kRed);
            both.merge(parts.pixels(kBlue));
            EXPECT_EQ(one.pixels(kBlue), both);

            // XOR in white over white: every pixel of the shape painted once ends black.
            const GdiId white_pen = pen_create(PenStyle::Solid, 1, kWhite), white = brush_solid(kWhite);
            Canvas once(32, 24);
            clip(once);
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

namespace {

// The rows of a polygon the plain way: every row whose pixel centre some edge spans crosses
// every edge that spans it (top in, bottom out), and the pixels whose centres lie between
// two crossings where the fill rule is inside are filled.
std::vector<Span> rows_by_every_edge(std::span<const PointF> pts, std::span<const int> rings, FillMode mode) {
    struct E {
        PointF top, bottom;
        int dir;
    };
    std::vector<E> edges;
    size_t base = 0;
    for (int n : rings) {
        for (int i = 0; i < n; ++i) {
            const PointF p = pts[base + size_t(i)], q = pts[base + size_t((i + 1) % n)];
            if (p.y == q.y) continue;
            edges.push_back(q.y > p.y ? E{p, q, 1} : E{q, p, -1});
        }
        base += size_t(n);
    }
    std::vector<Span> out;
    if (edges.empty()) return out;
    double lo = edges[0].top.y, hi = edges[0].bottom.y;
    for (const E& e : edges) {
        lo = std::min(lo, e.top.y);
        hi = std::max(hi, e.bottom.y);
    }
    for (int32_t y = int32_t(std::floor(lo - 0.5)); y <= int32_t(std::ceil(hi)); ++y) {
        const double yc = y + 0.5;
        std::vector<std::pair<double, int>> xs;
        for (const E& e : edges)
            if (e.top.y <= yc && yc < e.bottom.y)
                xs.push_back({e.top.x + (yc - e.top.y) * ((e.bottom.x - e.top.x) / (e.bottom.y - e.top.y)), e.dir});
        std::sort(xs.begin(), xs.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            winding = mode == FillMode::Winding ? winding + xs[i].second : (winding ^ 1);
            const int32_t a = int32_t(std::ceil(xs[i].first - 0.5)), e = int32_t(std::ceil(xs[i + 1].first - 0.5));
            if (winding != 0 && a < e) out.push_back({y, a, e});
        }
    }
    return out;
}

bool same_spans(const std::vector<Span>& a, const std::vector<Span>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Span& p, const Span& q) { return p.y == q.y && p.x0 == q.x0 && p.x1 == q.x1; });
}

}  // namespace

// The rows walked edge by edge as they start and end give exactly the spans of crossing every
// edge on every row: random rings of whole, half and free coordinates (crossings on pixel
// centres, shared corners, flat edges, rows far apart), thin slivers, both fill rules.
TEST(PolygonRows, EqualCrossingEveryEdgeOnEveryRow) {
    std::mt19937 rng(12);
    const auto coord = [&](int range, int kind) {
        const int v = std::uniform_int_distribution<int>(-range, range)(rng);
        if (kind == 0) return double(v);
        if (kind == 1) return v + 0.5;
        return v + std::uniform_real_distribution<double>(0, 1)(rng);
    };
    std::vector<Span> spans;
    for (int round = 0; round < 600; ++round) {
        const int kind = round % 3;
        const int range = round % 25 == 0 ? 600 : 40;
        std::vector<PointF> pts;
        std::vector<int> rings;
        const int nrings = 1 + round % 3;
        for (int r = 0; r < nrings; ++r) {
            const int n = std::uniform_int_distribution<int>(2, 14)(rng);
            rings.push_back(n);
            for (int i = 0; i < n; ++i) {
                PointF p{coord(range, kind), coord(range, kind)};
                if (i > 0 && round % 5 == 0) p.y = pts.back().y + std::uniform_int_distribution<int>(-1, 1)(rng);
                pts.push_back(p);
            }
        }
        for (const FillMode mode : {FillMode::Alternate, FillMode::Winding}) {
            spans.clear();
            polygon_spans(pts, rings, mode, spans);
            const std::vector<Span> want = rows_by_every_edge(pts, rings, mode);
            ASSERT_TRUE(same_spans(spans, want)) << "round " << round << (mode == FillMode::Winding ? " winding" : " alternate")
                                                 << ": " << spans.size() << " spans against " << want.size();
        }
    }
}
