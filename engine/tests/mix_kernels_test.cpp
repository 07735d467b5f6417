/*
 * Holds the strip mix kernels to a plain scalar loop and to each other, and checks which kernel a
 * strip chooses for its settings. A kernel changes the strip it runs on (filter history, ramp
 * position, peak), so each comparison builds two identical KernelRigs, feeds both the same signal
 * and then compares outputs, sends and the state left behind. The plain and resonator forms must
 * match bit for bit, while the vector biquad is held to a tolerance because it works in single
 * precision. The shared vectorUnit flag decides whether a plain kernel hands over to its vector
 * form, so it must be off wherever a plain form serves as the reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/mix_kernels.h"

namespace mix_kernels_test {

constexpr int32_t kFrames = 64;

// The kernels follow the engine's vector flag, which an open elsewhere in the program may
// have set: each test here starts with the plain forms.
class MixKernels : public ::testing::Test {
protected:
    void SetUp() override { vectorUnit.store(false); }
    void TearDown() override { vectorUnit.store(saved_); }

private:
    // Read when the fixture is constructed, which is before SetUp clears the flag, so TearDown can
    // put back the value found.
    bool saved_ = vectorUnit.load();
};

// A strip whose derived lists are set by hand, with send buffers of its own.
struct KernelRig {
    SmChannelStrip strip;
    // Lies below the test signal's lowest sample of about -0.9, so without EQ the first frame
    // already has to raise it.
    float peak = -1.0f;
    std::vector<std::vector<float>> sends;

    // Bands get the frequencies 300, 1200, 2100 and 3000 with gains alternating between 1.5 and
    // -0.75, so that neighbours differ and a mixed-up band shows in the output. The bands and
    // sends are entered in the strip's active lists directly, hence the counts must be set along
    // with the pointers.
    KernelRig(int32_t bands, int32_t sendCount, int32_t mode) {
        strip.construct();
        strip.peakCell = &peak;
        strip.eqMode = mode;
        for (int32_t b = 0; b < bands; ++b) {
            SmEqBand& band = strip.bands[b];
            setBandMode(band, mode);
            setBandFrequency(band, 300.0f + 900.0f * b);
            setBandGain(band, b % 2 == 0 ? 1.5f : -0.75f);
            band.on = true;
            strip.activeBands[b] = &band;
        }
        strip.activeBandCount = bands;
        sends.assign(sendCount, std::vector<float>(kFrames, 0.25f));
        for (int32_t i = 0; i < sendCount; ++i) {
            // Gains of 0.1, 0.2, 0.3 and so on give each send its own level, so swapped sends
            // cannot compare equal.
            strip.activeSendGain[i] = 0.1f * (i + 1);
            strip.sendCursor[i] = sends[i].data();
        }
        strip.activeSendCount = sendCount;
        // Left has to climb from 0.2 to 0.8 and right to fall from 0.9 to 0.3, so the first block
        // ramps both sides in opposite directions.
        strip.gainLeft = 0.8f;
        strip.gainRight = 0.3f;
        strip.rampLeft = 0.2f;
        strip.rampRight = 0.9f;
        // Comes last because the choice depends on the gains, the mode and both counts set above.
        strip.chooseKernels();
    }
};

// The kernel's steps written as one plain loop, with the same float and double operations.
template <class In>
void referenceMix(SmChannelStrip& s, float* outL, const In* in, int32_t n, float* outR, std::vector<float*> cursors) {
    // The gain step is kept in double and spread over the whole block: 0.2 to 0.8 over 64 frames
    // gives about 0.009375 a frame. A side already on its target gets a step of exactly 0.
    const double stepL = s.gainLeft != s.rampLeft ? (static_cast<double>(s.gainLeft) - s.rampLeft) / n : 0.0;
    const double stepR = s.gainRight != s.rampRight ? (static_cast<double>(s.gainRight) - s.rampRight) / n : 0.0;
    double gl = s.rampLeft, gr = s.rampRight;
    float peak = *s.peakCell;
    for (int32_t k = 0; k < n; ++k) {
        float x;
        if constexpr (sizeof(In) == 2)
            x = static_cast<float>(in[k]) * static_cast<float>(1.0 / 32766.5);
        else
            x = in[k];
        // The sign of the tiny offset is counted from the end of the block, so the last frame gets
        // the plus: three frames take +, -, + and two take -, +.
        const float v = (n - 1 - k) % 2 == 0 ? x + 1e-9f : x - 1e-9f;
        float y = v;
        // Mode 0 runs the bands in parallel: each one filters the same v, and their weighted
        // outputs are added to v. The order of the float additions is part of the bit-exact
        // result.
        if (s.activeBandCount > 0 && s.eqMode == 0) {
            float sum = 0.0f;
            for (int32_t b = 0; b < s.activeBandCount; ++b) {
                SmEqBand& e = *s.activeBands[b];
                const float m = e.c0 * v + e.c1 * e.s1 + e.s2;
                // Needs the old s1, so it must run before s1 is overwritten.
                e.s2 = e.c2 * e.s1;
                e.s1 = m;
                sum += e.g * m;
            }
            y = v + sum;
        } else if (s.activeBandCount > 0) {
            // The other mode runs the bands in series and in double: the output of one band is the
            // input of the next, and only the final result is rounded to float.
            double u = v;
            for (int32_t b = 0; b < s.activeBandCount; ++b) {
                SmEqBand& e = *s.activeBands[b];
                const double o = e.b0 * u + e.b1 * e.x1 + e.b2 * e.x2 - e.a1 * e.y1 - e.a2 * e.y2;
                e.x2 = e.x1;
                e.x1 = u;
                e.y2 = e.y1;
                e.y1 = o;
                u = o;
            }
            y = static_cast<float>(u);
        }
        // The peak is taken after the EQ and before the gains, and without an absolute value.
        if (y > peak) peak = y;
        // Sends receive the signal after the EQ but before the left and right gains. The cursors
        // are this function's own copies, so advancing them leaves the caller's at the block
        // start.
        for (size_t i = 0; i < cursors.size(); ++i) *cursors[i]++ += y * s.activeSendGain[i];
        // The gain is used before it is stepped, so the first frame plays at the old ramp value
        // and the last one stops a step short of the target.
        outL[k] += y * static_cast<float>(gl);
        outR[k] += y * static_cast<float>(gr);
        gl += stepL;
        gr += stepR;
    }
    *s.peakCell = peak;
    // A side that moved is set to its target exactly, since adding a rounded step n times can miss
    // it.
    s.rampLeft = stepL != 0.0 ? s.gainLeft : static_cast<float>(gl);
    s.rampRight = stepR != 0.0 ? s.gainRight : static_cast<float>(gr);
}

template <class In>
std::vector<In> testSignal() {
    std::vector<In> in(kFrames);
    for (int32_t k = 0; k < kFrames; ++k) {
        // The two sines add up to at most 0.9 in size, so the 16-bit form peaks at about 29490 and
        // cannot overflow.
        const double s = 0.7 * std::sin(0.37 * k) + 0.2 * std::sin(2.9 * k);
        if constexpr (sizeof(In) == 2)
            in[k] = static_cast<int16_t>(std::lround(s * 32767.0));
        else
            in[k] = static_cast<float>(s);
    }
    return in;
}

// Comparing bytes is stricter than comparing values: 0.0f and -0.0f count as different here.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

template <class In>
void checkAgainstReference(int32_t bands, int32_t sends, int32_t mode) {
    KernelRig kernel(bands, sends, mode), reference(bands, sends, mode);
    const std::vector<In> in = testSignal<In>();
    // The outputs start at 0.5 and -0.5 rather than zero, so a kernel that overwrites the mix
    // instead of adding to it fails.
    std::vector<float> kl(kFrames, 0.5f), kr(kFrames, -0.5f), rl = kl, rr = kr;
    for (int32_t block = 0; block < 2; ++block) {   // the second block runs on the first's filter state
        if constexpr (sizeof(In) == 2)
            kernel.strip.kernel16(&kernel.strip, kl.data(), in.data(), kFrames, kr.data());
        else
            kernel.strip.kernelFloat(&kernel.strip, kl.data(), in.data(), kFrames, kr.data());
        // The reference starts again at the head of its send buffers for each block. The kernel's
        // strip cursors are set once, in the rig's constructor, so the sends match only if a
        // kernel leaves those cursors where they were.
        std::vector<float*> cursors;
        for (auto& s : reference.sends) cursors.push_back(s.data());
        referenceMix(reference.strip, rl.data(), in.data(), kFrames, rr.data(), cursors);
    }
    const std::string what = std::to_string(bands) + " bands, " + std::to_string(sends) + " sends, mode " +
                             std::to_string(mode) + (sizeof(In) == 2 ? ", 16-bit" : ", float");
    EXPECT_TRUE(sameBits(kl, rl)) << what;
    EXPECT_TRUE(sameBits(kr, rr)) << what;
    for (int32_t i = 0; i < sends; ++i) EXPECT_TRUE(sameBits(kernel.sends[i], reference.sends[i])) << what;
    EXPECT_EQ(kernel.peak, reference.peak) << what;
    // The first block finishes the ramp and the second runs at steady gain, so one check covers
    // both cases.
    EXPECT_EQ(kernel.strip.rampLeft, 0.8f) << what;
    EXPECT_EQ(kernel.strip.rampRight, 0.3f) << what;
}

TEST_F(MixKernels, EveryMemberComputesThePlainLoopBitForBit) {
    // Two modes, five band counts, seven send counts and two sample formats make 140 comparisons,
    // with counts on both sides of the step from fixed to generic members.
    for (int32_t mode : {0, 1})
        for (int32_t bands = 0; bands <= 4; ++bands)
            for (int32_t sends = 0; sends <= 6; ++sends) {
                checkAgainstReference<int16_t>(bands, sends, mode);
                checkAgainstReference<float>(bands, sends, mode);
            }
}

TEST_F(MixKernels, FixedAndGenericMembersAgree) {
    KernelRig fixed(3, 2, 0), generic(3, 2, 0);
    // Without this the test could end up comparing the generic kernel with itself.
    ASSERT_EQ(fixed.strip.kernelFloat, fixedKernelFloat(3, 2));
    const std::vector<float> in = testSignal<float>();
    std::vector<float> fl(kFrames), fr(kFrames), gl(kFrames), gr(kFrames);
    fixed.strip.kernelFloat(&fixed.strip, fl.data(), in.data(), kFrames, fr.data());
    genericResonatorFloat(&generic.strip, gl.data(), in.data(), kFrames, gr.data());
    EXPECT_TRUE(sameBits(fl, gl));
    EXPECT_TRUE(sameBits(fr, gr));
}

TEST_F(MixKernels, OffsetsAlternateEndingOnAPlusOnTheLastFrame) {
    // One even and one odd length show that the sign pattern is anchored to the last frame and not
    // to the first.
    for (int32_t n : {2, 3}) {
        KernelRig rig(0, 0, 1);
        // With the ramps on their targets at 1.0, silent input and zeroed outputs, what lands in
        // the buffer is the offset alone.
        rig.strip.gainLeft = rig.strip.rampLeft = 1.0f;
        rig.strip.gainRight = rig.strip.rampRight = 1.0f;
        std::vector<float> in(n, 0.0f), left(n, 0.0f), right(n, 0.0f);
        plainFloat(&rig.strip, left.data(), in.data(), n, right.data());
        for (int32_t k = 0; k < n; ++k)
            EXPECT_EQ(left[k], (n - 1 - k) % 2 == 0 ? kSmDenormalOffset : -kSmDenormalOffset) << n << " " << k;
    }
}

TEST_F(MixKernels, AGainStepRampsOverTheBlockAndEndsOnTheTarget) {
    KernelRig rig(0, 0, 1);
    rig.strip.gainLeft = 1.0f;
    rig.strip.rampLeft = 0.0f;
    std::vector<float> in(256, 1.0f), left(256, 0.0f), right(256, 0.0f);
    plainFloat(&rig.strip, left.data(), in.data(), 256, right.data());
    // The step is 1/256, which binary holds exactly, so frame k has a gain of exactly k/256: 0 on
    // the first frame and 255/256 on the last. The target of 1.0 is reached only in the ramp value
    // carried to the next block.
    for (int32_t k = 0; k < 256; ++k) EXPECT_EQ(left[k], (1.0f + 1e-9f * ((255 - k) % 2 == 0 ? 1 : -1)) * (k / 256.0f)) << k;
    EXPECT_EQ(rig.strip.rampLeft, 1.0f);
    // A target that the running sum misses by rounding is still reached in one block.
    rig.strip.gainLeft = 0.3f;
    // Going from 1.0 to 0.3 in 100 frames takes steps of about -0.007, which have no exact binary
    // form.
    plainFloat(&rig.strip, left.data(), in.data(), 100, right.data());
    EXPECT_EQ(rig.strip.rampLeft, 0.3f);
}

TEST_F(MixKernels, PeakIsTheSignedMaximumAnd16BitScaleIsSlightlyAboveUnity) {
    KernelRig rig(0, 0, 1);
    rig.peak = 0.25f;
    std::vector<float> negative(8, -0.9f), left(8), right(8);
    plainFloat(&rig.strip, left.data(), negative.data(), 8, right.data());
    // Samples of -0.9 are louder than 0.25 but lie below it, so the held peak stays.
    EXPECT_EQ(rig.peak, 0.25f);
    const int16_t extremes[2] = {32767, -32768};
    plain16(&rig.strip, left.data(), extremes, 2, right.data());
    // The first of two frames takes the minus offset, hence the subtraction. The second frame,
    // -32768, is larger in size but negative and does not count.
    EXPECT_EQ(rig.peak, 32767.0f * kSm16BitScale - kSmDenormalOffset);
    EXPECT_NEAR(32767.0f * kSm16BitScale, 1.0000153f, 1e-7f);
    EXPECT_NEAR(-32768.0f * kSm16BitScale, -1.0000458f, 1e-7f);
}

TEST_F(MixKernels, KernelChoiceFollowsTheStripSettings) {
    struct Case {
        float gainLeft, gainRight;
        bool linked, preFader;
        int32_t bands, sends, mode;
        SmKernelFloat expected;
        bool silent;
    } cases[] = {
        {0.0f, 0.0f, false, false, 3, 2, 0, plainFloat, true},              // silent even with the EQ on
        {0.0f, 0.0f, false, true, 0, 0, 0, plainFloat, true},               // a pre-fader flag without a send
        {0.0f, 0.0f, true, false, 0, 1, 0, fixedKernelFloat(0, 1), false},  // a linked half stays audible
        {0.0f, 0.0f, false, true, 1, 2, 0, fixedKernelFloat(1, 2), false},  // pre-fader sends keep it
        {1.0f, 0.0f, false, false, 0, 0, 1, plainFloat, false},
        {1.0f, 1.0f, false, false, 0, 3, 1, fixedKernelFloat(0, 3), false}, // mode 1 without bands: no EQ
        {1.0f, 1.0f, false, false, 2, 5, 0, genericResonatorFloat, false},
        {1.0f, 1.0f, false, false, 0, 8, 0, genericNoEqFloat, false},
        {1.0f, 1.0f, false, false, 4, 4, 0, fixedKernelFloat(4, 4), false},
        {1.0f, 1.0f, false, false, 1, 0, 1, genericBiquadFloat, false},
        {1.0f, 1.0f, false, false, 4, 7, 1, genericBiquadFloat, false},
    };
    for (const Case& c : cases) {
        // The constructor has already chosen kernels for its own gains of 0.8 and 0.3, so the
        // choice must be made again once this case's settings are in place.
        KernelRig rig(c.bands, c.sends, c.mode);
        rig.strip.gainLeft = c.gainLeft;
        rig.strip.gainRight = c.gainRight;
        rig.strip.linked = c.linked;
        rig.strip.hasPreFaderSend = c.preFader;
        rig.strip.chooseKernels();
        const std::string what = std::to_string(c.bands) + "/" + std::to_string(c.sends) + "/" + std::to_string(c.mode);
        EXPECT_EQ(rig.strip.kernelFloat, c.expected) << what;
        EXPECT_EQ(rig.strip.silent, c.silent) << what;
        // The 16-bit kernel has to come from the same family as the float one; this is checked for
        // the biquad and plain rows.
        if (c.expected == genericBiquadFloat) EXPECT_EQ(rig.strip.kernel16, genericBiquad16) << what;
        if (c.expected == plainFloat) EXPECT_EQ(rig.strip.kernel16, plain16) << what;
    }
}

template <class In>
std::vector<In> longSignal(int32_t n) {
    std::vector<In> in(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        const double s = 0.9 * std::sin(0.21 * k) * std::cos(0.013 * k);
        if constexpr (sizeof(In) == 2)
            in[k] = static_cast<int16_t>(std::lround(s * 32767.0));
        else
            in[k] = static_cast<float>(s);
    }
    return in;
}

template <class In>
void runPlain(SmChannelStrip* s, float* l, const In* in, int32_t n, float* r, bool vector) {
    if constexpr (sizeof(In) == 2)
        (vector ? plain16Vector : plain16)(s, l, in, n, r);
    else
        (vector ? plainFloatVector : plainFloat)(s, l, in, n, r);
}

// Every frame count around the four-frame steps, every alignment of the streams, steady and
// moving gains, and one output buffer for both sides.
template <class In>
void checkPlainVector() {
    // Lengths below, at and just past multiples of four exercise the leftover frames as well as
    // the full steps.
    for (int32_t frames : {1, 2, 3, 4, 5, 7, 8, 13, 64, 255, 256})
        for (int32_t offset = 0; offset < 4; ++offset)
            for (bool moving : {false, true})
                for (bool shared : {false, true}) {
                    // Four extra frames leave room for the largest offset, 3. The whole buffers
                    // are compared afterwards, so a write before or after the block also shows.
                    const std::vector<In> source = longSignal<In>(frames + 4);
                    std::vector<float> l1(frames + 4, 0.25f), r1(frames + 4, -0.125f), l2 = l1, r2 = r1;
                    KernelRig plain(0, 0, 1), vector(0, 0, 1);
                    for (KernelRig* rig : {&plain, &vector}) {
                        rig->peak = -2.0f;
                        // Putting the ramps on the gains gives a step of zero; otherwise the rig's
                        // own 0.2 to 0.8 and 0.9 to 0.3 ramps run.
                        if (!moving) rig->strip.rampLeft = rig->strip.gainLeft, rig->strip.rampRight = rig->strip.gainRight;
                    }
                    const In* in = source.data() + offset;
                    // With a shared buffer each frame receives the left and the right share in the
                    // same cell. A vector form that loaded both sides before storing either would
                    // lose one of the additions.
                    runPlain(&plain.strip, l1.data() + offset, in, frames, (shared ? l1 : r1).data() + offset, false);
                    runPlain(&vector.strip, l2.data() + offset, in, frames, (shared ? l2 : r2).data() + offset, true);
                    const std::string what = std::to_string(frames) + " frames at +" + std::to_string(offset) +
                                             (moving ? ", ramp" : ", steady") + (shared ? ", shared" : "") +
                                             (sizeof(In) == 2 ? ", 16-bit" : ", float");
                    EXPECT_TRUE(sameBits(l1, l2)) << what;
                    EXPECT_TRUE(sameBits(r1, r2)) << what;
                    EXPECT_EQ(plain.peak, vector.peak) << what;
                    EXPECT_EQ(plain.strip.rampLeft, vector.strip.rampLeft) << what;
                    EXPECT_EQ(plain.strip.rampRight, vector.strip.rampRight) << what;
                }
}

TEST_F(MixKernels, VectorPlainFormsGiveThePlainSamplesBitForBit) {
    checkPlainVector<int16_t>();
    checkPlainVector<float>();
}

template <class In>
void runBiquad(SmChannelStrip* s, float* l, const In* in, int32_t n, float* r, bool vector) {
    if constexpr (sizeof(In) == 2)
        (vector ? genericBiquad16Vector : genericBiquad16)(s, l, in, n, r);
    else
        (vector ? genericBiquadFloatVector : genericBiquadFloat)(s, l, in, n, r);
}

// The largest difference as a share of the reference's largest excursion from `base`.
float largestDifference(const std::vector<float>& reference, const std::vector<float>& b, float base) {
    float most = 0.0f, span = 0.0f;
    for (size_t i = 0; i < reference.size(); ++i) {
        most = std::max(most, std::fabs(reference[i] - b[i]));
        span = std::max(span, std::fabs(reference[i] - base));
    }
    // A reference that never leaves the base has no excursion to divide by, so the plain
    // difference is returned instead.
    return span > 0.0f ? most / span : most;
}

template <class In>
void checkBiquadVector() {
    for (int32_t bands = 1; bands <= 4; ++bands)
        for (int32_t sends : {0, 3})
            for (int32_t frames : {1, 7, 64, 256}) {
                KernelRig plain(bands, sends, 1), vector(bands, sends, 1);
                // Keeps the double coefficients from before the rounding below, five per band, for
                // the check at the end.
                std::vector<double> original(5 * bands);
                for (int32_t b = 0; b < bands; ++b) copyBandCoefficients(plain.strip.bands[b], &original[5 * b]);
                // The reference is the double filter over the coefficients the vector form
                // leaves behind: what remains is the single-precision arithmetic.
                for (int32_t b = 0; b < bands; ++b) {
                    SmEqBand& e = plain.strip.bands[b];
                    for (double* c : {&e.b0, &e.b1, &e.b2, &e.a1, &e.a2}) *c = static_cast<float>(*c);
                }
                // Resizing can move the send buffers, so the cursors set by the constructor are no
                // longer valid; the block loop sets them again before each run.
                for (KernelRig* rig : {&plain, &vector})
                    for (auto& send : rig->sends) send.assign(3 * frames, 0.25f);
                std::vector<float> l1(3 * frames, 0.5f), r1(3 * frames, -0.5f), l2 = l1, r2 = r1;
                const std::vector<In> in = longSignal<In>(3 * frames);
                // Three blocks, so that the single-precision history carries from call to call.
                for (int32_t block = 0; block < 3; ++block) {
                    const int32_t at = block * frames;
                    for (int32_t i = 0; i < sends; ++i) {
                        plain.strip.sendCursor[i] = plain.sends[i].data() + at;
                        vector.strip.sendCursor[i] = vector.sends[i].data() + at;
                    }
                    // This is the double filter only because SetUp cleared the vector flag; with
                    // the flag set, the same function would hand over to the vector form.
                    runBiquad(&plain.strip, l1.data() + at, in.data() + at, frames, r1.data() + at, false);
                    runBiquad(&vector.strip, l2.data() + at, in.data() + at, frames, r2.data() + at, true);
                }
                const std::string what = std::to_string(bands) + " bands, " + std::to_string(sends) + " sends, " +
                                         std::to_string(frames) + " frames" + (sizeof(In) == 2 ? ", 16-bit" : ", float");
                // Single-precision arithmetic over poles close to the unit circle: a few parts
                // in 100,000 of the signal's excursion, where a wrong lane or history step
                // would be off by tenths.
                const float tolerance = 5e-5f;
                EXPECT_LE(largestDifference(l1, l2, 0.5f), tolerance) << what;
                EXPECT_LE(largestDifference(r1, r2, -0.5f), tolerance) << what;
                for (int32_t i = 0; i < sends; ++i)
                    EXPECT_LE(largestDifference(plain.sends[i], vector.sends[i], 0.25f), tolerance) << what;
                EXPECT_NEAR(plain.peak, vector.peak, tolerance * std::fabs(plain.peak)) << what;
                // Exact despite the tolerance above, since both forms end the ramp on the target
                // itself.
                EXPECT_EQ(plain.strip.rampLeft, vector.strip.rampLeft) << what;
                // The coefficients stay in single precision until the band recomputes them.
                for (int32_t b = 0; b < bands; ++b) {
                    double now[5];
                    copyBandCoefficients(vector.strip.bands[b], now);
                    for (int32_t c = 0; c < 5; ++c)
                        EXPECT_EQ(now[c], static_cast<double>(static_cast<float>(original[5 * b + c]))) << what << " band " << b;
                    EXPECT_NEAR(vector.strip.bands[b].y1, plain.strip.bands[b].y1, tolerance * std::fabs(plain.peak)) << what;
                    // The stored history must survive a trip through float unchanged, which shows
                    // that the vector form keeps it in single precision.
                    EXPECT_EQ(vector.strip.bands[b].y1, static_cast<double>(static_cast<float>(vector.strip.bands[b].y1))) << what;
                }
            }
}

TEST_F(MixKernels, VectorBiquadStaysWithinSinglePrecisionOfTheDoubleFilter) {
    checkBiquadVector<int16_t>();
    checkBiquadVector<float>();
}

TEST_F(MixKernels, PlainKernelsHandOverToTheVectorFormsWhileTheFlagIsSet) {
    // True when each of the five coefficients converts to float and back without change, which is
    // how a band touched by the vector form is recognised.
    auto singlePrecision = [](const SmEqBand& band) {
        double c[5];
        copyBandCoefficients(band, c);
        for (double v : c)
            if (v != static_cast<double>(static_cast<float>(v))) return false;
        return true;
    };
    const std::vector<float> in = testSignal<float>();
    std::vector<float> left(kFrames), right(kFrames);
    for (bool flag : {false, true}) {
        vectorUnit.store(flag);
        KernelRig rig(2, 1, 1);
        // The chosen pointer is the same with the flag on or off: the hand-over happens inside the
        // kernel when it is called.
        ASSERT_EQ(rig.strip.kernelFloat, genericBiquadFloat);
        // Makes sure the coefficients start out with more precision than a float holds; otherwise
        // the check after the run would prove nothing.
        ASSERT_FALSE(singlePrecision(rig.strip.bands[0]));
        rig.strip.kernelFloat(&rig.strip, left.data(), in.data(), kFrames, right.data());
        EXPECT_EQ(singlePrecision(rig.strip.bands[0]) && singlePrecision(rig.strip.bands[1]), flag);
        // Recomputing the band brings the double coefficients back.
        bandRecompute(rig.strip.bands[0]);
        EXPECT_FALSE(singlePrecision(rig.strip.bands[0]));
    }
}

}  // namespace mix_kernels_test
