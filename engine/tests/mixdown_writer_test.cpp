// The mixdown sample writer: packing of every width, order and layout, clipping, and the rate
// conversion as one continuous stream across blocks, in place and into the spare buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/master/mixdown_writer.h"

namespace {

constexpr float kFullScale = 2147483648.0f;   // full scale onto the 32-bit range

struct Packed {
    int32_t frames;
    std::vector<uint8_t> first, second;
};

Packed write(std::vector<float> left, std::vector<float> right, int32_t bytes, bool mono, bool interleaved,
             bool little, bool unsignedBytes) {
    SmResampler state;
    Packed p{0, std::vector<uint8_t>(left.size() * 6 + 8, 0xAA), std::vector<uint8_t>(left.size() * 3 + 8, 0xAA)};
    SmMixdownBlock b;
    b.left = left.data();
    b.right = right.data();
    b.destination1 = p.first.data();
    b.destination2 = p.second.data();
    b.factorLeft = b.factorRight = mono ? kFullScale / 2 : kFullScale;
    b.frames = static_cast<int32_t>(left.size());
    b.bytesPerSample = bytes;
    b.mono = mono;
    b.interleaved = interleaved;
    b.littleEndian = little;
    b.unsignedBytes = unsignedBytes;
    p.frames = writeMixdownBlock(state, b);
    return p;
}

std::vector<uint8_t> head(const std::vector<uint8_t>& v, size_t n) { return {v.begin(), v.begin() + n}; }

TEST(MixdownWriter, PacksEachWidthOrderAndLayoutAndClipsAtFullScale) {
    // 0.5, then 1.5 x full scale (clipped to 2^31 - 256: 0x7FFFFF00), then -0.25.
    const std::vector<float> l = {0.5f, 1.5f, -0.25f}, r = {-0.5f, -1.5f, 0.25f};
    struct Case { int32_t bytes; bool mono, interleaved, little, unsignedBytes; std::vector<uint8_t> first, second; };
    const Case cases[] = {
        {2, false, true, true, false, {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0xE0, 0x00, 0x20}, {}},
        {2, false, true, false, false, {0x40, 0x00, 0xC0, 0x00, 0x7F, 0xFF, 0x80, 0x00, 0xE0, 0x00, 0x20, 0x00}, {}},
        // -1.5 x full scale clips to -(2^31 - 256): 0x80000100.
        {3, false, false, true, false, {0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xE0},
         {0x00, 0x00, 0xC0, 0x01, 0x00, 0x80, 0x00, 0x00, 0x20}},
        {3, false, true, false, false, {0x40, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x01,
                                        0xE0, 0x00, 0x00, 0x20, 0x00, 0x00}, {}},
        {1, false, true, true, false, {0x40, 0xC0, 0x7F, 0x80, 0xE0, 0x20}, {}},
        {1, false, true, true, true, {0xC0, 0x40, 0xFF, 0x00, 0x60, 0xA0}, {}},
        // Mono: the two sides summed at half the factor each: 0, 0, 0.
        {2, true, true, true, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {}},
    };
    for (const Case& c : cases) {
        const Packed p = write(l, r, c.bytes, c.mono, c.interleaved, c.little, c.unsignedBytes);
        EXPECT_EQ(p.frames, 3) << c.bytes;
        EXPECT_EQ(head(p.first, c.first.size()), c.first) << c.bytes << " bytes, little " << c.little;
        EXPECT_EQ(p.first[c.first.size()], 0xAA) << "nothing written past the samples";
        if (!c.second.empty()) EXPECT_EQ(head(p.second, c.second.size()), c.second);
    }
    // Silence in 8-bit unsigned is 0x80; 512 stereo frames of 16-bit interleaved are 2048 bytes.
    EXPECT_EQ(head(write({0.0f}, {0.0f}, 1, false, true, true, true).first, 2), (std::vector<uint8_t>{0x80, 0x80}));
    const Packed big = write(std::vector<float>(512, 0.1f), std::vector<float>(512, 0.1f), 2, false, true, true, false);
    EXPECT_EQ(big.frames, 512);
    EXPECT_NE(big.first[2047], 0xAA);
    EXPECT_EQ(big.first[2048], 0xAA);
    // Widths that are not 1, 2 or 3, and stereo without its second destination, write nothing.
    for (int32_t bytes : {0, 4, 33}) EXPECT_EQ(write(l, r, bytes, false, true, true, false).frames, 0) << bytes;
    SmResampler state;
    std::vector<float> a(l), bb(r);
    std::vector<uint8_t> out(64);
    SmMixdownBlock b;
    b.left = a.data();
    b.right = bb.data();
    b.destination1 = out.data();
    b.frames = 3;
    b.interleaved = false;
    EXPECT_EQ(writeMixdownBlock(state, b), 0);
}

// The stream x(t) = t sampled at the source rate: any linear interpolation of it is exact.
TEST(MixdownWriter, RateConversionIsOneStreamAcrossBlocksInPlaceOrIntoTheSpares) {
    struct Case { double source, target; int32_t blockFrames, blocks; };
    const Case cases[] = {{44100, 22050, 512, 6}, {44100, 32000, 300, 5}, {22050, 44100, 256, 4}, {44100, 48000, 100, 7},
                          {44100, 441, 2000, 3}};
    for (const Case& c : cases) {
        SmResampler state;
        const double ratio = c.source / c.target;
        std::vector<float> all;
        int32_t frames = 0;
        for (int32_t k = 0; k < c.blocks; ++k) {
            std::vector<float> left(c.blockFrames), right(c.blockFrames);
            for (int32_t i = 0; i < c.blockFrames; ++i) {
                left[i] = static_cast<float>(k * c.blockFrames + i);
                right[i] = -left[i];
            }
            const size_t spare = static_cast<size_t>(c.blockFrames * c.target / c.source) + 1;
            std::vector<float> spareLeft(spare + 1, 1e9f), spareRight(spare + 1, 1e9f);
            const bool up = c.target > c.source;
            const int32_t n = resampleBlock(state, left.data(), right.data(), up ? spareLeft.data() : left.data(),
                                            up ? spareRight.data() : right.data(), c.blockFrames, c.source, c.target);
            ASSERT_LE(static_cast<size_t>(n), up ? spare : static_cast<size_t>(c.blockFrames)) << c.target;
            EXPECT_NEAR(n, c.blockFrames / ratio, 1.0 / ratio + 1.0) << c.target;
            const std::vector<float>& outL = up ? spareLeft : left;
            const std::vector<float>& outR = up ? spareRight : right;
            for (int32_t i = 0; i < n; ++i) {
                all.push_back(outL[i]);
                EXPECT_EQ(outR[i], -outL[i]);
            }
            frames += n;
        }
        // Output o stands at stream position 1 + o x ratio, the previous sample (0) at position 0.
        for (int32_t o = 0; o < frames; ++o)
            EXPECT_NEAR(all[o], o * ratio, 1e-3 * (1 + o * ratio)) << c.source << " -> " << c.target << " at " << o;
    }
    // A ratio above 100 is refused, and refused again at the next block; a new run may set it.
    SmResampler state;
    std::vector<float> l(1000, 0.5f), r(1000, 0.5f);
    EXPECT_EQ(resampleBlock(state, l.data(), r.data(), l.data(), r.data(), 1000, 44100, 440), 0);
    EXPECT_EQ(state.ratio, 0.0);
    EXPECT_EQ(resampleBlock(state, l.data(), r.data(), l.data(), r.data(), 1000, 44100, 440), 0);
    EXPECT_EQ(resampleBlock(state, l.data(), r.data(), l.data(), r.data(), 1000, 44100, 0), 0);
    EXPECT_EQ(resampleBlock(state, l.data(), r.data(), l.data(), r.data(), 1000, 44100, 441), 10);
}

TEST(MixdownWriter, AHigherTargetRateNeedsTheSparesAndAWholeBlockIsResampledThenPacked) {
    SmResampler state;
    std::vector<float> left(100, 0.25f), right(100, -0.25f);
    std::vector<uint8_t> out(2048, 0xAA);
    SmMixdownBlock b;
    b.left = left.data();
    b.right = right.data();
    b.destination1 = out.data();
    b.factorLeft = b.factorRight = kFullScale;
    b.sourceRate = 22050;
    b.targetRate = 44100;
    b.frames = 100;
    EXPECT_EQ(writeMixdownBlock(state, b), 0) << "no spare buffers";
    std::vector<float> spareLeft(201), spareRight(201);
    b.spareLeft = spareLeft.data();
    b.spareRight = spareRight.data();
    const int32_t n = writeMixdownBlock(state, b);
    EXPECT_EQ(n, 198);   // positions 1, 1.5, ... 99.5 of the first block
    // After the ramp up from the previous sample (0), every frame is 0.25 / -0.25: 0x2000 / 0xE000.
    EXPECT_EQ(out[4 * 10 + 1], 0x20);
    EXPECT_EQ(out[4 * 10 + 3], 0xE0);
    EXPECT_EQ(out[4 * n], 0xAA);
    // Down to half the rate in place: half the frames.
    SmResampler down;
    std::vector<float> l2(512, 0.5f), r2(512, 0.5f);
    b.left = l2.data();
    b.right = r2.data();
    b.sourceRate = 44100;
    b.targetRate = 22050;
    b.frames = 512;
    EXPECT_EQ(writeMixdownBlock(down, b), 256);
}

}  // namespace
