/*
 * Mixes a slice of mono samples through a strip's EQ into its left and right outputs and its
 * sends, adding to what the buffers already hold. One template, mixKernel, yields variants for
 * fixed or run-time band and send counts, and chooseKernels stores the fitting pair in the strip.
 * Gain ramps, filter history and the peak cell live in the strip and its bands between slices, so
 * slices must be run in order. The choice depends on gains, link, sends and EQ state, so
 * chooseKernels must run again when one of them changes.
 */
#include "engine/strip/mix_kernels.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "engine/master/vector_unit.h"

namespace {

enum class EqForm { none, resonator, biquad };

inline float inputSample(int16_t sample) noexcept { return static_cast<float>(sample) * kSm16BitScale; }
inline float inputSample(float sample) noexcept { return sample; }

// Needs frames above zero. Exactly 0.0 means the ramp has arrived, and mixKernel relies on that at
// its end. Going from 0 to 1 over 64 frames gives 0.015625 a frame.
inline double rampStep(float target, float ramp, int32_t frames) noexcept {
    return target != ramp ? (static_cast<double>(target) - ramp) / frames : 0.0;
}

// FixedBands and FixedSends of -1 take the strip's counts (the generic members).
template <class In, EqForm Form, int32_t FixedBands, int32_t FixedSends>
void mixKernel(SmChannelStrip* strip, float* outLeft, const In* input, int32_t frames, float* outRight) noexcept {
    // Keeps rampStep from dividing by zero and leaves ramps, history and peak untouched.
    if (frames <= 0) return;
    // The plain and the generic biquad members have a vector form.
    if constexpr ((Form == EqForm::none && FixedBands == 0 && FixedSends == 0) ||
                  (Form == EqForm::biquad && FixedBands < 0 && FixedSends < 0)) {
        // Decided at each call, so a change of vectorUnit takes effect without choosing kernels
        // again.
        if (vectorUnit.load(std::memory_order_relaxed)) {
            constexpr bool plain = Form == EqForm::none;
            if constexpr (std::is_same_v<In, int16_t>)
                (plain ? plain16Vector : genericBiquad16Vector)(strip, outLeft, input, frames, outRight);
            else
                (plain ? plainFloatVector : genericBiquadFloatVector)(strip, outLeft, input, frames, outRight);
            return;
        }
    }
    // A fixed count is a compile-time constant, which lets the compiler unroll the band and send
    // loops.
    const int32_t bandCount = Form == EqForm::none ? 0 : FixedBands >= 0 ? FixedBands : strip->activeBandCount;
    const int32_t sendCount = FixedSends >= 0 ? FixedSends : strip->activeSendCount;
    const float targetLeft = strip->gainLeft, targetRight = strip->gainRight;
    const double stepLeft = rampStep(targetLeft, strip->rampLeft, frames);
    const double stepRight = rampStep(targetRight, strip->rampRight, frames);
    double gl = strip->rampLeft, gr = strip->rampRight;
    // Starts from the cell's value, so the peak builds up over slices until the host resets it.
    float peak = *strip->peakCell;

    float* cursor[kSmStripSends];
    float sendGain[kSmStripSends];
    for (int32_t i = 0; i < sendCount; ++i) {
        // Only the local copy advances; the strip's sendCursor still points at the start of the
        // slice afterwards.
        cursor[i] = strip->sendCursor[i];
        sendGain[i] = strip->activeSendGain[i];
    }
    // Coefficients and states are held in locals for the slice: the output and send buffers
    // could alias the bands for all the compiler knows, which would force a load per use.
    SmEqBand* bands[kSmStripBands];
    float c0[kSmStripBands], c1[kSmStripBands], c2[kSmStripBands], g[kSmStripBands];
    float s1[kSmStripBands], s2[kSmStripBands];
    double b0[kSmStripBands], b1[kSmStripBands], b2[kSmStripBands], a1[kSmStripBands], a2[kSmStripBands];
    double x1[kSmStripBands], x2[kSmStripBands], y1[kSmStripBands], y2[kSmStripBands];
    for (int32_t b = 0; b < bandCount; ++b) {
        const SmEqBand& band = *(bands[b] = strip->activeBands[b]);
        if constexpr (Form == EqForm::resonator) {
            c0[b] = band.c0, c1[b] = band.c1, c2[b] = band.c2, g[b] = band.g;
            s1[b] = band.s1, s2[b] = band.s2;
        } else if constexpr (Form == EqForm::biquad) {
            b0[b] = band.b0, b1[b] = band.b1, b2[b] = band.b2, a1[b] = band.a1, a2[b] = band.a2;
            x1[b] = band.x1, x2[b] = band.x2, y1[b] = band.y1, y2[b] = band.y2;
        }
    }

    for (int32_t k = 0; k < frames; ++k) {
        const float x = inputSample(input[k]);
        // The tiny alternating offset keeps decaying filter states out of the denormal range,
        // where arithmetic can be very slow, without adding a steady level. The sign is counted
        // from the end, so the last frame gets plus: 3 frames get +, -, + and 4 get -, +, -, +.
        const float v = ((frames - 1 - k) & 1) == 0 ? x + kSmDenormalOffset : x - kSmDenormalOffset;
        float y = v;
        if constexpr (Form == EqForm::resonator) {
            float sum = 0.0f;
            for (int32_t b = 0; b < bandCount; ++b) {
                // Each band filters the same v, so band order matters only to rounding. s2 already
                // holds c2 times the output before last, which makes this m[n] = c0*v + c1*m[n-1]
                // + c2*m[n-2].
                const float m = c0[b] * v + c1[b] * s1[b] + s2[b];
                // Must precede the update of s1, since it needs the previous output.
                s2[b] = c2[b] * s1[b];
                s1[b] = m;
                sum += g[b] * m;
            }
            y = v + sum;
        } else if constexpr (Form == EqForm::biquad) {
            double u = v;
            for (int32_t b = 0; b < bandCount; ++b) {
                // Each band filters the result of the one before, carried in u. The a coefficients
                // are subtracted, so they must be stored with that sign convention.
                const double out = b0[b] * u + b1[b] * x1[b] + b2[b] * x2[b] - a1[b] * y1[b] - a2[b] * y2[b];
                // The older value is moved before the newer one is overwritten; swapping the two
                // lines would lose a sample of history.
                x2[b] = x1[b];
                x1[b] = u;
                y2[b] = y1[b];
                y1[b] = out;
                u = out;
            }
            y = static_cast<float>(u);
        }
        // Measured after the EQ but before the gains, and only positive values count.
        if (y > peak) peak = y;
        // Sends also tap the signal before the left and right gains, so any fader effect has to be
        // part of sendGain already.
        for (int32_t i = 0; i < sendCount; ++i) *cursor[i]++ += y * sendGain[i];
        outLeft[k] += y * static_cast<float>(gl);
        outRight[k] += y * static_cast<float>(gr);
        gl += stepLeft;
        gr += stepRight;
    }
    // Puts the history back so that the next slice continues the filters without a jump; the
    // coefficients are only read.
    for (int32_t b = 0; b < bandCount; ++b) {
        SmEqBand& band = *bands[b];
        if constexpr (Form == EqForm::resonator) {
            band.s1 = s1[b];
            band.s2 = s2[b];
        } else if constexpr (Form == EqForm::biquad) {
            band.x1 = x1[b], band.x2 = x2[b], band.y1 = y1[b], band.y2 = y2[b];
        }
    }
    // A moving ramp ends on its target exactly: the running sum may miss it by a rounding
    // step, which would keep the strip gliding on every later block.
    strip->rampLeft = stepLeft != 0.0 ? targetLeft : static_cast<float>(gl);
    strip->rampRight = stepRight != 0.0 ? targetRight : static_cast<float>(gr);
    *strip->peakCell = peak;
}

template <class In>
using KernelOf = void (*)(SmChannelStrip*, float*, const In*, int32_t, float*) noexcept;

template <class In, int32_t Bands, int32_t Sends>
constexpr KernelOf<In> fixedMember() {
    // No bands means the form without EQ, so the entry for 0 bands and 0 sends is the same
    // function as plain16 or plainFloat and shares its vector path. The table has no biquad
    // members.
    if constexpr (Bands == 0)
        return &mixKernel<In, EqForm::none, 0, Sends>;
    else
        return &mixKernel<In, EqForm::resonator, Bands, Sends>;
}

constexpr int32_t kFixedCounts = 5;   // 0..4 bands, 0..4 sends

template <class In, std::size_t... I>
constexpr std::array<KernelOf<In>, sizeof...(I)> fixedTable(std::index_sequence<I...>) {
    // The index is bands * 5 + sends: entry 13 is 13 / 5 = 2 bands and 13 % 5 = 3 sends. The
    // lookups below must use the same formula.
    return {fixedMember<In, static_cast<int32_t>(I) / kFixedCounts, static_cast<int32_t>(I) % kFixedCounts>()...};
}

constexpr auto kFixed16 = fixedTable<int16_t>(std::make_index_sequence<kFixedCounts * kFixedCounts>{});
constexpr auto kFixedFloat = fixedTable<float>(std::make_index_sequence<kFixedCounts * kFixedCounts>{});

// Counts outside 0..4 yield a null kernel from both lookups, so a caller must keep to the range or
// test the result.
bool fixedCounts(int32_t bands, int32_t sends) {
    return bands >= 0 && bands < kFixedCounts && sends >= 0 && sends < kFixedCounts;
}

}  // namespace

