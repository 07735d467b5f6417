/*
 * Checks SampleInterpolator through setRates and then process, by the count returned and the
 * samples written. Ramp inputs turn an output into the position it was read from, so a wrong step
 * or offset shows as a wrong number. The last test compares one long call with two shorter ones,
 * because the object has to carry its read position from call to call.
 */
#include "plugins/kit/sample_interpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<float> ramp(int32_t n) {
    std::vector<float> v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = float(i);
    return v;
}

TEST(SampleInterpolator, RatiosOverAThousandSamples) {
    const struct {
        double in, out;
        int32_t outputs;
    } cases[] = {
        {22050, 44100, 2000}, {11025, 44100, 4000}, {44100, 32000, 725}, {44100, 22050, 500},
        {44100, 11025, 250},  {10000, 50000, 0},    {50000, 10000, 0},   {0, 44100, 0},
    };
    // Over a ramp x[j] = j the value at position p is p, and 0 between previous (0) and
    // in[0]. Upsampling places output k at k x ratio - 1, the other forms at k x ratio.
    const std::vector<float> in = ramp(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in / c.out);
        SampleInterpolator s;
        s.setRates(c.in, c.out);
        // At most 4000 outputs are expected, so 5000 leaves room. No ramp output can be -1, so
        // out[n] still at -1 shows that the writing stopped at the returned count.
        std::vector<float> out(5000, -1.0f);
        const int32_t n = s.process(in.data(), out.data(), 1000);
        ASSERT_EQ(n, c.outputs);
        const double ratio = c.in / c.out;
        for (int32_t k = 0; k < n; ++k)
            ASSERT_NEAR(out[k], std::max(k * ratio - (ratio < 1.0 ? 1.0 : 0.0), 0.0), 1e-3) << k;
        EXPECT_EQ(out[n], -1.0f);
    }
}

TEST(SampleInterpolator, RatioOneCopiesBitExact) {
    std::vector<float> in(1000);
    for (int32_t i = 0; i < 1000; ++i) in[i] = std::sin(i * 0.37f) * 0.3333f;
    SampleInterpolator s;
    s.setRates(48000, 48000);
    std::vector<float> out(1002);
    ASSERT_EQ(s.process(in.data(), out.data(), 1000), 999);
    for (int32_t i = 0; i < 999; ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(SampleInterpolator, ContinuesAStreamAcrossCalls) {
    for (double ratio : {0.5, 1.5, 2.5}) {
        SCOPED_TRACE(ratio);
        const std::vector<float> in = ramp(1000);
        SampleInterpolator whole, split;
        whole.setRates(ratio * 1000, 1000);
        split.setRates(ratio * 1000, 1000);
        std::vector<float> a(3000), b(3000);
        const int32_t n = whole.process(in.data(), a.data(), 1000);
        // At ratio 2.5 output 133 sits at 332.5, between the last sample of this call and the
        // first of the next, so it needs state kept across the two.
        int32_t m = split.process(in.data(), b.data(), 333);
        m += split.process(in.data() + 333, b.data() + m, 667);
        ASSERT_EQ(m, n);
        for (int32_t i = 0; i < n; ++i) ASSERT_FLOAT_EQ(b[i], a[i]) << i;
    }
}

}  // namespace
