// The four-lane forms of the plain and the generic biquad kernels. The plain forms take four
// frames per step and give the plain kernels' samples bit for bit: every lane does the same
// single-precision operations, and the ramped gains are stepped frame by frame in double as
// there. The biquad forms run the bands in single precision, one band per lane (the recursion
// is serial from frame to frame, the bands are not), and leave the coefficients in single
// precision in the band records until the bands recompute them.

#include "engine/strip/mix_kernels.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#if defined(__SSE2__)
// A namespace of its own: these helpers share names with the plain kernels' in unity batches.
namespace mix_vector {
namespace {

inline double rampStep(float target, float ramp, int32_t frames) noexcept {
    return target != ramp ? (static_cast<double>(target) - ramp) / frames : 0.0;
}

inline float scalarInput(int16_t sample) noexcept { return static_cast<float>(sample) * kSm16BitScale; }
inline float scalarInput(float sample) noexcept { return sample; }

// A ramp that moved ends on its target exactly, as in the plain kernels.
inline void storeRamps(SmChannelStrip* strip, double stepLeft, double stepRight, double gl, double gr) noexcept {
    strip->rampLeft = stepLeft != 0.0 ? strip->gainLeft : static_cast<float>(gl);
    strip->rampRight = stepRight != 0.0 ? strip->gainRight : static_cast<float>(gr);
}

inline __m128 vectorInput(const int16_t* in) noexcept {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);   // sign-extended
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(kSm16BitScale));
}
inline __m128 vectorInput(const float* in) noexcept { return _mm_loadu_ps(in); }

inline void prefetch(const void* p) noexcept { _mm_prefetch(static_cast<const char*>(p) + 32, _MM_HINT_T0); }

