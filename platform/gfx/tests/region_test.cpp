// Regions against a pixel-by-pixel oracle, and clipping of DCs by regions and rectangles.

#include <gtest/gtest.h>

#include <random>

#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

// Joins four rectangles with coordinates from 0 to 30. The corners are not sorted, so right may be
// smaller than left. The generator is passed by reference, so each call continues the sequence
// that the test's fixed seed began.
Region random_region(std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, 30);
    Region r;
    for (int i = 0; i < 4; ++i) {
        const int a = d(rng), b = d(rng), e = d(rng), f = d(rng);
        r = r.combined(Region(Rect{a, b, e, f}), RgnOp::Or);
    }
    return r;
}

// The oracle for a single pixel: a and b say whether each operand holds it. The default case,
// which Copy reaches, keeps the first operand.
bool keep(RgnOp op, bool a, bool b) {
    switch (op) {
    case RgnOp::And: return a && b;
    case RgnOp::Or: return a || b;
    case RgnOp::Xor: return a != b;
    case RgnOp::Diff: return a && !b;
    default: return a;
    }
}

} // namespace

namespace {

// r must hold exactly the pixels op keeps of a and b, with the box and the one form of that set.
void expect_region_combination(const Region& a, const Region& b, RgnOp op, const Region& r) {
    Rect box;
    // The random regions lie within 0 to 30, so this window also checks a ring of pixels just
    // outside them.
    for (int y = -1; y < 32; ++y)
        for (int x = -1; x < 32; ++x) {
            const bool want = keep(op, a.contains({x, y}), b.contains({x, y}));
            ASSERT_EQ(r.contains({x, y}), want) << int(op) << " at " << x << "," << y;
            // Grows the expected box by one pixel at a time. If no pixel is wanted it stays the
            // default Rect, which an empty region must report too.
            if (want) box = unite(box, {x, y, x + 1, y + 1});
        }
    EXPECT_EQ(r.box(), box);
    // equal sets have equal forms, whatever way they were built
    EXPECT_EQ(r, Region::from_spans([&] {
                  std::vector<Span> s;
                  for (const Rect& q : r.rects())
                      for (int y = q.top; y < q.bottom; ++y) s.push_back({y, q.left, q.right});
                  return s;
              }()));
}

} // namespace

TEST(Region, CombinationsMatchThePixelOracle) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const Region a = random_region(rng), b = random_region(rng);
        for (RgnOp op : {RgnOp::And, RgnOp::Or, RgnOp::Xor, RgnOp::Diff}) expect_region_combination(a, b, op, a.combined(b, op));
    }
}

// Intersections with a rectangle take a path of their own: either operand, and rectangles
// that cut bands, miss the region or hold it whole.
TEST(Region, IntersectionsWithRectanglesMatchThePixelOracle) {
    std::mt19937 rng(11);
    // Reaches two pixels beyond the regions' coordinates on both sides, so some rectangles miss
    // the region and others enclose it.
    std::uniform_int_distribution<int> d(-2, 32);
    for (int round = 0; round < 200; ++round) {
        const Region a = random_region(rng);
        const Rect q{d(rng), d(rng), d(rng), d(rng)};
        const Region rect(q);
        // The same intersection is asked for in three ways: with a plain rectangle, with the
        // rectangle as the second region and as the first. All three must give the same pixels and
        // form.
        expect_region_combination(a, rect, RgnOp::And, a.intersected(q));
        expect_region_combination(a, rect, RgnOp::And, a.combined(rect, RgnOp::And));
        expect_region_combination(rect, a, RgnOp::And, rect.combined(a, RgnOp::And));
    }
    // Rows 0 to 4 reach to x 10 and rows 5 to 8 to x 20, which makes two bands.
    const Region two = Region(Rect{0, 0, 10, 5}).combined(Region(Rect{0, 5, 20, 9}), RgnOp::Or);
    // the bands differ only right of x 10, so cut there they merge into one rectangle
    EXPECT_TRUE(two.intersected({2, 1, 10, 8}).is_rect());
    EXPECT_EQ(two.intersected({2, 1, 10, 8}).box(), (Rect{2, 1, 10, 8}));
    // The rectangle lies inside the box of the region but right of the upper band, so a test
    // against the box alone would get this wrong.
    EXPECT_TRUE(two.intersected({12, 0, 14, 5}).empty());
}

