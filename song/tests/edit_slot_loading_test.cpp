/*
 * Checks the round trip of a part's packed events into the node list of an edit slot and back.
 * Loading unpacks one part or a whole track into a slot, commit packs the nodes into their parts
 * again, and release drops them. While loaded, a part carries kRecordInEditSlot and the slot is
 * marked in use, and both marks have to go when the slot is given up. The fixture replaces the
 * warning, question and merge links with functions that write to a log, and each test sets the
 * answer a question gets.
 */
#include "song/model/edit_slot_loading.h"

#include <string>
#include <vector>
#include "song/model/part_packing.h"
#include "song/tests/song_fixture.h"

namespace {

// Static members, because the link functions are lambdas without captures. The log keeps the order
// of calls, and answer is what each question returns.
struct Calls {
    static inline std::vector<std::string> log;
    static inline int16_t answer = 1;
};

class EditSlotLoadingTest : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        reset_packing_link();
        reset_slot_loading_link();
        slot_record_state = SlotRecordState{};
        Calls::log.clear();
        Calls::answer = 1;
        slot_loading_link.show_warning = [](const char*) { Calls::log.push_back("warning"); };
        slot_loading_link.ask_setup_question = [](const char*) {
            Calls::log.push_back("question");
            return Calls::answer;
        };
        slot_loading_link.merge_take = [](int16_t) { Calls::log.push_back("merge"); };
        init_record_pools();
        head = tail = track = TrackRecord{};
        head.start = kHeadSentinelStart;
        tail.start = kTailSentinelStart;
        track.track_number = 3;
        track.track_class = kTrackClassMidi;
        // Arrangement 0 is one chain of head, track 3, two parts and tail. The parts are also
        // linked to their track through part_next and part_back.
        TrackRecord* chain[] = {&head, &track, &parts[0], &parts[1], &tail};
        for (int i = 0; i < 5; ++i) {
            chain[i]->next = i < 4 ? chain[i + 1] : nullptr;
            chain[i]->prev = i > 0 ? chain[i - 1] : nullptr;
        }
        track.part_next = &parts[0];
        for (int i = 0; i < 2; ++i) {
            TrackRecord& p = parts[i];
            p = TrackRecord{};
            // Clearing the record also wiped the links set by the loop above, so they are set
            // again. Part i sits at chain[i + 2], between chain[i + 1] and chain[i + 3].
            p.next = chain[i + 3];
            p.prev = chain[i + 1];
            p.part_back = i == 0 ? &track : &parts[0];
            p.part_next = i == 0 ? &parts[1] : nullptr;
            p.start = 1000 + i * 2000;
            p.length = 1000;
            p.track_number = 3;
            p.track_class = kTrackClassMidi;
            p.edit_slot = kNoEditSlot;
            p.program = p.volume = -1;
            p.data = new_packed_stream(kPurposePartData);
            PackedEvent* at = p.data;
            for (int k = 0; k < 3; ++k) {
                PackedEvent e{static_cast<uint8_t>(10 * i + k), {0, 0, 0}, 0xB0, 1};
                // Packed positions count from the start of the part, while nodes in a slot hold
                // song positions. Part 0 starts at 1000, so its events at 0, 100 and 200 load as
                // 1000, 1100 and 1200.
                set_packed_position(e, k * 100);
                at = put_packed(at, e);
            }
            PackedEvent end;
            set_end_record(end);
            put_packed(at, end);
        }
        arrangement_table.heads[0] = &head;
        current_arrangement = 0;
    }
    void TearDown() override
    {
        // The table points at a record inside this fixture, so the entry is taken out before the
        // base class cleans up.
        arrangement_table.heads[0] = nullptr;
        current_arrangement = -1;
        SongTest::TearDown();
    }
    std::vector<EventNode*> slot_nodes(int16_t slot) const
    {
        std::vector<EventNode*> out;
        // Skips the list's first node and stops before the tail, whose next is null.
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next) out.push_back(n);
        return out;
    }
    static std::vector<int32_t> positions(const TrackRecord& p)
    {
        std::vector<int32_t> out;
        // Continuation records carry more data of the event before them and have no position of
        // their own to report.
        for (PackedEvent* r = p.data; r != nullptr && !is_end_record(*r); r = packed_next(r))
            if (!is_continuation(*r)) out.push_back(packed_position(*r));
        return out;
    }
    TrackRecord head{}, tail{}, track{};
    TrackRecord parts[2];
};

