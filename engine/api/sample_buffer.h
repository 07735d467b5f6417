#pragma once
// SmBuffer: one mono block of float samples (1.0 full scale), with the flags the master
// uses to skip work: cleared (known to be zero) and carries signal (written this block).
// SmBufferSet: up to 16 equal buffers carved from one engine block, so that one clear zeroes
// them all. The master processor, the master effect slots and the external and submixer
// buses use them. Clearing and the flag operations run on the audio path: they allocate
// nothing.

#include <cstdint>

inline constexpr int32_t kTagMasterAlt = 0x4D416C74;   // 'MAlt': the master effect pair
inline constexpr int32_t kTagExternal = 0x4578746E;    // 'Extn': external and submixer buses

class SmBuffer {
public:
    // frames > 0 and no external samples: frames floats of its own (engine allocation; none
    // when that fails). Otherwise the external samples, not owned. Samples there are zeroed.
    SmBuffer(int32_t frames, int32_t tag, float* external = nullptr) noexcept;
    ~SmBuffer();
    SmBuffer(const SmBuffer&) = delete;
    SmBuffer& operator=(const SmBuffer&) = delete;

    // Zeroes the samples unless they are known to be zero already (forced: always).
    void clear(bool forced) noexcept;

    float* samples = nullptr;
    int32_t tag;
    int32_t frames;              // samples
    bool cleared = false;
    bool ownsSamples = false;
    bool carriesSignal = false;  // something was written for the current block
};

class SmBufferSet {
public:
    static constexpr int32_t kMaxBuffers = 16;

    // count buffers of frames samples over one block of count x frames floats, all zero.
    // When the block cannot be had the set stays empty; a buffer that cannot be made is
    // skipped, so the set may hold fewer than asked.
    SmBufferSet(int32_t frames, int32_t count, int32_t tag) noexcept;
    ~SmBufferSet();
    SmBufferSet(const SmBufferSet&) = delete;
    SmBufferSet& operator=(const SmBufferSet&) = delete;

    // Zeroes the whole block (before its users mix into it).
    void clearBlock() noexcept;
    void resetSignal() noexcept;

    SmBuffer* buffers[kMaxBuffers] = {};
    float* block = nullptr;
    int32_t count = 0;
    int32_t frames;              // samples per buffer
    int32_t tag;
    bool cleared = true;

private:
    int32_t blockBuffers_ = 0;   // buffers the block was made for (count may be fewer)
};
