/*
 * Checks the conversion between sample kinds and the in-place conversion of imported byte layouts.
 * Single values go through a helper that prefills the destination, so a test can see both the
 * converted bytes and those that must stay untouched; a second helper reads the result back as a
 * number. The other tests convert whole arrays out and back and compare them with the start.
 * Results are compared exactly, without a tolerance, since the chosen values have exact
 * representations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/files/sample_conversion.h"

namespace {

// One sample converted; the destination starts filled with 0xEE so that "unchanged" shows.
std::vector<uint8_t> convert_one(int16_t from, const void* sample, int16_t to)
{
    // Four bytes hold the widest kind used here; narrower results leave 0xEE behind them.
    std::vector<uint8_t> out(4, 0xEE);
    convert_samples(from, sample, to, out.data(), 1);
    return out;
}

template <typename T>
T as(const std::vector<uint8_t>& bytes)
{
    T v;
    // Copying avoids reading the bytes through a pointer of another type, and takes just the first
    // sizeof(T) of them.
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

TEST(SampleConversion, EdgeValues)
{
    int16_t low = -32768, high = 32767;
    EXPECT_EQ(as<float>(convert_one(kSample16, &low, kSampleFloat)), -1.0f);
    // The scale is 32768 in both directions, so the largest sample becomes 32767 / 32768 and stays
    // just below 1.
    EXPECT_EQ(as<float>(convert_one(kSample16, &high, kSampleFloat)), 0.999969482421875f);
    float half = 0.5f;
    EXPECT_EQ(as<int16_t>(convert_one(kSampleFloat, &half, kSample16)), 16384);
    // 0.5 x 8388608 is 0x400000, stored low byte first in three bytes; the fourth must not be
    // written.
    EXPECT_EQ(std::vector<uint8_t>(convert_one(kSampleFloat, &half, kSample24)), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0xEE}));
    uint8_t minus_one[3] = {0xFF, 0xFF, 0xFF};
    // The sign has to be extended into the fourth byte, or the result would be 16777215.
    EXPECT_EQ(as<int32_t>(convert_one(kSample24, minus_one, kSample24In32)), -1);
    EXPECT_EQ(as<int16_t>(convert_one(kSample24, minus_one, kSample16)), -1);
    int8_t most_negative = -128;
    EXPECT_EQ(as<int16_t>(convert_one(kSample8, &most_negative, kSample16)), -32768);
    // Widening shifts the value up: -128 x 65536 is -8388608, the lowest 24-bit value.
    EXPECT_EQ(as<int32_t>(convert_one(kSample8, &most_negative, kSample24In32)), -8388608);
    int16_t x = 0x1234;
    // Narrowing keeps the upper bits, here the upper byte of 0x1234.
    EXPECT_EQ(static_cast<uint8_t>(convert_one(kSample16, &x, kSample8)[0]), 0x12);
    int32_t wide = 0x123456;
    EXPECT_EQ(as<int16_t>(convert_one(kSample24In32, &wide, kSample16)), 0x1234);
    // Full scale and beyond is limited, not wrapped.
    for (float loud : {1.0f, 3.0f}) EXPECT_EQ(as<int16_t>(convert_one(kSampleFloat, &loud, kSample16)), 32767);
    float quiet = -3.0f;
    EXPECT_EQ(as<int16_t>(convert_one(kSampleFloat, &quiet, kSample16)), -32768);
}

TEST(SampleConversion, PairsWithoutAConversionLeaveTheDestination)
{
    float f = 0.25f;
    int16_t s = 100;
    const std::vector<uint8_t> untouched(4, 0xEE);
    EXPECT_EQ(convert_one(kSampleFloat, &f, kSample8), untouched);
    // Equal kinds are no exception for floats: the sample is not copied.
    EXPECT_EQ(convert_one(kSampleFloat, &f, kSampleFloat), untouched);
    EXPECT_EQ(convert_one(kSample16, &s, kSampleNone), untouched);
    EXPECT_EQ(convert_one(kSampleNone, &s, kSample16), untouched);
    EXPECT_EQ(convert_one(kSample24, &s, kSample8), untouched);
}

TEST(SampleConversion, SixteenBitsThroughWiderKindsComeBack)
{
    std::vector<int16_t> samples;
    // A step of 251 changes the low byte from sample to sample, so a lost or misplaced low byte
    // would show. The steps end at 32743, hence the highest value is added separately.
    for (int v = -32768; v < 32768; v += 251) samples.push_back(static_cast<int16_t>(v));
    samples.push_back(32767);
    auto n = static_cast<int32_t>(samples.size());
    for (int16_t wide : {kSample24, kSample24In32}) {
        // Four bytes a sample are enough for the packed three-byte kind as well as for the
        // four-byte one.
        std::vector<uint8_t> middle(samples.size() * 4);
        std::vector<int16_t> back(samples.size());
        convert_samples(kSample16, samples.data(), wide, middle.data(), n);
        convert_samples(wide, middle.data(), kSample16, back.data(), n);
        EXPECT_EQ(back, samples) << "kind " << wide;
    }
    std::vector<float> floats(samples.size());
    std::vector<int16_t> back(samples.size());
    convert_samples(kSample16, samples.data(), kSampleFloat, floats.data(), n);
    // Exact comparison is possible because 16 bits fit in a float's mantissa and dividing by a
    // power of two loses nothing.
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(floats[i], samples[i] / 32768.0f);
    convert_samples(kSampleFloat, floats.data(), kSample16, back.data(), n);
    EXPECT_EQ(back, samples);
}

// An imported file's bytes become the program's in place, a last incomplete sample left as it
// was; a second pass gives the file's bytes back.
TEST(SampleConversion, ImportedLayoutsConvertInPlace)
{
    // The 8-bit case flips the top bit, 0x00 becoming 0x80; the others reverse the bytes of a
    // sample. Five bytes hold two whole 16-bit samples or one 24-bit sample, and the rest stays.
    // Format 0 changes nothing.
    const struct {
        int16_t format;
        std::vector<uint8_t> file, own;
    } cases[] = {
        {kImportedUnsigned8, {0x00, 0x80, 0xFF}, {0x80, 0x00, 0x7F}},
        {kImportedBigEndian16, {0x12, 0x34, 0xFF, 0xFE, 0x77}, {0x34, 0x12, 0xFE, 0xFF, 0x77}},
        {kImportedBigEndian24, {0x01, 0x02, 0x03, 0x0A, 0x0B}, {0x03, 0x02, 0x01, 0x0A, 0x0B}},
        {0, {0x01, 0x02}, {0x01, 0x02}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = c.file;
        convert_imported_audio_format(bytes.data(), static_cast<int32_t>(bytes.size()), c.format);
        EXPECT_EQ(bytes, c.own) << "format " << c.format;
        // Flipping a bit and reversing bytes are their own inverses, so the same call leads back.
        convert_imported_audio_format(bytes.data(), static_cast<int32_t>(bytes.size()), c.format);
        EXPECT_EQ(bytes, c.file) << "format " << c.format;
    }
}

} // namespace
