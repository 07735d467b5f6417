/*
 * Clears, copies, interleaves and byte-swaps raw sample blocks, and turns frame counts into bytes
 * and back. Clearing and copying ask on every call whether the vector unit may be used, then work
 * in 32-byte steps or a plain route; both leave the same bytes behind. The remaining routines are
 * scalar, and nothing is kept between calls.
 */
#include "engine/disk/sample_blocks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "engine/master/vector_unit.h"

namespace {

constexpr int32_t kUnit = 32;   // bytes per fast-path step: two 16-byte stores

// A relaxed load is enough: the flag only chooses between two routes with the same result and
// guards no other data.
bool fastPath() noexcept {
#if defined(__SSE2__)
    return vectorUnit.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace

void zeroFill(void* block, int32_t bytes) noexcept {
    if (bytes <= 0) return;
    auto* p = static_cast<unsigned char*>(block);
    int32_t done = 0;
#if defined(__SSE2__)
    if (fastPath()) {
        const __m128i zero = _mm_setzero_si128();
        // Testing the bytes left, not done + kUnit, keeps the sum from overflowing near INT32_MAX.
        // With 70 bytes two steps reach 64 and the byte loop clears the last 6.
        for (; bytes - done >= kUnit; done += kUnit) {
            // A prefetch past the block's end is only a hint: it never faults.
            _mm_prefetch(reinterpret_cast<const char*>(p + done + kUnit), _MM_HINT_NTA);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done + 16), zero);
        }
        for (; done < bytes; ++done) p[done] = 0;
        return;
    }
#endif
    // Storing through memcpy lets the block start at any address.
    const uint32_t zero = 0;
    for (; bytes - done >= 4; done += 4) std::memcpy(p + done, &zero, 4);
    for (; done < bytes; ++done) p[done] = 0;
}

void copyFill(const void* source, void* destination, int32_t bytes) noexcept {
    if (bytes <= 0) return;
    const auto* s = static_cast<const unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(destination);
#if defined(__SSE2__)
    if (fastPath()) {
        int32_t done = 0;
        for (; bytes - done >= kUnit; done += kUnit) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + done));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + done + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + done), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + done + 16), b);
        }
        for (; done < bytes; ++done) d[done] = s[done];
        return;
    }
#endif
    std::memcpy(d, s, static_cast<std::size_t>(bytes));
}

void splitStereo16(const int16_t* source, int16_t* left, int16_t* right, int32_t frames) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

void joinStereo16(const int16_t* left, const int16_t* right, int16_t* destination, int32_t frames) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

void joinStereo(const void* left, const void* right, void* destination, int32_t bytesPerSample,
                int32_t frames) noexcept {
    // 16-bit data goes through typed pointers, so all three areas must be aligned for int16_t; the
    // byte-wise route below has no such need.
    if (bytesPerSample == 2) {
        joinStereo16(static_cast<const int16_t*>(left), static_cast<const int16_t*>(right),
                     static_cast<int16_t*>(destination), frames);
        return;
    }
    if (bytesPerSample != 3 && bytesPerSample != 4) return;
    const auto* l = static_cast<const unsigned char*>(left);
    const auto* r = static_cast<const unsigned char*>(right);
    auto* d = static_cast<unsigned char*>(destination);
    const std::size_t n = static_cast<std::size_t>(bytesPerSample);
    // At 3 bytes per sample each frame moves d on by 6 and l and r by 3, so the destination needs
    // 2 * n * frames bytes.
    for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(d, l, n);
        std::memcpy(d + n, r, n);
        d += 2 * n;
        l += n;
        r += n;
    }
}

// Bytes 11 22 33 44 become 44 33 22 11, and a second call restores them. The block need not be
// aligned.
void reverseWords(void* block, int32_t words) noexcept {
    auto* p = static_cast<unsigned char*>(block);
    for (int32_t i = 0; i < words; ++i, p += 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        w = __builtin_bswap32(w);
        std::memcpy(p, &w, 4);
    }
}

int32_t framesToBytes(int32_t frames, int32_t bytesPerSample, int32_t channels) noexcept {
    // Wraps like the 32-bit product it is instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(frames) * static_cast<uint32_t>(bytesPerSample) *
                                static_cast<uint32_t>(channels));
}

// Incomplete samples and frames are dropped: 3075 bytes at 3 bytes and 2 channels make 1025
// samples, then 512 frames. For negative counts the shifts round down while the divisions round
// toward zero.
int32_t bytesToFrames(int32_t bytes, int32_t bytesPerSample, int32_t channels) noexcept {
    int32_t samples;
    switch (bytesPerSample) {
    case 0:   // no sample size: nothing to divide by
    case 1: samples = bytes; break;
    case 2: samples = bytes >> 1; break;
    case 4: samples = bytes >> 2; break;
    default: samples = bytes / bytesPerSample; break;
    }
    switch (channels) {
    case 0:
    case 1: return samples;
    case 2: return samples >> 1;
    default: return samples / channels;
    }
}