TEST_F(EditSlotLoadingTest, LoadTwiceAnswersTheSameSlotAndCommitRewritesThePart)
{
    const int16_t slot = load_part_for_edit(&parts[0]);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, kPlayerSlots);
    EXPECT_TRUE(parts[0].flags & kRecordInEditSlot);
    EXPECT_EQ(parts[0].edit_slot, slot);
    auto nodes = slot_nodes(slot);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->position, 1000);
    EXPECT_EQ(nodes[2]->position, 1200);
    EXPECT_EQ(load_part_for_edit(&parts[0]), slot);
    EXPECT_EQ(slot_nodes(slot).size(), 3u); // not unpacked again

    // Move the last event 10 ticks past the part's end; the user agrees to lengthen it.
    nodes[2]->position = (parts[0].start + parts[0].length) + 10;
    ASSERT_EQ(commit_edit_slot(slot), 1);
    // The event now lies at 2010, which is 1010 from the part's start. The part has to reach one
    // tick past it, hence 1011.
    EXPECT_EQ(parts[0].length, 1011);
    EXPECT_EQ(positions(parts[0]), (std::vector<int32_t>{0, 100, 1010}));
    EXPECT_FALSE(parts[0].flags & kRecordInEditSlot);
    EXPECT_EQ(edit_slot_table.in_use[slot], 0);
    EXPECT_EQ(Calls::log, (std::vector<std::string>{"question"}));
}

TEST_F(EditSlotLoadingTest, RefusedLengtheningKeepsEventsPastTheEndOut)
{
    Calls::answer = 0;
    const int16_t slot = load_part_for_edit(&parts[0]);
    // The part ends at 2000. With the lengthening refused, the event at 2500 is left out of the
    // packed data and the length stays.
    slot_nodes(slot)[2]->position = 2500;
    ASSERT_EQ(commit_edit_slot(slot), 1);
    EXPECT_EQ(parts[0].length, 1000);
    EXPECT_EQ(positions(parts[0]), (std::vector<int32_t>{0, 100}));
}

TEST_F(EditSlotLoadingTest, ReleaseLeavesThePartUnchanged)
{
    const int16_t slot = load_part_for_edit(&parts[1]);
    ASSERT_GE(slot, 0);
    // Moved nodes show whether a release writes anything back; the part must still read 0, 100,
    // 200.
    for (EventNode* n : slot_nodes(slot)) n->position += 5;
    EXPECT_EQ(release_edit_slot(slot), 1);
    EXPECT_EQ(positions(parts[1]), (std::vector<int32_t>{0, 100, 200}));
    EXPECT_FALSE(parts[1].flags & kRecordInEditSlot);
    EXPECT_EQ(slots_in_use(), 0);
}

TEST_F(EditSlotLoadingTest, WholeTrackLoadsEveryPartAndCommitsEachBack)
{
    const int16_t slot = load_track_for_edit(0, 3);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(edit_slot_table.in_use[slot] & kSlotWholeTrack);
    const auto nodes = slot_nodes(slot);
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[3]->position, 3000);
    // Each node remembers its part, which tells commit where to pack it when one slot holds
    // several parts.
    EXPECT_EQ(nodes[3]->part, &parts[1]);
    // ANDing the flags asks that both parts are marked; the OR after the commit asks that neither
    // still is.
    EXPECT_TRUE(parts[0].flags & parts[1].flags & kRecordInEditSlot);
    EXPECT_EQ(load_part_for_edit(&parts[1]), slot);
    // Song position 3050 is 50 in the second part, which starts at 3000.
    nodes[4]->position = 3050;
    ASSERT_EQ(commit_edit_slot(slot), 1);
    EXPECT_EQ(positions(parts[0]), (std::vector<int32_t>{0, 100, 200}));
    EXPECT_EQ(positions(parts[1]), (std::vector<int32_t>{0, 50, 200}));
    EXPECT_FALSE((parts[0].flags | parts[1].flags) & kRecordInEditSlot);
}

TEST_F(EditSlotLoadingTest, LoadingWhileRecordingTheTrackAnswersTheRecordSlot)
{
    slot_record_state.record_state = kRecordStateRecording;
    // Slot and track are paired by index: entry 1 says that track 3 is being recorded into slot 7.
    // Loads of that track answer this slot and unpack nothing.
    slot_record_state.record_slots[1] = 7;
    slot_record_state.record_tracks[1] = 3;
    EXPECT_EQ(load_part_for_edit(&parts[0]), 7);
    EXPECT_EQ(load_track_for_edit(0, 3), 7);
    EXPECT_EQ(record_slot_of_track(4), -1);
    EXPECT_EQ(commit_edit_slot(7), 0);
}

