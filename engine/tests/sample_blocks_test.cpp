/*
 * Checks the block routines that clear, copy, interleave, split and byte-swap sample memory, along
 * with the conversion between frame and byte counts. The parameterised tests run twice, because
 * the fixture sets the global vectorUnit switch before each test and puts the old value back
 * afterwards. They compare results byte by byte against simple loops, at lengths and offsets
 * chosen to leave a tail after the wide steps. The plain tests at the end use small hand-worked
 * data and run with whatever the switch holds at that moment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/disk/sample_blocks.h"
#include "engine/master/vector_unit.h"
#include "engine/tests/alloc_counter.h"

namespace {

// Every routine runs with the fast path off and, where the processor has it, on.
class SampleBlocks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Saved before the skip below, because TearDown also runs for a skipped test and would
        // otherwise store the initial false into the global switch.
        saved_ = vectorUnit.load();
        if (GetParam() && !detectVectorUnit()) GTEST_SKIP() << "no vector unit";
        vectorUnit.store(GetParam());
    }
    void TearDown() override { vectorUnit.store(saved_); }

private:
    bool saved_ = false;
};

// Gives neighbouring bytes different values, so a shifted or repeated copy shows up. Since 37 is
// odd, any 256 consecutive bytes are all distinct; the sequence starts 0xA5, 0x80.
std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(0xA5 ^ (i * 37));
    return v;
}

TEST_P(SampleBlocks, ZeroFillClearsExactlyTheGivenBytesAtAnyOffset) {
    // Lengths around the 4- and 32-byte steps, at offsets that break every alignment.
    for (int32_t bytes : {0, 1, 3, 4, 31, 32, 33, 35, 64, 67, 1000}) {
        for (int32_t offset : {0, 1, 3, 16}) {
            // The 8 spare bytes lie past the cleared range, so an overrun hits pattern bytes that
            // are compared with the untouched copy.
            std::vector<unsigned char> v = pattern(static_cast<std::size_t>(bytes) + offset + 8);
            const std::vector<unsigned char> before = v;
            zeroFill(v.data() + offset, bytes);
            for (std::size_t i = 0; i < v.size(); ++i) {
                // With 3 bytes at offset 1, indexes 1 to 3 must be zero and index 0 and everything
                // from 4 on must keep the pattern.
                const bool inside = i >= static_cast<std::size_t>(offset) && i < static_cast<std::size_t>(offset + bytes);
                ASSERT_EQ(v[i], inside ? 0 : before[i]) << bytes << " bytes at " << offset << ", byte " << i;
            }
        }
    }
    unsigned char guard = 7;
    // A negative length counts as nothing to do. Converted to an unsigned size it would become a
    // huge fill.
    zeroFill(&guard, -4);
    EXPECT_EQ(guard, 7);
}

TEST_P(SampleBlocks, CopyFillMatchesAPlainByteLoop) {
    for (int32_t bytes : {1, 5, 31, 32, 33, 35, 97, 4096 + 3}) {
        const std::vector<unsigned char> src = pattern(static_cast<std::size_t>(bytes) + 1);
        std::vector<unsigned char> dst(static_cast<std::size_t>(bytes) + 2, 0xEE);
        // The source starts one byte into its vector while the destination starts at the
        // beginning, so the two pointers never share an alignment. The byte at dst[bytes] keeps
        // its 0xEE unless the copy runs over.
        copyFill(src.data() + 1, dst.data(), bytes);
        for (int32_t i = 0; i < bytes; ++i) ASSERT_EQ(dst[i], src[i + 1]) << bytes << ", byte " << i;
        EXPECT_EQ(dst[bytes], 0xEE) << bytes << ": nothing past the end";
    }
}

TEST_P(SampleBlocks, CopyFillKeepsFloatEdgeValuesBitForBit) {
    // Nine floats make 36 bytes, one 32-byte step plus a 4-byte tail. The bytes are compared with
    // memcmp because == would reject an equal NaN and accept 0.0f in place of -0.0f.
    const float values[] = {std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f, -1.0f,
                            std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 1e-40f, 3.0f};
    float out[9];
    copyFill(values, out, sizeof values);
    EXPECT_EQ(std::memcmp(values, out, sizeof values), 0);
}

TEST_P(SampleBlocks, RoutinesOnTheAudioPathAllocateNothing) {
    std::vector<int16_t> inter(2 * 257), left(257), right(257);
    std::vector<unsigned char> block(1027);
    // The vectors above must exist before this scope opens, or their own heap use would be counted
    // against the routines.
    engine_test::AllocationScope scope;
    zeroFill(block.data(), 1027);
    copyFill(inter.data(), block.data(), 1026);
    splitStereo16(inter.data(), left.data(), right.data(), 257);
    joinStereo16(left.data(), right.data(), inter.data(), 257);
    // 256 frames of two 2-byte samples fill 1024 of the 1027 bytes in block, and the 256 four-byte
    // words reversed next cover the same 1024.
    joinStereo(left.data(), right.data(), block.data(), 2, 256);
    reverseWords(block.data(), 256);
    EXPECT_EQ(scope.heap(), 0u);
    EXPECT_EQ(scope.engineBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, SampleBlocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vector" : "Plain"; });

TEST(SampleBlockRoutines, SplitAndJoinStereo16AreInverseOnOddLengths) {
    const int16_t inter[] = {1, -1, 32767, -32768, 0, 5, 7, 9, -300, 300, 12, 13, 14, 15};
    // An odd count leaves a remainder for any loop that handles frames in pairs or larger powers
    // of two.
    const int32_t frames = 7;
    int16_t left[frames], right[frames], back[2 * frames];
    splitStereo16(inter, left, right, frames);
    for (int32_t i = 0; i < frames; ++i) {
        EXPECT_EQ(left[i], inter[2 * i]);
        EXPECT_EQ(right[i], inter[2 * i + 1]);
    }
    joinStereo16(left, right, back, frames);
    EXPECT_EQ(std::memcmp(back, inter, sizeof back), 0);
}

TEST(SampleBlockRoutines, JoinStereoInterleavesWholeSamplesOfEachSize) {
    const unsigned char left[] = {'a', 'b', 'c', 'g', 'h', 'i', 'm', 'n'};
    const unsigned char right[] = {'d', 'e', 'f', 'j', 'k', 'l', 'o', 'p'};
    struct Case { int32_t bytesPerSample, frames; const char* expected; };
    // Three-byte frames take abc then def, and next ghi then jkl. With four bytes the same input
    // regroups as abcg, defj, himn, klop. The longest result is 16 characters, so the zeroed
    // 32-byte output always ends in a terminator for the string comparison.
    const Case cases[] = {
        {3, 2, "abcdefghijkl"},
        {4, 2, "abcgdefjhimnklop"},
        {3, 1, "abcdef"},
    };
    for (const Case& c : cases) {
        char out[32] = {};
        joinStereo(left, right, out, c.bytesPerSample, c.frames);
        EXPECT_STREQ(out, c.expected) << c.bytesPerSample;
    }
    const int16_t l16[] = {0x1111, 0x3333}, r16[] = {0x2222, 0x4444};
    int16_t out16[4];
    joinStereo(l16, r16, out16, 2, 2);
    EXPECT_EQ(out16[0], 0x1111);
    EXPECT_EQ(out16[1], 0x2222);
    EXPECT_EQ(out16[3], 0x4444);
    // Sizes outside 2 to 4 are ignored, including 1. Size 8 would need 16 bytes for its single
    // frame, twice what out holds.
    for (int32_t size : {0, 1, 5, 8}) {
        char out[8] = "xxxxxxx";
        joinStereo(left, right, out, size, 1);
        EXPECT_STREQ(out, "xxxxxxx") << size << " bytes per sample writes nothing";
    }
}

TEST(SampleBlockRoutines, ReverseWordsSwapsTheBytesOfEachWordInPlace) {
    unsigned char b[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Two words from b + 1 cover indexes 1 to 8, so b[0] must stay 1.
    reverseWords(b + 1, 2);   // an unaligned start
    const unsigned char expected[] = {1, 5, 4, 3, 2, 9, 8, 7, 6};
    EXPECT_EQ(std::memcmp(b, expected, sizeof b), 0);
}

TEST(SampleBlockRoutines, FramesAndBytesConvertBothWays) {
    struct Case { int32_t bytes, bytesPerSample, channels, frames; };
    // Division drops an incomplete frame: 1001 bytes at 3 bytes and 2 channels is 1001 / 6, giving
    // 166. A zero sample size or channel count leaves the number undivided, as 600 bytes with size
    // 0 gives 600.
    const Case toFrames[] = {
        {0xC000, 2, 2, 12288}, {0xC000, 3, 1, 16384}, {0xC000, 4, 2, 6144}, {0xC000, 1, 0, 0xC000},
        {0xC000, 2, 3, 8192}, {1001, 3, 2, 166}, {7, 2, 1, 3}, {0, 3, 2, 0}, {600, 0, 1, 600},
    };
    for (const Case& c : toFrames)
        EXPECT_EQ(bytesToFrames(c.bytes, c.bytesPerSample, c.channels), c.frames)
            << c.bytes << "/" << c.bytesPerSample << "/" << c.channels;
    EXPECT_EQ(framesToBytes(12288, 2, 2), 0xC000);
    EXPECT_EQ(framesToBytes(16384, 3, 1), 0xC000);
    // Zero is not replaced by one in this direction: 5 * 3 * 0 stays 0.
    EXPECT_EQ(framesToBytes(5, 3, 0), 0);
}

}  // namespace
