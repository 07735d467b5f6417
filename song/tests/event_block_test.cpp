/*
 * Exercises the block allocator behind song event data, the record pools built on it, and the lock
 * shared by the timer side and the interface side. The block tests run on SongTest and read or
 * bend its globals directly: block_manager, spare_chunks, out_of_memory and the song_link hooks.
 * Refusal is provoked in a fixed order: the allocator budget goes to zero, the spare chunks are
 * taken, and then blocks are requested until the dummy block comes back. The lock tests stand
 * apart from that fixture and drive both sides by hand, one of them with a real second thread.
 */
#include "song/tests/song_fixture.h"

#include <thread>
#include "song/model/rt_lock.h"

namespace {

using EventBlocks = SongTest;

// Bits are gathered by OR, so one reported early survives later calls; a test has to zero this
// before it looks for a bit.
int16_t status_bits_seen = 0;
void note_status_bits(uint16_t bits) { status_bits_seen = static_cast<int16_t>(status_bits_seen | bits); }

TEST_F(EventBlocks, TheLastWholeBlockOfAChunkIsTakenBeforeASpareChunkIsUsed)
{
    BlockChunk* first_chunk = block_manager.current_chunk;
    const int32_t spares_before = spare_bytes();
    // This request supplies the first block, so the loop below starts at 1 and the stream ends up
    // with exactly kBlocksPerChunk blocks. The test relies on the fixture handing over a current
    // chunk from which nothing has been taken.
    EventBlock* stream = alloc_event_blocks(kPurposePartData);
    EventBlock* last = stream;
    for (int i = 1; i < kBlocksPerChunk; ++i) last = next_event_block(last);
    EXPECT_EQ(block_manager.current_chunk, first_chunk);
    // The bump pointer stands one block past the last one handed out. It may stop short of the
    // chunk's end, because a remainder smaller than a block is not counted as available.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(last) + kBlockBytes, block_manager.bump);
    EXPECT_LE(block_manager.bump, first_chunk->end);
    EXPECT_EQ(available_blocks(), 0);

    EventBlock* next = next_event_block(last);
    EXPECT_NE(next, &dummy_block);
    EXPECT_NE(block_manager.current_chunk, first_chunk);
    // One more block costs a whole spare chunk, so the figure falls by kChunkBytes and not by
    // kBlockBytes.
    EXPECT_EQ(spare_bytes(), spares_before - kChunkBytes);
    EXPECT_EQ(stream_length(stream), kBlocksPerChunk + 1);
    EXPECT_EQ(out_of_memory, 0);
}

TEST_F(EventBlocks, AStreamInheritsItsPurposeAndLinksBothWays)
{
    EventBlock* first = alloc_event_blocks(kPurposeTempoMap);
    EventBlock* second = next_event_block(first);
    // The purpose field also carries the in-use bit, so a comparison needs both parts or a mask.
    EXPECT_EQ(first->purpose, kPurposeTempoMap | kBlockInUse);
    EXPECT_EQ(second->purpose, first->purpose);
    // The two open ends differ: backwards a stream ends in the dummy block, forwards in null. Code
    // that walks a stream has to know both.
    EXPECT_EQ(first->back, &dummy_block);
    EXPECT_EQ(first->forward, second);
    EXPECT_EQ(second->back, first);
    EXPECT_EQ(second->forward, nullptr);
    EXPECT_EQ(second->back_link.mark[0], kBackLinkMark);
    EXPECT_EQ(second->forward_link.mark[0], kForwardLinkMark);
    EXPECT_EQ(block_of_payload(first->payload), first);
}

TEST_F(EventBlocks, FreeingTheDummyOrAFreedBlockChangesNothing)
{
    // Copied by value, so the free list head from before the calls is still there to compare.
    const BlockManager before = block_manager;
    EXPECT_EQ(free_event_block(&dummy_block), 0);
    EXPECT_EQ(free_block_list(&dummy_block), 0);
    EXPECT_EQ(block_manager.free_head, before.free_head);

    EventBlock* block = alloc_event_blocks(kPurposePartData);
    EXPECT_EQ(free_event_block(block), 1);
    // The second free must be refused. If the block were linked into the free list twice, both
    // requests below would hand out the same memory.
    EXPECT_EQ(free_event_block(block), 0);
    EXPECT_EQ(block_manager.free_count, 1);
    EXPECT_EQ(alloc_event_blocks(kPurposePartData), block);
    EXPECT_NE(alloc_event_blocks(kPurposePartData), block);
}

TEST_F(EventBlocks, AStreamEndingInANullLinkIsFreedWhole)
{
    EventBlock* first = alloc_event_blocks(kPurposePartData);
    EventBlock* b = first;
    // Four further blocks make five in all, the count expected on the free list. b ends on the
    // last one, whose forward link is null.
    for (int i = 0; i < 4; ++i) b = next_event_block(b);
    b->payload[7] = 0x55;
    EXPECT_EQ(free_block_list(first), 1);
    EXPECT_EQ(block_manager.free_count, 5);
    EXPECT_EQ(b->payload[7], 0) << "freed blocks are cleared";
    EXPECT_EQ(b->purpose & kBlockInUse, 0);
}

TEST_F(EventBlocks, FreeBlocksUntilABlockOutsideTheStreamFreesToItsEnd)
{
    EventBlock* other = alloc_event_blocks(kPurposePartData);
    EventBlock* first = alloc_event_blocks(kPurposePartData);
    next_event_block(next_event_block(first));
    // other is not part of the stream, so the walk never meets its stop block and ends at the null
    // link instead, after freeing first and its two successors.
    free_blocks_until(first, other);
    EXPECT_EQ(block_manager.free_count, 3);
    EXPECT_NE(other->purpose & kBlockInUse, 0);
}

TEST_F(EventBlocks, ARefusedRequestAnswersTheDummyAndSetsTheFlags)
{
    song_link.set_status_bits = note_status_bits;
    status_bits_seen = 0;
    // Use up the spare chunks and the current one, then refuse every new chunk.
    FailingAllocator::budget = 0;
    EventBlock* last = alloc_event_blocks(kPurposePartData);
    EventBlock* block = last;
    // last trails one step behind block, so it is the last real block when the dummy arrives.
    while (block != &dummy_block) {
        last = block;
        block = next_event_block(last);
    }
    EXPECT_EQ(out_of_memory, 1);
    EXPECT_EQ(status_bits_seen & 0x8, 0x8);
    EXPECT_EQ(block_manager.chunk_refused, 1);
    // A refused request leaves the dummy in the forward link, so a stream can end in the dummy as
    // well as in null.
    EXPECT_EQ(last->forward, &dummy_block);
    // The dummy has to keep the marks of a real block even after streams have been linked to it.
    EXPECT_EQ(dummy_block.back_link.mark[0], kBackLinkMark);
    EXPECT_EQ(dummy_block.forward_link.mark[1], kForwardLinkMark);
    EXPECT_EQ(alloc_event_blocks(kPurposePartData), &dummy_block) << "a set flag refuses new chunks";
}

TEST_F(EventBlocks, ATimerTaskIsServedOnlyFromSpareChunks)
{
    song_link.in_timer_task = [] { return true; };
    while (spare_chunks != nullptr) EXPECT_EQ(take_chunk(block_manager), 1);
    const int served = FailingAllocator::served;
    // With the spares gone the system allocator would be the next source. The unchanged served
    // count shows that it was not even asked, which a plain refusal would not prove.
    EXPECT_EQ(take_chunk(block_manager), 0);
    EXPECT_EQ(FailingAllocator::served, served) << "no system allocation inside a timer task";
    song_link.in_timer_task = [] { return false; };
    EXPECT_EQ(take_chunk(block_manager), 1);
}

TEST_F(EventBlocks, KeepSpareBlocksReachesTheGoal)
{
    keep_spare_blocks();
    // Blocks still available and blocks that fit into the spare chunks count together towards the
    // goal.
    EXPECT_GE(available_blocks() + spare_bytes() / kBlockBytes, kSpareBlockGoal);
    FailingAllocator::budget = 0;
    while (spare_chunks != nullptr) take_chunk(block_manager);
    keep_spare_blocks(); // stops when no chunk can be had
    EXPECT_EQ(spare_bytes(), 0);
}

TEST_F(EventBlocks, PackedCursorsStepOverTheLinksBetweenBlocks)
{
    EventBlock* first = alloc_event_blocks(kPurposePartData);
    EventBlock* second = next_event_block(first);
    auto* last_of_first = reinterpret_cast<PackedEvent*>(first->payload) + kEventsPerBlock - 1;
    auto* first_of_second = reinterpret_cast<PackedEvent*>(second->payload);
    // Adding one to the pointer would leave the payload here, so packed_next has to notice the
    // block's end and follow the forward link.
    EXPECT_EQ(packed_next(last_of_first), first_of_second);
    EXPECT_EQ(packed_prev(first_of_second), last_of_first);
    // The first block's back link holds the dummy, yet the cursor answers null, so callers need to
    // test for null alone.
    EXPECT_EQ(packed_prev(reinterpret_cast<PackedEvent*>(first->payload)), nullptr);
    EXPECT_EQ(packed_next(first_of_second + kEventsPerBlock - 1), nullptr);
}

TEST_F(EventBlocks, ContinuationBytesNeverReadAsLinks)
{
    // Ordinary values just gain the top bit: 5 becomes 0x85 and 125 becomes 0xFD. The values 126
    // and 127 would give 0xFE and 0xFF that way, so both are replaced by one shared value and
    // cannot be told apart afterwards.
    EXPECT_EQ(continuation_byte(127), kSafeContinuation);
    EXPECT_EQ(continuation_byte(126), kSafeContinuation);
    EXPECT_EQ(continuation_byte(125), 0xFD);
    EXPECT_EQ(continuation_byte(5), 0x85);
}

TEST_F(EventBlocks, NewPartDataHoldsOnlyTheEndRecord)
{
    TrackRecord part{};
    ASSERT_EQ(new_part_data(part), 1);
    EXPECT_EQ(packed_position(*part.data), kEndOfPart);
    EXPECT_EQ(part.data->data1, 0);
    EXPECT_EQ(part.last_block, block_of_payload(part.data));
    FailingAllocator::budget = 0;
    while (spare_chunks != nullptr) take_chunk(block_manager);
    // Taking the spare chunks is not enough, since the current chunk can still serve blocks; these
    // go too before new_part_data can fail.
    while (alloc_event_blocks(kPurposePartData) != &dummy_block) {}
    TrackRecord refused{};
    EXPECT_EQ(new_part_data(refused), 0);
    // The refusal leaves data null and does not store the dummy there.
    EXPECT_EQ(refused.data, nullptr);
}

TEST_F(EventBlocks, CountsAndEstimatesFollowTheFreeList)
{
    const int32_t before = available_blocks();
    EventBlock* a = alloc_event_blocks(kPurposePartData);
    EXPECT_EQ(available_blocks(), before - 1);
    free_event_block(a);
    int32_t left = 0;
    // The answer is the one block on the free list, and left receives the rest, so the two
    // together give the figure from before the allocation.
    EXPECT_EQ(count_free_blocks(block_manager, &left), 1);
    EXPECT_EQ(left + 1, before);
    EXPECT_EQ(estimate_free_blocks(), estimated_free_blocks);
    EXPECT_GE(estimated_free_blocks, before);
}

TEST_F(EventBlocks, APoolThatCannotGrowAnswersTheDummyRecord)
{
    ASSERT_EQ(reset_track_pool(), 1);
    void* first = pool_alloc(track_pool);
    EXPECT_FALSE(is_dummy(first));
    push_free_record(track_pool, first);
    EXPECT_EQ(pool_alloc(track_pool), first) << "the free list is popped first";
    FailingAllocator::budget = 0;
    while (spare_chunks != nullptr) take_chunk(block_manager);
    while (alloc_event_blocks(kPurposePartData) != &dummy_block) {}
    // Draining the blocks has raised the flag already; it is cleared so that the check below shows
    // the pool's own refusal.
    out_of_memory = 0;
    void* record = nullptr;
    // The pool may still hold unused records in the block it owns, so a few requests can succeed
    // before the dummy comes.
    for (int i = 0; i < 4 && !is_dummy(record); ++i) record = pool_alloc(track_pool);
    EXPECT_TRUE(is_dummy(record));
    EXPECT_EQ(out_of_memory, 1);
    out_of_memory = 0;
    clear_record_pool(track_pool);
    while (alloc_event_blocks(kPurposePartData) != &dummy_block) {} // the pool's own blocks too
    out_of_memory = 0;
    EXPECT_TRUE(is_dummy(pool_alloc(track_pool))) << "a pool without blocks that cannot start";
    EXPECT_EQ(out_of_memory, 1);
}

TEST_F(EventBlocks, FreedPoolRecordsAreMarkedAndCounted)
{
    ASSERT_EQ(reset_track_pool(), 1);
    auto* a = static_cast<TrackRecord*>(pool_alloc(track_pool));
    auto* b = static_cast<TrackRecord*>(pool_alloc(track_pool));
    *a = TrackRecord{};
    *b = TrackRecord{};
    // Both records were cleared first, so leftover bytes in prev cannot pass for the mark checked
    // below.
    push_free_record(track_pool, a);
    push_free_record(track_pool, b);
    EXPECT_EQ(mark_free_records(track_pool), 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->prev), ~uintptr_t{0});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->prev), ~uintptr_t{0});
}

