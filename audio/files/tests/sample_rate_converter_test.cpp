/*
 * Checks a streaming sample rate converter in its quality mode, a filter reaching 32 frames to
 * either side, and its linear mode. Input goes in as interleaved blocks, and the converter keeps
 * the frames it still needs between calls, so the tests compare block-wise output with output made
 * in one piece, count what is held back, and restart streams by a reset or a new channel count.
 * Output buffers are sized by asking the converter for its maximum before the call. Other tests
 * measure accuracy, limiting, refused settings and memory use.
 */
#include "audio/files/sample_rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "audio/tests/allocation_count.h"
#include "framework/core/class_registry.h"

namespace {

using Samples = std::vector<int16_t>;

// A reproducible signal with every frequency in it, interleaved for `channels`.
Samples noise(int32_t frames, int32_t channels, uint32_t seed = 7)
{
    Samples s(static_cast<size_t>(frames) * channels);
    for (int16_t& v : s) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits are moved to the signed range and halved, giving -16384 to 16383. That
        // leaves room for a filter's overshoot, so limiting does not disturb the comparisons.
        v = static_cast<int16_t>((seed >> 16) - 32768u) / 2;
    }
    return s;
}

// Converts `input` in blocks of the given sizes (the last one repeated), all output joined.
Samples convert_in_blocks(ALSampleRateConverter& c, const Samples& input, int32_t channels, std::vector<int32_t> sizes)
{
    const int32_t frames = static_cast<int32_t>(input.size()) / channels;
    Samples out;
    size_t next = 0;
    for (int32_t done = 0; done < frames;) {
        // Past the end of the list the last size is used again: {1000, 1} means one block of 1000
        // frames and then single frames. The final block is cut to what remains.
        const int32_t n = std::min(frames - done, sizes[std::min(next++, sizes.size() - 1)]);
        // The block has room for the most the converter may produce; what it really made is
        // returned and appended alone, as the rest holds no output.
        Samples block(static_cast<size_t>(c.maxOutputFrames(n)) * channels);
        const int32_t made = c.convert(input.data() + static_cast<size_t>(done) * channels, block.data(), n, channels);
        EXPECT_LE(made, c.maxOutputFrames(n));
        out.insert(out.end(), block.begin(), block.begin() + static_cast<size_t>(made) * channels);
        done += n;
    }
    return out;
}

TEST(SampleRateConverter, UnityRatioPassesTheSignalUnchangedHoldingBackOneWing)
{
    for (int32_t channels : {1, 2}) {
        ALSampleRateConverter c(channels, 44100, 44100, 1);
        ASSERT_EQ(c.ratio(), 1.0);
        const Samples in = noise(1000, channels);
        Samples out(static_cast<size_t>(c.maxOutputFrames(1000)) * channels);
        // An output needs 32 input frames after its position, so the last 32 of 1000 cannot be
        // finished yet and 968 come out.
        ASSERT_EQ(c.convert(in.data(), out.data(), 1000, channels), 1000 - 32) << channels;
        out.resize(in.size() - 32 * channels);
        EXPECT_EQ(out, Samples(in.begin(), in.end() - 32 * channels)) << channels;
        // Later blocks give as many frames as they take, the held-back ones first.
        const Samples more = noise(500, channels, 99);
        Samples next(static_cast<size_t>(c.maxOutputFrames(500)) * channels);
        // The 500 frames are the 32 kept from the first block and 468 of the new one, whose own
        // last 32 are now held back.
        ASSERT_EQ(c.convert(more.data(), next.data(), 500, channels), 500);
        EXPECT_TRUE(std::equal(in.end() - 32 * channels, in.end(), next.begin())) << channels;
        EXPECT_TRUE(std::equal(more.begin(), more.end() - 32 * channels, next.begin() + 32 * channels)) << channels;

        // A reset starts a new stream: the same block gives the same output again.
        c.reset();
        // Room for the full 1000 frames, although 968 are made.
        Samples again(out.size() + 32 * channels);
        ASSERT_EQ(c.convert(in.data(), again.data(), 1000, channels), 1000 - 32);
        again.resize(out.size());
        EXPECT_EQ(again, out);
    }
}

