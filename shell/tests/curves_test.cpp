// Bezier curves: the integer flattening, the displaced second edge, the crescent outline and
// what draw_curve puts on a window of the headless desktop.

#include <cstdint>
#include <random>
#include <vector>
#include "shell/drawing/curves.h"
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

TEST(BezierPoints, StartAndEndAreExactAndAStraightPolygonStaysOnItsLine)
{
    const CurvePoints straight{{10, 40}, {90, 40}, {30, 40}, {70, 40}};
    ClassicPoint out[64];
    ASSERT_EQ(bezier_points(out, straight, 8), 9);
    EXPECT_EQ(out[0], straight[0]);
    EXPECT_EQ(out[8], straight[1]);
    for (int i = 0; i <= 8; ++i) {
        EXPECT_EQ(out[i].y, 40) << i;
        if (i > 0) EXPECT_GE(out[i].x, out[i - 1].x) << i;
    }
    EXPECT_EQ(out[4].x, 50) << "the middle of a symmetric polygon";

    // an arch: the middle point is 3/4 of the way to the inner control points
    const CurvePoints arch{{0, 100}, {100, 100}, {0, 20}, {100, 20}};
    ASSERT_EQ(bezier_points(out, arch, 2), 3);
    EXPECT_EQ(out[1], (ClassicPoint{50, 40}));
    // far points: the fixed-point products would pass 32 bits
    const CurvePoints far{{-30000, -30000}, {30000, 30000}, {30000, -30000}, {-30000, 30000}};
    ASSERT_EQ(bezier_points(out, far, 63), 64);
    EXPECT_EQ(out[63], far[1]);
    for (int i = 0; i <= 63; ++i) {
        EXPECT_LE(std::abs(out[i].x), 30000) << i;
        EXPECT_LE(std::abs(out[i].y), 30000) << i;
    }
}

// De Casteljau in fixed point with 64-bit products, each step truncated toward zero: what
// the flattening must give for every step count, whatever arithmetic it uses.
std::vector<ClassicPoint> reference_points(const CurvePoints& p, int n)
{
    const auto mix = [n](int64_t a, int64_t b, int64_t i) { return a + i * (b - a) / n; };
    std::vector<ClassicPoint> out{p[0]};
    for (int i = 1; i < n; ++i) {
        int64_t v[2];
        for (int axis = 0; axis < 2; ++axis) {
            const auto c = [&](int k) { return int64_t(axis == 0 ? p[k].x : p[k].y) * 512; };
            const int64_t a = mix(c(0), c(2), i), b = mix(c(2), c(3), i), d = mix(c(3), c(1), i);
            v[axis] = mix(mix(a, b, i), mix(b, d, i), i) / 512;
        }
        out.push_back(ClassicPoint{int16_t(v[0]), int16_t(v[1])});
    }
    out.push_back(p[1]);
    return out;
}

TEST(BezierPoints, EveryStepCountGivesTheTruncatedFixedPointSteps)
{
    const CurvePoints curves[] = {
        {{-32768, 32767}, {32767, -32768}, {32767, 32767}, {-32768, -32768}},
        {{-32768, -32768}, {32767, 32767}, {-32768, 32767}, {32767, -32768}},
        {{7, -3}, {-11, 5}, {13, 17}, {-19, -23}},
        {{40, 80}, {280, 80}, {100, 25}, {220, 25}},
    };
    ClassicPoint out[128];
    for (const CurvePoints& c : curves)
        for (int n : {1, 2, 3, 7, 8, 31, 63, 64, 100}) {
            ASSERT_EQ(bezier_points(out, c, int16_t(n)), n + 1);
            EXPECT_EQ(std::vector<ClassicPoint>(out, out + n + 1), reference_points(c, n))
                << "n " << n << " from " << c[0].x << "," << c[0].y;
        }
    // Random curves, near and far, with every step count a thick curve uses and beyond:
    // steps whose quotient is whole (common with small coordinates) and those that are not.
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const int range = round % 3 == 0 ? 32767 : round % 3 == 1 ? 300 : 8;
        std::uniform_int_distribution<int> coord(-range, range);
        CurvePoints c;
        for (ClassicPoint& p : c) p = {int16_t(coord(rng)), int16_t(coord(rng))};
        for (int n = 1; n <= 66; ++n) {
            ASSERT_EQ(bezier_points(out, c, int16_t(n)), n + 1);
            ASSERT_EQ(std::vector<ClassicPoint>(out, out + n + 1), reference_points(c, n))
                << "n " << n << " round " << round;
        }
    }
}

