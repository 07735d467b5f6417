/*
 * Checks the linked event lists of the edit slots, the slot table with its players, and a few
 * helpers for records and message texts. The EventLists fixture opens one slot, and add() builds
 * its list in front of the tail sentinel, so many tests simply compare the positions between head
 * and tail. An event of several nodes is a run in which every node but the last carries
 * kNodeContinues; deleting or moving its first node must take the rest along. Tests on player
 * slots follow readPos and cycleReadPos, because these point straight at list nodes and must not
 * be left on a removed one.
 */
#include "song/tests/song_fixture.h"

#include <vector>

namespace {

class EventLists : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        int16_t slot = 32;
        // The number goes in as a request and comes back as the slot really given, so the member
        // is filled from the local variable afterwards.
        head = alloc_edit_slot(&slot);
        ASSERT_NE(head, nullptr);
        this->slot = slot;
        tail = get_list_tail(slot);
    }
    // Appends an event of `nodes` nodes at a position; answers its head node.
    EventNode* add(int32_t position, int nodes = 1)
    {
        EventNode* first = nullptr;
        for (int i = 0; i < nodes; ++i) {
            EventNode* n = new_event_node();
            *n = EventNode{};
            // Nodes of one event share its position, so an event of three nodes shows up in
            // positions() as three equal entries.
            n->position = position;
            // The bit promises another node of the same event; on the last node it would draw
            // whatever follows into the event.
            if (i + 1 < nodes) n->flags = kNodeContinues;
            insert_node_before(tail, n);
            if (first == nullptr) first = n;
        }
        return first;
    }
    // Lists nodes, not events, and follows the next links alone; prev links need checks of their
    // own.
    std::vector<int32_t> positions() const
    {
        std::vector<int32_t> out;
        for (EventNode* n = head->next; n != tail; n = n->next) out.push_back(n->position);
        return out;
    }
    EventNode* head = nullptr;
    EventNode* tail = nullptr;
    int16_t slot = -1;
};

TEST_F(EventLists, ANewSlotListIsEmptyBetweenItsSentinels)
{
    EXPECT_EQ(head->next, tail);
    EXPECT_EQ(tail->prev, head);
    EXPECT_EQ(head->position, kHeadSentinelStart);
    EXPECT_EQ(tail->position, kTailSentinelStart);
    EXPECT_EQ(head->flags, kNodeHasLength);
    EXPECT_EQ(tail->flags, kNodeHasLength);
    // The outer links are null, so a walk has to stop at the sentinel itself.
    EXPECT_EQ(head->prev, nullptr);
    EXPECT_EQ(tail->next, nullptr);
}

TEST_F(EventLists, DeletingTheLastContinuationClearsTheBitBeforeIt)
{
    EventNode* note = add(100, 3);
    EventNode* middle = note->next;
    EventNode* last = middle->next;
    ASSERT_EQ(delete_event_node(last), 1);
    // If the bit stayed set, the tail sentinel would read as a further node of this event.
    EXPECT_EQ(middle->flags & kNodeContinues, 0);
    EXPECT_EQ(middle->next, tail);
    EXPECT_EQ(positions(), (std::vector<int32_t>{100, 100}));
    // The freed node is the next one handed out.
    EXPECT_EQ(take_event_node(), last);
}

TEST_F(EventLists, DeletingAHeadNodeRemovesItsContinuations)
{
    add(10);
    EventNode* note = add(20, 3);
    add(30);
    ASSERT_EQ(delete_event_node(note), 1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{10, 30}));
}

TEST_F(EventLists, FindEventAtAnswersTheFirstEventAtOrAfterAPosition)
{
    EXPECT_EQ(find_event_at(head, 50), tail) << "empty list";
    EventNode* a = add(10);
    EventNode* b = add(20, 2);
    EventNode* c = add(20);
    EventNode* d = add(40);
    // The hint is just where the search starts; it may lie before or behind the answer, or on a
    // continuation, without changing the result. With events at 10, 20 (two nodes), 20 and 40, a
    // search for 20 from the tail must go back past c to b, the earlier of the two, while 21 from
    // b's second node goes on to d.
    struct Case {
        EventNode* hint;
        int32_t position;
        EventNode* expected;
    } cases[] = {
        {head, 0, a}, {head, 10, a}, {head, 11, b}, {head, 20, b}, {tail, 20, b},
        {d, 15, b},   {b->next, 21, d}, {head, 41, tail}, {c, 40, d}, {tail, 1000, tail},
    };
    for (const Case& k : cases)
        EXPECT_EQ(find_event_at(k.hint, k.position), k.expected) << "position " << k.position;
}