template <class In>
void plainVector(SmChannelStrip* strip, float* outLeft, const In* input, int32_t frames, float* outRight) noexcept {
    if (frames <= 0) return;
    const double stepLeft = rampStep(strip->gainLeft, strip->rampLeft, frames);
    const double stepRight = rampStep(strip->gainRight, strip->rampRight, frames);
    double gl = strip->rampLeft, gr = strip->rampRight;
    // The offset is + on the frames whose distance to the last frame is even.
    const bool firstPlus = ((frames - 1) & 1) == 0;
    const __m128 offsets = firstPlus ? _mm_setr_ps(kSmDenormalOffset, -kSmDenormalOffset, kSmDenormalOffset, -kSmDenormalOffset)
                                     : _mm_setr_ps(-kSmDenormalOffset, kSmDenormalOffset, -kSmDenormalOffset, kSmDenormalOffset);
    const bool steady = stepLeft == 0.0 && stepRight == 0.0;
    const __m128 steadyLeft = _mm_set1_ps(static_cast<float>(gl)), steadyRight = _mm_set1_ps(static_cast<float>(gr));
    __m128 peaks = _mm_set1_ps(*strip->peakCell);
    const int32_t grouped = frames & ~3;
    for (int32_t k = 0; k < grouped; k += 4) {
        prefetch(input + k);
        prefetch(outLeft + k);
        prefetch(outRight + k);
        const __m128 v = _mm_add_ps(vectorInput(input + k), offsets);
        peaks = _mm_max_ps(v, peaks);   // v > peak ? v : peak, lane by lane
        __m128 gainL = steadyLeft, gainR = steadyRight;
        if (!steady) {
            alignas(16) float lefts[4], rights[4];
            for (int j = 0; j < 4; ++j) {
                lefts[j] = static_cast<float>(gl);
                rights[j] = static_cast<float>(gr);
                gl += stepLeft;
                gr += stepRight;
            }
            gainL = _mm_load_ps(lefts);
            gainR = _mm_load_ps(rights);
        }
        _mm_storeu_ps(outLeft + k, _mm_add_ps(_mm_loadu_ps(outLeft + k), _mm_mul_ps(v, gainL)));
        _mm_storeu_ps(outRight + k, _mm_add_ps(_mm_loadu_ps(outRight + k), _mm_mul_ps(v, gainR)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    float peak = *strip->peakCell;
    for (float lane : lanes)
        if (lane > peak) peak = lane;
    for (int32_t k = grouped; k < frames; ++k) {
        const float x = scalarInput(input[k]);
        const float v = ((frames - 1 - k) & 1) == 0 ? x + kSmDenormalOffset : x - kSmDenormalOffset;
        if (v > peak) peak = v;
        outLeft[k] += v * static_cast<float>(gl);
        outRight[k] += v * static_cast<float>(gr);
        gl += stepLeft;
        gr += stepRight;
    }
    storeRamps(strip, stepLeft, stepRight, gl, gr);
    *strip->peakCell = peak;
}

// The bands' coefficients and histories in single precision, one band per lane (up to the
// four bands of a strip; unused lanes hold zeros): b0, b1, b2, a1, a2, x1, x2, y1, y2.
enum { kB0, kB1, kB2, kA1, kA2, kX1, kX2, kY1, kY2, kTerms };
alignas(32) float g_bandArea[kTerms * 4];

// The per-call copies of the strip's sends; static, so one biquad call runs at a time.
struct BiquadScratch {
    int32_t sendCount = 0;
    float sendGain[kSmStripSends] = {};
    float* sendCursor[kSmStripSends] = {};
};
BiquadScratch g_scratch;

// The bands are in series, so band b filters frame k while band b + 1 filters frame k - 1:
// one step moves every band on by a frame, band b + 1 taking what band b gave one step
// before. Frame k leaves the last band count - 1 steps after it entered the first. On the
// first and last steps of a call the bands with no frame to filter keep their state.
template <class In>
void biquadVector(SmChannelStrip* strip, float* outLeft, const In* input, int32_t frames, float* outRight) noexcept {
    if (frames <= 0) return;
    const double stepLeft = rampStep(strip->gainLeft, strip->rampLeft, frames);
    const double stepRight = rampStep(strip->gainRight, strip->rampRight, frames);
    double gl = strip->rampLeft, gr = strip->rampRight;
    float peak = *strip->peakCell;

    BiquadScratch& sc = g_scratch;
    sc.sendCount = strip->activeSendCount;
    for (int32_t i = 0; i < sc.sendCount; ++i) {
        sc.sendGain[i] = strip->activeSendGain[i];
        sc.sendCursor[i] = strip->sendCursor[i];
    }
    const int32_t bandCount = strip->activeBandCount < kSmStripBands ? strip->activeBandCount : kSmStripBands;
    float* area = g_bandArea;
    for (int32_t i = 0; i < kTerms * 4; ++i) area[i] = 0.0f;
    for (int32_t b = 0; b < bandCount; ++b) {
        const SmEqBand& e = *strip->activeBands[b];
        const double terms[kTerms] = {e.b0, e.b1, e.b2, e.a1, e.a2, e.x1, e.x2, e.y1, e.y2};
        for (int32_t t = 0; t < kTerms; ++t) area[4 * t + b] = static_cast<float>(terms[t]);
    }
    const __m128 b0 = _mm_load_ps(area + 4 * kB0), b1 = _mm_load_ps(area + 4 * kB1), b2 = _mm_load_ps(area + 4 * kB2);
    const __m128 a1 = _mm_load_ps(area + 4 * kA1), a2 = _mm_load_ps(area + 4 * kA2);
    __m128 x1 = _mm_load_ps(area + 4 * kX1), x2 = _mm_load_ps(area + 4 * kX2);
    __m128 y1 = _mm_load_ps(area + 4 * kY1), y2 = _mm_load_ps(area + 4 * kY2);

    const int32_t last = bandCount - 1;
    const int32_t steps = frames + (bandCount > 0 ? last : 0);
    alignas(16) float outs[4];
    for (int32_t t = 0; t < steps; ++t) {
        if ((t & 7) == 0) {
            prefetch(input + t);
            prefetch(outLeft + t);
            prefetch(outRight + t);
        }
        float v = 0.0f;
        if (t < frames) {
            const float x = scalarInput(input[t]);
            v = ((frames - 1 - t) & 1) == 0 ? x + kSmDenormalOffset : x - kSmDenormalOffset;
        }
        float y = v;
        if (bandCount > 0) {
            // Band 0 takes the new frame, band b the output band b - 1 gave on the last step.
            const __m128 u = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y1), 4)), _mm_set_ss(v));
            const __m128 known = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b1, x1), _mm_mul_ps(b2, x2)), _mm_mul_ps(a2, y2));
            const __m128 out = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b0, u), _mm_mul_ps(a1, y1)), known);
            if (t >= last && t < frames) {
                x2 = x1, x1 = u, y2 = y1, y1 = out;
            } else {
                // Band b holds frame t - b: only those with one move on.
                alignas(16) int32_t lanes[4];
                for (int32_t b = 0; b < 4; ++b) lanes[b] = (b <= t && t - b < frames) ? -1 : 0;
                const __m128 on = _mm_load_ps(reinterpret_cast<const float*>(lanes));
                auto pick = [on](__m128 now, __m128 kept) { return _mm_or_ps(_mm_and_ps(on, now), _mm_andnot_ps(on, kept)); };
                x2 = pick(x1, x2), x1 = pick(u, x1), y2 = pick(y1, y2), y1 = pick(out, y1);
            }
            if (t < last) continue;   // no frame has reached the last band yet
            _mm_store_ps(outs, out);
            y = outs[last];
        }
        const int32_t k = t - (bandCount > 0 ? last : 0);
        for (int32_t i = 0; i < sc.sendCount; ++i) *sc.sendCursor[i]++ += y * sc.sendGain[i];
        if (y > peak) peak = y;
        outLeft[k] += y * static_cast<float>(gl);
        outRight[k] += y * static_cast<float>(gr);
        gl += stepLeft;
        gr += stepRight;
    }

    _mm_store_ps(area + 4 * kX1, x1);
    _mm_store_ps(area + 4 * kX2, x2);
    _mm_store_ps(area + 4 * kY1, y1);
    _mm_store_ps(area + 4 * kY2, y2);
    for (int32_t b = 0; b < bandCount; ++b) {
        SmEqBand& e = *strip->activeBands[b];
        e.b0 = area[4 * kB0 + b], e.b1 = area[4 * kB1 + b], e.b2 = area[4 * kB2 + b];
        e.a1 = area[4 * kA1 + b], e.a2 = area[4 * kA2 + b];
        e.x1 = area[4 * kX1 + b], e.x2 = area[4 * kX2 + b];
        e.y1 = area[4 * kY1 + b], e.y2 = area[4 * kY2 + b];
    }
    storeRamps(strip, stepLeft, stepRight, gl, gr);
    *strip->peakCell = peak;
}
}  // namespace
}  // namespace mix_vector