TEST(SampleRateConverter, BlocksOf2048At44100To48000YieldTheRateOfOutput)
{
    // Linear mode needs just the next neighbour, so it keeps back one frame where the filter keeps
    // 32.
    const struct {
        int32_t quality;
        int32_t heldBack;   // input frames the first block keeps back
    } cases[] = {{1, 32}, {0, 1}};
    for (const auto& m : cases) {
        ALSampleRateConverter c(2, 44100, 48000, m.quality);
        const Samples in = noise(2048, 2);
        Samples out(static_cast<size_t>(c.maxOutputFrames(2048)) * 2);
        int64_t total = 0;
        for (int32_t block = 1; block <= 60; ++block) {
            // The same block is fed again and again, since this test looks at frame counts and not
            // at the signal.
            const int32_t made = c.convert(in.data(), out.data(), 2048, 2);
            // 2048 x 48000 / 44100 is 2229.12, so a block makes 2229 frames and now and then one
            // more. The first block is left out because of the frames held back: in quality mode
            // it yields about 2194.
            if (block > 1) {
                EXPECT_TRUE(made == 2229 || made == 2230) << "block " << block << ": " << made;
            }
            total += made;
            // The running total is compared, not the single block, so a small rounding error
            // repeated in every block would add up and be found.
            const double expected = (block * 2048.0 - m.heldBack) * 48000.0 / 44100.0;
            EXPECT_LE(std::abs(static_cast<double>(total) - expected), 1.0) << "block " << block << " quality " << m.quality;
        }
    }
}

// Split anywhere, the stream converts to the same output as in one piece; a quality call of
// more than one history buffer's frames goes through in pieces with the same result.
TEST(SampleRateConverter, BlocksJoinWithoutSeams)
{
    const struct {
        int32_t channels;
        double source, target;
        int32_t quality;
    } converters[] = {{1, 44100, 48000, 1}, {2, 44100, 48000, 1}, {2, 48000, 22050, 1},
                      {1, 44100, 48000, 0}, {2, 32000, 96000, 0}, {2, 96000, 44100, 0}};
    // The sizes include first blocks shorter than the 32-frame wing, such as 5 and then 20 frames,
    // or 31 and then 1, where the converter has to collect input before it can produce quality
    // output.
    const std::vector<int32_t> splits[] = {{20000}, {8192, 8192, 3616}, {1000, 1}, {5, 20, 3000}, {31, 1, 4096}, {777}};
    for (const auto& k : converters) {
        const Samples in = noise(20000, k.channels);
        ALSampleRateConverter whole(k.channels, k.source, k.target, k.quality);
        const Samples reference = convert_in_blocks(whole, in, k.channels, {20000});
        ASSERT_GT(reference.size(), 0u);
        for (const auto& split : splits) {
            // A converter carries its history along, so a fresh one is needed for each split.
            ALSampleRateConverter c(k.channels, k.source, k.target, k.quality);
            EXPECT_EQ(convert_in_blocks(c, in, k.channels, split), reference)
                << k.source << "->" << k.target << " quality " << k.quality << " first block " << split[0];
        }
    }
}

TEST(SampleRateConverter, OutOfRangeRatiosAndOtherChannelCountsMakeNothing)
{
    const Samples in = noise(4096, 2);
    Samples out(20000 * 2);
    for (int32_t quality : {0, 1}) {
        // The ratio is source / target and must lie between 0.01 and 100. These give 0.005, 150,
        // zero and a division by zero, one for each way to leave the range.
        for (const auto& [source, target] : {std::pair{220.5, 44100.0}, {44100.0 * 150, 44100.0}, {0.0, 44100.0}, {44100.0, 0.0}}) {
            ALSampleRateConverter c(2, source, target, quality);
            EXPECT_FALSE(c.isActive()) << source << "->" << target;
            // Repeated calls show that an inactive converter stays inactive and does not start
            // after some input.
            for (int call = 0; call < 3; ++call) EXPECT_EQ(c.convert(in.data(), out.data(), 4096, 2), 0);
        }
        // The limits themselves are allowed.
        EXPECT_TRUE(ALSampleRateConverter(1, 441, 44100, quality).isActive());
        // 4410000 / 44100 is exactly 100, and the line before gives 0.01.
        EXPECT_TRUE(ALSampleRateConverter(1, 4410000, 44100, quality).isActive());
        ALSampleRateConverter c(2, 44100, 48000, quality);
        // The channel count passed must be the converter's own; a refused call returns 0 and
        // leaves the converter usable, as the last call shows.
        EXPECT_EQ(c.convert(in.data(), out.data(), 4096, 3), 0);
        EXPECT_EQ(c.convert(in.data(), out.data(), 4096, 0), 0);
        EXPECT_GT(c.convert(in.data(), out.data(), 4096, 2), 0);
    }
}

