#pragma once
// A heap byte buffer (CmBuffer): a block of size bytes, a length in use counted from the
// start (where appends go) and a growth step (4096 bytes) that an append adds when the block
// is full. Scratch storage for registry values, defaults and file-system calls.
//
// The block is exactly size bytes and null when the size is 0. Bytes that a resize adds are
// zeroed. Every access is bounded by the size: byteAt outside the block answers a spare byte
// (one per thread) that is zeroed at each such call, never memory outside the block.
// Resizing leaves the length alone, so the length may exceed the size; an append then grows
// the block far enough to cover the length it writes at.
// A block that cannot be allocated is a failure that changes nothing: the old block stays.

#include <cstdint>
#include "framework/core/object.h"

class CmBuffer : public CmObject {
    CM_DECLARE_CLASS(CmBuffer, CmObject)
public:
    static constexpr int32_t kGrowthStep = 4096;  // bytes

    // Empty: no block, size 0, length 0.
    CmBuffer();
    // size bytes, each set to the low byte of fill; length 0. A negative size, or a block
    // that cannot be allocated, leaves the buffer empty.
    CmBuffer(int32_t size, int32_t fill);
    // A copy of n bytes; length 0. Empty for null bytes or a negative n.
    CmBuffer(const void* bytes, int32_t n);
    // Same size, length, growth step and bytes (empty when no block can be allocated).
    CmBuffer(const CmBuffer& other);
    // The source's size, bytes, length and growth step; unchanged when no block of that size
    // can be allocated, and for itself.
    CmBuffer& operator=(const CmBuffer& other);
    ~CmBuffer() override;

    // Same object, or the same size and the same size bytes (the lengths are not compared).
    bool equals(const CmBuffer& other) const;
    // A CmBuffer that equals this one.
    bool isEqual(const CmObject* other) const override;

    // The block becomes n bytes, keeping the first min(old, n); 0 frees it. False, with
    // nothing changed, when no block of n bytes can be allocated.
    bool resize(uint32_t n);
    // resize(n), then the byte in every byte (fillAll) or only in those the resize added.
    bool setSize(uint32_t n, uint8_t fill, bool fillAll);
    // Stores b at the length, first growing the block by the growth step when it is full.
    bool appendByte(uint8_t b);
    // Copies n bytes to the length, first growing the block to size + n + growth step when
    // they do not fit; false for null bytes.
    bool append(const void* bytes, uint32_t n);
    // Copies n bytes from offset from to offset to (overlap allowed), growing the block to
    // to + n when needed; false when n is 0 or from + n passes the size.
    bool move(uint32_t from, uint32_t to, uint32_t n);
    // Grows the block by n bytes, moves the old bytes up by n and zeroes the first n; the
    // length grows by n.
    bool insertZeros(uint32_t n);
    // Every byte of the block.
    void fill(uint8_t b);
    // False when n passes the size.
    bool setLength(uint32_t n);
    void reset() { length_ = 0; }
    // data[i] inside the block; otherwise the zeroed spare byte.
    uint8_t& byteAt(uint32_t i);
    // unit 2 swaps the bytes of every whole 16-bit unit, unit 4 reverses those of every
    // whole 32-bit unit; bytes after the last whole unit stay. False, changing nothing, for
    // any other unit.
    bool swapBytes(int32_t unit);

    // uint32 size and uint32 length in the stream's order, then the size bytes raw.
    bool write(FArchive& archive) override;
    // Reads that form; false, with the buffer as it was, when it cannot be read whole or the
    // length passes the size.
    bool read(FArchive& archive) override;

    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    uint32_t length() const { return length_; }
    int32_t growthStep() const { return growthStep_; }

private:
    // Makes room for n bytes at the length: grows to target bytes, or further when the
    // length lies beyond it. False when that much cannot be had.
    bool roomAtLength(uint32_t n, uint64_t target);

    uint8_t* data_;       // size_ bytes, or null
    uint32_t size_;       // bytes allocated
    uint32_t length_;     // bytes in use from the start
    int32_t growthStep_;  // bytes added when an append finds the block full
};