void plain16Vector(SmChannelStrip* s, float* l, const int16_t* in, int32_t n, float* r) noexcept {
    mix_vector::plainVector<int16_t>(s, l, in, n, r);
}
void plainFloatVector(SmChannelStrip* s, float* l, const float* in, int32_t n, float* r) noexcept {
    mix_vector::plainVector<float>(s, l, in, n, r);
}
void genericBiquad16Vector(SmChannelStrip* s, float* l, const int16_t* in, int32_t n, float* r) noexcept {
    mix_vector::biquadVector<int16_t>(s, l, in, n, r);
}
void genericBiquadFloatVector(SmChannelStrip* s, float* l, const float* in, int32_t n, float* r) noexcept {
    mix_vector::biquadVector<float>(s, l, in, n, r);
}

#else

// Without the unit the flag stays clear, so the plain kernels never hand over; these
// entries only keep the names.
void plain16Vector(SmChannelStrip* s, float* l, const int16_t* in, int32_t n, float* r) noexcept { plain16(s, l, in, n, r); }
void plainFloatVector(SmChannelStrip* s, float* l, const float* in, int32_t n, float* r) noexcept { plainFloat(s, l, in, n, r); }
void genericBiquad16Vector(SmChannelStrip* s, float* l, const int16_t* in, int32_t n, float* r) noexcept {
    genericBiquad16(s, l, in, n, r);
}
void genericBiquadFloatVector(SmChannelStrip* s, float* l, const float* in, int32_t n, float* r) noexcept {
    genericBiquadFloat(s, l, in, n, r);
}

#endif