TEST_F(EventLists, MovingAnEventTakesItsContinuationsAlong)
{
    EventNode* a = add(10);
    EventNode* note = add(30, 2);
    // Set on the first node alone; the template's address merely serves as a value to recognise.
    // The move is expected to carry it over to the continuation.
    note->part = &track_template;
    ASSERT_EQ(move_event_before(note, a), 1);
    EXPECT_EQ(head->next, note);
    EXPECT_EQ(note->next->next, a);
    EXPECT_EQ(note->next->part, &track_template);
    // Moving the single node a back to the front restores ascending order, with both nodes of the
    // note behind it.
    EXPECT_EQ(move_node_before(a, note), 1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{10, 30, 30}));
}

TEST_F(EventLists, FreeNodesBetweenReturnsTheCutChainForReuse)
{
    std::vector<EventNode*> made;
    for (int i = 0; i < 5; ++i) made.push_back(add(i));
    // Both bounds are exclusive, so the sentinels stay and are linked to each other.
    ASSERT_EQ(free_nodes_between(head, tail), 1);
    EXPECT_EQ(head->next, tail);
    EXPECT_EQ(tail->prev, head);
    // The nodes come back in list order, so the chain was put in front of the free list as one
    // piece and not node by node.
    for (EventNode* n : made) EXPECT_EQ(take_event_node(), n);
}

TEST_F(EventLists, TakingANodeWithoutSlotsAnswersTheDummy)
{
    // The fixture's slot is the only one in use, so this is the free that also releases the node
    // pool.
    free_edit_slot(slot);
    EXPECT_EQ(node_pool.first, nullptr) << "the last slot releases the node pool";
    EXPECT_EQ(take_event_node(), dummy_node());
    EXPECT_EQ(out_of_memory & 1, 1);
    // The flag stays up until somebody clears it, and while it is set the block manager refuses
    // new chunks, which the restarted pool may need.
    out_of_memory = 0;
    int16_t again = 40;
    EXPECT_NE(alloc_edit_slot(&again), nullptr);
    EXPECT_NE(node_pool.first, nullptr);
    EXPECT_NE(take_event_node(), dummy_node());
}

TEST_F(EventLists, AGrowingNodePoolThatIsRefusedAnswersTheDummy)
{
    FailingAllocator::budget = 0;
    while (spare_chunks != nullptr) take_chunk(block_manager);
    EventNode* n = nullptr;
    int taken = 0;
    do {
        n = take_event_node();
        ++taken;
    } while (n != dummy_node() && taken < 100000);
    EXPECT_EQ(n, dummy_node());
    EXPECT_EQ(out_of_memory, 1);
    // Writing a whole record into the dummy stays inside it.
    EXPECT_GE(sizeof dummy_record, sizeof(TrackRecord));
}

TEST_F(EventLists, AllPlayerSlotsInUseRefuseAPlayerSlot)
{
    for (int i = 0; i < kPlayerSlots; ++i) {
        // Has to be zeroed on every pass, because the call overwrites it with the slot number; 0
        // asks for a player slot.
        int16_t s = 0;
        ASSERT_NE(alloc_edit_slot(&s), nullptr);
        EXPECT_EQ(s, i);
    }
    // One bit per player slot, so 32 slots in use fill the mask completely.
    EXPECT_EQ(slot_player_mask.load(), 0xFFFFFFFFu);
    EXPECT_EQ(get_edit_list(3)->part, &track_template) << "player slots start from the template";
    EXPECT_EQ(head->part, nullptr);
    int16_t s = 0;
    EXPECT_EQ(alloc_edit_slot(&s), nullptr);
    EXPECT_EQ(s, -1);
    s = 1;
    EXPECT_NE(alloc_edit_slot(&s), nullptr);
    // A request other than 0 is served behind the player slots 0 to 31, and the fixture already
    // holds the one before 33.
    EXPECT_EQ(s, 33);
    EXPECT_EQ(free_edit_slot(5), 1);
    EXPECT_EQ(free_edit_slot(5), 0);
    EXPECT_EQ(slot_player_mask.load() & (1u << 5), 0u);
}

