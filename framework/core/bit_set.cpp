/*
 * Stores a set of bit numbers 0 to size_ - 1 in 32-bit words, bit n in word n / 32 at position n %
 * 32. set, clear and test reach their word through wordOf, which turns away numbers out of range.
 * The last word may have spare bits past the size, and setAll or a shrink can leave them set;
 * count, firstSet and lastSet mask them off through visibleBits. words_ can be null while size_ is
 * not 0, when a block could not be allocated, so the members test it before use.
 */
#include "framework/core/bit_set.h"

#include <algorithm>
#include <bit>
#include <new>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmBitSet, 0);

namespace {

constexpr int32_t kWordBits = 32;

int32_t wordsFor(int32_t size)
{
    // Rounded up without size + 31, which overflows near the top of the range.
    return size / kWordBits + (size % kWordBits != 0 ? 1 : 0);
}

}  // namespace

CmBitSet::CmBitSet() : size_(0), wordCount_(0) {}

CmBitSet::CmBitSet(int32_t size) : CmBitSet()
{
    setSize(size);
}

CmBitSet::CmBitSet(const CmBitSet& other)
    : CmObject(other), size_(other.size_), wordCount_(other.wordCount_)
{
    if (other.words_ != nullptr) {
        words_ = newWords(wordCount_);
        if (words_ != nullptr)
            std::copy_n(other.words_.get(), wordCount_, words_.get());
    }
}

CmBitSet& CmBitSet::operator=(const CmBitSet& other)
{
    // Assigning a set to itself would otherwise free the very words that are to be copied.
    if (this != &other) {
        words_.reset();
        size_ = other.size_;
        wordCount_ = other.wordCount_;
        if (other.words_ != nullptr) {
            words_ = newWords(wordCount_);
            if (words_ != nullptr)
                std::copy_n(other.words_.get(), wordCount_, words_.get());
        }
    }
    return *this;
}

CmBitSet::~CmBitSet() = default;

std::unique_ptr<uint32_t[]> CmBitSet::newWords(int32_t count)
{
    // The empty parentheses zero the words, so bits gained by growing a set start out clear.
    return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[std::size_t(count)]());
}

void CmBitSet::setSize(int32_t size)
{
    if (size < 0)
        return;
    if (size == 0) {
        words_.reset();
        size_ = 0;
        wordCount_ = 0;
        return;
    }
    const int32_t count = wordsFor(size);
    // A new size within the same number of words keeps the block. Otherwise the words common to
    // both sizes are copied, and when no block can be had the size is still taken with words_
    // null.
    if (count != wordCount_) {
        std::unique_ptr<uint32_t[]> words = newWords(count);
        if (words != nullptr && words_ != nullptr)
            std::copy_n(words_.get(), std::min(count, wordCount_), words.get());
        words_ = std::move(words);
        wordCount_ = count;
    }
    size_ = size;
}

uint32_t* CmBitSet::wordOf(int32_t bit) const
{
    if (bit < 0 || bit >= size_ || words_ == nullptr)
        return nullptr;
    return &words_[uint32_t(bit) / kWordBits];
}

void CmBitSet::set(int32_t bit)
{
    // Bit 37 is bit 5 of word 1, mask 0x20. A number out of range is ignored without a sign to the
    // caller.
    if (uint32_t* word = wordOf(bit))
        *word |= 1u << (uint32_t(bit) % kWordBits);
}

void CmBitSet::clear(int32_t bit)
{
    if (uint32_t* word = wordOf(bit))
        *word &= ~(1u << (uint32_t(bit) % kWordBits));
}

bool CmBitSet::test(int32_t bit) const
{
    const uint32_t* word = wordOf(bit);
    return word != nullptr && (*word >> (uint32_t(bit) % kWordBits) & 1u) != 0;
}

void CmBitSet::clearAll()
{
    if (words_ != nullptr)
        std::fill_n(words_.get(), wordCount_, 0u);
}

void CmBitSet::setAll()
{
    if (words_ != nullptr)
        std::fill_n(words_.get(), wordCount_, ~0u);
}