TEST(SampleRateConverter, FullScaleSquareIsLimitedNeverWrapped)
{
    constexpr int32_t kFrames = 4000, kHalfPeriod = 100;
    Samples in(kFrames);
    // The first 100 frames are high, the next 100 low, and so on, with jumps over the whole 16-bit
    // range that make the filter overshoot.
    for (int32_t n = 0; n < kFrames; ++n) in[n] = (n / kHalfPeriod) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    ALSampleRateConverter c(1, 44100, 48000, 1);
    Samples out(static_cast<size_t>(c.maxOutputFrames(kFrames)));
    const int32_t made = c.convert(in.data(), out.data(), kFrames, 1);
    ASSERT_GT(made, 3000);
    // The extremes are reached exactly, which shows that values were cut at the limit and not
    // merely kept below it.
    EXPECT_EQ(*std::max_element(out.begin(), out.begin() + made), 32767) << "the overshoot is limited";
    EXPECT_EQ(*std::min_element(out.begin(), out.begin() + made), -32768);
    for (int32_t j = 0; j < made; ++j) {
        const double at = j * c.ratio();   // the input position output j is centred on
        // A jump lies halfway between two frames, for example at 99.5, and adding 0.5 moves it to
        // a multiple of 100. The remainder is then the signed distance to the nearest jump:
        // position 97 gives 97.5 and a distance of 2.5. The start of the stream counts as a jump
        // too.
        const double fromEdge = std::abs(std::remainder(at + 0.5, kHalfPeriod));
        // Within a quarter frame of a jump the curve crosses zero and either sign would be right.
        if (fromEdge < 0.25) continue;
        // Position 97 gives 97 / 100 = 0, an even half period, so the output must be high.
        const bool high = (static_cast<int32_t>(std::floor(at + 0.5)) / kHalfPeriod) % 2 == 0;
        // A wrapped overshoot, next to an edge, would take the other sign.
        const int32_t least = fromEdge >= 4 ? 28000 : 1;
        if (high) EXPECT_GE(out[j], least) << j;
        else EXPECT_LE(out[j], -least) << j;
    }
}

// A 1 kHz sine through quality mode against the ideal sine at the output's times.
TEST(SampleRateConverter, SineStaysWithin80DecibelsOfTheIdeal)
{
    const struct {
        double source, target;
    } rates[] = {{44100, 48000}, {48000, 44100}, {22050, 44100}};
    for (const auto& r : rates) {
        // 30000 stays below full scale, so limiting adds no error to the measurement.
        constexpr double kAmplitude = 30000, kHz = 1000;
        const int32_t frames = static_cast<int32_t>(r.source);   // one second
        Samples in(static_cast<size_t>(frames) * 2);
        for (int32_t n = 0; n < frames; ++n) {
            const double phase = 2 * std::numbers::pi * kHz * n / r.source;
            in[2 * n] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
            // The second channel is a quarter period apart from the first, so mixed-up channels
            // would give a large error.
            in[2 * n + 1] = static_cast<int16_t>(std::lround(-kAmplitude * std::cos(phase)));
        }
        ALSampleRateConverter c(2, r.source, r.target, 1);
        const Samples out = convert_in_blocks(c, in, 2, {2048});
        const int32_t made = static_cast<int32_t>(out.size()) / 2;
        // One second of input should give about a second of output; one percent is allowed for the
        // frames still held back.
        ASSERT_GT(made, r.target * 0.99);
        double error = 0, signal = 0;
        for (int32_t j = 100; j < made - 100; ++j) {   // past the edges of the stream
            // Output j is compared with the sine at time j / target, so a delay added by the
            // converter would count as error.
            const double phase = 2 * std::numbers::pi * kHz * (j / r.target);
            const double left = kAmplitude * std::sin(phase), right = -kAmplitude * std::cos(phase);
            error += std::pow(out[2 * j] - left, 2) + std::pow(out[2 * j + 1] - right, 2);
            signal += left * left + right * right;
        }
        // Both sums are energies, hence the factor 10. At -80 dB the error's energy is a
        // hundred-millionth of the signal's, an average deviation of about one ten-thousandth in
        // amplitude.
        const double db = 10 * std::log10(error / signal);
        EXPECT_LT(db, -80.0) << r.source << "->" << r.target;
    }
}

