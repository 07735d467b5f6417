// Player records, pools, lists and the output chain.

#include "sequencer/players.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/model/rt_lock.h"

namespace {

using namespace seq_test;

using PlayersTest = SongMemoryTest;

// Exercises the sequencer's player records: ordered insertion between two sentinels, the merged
// output chain, the pools the records come from, and the nesting output lock. Tests that need a
// list build it with make(), which takes a record from the pool and sets its order and list head
// before inserting it, because insert_player gets nothing but the record. orders() reads one list
// back through the next links, while chain() reads the merge of the main and slot lists through
// outputNext.
TrackPlayer* make(int16_t order, TrackPlayer* head)
{
    TrackPlayer* p = alloc_player();
    EXPECT_NE(p, nullptr);
    p->order = order;
    p->listHead = head;
    insert_player(p);
    return p;
}

std::vector<int16_t> orders(TrackPlayer* head)
{
    std::vector<int16_t> list;
    // The record whose next is null is the tail sentinel, so the orders of both sentinels stay out
    // of the result and an empty list gives an empty vector.
    for (TrackPlayer* p = head->next; p->next != nullptr; p = p->next) list.push_back(p->order);
    return list;
}

std::vector<TrackPlayer*> chain()
{
    std::vector<TrackPlayer*> list;
    // output_chain points to a list head and not to a player, so the walk begins at its
    // outputNext.
    for (TrackPlayer* p = output_chain.load()->outputNext; p != nullptr; p = p->outputNext) list.push_back(p);
    return list;
}

TEST_F(PlayersTest, ResetLinksEverySentinelPair)
{
    // An empty list is a head and a tail pointing at each other. Their orders 0 and 1000 bracket
    // the orders used in these tests, so insertion by order always lands between them.
    for (PlayerList* l : {&main_lists[0], &main_lists[1], &cycle_lists[0], &cycle_lists[1], &slot_list}) {
        EXPECT_EQ(l->head.next, &l->tail);
        EXPECT_EQ(l->tail.prev, &l->head);
        EXPECT_EQ(l->tail.next, nullptr);
        EXPECT_EQ(l->head.order, 0);
        EXPECT_EQ(l->tail.order, 1000);
        EXPECT_EQ(l->head.outputNext, nullptr);
    }
    EXPECT_EQ(current_main_head(), &main_lists[0].head);
    EXPECT_EQ(output_chain.load(), &main_lists[0].head);
}

TEST_F(PlayersTest, NoListKeepsAPlayerOnceTheSongMemoryIsFreed)
{
    for (PlayerList* l : {&main_lists[1], &cycle_lists[0], &slot_list}) make(5, &l->head);
    // Moving both selections to list 1 makes their return to list 0 visible after the memory is
    // freed.
    current_main_list = 1;
    output_chain = &main_lists[1].head;
    free_song_engine_memory();
    for (PlayerList* l : {&main_lists[0], &main_lists[1], &cycle_lists[0], &cycle_lists[1], &slot_list})
        EXPECT_EQ(l->head.next, &l->tail);
    EXPECT_EQ(current_main_head(), &main_lists[0].head);
    EXPECT_EQ(output_chain.load(), &main_lists[0].head);
    ASSERT_EQ(init_song_engine_memory(), 1);   // for the fixture to free
}

TEST_F(PlayersTest, APlayerIsInsertedBehindItsEqualsAndBeforeAGreaterOrder)
{
    TrackPlayer* head = current_main_head();
    for (int16_t o : {1, 30, 100, 105}) make(o, head);
    // Any value but 0 will do: were it 0 already, the check below could not show that the
    // insertion resets it.
    earliest_due = 500;
    TrackPlayer* added = make(100, head);
    EXPECT_EQ(orders(head), (std::vector<int16_t>{1, 30, 100, 100, 105}));
    EXPECT_EQ(added->prev->order, 100);
    EXPECT_EQ(added->next->order, 105);
    EXPECT_EQ(earliest_due.load(), 0);   // the next output pass runs
    // The index counts from the player passed in: 1, 30, 100 and then the added one gives 3. A
    // player that is not in the list gives -1.
    EXPECT_EQ(player_index(head->next, added), 3);
    EXPECT_EQ(player_index(head->next, &audition_player), -1);
    EXPECT_FALSE(rt_lock_held());
}

TEST_F(PlayersTest, TheOutputChainMergesTheMainAndSlotListsByOrder)
{
    TrackPlayer* main = current_main_head();
    TrackPlayer* root = make(1, main);
    TrackPlayer* part = make(103, main);
    TrackPlayer* slot = make(103, &slot_list.head);
    // The slot list receives 103 before 61, yet the chain reads 1, 61, 103, 103, so it follows the
    // orders and not the sequence of insertion.
    TrackPlayer* audio = make(61, &slot_list.head);
    // Ties go to the main list's player first.
    EXPECT_EQ(chain(), (std::vector<TrackPlayer*>{root, audio, part, slot}));
    // Unlinking removes the player from its own list and from the merged chain but leaves the
    // record allocated, so it is freed separately below.
    unlink_player(part);
    EXPECT_EQ(chain(), (std::vector<TrackPlayer*>{root, audio, slot}));
    EXPECT_EQ(orders(main), (std::vector<int16_t>{1}));
    free_player(part);
}

TEST_F(PlayersTest, FindingAPartPlayerPassesOverEditSlotPlayers)
{
    TrackRecord part{};
    TrackPlayer* head = current_main_head();
    TrackPlayer* slotPlayer = make(100, head);
    slotPlayer->part = &part;
    slotPlayer->kind = 32;
    EXPECT_EQ(find_part_player(head->next, &part), nullptr);
    // With an equal order this one lands behind the kind 32 player of the same part, so the search
    // has to go past that one to find it.
    TrackPlayer* partPlayer = make(100, head);
    partPlayer->part = &part;
    partPlayer->kind = 33;
    EXPECT_EQ(find_part_player(head->next, &part), partPlayer);
    // Both links are cleared first, so the checks hold only if set_list_head writes them again,
    // whatever the player's kind.
    partPlayer->listHead = slotPlayer->listHead = nullptr;
    set_list_head(head);
    EXPECT_EQ(partPlayer->listHead, head);
    EXPECT_EQ(slotPlayer->listHead, head);
}

TEST_F(PlayersTest, FreeingAPlayerGivesItsPendingNodesBackFirst)
{
    TrackPlayer* p = alloc_player();
    ASSERT_NE(p, nullptr);
    OutputNode* first = alloc_output_node();
    ASSERT_NE(first, nullptr);
    // The count is read with one node already taken. Building the chain of three therefore lowers
    // it by 2, and freeing all three brings it to spare + 1.
    const int32_t spare = pool_spare_records(output_node_pool);
    for (int i = 0; i < 3; ++i) {
        OutputNode* n = i == 0 ? first : alloc_output_node();
        ASSERT_NE(n, nullptr);
        n->time = i;
        OutputNode* former = append_node(n, &p->pending);
        EXPECT_EQ(former == nullptr, i == 0);
    }
    EXPECT_EQ(pool_spare_records(output_node_pool), spare - 2);
    const int32_t players = pool_spare_records(player_pool);
    EXPECT_EQ(free_player(p), 1);
    EXPECT_EQ(pool_spare_records(output_node_pool), spare + 1);
    EXPECT_EQ(pool_spare_records(player_pool), players + 1);
    // The record is handed out again, blank.
    TrackPlayer* again = alloc_player();
    EXPECT_EQ(again, p);
    // This same record had three nodes on pending, so null shows that no link to nodes already
    // back in their pool survives.
    EXPECT_EQ(again->pending, nullptr);
    EXPECT_EQ(again->order, 0);
}

TEST_F(PlayersTest, PoolsAnswerNullOnceMemoryRanOut)
{
    // The flag alone makes both allocators answer null. It has to return to 0 before the loop
    // below, whose allocations would fail too.
    out_of_memory = 1;
    EXPECT_EQ(alloc_player(), nullptr);
    EXPECT_EQ(alloc_output_node(), nullptr);
    out_of_memory = 0;
    // Players come from event blocks: many more than one block's worth can be had.
    std::vector<TrackPlayer*> players;
    for (int i = 0; i < 40; ++i) players.push_back(alloc_player());
    for (TrackPlayer* p : players) EXPECT_NE(p, nullptr);
    EXPECT_EQ(out_of_memory.load(), 0);
    for (TrackPlayer* p : players) free_player(p);
}

TEST_F(PlayersTest, FreeingAListFreesEveryPlayerUpToTheTail)
{
    TrackPlayer* head = current_main_head();
    for (int16_t o : {1, 100, 101}) make(o, head);
    const int32_t spare = pool_spare_records(player_pool);
    // The sentinels are part of the PlayerList and not pool records, so the spare count rises by
    // the three players alone.
    EXPECT_EQ(free_player_list(head->next), 1);
    EXPECT_EQ(pool_spare_records(player_pool), spare + 3);
}

TEST_F(PlayersTest, TheOutputLockNests)
{
    init_output_lock();
    enter_output_lock();
    enter_output_lock();
    // Each enter counts, so the lock is free only after as many leaves; it is deleted once the
    // depth is back at 0.
    EXPECT_EQ(output_lock_depth(), 2);
    leave_output_lock();
    leave_output_lock();
    EXPECT_EQ(output_lock_depth(), 0);
    delete_output_lock();
}

}  // namespace
