/*
 * Checks CmBinaryTree for its order, its node shapes, its handling of references and its agreement
 * with a simple model. elementsOf() reads the tree through its iterator, while checkedHeight() and
 * valueAt() look at the nodes directly, so a tree that iterates properly but has the wrong shape
 * still fails. The later tests also reset TvNumber::live and use it to account for elements
 * shared, cloned or deleted. The last test runs thousands of mixed operations on a tree and a
 * sorted vector side by side and compares them after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include "framework/core/binary_tree.h"
#include "framework/core/tests/sample_values.h"

namespace {

using Values = std::vector<int>;
using Node = CmBinaryTreeNode;

// Returns pointers rather than values, so that elements of equal value can be told apart.
std::vector<CmObject*> elementsOf(const CmContainer& container)
{
    std::vector<CmObject*> elements;
    CmIteratorRef it(container.makeIterator());
    while (!it->isDone())
        elements.push_back(it->next());
    return elements;
}

// The height of the subtree, or -1 when an element breaks the ordering rule: everything left
// of a node sorts below it, nothing right of it does. Bounds are low <= e < high.
int checkedHeight(const Node* node, const CmObject* low, const CmObject* high)
{
    if (node == nullptr)
        return 0;
    const CmObject* e = node->element();
    // A null bound means no limit on that side. Equality with low passes and equality with high
    // fails: a 5 may stand to the right of another 5, but to its left it gives -1.
    if ((low != nullptr && e->compare(low) < 0) || (high != nullptr && e->compare(high) >= 0))
        return -1;
    const int left = checkedHeight(node->left(), low, e);
    const int right = checkedHeight(node->right(), e, high);
    // A -1 from either side is passed up to the root, so one misplaced element spoils the whole
    // result.
    return left < 0 || right < 0 ? -1 : 1 + std::max(left, right);
}

// Gives -1 for a missing node, which lets a wrong shape fail an expectation; the values compared
// with it are all positive.
int valueAt(const Node* node)
{
    return node != nullptr ? valueOf(node->element()) : -1;
}

TEST(BinaryTree, CopyOfAnAscendingContainerIsBalanced)
{
    std::vector<TvNumber> numbers;
    for (int value = 1; value <= 7; ++value)
        numbers.emplace_back(value);
    // Filled only once the vector is complete, since a later emplace_back could move the numbers
    // and leave the list with stale pointers.
    CmLinkedList list;
    for (TvNumber& number : numbers)
        list.append(&number);
    const CmBinaryTree tree(list);
    const Node* root = tree.root();
    // The middle of 1 to 7 becomes the root, and the middles of 1 to 3 and 5 to 7 its children.
    // Three levels hold at most 7 nodes, so this height is the least possible.
    EXPECT_EQ(valueAt(root), 4);
    EXPECT_EQ(valueAt(root->left()), 2);
    EXPECT_EQ(valueAt(root->right()), 6);
    EXPECT_EQ(valueAt(root->left()->left()), 1);
    EXPECT_EQ(valueAt(root->left()->right()), 3);
    EXPECT_EQ(valueAt(root->right()->left()), 5);
    EXPECT_EQ(valueAt(root->right()->right()), 7);
    EXPECT_EQ(checkedHeight(root, nullptr, nullptr), 3);
    EXPECT_EQ(valuesOf(tree), (Values{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(valuesBackward(tree), (Values{7, 6, 5, 4, 3, 2, 1}));
}

TEST(BinaryTree, EqualElementsGoRightAndFindMeetsTheFirstFromTheRoot)
{
    TvNumber fiveA(5), three(3), fiveB(5), eight(8), fiveC(5);
    CmBinaryTree tree;
    // fiveA becomes the root and fiveB its right child, with eight to the right of that. fiveC
    // passes both fives on the right and ends up as the left child of eight.
    for (TvNumber* number : {&fiveA, &three, &fiveB, &eight, &fiveC})
        EXPECT_TRUE(tree.add(number));
    EXPECT_FALSE(tree.add(nullptr));
    EXPECT_EQ(elementsOf(tree), (std::vector<CmObject*>{&three, &fiveA, &fiveB, &fiveC, &eight}));
    const TvNumber key(5), absent(6);
    EXPECT_EQ(tree.find(&key), &fiveA);
    EXPECT_EQ(tree.find(&absent), nullptr);
    EXPECT_EQ(tree.find(nullptr), nullptr);
    EXPECT_TRUE(tree.contains(&key));
    const TvAnyKey any;  // the protocol's count asks the argument
    EXPECT_EQ(tree.countEqual(&any), 5);
    EXPECT_EQ(tree.countEqual(&key), 3);

    EXPECT_TRUE(tree.remove(&fiveC));  // found by identity past the equal ones
    // Takes fiveA, the match nearest the root, so fiveB is the only five left.
    EXPECT_TRUE(tree.removeEqual(&key));
    EXPECT_EQ(elementsOf(tree), (std::vector<CmObject*>{&three, &fiveB, &eight}));
    EXPECT_FALSE(tree.removeEqual(nullptr));
    // fiveB is still there and equal, but remove() goes by identity.
    EXPECT_FALSE(tree.remove(&fiveC));
    EXPECT_EQ(CmBinaryTree().find(&key), nullptr);
}

TEST(BinaryTree, RemovalReplacesANodeByItsSubtreesOrItsSuccessor)
{
    std::vector<TvNumber> numbers;
    // The insertion order sets the shape: 50 over 30 and 70, then 20, 40, 60 and 80 as leaves, and
    // 65 to the right of 60.
    for (int value : {50, 30, 70, 20, 40, 60, 80, 65})
        numbers.emplace_back(value);
    CmBinaryTree tree;
    for (TvNumber& number : numbers)
        tree.add(&number);
    // The key is a separate object, so the node is found by value and not by address.
    const auto removeValue = [&tree](int value) {
        const TvNumber key(value);
        return tree.removeEqual(&key);
    };

    ASSERT_TRUE(removeValue(70));  // its right child 80 has no left child: 80 takes its place
    EXPECT_EQ(valueAt(tree.root()->right()), 80);
    EXPECT_EQ(valueAt(tree.root()->right()->left()), 60);
    ASSERT_TRUE(removeValue(50));  // the leftmost of the right subtree, 60, takes the root
    EXPECT_EQ(valueAt(tree.root()), 60);
    EXPECT_EQ(valueAt(tree.root()->left()), 30);
    // 60 had 65 as its right child; when 60 moves up to the root, 65 takes its old place under 80.
    EXPECT_EQ(valueAt(tree.root()->right()->left()), 65);
    ASSERT_TRUE(removeValue(20));  // a leaf
    ASSERT_TRUE(removeValue(30));  // no left child, right child without one: 40 moves up
    EXPECT_EQ(valueAt(tree.root()->left()), 40);
    EXPECT_EQ(valuesOf(tree), (Values{40, 60, 65, 80}));
    EXPECT_EQ(tree.size(), 4);
    // 0 would mean an empty tree and -1 a broken order.
    EXPECT_GT(checkedHeight(tree.root(), nullptr, nullptr), 0);
    EXPECT_FALSE(removeValue(30));
}

TEST(BinaryTree, RebalanceLeavesReferencesAloneAndCopiesAreBalanced)
{
    // The count is shared by all tests, so it starts afresh for the totals below.
    TvNumber::live = 0;
    std::vector<TvNumber*> numbers;
    CmBinaryTree tree;
    tree.setOwnership(true);
    for (int value = 1; value <= 100; ++value) {
        numbers.push_back(new TvNumber(value));
        tree.add(numbers.back());
    }
    // Ascending adds always go right and form a chain with one node per level.
    EXPECT_EQ(checkedHeight(tree.root(), nullptr, nullptr), 100);
    tree.rebalance();
    // Six levels hold at most 63 nodes and seven hold 127, so 100 elements need 7. With an even
    // number the lower middle, 50, is the root.
    EXPECT_EQ(checkedHeight(tree.root(), nullptr, nullptr), 7);
    EXPECT_EQ(valueAt(tree.root()), 50);
    // One reference from new and one from the tree: relinking the nodes must neither take nor drop
    // any.
    EXPECT_EQ(numbers[0]->refCount(), 2);
    EXPECT_EQ(elementsOf(tree), std::vector<CmObject*>(numbers.begin(), numbers.end()));

    CmBinaryTree copy(tree);
    EXPECT_TRUE(copy.sharesObjects());
    EXPECT_EQ(numbers[0]->refCount(), 3);
    EXPECT_EQ(checkedHeight(copy.root(), nullptr, nullptr), 7);

    CmBinaryTree owner;
    owner.setOwnsObjects(true);
    owner.add(new TvNumber(2));
    owner.add(new TvNumber(1));
    copy = owner;  // releases the shared ones, then clones
    EXPECT_TRUE(copy.ownsObjects());
    EXPECT_EQ(numbers[0]->refCount(), 2);
    // Both trees hold a 1, but the copy has its own clone.
    EXPECT_NE(copy.find(numbers[0]), owner.find(numbers[0]));
    EXPECT_EQ(valuesOf(copy), (Values{1, 2}));
    // The 100 numbers, two elements in owner and their two clones in copy.
    EXPECT_EQ(TvNumber::live, 104);

    tree.removeAll();
    for (TvNumber* number : numbers) {
        EXPECT_EQ(number->refCount(), 1);
        number->release();
    }
    copy.removeAll();
    // Just the two in owner remain; they go when it is destroyed.
    EXPECT_EQ(TvNumber::live, 2);
}

TEST(BinaryTree, LongRandomSequenceMatchesASortedOracle)
{
    TvNumber::live = 0;
    // A fixed seed gives the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(1234);
    std::vector<TvNumber*> expected;  // in-order: ascending, equal values in insertion order
    CmBinaryTree tree;
    tree.setOwnsObjects(true);
    for (int step = 0; step < 4000; ++step) {
        const int action = int(random() % 100);
        const int value = int(random() % 40);
        // An empty model forces an add, which also keeps the modulo by expected.size() below from
        // dividing by zero.
        if (action < 55 || expected.empty()) {
            auto* number = new TvNumber(value);
            ASSERT_TRUE(tree.add(number));
            // Finds the place after all equal values, as the tree does by sending them right: a 5
            // added to 3 5 5 8 goes in at index 3.
            const auto place = std::upper_bound(expected.begin(), expected.end(), value,
                                                [](int v, const TvNumber* n) { return v < n->value; });
            expected.insert(place, number);
        } else if (action < 75) {
            const auto index = int32_t(random() % expected.size());
            // Taken before the erase, as the vector holds just pointers; the owning tree deletes
            // the object. Actions 55 to 64 remove it by identity, 65 to 74 by its in-order index.
            CmObject* victim = expected[std::size_t(index)];
            expected.erase(expected.begin() + index);
            ASSERT_TRUE(action < 65 ? tree.remove(victim) : tree.removeAt(index));
        } else if (action < 97) {
            const TvNumber key(value);
            // Looked up first because removeEqual deletes the element; afterwards only its address
            // is used, to erase it from the model.
            CmObject* found = tree.find(&key);  // the element that removeEqual takes
            ASSERT_EQ(tree.removeEqual(&key), found != nullptr);
            if (found != nullptr)
                expected.erase(std::find(expected.begin(), expected.end(), found));
        } else {
            tree.rebalance();  // equal elements may change order: take the tree's
            std::vector<CmObject*> now = elementsOf(tree);
            // The same pointers must still be there, each once, before the tree's order is
            // accepted as the new model.
            ASSERT_TRUE(std::is_permutation(now.begin(), now.end(), expected.begin(), expected.end()));
            for (std::size_t i = 0; i < now.size(); ++i)
                expected[i] = static_cast<TvNumber*>(now[i]);
        }
        ASSERT_GE(checkedHeight(tree.root(), nullptr, nullptr), 0) << "step " << step;
        ASSERT_EQ(elementsOf(tree), std::vector<CmObject*>(expected.begin(), expected.end()))
            << "step " << step;
        ASSERT_EQ(tree.size(), int32_t(expected.size()));
    }
    // Walks from the last element to the first, which the forward comparison in the loop doesn't
    // cover.
    std::vector<CmObject*> backward(expected.rbegin(), expected.rend());
    CmIteratorRef it(tree.makeIterator());
    it->last();
    for (CmObject* element : backward)
        ASSERT_EQ(it->previous(), element);
    EXPECT_TRUE(it->isDone());
    tree.removeAll();
    // Also proves that none of the removals along the way left an element undeleted.
    EXPECT_EQ(TvNumber::live, 0);
}

}  // namespace
