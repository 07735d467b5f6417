/*
 * Exercises the parts that the quality engine is built from: the input ring addressed by absolute
 * position, the detector that finds attacks, the pitch tracker, and the correlator that looks for
 * the best splice lag. Each test feeds a synthetic signal whose answer is known beforehand, such
 * as a click at a fixed sample or a tail taken from a known offset. Noise comes from a fixed seed,
 * so runs are repeatable.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "stretch/analysers.h"
#include "stretch/input_ring.h"
#include "stretch/splice_scheduler.h"

namespace {

// The channel table points into the vector's own storage. Resizing the samples or copying the
// struct would leave it pointing at the wrong memory.
struct Mono {
    std::vector<float> samples;
    float* set[1];
    explicit Mono(size_t n) : samples(n) { set[0] = samples.data(); }
};

} // namespace

TEST(InputRing, ReadsByAbsolutePositionAcrossTheWrap)
{
    InputRing ring(1, 10);
    Mono in(9), out(9);
    for (int i = 0; i < 9; ++i)
        in.samples[size_t(i)] = float(i);
    ring.write(in.set, 0, 6);
    ring.write(in.set, 0, 9); // positions 6 .. 14 hold 0 .. 8, wrapping
    EXPECT_EQ(ring.total(), 15u);
    // Nine frames are asked for, but only positions 8 to 14 exist, so 7 are returned. Position 8
    // is the third frame of the second write, which has the value 2.
    EXPECT_EQ(ring.read(8, out.set, 0, 9), 7);
    EXPECT_EQ(out.samples[0], 2.0f);
    EXPECT_EQ(out.samples[6], 8.0f);
    EXPECT_EQ(ring.ahead(), 0u);
    EXPECT_EQ(ring.read(15, out.set, 0, 4), 0); // at exactly written
}

TEST(InputRing, RaisesItsErrorCodesOutsideItsSpan)
{
    InputRing ring(1, 10);
    Mono in(10), out(10);
    // A single write may hold at most one frame less than the ring's size: 10 is refused, 9 is
    // accepted.
    EXPECT_THROW(ring.write(in.set, 0, 10), ErrorCodes);
    ring.write(in.set, 0, 9);
    ring.write(in.set, 0, 9);
    // After 18 frames, position 19 lies beyond the end and throws, whereas a read at the end
    // itself returns 0 frames.
    EXPECT_THROW(ring.read(19, out.set, 0, 1), ErrorCodes);
    EXPECT_THROW(ring.read(7, out.set, 0, 1), ErrorCodes); // 11 frames back
    // Position 8 is exactly 10 frames back, the oldest one that can still be read.
    EXPECT_EQ(ring.read(8, out.set, 0, 1), 1);
}

TEST(TransientDetector, FindsAClickAndItsAttackStart)
{
    InputRing ring(1, 20000);
    TransientDetector detector(ring, 1);
    Mono in(8192);
    for (int i = 0; i < 8192; ++i)
        in.samples[size_t(i)] = 0.01f * float(std::sin(i * 0.05));
    // The click is a burst of 100 samples with alternating sign that fades to zero, standing far
    // above the quiet sine.
    for (int i = 4000; i < 4100; ++i)
        in.samples[size_t(i)] = (i % 2 ? 0.9f : -0.9f) * float(4100 - i) / 100.0f;
    ring.write(in.set, 0, 8192 - 1);
    detector.feed(in.set, 0, 8192);
    EXPECT_EQ(detector.frames(), 8192u / 64); // the first frame starts half full
    int64_t position = 0;
    float threshold = 80.0f;
    ASSERT_TRUE(detector.findNext(position, threshold, 0.99f));
    // The reported start may lie up to two hops of 64 before the click, but not after it, so that
    // a splice placed there does not cut into the attack.
    EXPECT_GE(position, 4000 - 128);
    EXPECT_LE(position, 4000);
    // Ten hops further on is at least sample 4512, past the end of the burst at 4100.
    int64_t later = position + 640;
    float high = 80.0f;
    EXPECT_FALSE(detector.findNext(later, high, 0.99f)); // nothing after the click
    EXPECT_LT(high, 80.0f);                              // the threshold decayed on the way
}

TEST(TransientDetector, AttackStartWalksBackAcrossTheHistoryStart)
{
    InputRing ring(1, 20000);
    TransientDetector detector(ring, 1);
    // Noise whose level doubles each hop: every frame is an onset of about half the next,
    // so the walk back from frame 313 (index 0) crosses to index 312.
    Mono in(64 * 314);
    uint32_t seed = 5;
    for (size_t i = 0; i < in.samples.size(); ++i) {
        int hop = int(i / 64);
        double level = hop < 300 ? 0.0 : 0.01 * std::pow(2.0, hop - 300);
        seed = seed * 1664525u + 1013904223u;
        in.samples[i] = float(level * (double(seed >> 8) / 16777216.0 - 0.5));
    }
    detector.feed(in.set, 0, int32_t(in.samples.size()));
    const int64_t frame = 313; // a multiple of K
    ASSERT_GT(detector.valueAt(frame), 0.0f);
    int64_t start = detector.attackStart(frame * 64);
    EXPECT_LT(start, frame * 64);
    // The walk back from the onset covers at most 7 frames.
    EXPECT_GE(start, (frame - 7) * 64);
}

TEST(PitchTracker, FollowsASawtoothPeriod)
{
    PitchTracker tracker(1, 44100, 20000);
    EXPECT_EQ(tracker.fftSize(), 2048);
    EXPECT_EQ(tracker.historyLength(), 44);
    Mono in(44100);
    const double period = 200.0; // 220.5 Hz
    for (size_t i = 0; i < in.samples.size(); ++i)
        in.samples[i] = float(std::fmod(double(i), period) / period - 0.5);
    // The blocks of 1024 do not divide the input evenly; the last one holds 68 frames.
    for (int at = 0; at < 44100; at += 1024)
        tracker.feed(in.set, at, std::min(1024, 44100 - at));
    int32_t p = tracker.periodAt(30000);
    EXPECT_NEAR(p, 200, 4);
}

TEST(SpliceScheduler, GrainAndThresholdFollowRhythm)
{
    // The grain shrinks as the rhythm setting rises, but not linearly: 1100 frames less from -5 to
    // 0, only 200 less from 0 to 5. It also scales with the rate, so 88200 Hz doubles 800 to 1600.
    EXPECT_EQ(SpliceScheduler::grainFor(44100, -5), 1900);
    EXPECT_EQ(SpliceScheduler::grainFor(44100, 5), 600);
    EXPECT_EQ(SpliceScheduler::grainFor(44100, 0), 800);
    EXPECT_EQ(SpliceScheduler::grainFor(88200, 0), 1600);
}

TEST(SpliceCorrelator, FindsTheLagOfARepeatedShape)
{
    InputRing ring(2, 20000);
    std::vector<float> l(6000), r(6000);
    uint32_t seed = 3;
    for (int i = 0; i < 6000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        l[size_t(i)] = r[size_t(i)] = float(seed >> 8) / 16777216.0f - 0.5f;
    }
    float* set[2] = {l.data(), r.data()};
    ring.write(set, 0, 6000);
    SpliceCorrelator correlator(2, 3000, 1900, true);
    correlator.setOverlap(500);
    correlator.setSearch(1000);
    // In noise only the true alignment correlates strongly, so the best lag must be 2300 - 2000 =
    // 300.
    correlator.correlate(ring, 2300, 2000); // the tail sits 300 frames into the candidates
    int32_t lags[6];
    float values[6];
    ASSERT_EQ(correlator.splitMaxima(6, lags, values), 6);
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (values[i] > values[best])
            best = i;
    EXPECT_EQ(lags[best], 300);
    EXPECT_GT(correlator.bestValue(), 0.0f);
    EXPECT_LE(correlator.worstValue(), 0.0f);
    correlator.setOverlap(3000);
    // Overlap and search together must fit the transform of 4096. The overlap is set first,
    // because the search is cut to what it leaves: 4096 - 3000 = 1096.
    correlator.setSearch(1900); // shrinks to fit 4096
    EXPECT_EQ(correlator.search(), 4096 - 3000);
}
