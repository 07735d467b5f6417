// The four-lane forms of the plain and the generic biquad kernels. The plain forms take four
// frames per step and give the plain kernels' samples bit for bit: every lane does the same
// single-precision operations, and the ramped gains are stepped frame by frame in double as
// there. The biquad forms run the filter in single precision across the terms of one band
// (the recursion is serial from frame to frame) and leave the coefficients in single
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

// The bands' single-precision coefficient and history vectors, 16 floats per band:
// (b0, b1, b2, 0), (0, x1, x2, 0), (a1, a2, 0, 0), (y1, y2, 0, 0).
alignas(32) float g_coefficientArea[kSmStripBands * 16];
float* const g_coefficients = g_coefficientArea;

// The per-call copies of the strip's sends; static, so one biquad call runs at a time.
struct BiquadScratch {
    int32_t sendCount = 0;
    float sendGain[kSmStripSends] = {};
    float* sendCursor[kSmStripSends] = {};
};
BiquadScratch g_scratch;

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
    const int32_t bandCount = strip->activeBandCount;
    for (int32_t b = 0; b < bandCount; ++b) {
        const SmEqBand& e = *strip->activeBands[b];
        float* area = g_coefficients + 16 * b;
        _mm_store_ps(area, _mm_setr_ps(float(e.b0), float(e.b1), float(e.b2), 0.0f));
        _mm_store_ps(area + 4, _mm_setr_ps(0.0f, float(e.x1), float(e.x2), 0.0f));
        _mm_store_ps(area + 8, _mm_setr_ps(float(e.a1), float(e.a2), 0.0f, 0.0f));
        _mm_store_ps(area + 12, _mm_setr_ps(float(e.y1), float(e.y2), 0.0f, 0.0f));
    }
    __m128 bs[kSmStripBands], xs[kSmStripBands], as[kSmStripBands], ys[kSmStripBands];
    for (int32_t b = 0; b < bandCount; ++b) {
        const float* area = g_coefficients + 16 * b;
        bs[b] = _mm_load_ps(area);
        xs[b] = _mm_load_ps(area + 4);
        as[b] = _mm_load_ps(area + 8);
        ys[b] = _mm_load_ps(area + 12);
    }
    const __m128 keepInputs = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, 0));
    const __m128 keepOutputs = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));

    for (int32_t k = 0; k < frames; ++k) {
        if ((k & 7) == 0) {
            prefetch(input + k);
            prefetch(outLeft + k);
            prefetch(outRight + k);
        }
        const float x = scalarInput(input[k]);
        const float v = ((frames - 1 - k) & 1) == 0 ? x + kSmDenormalOffset : x - kSmDenormalOffset;
        __m128 u = _mm_set_ss(v);
        for (int32_t b = 0; b < bandCount; ++b) {
            const __m128 in = _mm_move_ss(xs[b], u);   // (u, x1, x2, 0)
            const __m128 p = _mm_sub_ps(_mm_mul_ps(bs[b], in), _mm_mul_ps(as[b], ys[b]));
            const __m128 pairs = _mm_add_ps(p, _mm_movehl_ps(p, p));
            const __m128 y = _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1)));
            // The histories move on a lane: (0, u, x1, 0) and (y, y1, 0, 0).
            xs[b] = _mm_and_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(in), 4)), keepInputs);
            ys[b] = _mm_and_ps(_mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(ys[b]), 4)), y), keepOutputs);
            u = y;
        }
        const float out = _mm_cvtss_f32(u);
        for (int32_t i = 0; i < sc.sendCount; ++i) *sc.sendCursor[i]++ += out * sc.sendGain[i];
        if (out > peak) peak = out;
        outLeft[k] += out * static_cast<float>(gl);
        outRight[k] += out * static_cast<float>(gr);
        gl += stepLeft;
        gr += stepRight;
    }

    for (int32_t b = 0; b < bandCount; ++b) {
        float* area = g_coefficients + 16 * b;
        _mm_store_ps(area + 4, xs[b]);
        _mm_store_ps(area + 12, ys[b]);
        SmEqBand& e = *strip->activeBands[b];
        e.b0 = area[0], e.b1 = area[1], e.b2 = area[2];
        e.x1 = area[5], e.x2 = area[6];
        e.a1 = area[8], e.a2 = area[9];
        e.y1 = area[12], e.y2 = area[13];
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
