/*
 * Exercises CmBTree from two sides: small trees whose exact node layout is spelled out as text,
 * and long random runs against a std::multimap that holds the same pointers. The elements are
 * TvNumber objects compared by value, so two equal objects tell a lookup by value from one by
 * pointer. Ownership is checked through reference counts and the TvNumber::live counter, which the
 * tests that read it first set to zero. The random cases run once for each order listed at the
 * end.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "framework/core/btree.h"
#include "framework/core/linked_list.h"
#include "framework/core/tests/sample_values.h"

namespace {

using Values = std::vector<int>;

// Keys of a node joined by commas, then its children in parentheses: "2,4(1 | 3 | 5)".
std::string shape(const CmBTree::Node* node)
{
    if (node == nullptr)
        return "";
    std::string text;
    for (int32_t i = 0; i < node->count; ++i)
        text += (i > 0 ? "," : "") + std::to_string(valueOf(node->keys[i]));
    // The first child tells an inner node from a leaf. An inner node has one child more than it
    // has keys, hence the <= in the loop below.
    if (node->children[0] != nullptr) {
        text += "(";
        for (int32_t i = 0; i <= node->count; ++i)
            text += (i > 0 ? " | " : "") + shape(node->children[i]);
        text += ")";
    }
    return text;
}

TEST(BTree, OrderThreeSplitsBorrowsAndMergesAsExpected)
{
    // The vector is filled before any address is taken, since a later emplace_back could move the
    // numbers and leave the tree with dangling pointers.
    std::vector<TvNumber> numbers;
    for (int value = 1; value <= 5; ++value)
        numbers.emplace_back(value);
    CmBTree tree;
    // 1 and 2 fill the root; 3 overflows it, and the middle key 2 moves up into a new root. Later
    // 5 overflows the leaf 3,4 in the same way and sends 4 up.
    for (int i = 0; i < 3; ++i)
        tree.add(&numbers[std::size_t(i)]);
    EXPECT_EQ(shape(tree.root()), "2(1 | 3)");
    tree.add(&numbers[3]);
    tree.add(&numbers[4]);
    EXPECT_EQ(shape(tree.root()), "2,4(1 | 3 | 5)");

    const TvNumber two(2);
    EXPECT_TRUE(tree.removeEqual(&two));  // the successor 3 moves up; its leaf merges right
    EXPECT_EQ(shape(tree.root()), "3(1 | 4,5)");
    EXPECT_TRUE(tree.checkStructure());

    const TvNumber one(1);
    // The leaf of 1 runs empty while its neighbour 4,5 has a key to spare: 3 comes down from the
    // root and 4 takes its place.
    EXPECT_TRUE(tree.removeEqual(&one));  // borrows through the root from the right
    EXPECT_EQ(shape(tree.root()), "4(3 | 5)");
    EXPECT_TRUE(tree.remove(&numbers[4]));  // merges, and the empty root goes
    EXPECT_EQ(shape(tree.root()), "3,4");
    EXPECT_EQ(valuesOf(tree), (Values{3, 4}));
    EXPECT_EQ(valuesBackward(tree), (Values{4, 3}));
    // Taken from the back, so that index 0 is the last key left. Removing it must leave a null
    // root, not a node without keys.
    EXPECT_TRUE(tree.removeAt(1));
    EXPECT_TRUE(tree.removeAt(0));
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_TRUE(tree.checkStructure());
    EXPECT_TRUE(CmIteratorRef(tree.makeIterator())->isDone());
}

TEST(BTree, OrderIsAtLeastThreeAndCopiesTakeItFromTheirSource)
{
    EXPECT_EQ(CmBTree(1).order(), 3);
    EXPECT_EQ(CmBTree(-5).order(), 3);
    // The minimum is half the order rounded up, less one: 4 gives 1, 5 gives 2 and 6 gives 2.
    EXPECT_EQ(CmBTree(4).minKeys(), 1);
    EXPECT_EQ(CmBTree(5).minKeys(), 2);
    EXPECT_EQ(CmBTree(6).minKeys(), 2);

    std::vector<TvNumber> numbers;
    for (int value = 0; value < 30; ++value)
        numbers.emplace_back(value % 7);
    CmBTree wide(7);
    for (TvNumber& number : numbers)
        wide.add(&number);
    const CmBTree copy(wide);
    EXPECT_EQ(copy.order(), 7);
    EXPECT_EQ(valuesOf(copy), valuesOf(wide));
    EXPECT_TRUE(copy.checkStructure());

    // A source that is not a tree has no order to hand on, so the copy gets three, and its
    // elements 3, 1 are sorted on the way in.
    CmLinkedList list;
    list.append(&numbers[3]);
    list.append(&numbers[1]);
    const CmBTree fromList(list);
    EXPECT_EQ(fromList.order(), 3);
    EXPECT_EQ(valuesOf(fromList), (Values{1, 3}));

    CmBTree assigned(12);
    // Assignment must drop this element and the order 12 alike: the result has 30 elements, not
    // 31.
    assigned.add(&numbers[0]);
    assigned = wide;
    EXPECT_EQ(assigned.order(), 7);
    EXPECT_EQ(assigned.size(), 30);
    EXPECT_TRUE(assigned.checkStructure());
}

TEST(BTree, FindersAndNullArguments)
{
    // a and c are equal but distinct. a is added first, so it is the one findFirst must answer.
    TvNumber a(4), b(2), c(4), d(9);
    CmBTree tree;
    const TvNumber four(4), five(5);
    EXPECT_EQ(tree.find(&four), nullptr);
    EXPECT_EQ(tree.findFirst(&four), nullptr);
    for (TvNumber* number : {&a, &b, &c, &d})
        tree.add(number);
    EXPECT_FALSE(tree.add(nullptr));
    EXPECT_EQ(tree.find(nullptr), nullptr);
    EXPECT_FALSE(tree.removeEqual(nullptr));
    EXPECT_FALSE(tree.remove(nullptr));
    EXPECT_FALSE(tree.removeAt(4));
    EXPECT_FALSE(tree.removeAt(-1));
    EXPECT_EQ(tree.find(&five), nullptr);
    EXPECT_FALSE(tree.contains(&five));
    EXPECT_EQ(tree.findFirst(&four), &a);
    EXPECT_EQ(tree.countEqual(&four), 2);
    EXPECT_EQ(tree.countEqual(nullptr), 0);
    EXPECT_TRUE(tree.containsPtr(&c));
    EXPECT_EQ(tree.indexOf(&c), 1);  // the protocol's walk: the first element equal to it
    EXPECT_EQ(tree.size(), 4);
}

TEST(BTree, ModesRetainAndReleaseAndOwnedCopiesClone)
{
    // Set to zero before the first number is made, so that the totals below count this test's
    // objects only.
    TvNumber::live = 0;
    TvNumber shared(1);
    {
        CmBTree sharing;
        // In this mode each entry holds a reference: one for the variable and two for the entries
        // make 3. Removing by pointer takes out a single entry and its reference.
        sharing.setOwnership(true);
        sharing.add(&shared);
        sharing.add(&shared);
        EXPECT_EQ(shared.refCount(), 3);
        EXPECT_TRUE(sharing.remove(&shared));
        EXPECT_EQ(shared.refCount(), 2);
    }
    // The tree's destructor gave back the reference of the entry that was left.
    EXPECT_EQ(shared.refCount(), 1);

    CmBTree owner;
    owner.setOwnsObjects(true);
    for (int value = 0; value < 20; ++value)
        owner.add(new TvNumber(value));
    CmBTree copy(owner);
    // An owning tree is copied by cloning: shared, 20 originals and 20 clones make 41.
    EXPECT_EQ(TvNumber::live, 41);
    EXPECT_NE(copy.at(5), owner.at(5));
    EXPECT_EQ(valuesOf(copy), valuesOf(owner));
    const TvNumber seven(7);
    EXPECT_TRUE(owner.removeEqual(&seven));
    EXPECT_EQ(TvNumber::live, 41);  // the key counts, the removed 7 is gone
    owner.removeAll();
    copy.removeAll();
    // Only shared and seven remain, the two objects on the stack.
    EXPECT_EQ(TvNumber::live, 2);
}

// Every order against a multimap, whose equal keys also stand in insertion order.
class BTreeAgainstMultimap : public ::testing::TestWithParam<int> {
protected:
    using Oracle = std::multimap<int, TvNumber*>;

    // Compares pointers, not values, so equal elements that changed places are noticed. An ASSERT
    // leaves only this function, so the caller has to ask HasFatalFailure itself.
    void expectSame(const CmBTree& tree, const Oracle& oracle, int step)
    {
        ASSERT_TRUE(tree.checkStructure()) << "step " << step;
        ASSERT_EQ(tree.size(), int32_t(oracle.size())) << "step " << step;
        CmIteratorRef it(tree.makeIterator());
        for (const auto& [value, number] : oracle)
            ASSERT_EQ(it->next(), number) << "step " << step << " value " << value;
        ASSERT_TRUE(it->isDone());
    }

    // Takes out the element the tree has just removed by one of its removals.
    static void erase(Oracle& oracle, const CmObject* removed)
    {
        for (auto at = oracle.begin(); at != oracle.end(); ++at) {
            if (at->second == removed) {
                oracle.erase(at);
                return;
            }
        }
        FAIL() << "not in the oracle";
    }
};

TEST_P(BTreeAgainstMultimap, LongRandomSequencesKeepEveryInvariant)
{
    TvNumber::live = 0;
    // The seed depends on the order alone, so a failing step number can be reproduced.
    std::mt19937 random(unsigned(GetParam()) * 7919u + 17u);
    CmBTree tree(GetParam());
    tree.setOwnsObjects(true);
    Oracle oracle;
    const int steps = 6000;
    // The first 6000 steps mix adding and removing; up to 6000 more only remove, and the loop
    // stops once the oracle is empty.
    for (int step = 0; step < 2 * steps && (step < steps || !oracle.empty()); ++step) {
        const int action = int(random() % 100);
        const int value = int(random() % 150);
        const bool growing = step < steps;
        // An empty oracle forces an add, because the removal branch takes a remainder by its size.
        if ((growing && action < 55) || oracle.empty()) {
            auto* number = new TvNumber(value);
            ASSERT_TRUE(tree.add(number));
            oracle.emplace(value, number);
        } else if (action < 80) {
            const auto index = int32_t(random() % oracle.size());
            CmObject* victim = std::next(oracle.begin(), index)->second;
            erase(oracle, victim);
            // The three ways must take out the same object: by index, by pointer even among equal
            // keys, and at an iterator moved forward index times.
            if (action % 3 == 0) {
                ASSERT_TRUE(tree.removeAt(index));
            } else if (action % 3 == 1) {
                ASSERT_TRUE(tree.remove(victim));
            } else {
                CmIteratorRef it(tree.makeIterator());
                for (int32_t i = 0; i < index; ++i)
                    it->next();
                ASSERT_TRUE(tree.removeAtIterator(*it));
            }
        } else {
            const TvNumber key(value);
            // lower_bound may land on a larger key, so the key itself is compared before the
            // element counts as held.
            const auto first = oracle.lower_bound(value);
            const bool held = first != oracle.end() && first->first == value;
            ASSERT_EQ(tree.findFirst(&key), held ? first->second : nullptr);
            // Among equal elements only findFirst is tied to a certain one. The one found here is
            // remembered before the removal, so that the oracle can drop the same entry.
            CmObject* found = tree.find(&key);  // the element that removeEqual takes
            ASSERT_EQ(found != nullptr, held);
            if (action % 10 == 0) {
                ASSERT_EQ(tree.countEqual(&key), int32_t(oracle.count(value)));
            }
            ASSERT_EQ(tree.removeEqual(&key), held);
            if (held)
                erase(oracle, found);
        }
        expectSame(tree, oracle, step);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.root(), nullptr);
    // The search keys died with their steps, so zero means that the tree deleted each number it
    // had taken over.
    EXPECT_EQ(TvNumber::live, 0);
}

TEST_P(BTreeAgainstMultimap, WalksBackwardAndForwardAlike)
{
    std::mt19937 random(99u + unsigned(GetParam()));
    // 500 numbers over 60 values make long runs of equal keys, which may span several nodes.
    std::vector<TvNumber> numbers;
    for (int i = 0; i < 500; ++i)
        numbers.emplace_back(int(random() % 60));
    CmBTree tree(GetParam());
    Oracle oracle;
    for (TvNumber& number : numbers) {
        tree.add(&number);
        oracle.emplace(number.value, &number);
    }
    CmIteratorRef it(tree.makeIterator());
    // previous() answers the current element and then steps back, so the first call after last()
    // gives the final element. Once past the front it answers null until first() sets the position
    // again.
    it->last();
    for (auto at = oracle.rbegin(); at != oracle.rend(); ++at)
        ASSERT_EQ(it->previous(), at->second);
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(it->previous(), nullptr);
    it->first();
    EXPECT_EQ(it->current(), oracle.begin()->second);
}

INSTANTIATE_TEST_SUITE_P(Orders, BTreeAgainstMultimap, ::testing::Values(3, 4, 5, 6, 9, 32));

}  // namespace
