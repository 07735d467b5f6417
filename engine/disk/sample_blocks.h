#pragma once
// Byte and sample routines shared by the engine's tracks, file cache, recorder, strips,
// master processor and driver host: clearing and copying blocks (with a fast path when the
// vector unit may be used, see master/vector_unit.h), splitting and joining interleaved
// stereo, reversing byte order, and converting between frames and bytes. All run on the
// audio path: they allocate nothing and take no lock. Counts of 0 or less do nothing.

#include <cstdint>

// Sets `bytes` bytes to 0.
void zeroFill(void* block, int32_t bytes) noexcept;
// Copies `bytes` bytes; the areas must not overlap.
void copyFill(const void* source, void* destination, int32_t bytes) noexcept;

// Interleaved 16-bit frames (left, right) into two arrays, and back.
void splitStereo16(const int16_t* source, int16_t* left, int16_t* right, int32_t frames) noexcept;
void joinStereo16(const int16_t* left, const int16_t* right, int16_t* destination, int32_t frames) noexcept;
// Left and right samples of bytesPerSample bytes each (2, 3 or 4; packed, no padding) into
// interleaved frames; any other size writes nothing.
void joinStereo(const void* left, const void* right, void* destination, int32_t bytesPerSample,
                int32_t frames) noexcept;

// Reverses the 4 bytes of each 32-bit word in place.
void reverseWords(void* block, int32_t words) noexcept;

// frames x bytesPerSample x channels.
int32_t framesToBytes(int32_t frames, int32_t bytesPerSample, int32_t channels) noexcept;
// bytes / bytesPerSample / channels; a sample size or channel count of 0 or 1 divides by 1.
int32_t bytesToFrames(int32_t bytes, int32_t bytesPerSample, int32_t channels) noexcept;