TEST_F(EventLists, APlayerThatCannotBeMadeLeavesTheSlotFree)
{
    song_link.create_player = [](int16_t) -> SlotPlayer* { return nullptr; };
    int16_t s = 0;
    EXPECT_EQ(alloc_edit_slot(&s), nullptr);
    EXPECT_EQ(s, -1);
    // The failed request has to be undone completely, or slot 0 would stay taken with no player
    // behind it.
    EXPECT_EQ(edit_slot_table.in_use[0], 0);
    EXPECT_EQ(edit_slot_table.slots[0], nullptr);
}

TEST_F(EventLists, SlotNumbersWithoutARecordReadSlotZero)
{
    int16_t zero = 0;
    EventNode* zero_head = alloc_edit_slot(&zero);
    ASSERT_EQ(zero, 0);
    // A number without a record gets slot zero's list and not null, so the caller cannot tell the
    // fallback from the pointer.
    EXPECT_EQ(get_edit_list(50), zero_head);
    EXPECT_EQ(get_list_tail(50), get_list_tail(0));
    EXPECT_EQ(get_edit_list(slot), head);
    // The scratch and record lists have sentinels of their own and do not take the fallback to
    // slot zero.
    EXPECT_NE(get_edit_list(kScratchList), zero_head);
    EXPECT_NE(get_edit_list(kRecordList), zero_head);
    EXPECT_EQ(get_edit_list(kScratchList)->next, get_list_tail(kScratchList));
}

TEST_F(EventLists, PlayedListChangesKeepThePlayerOnLiveNodes)
{
    int16_t s = 0;
    EventNode* h = alloc_edit_slot(&s);
    EventNode* t = get_list_tail(s);
    SlotPlayer* player = edit_slot_table.slots[s]->player;
    ASSERT_NE(player, nullptr);
    // add() appends to the fixture's slot, which has no player, so nodes for the played list are
    // made here.
    auto make = [](int32_t pos) {
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = pos;
        return n;
    };
    EventNode* a = make(100);
    insert_node_before(t, a);
    EventNode* b = make(200);
    insert_node_before(t, b);
    player->readPos = a;
    player->cycleReadPos = a;
    // Both read pointers stand on a, so deleting it has to move them on to b, its successor.
    delete_played_event(a, s);
    EXPECT_EQ(player->readPos, b);
    EXPECT_EQ(player->cycleReadPos, b);
    EXPECT_EQ(h->next, b);

    // A new event ahead of the play position becomes the next one to play.
    song_link.play_position = [] { return int32_t{100}; };
    player->nextEventPos = 77;
    EventNode* near = make(105);
    // At 105 the event is 5 ticks ahead of the play position 100, too close to be made the next
    // one. The stored next position is reset to 0 all the same.
    insert_played_event(b, near, s);
    EXPECT_EQ(player->readPos, b) << "within 8 ticks of the play position";
    EXPECT_EQ(player->nextEventPos, 0);
    player->readPos = b;
    EventNode* later = make(150);
    // At 150 it is 50 ticks ahead and stands before b at 200, so the player must read it first.
    insert_played_event(b, later, s);
    EXPECT_EQ(player->readPos, later);

    // With cycle playback a move in front of the loop start takes the loop start over.
    song_link.cycle_on = [] { return true; };
    song_link.left_locator = [] { return int32_t{120}; };
    player->cycleReadPos = near;
    // later becomes the node right before near, on which cycleReadPos stands, and its 150 is not
    // before the left locator at 120.
    move_played_event(later, near, s);
    EXPECT_EQ(player->cycleReadPos, later);
}

