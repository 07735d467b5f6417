/*
 * Tests the block allocator and its reserve rule, the sub-heaps, the small-block heap and the
 * counters. The allocator tests pin the host's available address space, so that a refusal depends
 * on the numbers in the test and not on the machine. The sub-heap tests take their areas from the
 * small-block heap and end by giving it all back, after which their blocks are no longer valid.
 * The memory override, the hooks and the small-block heap are process-wide, so tests restore or
 * release what they change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "platform/base/memory.h"
#include "services/memory.h"

namespace {

// Fixes the host's available address space for the reserve rule.
class BlockAllocator : public ::testing::Test {
protected:
    // 1 GiB lies far above margin and floor together (170000 bytes), so ordinary requests pass.
    void SetUp() override { available(uint64_t{1} << 30); }
    void TearDown() override { plat::mem::set_memory_status_override(std::nullopt); }
    static void available(uint64_t bytes)
    {
        plat::mem::MemoryStatus s;
        s.available_virtual = bytes;
        s.total_virtual = bytes;
        plat::mem::set_memory_status_override(s);
    }
};

TEST_F(BlockAllocator, BlocksAreZeroFilledAlignedAndCarryTheirHandleBeforeTheAddress)
{
    // Size 0 still gives a block with an address of its own; 1 and 17 are sizes that are not
    // multiples of 16.
    for (int32_t n : {0, 1, 17, 4096}) {
        auto* p = static_cast<unsigned char*>(Malloc(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (int32_t k = 0; k < n; ++k) ASSERT_EQ(p[k], 0) << n;
        uint32_t handle;
        std::memcpy(&handle, p - 4, 4);
        // The memory object starts 16 bytes before the block, at its header.
        EXPECT_EQ(handle, plat::mem::handle_of(p - 16).v);
        EXPECT_GE(plat::mem::lock_count(plat::mem::MemRef{handle}), 1u);
        Mfree(p);
        // Uses the handle saved earlier, since the header cannot be read once the block is freed.
        EXPECT_EQ(plat::mem::size(plat::mem::MemRef{handle}), 0u) << "freed";
    }
    Mfree(nullptr);
}

TEST_F(BlockAllocator, TheReserveRuleRefusesBlocksThatWouldLeaveLessThanTheFloor)
{
    // Less the margin, 81000 bytes remain. A block of 1000 leaves exactly 80000, the floor, and is
    // allowed; 1001 would leave 79999 and is refused.
    available(90000 + 80000 + 1000);
    EXPECT_EQ(available_memory(), 81000);
    // The answer is a number in the form of an address: it must not be read or freed.
    EXPECT_EQ(reinterpret_cast<intptr_t>(Malloc(-1)), 81000);
    void* fits = Malloc(1000);
    EXPECT_NE(fits, nullptr);
    Mfree(fits);
    EXPECT_EQ(Malloc(1001), nullptr);
    available(50000);
    EXPECT_EQ(available_memory(), 0) << "never below 0";
    // Even an empty block is refused, because 0 available is below the floor.
    EXPECT_EQ(Malloc(0), nullptr);
}

TEST_F(BlockAllocator, ResizeKeepsTheContentsAndZeroFillsTheGrowth)
{
    auto* p = static_cast<unsigned char*>(Malloc(8));
    std::memcpy(p, "abcdefgh", 8);
    // Growing may move the block, so p must not be used after this call.
    auto* q = static_cast<unsigned char*>(resize_block(p, 100000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
    for (int k = 8; k < 100000; ++k) ASSERT_EQ(q[k], 0) << k;
    // The handle before the address must match the object the block now lives in, or Mfree would
    // have the wrong one.
    uint32_t handle;
    std::memcpy(&handle, q - 4, 4);
    EXPECT_EQ(handle, plat::mem::handle_of(q - 16).v);
    q = static_cast<unsigned char*>(resize_block(q, 4));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
    Mfree(q);
    EXPECT_EQ(resize_block(nullptr, 10), nullptr);
}

// Hooks without a resize entry: the block moves by copy, which must not read past the old block.
void* test_allocate(std::size_t bytes) { return std::calloc(1, bytes); }
void test_release(void* object) { std::free(object); }
int64_t test_available() { return int64_t{1} << 30; }
void* refuse_allocate(std::size_t) { return nullptr; }

TEST_F(BlockAllocator, ResizeThroughHooksWithoutAResizeEntryCopiesOnlyTheOldBlock)
{
    // The fourth member keeps its null default, which selects the way of a new object, a copy and
    // a release.
    const MemoryHooks hooks{test_allocate, test_release, test_available};
    const MemoryHooks* previous = set_memory_hooks(&hooks);
    auto* p = static_cast<unsigned char*>(Malloc(3));
    std::memcpy(p, "xyz", 3);
    auto* q = static_cast<unsigned char*>(resize_block(p, 64));
    ASSERT_NE(q, nullptr);
    // Three copied bytes, then two from the zero-filled growth.
    EXPECT_EQ(std::memcmp(q, "xyz\0\0", 5), 0);
    const MemoryHooks refusing{refuse_allocate, test_release, test_available};
    set_memory_hooks(&refusing);
    EXPECT_EQ(resize_block(q, 128), nullptr);
    EXPECT_EQ(std::memcmp(q, "xyz", 3), 0) << "the old block stays usable";
    // The block came from these hooks, so they go back in before it is freed.
    set_memory_hooks(&hooks);
    Mfree(q);
    // hooks is a local, so its address must not stay installed after the test returns.
    set_memory_hooks(previous);
}

TEST(SubHeaps, AOneByteBlockTakesTwoUnitsAndNeighboursMergeWhenFreed)
{
    SubHeap heap{};
    ASSERT_EQ(subheap_init(&heap, 1024), 1);
    // 64 units for the 1024 bytes and one for a header: 65.
    EXPECT_EQ(heap.minimumGrowth, 1024 / 16 + 1);
    ASSERT_EQ(heap.base.next->size, heap.minimumGrowth) << "one free node after the first area";
    auto* a = static_cast<unsigned char*>(subheap_alloc(&heap, 1));
    auto* b = static_cast<unsigned char*>(subheap_alloc(&heap, 1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The header is the unit just before the block. One byte takes one unit plus the header, so 2
    // units, or 32 bytes.
    EXPECT_EQ((reinterpret_cast<HeapNode*>(a) - 1)->size, 2);
    EXPECT_EQ(a - b, 32) << "taken from the high end, one after another";
    EXPECT_EQ(heap.base.next->size, heap.minimumGrowth - 4);
    subheap_free(&heap, a);
    subheap_free(&heap, b);
    EXPECT_EQ(heap.base.next->size, heap.minimumGrowth) << "all merged into one node";
    // The list is circular through base, so a node whose next is base is the only free one.
    EXPECT_EQ(heap.base.next->next, &heap.base);
    subheap_free(&heap, nullptr);
    small_release_all(); // the areas came from the small-block heap
}

TEST(SubHeaps, AFullHeapGrowsOnlyWhenGrowable)
{
    SubHeap heap{};
    ASSERT_EQ(subheap_init(&heap, 64), 1); // 5 units
    // 64 bytes take 4 units and a header, which uses up all 5.
    void* whole = subheap_alloc(&heap, 64);
    ASSERT_NE(whole, nullptr);
    heap.growable = 0;
    EXPECT_EQ(subheap_alloc(&heap, 1), nullptr);
    heap.growable = 1;
    // 200 bytes need 13 units and a header, 14 in all, so the new area has to be larger than the
    // minimum of 5.
    auto* more = static_cast<unsigned char*>(subheap_alloc(&heap, 200));
    ASSERT_NE(more, nullptr);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(more[k], 0);
    int areas = 0;
    for (void* a = heap.areas; a != nullptr; a = *static_cast<void**>(a)) ++areas;
    EXPECT_EQ(areas, 2);
    small_release_all();
}

TEST(SubHeaps, ManyRecordsOfMixedSizesComeBackIntoOneNodePerArea)
{
    SubHeap* heap = subheap_create(4096);
    ASSERT_NE(heap, nullptr);
    std::vector<unsigned char*> blocks;
    for (int k = 0; k < 600; ++k) {
        // Sizes run from 1 to 70 bytes, which is 2 to 6 units.
        auto* p = static_cast<unsigned char*>(subheap_alloc(heap, 1 + k % 70));
        ASSERT_NE(p, nullptr);
        // Dirties the blocks, so that the zero check after reuse means something.
        std::memset(p, 0xAB, 1 + k % 70);
        blocks.push_back(p);
    }
    // Free every other one, then the rest: every neighbour merges back.
    for (std::size_t k = 0; k < blocks.size(); k += 2) subheap_free(heap, blocks[k]);
    for (std::size_t k = 1; k < blocks.size(); k += 2) subheap_free(heap, blocks[k]);
    int nodes = 0;
    for (HeapNode* n = heap->base.next; n != &heap->base; n = n->next) ++nodes;
    int areas = 0;
    for (void* a = heap->areas; a != nullptr; a = *static_cast<void**>(a)) ++areas;
    // The numbers agree only if the blocks of each area have merged back into a single node.
    EXPECT_EQ(nodes, areas);
    void* again = subheap_alloc(heap, 10);
    EXPECT_EQ(static_cast<unsigned char*>(again)[0], 0) << "zero-filled after reuse";
    // The heap's own record came from the small-block heap too, so heap is invalid from here on.
    small_release_all();
}

TEST(SmallHeap, StartsOnFirstUseAndStartsAgainAfterRelease)
{
    // Starts from an empty heap, whatever earlier tests left in it.
    small_release_all();
    void* p = small_alloc(100);
    ASSERT_NE(p, nullptr);
    small_free(p);
    small_release_all();
    void* q = small_alloc(100);
    EXPECT_NE(q, nullptr);
    small_release_all();
    small_free(nullptr);
}

TEST(Counters, AnswerTheNewValue)
{
    int32_t counter = 0;
    EXPECT_EQ(atomic_increment(&counter), 1);
    EXPECT_EQ(atomic_increment(&counter), 2);
    EXPECT_EQ(atomic_decrement(&counter), 1);
    EXPECT_EQ(counter, 1);
}

} // namespace