TEST(OffsetCurve, DisplacesTheFirstInnerPointAcrossTheChord)
{
    struct Case {
        CurvePoints p;
        int16_t tx, ty;
        bool ok;
        ClassicPoint moved;  // q[3] after the call
    } cases[] = {
        {{{0, 0}, {100, 0}, {20, -30}, {80, -30}}, 3, 3, true, {20, -24}},    // horizontal: down by 2 ty
        {{{100, 0}, {0, 0}, {80, -30}, {20, -30}}, 3, 3, true, {80, -24}},    // either direction
        {{{0, 0}, {0, 100}, {-30, 20}, {-30, 80}}, 2, 5, true, {-26, 20}},    // vertical: 2 tx, sign by dx dy
        {{{0, 0}, {50, -50}, {10, -30}, {40, -60}}, 4, 4, false, {10, -30}},  // dx = -dy: not displaced
        {{{0, 0}, {100, 0}, {20, -30}, {80, -30}}, 0, 0, false, {20, -30}},   // nothing to displace
    };
    for (const Case& c : cases) {
        CurvePoints q;
        EXPECT_EQ(offset_curve(q, c.p, c.tx, c.ty), c.ok);
        EXPECT_EQ(q[0], c.p[1]);
        EXPECT_EQ(q[1], c.p[0]);
        EXPECT_EQ(q[2], c.p[3]);
        EXPECT_EQ(q[3], c.moved) << c.p[0].x << "," << c.p[0].y << " -> " << c.p[1].x << "," << c.p[1].y;
    }
    // a diagonal chord moves both ways, by 2t times the other direction's share
    const CurvePoints diagonal{{0, 0}, {30, 40}, {0, 20}, {20, 50}};
    CurvePoints q;
    ASSERT_TRUE(offset_curve(q, diagonal, 5, 5));
    EXPECT_EQ(q[3], (ClassicPoint{8, 14})) << "along the chord's normal (40, -30)";
}

TEST(ThickCurve, OutlineIsTheCentreCurveThenTheDisplacedOneBackAndStepsFollowTheThickness)
{
    const CurvePoints p{{0, 0}, {100, 0}, {20, -30}, {80, -30}};
    ClassicPolygon poly;
    ASSERT_TRUE(build_thick_curve(poly, p, 8, 2, 2));
    ASSERT_EQ(poly.count, 18);
    EXPECT_EQ(poly.points[0], p[0]);
    EXPECT_EQ(poly.points[8], p[1]);
    EXPECT_EQ(poly.points[9], p[1]) << "the second edge starts at the end";
    EXPECT_EQ(poly.points[17], p[0]) << "and closes at the start";
    EXPECT_GT(poly.points[13].y, poly.points[4].y) << "the second edge runs below the first";

    const CurvePoints flat{{0, 0}, {40, -40}, {10, -20}, {30, -30}};
    EXPECT_FALSE(build_thick_curve(poly, flat, 8, 2, 2));
    EXPECT_EQ(poly.count, 9) << "the centre curve alone";

    struct Steps {
        int16_t tx, ty, n;
    } steps[] = {{1, 1, 8}, {2, 1, 10}, {3, 4, 60}, {4, 4, 63}, {32767, 32767, 63}};
    for (const Steps& s : steps) EXPECT_EQ(curve_steps(s.tx, s.ty), s.n) << s.tx << "x" << s.ty;

    ClassicRect r;
    bezier_bounds(r, p);
    EXPECT_EQ(r, (ClassicRect{0, -30, 100, 0}));
}

using Curves = DrawingTest;

TEST_F(Curves, ThickAndThinCurvesAreDrawnInsideTheClipAndNothingOutsideIt)
{
    select_pen(kPenBlack);
    select_brush(kBrushBlack);
    const CurvePoints slur{{10, 60}, {110, 60}, {30, 20}, {90, 20}};
    draw_curve(slur, 3);
    // the centre curve peaks at y 30, the edge displaced by 2 x 3 below it at 32.25
    EXPECT_EQ(column(60, 26, 36), "....###....") << "the crescent, filled between its edges";
    EXPECT_EQ(column(12, 56, 62), ".......") << "thin at the ends";

    const CurvePoints thin{{10, 100}, {110, 100}, {30, 80}, {90, 80}};
    draw_curve(thin, 0);
    EXPECT_NE(at(60, 85), kWhite);
    EXPECT_EQ(at(60, 88), kWhite) << "a thin curve is one pixel";

    pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
    set_clip_rect(ClassicRect{0, 0, 50, 50});
    const CurvePoints outside{{60, 70}, {150, 70}, {80, 55}, {130, 55}};
    draw_curve(outside, 4);
    clear_clip();
    for (int y = 50; y < 80; ++y) EXPECT_EQ(row(y, 55, 155), std::string(101, '.')) << y;

    // under a scale of 2 the thickness doubles with the points
    ScaleRatio two{2, 1, 2, 1};
    set_scale(two);
    const CurvePoints small{{5, 30}, {55, 30}, {15, 10}, {45, 10}};
    draw_curve(small, 1);
    reset_scaling();
    EXPECT_EQ(column(60, 26, 36), "....##.....") << "the slur above at twice the size, 2 thick";
}

}  // namespace
}  // namespace drawtest