TEST_F(EventLists, ExchangedListsSwapTheirEventsAndLongDataAndThePlayerGoesOnInItsNewList)
{
    add(100);
    add(300, 2);
    int16_t p = 0;
    EventNode* player_head = alloc_edit_slot(&p);
    ASSERT_NE(player_head, nullptr);
    EventNode* player_tail = get_list_tail(p);
    SlotPlayer* player = edit_slot_table.slots[p]->player;
    // A recognisable address and no real block; the test only compares it.
    auto* long_block = reinterpret_cast<EventBlock*>(&p);
    tail->long_first_block = long_block;
    set_slot_range_start(*player_head, 40);
    EventNode* old = new_event_node();
    *old = EventNode{};
    old->position = 200;
    insert_node_before(player_tail, old);
    player->readPos = old;
    player->cycleReadPos = nullptr;
    player->nextEventPos = 77;

    // The nodes between the sentinels change sides while the sentinels stay with their slots, so
    // head, tail, player_head and player_tail remain valid. Long data hangs on the tail sentinel
    // and has to be handed over separately.
    ASSERT_EQ(exchange_slot_lists(p, slot), 1);
    EXPECT_EQ(positions(), std::vector<int32_t>{200});
    EXPECT_EQ(old->next, tail);
    std::vector<int32_t> moved;
    for (EventNode* n = player_head->next; n != player_tail; n = n->next) moved.push_back(n->position);
    EXPECT_EQ(moved, (std::vector<int32_t>{100, 300, 300}));
    EXPECT_EQ(player_head->next->prev, player_head);
    EXPECT_EQ(player_tail->prev->next, player_tail);
    // The player stood at 200 and its new list holds 100, 300, 300, so it goes on at the first
    // node of the event at 300.
    EXPECT_EQ(player->readPos, player_head->next->next) << "the first event at or after 200";
    EXPECT_EQ(player->cycleReadPos, nullptr);
    EXPECT_EQ(player->nextEventPos, 0);
    EXPECT_EQ(get_list_tail(p)->long_first_block, long_block);
    EXPECT_EQ(tail->long_first_block, nullptr);
    EXPECT_EQ(slot_range_start(*player_head), 40) << "each slot keeps its range";
    // The marker must be gone before the slot is freed, since the free could take it for real long
    // data.
    get_list_tail(p)->long_first_block = nullptr;

    // An empty list for a full one, and back; a slot not in use refuses.
    ASSERT_EQ(exchange_slot_lists(slot, p), 1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{100, 300, 300}));
    // The player stood at 300 and gets back a list with a single event at 200, so its read pointer
    // rests on the tail.
    EXPECT_EQ(player->readPos, player_tail) << "nothing at or after 300 is left";
    EXPECT_EQ(exchange_slot_lists(slot, 90), 0);
    EXPECT_EQ(exchange_slot_lists(-1, slot), 0);
    free_edit_slot(p);
}

TEST_F(EventLists, DropIdleSlotsFreesPlayerSlotsThatDoNotRecord)
{
    // A minimal arrangement: one part between two sentinels, linked forwards only.
    TrackRecord head_sentinel{}, part{}, tail_sentinel{};
    head_sentinel.next = &part;
    part.next = &tail_sentinel;
    part.flags = kRecordInEditSlot | kRecordStopped | kRecordSelected;
    arrangement_table.heads[0] = &head_sentinel;
    current_arrangement = 0;
    int16_t s = 0;
    alloc_edit_slot(&s);
    EXPECT_EQ(drop_idle_slots(), 1);
    EXPECT_EQ(edit_slot_table.in_use[0], 0);
    EXPECT_EQ(edit_slot_table.in_use[slot], kSlotInUse) << "slots without a player stay";
    // Freeing the slot also clears the part's in-slot and stopped flags, while the selection
    // survives.
    EXPECT_EQ(part.flags, kRecordSelected);
    song_link.editor_window_open = [] { return true; };
    EXPECT_EQ(drop_idle_slots(), 0);
    // The table points at records on this function's stack, so the entry is taken out before they
    // go away.
    arrangement_table.heads[0] = nullptr;
    current_arrangement = -1;
}

