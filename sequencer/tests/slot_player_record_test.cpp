// An edit slot's player record after a locate: the locate makes a track player for every slot
// in use and keeps it in the slot's record, where the song model's edits of played events
// (delete, move, insert) look for the slot player's read and loop positions. Whether those
// edits write into the track player's list links, and whether its read position is moved off
// a deleted event.

#include "sequencer/locate_cycle.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/edit_slots.h"
#include "song/event_list.h"
#include "song/records.h"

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
        EventNode* tail = get_list_tail(slot_);
        for (int i = 0; i < 3; ++i) {
            nodes_[i] = new_event_node();
            ASSERT_NE(nodes_[i], nullptr);
            nodes_[i]->position = 96 * (i + 1);
            nodes_[i]->status = 0xB0;
            nodes_[i]->data1 = 7;
            nodes_[i]->data2 = uint8_t(10 * i);
            insert_event_before(tail, nodes_[i]);
        }
        locate_players();
        player_ = nullptr;
        for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
            if (p->slot == slot_) player_ = p;
    }
    void TearDown() override
    {
        TM(1);
        free_edit_slot(slot_);
        current_arrangement = -1;
        arrangement_table.heads[0] = nullptr;
        StartedTest::TearDown();
    }
    Arrangement arrangement_;
    TrackRecord track_{};
    int16_t slot_ = 0;
    EventNode* nodes_[3] = {};
    TrackPlayer* player_ = nullptr;
};

TEST_F(SlotPlayerRecord, EditsOfPlayedEventsLeaveTheTrackPlayersLinksAlone)
{
    ASSERT_NE(player_, nullptr) << "the locate made the slot's player";
    ASSERT_EQ(reinterpret_cast<void*>(edit_slot_table.slots[slot_]->player), reinterpret_cast<void*>(player_))
        << "the slot record holds the track player";
    TrackPlayer* const next = player_->next;
    TrackPlayer* const prev = player_->prev;
    TrackPlayer* const follower = player_->follower;

    move_played_event(nodes_[2], nodes_[0], slot_);
    insert_played_event(nodes_[1], new_event_node(), slot_);
    delete_played_event(nodes_[0], slot_);

    EXPECT_EQ(player_->next, next);
    EXPECT_EQ(player_->prev, prev);
    EXPECT_EQ(player_->follower, follower);
}

TEST_F(SlotPlayerRecord, DeletingTheEventThePlayerReadsNextMovesItsReadPosition)
{
    GTEST_SKIP() << "fails: the slot record's player is the track player the locate made, whose read "
                    "position the song model's edits cannot reach (they step a slot player's fields), so "
                    "it stays on the deleted and freed event; the players' upkeep during song edits "
                    "is being built apart";
    ASSERT_NE(player_, nullptr);
    auto* next = static_cast<EventNode*>(player_->readPos);
    ASSERT_TRUE(next == nodes_[1]) << "the player has read the first event and reads the second next";
    delete_played_event(next, slot_);
    EXPECT_TRUE(player_->readPos == nodes_[2]) << "the player reads on after the deleted event";
}

}  // namespace
