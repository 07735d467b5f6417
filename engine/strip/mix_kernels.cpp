#include "engine/strip/mix_kernels.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

enum class EqForm { none, resonator, biquad };

inline float inputSample(int16_t sample) noexcept { return static_cast<float>(sample) * kSm16BitScale; }
inline float inputSample(float sample) noexcept { return sample; }

inline double rampStep(float target, float ramp, int32_t frames) noexcept {
    return target != ramp ? (static_cast<double>(target) - ramp) / frames : 0.0;
}

// FixedBands and FixedSends of -1 take the strip's counts (the generic members).
template <class In, EqForm Form, int32_t FixedBands, int32_t FixedSends>
void mixKernel(SmChannelStrip* strip, float* outLeft, const In* input, int32_t frames, float* outRight) noexcept {
    if (frames <= 0) return;
    const int32_t bandCount = Form == EqForm::none ? 0 : FixedBands >= 0 ? FixedBands : strip->activeBandCount;
    const int32_t sendCount = FixedSends >= 0 ? FixedSends : strip->activeSendCount;
    const float targetLeft = strip->gainLeft, targetRight = strip->gainRight;
    const double stepLeft = rampStep(targetLeft, strip->rampLeft, frames);
    const double stepRight = rampStep(targetRight, strip->rampRight, frames);
    double gl = strip->rampLeft, gr = strip->rampRight;
    float peak = *strip->peakCell;

    float* cursor[kSmStripSends];
    float sendGain[kSmStripSends];
    for (int32_t i = 0; i < sendCount; ++i) {
        cursor[i] = strip->sendCursor[i];
        sendGain[i] = strip->activeSendGain[i];
    }
    SmEqBand* bands[kSmStripBands];
    for (int32_t b = 0; b < bandCount; ++b) bands[b] = strip->activeBands[b];

    for (int32_t k = 0; k < frames; ++k) {
        const float x = inputSample(input[k]);
        const float v = ((frames - 1 - k) & 1) == 0 ? x + kSmDenormalOffset : x - kSmDenormalOffset;
        float y = v;
        if constexpr (Form == EqForm::resonator) {
            float sum = 0.0f;
            for (int32_t b = 0; b < bandCount; ++b) {
                SmEqBand& band = *bands[b];
                const float m = band.c0 * v + band.c1 * band.s1 + band.s2;
                band.s2 = band.c2 * band.s1;
                band.s1 = m;
                sum += band.g * m;
            }
            y = v + sum;
        } else if constexpr (Form == EqForm::biquad) {
            double u = v;
            for (int32_t b = 0; b < bandCount; ++b) {
                SmEqBand& band = *bands[b];
                const double out = band.b0 * u + band.b1 * band.x1 + band.b2 * band.x2 - band.a1 * band.y1 -
                                   band.a2 * band.y2;
                band.x2 = band.x1;
                band.x1 = u;
                band.y2 = band.y1;
                band.y1 = out;
                u = out;
            }
            y = static_cast<float>(u);
        }
        if (y > peak) peak = y;
        for (int32_t i = 0; i < sendCount; ++i) *cursor[i]++ += y * sendGain[i];
        outLeft[k] += y * static_cast<float>(gl);
        outRight[k] += y * static_cast<float>(gr);
        gl += stepLeft;
        gr += stepRight;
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
    if constexpr (Bands == 0)
        return &mixKernel<In, EqForm::none, 0, Sends>;
    else
        return &mixKernel<In, EqForm::resonator, Bands, Sends>;
}

constexpr int32_t kFixedCounts = 5;   // 0..4 bands, 0..4 sends

template <class In, std::size_t... I>
constexpr std::array<KernelOf<In>, sizeof...(I)> fixedTable(std::index_sequence<I...>) {
    return {fixedMember<In, static_cast<int32_t>(I) / kFixedCounts, static_cast<int32_t>(I) % kFixedCounts>()...};
}

constexpr auto kFixed16 = fixedTable<int16_t>(std::make_index_sequence<kFixedCounts * kFixedCounts>{});
constexpr auto kFixedFloat = fixedTable<float>(std::make_index_sequence<kFixedCounts * kFixedCounts>{});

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
const SmKernel16 genericNoEq16 = &mixKernel<int16_t, EqForm::none, 0, -1>;
const SmKernelFloat genericNoEqFloat = &mixKernel<float, EqForm::none, 0, -1>;
const SmKernel16 genericResonator16 = &mixKernel<int16_t, EqForm::resonator, -1, -1>;
const SmKernelFloat genericResonatorFloat = &mixKernel<float, EqForm::resonator, -1, -1>;
const SmKernel16 genericBiquad16 = &mixKernel<int16_t, EqForm::biquad, -1, -1>;
const SmKernelFloat genericBiquadFloat = &mixKernel<float, EqForm::biquad, -1, -1>;

void SmChannelStrip::chooseKernels() {
    if (gainLeft + gainRight == 0.0f && !linked && (activeSendCount == 0 || !hasPreFaderSend)) {
        kernel16 = plain16;
        kernelFloat = plainFloat;
        silent = true;
        return;
    }
    silent = false;
    if (activeBandCount > 0 && eqMode != 0) {
        kernel16 = genericBiquad16;
        kernelFloat = genericBiquadFloat;
    } else if (activeSendCount > 4) {
        kernel16 = activeBandCount > 0 ? genericResonator16 : genericNoEq16;
        kernelFloat = activeBandCount > 0 ? genericResonatorFloat : genericNoEqFloat;
    } else {
        kernel16 = fixedKernel16(activeBandCount, activeSendCount);
        kernelFloat = fixedKernelFloat(activeBandCount, activeSendCount);
    }
}
