#pragma once
// A resizable set of bits numbered 0..size-1 (CmBitSet), kept in 32-bit words: bit n is
// 1 << (n % 32) of word n / 32. The row selections of the matrix, column and tree views.
//
// The bits of the last word from size up are spare bits. Operations that take a bit number
// ignore them; the whole-word operations (setAll, isEmpty, operator==) include them.
// Invariant: word count = ceil(size / 32); the words are null when the size is 0 and also
// when a block could not be allocated, in which case every bit tests false and set and
// clear do nothing until the next successful resize.
// Equality of contents is operator==; isEqual stays the identity of the root object.

#include <cstdint>
#include <memory>
#include "framework/core/object.h"

class CmBitSet : public CmObject {
    CM_DECLARE_CLASS(CmBitSet, CmObject)
public:
    CmBitSet();
    explicit CmBitSet(int32_t size);
    CmBitSet(const CmBitSet& other);
    // The source's size and words; the old words go first. Nothing for itself.
    CmBitSet& operator=(const CmBitSet& other);
    ~CmBitSet() override;

    // 0 frees the words. A size needing the same word count keeps the words as they are,
    // spare bits included; otherwise a new zeroed block keeps the words both sizes share.
    // A negative size is ignored.
    void setSize(int32_t size);
    int32_t size() const { return size_; }
    int32_t wordCount() const { return wordCount_; }

    // Bits outside 0..size-1 are ignored and test false.
    void set(int32_t bit);
    void clear(int32_t bit);
    bool test(int32_t bit) const;
    void clearAll();
    // Every word all ones, spare bits included.
    void setAll();

    // Every word is 0 (true without words).
    bool isEmpty() const;
    // Set bits among 0..size-1.
    int32_t count() const;
    // The lowest (highest) set bit below size; -2 when isEmpty, -1 when only spare bits are
    // set.
    int32_t firstSet() const;
    int32_t lastSet() const;

    // Same size and the same words, spare bits included.
    bool operator==(const CmBitSet& other) const;
    bool operator!=(const CmBitSet& other) const { return !(*this == other); }

    // The size as an int32 in the stream's order, then the words as raw little-endian
    // bytes (word count x 4) whatever the stream's byte order.
    bool write(FArchive& archive) override;
    // Reads that form; false, with the set as it was, when it cannot be read whole.
    bool read(FArchive& archive) override;

private:
    // Word n / 32 when bit n is a bit of the set and the words exist; null otherwise.
    uint32_t* wordOf(int32_t bit) const;
    // The last word's bits below size: all ones when size fills it.
    uint32_t lastWordMask() const;
    // The visible bits of word index.
    uint32_t visibleBits(int32_t index) const;
    // A new zeroed block of count words, or null.
    static std::unique_ptr<uint32_t[]> newWords(int32_t count);

    int32_t size_;                     // bits
    int32_t wordCount_;                // ceil(size / 32)
    std::unique_ptr<uint32_t[]> words_; // wordCount_ words, or null
};
