/*
 * Checks a set of indices from 0 up to a size of at most 1024, stored as bits in 32-bit words. Two
 * helpers carry the tests: one builds a set from a list, the other reads the members back in
 * ascending order for comparison. The recurring concern is the size: bits past it stay stored
 * after a shrink, yet must not count in queries or in operations between two sets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/api/index_set.h"

namespace {

SmIndexSet setOf(int32_t size, std::initializer_list<int32_t> members) {
    SmIndexSet s(size);
    for (int32_t i : members) s.set(i);
    return s;
}

std::vector<int32_t> membersOf(const SmIndexSet& s) {
    std::vector<int32_t> out;
    // Stops at the set's size, so bits still stored past a shrunken size are not listed.
    for (int32_t i = 0; i < s.size(); ++i)
        if (s.test(i)) out.push_back(i);
    return out;
}

TEST(SmIndexSet, ConstructionClampsTheCapacityAndStartsEmpty) {
    struct Case { int32_t capacity; int32_t size; };
    for (const Case c : {Case{2000, 1024}, Case{1024, 1024}, Case{33, 33}, Case{0, 0}, Case{-5, 0}}) {
        SmIndexSet s(c.capacity);
        EXPECT_EQ(s.size(), c.size) << c.capacity;
        EXPECT_FALSE(s.any()) << c.capacity;
    }
}

TEST(SmIndexSet, SetClearAndTestReachEveryWordIncludingTheLastIndex) {
    SmIndexSet s(1024);
    // These are the edges of the words: first and last bit of words 0 and 1, the first bit of word
    // 16 (512 / 32) and the last bit of word 31.
    for (int32_t i : {0, 31, 32, 63, 512, 1023}) {
        s.set(i);
        EXPECT_TRUE(s.test(i)) << i;
    }
    EXPECT_EQ(membersOf(s), (std::vector<int32_t>{0, 31, 32, 63, 512, 1023}));
    s.clear(1023);
    s.clear(0);
    EXPECT_EQ(membersOf(s), (std::vector<int32_t>{31, 32, 63, 512}));
    s.clearAll();
    EXPECT_FALSE(s.any());
}

TEST(SmIndexSet, ResizeRefusesMoreThan1024AndKeepsTheWords) {
    SmIndexSet s = setOf(1024, {5, 40});
    EXPECT_EQ(s.resize(1025), 0);
    EXPECT_EQ(s.size(), 1024);
    ASSERT_EQ(s.resize(10), 1);
    EXPECT_EQ(membersOf(s), (std::vector<int32_t>{5}));
    // An index kept past the new size does not count as a member.
    s.clear(5);
    // Index 40 is still stored at this point but lies past size 10, so any() has to leave it out;
    // growing to 64 brings it back.
    EXPECT_FALSE(s.any());
    ASSERT_EQ(s.resize(64), 1);
    EXPECT_EQ(membersOf(s), (std::vector<int32_t>{40}));
}

TEST(SmIndexSet, CopyFromTakesTheOthersSizeAndWords) {
    SmIndexSet a = setOf(1024, {1, 900});
    SmIndexSet b = setOf(1024, {7});
    // The earlier member 7 must vanish: a copy replaces the contents and does not merge them.
    b.copyFrom(a);
    EXPECT_EQ(b.size(), 1024);
    EXPECT_EQ(membersOf(b), (std::vector<int32_t>{1, 900}));

    SmIndexSet small = setOf(40, {3, 39});
    b.copyFrom(small);
    EXPECT_EQ(b.size(), 40);
    EXPECT_EQ(membersOf(b), (std::vector<int32_t>{3, 39}));
}

TEST(SmIndexSet, IntersectsLooksOnlyBelowTheSmallerSize) {
    struct Case { SmIndexSet a, b; bool expected; const char* what; };
    const Case cases[] = {
        {setOf(1024, {700}), setOf(1024, {700}), true, "shared high index"},
        {setOf(1024, {1, 2}), setOf(1024, {3}), false, "disjoint"},
        {setOf(1024, {40}), setOf(32, {}), false, "index past the smaller set"},
        {setOf(1024, {31}), setOf(32, {31}), true, "last index of the smaller set"},
        {setOf(1024, {}), setOf(1024, {}), false, "both empty"},
    };
    // Both directions are asked, because the smaller set may be on either side and the answer must
    // not depend on it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.expected) << c.what;
        EXPECT_EQ(c.b.intersects(c.a), c.expected) << c.what;
    }
    // A bit of a shrunken set past its size is not shared.
    SmIndexSet shrunk = setOf(1024, {20});
    shrunk.resize(10);
    // Both sets store bit 20 in the same word, but size 10 ends inside that word. Comparing whole
    // words would wrongly report a shared index.
    EXPECT_FALSE(shrunk.intersects(setOf(1024, {20})));
}

TEST(SmIndexSet, KeepCommonWithASmallerSetClearsEverythingPastIt) {
    SmIndexSet big = setOf(1024, {0, 5, 31, 32, 500, 1023});
    const SmIndexSet small = setOf(32, {5, 6, 31});
    big.keepCommon(small);
    EXPECT_EQ(big.size(), 1024);
    // 0 goes because the small set lacks it, and 32, 500 and 1023 because they lie past its size;
    // 6 is not added, since only common members stay.
    EXPECT_EQ(membersOf(big), (std::vector<int32_t>{5, 31}));

    SmIndexSet a = setOf(1024, {2, 64, 1000});
    a.keepCommon(setOf(1024, {64, 1000, 3}));
    EXPECT_EQ(membersOf(a), (std::vector<int32_t>{64, 1000}));
}

TEST(SmIndexSet, HostMasksMapTheFirst32IndicesOnly) {
    SmIndexSet s = setOf(1024, {0, 1, 40});
    s.fromMask32(0x80000004u);
    // Bits 2 and 31 of the mask replace the old members 0 and 1, while 40 lies outside the mask's
    // reach and is kept.
    EXPECT_EQ(membersOf(s), (std::vector<int32_t>{2, 31, 40}));
    // Starting from a value with many bits set shows that toMask32 overwrites the target instead
    // of adding to it.
    uint32_t mask = 0xDEADBEEF;
    s.toMask32(&mask);
    EXPECT_EQ(mask, 0x80000004u);
    s.fromMask32(0);
    s.toMask32(&mask);
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(s.test(40));
}

}  // namespace
