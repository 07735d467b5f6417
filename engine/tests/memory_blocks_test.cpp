/*
 * Checks the block allocator's bookkeeping through its block count and byte total, the 4096-byte
 * limit between locked pages and heap blocks, and how engineAlloc reports a failed request. The
 * block list, the armed failure and smEngine.outOfMemory outlive a single test, so the fixture
 * empties the list before and after each test and clears the other two afterwards. The counts
 * expected below are absolute and rely on that empty start.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/api/engine_state.h"
#include "engine/disk/memory_blocks.h"

namespace {

class MemoryBlocks : public ::testing::Test {
protected:
    void SetUp() override { blockFreeAll(); }
    void TearDown() override {
        // Disarms a forced failure that a test left unused, which would otherwise hit an
        // allocation in the next test.
        blockFailNext(0);
        blockFreeAll();
        smEngine.outOfMemory.store(false);
    }
};

TEST_F(MemoryBlocks, LargeBlocksAreLockedPagesAndSmallOnesComeFromTheHeap) {
    void* large = blockAlloc(4096);
    void* small = blockAlloc(4095);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(blockIsLocked(large));
    EXPECT_FALSE(blockIsLocked(small));
    std::memset(large, 0x5A, 4096);   // both are writable over their whole size
    std::memset(small, 0x5A, 4095);
    EXPECT_EQ(blockCount(), 2);
    EXPECT_EQ(blockBytes(), 4096u + 4095u);
}

TEST_F(MemoryBlocks, FreeUnlinksAnyPositionAndIgnoresForeignAddresses) {
    void* a = blockAlloc(16);
    void* b = blockAlloc(8000);
    void* c = blockAlloc(32);
    int foreign = 0;
    blockFree(&foreign);
    blockFree(nullptr);
    EXPECT_EQ(blockCount(), 3);
    blockFree(c);   // the remembered last one: the next block must still be linked in
    void* d = blockAlloc(64);
    EXPECT_EQ(blockCount(), 3);
    blockFree(a);
    blockFree(a);   // a second free of the same address changes nothing
    EXPECT_EQ(blockCount(), 2);
    EXPECT_TRUE(blockIsLocked(b));
    blockFree(b);
    blockFree(d);
    EXPECT_EQ(blockCount(), 0);
    EXPECT_NE(blockAlloc(1), nullptr);
    EXPECT_EQ(blockCount(), 1);
}

TEST_F(MemoryBlocks, EngineAllocationFailureSetsTheOutOfMemoryFlag) {
    smEngine.outOfMemory.store(false);
    void* ok = engineAlloc(100);
    EXPECT_NE(ok, nullptr);
    EXPECT_FALSE(smEngine.outOfMemory.load());
    blockFailNext(1);
    EXPECT_EQ(engineAlloc(100), nullptr);
    EXPECT_TRUE(smEngine.outOfMemory.load());
    // The refused request is not counted; the one block is still ok.
    EXPECT_EQ(blockCount(), 1);
    engineFree(ok);
    EXPECT_EQ(blockCount(), 0);
}

TEST_F(MemoryBlocks, FreeAllGivesEveryBlockBack) {
    // Sizes run 10, 10000, 10, 10000, 10, so the list mixes heap blocks and locked pages.
    for (int i = 0; i < 5; ++i) blockAlloc(i % 2 ? 10000 : 10);
    EXPECT_EQ(blockCount(), 5);
    blockFreeAll();
    EXPECT_EQ(blockCount(), 0);
    EXPECT_EQ(blockBytes(), 0u);
}

}  // namespace
