/*
 * Checks CmBitSet, a bit set kept in 32-bit words whose size may end inside the last word. The
 * cases read a set back through setBits or test and hold that against count, firstSet and lastSet.
 * Much turns on the spare bits between the size and the end of the last word: test and count do
 * not see them, yet isEmpty, comparison and the choice between -1 and -2 do.
 */
#include <gtest/gtest.h>

#include <vector>
#include "framework/core/bit_set.h"
#include "framework/core/class_registry.h"

namespace {

// The numbers of the bits that test true, from -1 to size (both ends are outside).
std::vector<int32_t> setBits(const CmBitSet& bits)
{
    std::vector<int32_t> out;
    // Starts one below the range and ends one past it, so an outside number that tested true would
    // appear as an extra entry.
    for (int32_t n = -1; n <= bits.size(); ++n) {
        if (bits.test(n))
            out.push_back(n);
    }
    return out;
}

TEST(BitSet, SetsAndClearsBitsAtWordBoundaries)
{
    struct Case {
        int32_t size;
        int32_t words;
        std::vector<int32_t> offered;  // set one by one
        std::vector<int32_t> kept;     // what tests true afterwards
    };
    const Case cases[] = {
        {32, 1, {0, 31, 32, -1}, {0, 31}},
        {33, 2, {31, 32, 33}, {31, 32}},
        {64, 2, {32, 63, 64}, {32, 63}},
        {65, 3, {63, 64, 65}, {63, 64}},
        {40, 2, {39, 40, -1}, {39}},
        {1, 1, {0, 1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CmBitSet bits(c.size);
        EXPECT_EQ(bits.wordCount(), c.words);
        // -2 means that the words are zero throughout; -1, seen further down, means that a word is
        // nonzero but no bit below the size is set.
        EXPECT_EQ(bits.firstSet(), -2);
        for (int32_t n : c.offered)
            bits.set(n);
        EXPECT_EQ(setBits(bits), c.kept);
        EXPECT_EQ(bits.count(), int32_t(c.kept.size()));
        // front() and back() need a non-empty list, so a new case must keep at least one bit.
        EXPECT_EQ(bits.firstSet(), c.kept.front());
        EXPECT_EQ(bits.lastSet(), c.kept.back());
        for (int32_t n : c.offered)
            bits.clear(n);
        EXPECT_TRUE(bits.isEmpty());
        EXPECT_EQ(bits.lastSet(), -2);
    }
}

TEST(BitSet, ResizingKeepsTheWordsBothSizesShare)
{
    CmBitSet bits(33);
    bits.setAll();  // spare bits 33..63 too
    EXPECT_EQ(bits.count(), 33);
    bits.setSize(40);  // same word count: the spare bits come into view
    EXPECT_EQ(bits.count(), 40);
    // 70 bits take three words. The two old words carry over with 64 set bits, and the third
    // starts at zero, so bit 64 is clear.
    bits.setSize(70);
    EXPECT_EQ(bits.wordCount(), 3);
    EXPECT_EQ(bits.count(), 64);
    EXPECT_TRUE(bits.test(63));
    EXPECT_FALSE(bits.test(64));
    bits.setSize(20);
    EXPECT_EQ(bits.count(), 20);
    bits.setSize(-5);  // ignored
    EXPECT_EQ(bits.size(), 20);
    bits.setSize(0);
    EXPECT_EQ(bits.wordCount(), 0);
    EXPECT_TRUE(bits.isEmpty());
    bits.set(0);
    EXPECT_FALSE(bits.test(0));
    EXPECT_EQ(bits.firstSet(), -2);
}

TEST(BitSet, SpareBitsCountForWholeWordsOnly)
{
    CmBitSet bits(40);
    bits.setAll();
    EXPECT_EQ(bits.count(), 40);
    EXPECT_EQ(bits.firstSet(), 0);
    EXPECT_EQ(bits.lastSet(), 39);
    for (int32_t n = 0; n < 40; ++n)
        bits.clear(n);
    // Bits 40..63 are still set: not empty, but no bit of the set is.
    EXPECT_FALSE(bits.isEmpty());
    EXPECT_EQ(bits.count(), 0);
    EXPECT_EQ(bits.firstSet(), -1);
    EXPECT_EQ(bits.lastSet(), -1);
    CmBitSet clean(40);
    EXPECT_EQ(setBits(bits), setBits(clean));
    EXPECT_TRUE(bits != clean);
    // Zeroes whole words, spare bits included, which clear() could not reach because it stops at
    // the size.
    bits.clearAll();
    EXPECT_TRUE(bits == clean);
    EXPECT_EQ(bits.firstSet(), -2);
    // Both sets have two zero words, so only the differing size makes them unequal.
    EXPECT_FALSE(CmBitSet(40) == CmBitSet(41));
    EXPECT_TRUE(CmBitSet() == CmBitSet());
}

TEST(BitSet, CopiesHoldTheirOwnWords)
{
    CmBitSet bits(100);
    bits.set(3);
    bits.set(99);
    CmBitSet copy(bits);
    EXPECT_TRUE(copy == bits);
    copy.set(50);
    EXPECT_FALSE(bits.test(50));
    CmBitSet target(7);
    target.set(1);
    target = bits;
    EXPECT_EQ(setBits(target), (std::vector<int32_t>{3, 99}));
    // Going through a reference makes the next line a self-assignment, which must keep the size
    // and the words.
    const CmBitSet& self = target;
    target = self;
    EXPECT_EQ(target.size(), 100);
    target = CmBitSet();
    EXPECT_EQ(target.size(), 0);
    EXPECT_TRUE(target.isEmpty());
    CmObject* clone = bits.clone();
    EXPECT_TRUE(*static_cast<CmBitSet*>(clone) == bits);
    EXPECT_FALSE(clone->isEqual(&bits));  // isEqual stays the identity test
    clone->release();
}

TEST(BitSet, IsCreatedByNameEmpty)
{
    CmObject* object = gClassRegistry->newInstance("CmBitSet");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isKindOf("CmObject"));
    EXPECT_EQ(static_cast<CmBitSet*>(object)->size(), 0);
    object->release();
}

}  // namespace
