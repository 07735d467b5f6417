// The shared list routines on a small list with a continued event: moves keep continuation
// nodes with their head, flags clear on heads or on every node, and walks stop at the tail.

#include <gtest/gtest.h>
#include <vector>
#include "editors/functions/edit_slot_lists.h"
#include "song/model/event_list.h"

namespace {

// Checks the routines that move, sync, flag and search the nodes of an event list. The fixture
// links five nodes from an array between the two sentinels of a TempList and makes nodes 1 and 2
// one event. Because the nodes live in the array, a node's index names it whatever its place in
// the list, and order() reads the list as indices. The node memory belongs to the fixture and not
// to the list, so nothing is freed.
class EditSlotListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_temp_list(&list);
        for (int i = 0; i < 5; ++i) {
            nodes[i] = EventNode{};
            nodes[i].position = positions[i];
            insert_node_before(&list.tail, &nodes[i]);
        }
        nodes[1].flags = kNodeContinues;   // nodes 1..2 are one event (a long system exclusive)
        // A position that does not match its head at 20, so that a test can see when a routine
        // brings it into line.
        nodes[2].position = 0;
    }
    std::vector<int32_t> order() const
    {
        std::vector<int32_t> out;
        // The tail sentinel is the node without a next, so the walk ends in front of it.
        for (EventNode* n = list.head.next; n->next != nullptr; n = n->next)
            out.push_back(int32_t(n - nodes));
        return out;
    }
    static constexpr int32_t positions[5] = {10, 20, 20, 30, 40};
    TempList list;
    EventNode nodes[5];
};

TEST_F(EditSlotListsTest, AnEmptyTempListHasTwoNoteFlaggedSentinels)
{
    TempList empty;
    init_temp_list(&empty);
    EXPECT_EQ(empty.head.next, &empty.tail);
    EXPECT_EQ(empty.tail.prev, &empty.head);
    EXPECT_EQ(empty.head.prev, nullptr);
    EXPECT_EQ(empty.tail.next, nullptr);
    EXPECT_EQ(empty.head.position, kHeadSentinelStart);
    EXPECT_EQ(empty.tail.position, kTailSentinelStart);
    EXPECT_EQ(empty.head.flags & kNodeHasLength, kNodeHasLength);
    EXPECT_EQ(empty.tail.flags & kNodeHasLength, kNodeHasLength);
    // The tail's position lies past any searched one, so a search needs no null check even in an
    // empty list.
    EXPECT_EQ(skip_to_position(&empty.head, 5), &empty.tail);
}

TEST_F(EditSlotListsTest, ContinuationNodesTakeTheirHeadsPosition)
{
    nodes[1].position = 25;
    sync_event_position(&nodes[1]);
    EXPECT_EQ(nodes[2].position, 25);
    nodes[2].position = 0;
    nodes[3].flags = kNodeContinues;   // sync from the first node reaches every event
    // Node 3 now continues into node 4, so 4 takes position 30 in place of its own 40.
    sync_continuation_positions(list.head.next);
    EXPECT_EQ(nodes[2].position, 25);
    EXPECT_EQ(nodes[4].position, 30);
}

TEST_F(EditSlotListsTest, MovingAnEventMovesItsContinuationNodes)
{
    nodes[1].position = 35;
    // The caller sets the new position first; the move links the event in front of the given node
    // and carries the head's position over to the continuation.
    move_event_to(&nodes[1], &nodes[4]);
    EXPECT_EQ(order(), (std::vector<int32_t>{0, 3, 1, 2, 4}));
    EXPECT_EQ(nodes[2].position, 35);
    // The target decides the place, not the position: node 4 at 40 ends up in front of node 0 at
    // 10. Sorting is up to the caller.
    move_event_to(&nodes[4], &nodes[0]);
    EXPECT_EQ(order(), (std::vector<int32_t>{4, 0, 3, 1, 2}));
    EXPECT_EQ(list.tail.prev, &nodes[2]);
}

TEST_F(EditSlotListsTest, FlagsClearOnEventHeadsOrOnEveryNode)
{
    for (EventNode& n : nodes)
        n.flags |= kNodeTouched | kNodeSelected;
    clear_event_flags(list.head.next, kNodeTouched);
    EXPECT_EQ(nodes[0].flags & kNodeTouched, 0);
    EXPECT_EQ(nodes[1].flags & kNodeTouched, 0);
    EXPECT_NE(nodes[2].flags & kNodeTouched, 0);   // a continuation node keeps it
    EXPECT_NE(nodes[1].flags & kNodeContinues, 0);
    // Unlike the call above, this one clears continuation nodes too, from the given node to the
    // end of the list.
    clear_node_flags(&nodes[1], kNodeTouched | kNodeSelected);
    EXPECT_NE(nodes[0].flags & kNodeSelected, 0);   // before the first node
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(nodes[i].flags & (kNodeTouched | kNodeSelected), 0) << i;
    EXPECT_EQ(list.tail.flags, kNodeHasLength);
}

TEST_F(EditSlotListsTest, SkippingStopsAtTheFirstNodeAtOrAfterThePosition)
{
    // Node 1 is the first at 20. For 31 the search passes 30 and stops at 40, and 41 is past the
    // last event.
    EXPECT_EQ(skip_to_position(list.head.next, 20), &nodes[1]);
    EXPECT_EQ(skip_to_position(list.head.next, 31), &nodes[4]);
    EXPECT_EQ(skip_to_position(list.head.next, 41), &list.tail);
    // The starting node is tested first and the search does not go backwards.
    EXPECT_EQ(skip_to_position(&nodes[3], 0), &nodes[3]);
}

TEST(FinishSlotEdit, AnswersTheSlotAndLeavesSlotsWithoutAPlayerAlone)
{
    // The answer is the number passed in, for the negative one too.
    for (int16_t slot : {int16_t(-2), int16_t(32), int16_t(95)})
        EXPECT_EQ(finish_slot_edit(slot), slot);
}

}  // namespace
