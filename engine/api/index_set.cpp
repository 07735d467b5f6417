/*
 * Implements the whole-set operations of SmIndexSet word by word. Those that test membership mask
 * the last word with validBits, because resize can leave old bits beyond the size.
 */
#include "engine/api/index_set.h"

#include <algorithm>

SmIndexSet::SmIndexSet(int32_t capacity) noexcept : size_(std::clamp(capacity, 0, kCapacity)) {
    clearAll();
}

int32_t SmIndexSet::resize(int32_t n) noexcept {
    if (n > kCapacity || n < 0) return 0;
    size_ = n;
    return 1;
}

uint32_t SmIndexSet::validBits(int32_t size, int32_t w) noexcept {
    // Callers pass only words in use, so below is at least 1. Size 40 and word 1 give 8, hence
    // mask 0xFF; 32 or more is split off because shifting by 32 is undefined.
    const int32_t below = size - (w << 5);
    return below >= 32 ? 0xFFFFFFFFu : (1u << below) - 1u;
}

bool SmIndexSet::any() const noexcept {
    const int32_t n = wordCount(size_);
    for (int32_t w = 0; w < n; ++w)
        if (words_[w] & validBits(size_, w)) return true;
    return false;
}

void SmIndexSet::clearAll() noexcept {
    std::fill_n(words_, wordCount(size_), 0u);
}

void SmIndexSet::copyFrom(const SmIndexSet& other) noexcept {
    if (size_ != other.size_) resize(other.size_);
    std::copy_n(other.words_, wordCount(size_), words_);
}

bool SmIndexSet::intersects(const SmIndexSet& other) const noexcept {
    const int32_t common = std::min(size_, other.size_);
    const int32_t n = wordCount(common);
    for (int32_t w = 0; w < n; ++w)
        if (words_[w] & other.words_[w] & validBits(common, w)) return true;
    return false;
}

void SmIndexSet::keepCommon(const SmIndexSet& other) noexcept {
    // Bits past other's size may be stale in its last word, so they are cleared here before the
    // AND.
    for (int32_t i = other.size_; i < size_; ++i) clear(i);
    const int32_t n = wordCount(std::min(size_, other.size_));
    for (int32_t w = 0; w < n; ++w) words_[w] &= other.words_[w];
}

void SmIndexSet::fromMask32(uint32_t mask) noexcept {
    words_[0] = mask;
}

void SmIndexSet::toMask32(uint32_t* out) const noexcept {
    *out = words_[0];
}
