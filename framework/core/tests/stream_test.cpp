/*
 * Tests the byte format and the failure behaviour of the streams. A table of typed cases pairs
 * each write with the read that must give the value back, and the same table drives the round
 * trip, the comparison with a stream that has only byte operations, and the run over damaged
 * input. Other tests pin down exact bytes, texts, arrays, raw blocks and copying. Values are
 * stored back to back without tags, so reads must follow the order of the writes, with the same
 * swap flag, after a rewind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "framework/core/read_stream.h"
#include "framework/core/stream_counter.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies everything the stream holds, wherever its position stands, so no rewind is needed first.
Bytes contentOf(const FMemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

// A stream over a copy of the bytes, so that the test's vector may go away.
struct Source {
    // The stream points into the member bytes, so bytes must stay declared before stream. The
    // this-> is needed because the parameter of the same name has already been moved from.
    explicit Source(Bytes bytes) : bytes(std::move(bytes)), stream(this->bytes.data(), int32_t(this->bytes.size())) {}
    Bytes bytes;
    FMemoryStream stream;
};

TEST(Stream, ClassesAreRegisteredUnderTheStreamBase)
{
    struct Case {
        const char* name;
        const char* base;
        bool creatable;
    };
    const Case cases[] = {
        {"FStream", "FShared", false},
        {"FMemoryStream", "FStream", true},
        {"FReadStream", "FStream", true},
        {"FStreamCounter", "FStream", true},
        {"FFileStream", "FStream", true},
    };
    ASSERT_NE(gClassRegistry, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FClass* record = gClassRegistry->find(c.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), c.base);
        EXPECT_EQ(record->version(), 0);
        CmObject* made = gClassRegistry->newInstance(c.name);
        // The abstract base is registered too, but newInstance() gives null for it.
        EXPECT_EQ(made != nullptr, c.creatable);
        if (made != nullptr) {
            EXPECT_TRUE(made->isKindOf("FStream"));
            EXPECT_EQ(made->refCount(), 1);
            made->release();
        }
    }
}

// One value of each type through its checked write and read.
struct TypedCase {
    const char* name;
    std::function<bool(FStream&)> put;
    std::function<bool(FStream&)> getAndCompare;  // true when the read value is the written one
    // The size in the stream, which can differ from sizeof: a bool takes 2 bytes.
    int32_t bytes;
};

// Binds a pair of FStream members and a value into one case. T is deduced from all three, so the
// value must have the exact parameter type; that is why the table writes int16_t(-12345) and not a
// bare -12345. The lambdas capture by copy, so they stay valid after this function returns.
template <class T>
TypedCase typed(const char* name, bool (FStream::*put)(T), bool (FStream::*get)(T&), T value, int32_t bytes)
{
    return {name, [=](FStream& s) { return (s.*put)(value); },
            [=](FStream& s) {
                T read{};
                if (!(s.*get)(read))
                    return false;
                if constexpr (std::is_floating_point_v<T>)
                    return std::memcmp(&read, &value, sizeof(T)) == 0;  // NaN and -0.0 bit for bit
                else
                    return read == value;
            },
            bytes};
}

// The entries add up to 66 bytes. The order matters to the cut-short test, which expects exactly
// the last entry to fail.
std::vector<TypedCase> typedCases()
{
    return {
        typed("bool true", &FStream::putBool, &FStream::getBool, true, 2),
        typed("bool false", &FStream::putBool, &FStream::getBool, false, 2),
        typed("char", &FStream::putChar, &FStream::getChar, char(-100), 1),
        typed("uchar", &FStream::putUChar, &FStream::getUChar, static_cast<unsigned char>(0xE9), 1),
        typed("short", &FStream::putShort, &FStream::getShort, int16_t(-12345), 2),
        typed("ushort", &FStream::putUShort, &FStream::getUShort, uint16_t(0xBEEF), 2),
        typed("int", &FStream::putInt, &FStream::getInt, std::numeric_limits<int32_t>::min(), 4),
        typed("uint", &FStream::putUInt, &FStream::getUInt, uint32_t(0xDEADBEEF), 4),
        typed("long", &FStream::putLong, &FStream::getLong, int32_t(-2), 4),
        typed("ulong", &FStream::putULong, &FStream::getULong, uint32_t(0x80000001), 4),
        typed("int64", &FStream::putInt64, &FStream::getInt64, int64_t(-0x123456789ABCDEF), 8),
        typed("uint64", &FStream::putUInt64, &FStream::getUInt64, uint64_t(0xFEDCBA9876543210), 8),
        typed("float", &FStream::putFloat, &FStream::getFloat, -1.5e-7f, 4),
        typed("float NaN", &FStream::putFloat, &FStream::getFloat, std::numeric_limits<float>::quiet_NaN(), 4),
        typed("double", &FStream::putDouble, &FStream::getDouble, 6.02214076e23, 8),
        typed("double -0", &FStream::putDouble, &FStream::getDouble, -0.0, 8),
    };
}

TEST(Stream, EveryTypedValueComesBackInEitherByteOrder)
{
    const std::vector<TypedCase> cases = typedCases();
    // Flag 0 stores the least significant byte first, 1 the most significant.
    for (int16_t swap : {int16_t(0), int16_t(1)}) {
        FMemoryStream stream;
        stream.setSwapBytes(swap);
        int32_t expectedSize = 0;
        // All values share one stream, so a write of the wrong length shows up in the size at once
        // and would also shift every later read.
        for (const TypedCase& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(c.put(stream));
            expectedSize += c.bytes;
            EXPECT_EQ(stream.size(), expectedSize);  // no padding, no tags
        }
        stream.rewind();
        for (const TypedCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (swap != 0 ? " big-endian" : " little-endian"));
            EXPECT_TRUE(c.getAndCompare(stream));
        }
        EXPECT_EQ(stream.tell(), expectedSize);
    }
}

// A stream with no direct window: every value goes through its byte operations.
class ByteOnlyStream : public FStream {
public:
    int32_t readBytes(void* buffer, int32_t count) override
    {
        // Limits the read to what is left: with 65 bytes, position 58 and a count of 8, 7 bytes
        // are copied and returned. The outer max turns a negative result into 0.
        const int32_t n = std::max(0, std::min(count, int32_t(bytes.size()) - at));
        std::memcpy(buffer, bytes.data() + at, std::size_t(n));
        at += n;
        return n;
    }
    int32_t writeBytes(const void* buffer, int32_t count) override
    {
        // Grows only when the write passes the end, so overwriting in the middle keeps the bytes
        // behind it.
        if (std::size_t(at + count) > bytes.size())
            bytes.resize(std::size_t(at + count));
        std::memcpy(bytes.data() + at, buffer, std::size_t(count));
        at += count;
        return count;
    }
    // The second argument is ignored: offset is taken as an absolute position.
    int32_t seek(int32_t offset, int32_t) override { return at = offset; }
    int32_t tell() override { return at; }
    void rewind() override { at = 0; }
    Bytes bytes;
    int32_t at = 0;
};

TEST(Stream, InlineValuesAreTheBytesOfTheByteOperations)
{
    const std::vector<TypedCase> cases = typedCases();
    for (int16_t swap : {int16_t(0), int16_t(1)}) {
        SCOPED_TRACE(swap);
        FMemoryStream memory;
        ByteOnlyStream plain;
        memory.setSwapBytes(swap);
        plain.setSwapBytes(swap);
        for (const TypedCase& c : cases) {
            ASSERT_TRUE(c.put(memory));
            ASSERT_TRUE(c.put(plain));
        }
        // Both routes must yield identical bytes, so a stream written by one can be read by the
        // other.
        EXPECT_EQ(contentOf(memory), plain.bytes);
        plain.rewind();
        for (const TypedCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(c.getAndCompare(plain));
        }
        // The last value's bytes cut short: the inline read falls back and fails like the other.
        Source cut(Bytes(plain.bytes.begin(), plain.bytes.end() - 1));
        cut.stream.setSwapBytes(swap);
        // Reads all but the last value. Of the 66 bytes 65 remain, and the first 15 values take 58
        // of them.
        for (std::size_t i = 0; i + 1 < cases.size(); ++i)
            ASSERT_TRUE(cases[i].getAndCompare(cut.stream));
        EXPECT_FALSE(cases.back().getAndCompare(cut.stream));
        // The last double finds 7 of its 8 bytes. The failed read still uses them up, so the
        // position ends at 65 and not back at 58.
        EXPECT_EQ(cut.stream.tell(), int32_t(plain.bytes.size()) - 1);
    }
}

TEST(Stream, WritesTheExactBytesOfEachOrder)
{
    struct Case {
        const char* name;
        int16_t swap;
        // A function rather than a value, so that a case can chain several writes or change the
        // flag between them.
        std::function<void(FStream&)> write;
        Bytes expected;
    };
    const Case cases[] = {
        {"long LE", 0, [](FStream& s) { s.putLong(0x01020304); },
         {0x04, 0x03, 0x02, 0x01}},  // least significant byte first
        {"long BE", 1, [](FStream& s) { s.putLong(0x01020304); },
         {0x01, 0x02, 0x03, 0x04}},  // most significant byte first
        {"bool LE", 0, [](FStream& s) { s.putBool(true); },
         {0x01, 0x00}},  // 16-bit 1
        {"bool BE", 1, [](FStream& s) { s.putBool(true); },
         {0x00, 0x01}},
        {"short LE", 0, [](FStream& s) { s.putShort(-2); },
         {0xFE, 0xFF}},  // two's complement
        {"float BE", 1, [](FStream& s) { s.putFloat(1.0f); },
         {0x3F, 0x80, 0x00, 0x00}},  // sign 0, exponent 127, mantissa 0
        {"double BE", 1, [](FStream& s) { s.putDouble(1.0); },
         {0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // exponent 1023
        {"double LE", 0, [](FStream& s) { s.putDouble(1.0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {"int64 LE", 0, [](FStream& s) { s.putInt64(0x0102030405060708); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},  // the eight bytes as one unit
        {"int64 BE", 1, [](FStream& s) { s.putUInt64(0x0102030405060708); },
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {"char BE", 1, [](FStream& s) { s.putChar('A'); },
         {0x41}},  // single bytes are never reordered
        {"null text", 0, [](FStream& s) { s.putString(nullptr); },
         {0x00, 0x00, 0x00, 0x00}},  // count 0, nothing more
        {"empty text", 0, [](FStream& s) { s.putString(""); },
         {0x01, 0x00, 0x00, 0x00,    // count 1
          0x00}},                    // the terminating zero
        {"abc LE", 0, [](FStream& s) { s.putString("abc"); },
         {0x04, 0x00, 0x00, 0x00,    // count 4: three letters and the zero
          0x61, 0x62, 0x63, 0x00}},  // 'a' 'b' 'c' zero, in order
        {"abc BE", 1, [](FStream& s) { s.writeString("abc"); },
         {0x00, 0x00, 0x00, 0x04,    // the count is swapped
          0x61, 0x62, 0x63, 0x00}},  // the text is not
        {"flag between values", 0, [](FStream& s) { s.writeShort(1); s.setSwapBytes(1); s.writeShort(1); },
         {0x01, 0x00,                // written little-endian
          0x00, 0x01}},              // then big-endian
        {"chained", 1, [](FStream& s) { s.writeBool(false).writeUShort(0xABCD).writeInt(-1) << 'z'; },
         {0x00, 0x00,                // false
          0xAB, 0xCD,                // 0xABCD
          0xFF, 0xFF, 0xFF, 0xFF,    // -1
          0x7A}},                    // 'z'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMemoryStream stream;
        stream.setSwapBytes(c.swap);
        // The flag is set before this call, because it affects only the values written after it.
        c.write(stream);
        EXPECT_EQ(contentOf(stream), c.expected);
    }
}

TEST(Stream, ReadsEveryNonzeroBooleanAsTrue)
{
    Source source({0x02, 0x00,   // 2, little-endian
                   0x00, 0x00}); // 0
    bool value = false;
    source.stream.readBool(value);
    EXPECT_TRUE(value);
    // Reuses the variable that is now true, so the read has to store false and not merely leave it
    // alone.
    source.stream.readBool(value);
    EXPECT_FALSE(value);
}

TEST(Stream, ShortReadFailsAndLeavesTheValue)
{
    Source source({0x01, 0x02, 0x03});  // three bytes of a four-byte value
    int32_t value = 77;
    // A value is assigned only when all its bytes arrived, so a caller's default survives a failed
    // read.
    EXPECT_FALSE(source.stream.getLong(value));
    EXPECT_EQ(value, 77);
    double d = 2.5;
    EXPECT_FALSE(source.stream.getDouble(d));
    EXPECT_EQ(d, 2.5);
    int16_t s = 5;
    source.stream.rewind();
    // The read... forms return the stream for chaining and not a result, so a failure shows only
    // in the value staying as it was.
    source.stream.readShort(s).readShort(s);  // the second read has one byte left: dropped
    // Bytes 01 02, least significant first, make 0x0201.
    EXPECT_EQ(s, 0x0201);
}

TEST(Stream, ReadsTextsAndRefusesDamagedCounts)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        const char* text;  // null: no text comes back
        int32_t position;  // where the stream stands afterwards
    };
    // Position 4 means that only the count was used, as for a negative one. When the count
    // promises more than there is, the rest is consumed: 4 count bytes and 2 letters give 6. A
    // text stored without its zero still comes back terminated, with 4 + 3 = 7 bytes read.
    const Case cases[] = {
        {"abc", {0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00, 'x'}, true, "abc", 8},
        {"null text reads nothing more", {0x00, 0x00, 0x00, 0x00, 'x'}, true, nullptr, 4},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'x'}, false, nullptr, 4},
        {"stored without its zero", {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, true, "abc", 7},
        {"count cut short", {0x04, 0x00, 0x00, 0x00, 'a', 'b'}, false, nullptr, 6},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}, false, nullptr, 7},  // 2^31 - 1
        {"count itself cut", {0x04, 0x00}, false, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(c.bytes);
        // Starts as a non-null dummy, so the null check below proves that getString() cleared the
        // pointer even when it failed.
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(source.stream.getString(text), c.ok);
        // The caller owns the returned array and must free it with delete[], which this does; null
        // is fine.
        std::unique_ptr<char[]> owned(text);
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.text);
        EXPECT_EQ(source.stream.tell(), c.position);
    }
}

TEST(Stream, LongTextCrossesTheFirstBlockIntact)
{
    std::string text(20000, 'q');
    // Different letters at 4095 and 4096 mark both sides of a 4096-byte edge, so a byte lost,
    // repeated or swapped there changes the text.
    text[4095] = 'x';
    text[4096] = 'y';
    text.back() = 'z';
    FMemoryStream stream;
    ASSERT_TRUE(stream.putString(text.c_str()));
    // 4 bytes of count, 20000 letters and the zero: 20005.
    EXPECT_EQ(stream.size(), FStream::stringSize(text.c_str()));
    stream.rewind();
    char* read = nullptr;
    stream.readString(read);
    std::unique_ptr<char[]> owned(read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read), text);
    EXPECT_EQ(FStream::stringSize("abc"), 8);  // what putString writes: count 4, then 4 bytes
    EXPECT_EQ(FStream::stringSize(nullptr), 4);
}

TEST(Stream, ArraysStopAtTheFirstElementThatFails)
{
    const int16_t shorts[] = {1, -1, 300};
    const double doubles[] = {0.5, -3.25};
    const uint32_t ulongs[] = {7, 0xFFFFFFFF};
    FMemoryStream stream;
    stream.setSwapBytes(1);
    ASSERT_TRUE(stream.putShorts(shorts, 3));
    ASSERT_TRUE(stream.putDoubles(doubles, 2));
    ASSERT_TRUE(stream.putULongs(ulongs, 2));
    EXPECT_EQ(stream.size(), 3 * 2 + 2 * 8 + 2 * 4);  // no count prefix
    stream.rewind();
    int16_t shortsBack[3] = {};
    double doublesBack[2] = {};
    // The 99 is a marker: only two values are stored, so the third slot must keep it.
    uint32_t ulongsBack[3] = {0, 0, 99};
    ASSERT_TRUE(stream.getShorts(shortsBack, 3));
    ASSERT_TRUE(stream.getDoubles(doublesBack, 2));
    // A failed array read is not undone: the elements before the failure are already in place, as
    // the checks below show.
    EXPECT_FALSE(stream.getULongs(ulongsBack, 3));  // two are stored
    EXPECT_EQ(std::vector<int16_t>(shortsBack, shortsBack + 3), std::vector<int16_t>(shorts, shorts + 3));
    EXPECT_EQ(doublesBack[1], -3.25);
    EXPECT_EQ(ulongsBack[1], 0xFFFFFFFFu);
    EXPECT_EQ(ulongsBack[2], 99u);
    // A null array is refused when an element is asked for, but accepted with a count of 0, where
    // nothing is touched.
    EXPECT_FALSE(stream.getInts(nullptr, 1));
    EXPECT_TRUE(stream.getInts(nullptr, 0));
}

TEST(Stream, BlocksMoveSizeTimesCountInOneCall)
{
    const int32_t values[] = {1, 2, 3};
    FMemoryStream stream;
    EXPECT_EQ(stream.writeBlock(values, 4, 3), 12);
    // The product would wrap to 0 in 32 bits, so it has to be judged in a wider type or before
    // multiplying.
    EXPECT_EQ(stream.writeBlock(values, 0x10000, 0x10000), 0);  // 2^32 bytes: refused
    EXPECT_EQ(stream.writeBlock(values, -4, 3), 0);
    stream.rewind();
    int32_t back[4] = {};
    // Unlike the get... calls, a block read reports the bytes moved and not success, so the caller
    // has to compare the count.
    EXPECT_EQ(stream.readBlock(back, 4, 4), 12);  // asks 16, gets what is there
    EXPECT_EQ(back[2], 3);
    // Moving 0 bytes succeeds even at the end, while asking for a single one fails.
    EXPECT_TRUE(stream.putBytes(values, 0));
    EXPECT_FALSE(stream.getBytes(back, 1));  // at the end
}

TEST(Stream, CopiesBetweenStreamsAndReportsAShortSource)
{
    Bytes bytes(21);
    // The values 1 to 21 are all different, so a block copied twice or out of order would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    Source source(bytes);
    FMemoryStream target;
    EXPECT_TRUE(target.copyFrom(source.stream, 21));
    EXPECT_EQ(contentOf(target), bytes);

    // Through a window of 10: the first block of 8 fits, the single bytes stop at its end.
    source.stream.rewind();
    FMemoryStream second;
    {
        FReadStream window(&source.stream, 10);
        // 12 is one block of 8 and 4 single bytes. The window has 2 left after the block, so 10
        // bytes arrive and the result is false; what was copied stays in the target.
        EXPECT_FALSE(window.copyTo(second, 12));
    }
    EXPECT_EQ(contentOf(second), Bytes(bytes.begin(), bytes.begin() + 10));
    // A negative count is refused, while 0 counts as a complete copy.
    EXPECT_FALSE(second.copyFrom(source.stream, -1));
    EXPECT_TRUE(second.copyFrom(source.stream, 0));
}

// Random and cut bytes through every typed read, as read by a program meeting a damaged file:
// reads may fail, but never run past the data, hang or keep a text longer than the data.
TEST(Stream, SurvivesRandomAndTruncatedInput)
{
    // A valid encoding of one of everything, to be cut at every length.
    FMemoryStream valid;
    for (const TypedCase& c : typedCases())
        c.put(valid);
    valid.putString("a text of some length");
    valid.putString(nullptr);
    // 66 bytes of typed values, 4 + 22 for the text and 4 for the null text: 96 bytes.
    const Bytes whole = contentOf(valid);

    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    std::vector<Bytes> inputs;
    // Runs up to and including the full size, so both the empty input and the uncut one are tried:
    // 97 inputs.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut)
        inputs.emplace_back(whole.begin(), whole.begin() + cut);
    for (int i = 0; i < 300; ++i) {
        // Lengths 0 to 63, so empty noise can occur as well.
        Bytes noise(random() % 64);
        for (unsigned char& b : noise)
            b = static_cast<unsigned char>(random());
        inputs.push_back(noise);
    }

    for (const Bytes& input : inputs) {
        for (int16_t swap : {int16_t(0), int16_t(1)}) {
            for (bool windowed : {false, true}) {
                Source source(input);
                source.stream.setSwapBytes(swap);
                // Shows only the first half of the input, so reads meet the window's end while the
                // source still has bytes.
                FReadStream window(&source.stream, int32_t(input.size() / 2));
                FStream& s = windowed ? static_cast<FStream&>(window) : source.stream;
                // Each round asks for at least 66 + 4 + 12 = 82 bytes, and no input is longer than
                // 96, so later rounds keep reading at the end, where calls must go on failing
                // quietly.
                for (int round = 0; round < 4; ++round) {
                    // The results are ignored: with damaged bytes both success and failure are
                    // acceptable.
                    for (const TypedCase& c : typedCases())
                        c.getAndCompare(s);
                    char* text = s.getString();
                    if (text != nullptr) {
                        // A damaged count may claim up to 2^31 - 1 bytes, but the text can hold no
                        // more than the input supplied.
                        EXPECT_LE(std::strlen(text), input.size());
                        delete[] text;
                    }
                    int32_t numbers[3];
                    s.getInts(numbers, 3);
                }
                // Checked on the source also when reading went through the window, since the
                // window takes its bytes from there.
                EXPECT_LE(source.stream.tell(), int32_t(input.size()));
            }
        }
    }
}

}  // namespace
