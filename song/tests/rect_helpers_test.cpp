/*
 * Checks the rectangle helpers, which place, move, widen and join rectangles with 16-bit edges,
 * and the set of 56 flags packed eight to a byte. Expected rectangles are written out as left,
 * top, right, bottom. The flag tests try every flag against all the others, then numbers past the
 * end, with guard bytes behind the set.
 */
#include <gtest/gtest.h>

#include "song/model/rect_helpers.h"

namespace {

TEST(RectHelpers, NeighboursArePlacedBesideTheSourceAtTheGap)
{
    const ClassicRect source{10, 20, 110, 40};
    struct Case {
        const char* what;
        void (*place)(const ClassicRect&, ClassicRect&, int16_t, int8_t);
        int16_t size;
        // A negative gap makes the target overlap the source. With -128, the lowest int8 value,
        // the left edge is 110 - 128 = -18 and the right edge -18 + 30 = 12.
        int8_t gap;
        ClassicRect expected;
    } cases[] = {
        {"below", rect_below, 15, 2, {10, 42, 110, 57}},
        {"below, overlapping", rect_below, 15, -3, {10, 37, 110, 52}},
        {"right of", rect_right_of, 30, 4, {114, 20, 144, 40}},
        {"right of, overlapping", rect_right_of, 30, -128, {-18, 20, 12, 40}},
        {"left of", rect_left_of, 8, 2, {0, 20, 8, 40}},
        {"left of, overlapping", rect_left_of, 8, -5, {7, 20, 15, 40}},
    };
    for (const Case& c : cases) {
        ClassicRect target{-1, -1, -1, -1};
        c.place(source, target, c.size, c.gap);
        EXPECT_EQ(target, c.expected) << c.what;

        // the source may be its own target
        ClassicRect same = source;
        // Source and target are one object here, so a helper that wrote an edge before reading
        // everything it needs would give a different result.
        c.place(same, same, c.size, c.gap);
        EXPECT_EQ(same, c.expected) << c.what << " in place";
    }
}

TEST(RectHelpers, OffsetWidthAndUnionWorkOnSixteenBitEdges)
{
    ClassicRect r{10, 20, 110, 40};
    // The helper answers the rectangle it was given, not a copy.
    EXPECT_EQ(&offset_rect(r, -15, 7), &r);
    EXPECT_EQ(r, (ClassicRect{-5, 27, 95, 47}));

    rect_set_width(r, 30);
    EXPECT_EQ(r, (ClassicRect{-5, 27, 25, 47}));

    // edges past int16 wrap as 16-bit coordinates
    ClassicRect edge{32760, 0, 32767, 5};
    // 32760 + 10 = 32770 does not fit and becomes 32770 - 65536 = -32766.
    offset_rect(edge, 10, 0);
    EXPECT_EQ(edge, (ClassicRect{-32766, 0, -32759, 5}));

    ClassicRect u{0, 10, 50, 60};
    rect_union(u, ClassicRect{-20, 30, 40, 90});
    EXPECT_EQ(u, (ClassicRect{-20, 10, 50, 90}));
    // The joined rectangle is 60000 wide, more than int16 can hold, so the union has to compare
    // edges and not sizes.
    rect_union(u, ClassicRect{-30000, -30000, 30000, 30000});
    EXPECT_EQ(u, (ClassicRect{-30000, -30000, 30000, 30000}));
}

TEST(FlagSet, EachOfTheFiftySixFlagsIsIndependent)
{
    FlagSet set;
    flags_set_all(set);
    for (uint8_t b : set.bytes) EXPECT_EQ(b, 0xFF);
    flags_clear_all(set);
    for (uint8_t b : set.bytes) EXPECT_EQ(b, 0);

    for (int n = 0; n < kFlagSetFlags; ++n) {
        flags_clear_all(set);
        flags_put(set, static_cast<uint8_t>(n), true);
        for (int m = 0; m < kFlagSetFlags; ++m)
            EXPECT_EQ(flags_test(set, static_cast<uint8_t>(m)) != 0, m == n) << n << " " << m;
        // Flag 13, for example, is bit 5 of byte 1, so that byte reads 32.
        EXPECT_EQ(set.bytes[n / 8], 1 << (n % 8)) << n;

        flags_set_all(set);
        flags_put(set, static_cast<uint8_t>(n), false);
        for (int m = 0; m < kFlagSetFlags; ++m)
            EXPECT_EQ(flags_test(set, static_cast<uint8_t>(m)) != 0, m != n) << n << " " << m;
    }
}

TEST(FlagSet, NumbersPastTheSetChangeNothing)
{
    // Flag 56 would fall in byte 7 and flag 255 in byte 31. The 32 bytes behind the set would show
    // either of those stray writes.
    struct Guarded {
        FlagSet set;
        uint8_t after[32];
    } g{};
    flags_put(g.set, 56, true);
    flags_put(g.set, 255, true);
    for (uint8_t b : g.set.bytes) EXPECT_EQ(b, 0);
    for (uint8_t b : g.after) EXPECT_EQ(b, 0);
    // With every flag set, a 0 for number 56 can only come from the range check.
    flags_set_all(g.set);
    EXPECT_EQ(flags_test(g.set, 56), 0);
    EXPECT_EQ(flags_test(g.set, 200), 0);
}

}  // namespace
