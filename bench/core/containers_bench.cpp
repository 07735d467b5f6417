// CmBTree against std::map (find and insert) and CmLinkedList against std::list (append,
// remove-first, iteration), at 100,000 elements. The B-tree holds object pointers ordered by
// the elements' virtual compare, so its first peer is a std::map of the same pointers with a
// comparator that calls that compare; the second peer, keyed by plain integers, shows what
// the indirection itself costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <random>
#include <vector>
#include "framework/core/btree.h"
#include "framework/core/class_registry.h"
#include "framework/core/linked_list.h"

namespace {

// Sizes the key set, the counts of processed items and the removal loop, which takes exactly this
// many elements, so they must stay in step.
constexpr int kElements = 100000;

class BenchKey : public CmObject {
    CM_DECLARE_CLASS(BenchKey, CmObject)
public:
    BenchKey() = default;
    explicit BenchKey(int32_t key) : key(key) {}
    BenchKey(const BenchKey& other) = default;

    // The cast is unchecked, so a container ordered by this call may hold only BenchKey objects.
    // Comparing instead of subtracting keeps the result right for keys whose difference would
    // overflow int32_t.
    int32_t compare(const CmObject* other) const override
    {
        const int32_t that = static_cast<const BenchKey*>(other)->key;
        return key < that ? -1 : (key > that ? 1 : 0);
    }

    int32_t key = 0;
};
CM_DEFINE_CLASS(BenchKey, 0);

// Turns the three-way result into the strict ordering std::map needs: for keys 3 and 7 the call
// gives -1 and so true, swapped it gives 1 and so false, and equal keys give false both ways.
struct SameCompare {
    bool operator()(const CmObject* a, const CmObject* b) const { return a->compare(b) < 0; }
};

// The elements in one random order (for inserting) and in another (for looking up).
struct Elements {
    // Owns the objects that both pointer lists refer to, so it must not grow or be reallocated
    // once they are filled.
    std::vector<BenchKey> keys;
    std::vector<BenchKey*> insertOrder;
    std::vector<BenchKey*> lookupOrder;
};

// Built on the first call and then shared by all benchmarks here, so each variant meets the same
// objects in the same orders.
const Elements& elements()
{
    static const Elements made = [] {
        Elements e;
        e.keys.reserve(kElements);
        for (int32_t i = 0; i < kElements; ++i)
            e.keys.emplace_back(i);
        // Pointers are taken only after the last emplace_back, when the vector no longer moves its
        // elements.
        for (BenchKey& key : e.keys)
            e.insertOrder.push_back(&key);
        e.lookupOrder = e.insertOrder;
        // The fixed seed repeats the same orders from run to run. The second shuffle goes on from
        // the generator's state after the first, so the two orders differ.
        std::mt19937 random(42);
        std::shuffle(e.insertOrder.begin(), e.insertOrder.end(), random);
        std::shuffle(e.lookupOrder.begin(), e.lookupOrder.end(), random);
        // Returning the local moves it or builds it in place, which keeps the keys' buffer and
        // thus the pointers valid; a copy would leave them pointing into the destroyed original.
        return e;
    }();
    return made;
}

// One look-up per iteration, cycling through the keys in random order.
template <class Find>
void findEach(benchmark::State& state, Find find)
{
    const std::vector<BenchKey*>& probes = elements().lookupOrder;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find(probes[next]));
        // Wraps by comparison, which spares the timed loop a division: after probe 99,999 the
        // index reaches 100,000 and goes back to 0.
        if (++next == probes.size())
            next = 0;
    }
}

// The order goes straight to the tree's constructor. The tree is filled before the timed loop
// starts, so only look-ups are measured.
void btreeFind(benchmark::State& state, int32_t order)
{
    CmBTree tree(order);
    for (BenchKey* key : elements().insertOrder)
        tree.add(key);
    findEach(state, [&tree](const BenchKey* key) { return tree.find(key); });
}

void mapFind(benchmark::State& state)
{
    std::map<const CmObject*, const CmObject*, SameCompare> map;
    for (const BenchKey* key : elements().insertOrder)
        map.emplace(key, key);
    // The result is dereferenced without a check against end(), which holds because the probes are
    // the same pointers that were inserted, in another order.
    findEach(state, [&map](const BenchKey* key) { return map.find(key)->second; });
}

void intMapFind(benchmark::State& state)
{
    std::map<int32_t, const CmObject*> map;
    for (const BenchKey* key : elements().insertOrder)
        map.emplace(key->key, key);
    // Each probe is still dereferenced once for its integer; the descent then compares keys stored
    // in the nodes.
    findEach(state, [&map](const BenchKey* key) { return map.find(key->key)->second; });
}

// One iteration fills an empty container with all elements; emptying it is not timed.
template <class Insert, class Clear>
void fillEach(benchmark::State& state, Insert insert, Clear clear)
{
    const std::vector<BenchKey*>& order = elements().insertOrder;
    for (auto _ : state) {
        for (BenchKey* key : order)
            insert(key);
        // The container must be empty again before the next pass: a std::map would otherwise
        // reject all keys as duplicates and time failed inserts, and a std::list would keep
        // growing.
        state.PauseTiming();
        clear();
        state.ResumeTiming();
    }
    // One iteration counts as 100,000 items, so 7 iterations report 700,000 and the rate shown is
    // per element.
    state.SetItemsProcessed(state.iterations() * kElements);
}