TEST(Region, ObjectsAnswerTypesBoxesAndHitTests) {
    const GdiId a = rgn_rect({0, 0, 10, 10});
    const GdiId b = rgn_rect({5, 5, 15, 15});
    const GdiId r = rgn_rect({});
    // The box pointer may be null when only the type is wanted.
    EXPECT_EQ(rgn_box(r, nullptr), RgnType::Null);
    // The squares overlap in {5, 5, 10, 10}, a single rectangle. Their union below needs several
    // bands and is therefore complex.
    EXPECT_EQ(rgn_combine(r, a, b, RgnOp::And), RgnType::Simple);
    EXPECT_EQ(rgn_combine(r, a, b, RgnOp::Or), RgnType::Complex);
    Rect box;
    EXPECT_EQ(rgn_box(r, &box), RgnType::Complex);
    EXPECT_EQ(box, (Rect{0, 0, 15, 15}));
    EXPECT_TRUE(rgn_contains(r, {12, 12}));
    EXPECT_FALSE(rgn_contains(r, {12, 2}));
    // Only row 5 decides this: the second square starts there and covers x 11 to 14. With bottom
    // at 5, which is exclusive, the next check covers rows 0 to 4 and touches nothing.
    EXPECT_TRUE(rgn_rect_in(r, {11, 0, 20, 6}));
    EXPECT_FALSE(rgn_rect_in(r, {11, 0, 20, 5}));
    EXPECT_EQ(rgn_offset(r, -5, -5), RgnType::Complex);
    EXPECT_TRUE(rgn_contains(r, {-5, -5}));
    // Copy takes only the first operand, so the second handle can be null.
    EXPECT_EQ(rgn_combine(r, a, {}, RgnOp::Copy), RgnType::Simple);
    EXPECT_TRUE(rgn_equal(r, a));
    EXPECT_EQ(rgn_combine(r, a, a, RgnOp::Diff), RgnType::Null);

    // a polygon region honours its fill mode
    const Point star[] = {{16, 1}, {25, 22}, {3, 8}, {29, 8}, {7, 22}};
    const GdiId alt = rgn_polygon(star, FillMode::Alternate);
    const GdiId wind = rgn_polygon(star, FillMode::Winding);
    // The lines of the star wind twice around its centre. Alternate counts an even number of
    // crossings and leaves it out; winding sees a count other than zero and fills it.
    EXPECT_FALSE(rgn_contains(alt, {16, 12}));
    EXPECT_TRUE(rgn_contains(wind, {16, 12}));
    EXPECT_FALSE(rgn_polygon(std::span<const Point>(star, 1), FillMode::Alternate));
    for (GdiId g : {a, b, r, alt, wind}) object_delete(g);
}

TEST(Region, ClipRegionsLimitDrawingToTheirPixels) {
    Canvas c(24, 16);
    const GdiId ell = rgn_ellipse({2, 1, 20, 15});
    EXPECT_EQ(select_clip_rgn(c.dc(), ell), RgnType::Complex);
    const GdiId red = brush_solid(kRed);
    fill_rect(c.dc(), {0, 0, 24, 16}, red);
    PixelSet want;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            if (rgn_contains(ell, {x, y})) want.insert({x, y});
    EXPECT_EQ(c.pixels(kRed), want);
    Rect box;
    EXPECT_EQ(clip_box(c.dc(), &box), RgnType::Complex);
    EXPECT_EQ(box, (Rect{2, 1, 20, 15}));
    // The corner lies outside the ellipse, so reading is limited by the clip just as drawing is.
    EXPECT_EQ(get_pixel(c.dc(), {0, 0}), kColorInvalid);

    // rectangles narrow the clip in logical coordinates; regions are in device ones
    c.clear(kWhite);
    // A null region removes the clip, so the rectangles below start from the whole surface.
    select_clip_rgn(c.dc(), {});
    intersect_clip_rect(c.dc(), {4, 4, 12, 10});
    // Takes columns 4 to 7 away from the 4 to 11 just allowed, which leaves {8, 4, 12, 10}.
    exclude_clip_rect(c.dc(), {4, 4, 8, 10});
    fill_rect(c.dc(), {0, 0, 24, 16}, red);
    EXPECT_EQ(bounds(c.pixels(kRed)), (Rect{8, 4, 12, 10}));
    // Logical coordinates are now device ones plus 10, while the clip stays on the same pixels.
    // The box {8, 4, 12, 10} is therefore reported as {18, 14, 22, 20}.
    set_window_origin(c.dc(), {10, 10});
    EXPECT_EQ(clip_box(c.dc(), &box), RgnType::Simple);
    EXPECT_EQ(box, (Rect{18, 14, 22, 20}));
    EXPECT_TRUE(pt_visible(c.dc(), {18, 14}));
    EXPECT_FALSE(pt_visible(c.dc(), {8, 4}));
    const GdiId got = rgn_rect({});
    // The answer is 1 while a clip is set and 0 without one. The copied region is in device
    // coordinates, so it holds (8, 4) despite the moved origin.
    EXPECT_EQ(clip_rgn(c.dc(), got), 1);
    EXPECT_TRUE(rgn_contains(got, {8, 4}));
    select_clip_rgn(c.dc(), {});
    EXPECT_EQ(clip_rgn(c.dc(), got), 0);
    for (GdiId g : {ell, red, got}) object_delete(g);
}

TEST(Region, PaintFillFrameAndInvertRegions) {
    Canvas c(16, 16);
    const GdiId r = rgn_rect({2, 2, 10, 8});
    const GdiId blue = brush_solid(kBlue);
    // The frame is 2 pixels wide at the sides and 1 high at top and bottom, so the 8 by 6 region
    // keeps an unpainted middle of 4 by 4.
    frame_rgn(c.dc(), r, blue, 2, 1);
    EXPECT_EQ(c.pixels(kBlue).size(), size_t(8 * 6 - 4 * 4));
    EXPECT_EQ(c.at(3, 3), kBlue);
    EXPECT_EQ(c.at(4, 3), kWhite);
    fill_rgn(c.dc(), r, blue);
    EXPECT_EQ(c.pixels(kBlue).size(), size_t(8 * 6));
    invert_rgn(c.dc(), r);
    // Inverting blue (0, 0, 255) gives yellow (255, 255, 0).
    EXPECT_EQ(c.pixels(rgb(255, 255, 0)).size(), size_t(8 * 6));
    const GdiId old = select(c.dc(), blue);
    set_rop2(c.dc(), Rop2::XorPen);
    // paint_rgn uses the selected brush and the drawing mode: yellow xor blue is white, so the
    // whole canvas is white again.
    paint_rgn(c.dc(), r);
    EXPECT_EQ(c.pixels(kWhite).size(), size_t(16 * 16));
    select(c.dc(), old);
    object_delete(blue);
    object_delete(r);
}
