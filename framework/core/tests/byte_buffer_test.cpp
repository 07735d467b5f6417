/*
 * Checks CmBuffer, a block of bytes with two separate measures: size, the bytes in the block, and
 * length, the offset at which the next append writes. Cases run an operation on a small buffer and
 * compare the whole block through bytesOf, so a stray or lost byte shows even where the length is
 * right. Growth, refused calls that must leave the bytes alone, and source ranges inside the
 * buffer's own block get special attention.
 */
#include <gtest/gtest.h>

#include <vector>
#include "framework/core/byte_buffer.h"
#include "framework/core/class_registry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies size() bytes rather than length(), so bytes behind the append position are compared too.
Bytes bytesOf(const CmBuffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

TEST(ByteBuffer, AppendsGrowByTheGrowthStep)
{
    CmBuffer buffer;
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(buffer.append(ten, 10));
    // Room for the 10 bytes plus a full step of 4096. appendByte below grows by the step alone,
    // from 0 to 4096 and then to 8192.
    EXPECT_EQ(buffer.size(), 4106u);
    EXPECT_EQ(buffer.length(), 10u);
    EXPECT_EQ(buffer.byteAt(9), 10);
    EXPECT_EQ(buffer.byteAt(10), 0);  // grown bytes are zeroed
    EXPECT_FALSE(buffer.append(nullptr, 1));

    CmBuffer bytes;
    EXPECT_TRUE(bytes.appendByte(7));
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.length(), 1u);
    // Makes the block count as full without thousands of appends. The length may equal the size
    // but not exceed it, so 8193 is refused below.
    ASSERT_TRUE(bytes.setLength(4096));
    EXPECT_TRUE(bytes.appendByte(8));  // full: one more step
    EXPECT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes.byteAt(4096), 8);
    EXPECT_FALSE(bytes.setLength(8193));
    bytes.reset();
    EXPECT_EQ(bytes.length(), 0u);
}

