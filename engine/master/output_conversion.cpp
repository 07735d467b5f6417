/*
 * Turns a pair of float buffers into driver port bytes through small packers plugged into two loop
 * templates, one for a stereo pair and one for a mono sum. Integer formats share one path: scale
 * to the 32-bit range, clip, round, then shift down to the sample width, so a format differs only
 * in shift, byte count and byte order. The macro stamps out one plain function per format, and
 * convertWithFormat picks among them. Peaks are read from and written back through the scales'
 * pointers, so metering carries on from call to call.
 */
#include "engine/master/output_conversion.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Nearest integer under the processor's default rounding (ties to even).
inline int32_t roundNearest(float value) {
#if defined(__SSE2__)
    // Uses the same processor rounding mode as the packed conversion in portOut16Vector, so the
    // vector loop and its scalar tail round alike.
    return _mm_cvtss_si32(_mm_set_ss(value));
#else
    return static_cast<int32_t>(__builtin_lrintf(value));
#endif
}

// Must run before the conversion to integer: a float of 2^31 or more does not fit an int32_t. The
// upper limit is 0x7FFFFF00 as an integer, which still gives 32767 after a shift by 16.
inline float clipInteger(float value) { return std::min(std::max(value, kSmClipLow), kSmClipHigh); }

// Writes the low `bytes` bytes of value, least significant first or last.
template <int Bytes, bool BigEndian>
inline void storeBytes(uint8_t* out, uint32_t value) {
    // Shifting the value rather than copying its memory makes the result independent of the host's
    // byte order: 0x1234 in two bytes becomes 34 12, or 12 34 when BigEndian is set.
    for (int b = 0; b < Bytes; ++b) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * b));
        out[BigEndian ? Bytes - 1 - b : b] = byte;
    }
}

// Integer packers: the meaningful part of the 32-bit sample and its byte count.
template <int Bytes, bool BigEndian>
struct IntPacker {
    // Low bits dropped from the 32-bit sample. With a 4-byte container and shift 8, the upper clip
    // limit 0x7FFFFF00 is stored right-aligned as 0x007FFFFF, and negative values are
    // sign-extended.
    int32_t shift;
    static constexpr int kBytes = Bytes;
    inline void store(uint8_t* out, float scaled) const {
        // Rounding happens on the 32-bit scale; the arithmetic shift then goes towards minus
        // infinity. At unity gain and 16 bits, 0.5 scales to 16383.25 x 65536 and gives 16383,
        // while -0.5 gives -16384.
        const int32_t sample = roundNearest(clipInteger(scaled)) >> shift;
        storeBytes<Bytes, BigEndian>(out, static_cast<uint32_t>(sample));
    }
};

// Float ports get plain gains, so the clip is at 1.0 and no integer scale is involved. The bits
// are taken with memcpy, which avoids aliasing trouble, and stored as four little-endian bytes.
struct FloatPacker {
    static constexpr int kBytes = 4;
    inline void store(uint8_t* out, float value) const {
        const float clipped = std::min(std::max(value, -1.0f), 1.0f);
        uint32_t bits;
        std::memcpy(&bits, &clipped, 4);
        storeBytes<4, false>(out, bits);
    }
};

// Handles the two channels independently. The peaks start from the stored meters, so a meter holds
// its maximum over several blocks until its reader resets it. They take the scaled sample before
// the packer clips it, so an overload reads above full scale.
template <class Packer>
void pairKernel(float* left, float* right, void* dstLeft, void* dstRight, int32_t frames,
                const SmPairScales& scales, Packer packer) {
    // Byte pointers, because a 3-byte sample has no type of its own; the packer's kBytes gives the
    // stride.
    auto* outL = static_cast<uint8_t*>(dstLeft);
    auto* outR = static_cast<uint8_t*>(dstRight);
    float peakL = *scales.peakLeft, peakR = *scales.peakRight;
    for (int32_t i = 0; i < frames; ++i) {
        const float sL = left[i] * scales.left;
        const float sR = right[i] * scales.right;
        // Cleared only after the sample was read; the next block finds the buffers silent.
        left[i] = 0.0f;
        right[i] = 0.0f;
        peakL = std::max(peakL, sL);
        peakR = std::max(peakR, sR);
        packer.store(outL + i * Packer::kBytes, sL);
        packer.store(outR + i * Packer::kBytes, sR);
    }
    *scales.peakLeft = peakL;
    *scales.peakRight = peakR;
}

