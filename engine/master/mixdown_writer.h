#pragma once
// The mixdown sample writer: turns one block of the stereo master mix (two float buffers) into
// the bytes of a target file. It converts the sample rate when the file's differs from the
// engine's (linear interpolation over one continuous stream: its state carries from block to
// block), applies a factor per channel, clips, rounds to 32-bit integers and packs 8-, 16- or
// 24-bit samples, mono or stereo, interleaved or into two destinations, in either byte order.
// One writer state serves one rendering run. Nothing here allocates.

#include <cstdint>

struct SmResampler {
    double sourceRate = 0.0, targetRate = 0.0;
    double ratio = 0.0;              // source / target; 0 while unset
    double position = 0.0;           // read position; the previous block's last sample is at 0
    float previousLeft = 0.0f, previousRight = 0.0f;
    bool pending = false;            // an in-place step still holds a computed sample
};

struct SmMixdownBlock {
    float* left = nullptr;           // `frames` samples each, overwritten
    float* right = nullptr;
    uint8_t* destination1 = nullptr;
    uint8_t* destination2 = nullptr; // stereo into separate destinations
    float* spareLeft = nullptr;      // frames x target / source + 1 samples, for a higher target rate
    float* spareRight = nullptr;
    float factorLeft = 1.0f, factorRight = 1.0f;
    double sourceRate = 44100.0, targetRate = 44100.0;
    int32_t frames = 0;
    int32_t bytesPerSample = 2;      // 1, 2 or 3
    bool mono = false;
    bool interleaved = true;
    bool littleEndian = true;
    bool unsignedBytes = false;      // offset-binary 8-bit samples
};

// The frames written, 0 on failure.
int32_t writeMixdownBlock(SmResampler& state, const SmMixdownBlock& block);
// One block of the stream resampled from `in` into `out` (which may be `in` when the target
// rate is not above the source rate); the output frame count.
int32_t resampleBlock(SmResampler& state, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int32_t frames, double sourceRate, double targetRate);
