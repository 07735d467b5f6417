#pragma once
// Sample arena and channel helpers. Every component of the library carves its buffers from
// an arena sized up front by the size rules below, so that its chain of spare blocks is only
// a reserve. The arena is the one place that meets exhausted memory: it throws the integer -1.
// Audio is planar: a channel set is one pointer per channel, each to that channel's floats.

#include <cstdint>

class SampleArena {
public:
    // Uses the external buffer when it holds size bytes, else allocates size + 32 bytes.
    SampleArena(int32_t size, void* external = nullptr, int32_t externalCapacity = 0);
    ~SampleArena();
    SampleArena(const SampleArena&) = delete;
    SampleArena& operator=(const SampleArena&) = delete;

    void* allocBytes(int32_t n);
    // Start rounded up to a multiple of 8 bytes; a block that cannot hold it stays as it was.
    void* allocArray(int32_t elementSize, int32_t count);
    float* allocFloats(int32_t n) { return static_cast<float*>(allocArray(4, n)); }
    float** allocChannels(int32_t channels, int32_t n);
    double** allocChannelsDouble(int32_t channels, int32_t n);

    int32_t used() const { return used_; }
    int32_t capacity() const { return capacity_; }
    const SampleArena* next() const { return next_; }

    static int32_t arraySize(int32_t e, int32_t n) { return e * n + 7; }
    static int32_t floatsSize(int32_t n) { return 4 * n + 7; }
    static int32_t channelsSize(int32_t e, int32_t channels, int32_t n)
    {
        return channels * (e * n + 7) + int32_t(sizeof(void*)) * channels + 7;
    }

private:
    void* external_;
    char* base_;
    int32_t used_;     // bytes
    int32_t capacity_; // bytes
    SampleArena* next_;
};

// Channel-set helpers; positions inside a set are frame indexes.
namespace chan {
void copy(int32_t channels, float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex, int32_t n);
void zero(int32_t channels, float* const* set, int32_t index, int32_t n);
void scale(int32_t channels, float gain, float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex,
           int32_t n);
void mixToMono(int32_t channels, float* const* src, int32_t srcIndex, float* dst, int32_t n);
void mixInterleavedToMono(int32_t channels, const float* src, float* dst, int32_t n);
void interleave(int32_t channels, float* const* src, int32_t srcIndex, float* dst, int32_t n);
void deinterleave(int32_t channels, const float* src, float* const* dst, int32_t dstIndex, int32_t n);
// Largest value, starting from 0.0; index n when no sample is above 0.
float maxValue(const float* buffer, int32_t n, int32_t* index);
} // namespace chan
