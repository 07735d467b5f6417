/*
 * Hands out memory from zeroed blocks by moving a byte offset forward, and moves samples between
 * planar channel sets, interleaved buffers and mono. A request that does not fit the first block
 * goes along the chain to the first one with room, and a new block is added at the end when none
 * has it. Nothing is given back singly: pointers stay good until the arena is destroyed. The chan
 * functions keep no state and leave bounds to the caller.
 */
#include "stretch/arena.h"

#include <cstdlib>
#include <cstring>

SampleArena::SampleArena(int32_t size, void* external, int32_t externalCapacity)
    : external_(nullptr), base_(nullptr), used_(0), capacity_(0), next_(nullptr)
{
    if (size < 0)
        throw -1;
    // An external buffer stays the caller's property, and only its first size bytes are cleared. A
    // block from calloc is zero throughout.
    if (external && externalCapacity >= size) {
        external_ = external;
        base_ = static_cast<char*>(external);
        capacity_ = externalCapacity;
        std::memset(base_, 0, size_t(size));
        return;
    }
    base_ = static_cast<char*>(std::calloc(size_t(size) + 32, 1));
    if (!base_)
        throw -1;
    capacity_ = size + 32;
}

SampleArena::~SampleArena()
{
    // Deleting next_ runs this destructor there too, so the whole chain goes.
    delete next_;
    if (!external_)
        std::free(base_);
}

// Packs bytes without rounding the start, so the result suits only data that needs no alignment. A
// block added here holds n + 32 bytes, so the next turn of the loop succeeds.
void* SampleArena::allocBytes(int32_t n)
{
    if (n < 0)
        throw -1;
    for (SampleArena* block = this;; block = block->next_) {
        if (block->capacity_ - block->used_ >= n) {
            void* p = block->base_ + block->used_;
            block->used_ += n;
            return p;
        }
        if (!block->next_)
            block->next_ = new SampleArena(n);
    }
}

void* SampleArena::allocArray(int32_t elementSize, int32_t count)
{
    // The product is formed in 64 bits because 32 could overflow before the check. The margin of
    // 64 leaves room for the 7 and 32 bytes added when a new block is made.
    if (elementSize < 0 || count < 0 || int64_t(elementSize) * count > INT32_MAX - 64)
        throw -1;
    int32_t bytes = elementSize * count;
    for (SampleArena* block = this;; block = block->next_) {
        uintptr_t at = reinterpret_cast<uintptr_t>(block->base_) + uintptr_t(block->used_);
        // With an aligned base_ and used_ at 5, an 8-byte array starts at 8 and leaves used_ at
        // 16.
        uintptr_t start = (at + 7) & ~uintptr_t(7);
        int64_t end = int64_t(start - reinterpret_cast<uintptr_t>(block->base_)) + bytes;
        if (end <= block->capacity_) {
            block->used_ = int32_t(end);
            return reinterpret_cast<void*>(start);
        }
        // Seven spare bytes cover the worst rounding, whatever address the new block gets.
        if (!block->next_)
            block->next_ = new SampleArena(bytes + 7);
    }
}

// The table and each channel are separate arrays, and each may lose up to 7 bytes to rounding,
// which is what channelsSize allows for.
float** SampleArena::allocChannels(int32_t channels, int32_t n)
{
    auto** table = static_cast<float**>(allocArray(int32_t(sizeof(float*)), channels));
    for (int32_t c = 0; c < channels; ++c)
        table[c] = allocFloats(n);
    return table;
}

double** SampleArena::allocChannelsDouble(int32_t channels, int32_t n)
{
    auto** table = static_cast<double**>(allocArray(int32_t(sizeof(double*)), channels));
    for (int32_t c = 0; c < channels; ++c)
        table[c] = static_cast<double*>(allocArray(8, n));
    return table;
}

namespace chan {

void copy(int32_t channels, float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex, int32_t n)
{
    // A negative n would become a huge size_t in memmove.
    if (n <= 0)
        return;
    for (int32_t c = 0; c < channels; ++c)
        std::memmove(dst[c] + dstIndex, src[c] + srcIndex, size_t(n) * sizeof(float));
}

void zero(int32_t channels, float* const* set, int32_t index, int32_t n)
{
    if (n <= 0)
        return;
    for (int32_t c = 0; c < channels; ++c)
        std::memset(set[c] + index, 0, size_t(n) * sizeof(float));
}

void scale(int32_t channels, float gain, float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex,
           int32_t n)
{
    // A gain of 0 never reads the source, so NaN or infinite samples there cannot reach the
    // output.
    if (gain == 0.0f) {
        zero(channels, dst, dstIndex, n);
        return;
    }
    if (gain == 1.0f) {
        copy(channels, src, srcIndex, dst, dstIndex, n);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
            dst[c][dstIndex + i] = gain * src[c][srcIndex + i];
}

void mixToMono(int32_t channels, float* const* src, int32_t srcIndex, float* dst, int32_t n)
{
    if (channels == 1) {
        if (src[0] + srcIndex != dst && n > 0)
            std::memmove(dst, src[0] + srcIndex, size_t(n) * sizeof(float));
        return;
    }
    if (channels == 2) {
        for (int32_t i = 0; i < n; ++i)
            dst[i] = (src[0][srcIndex + i] + src[1][srcIndex + i]) * 0.5f;
        return;
    }
    const float inverse = 1.0f / float(channels);
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            sum += src[c][srcIndex + i];
        dst[i] = sum * inverse;
    }
}

void mixInterleavedToMono(int32_t channels, const float* src, float* dst, int32_t n)
{
    if (channels == 1) {
        if (src != dst && n > 0)
            std::memmove(dst, src, size_t(n) * sizeof(float));
        return;
    }
    if (channels == 2) {
        for (int32_t i = 0; i < n; ++i)
            dst[i] = (src[2 * i] + src[2 * i + 1]) * 0.5f;
        return;
    }
    const float inverse = 1.0f / float(channels);
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            sum += src[i * channels + c];
        dst[i] = sum * inverse;
    }
}

void interleave(int32_t channels, float* const* src, int32_t srcIndex, float* dst, int32_t n)
{
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
            dst[i * channels + c] = src[c][srcIndex + i];
}

void deinterleave(int32_t channels, const float* src, float* const* dst, int32_t dstIndex, int32_t n)
{
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
            dst[c][dstIndex + i] = src[i * channels + c];
}

float maxValue(const float* buffer, int32_t n, int32_t* index)
{
    float best = 0.0f;
    int32_t at = n;
    // The strict comparison keeps the first of equal peaks: -1, 3, 3 gives 3 at index 1.
    for (int32_t i = 0; i < n; ++i)
        if (buffer[i] > best) {
            best = buffer[i];
            at = i;
        }
    if (index)
        *index = at;
    return best;
}

} // namespace chan