// Linear outputs lie on the straight line between neighbours, carried across blocks, cut
// toward zero.
TEST(SampleRateConverter, LinearModeInterpolatesAndTruncatesTowardZero)
{
    // The ratios are 0.5, 1.25, 2.5 and 2, which binary fractions hold exactly, so the expected
    // values carry no rounding error. The steepest ramp ends at 8 x 399 x 2 = 6384, well inside 16
    // bits.
    const struct {
        double source, target;
        int32_t slope;
    } cases[] = {{22050, 44100, -3}, {44100, 35280, 8}, {110250, 44100, 8}, {88200, 44100, -5}};
    for (const auto& k : cases) {
        for (int32_t channels : {1, 2}) {
            Samples in(static_cast<size_t>(400) * channels);
            // The second channel rises twice as fast as the first, so that the two can be told
            // apart.
            for (int32_t n = 0; n < 400; ++n)
                for (int32_t ch = 0; ch < channels; ++ch) in[n * channels + ch] = static_cast<int16_t>(k.slope * n * (ch + 1));
            ALSampleRateConverter c(channels, k.source, k.target, 0);
            const Samples out = convert_in_blocks(c, in, channels, {7, 13});
            const int32_t made = static_cast<int32_t>(out.size()) / channels;
            EXPECT_GE(made, static_cast<int32_t>(398 / c.ratio()));
            // With slope -3 and ratio 0.5, output 1 of the first channel lies at -1.5 and must
            // become -1; rounding down would give -2.
            for (int32_t j = 0; j < made; ++j)
                for (int32_t ch = 0; ch < channels; ++ch)
                    ASSERT_EQ(out[j * channels + ch], static_cast<int16_t>(std::trunc(k.slope * (ch + 1) * j * c.ratio())))
                        << k.source << "->" << k.target << " channels " << channels << " frame " << j;
        }
    }
}

TEST(SampleRateConverter, RegisteredClassMakesAMonoLinearConverterAndCountsChange)
{
    ASSERT_NE(gClassRegistry, nullptr);
    // An object made by name has no constructor arguments, so the values checked below are its
    // defaults. The caller owns it and deletes it through the base class.
    CmObject* made = gClassRegistry->newInstance("ALSampleRateConverter");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->isKindOf("CmObject"));
    auto* c = static_cast<ALSampleRateConverter*>(made);
    EXPECT_EQ(c->channelCount(), 1);
    EXPECT_EQ(c->sourceRate(), 44100);
    EXPECT_EQ(c->targetRate(), 48000);
    EXPECT_FALSE(c->isQuality());
    delete made;

    // A quality converter made stereo converts both channels of a fresh stream.
    ALSampleRateConverter q(1, 44100, 44100, 1);
    const Samples mono = noise(200, 1);
    Samples out(2 * 220);
    ASSERT_EQ(q.convert(mono.data(), out.data(), 200, 1), 200 - 32);
    q.setChannelCount(2);
    EXPECT_EQ(q.channelCount(), 2);
    const Samples stereo = noise(200, 2);
    // Without a restart the 32 mono frames still held would come first and 200 frames would be
    // made.
    ASSERT_EQ(q.convert(stereo.data(), out.data(), 200, 2), 200 - 32) << "reset by the new count";
    // 64 samples are the 32 held-back frames in two channels.
    EXPECT_TRUE(std::equal(stereo.begin(), stereo.end() - 64, out.begin()));
    // A copy has the same rates and starts its own stream.
    ALSampleRateConverter copy(q);
    Samples copied(2 * 220);
    // A history copied from q would give 200 frames here; 168 shows that the copy begins empty.
    ASSERT_EQ(copy.convert(stereo.data(), copied.data(), 200, 2), 200 - 32);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * 168, copied.begin()));
}

TEST(SampleRateConverter, ConvertingAllocatesNothing)
{
    for (int32_t quality : {0, 1}) {
        ALSampleRateConverter c(2, 44100, 48000, quality);
        const Samples in = noise(10000, 2);
        Samples out(static_cast<size_t>(c.maxOutputFrames(10000)) * 2);
        // The count is taken after the converter and both buffers exist, so it covers the
        // conversions alone, the very first one included.
        const uint64_t before = thread_allocations();
        // The long block has more frames than one history buffer, so working in pieces must not
        // allocate either.
        EXPECT_GT(c.convert(in.data(), out.data(), 10000, 2), 10000);
        EXPECT_GT(c.convert(in.data(), out.data(), 2048, 2), 2048);
        EXPECT_EQ(thread_allocations(), before) << "quality " << quality;
    }
}

}  // namespace
