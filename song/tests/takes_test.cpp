/*
 * Checks how recorded events become parts on a track: where the part starts and ends, which events
 * it holds, and what is left of the record slot. The tests fill an edit slot's event list, set the
 * transport state a recording would have left, call take_to_part, finish_recording or
 * store_edit_slot, and then inspect the track's parts. Slot table, recorder state and hook tables
 * are globals, so SetUp puts them into a known state and TearDown releases what a test still
 * holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/takes.h"
#include "time_lock_fixture.h"

class TakesTest : public TimeLockTest {
protected:
    void SetUp() override
    {
        TimeLockTest::SetUp();
        recorder_state = RecorderState{};
        reset_take_link();
        // With 1536 ticks to a 4/4 bar, the locators stand one bar and four bars in.
        left = 1536;
        right = 6144;
        arrangement_link.left_locator = [] { return left; };
        arrangement_link.right_locator = [] { return right; };
        target = get_track(0, 0);
    }
    void TearDown() override
    {
        // An entry of -1 means no record slot, and a test may already have freed its slot, so both
        // are checked before the list is touched.
        for (int16_t s : slot_record_state.record_slots)
            if (s >= 0 && edit_slot_table.in_use[s] != 0) {
                // The contents go before the slot, because they are still reached through the slot
                // number.
                free_slot_long_data(s);
                free_event_list_nodes(get_edit_list(s));
                free_edit_slot(s);
            }
        recorder_state = RecorderState{};
        TimeLockTest::TearDown();
    }
    // Record slot 0 for the target track, holding notes at the positions.
    int16_t record_slot(std::initializer_list<int32_t> positions, int32_t range_start = 0)
    {
        int16_t slot = 0;
        EXPECT_NE(alloc_edit_slot(&slot), nullptr);
        set_slot_range_start(*get_edit_list(slot), range_start);
        for (int32_t at : positions) {
            EventNode* n = new_event_node();
            // Clearing first gives every field not set below a known zero, whatever the pool
            // handed out.
            std::memset(static_cast<void*>(n), 0, sizeof *n);
            n->position = at;
            n->status = 0x90;
            n->data1 = 60;
            n->data2 = 100;
            n->flags = kNodeHasLength;
            n->length = 96;
            n->part = target;
            // Inserting before the tail appends, so callers must pass ascending positions to get a
            // sorted list.
            insert_event_before(get_list_tail(slot), n);
        }
        slot_record_state.record_slots[0] = slot;
        recorder_state.record_target[0] = target;
        return slot;
    }
    std::vector<TrackRecord*> parts() { return track_parts(target); }
    static bool list_is_empty()
    {
        // Head and tail are sentinels: the list is empty when the head is followed directly by the
        // tail.
        const int16_t s = slot_record_state.record_slots[0];
        return get_edit_list(s)->next == get_list_tail(s);
    }
    // Static because the locator hooks are lambdas without captures; SetUp assigns both again,
    // since statics outlive a test.
    static inline int32_t left = 0;
    static inline int32_t right = 0;
    TrackRecord* target = nullptr;
};

TEST_F(TakesTest, APunchInTakeStartsOnTheLocatorWithItsEarlyNoteMovedOntoIt)
{
    // The note at 1496 is 40 ticks ahead of the left locator at 1536. It is moved onto it and
    // becomes position 0 in the part, while 1600 becomes 1600 - 1536 = 64.
    record_slot({1496, 1600});
    recorder_state.transport_flags = kTransportPunch;
    recorder_state.record_start = 1536 - 40;
    recorder_state.record_stop = 3072;
    ASSERT_EQ(take_to_part(0), 1);
    ASSERT_EQ(parts().size(), 1u);
    TrackRecord* p = parts()[0];
    EXPECT_EQ(p->start, 1536);
    EXPECT_EQ(p->length, 1536);
    EXPECT_EQ(p->lead_offset, 0);
    auto events = events_of(p->data);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].position, 0);
    EXPECT_EQ(events[1].position, 64);
    EXPECT_TRUE(list_is_empty());
}

TEST_F(TakesTest, ATakeWhoseFirstNoteCameABarEarlyStartsAtThatBar)
{
    record_slot({1336, 1600});
    recorder_state.transport_flags = kTransportPunch;
    recorder_state.record_start = 1536;
    recorder_state.record_stop = 3072;
    ASSERT_EQ(take_to_part(0), 1);
    ASSERT_EQ(parts().size(), 1u);
    TrackRecord* p = parts()[0];
    EXPECT_EQ(p->start, 0);
    EXPECT_EQ(p->lead_offset, 1536) << "from the bar to the locator";
    EXPECT_EQ(events_of(p->data)[0].position, 1336);
}

TEST_F(TakesTest, AnEmptyTakeMakesNoPartAndAnEmptyRangeGivesOneBar)
{
    record_slot({});
    recorder_state.record_stop = 3072;
    EXPECT_EQ(take_to_part(0), 0);
    EXPECT_TRUE(parts().empty());
    // The next record_slot call overwrites record_slots[0], after which TearDown could no longer
    // find this slot.
    free_edit_slot(slot_record_state.record_slots[0]);

    // Range start and record stop are both 3072, which would give length 0; the part gets one bar
    // of 1536 instead.
    record_slot({3072}, 3072);
    recorder_state.record_stop = 3072;
    ASSERT_EQ(take_to_part(0), 1);
    ASSERT_EQ(parts().size(), 1u);
    EXPECT_EQ(parts()[0]->start, 3072);
    EXPECT_EQ(parts()[0]->length, 1536);
}

TEST_F(TakesTest, CycleRecordingEndsAtTheRightLocatorAndTakesTheSavedRun)
{
    const int16_t slot = record_slot({1536, 1700}, 1536);
    EventNode* saved = new_event_node();
    std::memset(static_cast<void*>(saved), 0, sizeof *saved);
    saved->position = 2000;
    saved->status = 0xB0;
    saved->data1 = 7;
    saved->data2 = 1;
    saved->part = target;
    // The saved run takes the place of the two nodes in the slot, so only the controller event at
    // 2000 arrives, at 2000 - 1536 = 464.
    recorder_state.saved_run[0] = saved;
    recorder_state.cycle_passes[0] = 3;
    recorder_state.transport_flags = kTransportCycle;
    recorder_state.record_start = 1536;
    // Stopping at 2500 must not shorten the part: in cycle mode it reaches the right locator, 6144
    // - 1536 = 4608 ticks.
    recorder_state.record_stop = 2500;
    static int16_t processed = -1;
    processed = -1;
    recorder_state.input_processing[0] = true;
    take_link.run_record_edit_functions = [](int16_t s, bool) { processed = s; };
    ASSERT_EQ(take_to_part(0), 1);
    EXPECT_EQ(processed, slot);
    TrackRecord* p = parts()[0];
    EXPECT_EQ(p->start, 1536);
    EXPECT_EQ(p->length, 6144 - 1536);
    auto events = events_of(p->data);
    ASSERT_EQ(events.size(), 1u) << "the saved run replaced the nodes";
    EXPECT_EQ(events[0].position, 464);
}

TEST_F(TakesTest, FinishingRecordingPacksEveryRecordSlotAndClearsTheRecordState)
{
    record_slot({0, 384});
    // Low bits are set along with the recording flag to show that finishing clears them too and
    // keeps only the something-recorded flag.
    slot_record_state.record_state = kRecordStateRecording | kRecordStateSomethingRecorded | 0x3;
    slot_record_state.sequencer_status = kSequencerStatusRecorded;
    recorder_state.transport_flags = kTransportPunch;
    static int stopped = 0;
    stopped = 0;
    take_link.stop_midi_input = [] { ++stopped; };
    // The stop position is read from this hook, so the part that starts at 0 gets length 3072.
    arrangement_link.song_position = [] { return int32_t{3072}; };
    finish_recording();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(recorder_state.record_stop, 3072);
    ASSERT_EQ(parts().size(), 1u);
    EXPECT_EQ(parts()[0]->length, 3072);
    EXPECT_EQ(slot_record_state.record_state, kRecordStateSomethingRecorded);
    EXPECT_EQ(slot_record_state.sequencer_status, 0);
    EXPECT_EQ(recorder_state.transport_flags & kTransportPunch, 0);
    EXPECT_EQ(slot_record_state.record_slots[0], -1) << "the idle record slot was released";
    // nothing recorded: nothing happens
    slot_record_state.record_state = 0;
    finish_recording();
    EXPECT_EQ(parts().size(), 1u);
}

TEST_F(TakesTest, StoringASlotWithATakeMakesThePartAndKeepsTheSlot)
{
    const int16_t slot = record_slot({0, 384});
    slot_record_state.slot_take_mask.set(slot);
    recorder_state.record_stop = 1536;
    // The return value is 0 although a part is made; 1 comes back below, when the slot already
    // belongs to a part and its edit is written there.
    EXPECT_EQ(store_edit_slot(slot), 0);
    ASSERT_EQ(parts().size(), 1u);
    TrackRecord* p = parts()[0];
    EXPECT_NE(p->flags & kRecordInEditSlot, 0);
    EXPECT_EQ(p->edit_slot, slot);
    EXPECT_EQ(p->undo_flags & kUndoAdded, 0);
    EXPECT_EQ(get_edit_list(slot)->part, p);
    EXPECT_EQ(get_edit_list(slot)->next->part, p) << "the nodes stay and belong to the part";
    EXPECT_EQ(get_edit_list(slot)->aux, 0);
    EXPECT_FALSE(slot_record_state.slot_take_mask.test(slot));
    EXPECT_TRUE(slot_record_state.slot_changed_mask.test(slot));
    EXPECT_EQ(events_of(p->data).size(), 2u);

    // an edit in the slot is stored into the part, the slot stays
    get_edit_list(slot)->next->data1 = 70;
    set_slot_range_end(*get_edit_list(slot), 1536);
    EXPECT_EQ(store_edit_slot(slot), 1);
    EXPECT_EQ(events_of(p->data)[0].data1, 70);
    EXPECT_NE(edit_slot_table.in_use[slot], 0);
    EXPECT_EQ(get_edit_list(slot)->next->data1, 70);
    // while recording a record slot is not stored
    slot_record_state.record_state = kRecordStateRecording;
    EXPECT_EQ(store_edit_slot(slot), 0);
    slot_record_state.record_state = 0;
    p->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
}
