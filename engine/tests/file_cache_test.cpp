// The file cache's nodes and counters: taking, giving back, collecting consumed nodes,
// reservations of stopped tracks, the recorder's spares, growing and resizing with roll-back.

#include <gtest/gtest.h>

#include "engine/api/engine_state.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/memory_blocks.h"
#include "platform/base/clock.h"

namespace file_cache_test {

// Each test makes one cache through make, which keeps it in cache_, so TearDown deletes it even
// when an ASSERT ends the test early. The virtual clock is a member and therefore still in force
// during that deletion.
class FileCache : public ::testing::Test {
protected:
    void TearDown() override {
        if (cache_ != nullptr) {
            cache_->head = nullptr;
            cacheDelete(cache_);
        }
        // The armed failure and the out-of-memory flag are process-wide; left set, they would
        // carry over into the next test.
        blockFailNext(0);
        smEngine.outOfMemory.store(false);
        blockFreeAll();
    }
    SmFileCache& make(int32_t count, int32_t size) {
        cache_ = cacheCreate(count, size);
        EXPECT_NE(cache_, nullptr);
        return *cache_;
    }
    // Takes every free buffered node but `leave`.
    std::vector<SmCacheNode*> takeAllBut(SmFileCache& c, int32_t leave) {
        // The loop ends only because each take lowers freeBuffered. Six buffers less two spares
        // leave four free, so a `leave` of 1 returns three nodes, in the order taken.
        std::vector<SmCacheNode*> taken;
        while (c.freeBuffered > leave) taken.push_back(cacheTakeNode(c, true));
        return taken;
    }
    plat::VirtualClockScope clock_;
    SmFileCache* cache_ = nullptr;
};

// Of 48 buffers two are set aside as spares, which leaves 46 free. Four channels at three buffers
// each add 12, all of them free, hence 60 and 58; removing the same four restores the first
// counts.
TEST_F(FileCache, IsMadeWithItsBuffersTwoSparesAndSilenceAndGrowsThreePerChannel) {
    SmFileCache& c = make(48, 0xC000);
    EXPECT_EQ(c.bufferedCount, 48);
    EXPECT_EQ(c.spares, 2);
    EXPECT_EQ(c.freeBuffered, 46);
    EXPECT_EQ(c.freeSilence, 256);
    EXPECT_TRUE(blockIsLocked(c.bufferedNodes->buffer)) << "buffers above 4095 bytes are locked";
    ASSERT_TRUE(cacheAddChannels(c, 4));
    EXPECT_EQ(c.bufferedCount, 60);
    EXPECT_EQ(c.freeBuffered, 58);
    cacheRemoveChannels(c, 4);
    EXPECT_EQ(c.bufferedCount, 48);
    EXPECT_EQ(c.freeBuffered, 46);
    EXPECT_EQ(c.spares, 2);

    // A node that cannot be made undoes the whole addition.
    blockFailNext(1, 5);
    EXPECT_FALSE(cacheAddChannels(c, 2));
    EXPECT_EQ(c.bufferedCount, 48);
    EXPECT_FALSE(smEngine.outOfMemory.load());
}

TEST_F(FileCache, NodesAreTakenUntilNoneIsFreeAndComeBackWhenConsumed) {
    SmFileCache& c = make(6, 1024);
    std::vector<SmCacheNode*> taken = takeAllBut(c, 0);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(cacheTakeNode(c, true), nullptr) << "no free node: the track retries later";
    EXPECT_EQ(cacheFreeBufferedIfSilence(c), 0);
    for (SmCacheNode* n : taken) {
        EXPECT_EQ(n->state.load(), kNodeTaken);
        EXPECT_EQ(n->data, n->buffer);
        // The shared track number is what lets cacheDropTrack find these nodes further down.
        n->track = 1;
        n->state.store(kNodeReady);
    }
    taken[0]->marks.fetch_or(kNodeConsumed);
    taken[1]->marks.fetch_or(kNodeConsumed);
    taken[1]->state.store(kNodeReadQueued);   // still queued: only marked
    SmCacheNode* silence = cacheTakeNode(c, false);
    silence->marks.fetch_or(kNodeConsumed);
    EXPECT_EQ(c.freeSilence, 255);
    // Three nodes are marked consumed but only two go back: taken[0] to the buffered nodes and the
    // silence node to its own count. taken[1] still waits for its read, so it keeps its state and
    // gains kNodeGiveBack.
    cacheCollect(c);
    EXPECT_EQ(taken[0]->state.load(), kNodeFree);
    EXPECT_EQ(taken[0]->track, -1);
    EXPECT_EQ(taken[1]->state.load(), kNodeReadQueued);
    EXPECT_EQ(taken[1]->marks.load() & kNodeGiveBack, kNodeGiveBack);
    EXPECT_EQ(c.freeBuffered, 1);
    EXPECT_EQ(c.freeSilence, 256);

    // A track's nodes go back when it stops; one with its read running is marked.
    taken[2]->state.store(kNodeReading);
    cacheDropTrack(c, 1);
    EXPECT_EQ(taken[2]->marks.load() & kNodeGiveBack, kNodeGiveBack);
    EXPECT_EQ(taken[3]->state.load(), kNodeFree);
    cacheRelease(*taken[3]);   // already free: nothing changes
    // One node from the collection plus taken[3]; the queued and the reading node do not count as
    // free yet.
    EXPECT_EQ(c.freeBuffered, 2);
}

TEST_F(FileCache, ReservationsTakeFreeNodesAndAShortfallTakesTheNextOnesGivenBack) {
    SmFileCache& c = make(6, 1024);
    std::vector<SmCacheNode*> taken = takeAllBut(c, 1);
    // Only one node is free, so a reservation of two takes it and records the other as a shortfall
    // of 1.
    cacheReserve(c, 2);
    EXPECT_EQ(c.freeBuffered, 0);
    EXPECT_EQ(c.reservedCount, 1);
    EXPECT_EQ(c.shortfall, 1);
    cacheRelease(*taken[0]);
    EXPECT_EQ(c.freeBuffered, 0) << "the node covers the shortfall";
    EXPECT_EQ(c.reservedCount, 2);
    EXPECT_EQ(c.shortfall, 0);
    cacheRelease(*taken[1]);
    EXPECT_EQ(c.freeBuffered, 1);
    // The two reserved nodes join the one already free, which makes 3; the third taken node is
    // still out.
    cacheReserve(c, -5);   // more than was reserved: never below 0
    EXPECT_EQ(c.reservedCount, 0);
    EXPECT_EQ(c.freeBuffered, 3);

    cacheReserve(c, 2);
    cacheSuspendReservations(c);
    EXPECT_EQ(c.reservedCount, 0);
    EXPECT_EQ(c.suspended, 2);
    cacheRestoreReservations(c);
    EXPECT_EQ(c.reservedCount, 2);
    EXPECT_EQ(c.suspended, 0);
}

TEST_F(FileCache, SparesAreMadeFromFreeNodesOrWantedUntilNodesComeBackAndNeverFallBelowTwo) {
    SmFileCache& c = make(6, 1024);
    std::vector<SmCacheNode*> taken = takeAllBut(c, 1);
    // The answer is the target, 2 + 3 = 5, not what exists yet. The one free node becomes the
    // third spare, and the other two stay wanted until the releases below supply them.
    EXPECT_EQ(cacheSpares(c, 3), 5);
    EXPECT_EQ(c.spares, 3);
    EXPECT_EQ(c.sparesWanted, 2);
    cacheRelease(*taken[0]);
    cacheRelease(*taken[1]);
    EXPECT_EQ(c.spares, 5);
    EXPECT_EQ(c.sparesWanted, 0);
    EXPECT_EQ(c.freeBuffered, 0);
    EXPECT_EQ(cacheCount(c, 1, true), 5);

    // The recorder takes spares first, then borrows a free node; a borrowed node goes back free.
    SmCacheNode* spare = cacheTakeRecordNode(c);
    ASSERT_NE(spare, nullptr);
    EXPECT_FALSE(spare->borrowed);
    EXPECT_EQ(spare->state.load(), kNodeFilling);

    EXPECT_EQ(cacheSpares(c, -9), 2 + 0) << "giving back stops at two";
    EXPECT_EQ(c.spares, 2);
    cacheSpares(c, 0);
    EXPECT_EQ(c.spares, 2);
    cacheIdle(c);   // spares remain: nothing is swept
    EXPECT_EQ(spare->state.load(), kNodeFilling);
}

TEST_F(FileCache, AResizeKeepsTheOldPoolWhenTheNewOneCannotBeMade) {
    SmFileCache& c = make(6, 1024);
    EXPECT_TRUE(cacheResize(c, 6, 1024));
    EXPECT_TRUE(cacheResize(c, 9, 1024));
    EXPECT_EQ(c.bufferedCount, 9);
    // Count and buffer size change together here. The capacity read from the first node shows that
    // the nodes themselves were replaced, not just the cache's own figure.
    EXPECT_TRUE(cacheResize(c, 4, 8192));
    EXPECT_EQ(c.bufferedCount, 4);
    EXPECT_EQ(c.capacity, 8192);
    EXPECT_EQ(c.bufferedNodes->capacity, 8192);
    EXPECT_EQ(c.spares, 2);
    EXPECT_EQ(c.freeBuffered, 2);

    blockFailNext(1, 4);
    EXPECT_FALSE(cacheResize(c, 8, 4096));
    EXPECT_EQ(c.bufferedCount, 4);
    EXPECT_EQ(c.capacity, 8192);
    EXPECT_EQ(c.bufferedNodes->capacity, 8192);
    // Only the sum is checked: all four old nodes must be there again as spares or free ones,
    // however they are split.
    EXPECT_EQ(c.spares + c.freeBuffered, 4);
}

}  // namespace file_cache_test