bool CmBitSet::isEmpty() const
{
    return words_ == nullptr ||
           std::all_of(words_.get(), words_.get() + wordCount_, [](uint32_t w) { return w == 0; });
}

uint32_t CmBitSet::lastWordMask() const
{
    const uint32_t used = uint32_t(size_) % kWordBits;
    // A size of 40 uses 8 bits of the last word, mask 0xFF. A multiple of 32 uses the whole word
    // and needs its own case, because the formula would give 0 and hide all of it.
    return used == 0 ? ~0u : (1u << used) - 1;
}

uint32_t CmBitSet::visibleBits(int32_t index) const
{
    return index == wordCount_ - 1 ? words_[index] & lastWordMask() : words_[index];
}

int32_t CmBitSet::count() const
{
    if (words_ == nullptr)
        return 0;
    int32_t bits = 0;
    for (int32_t index = 0; index < wordCount_; ++index)
        bits += std::popcount(visibleBits(index));
    return bits;
}

int32_t CmBitSet::firstSet() const
{
    // isEmpty looks at whole words, spare bits included, and also covers the missing block, so the
    // loop can read words_ freely. -2 therefore means no bit in the block at all, and -1 that only
    // spare bits are set: bit 39 of a 40-bit set that shrinks to 35 stays in word 1 but is masked
    // off.
    if (isEmpty())
        return -2;
    for (int32_t index = 0; index < wordCount_; ++index) {
        if (const uint32_t bits = visibleBits(index))
            return index * kWordBits + std::countr_zero(bits);
    }
    return -1;
}

int32_t CmBitSet::lastSet() const
{
    if (isEmpty())
        return -2;
    for (int32_t index = wordCount_ - 1; index >= 0; --index) {
        // With bit 39 as the highest, word 1 is at least 0x80 and has 24 leading zeros, so the
        // result is 32 + 31 - 24 = 39.
        if (const uint32_t bits = visibleBits(index))
            return index * kWordBits + kWordBits - 1 - std::countl_zero(bits);
    }
    return -1;
}

bool CmBitSet::operator==(const CmBitSet& other) const
{
    // Equal sizes mean equal word counts, which the word comparison below relies on for its range.
    if (size_ != other.size_)
        return false;
    if (words_ == nullptr || other.words_ == nullptr)
        return words_ == other.words_;
    return std::equal(words_.get(), words_.get() + wordCount_, other.words_.get());
}

bool CmBitSet::write(FArchive& archive)
{
    FStream& stream = *archive.stream();
    if (!stream.putLong(size_))
        return false;
    for (int32_t i = 0; i < wordCount_; ++i) {
        // A missing block is written as zero words, because read expects the full number of words
        // that follows from the size. The bytes go out lowest first, whatever the byte order of
        // the machine.
        const uint32_t word = words_ != nullptr ? words_[std::size_t(i)] : 0;
        const unsigned char bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                        uint8_t(word >> 24)};
        if (!stream.putBytes(bytes, 4))
            return false;
    }
    return archive.hasError() == 0;
}

bool CmBitSet::read(FArchive& archive)
{
    FStream& stream = *archive.stream();
    int32_t size = 0;
    if (!stream.getLong(size) || size < 0)
        return false;
    // The sum is made in 64 bits, as size + 31 can overflow 32 bits. The result must match
    // wordsFor, since it bounds the loop that fills the new set's words.
    const int32_t words = int32_t((int64_t(size) + 31) / 32);
    // The words must be there before a block is made for them.
    if (int64_t(words) * 4 > archive.bytesLeft())
        return false;
    // The words go into a separate set that is assigned only after the last one has arrived, so a
    // stream that ends early leaves this set as it was.
    CmBitSet read(size);
    if (words > 0 && read.words_ == nullptr)
        return false;
    for (int32_t i = 0; i < words; ++i) {
        unsigned char bytes[4];
        if (!stream.getBytes(bytes, 4))
            return false;
        read.words_[std::size_t(i)] = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                      uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    *this = read;
    return archive.hasError() == 0;
}