// Sums both channels after scaling, so the caller's scales must already contain the halving. With
// 1.0 on both sides and the mono unity scale, the sum reaches 2^31, is clipped and comes out as
// 32767 in 16 bits. Both meters receive the same peak, which continues from the left one.
template <class Packer>
void monoKernel(float* left, float* right, void* dstLeft, void* dstRight, int32_t frames,
                const SmPairScales& scales, Packer packer) {
    auto* outL = static_cast<uint8_t*>(dstLeft);
    auto* outR = static_cast<uint8_t*>(dstRight);
    float peak = *scales.peakLeft;
    for (int32_t i = 0; i < frames; ++i) {
        const float l = left[i] * scales.left;
        const float r = right[i] * scales.right;
        const float s = l + r;
        left[i] = 0.0f;
        right[i] = 0.0f;
        peak = std::max(peak, s);
        packer.store(outL + i * Packer::kBytes, s);
        // The sample is packed once and its bytes copied, so the two ports carry identical data.
        std::memcpy(outR + i * Packer::kBytes, outL + i * Packer::kBytes, Packer::kBytes);
    }
    *scales.peakLeft = peak;
    *scales.peakRight = peak;
}

}  // namespace

int32_t encodeScaled(float scaled) { return roundNearest(clipInteger(scaled)); }

// Gives each format a function of the SmOutputKernel signature, so convertWithFormat can select it
// through one pointer.
#define SM_OUTPUT_KERNEL(name, shape, packer)                                                         \
    void name(float* l, float* r, void* dl, void* dr, int32_t n, const SmPairScales& s) {             \
        shape(l, r, dl, dr, n, s, packer);                                                            \
    }
SM_OUTPUT_KERNEL(monoOut16, monoKernel, (IntPacker<2, false>{16}))
SM_OUTPUT_KERNEL(monoOut16Swapped, monoKernel, (IntPacker<2, true>{16}))
SM_OUTPUT_KERNEL(monoOut24, monoKernel, (IntPacker<3, false>{8}))
SM_OUTPUT_KERNEL(monoOut24Swapped, monoKernel, (IntPacker<3, true>{8}))
SM_OUTPUT_KERNEL(monoOut32, monoKernel, (IntPacker<4, false>{0}))
SM_OUTPUT_KERNEL(monoOut32Swapped, monoKernel, (IntPacker<4, true>{0}))
SM_OUTPUT_KERNEL(monoOutFloat, monoKernel, FloatPacker{})
SM_OUTPUT_KERNEL(portOut16, pairKernel, (IntPacker<2, false>{16}))
SM_OUTPUT_KERNEL(portOut16Swapped, pairKernel, (IntPacker<2, true>{16}))
SM_OUTPUT_KERNEL(portOut24, pairKernel, (IntPacker<3, false>{8}))
SM_OUTPUT_KERNEL(portOut24Swapped, pairKernel, (IntPacker<3, true>{8}))
SM_OUTPUT_KERNEL(portOut32, pairKernel, (IntPacker<4, false>{0}))
SM_OUTPUT_KERNEL(portOut32Swapped, pairKernel, (IntPacker<4, true>{0}))
SM_OUTPUT_KERNEL(portOutFloat, pairKernel, FloatPacker{})
#undef SM_OUTPUT_KERNEL

void monoOut32Shift(float* l, float* r, void* dl, void* dr, int32_t n, const SmPairScales& s, int32_t shift) {
    // The shift is only known at run time here, hence the additional parameter and a signature
    // that does not fit SmOutputKernel.
    monoKernel(l, r, dl, dr, n, s, IntPacker<4, false>{shift});
}
void monoOut32ShiftSwapped(float* l, float* r, void* dl, void* dr, int32_t n, const SmPairScales& s,
                           int32_t shift) {
    monoKernel(l, r, dl, dr, n, s, IntPacker<4, true>{shift});
}
void portOut32Shift(float* l, float* r, void* dl, void* dr, int32_t n, const SmPairScales& s, int32_t shift) {
    pairKernel(l, r, dl, dr, n, s, IntPacker<4, false>{shift});
}
void portOut32ShiftSwapped(float* l, float* r, void* dl, void* dr, int32_t n, const SmPairScales& s,
                           int32_t shift) {
    pairKernel(l, r, dl, dr, n, s, IntPacker<4, true>{shift});
}

