#pragma once
// SmIndexSet: a fixed-capacity bit set of channel numbers 0..1023. The transport keeps its
// channel masks in it, the engine its record-enable and input-meter sets, and the host's
// 32-bit channel masks are converted to and from it.
//
// Index i is bit (i mod 32) of word (i / 32). Only the first ceil(size / 32) words take part
// in whole-set operations; a resize keeps the words, so a set made smaller and larger again
// gets its old indices back. Bits of the last word past size never count as members.

#include <cstdint>

class SmIndexSet {
public:
    static constexpr int32_t kCapacity = 1024;   // channel numbers, 32 words of 32 bits
    static constexpr int32_t kWords = kCapacity / 32;

    // size := min(capacity, 1024); the words in use start empty.
    explicit SmIndexSet(int32_t capacity = kCapacity) noexcept;

    int32_t size() const noexcept { return size_; }
    // n above 1024 (or below 0) is refused with 0; else size := n and 1. Words unchanged.
    int32_t resize(int32_t n) noexcept;

    // i within 0..size - 1; the callers guarantee it.
    void set(int32_t i) noexcept { words_[i >> 5] |= 1u << (i & 31); }
    void clear(int32_t i) noexcept { words_[i >> 5] &= ~(1u << (i & 31)); }
    bool test(int32_t i) const noexcept { return (words_[i >> 5] >> (i & 31)) & 1u; }

    bool any() const noexcept;
    void clearAll() noexcept;
    // Takes the other's size when it differs, then its words.
    void copyFrom(const SmIndexSet& other) noexcept;
    // True when an index below the smaller of the two sizes is in both sets.
    bool intersects(const SmIndexSet& other) const noexcept;
    // This set becomes the intersection: indices from other's size on are cleared.
    void keepCommon(const SmIndexSet& other) noexcept;

    // Indices 0..31 from the bits of a host channel mask; indices from 32 on keep their state.
    void fromMask32(uint32_t mask) noexcept;
    // Indices 0..31 as a host channel mask; indices from 32 on are ignored.
    void toMask32(uint32_t* out) const noexcept;

    const uint32_t* words() const noexcept { return words_; }

private:
    static int32_t wordCount(int32_t size) noexcept { return (size + 31) >> 5; }
    // Bits of word w that lie below size (all bits for every word but a partial last one).
    static uint32_t validBits(int32_t size, int32_t w) noexcept;

    int32_t size_;
    uint32_t words_[kWords] = {};
};
