/*
 * Pins down the arithmetic of the rectangle and point classes, their archive format and their
 * place in the class registry. Most tests run a table of cases: each row is copied, the operation
 * is applied to the copy, and both the return value and the resulting edges are compared. The edge
 * conventions differ between operations, so touching, empty and reversed rectangles appear in many
 * tables. The archive tests write to a memory stream, rewind it and read it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

namespace {

::testing::AssertionResult sameRect(const URect& r, int l, int t, int rt, int b)
{
    if (r == URect(l, t, rt, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << r.left << "," << r.top << "," << r.right
                                         << "," << r.bottom;
}

// Right and bottom belong to the rectangle here, although width is right minus left: a rectangle
// 10 wide accepts the eleven x values 0 to 10.
TEST(Rect, ContainsPointsOnItsClosedEdges)
{
    const URect r(0, 0, 10, 10);
    struct Case { int x, y; bool inside; } cases[] = {
        {10, 10, true}, {0, 0, true}, {0, 10, true}, {5, 5, true},
        {11, 5, false}, {-1, 5, false}, {5, 11, false}, {5, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.contains(UPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(UPoint(c.x, c.y).isInside(r), c.inside) << c.x << "," << c.y;
    }
    EXPECT_TRUE(r.containsSegment(UPoint(0, 0), UPoint(10, 10)));
    EXPECT_FALSE(r.containsSegment(UPoint(0, 0), UPoint(11, 10)));
}

TEST(Rect, SizeAndEmptinessFollowTheEdgesWithoutNormalising)
{
    // A rectangle is empty as soon as one size is zero or negative. Reversed edges are kept, so
    // left 10 and right 0 give a width of -10.
    struct Case { URect r; int width, height; bool empty; } cases[] = {
        {URect(), 0, 0, true},
        {URect(0, 0, 10, 10), 10, 10, false},
        {URect(5, 5, 5, 9), 0, 4, true},         // no width
        {URect(5, 5, 9, 5), 4, 0, true},         // no height
        {URect(10, 0, 0, 10), -10, 10, true},    // right < left stays as built
        {URect(-7, -3, -2, 4), 5, 7, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.width(), c.width);
        EXPECT_EQ(c.r.height(), c.height);
        EXPECT_EQ(c.r.isEmpty(), c.empty);
    }
    EXPECT_TRUE(sameRect(URect(30, 20), 0, 0, 30, 20));
    // Setting a size moves only the far edge: right becomes 3 + 5 = 8 and bottom 4 + 6 = 10.
    URect r(3, 4, 0, 0);
    r.setWidth(5);
    r.setHeight(6);
    EXPECT_TRUE(sameRect(r, 3, 4, 8, 10));
    UPoint corner;
    EXPECT_EQ(r.topLeft(corner), UPoint(3, 4));
}

// The two operations judge a shared edge differently. For 0..10 against 10..20 both produce the
// zero-width strip at x = 10, but intersection returns true because the rectangles touch, while
// intersectWith returns false because the result is empty. When they are wholly apart,
// intersection gives all zeros, and intersectWith collapses to the larger left and top, here
// 20,20.
TEST(Rect, IntersectsIntersectionAndIntersectWithTreatTouchingEdgesApart)
{
    struct Case {
        URect a, b;
        bool intersects;
        URect out; bool outResult;        // intersection
        URect inPlace; bool inPlaceResult; // intersectWith
    } cases[] = {
        {URect(0, 0, 10, 10), URect(10, 0, 20, 10), true,
         URect(10, 0, 10, 10), true, URect(10, 0, 10, 10), false},
        {URect(0, 0, 10, 10), URect(20, 20, 30, 30), false,
         URect(0, 0, 0, 0), false, URect(20, 20, 20, 20), false},
        {URect(0, 0, 10, 10), URect(5, 5, 15, 15), true,
         URect(5, 5, 10, 10), true, URect(5, 5, 10, 10), true},
        {URect(0, 0, 10, 10), URect(10, 10, 20, 20), true,  // corners touch
         URect(10, 10, 10, 10), true, URect(10, 10, 10, 10), false},
        {URect(0, 0, 10, 10), URect(2, 2, 4, 4), true,
         URect(2, 2, 4, 4), true, URect(2, 2, 4, 4), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        // Filled with 99 so that a result left unwritten shows, also in the row where intersection
        // returns false.
        URect out(99, 99, 99, 99);
        EXPECT_EQ(c.a.intersection(c.b, out), c.outResult);
        EXPECT_EQ(out, c.out);
        URect a(c.a);
        EXPECT_EQ(a.intersectWith(c.b), c.inPlaceResult);
        EXPECT_TRUE(sameRect(a, c.inPlace.left, c.inPlace.top, c.inPlace.right, c.inPlace.bottom));
    }
    const URect a(0, 0, 10, 10);
    URect out;
    a.intersection(URect(5, 5, 15, 15), out);
    EXPECT_TRUE(sameRect(a, 0, 0, 10, 10)) << "intersection leaves its rectangle alone";
}

TEST(Rect, UnionCountsEmptyRectanglesAndContainsRectIncludesItself)
{
    // An empty rectangle still counts as its corner point: 0,0 joined with 5..10 starts at 0, not
    // at 5. The return value tells whether the union has an area, so a union of zero width gives
    // false even though its bottom edge moved to 5.
    URect r;
    EXPECT_TRUE(r.unionWith(URect(5, 5, 10, 10)));
    EXPECT_TRUE(sameRect(r, 0, 0, 10, 10));
    URect flat(0, 0, 0, 0);
    EXPECT_FALSE(flat.unionWith(URect(0, 0, 0, 5)));
    EXPECT_TRUE(sameRect(flat, 0, 0, 0, 5));

    const URect big(0, 0, 10, 10);
    EXPECT_TRUE(big.containsRect(big));
    EXPECT_TRUE(big.containsRect(URect(0, 0, 10, 5)));
    EXPECT_FALSE(big.containsRect(URect(-1, 0, 10, 5)));
    EXPECT_FALSE(big.containsRect(URect(0, 0, 11, 5)));
}

TEST(Rect, OffsetInsetAndMovesKeepOrChangeTheSizeAsTheyShould)
{
    URect r(1, 2, 11, 22);
    r.offset(3, -2);
    EXPECT_TRUE(sameRect(r, 4, 0, 14, 20));
    r.offset(UPoint(-4, 1));
    EXPECT_TRUE(sameRect(r, 0, 1, 10, 21));
    r.inset(2);
    EXPECT_TRUE(sameRect(r, 2, 3, 8, 19));
    // A negative inset grows that axis: x goes from 2..8 to 0..10 while y shrinks from 3..19 to
    // 4..18.
    r.inset(-2, 1);
    EXPECT_TRUE(sameRect(r, 0, 4, 10, 18));
    r.inset(6, 0);  // insetting past the middle crosses the edges; nothing normalises
    EXPECT_TRUE(sameRect(r, 6, 4, 4, 18));

    URect m(5, 6, 15, 26);
    m.moveTo(UPoint(-1, -2));
    EXPECT_TRUE(sameRect(m, -1, -2, 9, 18));
    m.moveToOrigin();
    EXPECT_TRUE(sameRect(m, 0, 0, 10, 20));
}

TEST(Rect, EdgeArithmeticWrapsInsteadOfOverflowing)
{
    const int32_t big = std::numeric_limits<int32_t>::max();
    URect r(-10, 0, big, 1);
    // The true width is big + 10, which is 2^31 + 9. That is past the 32-bit range and wraps round
    // to the minimum plus 9.
    EXPECT_EQ(r.width(), std::numeric_limits<int32_t>::min() + 9);
    r.offset(1, 0);
    EXPECT_EQ(r.right, std::numeric_limits<int32_t>::min());
}

TEST(Rect, MoveInsideCenterInAndPin)
{
    // A rectangle that is too large in either direction is refused and left where it was.
    // Otherwise it moves by the least distance that fits: 8..13 goes back by 3 and 9..14 by 4,
    // both ending at 5..10.
    struct Case { URect r, into; bool result; URect after; } cases[] = {
        {URect(0, 0, 20, 5), URect(0, 0, 10, 10), false, URect(0, 0, 20, 5)},   // too wide
        {URect(0, 0, 5, 20), URect(0, 0, 10, 10), false, URect(0, 0, 5, 20)},   // too high
        {URect(-5, -5, 0, 0), URect(0, 0, 10, 10), true, URect(0, 0, 5, 5)},
        {URect(8, 9, 13, 14), URect(0, 0, 10, 10), true, URect(5, 5, 10, 10)},
        {URect(2, 2, 4, 4), URect(0, 0, 10, 10), true, URect(2, 2, 4, 4)},
    };
    for (const auto& c : cases) {
        URect r(c.r);
        EXPECT_EQ(r.moveInside(c.into), c.result);
        EXPECT_EQ(r, c.after);
    }

    // The spare room is halved with integer division: (10 - 5) / 2 = 2 across and (10 - 3) / 2 = 3
    // down.
    URect five(100, 100, 105, 103);
    five.centerIn(URect(0, 0, 10, 10));
    EXPECT_TRUE(sameRect(five, 2, 3, 7, 6));
    URect wide(0, 0, 15, 10);
    wide.centerIn(URect(0, 0, 10, 10));  // (10 - 15) / 2 truncates toward zero to -2
    EXPECT_TRUE(sameRect(wide, -2, 0, 13, 10));

    const URect box(0, 0, 10, 10);
    UPoint p(-3, 14);
    EXPECT_EQ(box.pin(p), UPoint(0, 10));
    UPoint q(12, -1);
    EXPECT_TRUE(q.constrainTo(box));
    EXPECT_EQ(q, UPoint(10, 0));
    UPoint r(-3, 5);
    // With crossed edges the later test wins: -3 is raised to the left edge 10, then lowered to
    // the right edge 0.
    r.constrainTo(URect(10, 0, 0, 10));  // right < left: left first, then right
    EXPECT_EQ(r, UPoint(0, 5));
}

// A cut takes effect only if it spans the full width or height and reaches one of the edges across
// it, since anything else would leave a shape that is not one rectangle. The cut from y = 6
// downwards just moves the bottom to 6. A covered rectangle becomes all zeros, and a refused cut
// changes nothing.
TEST(Rect, SubtractRemovesOnlyBandsThatLeaveOneRectangle)
{
    struct Case { URect r, cut; bool changed; URect after; } cases[] = {
        {URect(0, 0, 10, 10), URect(-1, -1, 11, 11), true, URect(0, 0, 0, 0)},   // covered
        {URect(0, 0, 10, 10), URect(0, 0, 10, 10), true, URect(0, 0, 0, 0)},     // itself
        {URect(0, 0, 10, 10), URect(-5, 6, 15, 20), true, URect(0, 0, 10, 6)},   // lower band
        {URect(0, 0, 10, 10), URect(-5, -5, 15, 4), true, URect(0, 4, 10, 10)},  // upper band
        {URect(0, 0, 10, 10), URect(7, -5, 20, 20), true, URect(0, 0, 7, 10)},   // right band
        {URect(0, 0, 10, 10), URect(-5, -5, 3, 20), true, URect(3, 0, 10, 10)},  // left band
        {URect(0, 0, 10, 10), URect(2, 2, 4, 4), false, URect(0, 0, 10, 10)},    // a hole
        {URect(0, 0, 10, 10), URect(20, 20, 30, 30), false, URect(0, 0, 10, 10)},
        {URect(0, 0, 10, 10), URect(10, 0, 20, 10), false, URect(0, 0, 10, 10)}, // an edge
    };
    for (const auto& c : cases) {
        URect r(c.r);
        EXPECT_EQ(r.subtract(c.cut), c.changed) << c.cut.left << "," << c.cut.top;
        EXPECT_EQ(r, c.after) << c.cut.left << "," << c.cut.top;
    }
}

// The bits are 1 below the bottom, 2 above the top, 4 right of the right edge and 8 left of the
// left edge, and a corner region adds two of them: above left is 2 + 8 = 10. Points on an edge
// give 0.
TEST(Rect, OutcodeMarksEachEdgeCrossed)
{
    const URect r(0, 0, 10, 10);
    struct Case { int x, y; uint16_t code; } cases[] = {
        {5, 5, 0}, {10, 10, 0}, {5, 11, 1}, {5, -1, 2}, {11, 5, 4}, {-1, 5, 8},
        {-1, -1, 10}, {11, 11, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.outcode(UPoint(c.x, c.y)), c.code) << c.x << "," << c.y;
}

// Being outside on different sides does not prove a crossing. The line from -10,12 to 12,-10 keeps
// x + y = 2 and so enters at 0,2 and leaves at 2,0. The one from 8,-10 to 30,12 is still at y = -8
// when it reaches x = 10, and passes the corner by.
TEST(Rect, ClipSegmentMovesTheEndsOntoTheEdges)
{
    const URect r(0, 0, 10, 10);
    struct Case { UPoint p, q; bool result; UPoint p2, q2; } cases[] = {
        {UPoint(-10, 5), UPoint(20, 5), true, UPoint(0, 5), UPoint(10, 5)},
        {UPoint(-10, -10), UPoint(-5, 20), false, UPoint(-10, -10), UPoint(-5, 20)},
        {UPoint(2, 3), UPoint(8, 9), true, UPoint(2, 3), UPoint(8, 9)},
        {UPoint(-5, -5), UPoint(15, 15), true, UPoint(0, 0), UPoint(10, 10)},
        {UPoint(5, -20), UPoint(5, 30), true, UPoint(5, 0), UPoint(5, 10)},   // vertical
        {UPoint(-10, 12), UPoint(12, -10), true, UPoint(0, 2), UPoint(2, 0)},
        {UPoint(8, -10), UPoint(30, 12), false, UPoint(8, -10), UPoint(30, 12)},  // misses the corner
    };
    for (const auto& c : cases) {
        UPoint p(c.p);
        UPoint q(c.q);
        EXPECT_EQ(r.clipSegment(p, q), c.result) << c.p.x << "," << c.p.y;
        // Uses the points of the case, because clipSegment may have moved p and q.
        EXPECT_EQ(r.crossesSegment(c.p, c.q), c.result);
        if (c.result) {
            EXPECT_EQ(p, c.p2) << p.x << "," << p.y;
            EXPECT_EQ(q, c.q2) << q.x << "," << q.y;
        }
    }
}

// The stored order is top, left, bottom, right, unlike the constructor's left, top, right, bottom.
// The raw values are therefore read first: 1,2,3,4 must lie in the stream as 2,1,4,3. A round trip
// alone would not notice if reading and writing both changed their order.
TEST(Rect, ArchivesTopLeftBottomRightAndReadsThemBack)
{
    FMemoryStream stream;
    FArchive out(stream, false);
    URect r(1, 2, 3, 4);
    ASSERT_TRUE(r.write(out));
    stream.rewind();
    int32_t values[4] = {};
    ASSERT_TRUE(stream.getLongs(values, 4));
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[2], 4);
    EXPECT_EQ(values[3], 3);

    stream.rewind();
    FArchive in(stream, false);
    URect back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back, r);

    // A rooted archive of a clone reads back as a new URect of the same values.
    FMemoryStream rooted;
    FArchive writer(rooted, true);
    ASSERT_TRUE(writer.writeRoot(&r));
    rooted.rewind();
    FArchive reader(rooted, false);
    CmObject* object = reader.readRoot();
    ASSERT_NE(object, nullptr);
    // The static_cast below relies on this check of the class name.
    ASSERT_TRUE(object->isA("URect"));
    EXPECT_EQ(*static_cast<URect*>(object), r);
    object->release();
}

TEST(Rect, ATruncatedReadLeavesTheRectangleAndPointAsTheyWere)
{
    // Six bytes hold one whole 32-bit value and half of the next, so a read fails after it could
    // already have taken a coordinate. Both objects must keep all their old values, not a mixture.
    unsigned char bytes[6] = {1, 0, 0, 0, 2, 0};
    FMemoryStream stream(bytes, sizeof bytes);
    FArchive in(stream, false);
    URect r(5, 6, 7, 8);
    EXPECT_FALSE(r.read(in));
    EXPECT_TRUE(sameRect(r, 5, 6, 7, 8));
    stream.rewind();
    UPoint p(9, 9);
    EXPECT_FALSE(p.read(in));
    EXPECT_EQ(p, UPoint(9, 9));
}

TEST(Point, ArchivesXThenYInTheStreamsByteOrder)
{
    FMemoryStream stream;
    // With swapping on, the most significant byte comes first. The reader further down works on
    // the same stream and so swaps back.
    stream.setSwapBytes(1);
    UPoint p(0x01020304, -2);
    ASSERT_TRUE(p.writeTo(stream));
    stream.rewind();
    unsigned char bytes[8] = {};
    ASSERT_EQ(stream.readBytes(bytes, 8), 8);
    const unsigned char expected[8] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
    stream.rewind();
    FArchive in(stream, false);
    UPoint back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back, p);
}

TEST(Point, ArithmeticAndPlatformConversions)
{
    UPoint p(3, 4);
    p += UPoint(10, 20);
    EXPECT_EQ(p, UPoint(13, 24));
    p -= UPoint(3, 30);
    EXPECT_EQ(p, UPoint(10, -6));
    EXPECT_NE(p, UPoint(10, 6));
    EXPECT_EQ(p.set(1, 2).getX(), 1);

    const plat::win::Point pt = p.getPOINT();
    EXPECT_EQ(pt.x, 1);
    EXPECT_EQ(pt.y, 2);
    UPoint q;
    q.setFromPOINT({-5, 7});
    EXPECT_EQ(q, UPoint(-5, 7));

    URect r;
    r.setFromRECT({1, 2, 3, 4});
    EXPECT_TRUE(sameRect(r, 1, 2, 3, 4));
    const plat::win::Rect rc = URect(5, 6, 7, 8).getRECT();
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(rc, (plat::win::Rect{5, 6, 7, 8}));
}

TEST(Geometry, RegisteredClassesCloneByValueAndCompareByIdentity)
{
    for (const char* name : {"UPoint", "URect"}) {
        FClass* record = gClassRegistry->find(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->baseName(), "CmObject");
        EXPECT_EQ(record->version(), 0);
    }
    URect r(1, 2, 3, 4);
    CmObject* copy = r.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isKindOf("CmObject"));
    EXPECT_EQ(*static_cast<URect*>(copy), r);
    // isEqual compares identity, so a clone differs from its source even though the == on the line
    // before finds the same edges.
    EXPECT_FALSE(copy->isEqual(&r));
    copy->release();
}

// The order is left, top, right, bottom after three leading blanks, and whole floats print without
// a decimal point in the stream's default format.
TEST(Rect, PrintsItsEdgesAsFloatsInOneLine)
{
    std::ostringstream text;
    URect(1, -2, 30, 400).printOn(text);
    EXPECT_EQ(text.str(), "   1 -2 30 400\n");
}

}  // namespace
