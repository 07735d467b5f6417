/*
 * Checks how a driver's sample type number becomes a channel description, and how that description
 * steers conversion of the driver's samples to 16-, 24- or 32-bit little-endian integers. A
 * channel must be set up with setDriverFormat before convertSamplesInPlace reads it. Conversion
 * works within one buffer, so narrowing and widening need opposite directions of travel. The
 * tables hold samples as plain numbers, and bytesOf lays them out in the byte order and width
 * wanted. The last test calls the swapping and aligning kernels directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/driver/sample_format.h"

namespace {

TEST(SampleFormat, EachAcceptedDriverTypeGivesItsFieldsAndEveryOtherIsRefused) {
    struct Row { int32_t type; int16_t container, data, shift; bool bigEndian; SmSampleFormat format; };
    // The shift is the container size less the bits in use: 18 bits in a 32-bit word give 32 - 18
    // = 14. The 18- and 20-bit types still report 24 data bits, so the shift is what separates
    // them. Type 19 reports 33 data bits, which tells it apart from type 18, whose container,
    // shift and byte order are the same.
    const Row rows[] = {
        {0, 16, 16, 0, true, kSmInt16BE},     {1, 24, 24, 0, true, kSmInt24BE},
        {2, 32, 32, 0, true, kSmInt32BE},     {8, 32, 16, 16, true, kSmInt32BE16},
        {9, 32, 24, 14, true, kSmInt32BE18},  {10, 32, 24, 12, true, kSmInt32BE20},
        {11, 32, 24, 8, true, kSmInt32BE24},  {16, 16, 16, 0, false, kSmInt16LE},
        {17, 24, 24, 0, false, kSmInt24LE},   {18, 32, 32, 0, false, kSmInt32LE},
        {19, 32, 33, 0, false, kSmFloat32LE}, {24, 32, 16, 16, false, kSmInt32LE16},
        {25, 32, 24, 14, false, kSmInt32LE18}, {26, 32, 24, 12, false, kSmInt32LE20},
        {27, 32, 24, 8, false, kSmInt32LE24},
    };
    for (const Row& r : rows) {
        SmDriverChannel c;
        ASSERT_EQ(setDriverFormat(c, r.type), 1) << r.type;
        EXPECT_EQ(c.containerBits, r.container) << r.type;
        EXPECT_EQ(c.dataBits, r.data) << r.type;
        EXPECT_EQ(c.leftShift, r.shift) << r.type;
        EXPECT_EQ(c.bigEndian, r.bigEndian) << r.type;
        EXPECT_EQ(c.format, r.format) << r.type;
        EXPECT_EQ(c.plainLittleEndian, r.shift == 0 && !r.bigEndian) << r.type;
    }
    for (const int32_t refused : {3, 4, 7, 12, 15, 20, 23, 28, -1, 1000}) {
        SmDriverChannel c;
        // Given an accepted format first, so the checks below show that a refusal resets the
        // channel rather than leaving the earlier description in place.
        setDriverFormat(c, DravInt32MSB24);
        EXPECT_EQ(setDriverFormat(c, refused), 0) << refused;
        EXPECT_EQ(c.format, kSmFormatNone) << refused;
        EXPECT_EQ(c.leftShift, 0) << refused;
        EXPECT_FALSE(c.bigEndian) << refused;
    }
}

// Writes the low width bytes of each value and drops the rest. For 0x123456 at width 3, big-endian
// gives 12 34 56 and little-endian gives 56 34 12.
std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& values, int width, bool bigEndian) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int b = 0; b < width; ++b) out.push_back(uint8_t(v >> (8 * (bigEndian ? width - 1 - b : b))));
    return out;
}

// Copies the floats in the host's byte order, which matches the little-endian float type on a
// little-endian machine.
std::vector<uint8_t> floatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Meant for the three integer targets; everything but the 16- and 24-bit ones counts as 4 bytes.
int widthOf(SmSampleFormat f) { return f == kSmInt16LE ? 2 : f == kSmInt24LE ? 3 : 4; }

// Three samples each, so that a kernel that compacts or widens in place in the wrong
// direction overwrites a sample it has not read yet.
TEST(SampleFormat, InputsConvertInPlaceIntoEachTargetWidth) {
    struct Case {
        const char* what;
        int32_t type;
        std::vector<uint8_t> raw;
        SmSampleFormat target;
        std::vector<uint32_t> expected;
    };
    // Integers are moved to the top of a 32-bit word and then cut, not rounded. For 18 bits,
    // 0x1FFFF << 14 is 0x7FFFC000, whose top half is 0x7FFF, while 1 << 14 is 0x4000 and yields 0.
    // For floats, 0.5 * 32767.49999 is about 16383.7 and rounds to 16384. A value of 2.0 gives
    // about 65535, whose low 16 bits are 0xFFFF, so an over-range input comes out as -1.
    const Case cases[] = {
        {"16 LE needs nothing", 16, bytesOf({0x1234, 0x8000, 0x7FFF}, 2, false), kSmInt16LE, {0x1234, 0x8000, 0x7FFF}},
        {"16 BE is swapped", 0, bytesOf({0x1234, 0x8001, 0x00FF}, 2, true), kSmInt16LE, {0x1234, 0x8001, 0x00FF}},
        {"24 BE to 16", 1, bytesOf({0x123456, 0x800000, 0x7FFFFF}, 3, true), kSmInt16LE, {0x1234, 0x8000, 0x7FFF}},
        {"32 BE to 16", 2, bytesOf({0x12345678, 0x80000000, 0xFFFF0000}, 4, true), kSmInt16LE, {0x1234, 0x8000, 0xFFFF}},
        {"16 in BE word", 8, bytesOf({0x1234, 0xFFFF, 0x8000}, 4, true), kSmInt16LE, {0x1234, 0xFFFF, 0x8000}},
        {"16 in LE word", 24, bytesOf({0x00001234, 0x0000ABCD, 0x00000001}, 4, false), kSmInt16LE, {0x1234, 0xABCD, 0x0001}},
        {"18 in LE word, full scale", 25, bytesOf({0x1FFFF, 0x20000, 0x00001}, 4, false), kSmInt16LE, {0x7FFF, 0x8000, 0x0000}},
        {"20 in BE word to 24", 10, bytesOf({0x7FFFF, 0x80000, 0x00010}, 4, true), kSmInt24LE, {0x7FFFF0, 0x800000, 0x000100}},
        {"24 in LE word to 16", 27, bytesOf({0x123456, 0x800000, 0xFF0000}, 4, false), kSmInt16LE, {0x1234, 0x8000, 0xFF00}},
        {"24 in BE word to 32", 11, bytesOf({0x123456, 0x800000, 0x000001}, 4, true), kSmInt32LE, {0x12345600, 0x80000000, 0x00000100}},
        {"24 LE to 16", 17, bytesOf({0x123456, 0xFEDCBA, 0x0000FF}, 3, false), kSmInt16LE, {0x1234, 0xFEDC, 0x0000}},
        {"24 LE to 32, sign kept", 17, bytesOf({0x123456, 0x800000, 0xFFFFFF}, 3, false), kSmInt32LE, {0x12345600, 0x80000000, 0xFFFFFF00}},
        {"32 LE to 24", 18, bytesOf({0x12345678, 0x80000000, 0x000000FF}, 4, false), kSmInt24LE, {0x123456, 0x800000, 0x000000}},
        {"16 LE to 24", 16, bytesOf({0x1234, 0x8000, 0xFFFF}, 2, false), kSmInt24LE, {0x123400, 0x800000, 0xFFFF00}},
        {"16 LE to 32", 16, bytesOf({0x1234, 0x8000, 0x0001}, 2, false), kSmInt32LE, {0x12340000, 0x80000000, 0x00010000}},
        {"32 LE stays 32", 18, bytesOf({0x12345678, 1, 2}, 4, false), kSmInt32LE, {0x12345678, 1, 2}},
        // Floats round x (full scale + 0.49999) and wrap outside -1..1 instead of clipping.
        {"float to 16", 19, floatBytes({0.5f, 1.0f, -1.0f}), kSmInt16LE, {16384, 32767, 0x8001}},
        {"float to 16 wraps", 19, floatBytes({2.0f, 0.0f, -0.5f}), kSmInt16LE, {0xFFFF, 0, 0xC000}},
        {"float to 24", 19, floatBytes({0.5f, 1.0f, -1.0f}), kSmInt24LE, {0x400000, 0x7FFFFF, 0x800001}},
        {"float to 32", 19, floatBytes({0.5f, 1.0f, -1.0f}), kSmInt32LE, {0x40000000, 0x7FFFFFFF, 0x80000001}},
    };
    for (const Case& c : cases) {
        SmDriverChannel channel;
        ASSERT_EQ(setDriverFormat(channel, c.type), 1) << c.what;
        std::vector<uint8_t> buffer = c.raw;
        // That is 16 bytes: 12 for three samples at the widest layout, and 4 more whose last one
        // is checked as the guard.
        buffer.resize(4 * 3 + 4, 0xEE);   // room for every layout, and a guard beyond it
        // Success returns the same pointer, also when source and target layouts already agree.
        ASSERT_EQ(convertSamplesInPlace(channel, buffer.data(), 3, c.target), buffer.data()) << c.what;
        const std::vector<uint8_t> expected = bytesOf(c.expected, widthOf(c.target), false);
        // Compares just the converted samples. After narrowing, old source bytes may remain behind
        // them.
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + expected.size()), expected) << c.what;
        EXPECT_EQ(buffer.back(), 0xEE) << c.what;
    }
}

TEST(SampleFormat, OnlyTheThreeIntegerLayoutsAreTargets) {
    SmDriverChannel channel;
    setDriverFormat(channel, DravInt16LSB);
    uint8_t buffer[8] = {1, 2, 3, 4};
    // A refused target returns null, and the first byte shows that the buffer was left alone.
    EXPECT_EQ(convertSamplesInPlace(channel, buffer, 2, kSmFloat32LE), nullptr);
    EXPECT_EQ(convertSamplesInPlace(channel, buffer, 2, kSmInt16BE), nullptr);
    EXPECT_EQ(buffer[0], 1);
}

TEST(SampleFormat, KernelsSwapAndAlignAsGiven) {
    uint8_t three[] = {1, 2, 3, 4, 5, 6};
    swapBytesInPlace(three, 3, 2);
    EXPECT_EQ(std::vector<uint8_t>(three, three + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    uint8_t same[] = {1, 2, 3, 4};
    // Five bytes would overrun this 4-byte array, so the size has to be rejected before any
    // access.
    swapBytesInPlace(same, 5, 1);   // other sizes do nothing
    EXPECT_EQ(same[0], 1);
    // Three bytes out of a word holding 20 bits (shift 12).
    std::vector<uint8_t> words = bytesOf({0x00012345, 0x000FFFFF}, 4, false);
    // 0x00012345 << 12 is 0x12345000, and its upper three bytes are 0x123450. Results are packed 3
    // bytes apart although the words are 4 apart, so two words end up in the first 6 bytes.
    alignShiftedInPlace(words.data(), 12, 3, false, 2);
    EXPECT_EQ(std::vector<uint8_t>(words.begin(), words.begin() + 6), bytesOf({0x123450, 0xFFFFF0}, 3, false));
    std::vector<uint8_t> whole = bytesOf({0x00012345}, 4, true);
    // The flag describes the input order only. The big-endian word is read as 0x00012345, shifted
    // by 8 to 0x01234500 and written little-endian.
    alignShiftedInPlace(whole.data(), 8, 4, true, 1);
    EXPECT_EQ(whole, bytesOf({0x01234500}, 4, false));
}

}  // namespace
