/*
 * Owns the float memory that audio blocks are mixed in and tracks whether it is known to be zero.
 * A set makes one allocation and hands a slice of it to each buffer as external samples, so one
 * fill zeroes all slices and the set alone frees them. A buffer's clear skips the fill while its
 * cleared flag stands, so whoever writes samples must take that flag down.
 */
#include "engine/api/sample_buffer.h"

#include <algorithm>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/disk/sample_blocks.h"

SmBuffer::SmBuffer(int32_t frames_, int32_t tag_, float* external) noexcept : tag(tag_), frames(frames_) {
    if (frames > 0 && external == nullptr) {
        samples = static_cast<float*>(engineAlloc(sizeof(float) * static_cast<std::size_t>(frames)));
        ownsSamples = samples != nullptr;
    } else {
        samples = external;
    }
    if (samples != nullptr) {
        zeroFill(samples, frames * static_cast<int32_t>(sizeof(float)));
        cleared = true;
    }
}

SmBuffer::~SmBuffer() {
    if (ownsSamples) engineFree(samples);
}

void SmBuffer::clear(bool forced) noexcept {
    if (cleared && !forced) return;
    if (samples != nullptr) zeroFill(samples, frames * static_cast<int32_t>(sizeof(float)));
    cleared = true;
}

SmBufferSet::SmBufferSet(int32_t frames_, int32_t count_, int32_t tag_) noexcept : frames(frames_), tag(tag_) {
    // More than 16 would overrun the pointer table; no frames leave nothing to hold.
    const int32_t wanted = std::min(count_, kMaxBuffers);
    if (wanted <= 0 || frames <= 0) return;
    block = static_cast<float*>(engineAlloc(sizeof(float) * static_cast<std::size_t>(wanted) * frames));
    if (block == nullptr) return;
    // Kept apart from count, which falls short when a record cannot be made, so clearBlock still
    // covers the whole block.
    blockBuffers_ = wanted;
    zeroFill(block, wanted * frames * static_cast<int32_t>(sizeof(float)));
    for (int32_t i = 0; i < wanted; ++i) {
        void* record = engineAlloc(sizeof(SmBuffer));
        if (record == nullptr) continue;
        // count moves only on success: the table has no holes, and the slice of a failed record
        // stays unused.
        buffers[count++] = new (record) SmBuffer(frames, tag, block + static_cast<std::size_t>(i) * frames);
    }
}

SmBufferSet::~SmBufferSet() {
    for (int32_t i = 0; i < count; ++i) {
        // The records were made by placement new, so each is destroyed by hand before its memory
        // is given back.
        buffers[i]->~SmBuffer();
        engineFree(buffers[i]);
    }
    engineFree(block);
}

void SmBufferSet::clearBlock() noexcept {
    // Whole buffers were carved from the block; count may be short, the block is not.
    if (block != nullptr) zeroFill(block, frames * static_cast<int32_t>(sizeof(float)) * blockBuffers_);
    cleared = true;
}

void SmBufferSet::resetSignal() noexcept {
    for (int32_t i = 0; i < count; ++i) buffers[i]->carriesSignal = false;
}
