/*
 * Turns blocks of float stereo into packed 8, 16 or 24-bit integer samples, changing the sample
 * rate on the way when source and target differ. Resampling comes first, by linear interpolation,
 * then each sample is scaled by its factor, limited to the 32-bit range and cut to its top bytes.
 * The SmResampler carries the read position and the last input samples from block to block, so one
 * stream needs its own state and its blocks in order.
 */
#include "engine/master/mixdown_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Equals 0x7FFFFF00, so a positive peak packs to 7F FF FF in 24 bits and the cast to int32_t
// cannot overflow.
constexpr double kMixdownLimit = 2147483392.0;   // 2^31 - 256

int32_t toInteger(float v) { return static_cast<int32_t>(std::nearbyint(std::clamp<double>(v, -kMixdownLimit, kMixdownLimit))); }

// One 32-bit sample packed at `out`; answers the bytes written.
int32_t packSample(uint8_t* out, int32_t sample, int32_t bytes, bool littleEndian, bool unsignedBytes) {
    // Lower bits are cut off, not rounded: 0x12345678 in two little-endian bytes becomes 34 12.
    const auto v = static_cast<uint32_t>(sample);
    const uint8_t b3 = v >> 24, b2 = (v >> 16) & 0xFF, b1 = (v >> 8) & 0xFF;
    switch (bytes) {
    case 1:
        out[0] = unsignedBytes ? static_cast<uint8_t>(b3 + 128) : b3;
        return 1;
    case 2:
        out[0] = littleEndian ? b2 : b3;
        out[1] = littleEndian ? b3 : b2;
        return 2;
    default:
        out[0] = littleEndian ? b1 : b3;
        out[1] = b2;
        out[2] = littleEndian ? b3 : b1;
        return 3;
    }
}

}  // namespace

int32_t resampleBlock(SmResampler& s, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int32_t frames, double sourceRate, double targetRate) {
    // A ratio of 0 marks an unset state; a refused rate pair leaves it so, and the next call tries
    // again.
    if (s.ratio == 0.0 || s.sourceRate != sourceRate || s.targetRate != targetRate) {
        s.sourceRate = sourceRate;
        s.targetRate = targetRate;
        s.ratio = 0.0;
        if (sourceRate == 0.0 || targetRate == 0.0) return 0;
        const double ratio = sourceRate / targetRate;
        if (!(ratio >= 0.01 && ratio <= 100.0)) return 0;
        s.ratio = ratio;
        s.position = 1.0;
        s.previousLeft = s.previousRight = 0.0f;
        s.pending = false;
    }
    if (frames <= 0) return 0;
    const float lastLeft = inLeft[frames - 1], lastRight = inRight[frames - 1];   // before any is overwritten
    // Position x of the stream: 0 is the previous block's last sample, i + 1 this block's sample i.
    auto at = [&](const float* in, float previous, int32_t x) { return x == 0 ? previous : in[x - 1]; };
    int32_t out = 0;
    float heldLeft = 0.0f, heldRight = 0.0f;
    // Interpolation reads j and j + 1, so stopping below frames keeps j + 1 within this block.
    while (s.position < frames) {
        const auto j = static_cast<int32_t>(s.position);
        const auto f = static_cast<float>(s.position - j);
        const float l = at(inLeft, s.previousLeft, j) * (1.0f - f) + at(inLeft, s.previousLeft, j + 1) * f;
        const float r = at(inRight, s.previousRight, j) * (1.0f - f) + at(inRight, s.previousRight, j + 1) * f;
        // In place the sample before is written only now: this one still read the input under it.
        if (s.pending) {
            // At ratio 1.1 from position 0, the second output sits at 1.1 and still needs in[0],
            // which writing the first output at once would have destroyed.
            outLeft[out - 1] = heldLeft;
            outRight[out - 1] = heldRight;
        }
        heldLeft = l;
        heldRight = r;
        s.pending = true;
        ++out;
        s.position += s.ratio;
    }
    if (s.pending) {
        outLeft[out - 1] = heldLeft;
        outRight[out - 1] = heldRight;
        s.pending = false;
    }
    s.previousLeft = lastLeft;
    s.previousRight = lastRight;
    // Position 0 of the next block is this block's last sample: ratio 2 over 4 frames reads 1 and
    // 3, stops at 5 and carries over 1.
    s.position -= frames;
    return out;
}

int32_t writeMixdownBlock(SmResampler& state, const SmMixdownBlock& b) {
    if (b.left == nullptr || b.right == nullptr || b.destination1 == nullptr || b.frames <= 0) return 0;
    if (b.bytesPerSample < 1 || b.bytesPerSample > 3) return 0;
    if (!b.mono && !b.interleaved && b.destination2 == nullptr) return 0;
    float* left = b.left;
    float* right = b.right;
    int32_t frames = b.frames;
    if (b.sourceRate != b.targetRate) {
        // Raising the rate yields more samples than it reads and would overrun unread input, hence
        // the spare buffers; lowering it overwrites the caller's left and right.
        if (b.targetRate > b.sourceRate) {
            if (b.spareLeft == nullptr || b.spareRight == nullptr) return 0;
            frames = resampleBlock(state, left, right, b.spareLeft, b.spareRight, frames, b.sourceRate, b.targetRate);
            left = b.spareLeft;
            right = b.spareRight;
        } else {
            frames = resampleBlock(state, left, right, left, right, frames, b.sourceRate, b.targetRate);
        }
        if (frames == 0) return 0;
    }
    const int32_t bytes = b.bytesPerSample;
    uint8_t* d1 = b.destination1;
    uint8_t* d2 = b.destination2;
    for (int32_t i = 0; i < frames; ++i) {
        if (b.mono) {
            // The limit applies to the scaled sum, not to each side.
            d1 += packSample(d1, toInteger(left[i] * b.factorLeft + right[i] * b.factorRight), bytes, b.littleEndian,
                             b.unsignedBytes);
            continue;
        }
        const int32_t l = toInteger(left[i] * b.factorLeft);
        const int32_t r = toInteger(right[i] * b.factorRight);
        d1 += packSample(d1, l, bytes, b.littleEndian, b.unsignedBytes);
        if (b.interleaved)
            d1 += packSample(d1, r, bytes, b.littleEndian, b.unsignedBytes);
        else
            d2 += packSample(d2, r, bytes, b.littleEndian, b.unsignedBytes);
    }
    return frames;
}
