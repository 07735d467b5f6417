#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>
#include "framework/core/memory_stream.h"
#include "framework/core/read_stream.h"
#include "framework/core/stream_counter.h"

namespace {

// Ten numbered bytes 1..10 in a growable stream, plus a count of the reads asked of it.
class CountingSource : public FMemoryStream {
public:
    CountingSource()
    {
        for (char b = 1; b <= 10; ++b)
            putChar(b);
        rewind();
    }
    int32_t readBytes(void* buffer, int32_t count) override
    {
        ++reads;
        return FMemoryStream::readBytes(buffer, count);
    }
    int reads = 0;
};

TEST(ReadStream, ReadCrossingTheEndFailsAndPadsWithZeros)
{
    CountingSource source;
    source.seek(2, 0);
    {
        FReadStream window(&source, 6);  // bytes 3..8
        char first[4] = {};
        EXPECT_EQ(window.readBytes(first, 4), 4);
        EXPECT_EQ(first[0], 3);
        EXPECT_EQ(first[3], 6);
        char second[4] = {9, 9, 9, 9};
        EXPECT_EQ(window.readBytes(second, 4), 0);
        EXPECT_EQ(std::vector<char>(second, second + 4), (std::vector<char>{7, 8, 0, 0}));
        EXPECT_EQ(window.consumed(), 6);
        EXPECT_EQ(window.readBytes(second, 1), 0);  // nothing is left
    }
    EXPECT_EQ(source.tell(), 8);  // just after the window
}

TEST(ReadStream, DestroyingTheWindowSkipsWhatIsLeft)
{
    struct Case {
        int32_t length;
        int32_t readFirst;  // bytes read through the window before it goes
        int32_t after;      // the source's position afterwards
    };
    const Case cases[] = {{6, 0, 6}, {6, 2, 6}, {0, 0, 0}, {10, 3, 10}, {25, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", read " << c.readFirst);
        CountingSource source;
        {
            FReadStream window(&source, c.length);
            char buffer[8];
            if (c.readFirst > 0) {
                ASSERT_EQ(window.readBytes(buffer, c.readFirst), c.readFirst);
            }
        }
        EXPECT_EQ(source.tell(), c.after);
    }
}

TEST(ReadStream, SkippingStopsWhenTheSourceEnds)
{
    // A damaged length far beyond the source: skipping ends at the source's end at once
    // instead of asking 64 bytes at a time for 2^31 bytes.
    CountingSource source;
    {
        FReadStream window(&source, 0x7FFFFFFF);
        int32_t value = 0;
        EXPECT_TRUE(window.getInt(value));
        source.reads = 0;
    }
    EXPECT_EQ(source.tell(), 10);
    EXPECT_LE(source.reads, 2);
}

TEST(ReadStream, TakesTheSwapFlagAndPassesPositionsToTheSource)
{
    CountingSource source;
    source.setSwapBytes(1);
    FReadStream window(&source, 4);
    EXPECT_EQ(window.swapBytes(), 1);
    int16_t value = 0;
    EXPECT_TRUE(window.getShort(value));
    EXPECT_EQ(value, 0x0102);  // big-endian
    EXPECT_EQ(window.tell(), 2);
    EXPECT_EQ(window.seek(5, 0), 5);
    EXPECT_EQ(source.tell(), 5);
    EXPECT_EQ(window.consumed(), 2);  // seeks do not count
    window.rewind();
    EXPECT_EQ(source.tell(), 0);
    EXPECT_EQ(window.writeBytes("ab", 2), 0);
    EXPECT_EQ(source.size(), 10);
}

TEST(ReadStream, ClonesAndSourcelessWindowsReadAndSkipNothing)
{
    CountingSource source;
    FReadStream window(&source, 6);
    {
        std::unique_ptr<FReadStream> copy(static_cast<FReadStream*>(window.clone()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->source(), &source);
        char byte = 0;
        EXPECT_EQ(copy->readBytes(&byte, 1), 0);
    }
    EXPECT_EQ(source.tell(), 0);  // the copy skipped nothing of the original's window

    FReadStream empty;
    char buffer[2] = {5, 5};
    EXPECT_EQ(empty.readBytes(buffer, 2), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(empty.tell(), 0);
}

TEST(StreamCounter, CountsWrittenBytesAndStoresNothing)
{
    FStreamCounter counter;
    EXPECT_EQ(counter.writeBytes(nullptr, 10), 10);
    EXPECT_EQ(counter.writeBytes("abcd", 4), 4);
    EXPECT_EQ(counter.tell(), 14);
    EXPECT_EQ(counter.count(), 14);
    EXPECT_EQ(counter.seek(3, 0), 0);
    EXPECT_EQ(counter.tell(), 14);
    char byte;
    EXPECT_EQ(counter.readBytes(&byte, 1), 0);
    counter.rewind();
    EXPECT_EQ(counter.tell(), 0);

    // It measures what the typed writes would store.
    counter.putString("abc");
    counter.putDouble(1.0);
    counter.putBool(true);
    EXPECT_EQ(counter.count(), FStream::stringSize("abc") + 8 + 2);
    EXPECT_EQ(counter.writeBytes(nullptr, 0x7FFFFFFF), 0);  // would pass 2^31 - 1
    EXPECT_EQ(counter.count(), 8 + 8 + 2);
}

}  // namespace
