/*
 * Tests the stages that samples pass through after or between splices: the resampler, the
 * crossfade at a splice and the formant corrector with its linear prediction. Table values and
 * lengths are compared with computed numbers, while longer signals are judged by their frequency
 * and energy, since filtering changes the individual samples. The streaming stages are fed in
 * several calls and then flushed, so state carried between calls is covered as well.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "stretch/formant_corrector.h"
#include "stretch/resampler.h"
#include "stretch/splice_fader.h"

namespace {

std::vector<float> monoSine(int n, double frequency, double rate)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = float(0.5 * std::sin(2 * M_PI * frequency * i / rate));
    return x;
}

// Frequency from the rising zero crossings over the middle of a buffer.
double zeroCrossingFrequency(const std::vector<float>& x, size_t from, size_t to, double rate)
{
    // The first crossing only marks the start, so the count is the number of whole periods between
    // the first and the last crossing.
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // The crossing is placed between two samples by linear interpolation. For -1 followed
            // by 3 the fraction is -1 / (-1 - 3) = 0.25, a quarter of a sample after the first.
            double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = at;
            else
                ++count;
            last = at;
        }
    // With fewer than two crossings there is no period to measure; the result is 0 and the
    // division is avoided.
    return count > 0 ? rate * count / (last - first) : 0.0;
}

} // namespace

TEST(Resampler, DesignFollowsTheRatio)
{
    struct Case {
        double ratio;
        int halfTaps;
        float cutoff;
    };
    // For ratio 2 the cutoff comes to about (0.9 - 0.225) / 2 = 0.3375. Ratios of 1 and below keep
    // 0.9.
    const Case cases[] = {{2.0, 11, float((0.9 - 0.75 * 0.29999995) / 2)}, {0.5, 11, 0.9f}, {1.0, 4, 0.9f}};
    for (const Case& c : cases) {
        Resampler r(1, c.ratio);
        EXPECT_EQ(r.halfTaps(), c.halfTaps) << c.ratio;
        EXPECT_FLOAT_EQ(r.cutoff(), c.cutoff) << c.ratio;
        EXPECT_FLOAT_EQ(r.table()[0], c.cutoff);
        // The table has 256 entries per tap and must end in exact zero: entry 2816 for 11 half
        // taps, entry 1024 for 4.
        EXPECT_EQ(r.table()[256 * c.halfTaps], 0.0f);
    }
}

TEST(Resampler, ProducesInputOverRatioFramesAtTheRightPitch)
{
    // The ratio is input frames per output frame. 8000 frames become 4000, 16000 and 6400, and the
    // pitch is multiplied by the same ratio.
    for (double ratio : {2.0, 0.5, 1.25}) {
        Resampler r(1, ratio);
        std::vector<float> in = monoSine(8000, 440, 44100), out(20000);
        float* inSet[1] = {in.data()};
        float* outSet[1] = {out.data()};
        int32_t total = 0, produced = 0;
        for (int at = 0; at < 8000; at += 1000) {
            r.process(inSet, at, outSet, total, 1000, &produced);
            total += produced;
        }
        // The filter still holds back the last frames; without the flush the total would fall
        // short.
        r.flush(outSet, total, &produced);
        total += produced;
        EXPECT_NEAR(total, 8000 / ratio, 3) << ratio;
        out.resize(size_t(total));
        EXPECT_NEAR(zeroCrossingFrequency(out, 200, size_t(total) - 200, 44100), 440 * ratio, 440 * ratio * 0.005);
    }
}

TEST(Resampler, SetRatioRebuildsOnlyBeyondAFactorOfOnePointTwo)
{
    Resampler r(1, 1.5);
    const float before = r.cutoff();
    // 1.7 / 1.5 is about 1.13, so the filter stays as it is and only the step changes. The next
    // ratio, 2.28, is more than 1.2 times either earlier one and forces new coefficients.
    r.setRatio(1.7);
    EXPECT_EQ(r.cutoff(), before);
    EXPECT_EQ(r.ratio(), 1.7);
    r.setRatio(1.9 * 1.2);
    EXPECT_NE(r.cutoff(), before);
}

TEST(SpliceFader, FadesFromOldToNewAlongItsTable)
{
    SpliceFader straight(1, 0, 4, 0, 0);
    float oldS[6] = {1, 1, 1, 1, 1, 1}, newS[6] = {0, 0, 0, 0, 0, 0}, out[6];
    float* o[1] = {oldS};
    float* n[1] = {newS};
    float* r[1] = {out};
    // The new signal is passed first and the old one second. With old at 1 and new at 0 the output
    // is the old signal's weight, and after the 4 fade frames only the new signal remains.
    straight.fade(n, 0, o, 0, r, 0, 6);
    const float line[6] = {1, 0.75f, 0.5f, 0.25f, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(out[i], line[i]);

    SpliceFader shaped(1, 0, 1000, 0, 1000);
    const float* t = shaped.table();
    EXPECT_NEAR(t[0], 1.0, 1e-6);
    EXPECT_NEAR(t[500], 0.5, 1e-6);
    EXPECT_NEAR(t[999], 0.0, 1e-4);
    EXPECT_LT(t[1] - t[0], 1e-4); // zero slope at the start
    std::vector<float> ones(1000, 1.0f), zeros(1000, 0.0f), result(1000);
    float* os[1] = {ones.data()};
    float* zs[1] = {zeros.data()};
    float* rs[1] = {result.data()};
    shaped.fade(zs, 0, os, 0, rs, 0, 1000);
    EXPECT_EQ(result[123], t[123]);
    // A shorter fade reuses the table of 1000 entries with a step of 1000 / 500 = 2, so sample 100
    // reads entry 200.
    shaped.setFadeLength(500);
    shaped.fade(zs, 0, os, 0, rs, 0, 500);
    EXPECT_EQ(result[100], t[200]);
    EXPECT_NEAR(result[101], 0.5f * (t[202] + t[202]), 1e-6);
}

TEST(LpcAnalyser, LevinsonStopsAtAReflectionOfMinusOne)
{
    // A reflection of -1 brings the prediction error to 1 - 1 = 0, and the next step would divide
    // by it. The recursion stops there and leaves the coefficients after the first at zero.
    const double r[4] = {1.0, 1.0, 1.0, 1.0}; // k1 = -1
    double a[4], scratch[4];
    LpcAnalyser::levinson(r, 3, a, scratch);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[3], 0.0);
    // The first reflection is -0.5. The second has the numerator 0.25 - 0.5 * 0.5 = 0, so the
    // second coefficient vanishes.
    const double decaying[3] = {1.0, 0.5, 0.25}; // first-order process: a1 = -0.5, a2 = 0
    LpcAnalyser::levinson(decaying, 2, a, scratch);
    EXPECT_NEAR(a[1], -0.5, 1e-12);
    EXPECT_NEAR(a[2], 0.0, 1e-12);
}

TEST(FormantCorrector, FrameAndOrderFollowTheRate)
{
    struct Case {
        double rate;
        int frame, order;
    };
    // Frame and order double between 22050 and 44100 Hz but are the same at 96000 Hz.
    for (Case c : {Case{22050, 1024, 22}, Case{96000, 2048, 44}, Case{44100, 2048, 44}}) {
        FormantCorrector f(1, c.rate);
        EXPECT_EQ(f.frameLength(), c.frame) << c.rate;
        EXPECT_EQ(f.order(), c.order) << c.rate;
    }
}

TEST(FormantCorrector, DelaysByOneFrameAndKeepsASineWithoutWarp)
{
    const int n = 12000;
    FormantCorrector f(2, 44100);
    f.setWarp(1.0f);
    // A sine with a little noise: a pure sine leaves the all-pole filter nearly singular.
    std::vector<float> l = monoSine(n, 440, 44100), outL(n + 2048), outR(n + 2048);
    uint32_t seed = 1;
    for (float& v : l) {
        seed = seed * 1664525u + 1013904223u;
        v += 0.01f * (float(seed >> 8) / 16777216.0f - 0.5f);
    }
    std::vector<float> r = l;
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Neither 5000 nor 7000 is a multiple of the 2048 frame, so a partly filled frame has to
    // survive from one call to the next.
    f.process(in, 0, out, 0, 5000);
    f.process(in, 5000, out, 5000, n - 5000);
    int32_t count = 0;
    f.flush(out, n, &count);
    EXPECT_EQ(count, 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR(outL[size_t(i)], 0.0f, 1e-6) << i;
    // Dropping the 2048 frames of delay lines the output up with the input, which the energy
    // comparison below relies on.
    std::vector<float> delivered(outL.begin() + 2048, outL.end());
    EXPECT_NEAR(zeroCrossingFrequency(delivered, 1000, n - 1000, 44100), 440, 2.2);
    double energyIn = 0, energyOut = 0;
    for (int i = 2000; i < n - 2000; ++i) {
        energyIn += double(l[size_t(i)]) * l[size_t(i)];
        energyOut += double(delivered[size_t(i)]) * delivered[size_t(i)];
    }
    EXPECT_NEAR(energyOut / energyIn, 1.0, 0.05);
    for (float v : outL)
        ASSERT_TRUE(std::isfinite(v));
}
