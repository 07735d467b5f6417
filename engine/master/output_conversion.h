#pragma once
// The conversion of a float output pair (1.0 = full scale) into a driver port's sample
// layout: scale, meter, clip, round to nearest (ties to even), pack, and clear the source
// in one pass. The kernels run on the audio path: they allocate nothing.

#include <cstdint>

// The layout of one driver output port, from its driver channel entry.
struct SmPortFormat {
    int32_t containerBits = 16;   // 16, 24 or 32
    int32_t shift = 0;            // 32-bit words: 0, or 16, 14, 12, 8 (16, 18, 20, 24 bits)
    bool isFloat = false;         // 32-bit little-endian float
    bool bigEndian = false;

    int32_t bytesPerSample() const { return isFloat ? 4 : containerBits / 8; }
};

// The scales of one conversion call: the pair's two factors (integer ports: the 32-bit scale;
// float ports: the plain gains) and the pair's two meters.
struct SmPairScales {
    float left;
    float right;
    float* peakLeft;
    float* peakRight;
};

// Integer clip limits: the floats 0xCEFFFFFE and 0x4EFFFFFE (2^31 - 256).
inline constexpr float kSmClipLow = -2147483392.0f;
inline constexpr float kSmClipHigh = 2147483392.0f;
// Unity gain on the 32-bit scale (32767 x 65535) and on the mono scale (2^30 - 1).
inline constexpr double kSmPortScaleUnity = 2147385345.0;
inline constexpr double kSmMonoScaleUnity = 1073741823.0;

// One kernel: reads frames samples of left and right, writes dstLeft and dstRight (the
// mono kernels write the same value to both), updates the meters and zeroes the sources.
using SmOutputKernel = void (*)(float* left, float* right, void* dstLeft, void* dstRight, int32_t frames,
                                const SmPairScales& scales);

void monoOut16(float*, float*, void*, void*, int32_t, const SmPairScales&);
void monoOut16Swapped(float*, float*, void*, void*, int32_t, const SmPairScales&);
void monoOut24(float*, float*, void*, void*, int32_t, const SmPairScales&);
void monoOut24Swapped(float*, float*, void*, void*, int32_t, const SmPairScales&);
void monoOut32(float*, float*, void*, void*, int32_t, const SmPairScales&);
void monoOut32Swapped(float*, float*, void*, void*, int32_t, const SmPairScales&);
void monoOutFloat(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut16(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut16Vector(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut16Swapped(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut24(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut24Swapped(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut32(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOut32Swapped(float*, float*, void*, void*, int32_t, const SmPairScales&);
void portOutFloat(float*, float*, void*, void*, int32_t, const SmPairScales&);

// The shifted 32-bit kernels take the shift as well.
void monoOut32Shift(float*, float*, void*, void*, int32_t, const SmPairScales&, int32_t shift);
void monoOut32ShiftSwapped(float*, float*, void*, void*, int32_t, const SmPairScales&, int32_t shift);
void portOut32Shift(float*, float*, void*, void*, int32_t, const SmPairScales&, int32_t shift);
void portOut32ShiftSwapped(float*, float*, void*, void*, int32_t, const SmPairScales&, int32_t shift);

// Runs the kernel of the format: the mono kernel when mono is set, else the pair kernel
// (the vector form of the 16-bit little-endian pair kernel when vector is set).
void convertWithFormat(const SmPortFormat& format, bool mono, bool vector, float* left, float* right,
                       void* dstLeft, void* dstRight, int32_t frames, const SmPairScales& scales);

// One scaled sample as the integer kernels encode it: clipped and rounded to nearest even.
int32_t encodeScaled(float scaled);
