#pragma once
// The strip mix kernels: per sample, the alternating anti-denormal offset, the active EQ
// bands (resonators in parallel or biquads in series), the peak, the active sends with their
// fixed gains and the two outputs with ramped gains. Fixed members cover up to four bands and
// four sends without inner loops; generic members loop over any number. All members compute
// the same operations in the same order, so a configuration gives the same samples through
// any member that can serve it.

#include "engine/strip/channel_strip.h"

// The single-precision float nearest 1/32766.5 and the one nearest 1e-9.
inline constexpr float kSm16BitScale = static_cast<float>(1.0 / 32766.5);
inline constexpr float kSmDenormalOffset = 1e-9f;

// Fixed members, by (active bands, active sends), both 0..4; bands use the resonator form.
SmKernel16 fixedKernel16(int32_t bands, int32_t sends);
SmKernelFloat fixedKernelFloat(int32_t bands, int32_t sends);

extern const SmKernel16 plain16;
extern const SmKernelFloat plainFloat;
extern const SmKernel16 genericNoEq16;
extern const SmKernelFloat genericNoEqFloat;
extern const SmKernel16 genericResonator16;
extern const SmKernelFloat genericResonatorFloat;
extern const SmKernel16 genericBiquad16;
extern const SmKernelFloat genericBiquadFloat;

// The vector-unit forms of plain16, plainFloat, genericBiquad16 and genericBiquadFloat. Each
// plain kernel hands its whole call to its vector form while `vectorUnit` is set. The plain
// forms give the same samples bit for bit; the biquad forms filter in single precision and
// leave every band's coefficients and history in single precision (as doubles) in its record.
// The biquad forms keep their state in static areas: one call at a time.
void plain16Vector(SmChannelStrip* strip, float* outLeft, const int16_t* input, int32_t frames, float* outRight) noexcept;
void plainFloatVector(SmChannelStrip* strip, float* outLeft, const float* input, int32_t frames, float* outRight) noexcept;
void genericBiquad16Vector(SmChannelStrip* strip, float* outLeft, const int16_t* input, int32_t frames,
                           float* outRight) noexcept;
void genericBiquadFloatVector(SmChannelStrip* strip, float* outLeft, const float* input, int32_t frames,
                              float* outRight) noexcept;
