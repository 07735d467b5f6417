#pragma once
// FMemoryStream: a stream over one block of global memory. Either the stream owns a movable
// block that it allocates, grows and frees (growable), or it works on a caller's block of
// fixed size that it never grows, moves or frees.
//
// Invariants: data points at capacity bytes, or is null with capacity 0; while there is a
// block, 0 <= size <= capacity (a stream whose block was detached keeps its size but reads
// nothing until a write gives it a new block). An owned block stays locked while the stream
// holds it. The position may lie
// anywhere (seeks from the start or the current position are not clamped); reads and writes
// at a negative position move nothing. An owned block grows in steps of 4096 bytes, never
// by the size of a single write; a block that cannot grow leaves the content as it was.
// Typed values that fit in the block are read and written inline (FStream's direct window).

#include <cstdint>
#include "framework/core/stream.h"
#include "platform/base/memory.h"

class FMemoryStream : public FStream {
    CM_DECLARE_CLASS(FMemoryStream, FStream)
public:
    static constexpr int32_t kGrowthStep = 4096;  // bytes

    // Empty and growable, with no block yet.
    FMemoryStream();
    // Over the caller's block of size bytes: all of them are content, the position is 0. A
    // write that does not fit in the block writes nothing and answers 0.
    FMemoryStream(void* block, int32_t size);
    // The same content, size and position. An owned block is copied into a block of the
    // copy's own (empty when that cannot be allocated); a caller's block is shared.
    FMemoryStream(const FMemoryStream& other);
    // Unlocks and frees an owned block.
    ~FMemoryStream() override;

    // Up to size - position bytes; at or past the size the position becomes the size and 0
    // is answered.
    int32_t readBytes(void* buffer, int32_t count) override;
    // count, or 0 when the write does not fit (a caller's block, a block that cannot grow,
    // a position past 2^31 - 1 bytes). A null buffer advances without copying.
    int32_t writeBytes(const void* buffer, int32_t count) override;
    // Seeks from the end never go past the size; other origins leave the position alone.
    int32_t seek(int32_t offset, int32_t origin) override;
    int32_t tell() override { return directPos_; }
    void rewind() override { directPos_ = 0; }

    unsigned char* data() const { return direct_; }
    int32_t size() const { return directSize_; }
    int32_t capacity() const { return directCapacity_; }
    bool isGrowable() const { return growable_; }
    // The owned block (locked), or a null handle for a caller's block or none.
    plat::mem::MemRef block() const { return block_; }

    // Hands the owned block to the caller, still locked; the caller unlocks and frees it.
    // The stream keeps its size and position but holds no block afterwards. A caller's block
    // is not handed out (null handle).
    plat::mem::MemRef detachBlock();
    // Capacity becomes the size; an owned block is reallocated to exactly that size (it
    // stays as it was when that fails). True.
    bool trim();
    // The size becomes the position when the position lies within the content.
    void truncate();

private:
    // Makes room for needed bytes; false with the block and content as they were.
    bool grow(int32_t needed);
    void freeBlock();

    // The block's bytes (or null), its capacity, the content's size (the end for reading and
    // for seeks from the end) and the next byte to read or write are the stream's direct
    // window (direct_, directCapacity_, directSize_, directPos_).
    bool growable_;              // true: direct_ is the owned, locked block_
    plat::mem::MemRef block_;    // the owned block; null for a caller's block
};