SmKernel16 fixedKernel16(int32_t bands, int32_t sends) {
    return fixedCounts(bands, sends) ? kFixed16[bands * kFixedCounts + sends] : nullptr;
}

SmKernelFloat fixedKernelFloat(int32_t bands, int32_t sends) {
    return fixedCounts(bands, sends) ? kFixedFloat[bands * kFixedCounts + sends] : nullptr;
}

const SmKernel16 plain16 = &mixKernel<int16_t, EqForm::none, 0, 0>;
const SmKernelFloat plainFloat = &mixKernel<float, EqForm::none, 0, 0>;
// The -1 makes these members read the send count from the strip, which covers counts beyond the
// table.
const SmKernel16 genericNoEq16 = &mixKernel<int16_t, EqForm::none, 0, -1>;
const SmKernelFloat genericNoEqFloat = &mixKernel<float, EqForm::none, 0, -1>;
const SmKernel16 genericResonator16 = &mixKernel<int16_t, EqForm::resonator, -1, -1>;
const SmKernelFloat genericResonatorFloat = &mixKernel<float, EqForm::resonator, -1, -1>;
const SmKernel16 genericBiquad16 = &mixKernel<int16_t, EqForm::biquad, -1, -1>;
const SmKernelFloat genericBiquadFloat = &mixKernel<float, EqForm::biquad, -1, -1>;