TEST(ByteBuffer, CopiedBytesStartWithLengthZero)
{
    const uint8_t source[3] = {0xA, 0xB, 0xC};
    CmBuffer buffer(source, 3);
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_TRUE(buffer.appendByte(0xFF));  // overwrites the first byte
    EXPECT_EQ(bytesOf(buffer), (Bytes{0xFF, 0xB, 0xC}));
    EXPECT_EQ(CmBuffer(nullptr, 3).size(), 0u);

    // Only the low byte of the fill value is used: 0x1AB fills with 0xAB.
    const CmBuffer filled(4, 0x1AB);
    EXPECT_EQ(bytesOf(filled), (Bytes{0xAB, 0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(filled.length(), 0u);
    EXPECT_EQ(CmBuffer(-1, 0).size(), 0u);
    EXPECT_EQ(filled.growthStep(), 4096);
}

TEST(ByteBuffer, AppendsStayInsideTheBlockWhenTheLengthPassesTheSize)
{
    CmBuffer buffer(8, 0);
    ASSERT_TRUE(buffer.setLength(8));
    // The next append now writes at offset 8, far outside a block of 2 bytes, so it must first
    // grow the block to at least 9.
    ASSERT_TRUE(buffer.resize(2));  // the length stays 8
    EXPECT_EQ(buffer.length(), 8u);
    EXPECT_TRUE(buffer.appendByte(5));
    EXPECT_GE(buffer.size(), 9u);
    EXPECT_EQ(buffer.byteAt(8), 5);
    // Bytes 0 to 8 are repeated at 9 to 17, so the 5 at offset 8 turns up again at 17.
    EXPECT_TRUE(buffer.append(buffer.data(), 9));  // its own bytes, while the block moves
    EXPECT_EQ(buffer.length(), 18u);
    EXPECT_EQ(buffer.byteAt(17), 5);
}

TEST(ByteBuffer, ResizeKeepsTheSharedBytesAndSetSizeFills)
{
    CmBuffer buffer(4, 1);
    ASSERT_TRUE(buffer.setLength(3));
    EXPECT_TRUE(buffer.resize(6));
    EXPECT_EQ(bytesOf(buffer), (Bytes{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(buffer.length(), 3u);
    // With false only the new bytes 6 and 7 get the fill value; with true the whole block does,
    // even when it shrinks.
    EXPECT_TRUE(buffer.setSize(8, 9, false));
    EXPECT_EQ(bytesOf(buffer), (Bytes{1, 1, 1, 1, 0, 0, 9, 9}));
    EXPECT_TRUE(buffer.setSize(3, 2, true));
    EXPECT_EQ(bytesOf(buffer), (Bytes{2, 2, 2}));
    buffer.fill(4);
    EXPECT_EQ(bytesOf(buffer), (Bytes{4, 4, 4}));
    EXPECT_TRUE(buffer.resize(0));
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ByteBuffer, MovesOverlappingRangesAndGrowsForThem)
{
    struct Case {
        uint32_t from, to, n;
        bool ok;
        Bytes after;
    };
    // In the first row a plain ascending copy would read bytes it had just overwritten and give 1
    // throughout. In the third, 4 and 5 go to offsets 4 and 5, so the block grows to 6. A count of
    // zero is refused.
    const Case cases[] = {
        {0, 1, 4, true, {1, 1, 2, 3, 4}},    // up, overlapping
        {1, 0, 4, true, {2, 3, 4, 5, 5}},    // down, overlapping
        {3, 4, 2, true, {1, 2, 3, 4, 4, 5}}, // grows to to + n
        {0, 0, 0, false, {1, 2, 3, 4, 5}},
        {4, 0, 2, false, {1, 2, 3, 4, 5}},   // from + n passes the size
    };
    for (const Case& c : cases) {
        // Packs the three numbers into one decimal label: 3, 4, 2 shows as 342.
        SCOPED_TRACE(c.from * 100 + c.to * 10 + c.n);
        const uint8_t start[5] = {1, 2, 3, 4, 5};
        CmBuffer buffer(start, 5);
        EXPECT_EQ(buffer.move(c.from, c.to, c.n), c.ok);
        EXPECT_EQ(bytesOf(buffer), c.after);
    }
}

TEST(ByteBuffer, InsertZerosShiftsTheBlockUp)
{
    const uint8_t start[3] = {7, 8, 9};
    CmBuffer buffer(start, 3);
    ASSERT_TRUE(buffer.setLength(1));
    // Size goes from 3 to 5 and length from 1 to 3, so the append position stays right behind the
    // 7.
    EXPECT_TRUE(buffer.insertZeros(2));
    EXPECT_EQ(bytesOf(buffer), (Bytes{0, 0, 7, 8, 9}));
    EXPECT_EQ(buffer.length(), 3u);
}

TEST(ByteBuffer, SwapsWholeUnitsOnly)
{
    struct Case {
        int32_t unit;
        bool ok;
        Bytes after;
    };
    // Five bytes leave a remainder for both accepted units, and that last byte must stay where it
    // is.
    const Case cases[] = {
        {2, true, {0x02, 0x01, 0x04, 0x03, 0x05}},
        {4, true, {0x04, 0x03, 0x02, 0x01, 0x05}},
        {3, false, {0x01, 0x02, 0x03, 0x04, 0x05}},
        {0, false, {0x01, 0x02, 0x03, 0x04, 0x05}},
        {-2, false, {0x01, 0x02, 0x03, 0x04, 0x05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const uint8_t start[5] = {1, 2, 3, 4, 5};
        CmBuffer buffer(start, 5);
        EXPECT_EQ(buffer.swapBytes(c.unit), c.ok);
        EXPECT_EQ(bytesOf(buffer), c.after);
    }
    CmBuffer empty;
    EXPECT_TRUE(empty.swapBytes(4));
}

TEST(ByteBuffer, ByteAtOutsideTheBlockAnswersAZeroedSpare)
{
    CmBuffer buffer(2, 0x55);
    buffer.byteAt(1) = 0x66;
    EXPECT_EQ(bytesOf(buffer), (Bytes{0x55, 0x66}));
    // The size itself, the next offset, and the largest offset, where adding one would wrap to
    // zero.
    for (uint32_t outside : {2u, 3u, 0xFFFFFFFFu}) {
        // The reference can be written to, so the spare is zeroed again on each call: the 0x77
        // must neither come back nor reach the block.
        uint8_t& spare = buffer.byteAt(outside);
        EXPECT_EQ(spare, 0);
        spare = 0x77;
        EXPECT_EQ(buffer.byteAt(outside), 0);
    }
    EXPECT_EQ(bytesOf(buffer), (Bytes{0x55, 0x66}));
    EXPECT_EQ(CmBuffer().byteAt(0), 0);
}

TEST(ByteBuffer, EqualsBySizeAndBytesAndCopiesEverything)
{
    const uint8_t start[3] = {1, 2, 3};
    CmBuffer a(start, 3);
    CmBuffer b(start, 3);
    ASSERT_TRUE(b.setLength(2));
    EXPECT_TRUE(a.equals(b));  // lengths are not compared
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
    // The same leading bytes, but two instead of three: the size alone decides.
    const CmBuffer longer(start, 2);
    EXPECT_FALSE(a.equals(longer));
    b.byteAt(2) = 4;
    EXPECT_FALSE(a.equals(b));

    const CmBuffer copy(b);
    EXPECT_TRUE(copy.equals(b));
    // Checked apart from equals, which ignores the length.
    EXPECT_EQ(copy.length(), 2u);
    EXPECT_NE(copy.data(), b.data());
    CmBuffer target(10, 0);
    target = b;
    EXPECT_EQ(bytesOf(target), (Bytes{1, 2, 4}));
    EXPECT_EQ(target.length(), 2u);
    // The reference makes this a self-assignment, which must not lose the bytes it copies from.
    const CmBuffer& self = target;
    target = self;
    EXPECT_EQ(bytesOf(target), (Bytes{1, 2, 4}));
    CmObject* clone = target.clone();
    EXPECT_TRUE(clone->isEqual(&target));
    clone->release();
    CmObject* made = gClassRegistry->newInstance("CmBuffer");
    ASSERT_NE(made, nullptr);
    const CmBuffer empty;
    EXPECT_TRUE(made->isEqual(&empty));
    EXPECT_EQ(static_cast<CmBuffer*>(made)->size(), 0u);
    made->release();
}

}  // namespace
