/*
 * Exercises single sample buffers and sets of buffers that share one block, with emphasis on who
 * owns the memory and what remains when an allocation fails. Failures are injected through
 * blockFailNext, and the engine's block counter is compared before and after an object's lifetime
 * to show that its memory is returned. Clearing depends on a cleared flag that direct writes to
 * the samples do not update, so the tests set that flag by hand where needed. Both the injected
 * failures and smEngine.outOfMemory are global state.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/api/engine_state.h"
#include "engine/api/sample_buffer.h"
#include "engine/disk/memory_blocks.h"
#include "engine/tests/alloc_counter.h"

namespace {

// Resets the global state around each test, so that an unused injected failure or a raised
// outOfMemory flag cannot affect the next one.
class SampleBuffers : public ::testing::Test {
protected:
    void SetUp() override { smEngine.outOfMemory.store(false); }
    void TearDown() override {
        blockFailNext(0);
        smEngine.outOfMemory.store(false);
    }
};

bool allZero(const float* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (p[i] != 0.0f) return false;
    return true;
}

TEST_F(SampleBuffers, ConstructionDecidesOwnershipAndClearedState) {
    float external[8];
    for (float& f : external) f = 1.5f;
    struct Case {
        int32_t frames;
        float* external;
        int32_t failures;   // engine allocations that fail
        bool hasSamples, owns, cleared, outOfMemory;
        const char* what;
    };
    // Supplied memory is used and zeroed but never owned, and it is kept even with 0 frames. A
    // refused allocation leaves samples null and cleared false, and raises outOfMemory instead of
    // throwing.
    const Case cases[] = {
        {64, nullptr, 0, true, true, true, false, "own samples"},
        {8, external, 0, true, false, true, false, "external samples"},
        {0, nullptr, 0, false, false, false, false, "no frames, no samples"},
        {0, external, 0, true, false, true, false, "no frames over external samples"},
        {64, nullptr, 1, false, false, false, true, "allocation failed"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so each row has to lower the flag itself.
        smEngine.outOfMemory.store(false);
        blockFailNext(c.failures);
        // The baseline is taken outside the inner braces. The buffer's destructor runs at the
        // closing brace, which lets the second count show that the block came back.
        const int32_t blocksBefore = blockCount();
        {
            SmBuffer b(c.frames, kTagExternal, c.external);
            EXPECT_EQ(b.samples != nullptr, c.hasSamples) << c.what;
            EXPECT_EQ(b.ownsSamples, c.owns) << c.what;
            EXPECT_EQ(b.cleared, c.cleared) << c.what;
            EXPECT_FALSE(b.carriesSignal) << c.what;
            EXPECT_EQ(b.tag, kTagExternal) << c.what;
            EXPECT_EQ(smEngine.outOfMemory.load(), c.outOfMemory) << c.what;
            if (b.samples != nullptr) {
                EXPECT_TRUE(allZero(b.samples, c.frames)) << c.what;
            }
            EXPECT_EQ(blockCount() - blocksBefore, c.owns ? 1 : 0) << c.what;
        }
        EXPECT_EQ(blockCount(), blocksBefore) << c.what << ": owned samples are given back";
    }
    EXPECT_EQ(external[0], 0.0f);   // external samples were zeroed
}

TEST_F(SampleBuffers, ClearZeroesUnlessKnownClearAndAllocatesNothing) {
    SmBuffer b(33, kTagMasterAlt);
    b.samples[32] = 0.25f;   // written behind the flag's back: only a forced clear sees it
    // Opened after the buffer is built, since its construction takes an engine block.
    engine_test::AllocationScope scope;
    b.clear(false);
    EXPECT_EQ(b.samples[32], 0.25f);
    b.clear(true);
    EXPECT_EQ(b.samples[32], 0.0f);
    b.samples[0] = -1.0f;
    // With the flag lowered, an unforced clear does the work and raises the flag again.
    b.cleared = false;
    b.clear(false);
    EXPECT_TRUE(allZero(b.samples, 33));
    EXPECT_TRUE(b.cleared);
    EXPECT_EQ(scope.heap(), 0u);
    EXPECT_EQ(scope.engineBlocks(), 0);
}

TEST_F(SampleBuffers, SetCarvesItsBuffersFromOneZeroedBlock) {
    SmBufferSet set(512, 2, kTagExternal);
    ASSERT_EQ(set.count, 2);
    ASSERT_NE(set.block, nullptr);
    EXPECT_TRUE(set.cleared);
    EXPECT_TRUE(allZero(set.block, 1024));
    EXPECT_EQ(set.buffers[0]->samples, set.block);
    // The second buffer starts 512 floats in, directly behind the first. Neither owns its samples;
    // the memory belongs to the set's block.
    EXPECT_EQ(set.buffers[1]->samples, set.block + 512);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(set.buffers[i]->frames, 512);
        EXPECT_EQ(set.buffers[i]->tag, kTagExternal);
        EXPECT_FALSE(set.buffers[i]->ownsSamples);
    }
    for (int32_t i = 2; i < SmBufferSet::kMaxBuffers; ++i) EXPECT_EQ(set.buffers[i], nullptr);
}

TEST_F(SampleBuffers, SetShrinksOrStaysEmptyWhenAllocationsFail) {
    struct Case { int32_t frames, count, failures, expectedCount; bool hasBlock; const char* what; };
    // The block is the first allocation, so one failure leaves the set with neither block nor
    // buffers. Requests above 16 are cut to 16, and zero frames gives an empty set whatever count
    // was asked for. An empty set still reports cleared.
    const Case cases[] = {
        {16, 0, 0, 0, false, "no buffers"},
        {16, 4, 1, 0, false, "block refused"},
        {16, 16, 0, 16, true, "full set"},
        {16, 20, 0, 16, true, "more than 16 asked"},
        {0, 4, 0, 0, false, "no frames"},
    };
    for (const Case& c : cases) {
        blockFailNext(c.failures);
        const int32_t blocksBefore = blockCount();
        {
            SmBufferSet set(c.frames, c.count, kTagExternal);
            EXPECT_EQ(set.count, c.expectedCount) << c.what;
            EXPECT_EQ(set.block != nullptr, c.hasBlock) << c.what;
            EXPECT_TRUE(set.cleared) << c.what;
        }
        EXPECT_EQ(blockCount(), blocksBefore) << c.what;
        // Drops any failure that the row did not use up.
        blockFailNext(0);
    }
    // The block and the first buffer are made, the second buffer is refused and skipped,
    // the third takes the third part of the block.
    blockFailNext(1, 2);
    SmBufferSet set(8, 3, kTagExternal);
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.buffers[0]->samples, set.block);
    // Offsets follow the requested position, not the slot: the third buffer sits in slot 1 but
    // starts at 2 * 8 = 16. Code that computes a buffer's start as slot times frames would be
    // wrong here.
    EXPECT_EQ(set.buffers[1]->samples, set.block + 16);
    EXPECT_EQ(set.buffers[2], nullptr);
    // The flag is raised even though the set remains usable with two buffers.
    EXPECT_TRUE(smEngine.outOfMemory.load());
}

TEST_F(SampleBuffers, ClearBlockAndResetSignalCoverTheWholeSetWithoutAllocating) {
    SmBufferSet set(100, 3, kTagExternal);
    ASSERT_EQ(set.count, 3);
    // Three buffers of 100 frames make 300 floats, filled through the block itself. This bypasses
    // the cleared flag, which is why it is lowered next.
    for (int32_t i = 0; i < 300; ++i) set.block[i] = 0.5f;
    set.cleared = false;
    for (int32_t i = 0; i < 3; ++i) set.buffers[i]->carriesSignal = true;
    engine_test::AllocationScope scope;
    set.clearBlock();
    set.resetSignal();
    EXPECT_TRUE(allZero(set.block, 300));
    EXPECT_TRUE(set.cleared);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(set.buffers[i]->carriesSignal);
    EXPECT_EQ(scope.heap(), 0u);
    EXPECT_EQ(scope.engineBlocks(), 0);
}

}  // namespace
