/*
 * Checks the equaliser band's two filter designs, the peaking biquad and the resonator, by their
 * coefficients, their frequency response and the way the setters treat the filter history.
 * Expected values come from formulas written out here in double precision or from fixed numbers,
 * then are compared with what the setters left in an SmEqBand. The fixture puts a known sample
 * rate into the global engine state for each test and restores the old one after it. Bands are
 * built by bandConstruct first and then by setters, since the setters work on fields the
 * constructor fills.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "engine/api/engine_state.h"
#include "engine/strip/eq_band.h"

namespace eq_band_test {

constexpr double kRate = 44100.0;

// The expected designs are worked out at kRate, so the shared engine state must hold the same rate
// before a band is constructed.
class EqBand : public ::testing::Test {
protected:
    void SetUp() override {
        savedRate_ = smEngine.sampleRateF;
        smEngine.sampleRateF = kRate;
    }
    void TearDown() override { smEngine.sampleRateF = savedRate_; }

    // A band at 1000 Hz, width 0.25, range 50..12000 in the given mode.
    static SmEqBand band(int32_t mode, float gain) {
        SmEqBand b;
        bandConstruct(b);
        setBandFrequency(b, 1000.0f);
        setBandGain(b, gain);
        setBandMode(b, mode);
        return b;
    }

private:
    double savedRate_ = 0.0;
};

// |H| of the biquad at frequency hz.
double biquadResponse(const SmEqBand& b, double hz) {
    // This is z to the power -1 on the unit circle, where the transfer function's magnitude is the
    // gain of a steady sine. At 11025 Hz, a quarter of the rate, the angle is -90 degrees and z1
    // is -i.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2));
}

// The designs written out again from their definitions, for settings across the ranges.
struct Design {
    // The gain g counts in steps of 6 dB, so 4 means a 24 dB boost and -1 a 6 dB cut.
    float g, frequency, width, low, high;
};
// Each peaking gain must stay clear of the flat zone around 0, because the written-out formula has
// no flat case. Below about 0.074 in size (0.45 dB), 95 % of the peak falls under 1 and the square
// root in the bandwidth formula has no real result.
constexpr Design kDesigns[] = {
    {1.0f, 1000.0f, 0.25f, 50.0f, 12000.0f}, {-1.0f, 1000.0f, 0.25f, 50.0f, 12000.0f},
    {4.0f, 60.0f, 0.0f, 20.0f, 400.0f},      {-4.0f, 15000.0f, 1.0f, 5000.0f, 16000.0f},
    {0.5f, 3300.0f, 0.7f, 200.0f, 9000.0f},  {-2.5f, 440.0f, 0.05f, 100.0f, 2000.0f},
};

TEST_F(EqBand, CoefficientsMatchTheDesignsWrittenOut) {
    const double pi = std::numbers::pi, fs = kRate, t = 1.0 / fs;
    for (const Design& d : kDesigns) {
        SmEqBand b;
        bandConstruct(b);
        // The range goes in before the frequency: 15000 Hz lies inside its design's 5000..16000
        // but above the default top of 12000.
        setBandRange(b, d.low, d.high);
        setBandWidth(b, d.width);
        setBandFrequency(b, d.frequency);
        setBandGain(b, d.g);
        // Peaking: the analog prototype's bandwidth puts 95 % of the peak at the lower edge f1.
        const double q = std::max(18.0 * d.width, 0.33);
        // The size of the gain alone shapes the prototype; its sign is applied later by the swap.
        // For g = 1 the peak a is 10^0.3 = 1.995 and bb is 1.896.
        const double a = std::pow(10.0, std::fabs(6.0 * d.g) / 20.0), bb = 0.95 * a;
        // The tangent bends the frequency beforehand so that the bilinear transform lands the
        // centre exactly on d.frequency. The edge f1 needs the same treatment.
        const double w0 = 2 * fs * std::tan(pi * d.frequency / fs);
        const double f1 = d.frequency / std::sqrt(1 + 1 / q);
        const double w1 = 2 * fs * std::tan(pi * f1 / fs);
        const double wb = (w0 * w0 - w1 * w1) * std::sqrt(bb * bb - 1) / (w1 * std::sqrt(a * a - bb * bb));
        double num[3] = {4 + t * t * w0 * w0 + 2 * t * a * wb, 2 * t * t * w0 * w0 - 8, 4 + t * t * w0 * w0 - 2 * t * a * wb};
        double den[3] = {4 + t * t * w0 * w0 + 2 * t * wb, 2 * t * t * w0 * w0 - 8, 4 + t * t * w0 * w0 - 2 * t * wb};
        // A cut is the boost with numerator and denominator exchanged. This must come before the
        // division by den[0], which then normalises by the right polynomial.
        if (d.g < 0) std::swap(num, den);
        const double expected[5] = {num[0] / den[0], num[1] / den[0], num[2] / den[0], den[1] / den[0], den[2] / den[0]};
        double got[5];
        copyBandCoefficients(b, got);
        for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(got[i], expected[i], 1e-9 * std::fabs(expected[i])) << d.frequency << " " << i;

        // Resonator: poles at radius sqrt(r), unity gain at the peak.
        setBandMode(b, 0);
        // Width 0.25 over 50..12000 gives a bandwidth of 11950 * 0.376875 = 4504 Hz and r =
        // exp(-0.6417) = 0.5264. Width 1 leaves 0.0075 of the range, so r comes close to 1 and the
        // resonance is sharp.
        const double r = std::exp(-2 * pi * (double(d.high) - d.low) * (0.5 - 0.4925 * double(d.width)) / fs);
        const double c1 = 4 * r * std::cos(2 * pi * double(d.frequency) / fs) / (1 + r);
        // Compared for equality, so the band must work in double and round to float once, at the
        // end.
        EXPECT_EQ(b.c1, static_cast<float>(c1)) << d.frequency;
        EXPECT_EQ(b.c2, static_cast<float>(-r)) << d.frequency;
        EXPECT_EQ(b.c0, static_cast<float>((1 - r) * std::sqrt(1 - c1 * c1 / (4 * r)))) << d.frequency;
    }
}

TEST_F(EqBand, ConstructsWithItsDefaultsAndAFlatPeakingFilter) {
    SmEqBand b;
    // Dirtied before the construction, so the checks below show that bandConstruct resets these
    // fields and does not merely find them clear.
    b.on = true;
    b.x1 = 3.0;
    bandConstruct(b);
    EXPECT_EQ(b.mode, 1);
    EXPECT_FALSE(b.on);
    EXPECT_EQ(b.frequency, 4000.0f);
    EXPECT_EQ(b.width, 0.25f);
    EXPECT_EQ(b.low, 50.0f);
    EXPECT_EQ(b.high, 12000.0f);
    EXPECT_EQ(b.x1, 0.0);
    double c[5];
    copyBandCoefficients(b, c);
    // With b0 = 1 and the rest 0 the output equals the input: the default gain lies in the flat
    // zone.
    EXPECT_EQ(c[0], 1.0);
    for (int32_t i = 1; i < 5; ++i) EXPECT_EQ(c[i], 0.0);
}

TEST_F(EqBand, ResonatorCoefficientsFollowTheRangeAndWidth) {
    const SmEqBand b = band(0, 0.0f);
    EXPECT_NEAR(b.c0, 0.16024, 5e-6);
    EXPECT_NEAR(b.c1, 1.3655, 5e-5);
    EXPECT_NEAR(b.c2, -0.52642, 5e-6);
    // What the coefficient export reports for a resonator is the recursion the kernels apply.
    EXPECT_EQ(b.b0, static_cast<double>(b.c0));
    EXPECT_EQ(b.b1, 0.0);
    EXPECT_EQ(b.b2, 0.0);
    // The signs turn because the kernels add their feedback terms while the biquad form subtracts
    // a1 and a2.
    EXPECT_EQ(b.a1, -static_cast<double>(b.c1));
    EXPECT_EQ(b.a2, -static_cast<double>(b.c2));
    // Width 0 gives the widest resonance: the pole radius shrinks.
    SmEqBand wide = b;
    setBandWidth(wide, 0.0f);
    // c2 is -r, so a greater c2 means a smaller radius: about -0.427 at width 0 against -0.526 at
    // 0.25.
    EXPECT_GT(wide.c2, b.c2);
}

TEST_F(EqBand, PeakingBoostReachesItsGainAtTheCentre) {
    const SmEqBand b = band(1, 1.0f);
    EXPECT_NEAR(b.b0, 1.03551, 5e-6);
    EXPECT_NEAR(b.b1, -1.90910, 5e-6);
    EXPECT_NEAR(b.b2, 0.89313, 5e-6);
    EXPECT_NEAR(b.a2, 0.92864, 5e-6);
    // The middle terms of numerator and denominator are the same expression, 2 t² w0² - 8, divided
    // by the same den[0], so they agree to the last bit.
    EXPECT_EQ(b.b1, b.a1);
    EXPECT_NEAR(biquadResponse(b, 1000.0), std::pow(10.0, 0.3), 1e-9);
}

TEST_F(EqBand, SmallGainsAreFlatFromOnePointTwoDecibels) {
    struct Case {
        float g;
        bool flat;
    } cases[] = {{0.19f, true}, {-0.2f, true}, {0.0f, true}, {0.2f, false}, {-0.21f, false}};
    for (const Case& c : cases) {
        const SmEqBand b = band(1, c.g);
        EXPECT_EQ(b.b0 == 1.0 && b.a1 == 0.0 && b.a2 == 0.0, c.flat) << c.g;
        if (!c.flat) EXPECT_NEAR(20.0 * std::log10(biquadResponse(b, 1000.0)), 6.0 * c.g, 1e-5) << c.g;
    }
}

TEST_F(EqBand, ACutIsTheExactInverseOfTheSameBoost) {
    const SmEqBand boost = band(1, 1.0f), cut = band(1, -1.0f);
    for (double hz : {100.0, 700.0, 1000.0, 1400.0, 9000.0})
        EXPECT_NEAR(biquadResponse(boost, hz) * biquadResponse(cut, hz), 1.0, 1e-12) << hz;
    // Width 0 is held at Q 0.33: the same filter as any width below it.
    SmEqBand narrowest = band(1, 1.0f), below = band(1, 1.0f);
    setBandWidth(narrowest, 0.0f);
    // 18 * 0.01 = 0.18 is still under 0.33, so both widths end at the same Q.
    setBandWidth(below, 0.01f);
    EXPECT_EQ(narrowest.b0, below.b0);
}

TEST_F(EqBand, OnChangesAndModeChangesClearTheHistoryParameterChangesKeepIt) {
    SmEqBand b = band(1, 1.0f);
    // Marks both histories, the biquad's x and y and the resonator's s, so that a clear shows in
    // either one.
    auto dirty = [&b] {
        b.x1 = b.x2 = b.y1 = b.y2 = 0.5;
        b.s1 = b.s2 = 0.5f;
    };
    dirty();
    setBandOn(b, true);
    EXPECT_TRUE(b.on);
    EXPECT_TRUE(b.savedOn);
    EXPECT_EQ(b.x1, 0.0);
    EXPECT_EQ(b.s2, 0.0f);
    dirty();
    setBandOn(b, true);   // the same state: nothing happens
    EXPECT_EQ(b.x1, 0.5);
    setBandFrequency(b, 2000.0f);
    EXPECT_EQ(b.y2, 0.5);
    // Mode 7 ends up as mode 1, which the band already had, and the history is cleared all the
    // same.
    setBandMode(b, 7);
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.y2, 0.0);
    setBandMode(b, 0);
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.b1, 0.0) << "nothing of the peaking filter stays in the report";
    EXPECT_EQ(b.a1, -static_cast<double>(b.c1));
    EXPECT_NE(b.c0, 0.0f);
}

TEST_F(EqBand, SettersAnswerTheStoredValueAndRecomputeOnlyOnChange) {
    SmEqBand b = band(1, 1.0f);
    EXPECT_EQ(setBandGain(b, 1.0f), 1.0f);
    EXPECT_EQ(setBandWidth(b, 0.5f), 0.5f);
    const double narrower = b.b0;
    EXPECT_EQ(setBandFrequency(b, 1000.0f), 1000.0f);
    EXPECT_EQ(b.b0, narrower);
    // A planted value that a recompute would overwrite, which makes a skipped one visible.
    b.b0 = 9.0;   // only a change recomputes
    setBandRange(b, 50.0f, 12000.0f);
    EXPECT_EQ(b.b0, 9.0);
    setBandRange(b, 60.0f, 12000.0f);
    // The peaking design does not use the range, so the recompute gives the old b0 again; that 9.0
    // is gone proves it ran.
    EXPECT_EQ(b.b0, narrower);
}


// The resonator the kernels run (m = c0 v + c1 s1 + s2, s2 := c2 s1) and the biquad that the
// coefficient export reports give the same output, and it peaks at unity at the band frequency.
TEST_F(EqBand, TheReportedResonatorIsTheOneTheKernelsApply) {
    for (const Design& d : kDesigns) {
        SmEqBand b;
        bandConstruct(b);
        setBandRange(b, d.low, d.high);
        setBandWidth(b, d.width);
        setBandFrequency(b, d.frequency);
        setBandGain(b, d.g);
        setBandMode(b, 0);
        double reported[5];
        copyBandCoefficients(b, reported);
        float s1 = 0.0f, s2 = 0.0f;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, worst = 0;
        uint32_t noise = 12345;
        for (int32_t k = 0; k < 4096; ++k) {
            noise = noise * 1664525u + 1013904223u;
            // A unit impulse first, then noise: the top 24 bits of the generator, shifted to lie
            // from -1 up to just under 1. The generator relies on unsigned wrap-around.
            const float v = k == 0 ? 1.0f : static_cast<float>(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23);
            const float m = b.c0 * v + b.c1 * s1 + s2;
            // s2 has to take the old s1 before s1 becomes the new output, otherwise the two-sample
            // feedback would act after one sample.
            s2 = b.c2 * s1;
            s1 = m;
            const double y = reported[0] * v + reported[1] * x1 + reported[2] * x2 - reported[3] * y1 - reported[4] * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            worst = std::max(worst, std::fabs(y - m));
        }
        // The kernel form runs in float and the reference in double, so rounding builds up through
        // the feedback and the outputs agree closely, not exactly.
        EXPECT_LT(worst, 1e-4) << d.frequency;
        if (d.width >= 0.5f)   // a narrow resonance: its peak is the band frequency, at unity
            EXPECT_NEAR(biquadResponse(b, d.frequency), 1.0, 0.02) << d.frequency;
    }
    // The example band: unity at 1 kHz, the most it reaches.
    const SmEqBand b = band(0, 1.0f);
    EXPECT_NEAR(biquadResponse(b, 1000.0), 1.0, 1e-3);
    for (double hz : {50.0, 300.0, 3000.0, 10000.0}) EXPECT_LT(biquadResponse(b, hz), 1.0) << hz;
}

}  // namespace eq_band_test
