#include <gtest/gtest.h>

#include "framework/ui/geometry/polygon.h"

namespace {

TEST(Polygon, GrowsByFortyEightCoordinatesAndKeepsThePoints)
{
    UPolygon polygon;
    EXPECT_EQ(polygon.getCapacity(), 48);
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(polygon.addPoint(UPoint(i, -i)));
    EXPECT_EQ(polygon.getCapacity(), 96);
    EXPECT_EQ(polygon.getCount(), 50);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(polygon.pointAt(i), UPoint(i, -i));
    EXPECT_EQ(polygon.getBounds(), URect(0, -24, 24, 0));

    polygon.setFirstPoint(UPoint(7, 8));
    EXPECT_EQ(polygon.pointCount(), 1);
    EXPECT_EQ(polygon.getCapacity(), 96);
    EXPECT_EQ(polygon.getBounds(), URect(7, 8, 7, 8));
}

TEST(Polygon, RectangleOutlineAndCopyAreIndependent)
{
    UPolygon polygon;
    polygon.setRect(URect(0, 0, 10, 5));
    const UPoint expected[] = {UPoint(0, 0), UPoint(10, 0), UPoint(10, 5), UPoint(0, 5), UPoint(0, 0)};
    ASSERT_EQ(polygon.pointCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(polygon.pointAt(i), expected[i]);

    UPolygon copy(polygon);
    copy.offset(UPoint(3, 4));
    EXPECT_EQ(copy.pointAt(2), UPoint(13, 9));
    EXPECT_EQ(polygon.pointAt(2), UPoint(10, 5));
    EXPECT_EQ(copy.getBounds(), URect(3, 4, 13, 9));
    EXPECT_EQ(copy.getCapacity(), polygon.getCapacity());
}

}  // namespace