TEST_F(EditSlotLoadingTest, CommittingASlotWithATakeMergesAndLeavesPartsAlone)
{
    const int16_t slot = load_part_for_edit(&parts[0]);
    slot_record_state.slot_take_mask.set(slot);
    slot_nodes(slot)[0]->position = 1500;
    // Commit answers 0 because the take is handed to merge_take instead. The moved node is not
    // packed into the part, and the take bit is cleared.
    EXPECT_EQ(commit_edit_slot(slot), 0);
    EXPECT_EQ(Calls::log, (std::vector<std::string>{"merge"}));
    EXPECT_FALSE(slot_record_state.slot_take_mask.test(slot));
    EXPECT_EQ(positions(parts[0]), (std::vector<int32_t>{0, 100, 200}));
    EXPECT_EQ(positions(parts[1]), (std::vector<int32_t>{0, 100, 200}));
}

TEST_F(EditSlotLoadingTest, ExhaustedPoolWhileLoadingUndoesTheSlot)
{
    // Use up every block the manager can give.
    FailingAllocator::budget = 0;
    while (alloc_event_blocks(kPurposeFixed) != &dummy_block) {}
    // Cleared after the draining, which itself ends on a failed allocation.
    out_of_memory = 0;
    EXPECT_EQ(load_part_for_edit(&parts[0]), -1);
    EXPECT_EQ(Calls::log, (std::vector<std::string>{"warning"}));
    EXPECT_TRUE(slot_record_state.song_status & kSongStatusBlocksOut);
    EXPECT_FALSE(parts[0].flags & kRecordInEditSlot);
    EXPECT_EQ(slots_in_use(), 0);
}

} // namespace

namespace {

// Events of a later part that lie before the end of the parts loaded so far go into their
// sorted place, never between a note-off note and its value node.
TEST_F(EditSlotLoadingTest, LaterPartsAreSortedIntoTheSlot)
{
    PackedEvent* at = parts[0].data;
    // Three packed records make one event: the note at 0x05DC = 1500 and two continuations. They
    // unpack into two nodes, both at song position 1000 + 1500 = 2500.
    for (const PackedEvent& e : {PackedEvent{60, {0xDC, 0x05, 0}, 0x80, 0}, // 1500, a note-off note
                                 PackedEvent{0x80, {0, 10, 0}, 0, 0}, PackedEvent{0x80, {0, 0, 0}, 0, 0}})
        at = put_packed(at, e);
    PackedEvent end;
    set_end_record(end);
    put_packed(at, end);
    // Part 1 now has events at 2000, 2100 and 2200, all before the 2500 that is already in the
    // slot, so appending them would break the order.
    parts[1].start = 2000;
    const int16_t slot = load_track_for_edit(0, 3);
    ASSERT_GE(slot, 0);
    std::vector<int32_t> order;
    const auto nodes = slot_nodes(slot);
    for (EventNode* n : nodes) order.push_back(n->position);
    EXPECT_EQ(order, (std::vector<int32_t>{2000, 2100, 2200, 2500, 2500}));
    // The first node of the pair carries the flag, and its value node has to stay directly behind
    // it.
    EXPECT_TRUE(nodes[3]->flags & kNodeContinues);
    EXPECT_EQ(nodes[3]->part, &parts[0]);
}

} // namespace

namespace {

TEST_F(EditSlotLoadingTest, IdleRecordSlotsAndTheRecordListStream)
{
    int16_t idle = 0, taking = 0;
    ASSERT_NE(alloc_edit_slot(&idle), nullptr);
    ASSERT_NE(alloc_edit_slot(&taking), nullptr);
    slot_record_state.record_slots[0] = idle;
    slot_record_state.record_slots[1] = taking;
    slot_record_state.slot_take_mask.set(taking);
    // While this is set, even the idle record slot is kept.
    slot_record_state.keep_record_slots = true;
    release_idle_record_slots();
    EXPECT_EQ(slots_in_use(), 2);
    slot_record_state.keep_record_slots = false;
    release_idle_record_slots();
    // Only the slot without a take is freed, and its entry in record_slots becomes -1 so that it
    // no longer names a free slot.
    EXPECT_EQ(edit_slot_table.in_use[idle], 0);
    EXPECT_NE(edit_slot_table.in_use[taking], 0);
    EXPECT_EQ(slot_record_state.record_slots[0], -1);

    const uint8_t bytes[] = {1, 2, 0xFF};
    // These three bytes fit in one block, so closing the stream gives back exactly one.
    ASSERT_NE(store_sysex_data(bytes, kRecordList, 0), nullptr);
    const int32_t free_before = block_manager.free_count;
    close_record_long_data();
    EXPECT_EQ(get_list_tail(kRecordList)->long_first_block, nullptr);
    EXPECT_EQ(block_manager.free_count, free_before + 1);
    close_record_long_data(); // nothing left to close
    EXPECT_EQ(block_manager.free_count, free_before + 1);
}

// A part the recorder made for a slot is dropped with its track when the slot is released.
TEST_F(EditSlotLoadingTest, ReleasingASlotWithANewPartDeletesItsTrack)
{
    slot_loading_link.delete_track = [](TrackRecord*) { Calls::log.push_back("delete track"); };
    const int16_t slot = load_part_for_edit(&parts[0]);
    slot_record_state.slot_new_part_mask.set(slot);
    EXPECT_EQ(release_edit_slot(slot), 1);
    EXPECT_EQ(Calls::log, (std::vector<std::string>{"delete track"}));
    EXPECT_FALSE(slot_record_state.slot_new_part_mask.test(slot));
    EXPECT_FALSE(parts[0].flags & kRecordInEditSlot);
}

} // namespace

