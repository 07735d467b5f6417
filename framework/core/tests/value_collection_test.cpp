/*
 * Exercises the value containers through their public calls. valuesOf and secondWords read a
 * collection out through its own iterator, so the checks of order test iteration as well.
 * checkCommonRules works through the base class and is handed an array, a sorted array and a list
 * in turn; the other tests cover what differs between the kinds: block growth, copying, key order,
 * binary search and the links of the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>
#include "framework/core/value_collection.h"

namespace {

using Pair = CmValuePair<int32_t>;

// next answers the value and moves on, so the loop ends after the last value; the unique_ptr owns
// the heap-made iterator.
template <class T>
std::vector<T> valuesOf(const CmValueCollection<T>& collection)
{
    std::vector<T> values;
    std::unique_ptr<CmValueIterator<T>> it(collection.makeIterator());
    while (!it->isDone())
        values.push_back(it->next());
    return values;
}

// Comparing the pairs themselves would look at keys alone, so {5, 1} and {5, 3} would pass as
// equal; the second words show which pair stands where.
std::vector<uint32_t> secondWords(const CmValueCollection<Pair>& collection)
{
    std::vector<uint32_t> words;
    for (const Pair& pair : valuesOf(collection))
        words.push_back(pair.value);
    return words;
}

// The rules every kind shares, checked on a collection holding 4, 7, 4, 9 in this order.
void checkCommonRules(CmValueCollection<int32_t>& collection)
{
    // The order depends on the kind: the array and the list hold 4, 7, 4, 9, the sorted array 4,
    // 4, 7, 9. Later checks therefore refer to held.
    const std::vector<int32_t> held = valuesOf(collection);
    ASSERT_EQ(collection.count(), 4);
    EXPECT_FALSE(collection.isEmpty());
    EXPECT_EQ(collection.at(0), held[0]);
    EXPECT_EQ(collection.at(3), held[3]);
    EXPECT_EQ(collection.at(-1), 0);
    EXPECT_EQ(collection.at(4), 0);
    // By address, since a stored zero would equal the null element by value.
    EXPECT_EQ(&collection.at(4), &collection.nullElement());
    EXPECT_EQ(collection.find(9), 9);
    EXPECT_EQ(&collection.find(5), &collection.nullElement());
    EXPECT_TRUE(collection.contains(7));
    EXPECT_FALSE(collection.contains(5));
    EXPECT_EQ(collection.countEqual(4), 2);
    EXPECT_EQ(collection.countEqual(5), 0);
    EXPECT_FALSE(collection.removeAt(-1));
    EXPECT_FALSE(collection.removeAt(4));
    EXPECT_FALSE(collection.remove(5));

    std::unique_ptr<CmValueIterator<int32_t>> it(collection.makeIterator());
    it->last();
    EXPECT_EQ(it->current(), held[3]);
    EXPECT_EQ(it->previous(), held[3]);
    it->first();
    // Answers the value at index 0, then steps back before it, which leaves the iterator done.
    EXPECT_EQ(it->previous(), held[0]);
    EXPECT_TRUE(it->isDone());                           // stepped back past the first
    EXPECT_EQ(&it->current(), &collection.nullElement());
    EXPECT_EQ(&it->next(), &collection.nullElement());
    EXPECT_FALSE(collection.removeAtIterator(*it));
    EXPECT_EQ(collection.count(), 4);

    // By value: with duplicates the first 4 goes, not the one under the iterator.
    it->last();
    // Stops at index 2 in 4, 7, 4, 9 and at index 1 in 4, 4, 7, 9. The loop relies on a 4 being
    // held, because a done iterator keeps answering 0.
    while (it->current() != 4)
        it->previous();
    EXPECT_TRUE(collection.removeAtIterator(*it));
    std::vector<int32_t> rest = held;
    rest.erase(std::find(rest.begin(), rest.end(), 4));
    EXPECT_EQ(valuesOf(collection), rest);
    // Takes the second 4, which leaves 7, 9 in each kind; removeAt(0) then leaves 9.
    EXPECT_TRUE(collection.remove(4));
    EXPECT_TRUE(collection.removeAt(0));
    EXPECT_EQ(collection.count(), 1);
    collection.removeAll();
    EXPECT_TRUE(collection.isEmpty());
    EXPECT_EQ(collection.nullElement(), 0);

    std::unique_ptr<CmValueCollection<int32_t>> fresh(collection.newEmpty());
    ASSERT_NE(fresh, nullptr);
    // typeid of the dereferenced objects gives their dynamic kind, so a sorted array that merely
    // inherited newEmpty from the plain array would fail here.
    EXPECT_EQ(typeid(*fresh), typeid(collection));
    EXPECT_TRUE(fresh->isEmpty());
    // An array made by newEmpty has capacity 0, so this add depends on the growth step of 2 having
    // been passed on.
    EXPECT_TRUE(fresh->add(3));                          // a new one can take values
    EXPECT_EQ(valuesOf(*fresh), (std::vector<int32_t>{3}));
}

TEST(ValueCollection, EveryKindFollowsTheSameRules)
{
    // With capacity 2 and step 2 both arrays grow once, to 4, on the third add.
    CmValueArray<int32_t> array(2, 2);
    CmSortedValueArray<int32_t> sorted(2, 2);
    CmValueList<int32_t> list;
    CmValueCollection<int32_t>* kinds[] = {&array, &sorted, &list};
    for (CmValueCollection<int32_t>* collection : kinds) {
        SCOPED_TRACE(typeid(*collection).name());
        for (int32_t value : {4, 7, 4, 9})
            ASSERT_TRUE(collection->add(value));
        checkCommonRules(*collection);
    }
}

TEST(ValueArray, GrowsByItsStepOrRefusesWhenFixed)
{
    // The third and the sixth add find the block full.
    CmValueArray<int32_t> growing(2, 3);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(growing.add(i * 10));
    EXPECT_EQ(growing.size(), 8);                        // 2, then 5, then 8
    EXPECT_EQ(valuesOf(growing), (std::vector<int32_t>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(growing.indexOf(30), 3);
    EXPECT_EQ(growing.indexOf(35), -1);

    // A value that lives in the block being grown is stored intact.
    CmValueArray<int32_t> self(1, 1);
    self.add(77);
    // at(0) refers into the full one-slot block; insertAt copies the value before resize frees
    // that block.
    EXPECT_TRUE(self.add(self.at(0)));
    EXPECT_EQ(valuesOf(self), (std::vector<int32_t>{77, 77}));

    // With a step of 0 a full block makes insertAt answer false before it moves anything.
    CmValueArray<char> fixed(2, 0);
    EXPECT_TRUE(fixed.add('a'));
    EXPECT_TRUE(fixed.add('b'));
    EXPECT_FALSE(fixed.add('c'));
    EXPECT_EQ(valuesOf(fixed), (std::vector<char>{'a', 'b'}));
    EXPECT_TRUE(fixed.removeAt(0));
    EXPECT_EQ(valuesOf(fixed), (std::vector<char>{'b'}));
    fixed.removeAll();
    EXPECT_EQ(fixed.size(), 2);                          // the block stays

    // Both negatives become 0, so the first add already finds count equal to capacity and has no
    // step to grow by.
    CmValueArray<int32_t> none(-3, -1);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.growthStep(), 0);
    EXPECT_FALSE(none.add(1));
}

TEST(ValueArray, CopiesKeepCapacityStepAndValues)
{
    CmValueArray<int32_t> source(4, 6);
    source.add(1);
    source.add(2);
    CmValueArray<int32_t> copy(source);
    EXPECT_EQ(copy.size(), 4);
    EXPECT_EQ(copy.growthStep(), 6);
    EXPECT_EQ(valuesOf(copy), (std::vector<int32_t>{1, 2}));
    copy.add(3);
    EXPECT_EQ(source.count(), 2);                        // separate blocks

    // Starts out fixed and full; assignment must replace the step as well as the block.
    CmValueArray<int32_t> assigned(1, 0);
    assigned.add(9);
    assigned = copy;
    EXPECT_EQ(valuesOf(assigned), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(assigned.growthStep(), 6);

    CmSortedValueArray<Pair> sorted(2, 2);
    sorted.add({5, 1});
    sorted.add({3, 2});
    CmSortedValueArray<Pair> sortedCopy(sorted);
    // The copy takes over capacity 2, so this add has to grow it and still place key 4 between 3
    // and 5.
    EXPECT_TRUE(sortedCopy.add({4, 3}));
    EXPECT_EQ(secondWords(sortedCopy), (std::vector<uint32_t>{2, 3, 1}));

    CmValueList<int32_t> list;
    list.add(1);
    list.add(2);
    CmValueList<int32_t> listCopy(list);
    listCopy.add(3);
    EXPECT_EQ(valuesOf(listCopy), (std::vector<int32_t>{1, 2, 3}));
    // Replaces the old 1, 2 instead of appending: three values, not five.
    list = listCopy;
    EXPECT_EQ(valuesOf(list), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(list.count(), 3);
}

TEST(SortedValueArray, KeepsKeyOrderWithEqualKeysInArrivalOrder)
{
    CmSortedValueArray<Pair> sorted(2, 2);
    // The second word is the arrival number.
    const Pair arrivals[] = {{5, 1}, {3, 2}, {5, 3}, {1, 4}, {5, 5}, {0, 6}, {9, 7}};
    for (const Pair& pair : arrivals)
        ASSERT_TRUE(sorted.add(pair));
    EXPECT_EQ(sorted.size(), 8);                         // grew past the first two slots
    // The keys are now 0, 1, 3, 5, 5, 5, 9, and the fives keep arrivals 1, 3, 5.
    EXPECT_EQ(secondWords(sorted), (std::vector<uint32_t>{6, 4, 2, 1, 3, 5, 7}));
    EXPECT_EQ(sorted.indexOf({5, 0}), 3);                // the first of the run
    EXPECT_EQ(sorted.find({5, 0}).value, 1u);
    EXPECT_EQ(sorted.indexOf({9, 0}), 6);
    EXPECT_EQ(sorted.indexOf({0, 0}), 0);
    // The search meets 5 at index 3, 1 at index 1 and 3 at index 2, then lo passes hi.
    EXPECT_EQ(sorted.indexOf({4, 0}), -1);

    // Removal shifts the rest down and keeps the order; remove takes the first equal value.
    EXPECT_TRUE(sorted.removeAt(0));
    EXPECT_TRUE(sorted.remove({5, 0}));
    EXPECT_EQ(secondWords(sorted), (std::vector<uint32_t>{4, 2, 3, 5, 7}));
    EXPECT_EQ(sorted.indexOf({5, 0}), 2);
    EXPECT_EQ(sorted.countEqual({5, 0}), 2);

    CmSortedValueArray<Pair> fixed(1, 0);
    EXPECT_TRUE(fixed.add({2, 1}));
    // Key 1 belongs in slot 0, but the full fixed block refuses before any value shifts.
    EXPECT_FALSE(fixed.add({1, 2}));
    EXPECT_EQ(secondWords(fixed), (std::vector<uint32_t>{1}));
}

TEST(SortedValueArray, BinarySearchFindsEveryPositionAndNoGap)
{
    // Keys 0, 2, 4, ...: each is found at its index, the odd keys and both outsides are not.
    for (int32_t n = 0; n <= 12; ++n) {
        SCOPED_TRACE(n);
        CmSortedValueArray<int32_t> sorted(0, 4);
        // Adding in descending order puts each value in slot 0, so each add shifts all values
        // already held.
        for (int32_t i = n - 1; i >= 0; --i)
            sorted.add(2 * i);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(sorted.indexOf(2 * i), i);
            EXPECT_EQ(sorted.indexOf(2 * i + 1), -1);
        }
        // For n = 0 hi starts at -1 and the search loop does not run.
        EXPECT_EQ(sorted.indexOf(-1), -1);
        EXPECT_FALSE(sorted.contains(2 * n));
    }

    // Runs of equal keys at both ends and in the middle answer their first index.
    CmSortedValueArray<int32_t> runs(8, 0);
    for (int32_t key : {3, 1, 2, 3, 1, 2, 1, 3})
        runs.add(key);
    EXPECT_EQ(valuesOf(runs), (std::vector<int32_t>{1, 1, 1, 2, 2, 3, 3, 3}));
    // The search first hits the 1 at index 1 and steps back to index 0.
    EXPECT_EQ(runs.indexOf(1), 0);
    EXPECT_EQ(runs.indexOf(2), 3);
    EXPECT_EQ(runs.indexOf(3), 5);
}

TEST(SortedValueArray, PairsCompareByKeyAlone)
{
    CmSortedValueArray<CmValuePair<uint32_t>> table(4, 4);
    // Read as a signed number this key would be -16 and come before 7.
    table.add({0xFFFFFFF0u, 1});
    table.add({7, 2});
    EXPECT_EQ(table.at(0).key, 7u);                      // unsigned order: the large key is last
    EXPECT_TRUE(table.contains({7, 99}));
    // find answers the stored pair, not the argument, so a key with any second word looks up the
    // word kept with it.
    EXPECT_EQ(table.find({0xFFFFFFF0u, 0}).value, 1u);

    CmSortedValueArray<Pair> scale(4, 4);
    scale.add({1, 1});
    scale.add({-1, 2});
    EXPECT_EQ(scale.at(0).key, -1);
}

TEST(ValueList, TakesValuesFromBothEndsAndKeepsItsLastNode)
{
    CmValueList<Pair> list;
    // On an empty list removeAt refuses index 0 and index -1, and the value handed back is a copy
    // of the null element.
    EXPECT_EQ(list.removeFirst().key, 0);
    EXPECT_EQ(list.removeLast().value, 0u);
    EXPECT_EQ(&list.first(), &list.nullElement());

    for (int32_t key = 1; key <= 4; ++key)
        list.add({key, uint32_t(key * 10)});
    EXPECT_EQ(list.first().key, 1);
    // removeAt walks to the node before the last and makes it last_, which is where the next add
    // links its node.
    EXPECT_EQ(list.removeLast().value, 40u);
    EXPECT_TRUE(list.add({5, 50}));                      // appends after the new last node
    EXPECT_EQ(list.removeFirst().value, 10u);
    EXPECT_TRUE(list.removeAt(1));                       // the middle one
    EXPECT_EQ(secondWords(list), (std::vector<uint32_t>{20, 50}));
    // This time the last node goes by index; last_ must fall back to 20 for 60 to follow it.
    EXPECT_TRUE(list.removeAt(1));
    EXPECT_TRUE(list.add({6, 60}));
    EXPECT_EQ(secondWords(list), (std::vector<uint32_t>{20, 60}));
    EXPECT_EQ(list.size(), 2);

    // removeAll also clears last_; otherwise the next add would write through a freed node.
    list.removeAll();
    EXPECT_TRUE(list.add({7, 70}));
    EXPECT_EQ(secondWords(list), (std::vector<uint32_t>{70}));
}

}  // namespace
