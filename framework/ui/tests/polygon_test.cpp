/*
 * Checks how UPolygon stores and copies its points and how it passes them through an archive. Each
 * point takes two coordinates; capacity and getCount() are in coordinates, pointCount() in points.
 * The archive tests go through a byte buffer, which lets them look at a record or damage it before
 * reading it back with the same byte order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "framework/ui/geometry/polygon.h"

namespace {

TEST(Polygon, GrowsByFortyEightCoordinatesAndKeepsThePoints)
{
    UPolygon polygon;
    EXPECT_EQ(polygon.getCapacity(), 48);
    EXPECT_EQ(polygon.getCount(), 0);
    // 24 points fill the 48 coordinates exactly; the 25th makes the count 50 and needs another
    // step of 48.
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(polygon.addPoint(UPoint(i, -i)));
    EXPECT_EQ(polygon.getCapacity(), 48) << "24 points fit";
    ASSERT_TRUE(polygon.addPoint(UPoint(24, -24)));
    EXPECT_EQ(polygon.getCapacity(), 96);
    EXPECT_EQ(polygon.getCount(), 50);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(polygon.pointAt(i), UPoint(i, -i));
    for (int i = 25; i < 30; ++i)
        ASSERT_TRUE(polygon.addPoint(UPoint(i, i)));

    // Starts the polygon afresh: the other 29 points are dropped, but the room already made is
    // kept.
    polygon.setFirstPoint(UPoint(7, 8));
    EXPECT_EQ(polygon.pointCount(), 1);
    EXPECT_EQ(polygon.pointAt(0), UPoint(7, 8));
    EXPECT_EQ(polygon.getCapacity(), 96);
}

TEST(Polygon, RectangleOutlineAndCopyAreIndependent)
{
    UPolygon polygon;
    // The outline closes itself by repeating the first corner, so a rectangle has five points.
    polygon.setRect(URect(0, 0, 10, 5));
    const UPoint expected[] = {UPoint(0, 0), UPoint(10, 0), UPoint(10, 5), UPoint(0, 5), UPoint(0, 0)};
    ASSERT_EQ(polygon.pointCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(polygon.pointAt(i), expected[i]);

    UPolygon copy(polygon);
    copy.offset(UPoint(3, 4));
    EXPECT_EQ(copy.pointAt(2), UPoint(13, 9));
    EXPECT_EQ(polygon.pointAt(2), UPoint(10, 5));
    copy.offset(-3, -4);
    EXPECT_EQ(copy.pointAt(2), UPoint(10, 5));
    EXPECT_EQ(copy.getCapacity(), polygon.getCapacity());
    std::unique_ptr<CmObject> clone(polygon.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<UPolygon*>(clone.get())->pointAt(1), UPoint(10, 0));
}

// Writes the polygon's contents into a memory stream in the byte order given.
std::vector<uint8_t> archived(UPolygon& polygon, bool bigEndian)
{
    FMemoryStream stream;
    stream.setSwapBytes(int16_t(bigEndian ? 1 : 0));
    FArchive archive(stream, true);
    EXPECT_TRUE(polygon.write(archive));
    const int32_t size = stream.tell();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream.rewind();
    stream.getBytes(bytes.data(), size);
    return bytes;
}

// The bytes are taken by value, so the stream works on a private copy and the caller's record can
// be used again.
bool readInto(UPolygon& polygon, std::vector<uint8_t> bytes, bool bigEndian)
{
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    stream.setSwapBytes(int16_t(bigEndian ? 1 : 0));
    FArchive archive(stream, false);
    return polygon.read(archive);
}

TEST(Polygon, WrittenAndReadBackInEitherByteOrder)
{
    UPolygon polygon;
    for (int i = 0; i < 30; ++i)
        polygon.addPoint(UPoint(i * 3, -i));
    for (bool big : {false, true}) {
        const std::vector<uint8_t> bytes = archived(polygon, big);
        // A count of four bytes, then 30 points of two coordinates with four bytes each: 244
        // bytes.
        ASSERT_EQ(bytes.size(), 4u + 60u * 4u);
        // The count of coordinates comes first.
        EXPECT_EQ(big ? bytes[3] : bytes[0], 60);
        // Read into a new polygon of capacity 48: room is made for all 60 coordinates.
        UPolygon back;
        // The target already holds five points, so reading must replace them, not append.
        back.setRect(URect(1, 1, 2, 2));
        ASSERT_TRUE(readInto(back, bytes, big));
        EXPECT_EQ(back.getCount(), 60);
        EXPECT_GE(back.getCapacity(), 60);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(back.pointAt(i), UPoint(i * 3, -i));
        back.addPoint(UPoint(1, 1));  // and it goes on growing
        EXPECT_EQ(back.pointCount(), 31);
    }
}

TEST(Polygon, ADamagedRecordIsRefusedAndChangesNothing)
{
    UPolygon source;
    source.setRect(URect(0, 0, 4, 4));
    const std::vector<uint8_t> good = archived(source, false);
    // Drops the last coordinate, while the count still promises ten.
    std::vector<uint8_t> shortened(good.begin(), good.end() - 4);
    std::vector<uint8_t> odd(good);
    // Nine coordinates cannot be split into points.
    odd[0] = 9;
    std::vector<uint8_t> negative(good);
    // In this byte order the fourth byte is the highest of the count, and 0x80 sets its sign bit.
    negative[3] = 0x80;
    std::vector<uint8_t> huge(good);
    huge[3] = 0x7F;  // claims about two thousand million coordinates
    const std::vector<uint8_t>* const records[] = {&shortened, &odd, &negative, &huge, &good};
    for (const std::vector<uint8_t>* bytes : records) {
        UPolygon polygon;
        // A known point put in beforehand shows that a refused record leaves the polygon as it
        // was.
        polygon.setFirstPoint(UPoint(5, 6));
        const bool read = readInto(polygon, *bytes, false);
        // The undamaged record shows that the refusals come from the damage.
        if (bytes == &good) {
            EXPECT_TRUE(read);
            EXPECT_EQ(polygon.pointCount(), 5);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(polygon.pointCount(), 1);
        EXPECT_EQ(polygon.pointAt(0), UPoint(5, 6));
        EXPECT_EQ(polygon.getCapacity(), 48);
    }
}

}  // namespace