namespace {

// A part that shares its data asks once: the first answer gives the new data to every
// sharer, the second to this part alone.
TEST_F(EditSlotLoadingTest, CommittingSharedDataFollowsTheAnswer)
{
    for (int16_t answer : {0, 1}) {
        SCOPED_TRACE(answer);
        Calls::log.clear();
        Calls::answer = answer;
        PackedEvent* old_data = parts[0].data;
        const std::vector<int32_t> old_positions = positions(parts[0]);
        parts[1].data = old_data;
        // Only this part is given the sharing flag, yet answer 0 must also move parts[0] to the
        // new data, because it points to the same stream.
        parts[1].flags |= kRecordSharesData;
        const int16_t slot = load_part_for_edit(&parts[1]);
        ASSERT_GE(slot, 0);
        // Adding the answer makes the two rounds write different data, 50 and then 51, so a result
        // left from the first round cannot pass in the second.
        slot_nodes(slot)[0]->position = parts[1].start + 50 + answer;
        ASSERT_EQ(commit_edit_slot(slot), 1);
        EXPECT_EQ(Calls::log, (std::vector<std::string>{"question"}));
        EXPECT_NE(parts[1].data, old_data);
        EXPECT_EQ(positions(parts[1]), (std::vector<int32_t>{50 + answer, 100, 200}));
        // 0 keeps the parts sharing the new stream. 1 separates them: parts[0] keeps the old
        // stream unchanged and the flag is cleared.
        if (answer == 0) {
            EXPECT_EQ(parts[0].data, parts[1].data);
            EXPECT_TRUE(parts[1].flags & kRecordSharesData);
        } else {
            EXPECT_EQ(parts[0].data, old_data);
            EXPECT_EQ(positions(parts[0]), old_positions);
            EXPECT_FALSE(parts[1].flags & kRecordSharesData);
        }
    }
}

} // namespace

namespace {

// The pool runs out halfway through a part: the slot is undone and every block comes back.
TEST_F(EditSlotLoadingTest, PoolRunningOutWhileUnpackingUndoesTheSlot)
{
    PackedEvent* at = parts[0].data;
    // Forty events need more nodes than the few blocks left below can hold, so the load starts and
    // then fails midway.
    for (int k = 0; k < 40; ++k) {
        PackedEvent e{1, {0, 0, 0}, 0xB0, 1};
        set_packed_position(e, k);
        at = put_packed(at, e);
    }
    PackedEvent end;
    set_end_record(end);
    put_packed(at, end);
    FailingAllocator::budget = 0;
    std::vector<EventBlock*> taken;
    for (EventBlock* b; (b = alloc_event_blocks(kPurposeFixed)) != &dummy_block;) taken.push_back(b);
    ASSERT_GE(taken.size(), 3u);
    // Exactly three blocks go back to the pool, and with the budget at 0 it cannot grow beyond
    // them.
    for (int i = 0; i < 3; ++i) free_event_block(taken[i]);
    out_of_memory = 0;
    const int32_t free_before = block_manager.free_count;
    EXPECT_EQ(load_part_for_edit(&parts[0]), -1);
    EXPECT_NE(out_of_memory, 0); // left for the caller
    EXPECT_EQ(Calls::log, (std::vector<std::string>{"warning"}));
    EXPECT_FALSE(parts[0].flags & kRecordInEditSlot);
    EXPECT_EQ(slots_in_use(), 0);
    // Equal counts show that the blocks taken before the failure were returned.
    EXPECT_EQ(block_manager.free_count, free_before);
}

} // namespace