void SmChannelStrip::chooseKernels() {
    // At zero gain, post-fader sends carry nothing either, so the EQ and sends can be dropped. A
    // linked strip or an active pre-fader send still needs the full signal. The kernels are set
    // even here, so the pointers stay usable.
    if (gainLeft + gainRight == 0.0f && !linked && (activeSendCount == 0 || !hasPreFaderSend)) {
        kernel16 = plain16;
        kernelFloat = plainFloat;
        silent = true;
        return;
    }
    silent = false;
    // Tested before the send count because the generic biquad takes its band and send counts from
    // the strip. With no active band the EQ mode is irrelevant, and the choice falls to the
    // branches below.
    if (activeBandCount > 0 && eqMode != 0) {
        kernel16 = genericBiquad16;
        kernelFloat = genericBiquadFloat;
    } else if (activeSendCount > 4) {
        // The fixed table ends at 4 sends: 2 bands with 5 sends take the generic resonator, while
        // 2 bands with 4 sends take table entry 14.
        kernel16 = activeBandCount > 0 ? genericResonator16 : genericNoEq16;
        kernelFloat = activeBandCount > 0 ? genericResonatorFloat : genericNoEqFloat;
    } else {
        kernel16 = fixedKernel16(activeBandCount, activeSendCount);
        kernelFloat = fixedKernelFloat(activeBandCount, activeSendCount);
    }
}
