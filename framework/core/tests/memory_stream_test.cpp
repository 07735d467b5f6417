/*
 * Checks a seekable byte stream that either grows a lockable memory block of its own or works
 * inside a fixed block lent by the caller. Writes move the position and extend the size, while the
 * capacity grows separately in 4096-byte steps. Seeking accepts positions outside the content, and
 * it is the following read, write or truncate that deals with them. The last tests follow
 * ownership: a detached block passes to the caller, a clone of a growable stream gets its own
 * bytes, and a clone over a lent block shares them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include "framework/core/memory_stream.h"

namespace {

namespace mem = plat::mem;

// Copies size() bytes from data(), so it must not be used after detachBlock(), which leaves the
// size standing while data() is null.
std::vector<char> streamChars(const FMemoryStream& stream)
{
    return std::vector<char>(stream.data(), stream.data() + stream.size());
}

TEST(MemoryStream, StartsEmptyAndGrowsInSteps)
{
    FMemoryStream stream;
    EXPECT_TRUE(stream.isGrowable());
    EXPECT_EQ(stream.data(), nullptr);
    EXPECT_FALSE(stream.block());
    EXPECT_EQ(stream.capacity(), 0);

    struct Step {
        int32_t write;     // bytes written at the end
        int32_t capacity;  // bytes afterwards
    };
    // The running totals are 1, 4096, 4097 and 14097, and the capacity is the next multiple of
    // 4096: exactly 4096 bytes still fit the first step, and 14097 needs four.
    const Step steps[] = {{1, 4096}, {4095, 4096}, {1, 8192}, {10000, 16384}};
    const std::vector<char> chunk(10000, 'k');
    int32_t total = 0;
    for (const Step& step : steps) {
        ASSERT_EQ(stream.writeBytes(chunk.data(), step.write), step.write);
        total += step.write;
        EXPECT_EQ(stream.size(), total);
        EXPECT_EQ(stream.tell(), total);
        EXPECT_EQ(stream.capacity(), step.capacity);
        ASSERT_TRUE(stream.block());
        EXPECT_EQ(mem::size(stream.block()), std::size_t(step.capacity));
        EXPECT_EQ(mem::lock_count(stream.block()), 1u);  // held locked
    }
    EXPECT_EQ(stream.data()[0], 'k');
    EXPECT_EQ(stream.data()[total - 1], 'k');
}

TEST(MemoryStream, AStreamWrittenValueByValueMovesItsBytesRarely)
{
    // Growth in 4096-byte steps must not copy the content at every step: 4 MiB written a
    // value at a time moves the block only as often as a geometric growth would.
    FMemoryStream stream;
    // Starts as null, like data() of an empty stream, so the first allocation counts as a move
    // too.
    const unsigned char* last = nullptr;
    int moves = 0;
    for (int32_t i = 0; i < (4 << 20) / 4; ++i) {
        ASSERT_TRUE(stream.putLong(i));
        // A changed address is taken as a move; a block that grows in place is not counted.
        if (stream.data() != last) {
            ++moves;
            last = stream.data();
        }
    }
    // Writing 1048576 values of 4 bytes passes 1024 steps of 4096, yet at most 40 moves are
    // allowed. The reported capacity must still be the exact 4 MiB, with no spare room showing.
    EXPECT_EQ(stream.capacity(), 4 << 20);
    EXPECT_LE(moves, 40);
    int32_t v = 0;
    // Origin 2 counts from the end, so -4 lands on the last value written, 1048575.
    stream.seek(-4, 2);
    ASSERT_TRUE(stream.getLong(v));
    EXPECT_EQ(v, (4 << 20) / 4 - 1);
}

TEST(MemoryStream, TrimShrinksTheBlockAndGrowthContinuesFromThere)
{
    FMemoryStream stream;
    const std::vector<char> chunk(5000, 't');
    ASSERT_EQ(stream.writeBytes(chunk.data(), 5000), 5000);
    ASSERT_EQ(stream.capacity(), 8192);
    // Cuts the capacity from 8192 to the 5000 bytes in use, with the content unchanged.
    EXPECT_TRUE(stream.trim());
    EXPECT_EQ(stream.capacity(), 5000);
    EXPECT_EQ(mem::size(stream.block()), 5000u);
    EXPECT_EQ(streamChars(stream), chunk);
    stream.putChar('!');
    // Growth adds a step to the trimmed size, giving 9096, and does not round up to 8192 again.
    EXPECT_EQ(stream.capacity(), 5000 + 4096);
    EXPECT_EQ(stream.data()[5000], '!');
    EXPECT_EQ(stream.data()[4999], 't');
}

TEST(MemoryStream, SeeksClampOnlyFromTheEnd)
{
    FMemoryStream stream;
    const std::vector<char> hundred(100, 'h');
    stream.writeBytes(hundred.data(), 100);
    struct Case {
        int32_t offset;
        int32_t origin;
        int32_t from;      // position before
        int32_t position;  // answered
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. On 100
    // bytes, 10 past the end is cut back to 100, but 200 from the start stays 200. Adding the
    // largest int32 to 50 stops at that largest value and does not wrap to a negative one.
    const Case cases[] = {
        {10, 2, 0, 100},  {-10, 2, 0, 90}, {200, 0, 0, 200}, {-5, 1, 50, 45},
        {7, 1, 50, 57},   {3, 9, 50, 50},  // an unknown origin moves nothing
        {std::numeric_limits<int32_t>::max(), 1, 50, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from origin " << c.origin);
        stream.seek(c.from, 0);
        EXPECT_EQ(stream.seek(c.offset, c.origin), c.position);
        EXPECT_EQ(stream.tell(), c.position);
    }

    char byte = 0;
    stream.seek(200, 0);
    EXPECT_EQ(stream.readBytes(&byte, 1), 0);
    EXPECT_EQ(stream.tell(), 100);  // a read past the end moves to the end
    stream.seek(98, 0);
    char pair[4] = {};
    // From 98 only two of the four bytes asked for exist, so the read is short and its count says
    // so.
    EXPECT_EQ(stream.readBytes(pair, 4), 2);
    EXPECT_EQ(stream.tell(), 100);
}

TEST(MemoryStream, NegativeAndOverflowingPositionsMoveNothing)
{
    FMemoryStream stream;
    stream.putLong(0x11223344);
    const std::vector<char> before = streamChars(stream);
    char buffer[4] = {};
    // Two bytes written at -2 would end at 0, which looks valid, so the start has to be checked as
    // well as the end.
    stream.seek(-2, 0);
    EXPECT_EQ(stream.readBytes(buffer, 4), 0);
    EXPECT_EQ(stream.writeBytes("ab", 2), 0);
    // Four bytes from 2147483646 would end at 2147483650, above the int32 limit of 2147483647.
    stream.seek(std::numeric_limits<int32_t>::max() - 1, 0);
    EXPECT_EQ(stream.writeBytes("abcd", 4), 0);  // the end would not fit in 32 bits
    EXPECT_EQ(streamChars(stream), before);
    // A refused write must not have grown the block before it was refused.
    EXPECT_EQ(stream.capacity(), 4096);
}

TEST(MemoryStream, WritesPastTheEndFillTheGap)
{
    FMemoryStream stream;
    stream.seek(10, 0);
    EXPECT_EQ(stream.writeBytes("x", 1), 1);
    // The size is the end of the write, 10 + 1, so the ten skipped bytes now belong to the
    // content.
    EXPECT_EQ(stream.size(), 11);
    EXPECT_EQ(stream.data()[10], 'x');
    EXPECT_EQ(stream.data()[3], 0);  // new blocks are zero-filled
    stream.seek(2, 0);
    EXPECT_EQ(stream.writeBytes(nullptr, 3), 3);  // no bytes: the position advances
    EXPECT_EQ(stream.tell(), 5);
    EXPECT_EQ(stream.size(), 11);
    // Cuts the content at the current position, here 5.
    stream.truncate();
    EXPECT_EQ(stream.size(), 5);
    stream.seek(40, 0);
    stream.truncate();  // past the content: the size stays
    EXPECT_EQ(stream.size(), 5);
}

TEST(MemoryStream, KeepsToTheCallersBlock)
{
    // The four '#' are a guard: they show at the end whether a write ran beyond the 8 bytes given
    // to the stream.
    char block[12] = {'0', '1', '2', '3', '4', '5', '6', '7', '#', '#', '#', '#'};
    {
        FMemoryStream stream(block, 8);  // the last four bytes lie outside the stream
        EXPECT_FALSE(stream.isGrowable());
        EXPECT_EQ(stream.size(), 8);
        EXPECT_EQ(stream.tell(), 0);
        char read[3] = {};
        EXPECT_EQ(stream.readBytes(read, 3), 3);
        EXPECT_EQ(std::memcmp(read, "012", 3), 0);
        stream.seek(6, 0);
        // Ends exactly at byte 8, the last write that fits.
        EXPECT_EQ(stream.writeBytes("ab", 2), 2);
        EXPECT_EQ(stream.writeBytes("c", 1), 0);   // beyond the block: nothing written
        stream.seek(5, 0);
        // 5 + 4 is one byte too many, and the whole write is refused. The '5' still in the block
        // at the end shows that no first part was stored.
        EXPECT_EQ(stream.writeBytes("wxyz", 4), 0);
        EXPECT_EQ(stream.data(), reinterpret_cast<unsigned char*>(block));
        EXPECT_FALSE(stream.block());
        EXPECT_FALSE(stream.detachBlock());
        EXPECT_EQ(stream.size(), 8);
    }
    // the stream is gone and the block is the caller's still
    EXPECT_EQ(std::memcmp(block, "012345ab####", 12), 0);
}

TEST(MemoryStream, DetachHandsTheLockedBlockOver)
{
    FMemoryStream stream;
    stream.putLong(42);
    // The block arrives with the stream's own lock still on it, and unlocking and freeing it are
    // now the caller's duty.
    const mem::MemRef block = stream.detachBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(stream.data(), nullptr);
    EXPECT_EQ(stream.capacity(), 0);
    EXPECT_FALSE(stream.block());
    EXPECT_EQ(stream.size(), 4);  // size and position stay
    EXPECT_EQ(stream.tell(), 4);
    int32_t value = 0;
    // Puts the position back to 0 with the size still 4, so the read fails for want of a block and
    // not because it is at the end.
    stream.rewind();
    EXPECT_FALSE(stream.getLong(value));  // the bytes left with the block

    EXPECT_EQ(mem::lock_count(block), 1u);
    const auto* data = static_cast<const unsigned char*>(mem::lock(block));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 42);
    // Two unlocks, one for the lock() call above and one for the lock taken over from the stream.
    mem::unlock(block);
    mem::unlock(block);
    EXPECT_TRUE(mem::free(block));

    // The stream can still be written: it takes a new block.
    EXPECT_TRUE(stream.putLong(7));
    EXPECT_EQ(stream.capacity(), 4096);
}

TEST(MemoryStream, ClonesOwnTheirBytes)
{
    auto* original = new FMemoryStream;
    // The clone has to carry this setting along: reading the swapped bytes without it would give
    // 0x0D0C0B0A.
    original->setSwapBytes(1);
    original->putLong(0x0A0B0C0D);
    original->seek(1, 0);
    auto* copy = static_cast<FMemoryStream*>(original->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->block(), original->block());
    EXPECT_EQ(copy->swapBytes(), 1);
    EXPECT_EQ(copy->tell(), 1);
    original->release();  // frees only its own block

    // Read after the original is gone, so the value can come only from the clone's own block.
    copy->rewind();
    int32_t value = 0;
    EXPECT_TRUE(copy->getLong(value));
    EXPECT_EQ(value, 0x0A0B0C0D);
    copy->release();

    char block[4] = {1, 2, 3, 4};
    FMemoryStream over(block, 4);
    std::unique_ptr<FMemoryStream> shared(static_cast<FMemoryStream*>(over.clone()));
    // Both streams point into the same array, so it has to outlive the two of them.
    EXPECT_EQ(shared->data(), over.data());  // a caller's block is shared, never freed
}

}  // namespace
