/*
 * Tests the linked-list routines, the sort that works by moving nodes to the end of a list, and
 * the bubble sort for arrays. The nodes are locals or vector elements linked in place, so the
 * routines only relink them and nothing is freed. The sorts reach their data through callbacks
 * supplied here, and the tests count calls, moves and swaps in them. The move callback and the
 * sort test share the list head g_head.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "services/lists.h"

namespace {

struct Single {
    Single* next = nullptr;
    int key = 0;
};

struct Double {
    Double* next = nullptr;
    // Untyped because it may hold another node, the address of the head pointer, or null.
    void* prev = nullptr;
    int key = 0;
};

// Follows only the next pointers, so a wrong prev goes unnoticed here and is checked separately.
std::vector<int> keys_of(const Double* first)
{
    std::vector<int> out;
    for (const Double* d = first; d != nullptr; d = d->next) out.push_back(d->key);
    return out;
}

TEST(SinglyLinkedList, AppendWalksToTheEndAndRemoveRelinksThePredecessor)
{
    Single a{nullptr, 1}, b{nullptr, 2}, c{nullptr, 3}, stranger{nullptr, 9};
    Single* head = nullptr;
    list_append(&head, &a);
    EXPECT_EQ(head, &a);
    list_append(&head, &b);
    list_append(&head, &c);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &c);
    // Removing a node that is not in the list must leave the list as it was.
    list_remove(&head, &stranger);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(b.next, &c);
    list_remove(&head, &b);
    EXPECT_EQ(a.next, &c);
    // The first node has no predecessor, so the head itself has to move on.
    list_remove(&head, &a);
    EXPECT_EQ(head, &c);
    list_remove(&head, &c);
    EXPECT_EQ(head, nullptr);
}

TEST(DoublyLinkedList, PreviousPointersFollowHowTheFirstNodeWasAdded)
{
    Double a{nullptr, nullptr, 1}, b{nullptr, nullptr, 2}, c{nullptr, nullptr, 3}, stranger;
    Double* head = nullptr;
    dlist_append(&head, &a);
    EXPECT_EQ(a.prev, static_cast<void*>(&head)) << "first appended node points back at the head";
    dlist_append(&head, &b);
    EXPECT_EQ(b.prev, static_cast<void*>(&a));
    dlist_prepend(&head, &c);
    EXPECT_EQ(head, &c);
    EXPECT_EQ(c.prev, nullptr);
    EXPECT_EQ(a.prev, static_cast<void*>(&c));
    EXPECT_EQ(keys_of(head), (std::vector<int>{3, 1, 2}));

    dlist_remove(&head, &stranger);
    EXPECT_EQ(keys_of(head), (std::vector<int>{3, 1, 2}));
    dlist_remove(&head, &c);  // the new first node takes the removed node's null
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.prev, nullptr);
    dlist_remove(&head, &b);
    EXPECT_EQ(a.next, nullptr);

    Double* other = nullptr;
    Double x{nullptr, nullptr, 7}, y{nullptr, nullptr, 8};
    // Both nodes are appended, so x.prev is the address of other, and y takes that value over when
    // x goes.
    dlist_append(&other, &x);
    dlist_append(&other, &y);
    dlist_remove(&other, &x);  // here the head's own address
    EXPECT_EQ(other, &y);
    EXPECT_EQ(y.prev, static_cast<void*>(&other));
}

// A list sorted through the owner's move-to-end built from the doubly linked routines.
struct SortCase {
    std::vector<int> keys;
    // The expected step count; -1 leaves it unchecked.
    int steps;
    bool sorted;  // one run sorts distinct keys; equal neighbours end it early
};

Double* g_head = nullptr;

TEST(SortByMoving, OrdersTheListAndCountsItsSteps)
{
    const SortCase cases[] = {
        {{5}, 0, true},
        {{1, 2, 3}, 5, true},
        {{3, 2, 1}, 8, true},
        {{2, 2, 1}, 3, false},
        {{4, 1, 3, 2, 5, 1}, 23, true},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, -1, true},
    };
    for (const SortCase& c : cases) {
        // Sized once before any linking: growing the vector later would move the nodes and leave
        // the list pointing at freed memory.
        std::vector<Double> nodes(c.keys.size());
        g_head = nullptr;
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].key = c.keys[i];
            dlist_append(&g_head, &nodes[i]);
        }
        int moves = 0;
        // Unlinks the node and puts it at the end. next is cleared in between, so that the node
        // does not carry its old successor to the tail.
        auto move = [&moves](Double* d) {
            ++moves;
            dlist_remove(&g_head, d);
            d->next = nullptr;
            dlist_append(&g_head, d);
        };
        int a = 0, b = 0;
        int calls = 0;
        const int16_t steps = list_sort_by_moving(
            g_head, [](Double* d, int& k) { k = d->key; },
            [&calls](int x, int y) {
                ++calls;
                return x > y ? 1 : x < y ? -1 : 0;
            },
            move, a, b);
        std::vector<int> sorted = c.keys;
        std::sort(sorted.begin(), sorted.end());
        if (c.sorted) {
            EXPECT_EQ(keys_of(g_head), sorted) << ::testing::PrintToString(c.keys);
        }
        // Holds for the case that ends early too: the order may be unfinished, but each node is
        // still linked.
        EXPECT_EQ(keys_of(g_head).size(), c.keys.size()) << "no node lost";
        if (c.steps >= 0) {
            EXPECT_EQ(steps, c.steps) << ::testing::PrintToString(c.keys);
        }
        EXPECT_GE(steps, moves) << "every move is a step";
        if (c.keys.size() == 1) {
            EXPECT_EQ(calls, 0);
        }
    }
}

// Answers 1 only when the pair is out of order for a descending result. Equal values answer 0, so
// the two 7s below are not swapped.
int16_t descending_ints(const void* a, const void* b)
{
    int x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? 1 : 0;
}
int g_swaps = 0;
void swap_ints(void* a, void* b)
{
    ++g_swaps;
    int t;
    // Copied through memcpy because the callback receives untyped element addresses.
    std::memcpy(&t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, &t, sizeof t);
}

TEST(ArrayBubbleSort, SortsByTheOutOfOrderAnswerAndCallsNothingForShortArrays)
{
    int values[] = {3, 9, 1, 7, 7, 2};
    g_swaps = 0;
    array_bubble_sort(values, sizeof(int), 6, descending_ints, swap_ints);
    EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{9, 7, 7, 3, 2, 1}));
    // The pairs with a smaller value first are 3-9, 3-7, 3-7, 1-7, 1-7 and 1-2: six, one for each
    // swap of neighbours.
    EXPECT_EQ(g_swaps, 6) << "one swap per inverted pair";

    for (int32_t count : {0, 1}) {
        g_swaps = 0;
        // With 0 or 1 elements there is no pair to compare, so the comparison fails the test if it
        // is called.
        array_bubble_sort(values, sizeof(int), count,
                          [](const void*, const void*) -> int16_t {
                              ADD_FAILURE() << "compared";
                              return 1;
                          },
                          swap_ints);
        EXPECT_EQ(g_swaps, 0);
    }
}

}  // namespace
