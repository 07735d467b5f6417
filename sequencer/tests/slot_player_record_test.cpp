// An edit slot's player record: the track player that plays the slot's list, made by a locate
// or at a record start, is the one the slot's record names, where the song model's edits of
// played events (delete, move, insert) look for the read and loop positions. Whether those
// edits write into the track player's list links, whether its read position is moved off a
// deleted event, and that the player goes with its slot.

#include "sequencer/locate_cycle.h"
#include "sequencer/record_lists.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/records.h"

namespace {

using namespace seq_test;

class SlotPlayerRecord : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        track_ = make_track(0);
        arrangement_.link({&track_});
        arrangement_table.heads[0] = &arrangement_.head;
        current_arrangement = 0;
        slot_ = 0;
        ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(put_node(i, get_list_tail(slot_)));
    }
    void TearDown() override
    {
        TM(1);
        free_edit_slot(slot_);
        current_arrangement = -1;
        arrangement_table.heads[0] = nullptr;
        StartedTest::TearDown();
    }
    // Controller event i at 96 x (i + 1), inserted before `before`.
    bool put_node(int i, EventNode* before)
    {
        nodes_[i] = new_event_node();
        if (nodes_[i] == nullptr) return false;
        nodes_[i]->position = 96 * (i + 1);
        nodes_[i]->status = 0xB0;
        nodes_[i]->data1 = 7;
        nodes_[i]->data2 = uint8_t(10 * i);
        insert_event_before(before, nodes_[i]);
        return true;
    }
    // The slot's track player after a locate.
    TrackPlayer* locate()
    {
        locate_players();
        TrackPlayer* player = nullptr;
        for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
            if (p->slot == slot_) player = p;
        return player;
    }
    // The slot's track player as a record start makes it, for a slot without one.
    TrackPlayer* start_for_recording()
    {
        start_slot_player(slot_);
        return find_slot_player(slot_);
    }
    SlotPlayer* named() const { return edit_slot_table.slots[slot_]->player; }
    Arrangement arrangement_;
    TrackRecord track_{};
    int16_t slot_ = 0;
    EventNode* nodes_[3] = {};
};

TEST_F(SlotPlayerRecord, EditsOfPlayedEventsLeaveTheTrackPlayersLinksAlone)
{
    TrackPlayer* const player = locate();
    ASSERT_NE(player, nullptr) << "the locate made the slot's player";
    ASSERT_EQ(named(), player) << "the slot record holds the track player";
    TrackPlayer* const next = player->next;
    TrackPlayer* const prev = player->prev;
    TrackPlayer* const follower = player->follower;

    move_played_event(nodes_[2], nodes_[0], slot_);
    insert_played_event(nodes_[1], new_event_node(), slot_);
    delete_played_event(nodes_[0], slot_);

    EXPECT_EQ(player->next, next);
    EXPECT_EQ(player->prev, prev);
    EXPECT_EQ(player->follower, follower);
}

TEST_F(SlotPlayerRecord, DeletingTheEventThePlayerReadsNextMovesItsReadPosition)
{
    for (const bool byLocate : {false, true}) {
        SCOPED_TRACE(byLocate ? "made by the locate" : "made at a record start");
        TrackPlayer* player = byLocate ? locate() : start_for_recording();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(named(), player);
        const int reads = byLocate ? 1 : 0;   // after the locate it has read the first event
        ASSERT_TRUE(player->readPos == nodes_[reads]);
        delete_played_event(nodes_[reads], slot_);
        EXPECT_TRUE(player->readPos == nodes_[reads + 1]) << "the player reads on after the deleted event";
        // The list gets its three events back, and no player, for the next case.
        ASSERT_TRUE(put_node(reads, nodes_[reads + 1]));
        free_player_list(slot_list.head.next);
        reset_player_lists();
    }
}

TEST_F(SlotPlayerRecord, FreeingThePlayedSlotRemovesItsPlayer)
{
    ASSERT_NE(locate(), nullptr);
    TM(2);
    run_ms(20);
    free_edit_slot(slot_);
    EXPECT_EQ(find_slot_player(slot_), nullptr) << "no player goes on reading the freed list";
    run_ms(20);
}

}  // namespace
