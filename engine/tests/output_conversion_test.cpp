/*
 * Checks the kernels that turn float port buffers into the bytes a driver port takes: scale, clip,
 * round, shift, pack. Tables of formats and samples run through convertWithFormat, while the
 * 16-bit kernels are also called directly. The expected bytes come from one 32-bit integer stage
 * whose upper bits form the narrower formats. Converting also raises the peak meters and clears
 * the source buffers, so a test must refill or copy its input before each call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/master/output_conversion.h"

namespace {

// At this scale 1.0 becomes 0x7FFE8000, so a 16-bit port, which takes the upper half, gets 0x7FFE
// and not 0x7FFF.
constexpr float kUnity = static_cast<float>(kSmPortScaleUnity);   // 2147385344.0f

// Converts one left sample (and the right sample) through the pair kernel of the format and
// answers the left port's bytes.
std::vector<uint8_t> convertOne(const SmPortFormat& format, float sample, float scale, bool vector = false) {
    float left[1] = {sample}, right[1] = {sample};
    // Four bytes hold the widest container. Narrower formats leave the rest at zero, so comparing
    // all four bytes below also catches a stray write on one side.
    uint8_t outL[4] = {}, outR[4] = {};
    float peakL = 0.0f, peakR = 0.0f;
    // Both sides share one scale, since the helper expects equal bytes from the left and right
    // ports.
    const SmPairScales scales{scale, scale, &peakL, &peakR};
    convertWithFormat(format, false, vector, left, right, outL, outR, 1, scales);
    EXPECT_EQ(std::memcmp(outL, outR, 4), 0);
    // The kernel must leave its source cleared.
    EXPECT_EQ(left[0], 0.0f);
    return {outL, outL + format.bytesPerSample()};
}

TEST(OutputConversion, EachPortFormatScalesClipsRoundsAndPacks) {
    struct Case {
        SmPortFormat format;
        float sample;
        float scale;
        std::vector<uint8_t> bytes;
        const char* what;
    };
    // Braces give container bits, right shift, float flag and big-endian flag, in that order.
    const SmPortFormat le16{16, 0, false, false}, be16{16, 0, false, true};
    const SmPortFormat le24{24, 0, false, false}, be24{24, 0, false, true};
    const SmPortFormat le32{32, 0, false, false}, be32{32, 0, false, true};
    // The shift applies to the signed 32-bit value before packing: 0x7FFE8000 >> 16 is 0x7FFE,
    // stored big-endian as 00 00 7F FE.
    const SmPortFormat le32s8{32, 8, false, false}, be32s16{32, 16, false, true}, le32s12{32, 12, false, false};
    const SmPortFormat flt{32, 0, true, false};
    // Integer clipping stops at 0x7FFFFF00 and 0x80000100, 256 short of -2^31 at the low end,
    // which is why the 24-bit low clip ends in 01. Rows with scale 1.0 make one unit the lowest
    // bit of the 32-bit word, so rounding shows directly.
    const Case cases[] = {
        {le16, 1.0f, kUnity, {0xFE, 0x7F}, "16-bit full scale is 0x7FFE"},
        {le16, 2.0f, kUnity, {0xFF, 0x7F}, "16-bit clips to 0x7FFF"},
        {le16, -2.0f, kUnity, {0x00, 0x80}, "16-bit clips to -32768"},
        {le16, 0.0f, kUnity, {0x00, 0x00}, "16-bit silence"},
        {be16, 1.0f, kUnity, {0x7F, 0xFE}, "16-bit big-endian"},
        {le24, 1.0f, kUnity, {0x80, 0xFE, 0x7F}, "24-bit upper three bytes"},
        {le24, -2.0f, kUnity, {0x01, 0x00, 0x80}, "24-bit low clip"},
        {be24, 2.0f, kUnity, {0x7F, 0xFF, 0xFF}, "24-bit big-endian high clip"},
        {le32, 1.0f, kUnity, {0x00, 0x80, 0xFE, 0x7F}, "32-bit all four bytes"},
        {le32, 2.0f, kUnity, {0x00, 0xFF, 0xFF, 0x7F}, "32-bit high clip 2^31 - 256"},
        {be32, -2.0f, kUnity, {0x80, 0x00, 0x01, 0x00}, "32-bit big-endian low clip"},
        {le32, 2.5f, 1.0f, {0x02, 0x00, 0x00, 0x00}, "half rounds to even (down)"},
        {le32, 3.5f, 1.0f, {0x04, 0x00, 0x00, 0x00}, "half rounds to even (up)"},
        {le32, -2.5f, 1.0f, {0xFE, 0xFF, 0xFF, 0xFF}, "negative half rounds to even"},
        {le32, -0.5f, 1.0f, {0x00, 0x00, 0x00, 0x00}, "minus a half rounds to zero"},
        {le32, 2.75f, 1.0f, {0x03, 0x00, 0x00, 0x00}, "nearest, not truncated"},
        {le32s8, 1.0f, kUnity, {0x80, 0xFE, 0x7F, 0x00}, "24 bits in a 32-bit word"},
        {le32s8, -2.0f, kUnity, {0x01, 0x00, 0x80, 0xFF}, "shift keeps the sign"},
        {be32s16, 1.0f, kUnity, {0x00, 0x00, 0x7F, 0xFE}, "16 bits in a big-endian word"},
        {le32s12, 2.0f, kUnity, {0xFF, 0xFF, 0x07, 0x00}, "20 bits in a 32-bit word"},
        {flt, 0.25f, 1.0f, {0x00, 0x00, 0x80, 0x3E}, "float passes through"},
        {flt, 1.5f, 1.0f, {0x00, 0x00, 0x80, 0x3F}, "float clips to 1.0"},
        {flt, -3.0f, 1.0f, {0x00, 0x00, 0x80, 0xBF}, "float clips to -1.0"},
        {flt, 0.5f, 0.5f, {0x00, 0x00, 0x80, 0x3E}, "float port gain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertOne(c.format, c.sample, c.scale), c.bytes) << c.what;
        // Little-endian 16-bit rows run again with the vector flag set and must give the same
        // bytes.
        if (c.format.containerBits == 16 && !c.format.bigEndian)
            EXPECT_EQ(convertOne(c.format, c.sample, c.scale, true), c.bytes) << c.what << " (vector)";
    }
    // Unity gain is stored as the float nearest to 32767 x 65535.
    EXPECT_EQ(kUnity, 2147385344.0f);
}

// Meters hold the highest scaled positive sample, not the largest magnitude: the right side
// contains -1.0, yet its peak comes from 0.5.
TEST(OutputConversion, MetersFollowPositivePeaksAndSourcesReadZeroAfterwards) {
    std::vector<float> left = {-0.5f, -1.0f, -0.25f, -0.75f, -0.1f};
    std::vector<float> right = {0.1f, 0.5f, -1.0f, 0.25f, 0.3f};
    int16_t outL[5], outR[5];
    float peakL = 0.0f, peakR = 0.0f;
    portOut16(left.data(), right.data(), outL, outR, 5, SmPairScales{kUnity, kUnity, &peakL, &peakR});
    EXPECT_EQ(peakL, 0.0f);   // negative samples only
    EXPECT_EQ(peakR, 0.5f * kUnity);
    // No input pair cancels out, so a zero sum shows that the sources were cleared.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(left[i] + right[i], 0.0f);
    EXPECT_EQ(outL[1], -32767);   // the arithmetic shift rounds -32766.5 down
}

TEST(OutputConversion, MonoSumsTheMainPairIntoBothPortsWithOneMeter) {
    // Half the range of a stereo port, because two full-scale sides add up to 2.0, and 2.0 x 2^30
    // already reaches the clip point.
    const float mono = static_cast<float>(kSmMonoScaleUnity);   // 2^30
    struct Case { SmPortFormat format; float scale; std::vector<uint8_t> first; const char* what; };
    const Case cases[] = {
        {{16, 0, false, false}, mono, {0x00, 0x30}, "16-bit: (0.25 + 0.5) x 2^30"},
        {{24, 0, false, true}, mono, {0x30, 0x00, 0x00}, "24-bit big-endian"},
        {{32, 0, false, false}, mono, {0x00, 0x00, 0x00, 0x30}, "32-bit"},
        {{32, 8, false, true}, mono, {0x00, 0x30, 0x00, 0x00}, "32-bit shifted big-endian"},
        {{32, 0, true, false}, 0.5f, {0x00, 0x00, 0xC0, 0x3E}, "float: halves of each side"},
    };
    for (const Case& c : cases) {
        // The first frame gives 0.75 x 2^30 = 0x30000000; the last sums to -2.0 and must not move
        // the meter.
        float left[3] = {0.25f, 0.0f, -1.0f}, right[3] = {0.5f, 0.0f, -1.0f};
        uint8_t outL[12] = {}, outR[12] = {};
        // The right peak starts at a different value, so the equality below holds only if the
        // kernel writes it too.
        float peakL = 0.0f, peakR = -1.0f;
        convertWithFormat(c.format, true, false, left, right, outL, outR, 3,
                          SmPairScales{c.scale, c.scale, &peakL, &peakR});
        const size_t n = static_cast<size_t>(c.format.bytesPerSample());
        EXPECT_EQ(std::vector<uint8_t>(outL, outL + n), c.first) << c.what;
        EXPECT_EQ(std::memcmp(outL, outR, 3 * n), 0) << c.what;
        EXPECT_EQ(peakL, 0.75f * c.scale) << c.what;
        EXPECT_EQ(peakR, peakL) << c.what;
        EXPECT_EQ(left[0] + right[0] + left[2] + right[2], 0.0f) << c.what;
    }
}

// The plain kernel serves as the reference: samples, peaks and cleared sources must agree exactly,
// without tolerance.
TEST(OutputConversion, VectorKernelMatchesThePlainKernelOnEveryFrameCount) {
    // 1, 3, 7 and 257 are not multiples of four, so they exercise leftover frames as well as full
    // groups.
    for (int32_t frames : {1, 3, 4, 7, 64, 257}) {
        std::vector<float> l1(frames), r1(frames);
        for (int32_t i = 0; i < frames; ++i) {
            // Halves of the 16-bit step, clip edges and both signs.
            l1[i] = (i % 9 - 4) * 0.37f + (i % 2 ? 0.5f / 32768.0f : 0.0f);
            // The right side has the opposite sign and, with half the scale below, stays under the
            // clip point (1.332 x 0.5), while the left side reaches 1.48 and clips.
            r1[i] = -l1[i] * 0.9f;
        }
        // Copied before the first call, which zeroes its sources.
        std::vector<float> l2 = l1, r2 = r1;
        std::vector<int16_t> aL(frames), aR(frames), bL(frames), bR(frames);
        float pa[2] = {0.0f, 0.0f}, pb[2] = {0.0f, 0.0f};
        portOut16(l1.data(), r1.data(), aL.data(), aR.data(), frames, SmPairScales{kUnity, 0.5f * kUnity, &pa[0], &pa[1]});
        portOut16Vector(l2.data(), r2.data(), bL.data(), bR.data(), frames,
                        SmPairScales{kUnity, 0.5f * kUnity, &pb[0], &pb[1]});
        EXPECT_EQ(aL, bL) << frames;
        EXPECT_EQ(aR, bR) << frames;
        EXPECT_EQ(pa[0], pb[0]) << frames;
        EXPECT_EQ(pa[1], pb[1]) << frames;
        EXPECT_EQ(l2, std::vector<float>(frames, 0.0f)) << frames;
        EXPECT_EQ(r2, std::vector<float>(frames, 0.0f)) << frames;
    }
}

}  // namespace