TEST_F(EventBlocks, SongMemoryStartsItsPools)
{
    // The fixture has a block manager running already; it is released so that init_song_memory
    // starts from nothing.
    free_block_manager();
    ASSERT_EQ(init_song_memory(), 1);
    EXPECT_NE(track_pool.first, nullptr);
    EXPECT_NE(edit_slot_pool.first, nullptr);
    EXPECT_NE(sequencer_block_pool.first, nullptr);
    EXPECT_EQ(track_pool.first->purpose & kPurposeMask, kPurposeTrackPool);
    EXPECT_EQ(estimated_free_blocks > 0, true);
}

TEST(RealTimeLock, TheTimerSideSkipsWhileTheInterfaceSideHoldsIt)
{
    const int16_t entered = enter_rt_lock();
    // The lock nests. Each enter answers a value that belongs to its own leave, and the timer side
    // stays shut out until the outer one has left as well.
    const int16_t nested = enter_rt_lock();
    EXPECT_FALSE(rt_lock_timer_enter());
    leave_rt_lock(nested);
    EXPECT_FALSE(rt_lock_timer_enter());
    leave_rt_lock(entered);
    EXPECT_TRUE(rt_lock_timer_enter());
    EXPECT_TRUE(rt_lock_held());
    // The timer thread's own block requests inside its tick neither wait for it nor take a
    // count of their own: the tick holds the lock until it leaves.
    const int16_t inside = enter_rt_lock();
    // Zero tells the matching leave that no count was taken, so that leave must not release the
    // tick's hold.
    EXPECT_EQ(inside, 0);
    leave_rt_lock(inside);
    EXPECT_TRUE(rt_lock_held());
    rt_lock_timer_leave();
    EXPECT_FALSE(rt_lock_held());
}

