/*
 * Checks the building blocks beneath the engines against known numbers: the arena that hands out
 * sample memory, the channel helpers, the window tables and the real FFT. Most expected values can
 * be worked out by hand; the FFT is compared with a direct sum over the same samples. The tests
 * share no state, but inside a test buffers are reused and overwritten, so the order of its calls
 * matters.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "stretch/arena.h"
#include "stretch/real_fft.h"
#include "stretch/windows.h"

TEST(SampleArena, ARequestTooLargeChainsABlockAndLeavesTheFirstUsable)
{
    SampleArena arena(100);
    ASSERT_EQ(arena.capacity(), 132);
    arena.allocBytes(40);
    char* big = static_cast<char*>(arena.allocBytes(200));
    // The 200 bytes did not fit in the 132, so they are counted in the chained block and the first
    // block still stands at 40. The next request of 50 goes back to the first block: 40 + 50 = 90.
    EXPECT_EQ(arena.used(), 40);
    ASSERT_NE(arena.next(), nullptr);
    EXPECT_EQ(arena.next()->used(), 200);
    char* small = static_cast<char*>(arena.allocBytes(50));
    EXPECT_EQ(arena.used(), 90);
    EXPECT_NE(small, big);
    // The first block is at 90 bytes, which is not a multiple of 8, so a float request has to skip
    // ahead before it returns an address.
    float* aligned = arena.allocFloats(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 8, 0u);
}

TEST(SampleArena, UsesAnExternalBufferOnlyWhenItIsLargeEnough)
{
    alignas(8) char buffer[64];
    SampleArena fits(64, buffer, 64);
    EXPECT_EQ(fits.allocBytes(8), buffer);
    SampleArena tooSmall(100, buffer, 64);
    EXPECT_EQ(tooSmall.capacity(), 132);
    EXPECT_NE(tooSmall.allocBytes(8), buffer);
}

TEST(SampleArena, ChannelSetsAreClearedAndDisjoint)
{
    SampleArena arena(SampleArena::channelsSize(4, 2, 10));
    float** set = arena.allocChannels(2, 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(set[0][i], 0.0f);
        // Filling channel 0 to its last sample makes an overlap visible: channel 1 would then no
        // longer start with zero.
        set[0][i] = 1.0f;
    }
    EXPECT_EQ(set[1][0], 0.0f);
    EXPECT_EQ(arena.next(), nullptr); // the size rule covered the whole set
}

TEST(ChannelHelpers, ScaleCopiesAtOneAndClearsNaNAtZero)
{
    // NaN times zero is still NaN, so a gain of 0 has to write zeros instead of multiplying. The
    // target starts at 5 to show that it is really written.
    float a[3] = {std::numeric_limits<float>::quiet_NaN(), 2.0f, -3.0f}, b[3] = {5, 5, 5};
    float* src[1] = {a};
    float* dst[1] = {b};
    chan::scale(1, 0.0f, src, 0, dst, 0, 3);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[2], 0.0f);
    float c[2] = {0.1f, 0.7f}, d[2];
    float* s2[1] = {c};
    float* d2[1] = {d};
    chan::scale(1, 1.0f, s2, 0, d2, 0, 2);
    EXPECT_EQ(d[0], 0.1f);
    EXPECT_EQ(d[1], 0.7f);
    chan::scale(1, 0.5f, s2, 1, d2, 0, 1);
    EXPECT_EQ(d[0], 0.35f);
}

TEST(ChannelHelpers, MixesInterleavesAndFindsTheMaximum)
{
    float l[3] = {1, 2, 3}, r[3] = {3, 4, 5}, mono[3], inter[6];
    float* set[2] = {l, r};
    // The mono mix is the mean of the channels, not their sum: (1 + 3) / 2 = 2 and (3 + 5) / 2 =
    // 4.
    chan::mixToMono(2, set, 0, mono, 3);
    EXPECT_EQ(mono[0], 2.0f);
    EXPECT_EQ(mono[2], 4.0f);
    // Reading starts at frame 1, so the interleaved result is 2, 4, 3, 5.
    chan::interleave(2, set, 1, inter, 2);
    EXPECT_EQ(inter[0], 2.0f);
    EXPECT_EQ(inter[1], 4.0f);
    EXPECT_EQ(inter[3], 5.0f);
    chan::mixInterleavedToMono(2, inter, mono, 2);
    EXPECT_EQ(mono[1], 4.0f);
    float back0[2], back1[2];
    float* back[2] = {back0, back1};
    chan::deinterleave(2, inter, back, 0, 2);
    EXPECT_EQ(back1[1], 5.0f);
    float negative[4] = {-1, -2, -0.5f, -3};
    int32_t index = -1;
    // With no value above zero the result is 0 and the index equals the count, here 4, which is
    // one past the last element. A caller must check for that before using the index.
    EXPECT_EQ(chan::maxValue(negative, 4, &index), 0.0f);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(chan::maxValue(l, 3, &index), 3.0f);
    EXPECT_EQ(index, 2);
}

TEST(Windows, TablesHoldTheirDefiningValues)
{
    // Two zeros pad each side of the 8 entries, leaving a window of 4 in the middle. The ninth
    // entry is a guard that interpolation can read past the end.
    HannWindow hann(1, 8, 2, 2);
    const float expected[9] = {0, 0, 0, 0.5f, 1, 0.5f, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(hann.table()[i], expected[i], 1e-6) << i;
    HammingWindow hamming(1, 4);
    EXPECT_NEAR(hamming.table()[0], 0.08, 1e-6);
    EXPECT_NEAR(hamming.table()[2], 1.0, 1e-6);
    BlackmanWindow blackman(1, 4);
    EXPECT_NEAR(blackman.table()[0], 0.0, 1e-6);
    EXPECT_NEAR(blackman.table()[2], 1.0, 1e-6);
    EXPECT_EQ(blackman.table()[4], 0.0f);
}

TEST(Windows, StretchedTablesInterpolateBetweenEntries)
{
    HannWindow hann(1, 4, 0, 0); // 0, 0.5, 1, 0.5
    float ones[8], out[8];
    std::fill(ones, ones + 8, 1.0f);
    float* src[1] = {ones};
    float* dst[1] = {out};
    hann.applyStretched(src, 0, dst, 0, 7); // step 0.5 over 0 .. 3
    const float expected[7] = {0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
    double wide[8];
    double* dout[1] = {wide};
    // Here the step is 4 / 8, not 3 / 6 as above, so sample 7 falls at 3.5, halfway between the
    // last entry 0.5 and the guard 0.
    hann.applyStretchedDouble(src, 0, dout, 8); // step 0.5, the guard closes the end
    EXPECT_NEAR(wide[7], 0.25, 1e-6);
    hann.apply(src, 0, dst, 2);
    EXPECT_NEAR(out[3], 0.5, 1e-6);
    std::fill(ones, ones + 8, 1.0f);
    // The rising and falling halves work in place, which is why the ones are refilled before each
    // call.
    hann.applyRising(src, 0, 4); // entries 0 .. 2 at step 0.5
    EXPECT_NEAR(ones[1], 0.25, 1e-6);
    EXPECT_NEAR(ones[3], 0.75, 1e-6);
    std::fill(ones, ones + 8, 1.0f);
    hann.applyFalling(src, 0, 4); // entries 2 .. 4 (the guard) at step 0.5
    EXPECT_NEAR(ones[0], 1.0, 1e-6);
    EXPECT_NEAR(ones[3], 0.25, 1e-6);
}

TEST(RealFft, PackingMatchesADirectTransformAndInverts)
{
    const int n = 16;
    std::vector<float> x(n), buffer(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(0.7f * i) + 0.25f * (i % 3);
    buffer = x;
    RealFft fft(n);
    EXPECT_EQ(fft.order(), 4);
    fft.forward(buffer.data());
    // The packed spectrum fills the 16 slots exactly: bin 0 in slot 0, real and imaginary parts of
    // bins 1 to 7 in slots 1 to 14, and bin 8 in slot 15. Bins 0 and 8 of a real signal have no
    // imaginary part, so one slot each is enough.
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += double(x[i]) * std::polar(1.0, -2 * M_PI * k * i / n);
        if (k == 0)
            EXPECT_NEAR(buffer[0], sum.real(), 1e-4);
        else if (k == n / 2)
            EXPECT_NEAR(buffer[n - 1], sum.real(), 1e-4);
        else {
            EXPECT_NEAR(buffer[2 * k - 1], sum.real(), 1e-4) << k;
            EXPECT_NEAR(buffer[2 * k], sum.imag(), 1e-4) << k;
        }
    }
    // The inverse does its own scaling; the samples come back without a division by n.
    fft.inverse(buffer.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(buffer[i], x[i], 1e-5);

    RealFftDouble dfft(n);
    std::vector<double> d(x.begin(), x.end());
    dfft.autocorrelateInPlace(d.data());
    double r0 = 0;
    for (float v : x)
        r0 += double(v) * v;
    // Lag 0 of the autocorrelation is the sum of the squares, and circular wrapping does not
    // affect it.
    EXPECT_NEAR(d[0], r0, 1e-4);
}

TEST(RealFft, CrossCorrelatingAnImpulseReturnsTheBuffer)
{
    const int n = 16;
    std::vector<float> impulse(n, 0.0f), b(n), original(n);
    impulse[0] = 1.0f;
    for (int i = 0; i < n; ++i)
        original[i] = b[i] = float(i * i % 7) - 3.0f;
    RealFft fft(n);
    // The result replaces the second buffer, so the expected values are kept in a separate copy.
    fft.crossCorrelate(impulse.data(), b.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(b[i], original[i], 1e-5);
    // A shifted impulse picks the lag: c[k] = b[k + 3].
    std::vector<float> shifted(n, 0.0f), c = original;
    shifted[3] = 1.0f;
    fft.crossCorrelate(shifted.data(), c.data());
    EXPECT_NEAR(c[0], original[3], 1e-5);
}