TEST(TrackTemplate, HoldsItsInitialValues)
{
    // The template is a shared global, so it is reset before its values are compared.
    reset_track_template();
    EXPECT_EQ(track_template.edit_slot, kNoEditSlot);
    EXPECT_EQ(track_template.group, -1);
    EXPECT_STREQ(track_template.name, "Empty");
    EXPECT_EQ(track_template.length, 9999);
    EXPECT_EQ(track_template.setting_46, 0x9F);
    EXPECT_EQ(track_template.setting_77, 0x90);
    EXPECT_EQ(track_template.bank_msb, -1);
    EXPECT_EQ(track_template.track_class, kTrackClassNone);
}

TEST(TrackRecords, AudioSettingsLiveInBytePairs)
{
    TrackRecord r{};
    // A word of -1 counts as unset, and a single other word is enough to make the whole group
    // count as set.
    for (int i = 0; i < kAudioSettingWords; ++i) set_audio_setting(r, i, -1);
    EXPECT_TRUE(audio_settings_unset(r));
    set_audio_setting(r, 1, 0x1234);
    // The low byte comes first: word 1 with the value 0x1234 puts 0x34 into setting_47 and 0x12
    // into setting_48.
    EXPECT_EQ(r.setting_47, 0x34);
    EXPECT_EQ(r.setting_48, 0x12);
    EXPECT_EQ(audio_setting(r, 1), 0x1234);
    EXPECT_FALSE(audio_settings_unset(r));
}

TEST(EditSlotHead, KeepsTheLoadedRangeInItsOwnFields)
{
    EventNode head{};
    set_slot_range_start(head, 0x12345678);
    set_slot_range_end(head, -5);
    EXPECT_EQ(slot_range_start(head), 0x12345678);
    // The range start is laid over the head node's event fields, lowest byte in status, so writing
    // status on a head node changes the range.
    EXPECT_EQ(head.status, 0x78);
    EXPECT_EQ(slot_range_end(head), -5);
}

TEST(ArrangementCompanion, TemplateHoldsItsValues)
{
    const auto& t = arrangement_companion_template;
    // Puts four bytes together, lowest first, whatever the host's byte order. The top byte is
    // widened to unsigned before the shift, so 0xFF there cannot run into the sign bit of an int.
    auto le = [&](int at) { return t[at] | t[at + 1] << 8 | t[at + 2] << 16 | uint32_t(t[at + 3]) << 24; };
    EXPECT_EQ(le(92), 3072u);
    EXPECT_EQ(le(92 + 4 * 16), 61440u);
    EXPECT_EQ(le(172), 0xFFFFFFFFu);
    EXPECT_EQ(le(0), 0u);
    EXPECT_EQ(le(176), 0u);
}

TEST(MessageTexts, AreLoadedOnFirstUseAndRetriedAfterAFailure)
{
    reset_song_link();
    free_message_texts();
    // No text loader is linked yet, so the lookup answers an empty text. That failure must not be
    // remembered, or the loader set below would never be called.
    EXPECT_STREQ(get_message_text(kSongMessageBlock), "");
    // Static, because a lambda without captures can still reach it; it therefore keeps its value
    // between runs and is zeroed separately.
    static int loads = 0;
    loads = 0;
    song_link.load_text_block = [](int32_t block, std::vector<std::string>& texts) {
        ++loads;
        if (block != kSongMessageBlock) return false;
        texts = {"first", "second"};
        return true;
    };
    EXPECT_STREQ(get_message_text(kSongMessageBlock + 1), "second");
    EXPECT_STREQ(get_message_text(kSongMessageBlock), "first");
    // The block holds two texts, so the third number gets the placeholder.
    EXPECT_STREQ(get_message_text(kSongMessageBlock + 2), "*.*.*.*.*.*.*.*");
    // Three lookups, one of them out of range, share a single load.
    EXPECT_EQ(loads, 1);
    // The loaded texts are dropped as well, so that later tests do not find them.
    free_message_texts();
    reset_song_link();
}

} // namespace