// Four frames per step; the rest, and processors without the unit, take the plain kernel.
void portOut16Vector(float* left, float* right, void* dstLeft, void* dstRight, int32_t frames,
                     const SmPairScales& scales) {
#if defined(__SSE2__)
    // Rounds down to a multiple of four: 510 frames give 508 in the vector loop and 2 in the tail.
    const int32_t vectorFrames = frames & ~3;
    auto* outL = static_cast<int16_t*>(dstLeft);
    auto* outR = static_cast<int16_t*>(dstRight);
    const __m128 scaleL = _mm_set1_ps(scales.left), scaleR = _mm_set1_ps(scales.right);
    const __m128 low = _mm_set1_ps(kSmClipLow), high = _mm_set1_ps(kSmClipHigh);
    const __m128 zero = _mm_setzero_ps();
    // Every lane starts from the stored meter, so taking the largest lane afterwards also covers
    // earlier blocks.
    __m128 peakL = _mm_set1_ps(*scales.peakLeft), peakR = _mm_set1_ps(*scales.peakRight);
    for (int32_t i = 0; i < vectorFrames; i += 4) {
        const __m128 sL = _mm_mul_ps(_mm_loadu_ps(left + i), scaleL);
        const __m128 sR = _mm_mul_ps(_mm_loadu_ps(right + i), scaleR);
        _mm_storeu_ps(left + i, zero);
        _mm_storeu_ps(right + i, zero);
        peakL = _mm_max_ps(peakL, sL);
        peakR = _mm_max_ps(peakR, sR);
        // Arithmetic shift by 16 then signed saturation keeps the value exactly (it fits).
        const __m128i iL = _mm_srai_epi32(_mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sL, low), high)), 16);
        const __m128i iR = _mm_srai_epi32(_mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sR, low), high)), 16);
        const __m128i packed = _mm_packs_epi32(iL, iR);   // L0..L3 R0..R3
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outL + i), packed);
        // The right channel sits in the upper half of the packed register and has to be moved
        // down, as the store writes only the low 8 bytes.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outR + i), _mm_unpackhi_epi64(packed, packed));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peakL);
    float pl = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    _mm_storeu_ps(lanes, peakR);
    float pr = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    // The tail gets local peaks, already holding the vector loop's maximum, and raises them
    // further; with no frames left it returns them unchanged.
    const SmPairScales rest{scales.left, scales.right, &pl, &pr};
    portOut16(left + vectorFrames, right + vectorFrames, outL + vectorFrames, outR + vectorFrames,
              frames - vectorFrames, rest);
    *scales.peakLeft = pl;
    *scales.peakRight = pr;
#else
    portOut16(left, right, dstLeft, dstRight, frames, scales);
#endif
}

void convertWithFormat(const SmPortFormat& format, bool mono, bool vector, float* left, float* right,
                       void* dstLeft, void* dstRight, int32_t frames, const SmPairScales& scales) {
    // Tested first: for a float port the container size, shift and byte order are not consulted.
    if (format.isFloat) {
        (mono ? monoOutFloat : portOutFloat)(left, right, dstLeft, dstRight, frames, scales);
        return;
    }
    const bool swapped = format.bigEndian;
    SmOutputKernel kernel = nullptr;
    switch (format.containerBits) {
    case 16:
        // The vector request only has an effect for a little-endian pair; the mono and swapped
        // forms run their plain kernels regardless.
        kernel = mono ? (swapped ? monoOut16Swapped : monoOut16)
                      : (swapped ? portOut16Swapped : (vector ? portOut16Vector : portOut16));
        break;
    case 24:
        kernel = mono ? (swapped ? monoOut24Swapped : monoOut24) : (swapped ? portOut24Swapped : portOut24);
        break;
    case 32:
        // The shifted kernels take an extra argument and cannot go through the common pointer, so
        // they are called here directly.
        if (format.shift != 0) {
            if (mono)
                (swapped ? monoOut32ShiftSwapped : monoOut32Shift)(left, right, dstLeft, dstRight, frames, scales,
                                                                   format.shift);
            else
                (swapped ? portOut32ShiftSwapped : portOut32Shift)(left, right, dstLeft, dstRight, frames, scales,
                                                                   format.shift);
            return;
        }
        kernel = mono ? (swapped ? monoOut32Swapped : monoOut32) : (swapped ? portOut32Swapped : portOut32);
        break;
    default:
        // A layout the engine does not accept: the port stays as it is, the bus is still read.
        std::fill(left, left + frames, 0.0f);
        // The meters are left alone on this path as well, since no kernel runs.
        std::fill(right, right + frames, 0.0f);
        return;
    }
    kernel(left, right, dstLeft, dstRight, frames, scales);
}