void btreeInsert(benchmark::State& state, int32_t order)
{
    CmBTree tree(order);
    fillEach(state, [&tree](BenchKey* key) { tree.add(key); }, [&tree] { tree.removeAll(); });
}

void mapInsert(benchmark::State& state)
{
    std::map<const CmObject*, const CmObject*, SameCompare> map;
    // Clearing frees the map's nodes but not the keys they point to, which the next pass inserts
    // again.
    fillEach(state, [&map](BenchKey* key) { map.emplace(key, key); }, [&map] { map.clear(); });
}

void intMapInsert(benchmark::State& state)
{
    std::map<int32_t, const CmObject*> map;
    fillEach(state, [&map](BenchKey* key) { map.emplace(key->key, key); }, [&map] { map.clear(); });
}

void listAppend(benchmark::State& state)
{
    CmLinkedList list;
    fillEach(state, [&list](BenchKey* key) { list.append(key); }, [&list] { list.removeAll(); });
}

void stdListAppend(benchmark::State& state)
{
    std::list<CmObject*> list;
    fillEach(state, [&list](BenchKey* key) { list.push_back(key); }, [&list] { list.clear(); });
}

// One iteration takes all elements from the front of a full list; filling is not timed.
template <class List, class Fill, class TakeFirst>
void removeFirstEach(benchmark::State& state, List& list, Fill fill, TakeFirst takeFirst)
{
    for (auto _ : state) {
        state.PauseTiming();
        for (BenchKey* key : elements().insertOrder)
            fill(list, key);
        state.ResumeTiming();
        // Takes as many elements as were just filled in, so the list ends empty and the next fill
        // starts afresh. One more turn would call front() on an empty std::list, which is
        // undefined.
        for (int i = 0; i < kElements; ++i)
            benchmark::DoNotOptimize(takeFirst(list));
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void listRemoveFirst(benchmark::State& state)
{
    CmLinkedList list;
    removeFirstEach(
        state, list, [](CmLinkedList& l, BenchKey* key) { l.append(key); },
        [](CmLinkedList& l) { return l.removeFirst(); });
}

void stdListRemoveFirst(benchmark::State& state)
{
    std::list<CmObject*> list;
    removeFirstEach(
        state, list, [](auto& l, BenchKey* key) { l.push_back(key); },
        [](auto& l) {
            // The pointer is read first because pop_front() returns nothing and destroys the node.
            CmObject* first = l.front();
            l.pop_front();
            return first;
        });
}

// One iteration walks the whole list, adding up the keys.
void listIterate(benchmark::State& state)
{
    CmLinkedList list;
    for (BenchKey* key : elements().insertOrder)
        list.append(key);
    for (auto _ : state) {
        // Needs 64 bits: the keys 0 to 99,999 add up to 4,999,950,000, beyond the range of
        // int32_t.
        int64_t sum = 0;
        // A new iterator is made for each walk inside the timed loop, so its creation is part of
        // the figure.
        CmIteratorRef it(list.makeIterator());
        while (!it->isDone())
            sum += static_cast<const BenchKey*>(it->next())->key;
        // Uses the sum, without which the compiler could drop the walk.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void stdListIterate(benchmark::State& state)
{
    // Filled from the same order as the list it is compared with, so both walks visit the keys in
    // the same sequence.
    std::list<CmObject*> list(elements().insertOrder.begin(), elements().insertOrder.end());
    for (auto _ : state) {
        int64_t sum = 0;
        for (const CmObject* element : list)
            sum += static_cast<const BenchKey*>(element)->key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The initializer runs during static initialization, so the benchmarks are registered before main
// runs them.
[[maybe_unused]] const bool registered = [] {
    using benchmark::RegisterBenchmark;
    // The trailing 3 is passed on to btreeFind as the order. With two "ours" variants and two
    // peers, this case yields four ratio rows.
    RegisterBenchmark("btree_find/ours", btreeFind, 3);
    RegisterBenchmark("btree_find/ours_order16", btreeFind, 16);
    RegisterBenchmark("btree_find/std_map_same_compare", mapFind);
    RegisterBenchmark("btree_find/std_map_int_key", intMapFind);
    // The unit changes only the console report; the ratio table converts times back to seconds.
    RegisterBenchmark("btree_insert/ours", btreeInsert, 3)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("btree_insert/ours_order16", btreeInsert, 16)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("btree_insert/std_map_same_compare", mapInsert)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("btree_insert/std_map_int_key", intMapInsert)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("list_append/ours", listAppend)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("list_append/std_list", stdListAppend)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("list_remove_first/ours", listRemoveFirst)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("list_remove_first/std_list", stdListRemoveFirst)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("list_iterate/ours", listIterate)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("list_iterate/std_list", stdListIterate)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