TEST(RealTimeLock, TheInterfaceSideWaitsForARunningTick)
{
    // Step 1 means the timer thread holds the lock, step 2 that the interface thread is about to
    // ask for it.
    std::atomic<int> step{0};
    std::atomic<bool> interface_inside{false};
    std::atomic<bool> seen_inside_during_tick{false};
    std::thread timer([&] {
        ASSERT_TRUE(rt_lock_timer_enter());
        step = 1;
        while (step.load() < 2) std::this_thread::yield();
        // The interface thread has asked for the lock; it must not be inside yet.
        for (int i = 0; i < 1000; ++i) {
            if (interface_inside.load()) seen_inside_during_tick = true;
            std::this_thread::yield();
        }
        rt_lock_timer_leave();
    });
    while (step.load() < 1) std::this_thread::yield();
    // This has to come before enter_rt_lock: the timer thread keeps the lock until it sees 2, so
    // asking first would leave both threads waiting for each other.
    step = 2;
    const int16_t entered = enter_rt_lock();
    interface_inside = true;
    EXPECT_FALSE(rt_lock_timer_enter());
    leave_rt_lock(entered);
    timer.join();
    EXPECT_FALSE(seen_inside_during_tick.load());
    EXPECT_FALSE(rt_lock_held());
}

} // namespace
