/*
 * Exercises the part operations of an arrangement: adding, moving, copying, pasting, deleting and
 * shifting parts, and keeping players and edit slots in step with them. A part sits in two
 * orderings at once, the list of its track and the start-ordered chain of its arrangement, and the
 * tests read both back through track_parts and chain_parts. Callbacks in arrangement_link and the
 * static fields of LinkRecorder stand in for the sequencer, so a test sets a play position or an
 * answer first and then reads what was recorded. Event data lives in blocks that several parts may
 * share, which is why many tests check block flags after a delete.
 */
#include <gtest/gtest.h>

#include "arrangement_fixture.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

// Gives each test arrangement 0 as the current one, with two MIDI tracks numbered 0 and 1. Track
// numbers in the tests count on from there, so the next add_track yields track 2.
class PartsTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the arrangement calls below build on it.
        ArrangementTest::SetUp();
        ASSERT_EQ(create_arrangement(0), 1);
        ASSERT_EQ(select_arrangement(0), 1);
        add_track(0, kTrackClassMidi, "M0");
        add_track(0, kTrackClassMidi, "M1");
    }
};

// Equal start times make the order depend on the insertion rule alone. add_part takes arrangement,
// track, start and length, while get_track takes the track first and the arrangement second.
TEST_F(PartsTest, APartAtAnotherPartsStartGoesBehindItOnTheTrackAndInFrontInTheChain)
{
    TrackRecord* a = add_part(0, 0, 1536, 100);
    TrackRecord* b = add_part(0, 0, 1536, 100);
    EXPECT_EQ(track_parts(get_track(0, 0)), (std::vector<TrackRecord*>{a, b}));
    EXPECT_EQ(chain_parts(0), (std::vector<TrackRecord*>{b, a}));
    // part_back leads to the part before it on the same track, so it follows the track order a, b
    // and not the chain order b, a.
    EXPECT_EQ(b->part_back, a);

    add_track(0, kTrackClassAudio, "A2");
    TrackRecord* x = add_part(0, 2, 768, 100);
    TrackRecord* y = add_part(0, 2, 768, 100);
    EXPECT_EQ(track_parts(get_track(2, 0)), (std::vector<TrackRecord*>{y, x})) << "audio: in front on the track too";
    EXPECT_EQ(chain_parts(0), (std::vector<TrackRecord*>{y, x, b, a}));
}

TEST_F(PartsTest, TrackNumbersPast63AreTreatedAs63)
{
    TrackRecord* p = add_part(0, 0, 0, 100);
    ASSERT_EQ(move_part(p, 70, 0, 0), 1);
    // count_tracks answers the number of the last track, not how many there are: tracks 0 to 63
    // give 63. The move also created the tracks missing between 1 and 63.
    EXPECT_EQ(count_tracks(0), 63);
    EXPECT_EQ(track_parts(get_track(63, 0)), std::vector<TrackRecord*>{p});
    EXPECT_EQ(p->track_number, 63);
}

TEST_F(PartsTest, APartOnAnotherTrackTakesTheTrackOutputAndDropsItsSettings)
{
    // The target track's channel and mute state are set before the move, because the part picks
    // them up at the moment it arrives there.
    get_track(1, 0)->channel = 9;
    get_track(1, 0)->state |= kTrackStateMuted;
    TrackRecord* p = add_part(0, 0, 0, 100);
    p->program = 3;
    p->volume = 90;
    ASSERT_EQ(move_part(p, 1, 0, 500), 1);
    EXPECT_EQ(p->start, 500);
    EXPECT_EQ(p->channel, 9);
    // -1 means the part has no setting of its own, so the 3 and 90 given above are gone after the
    // change of track.
    EXPECT_EQ(p->program, -1);
    EXPECT_EQ(p->volume, -1);
    EXPECT_NE(p->flags & kRecordTrackMuted, 0);
    EXPECT_TRUE(track_parts(get_track(0, 0)).empty());
    // an empty track without class takes the part's output instead
    TrackRecord* empty = add_track(0, kTrackClassNone, "E");
    // The direction reverses here: the part still carries channel 9 from track 1 and hands it,
    // along with the MIDI class, to track 2.
    ASSERT_EQ(move_part(p, 2, 0, 0), 1);
    EXPECT_EQ(empty->channel, 9);
    EXPECT_EQ(empty->track_class, kTrackClassMidi);
}

TEST_F(PartsTest, DeletingOneOfTwoSharingPartsKeepsTheDataForTheOther)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    // The arguments are source, target track, arrangement, start and a share switch. With 1 the
    // copy points at the same event data and carries kRecordSharesData, while a stays the owner.
    TrackRecord* b = copy_part_to(a, 1, 0, 200, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data, a->data);
    EXPECT_NE(b->flags & kRecordSharesData, 0);
    EXPECT_EQ(shared_data_owner(b), a);
    EXPECT_EQ(count_part_copies(0, a->data), 2);
    // The block is looked up before the delete, because a can't be used to reach it afterwards.
    EventBlock* block = block_of_payload(a->data);
    ASSERT_EQ(delete_part(a, 0), 1);
    EXPECT_NE(block->purpose & kBlockInUse, 0);
    EXPECT_EQ(count_part_copies(0, b->data), 1);
    EXPECT_EQ(b->flags & kRecordSharesData, 0) << "the remaining part owns the data";
    EXPECT_EQ(shared_data_owner(b), b);
    // the last user takes every block of the stream with it
    std::vector<TestEvent> many;
    // Eighty events are enough to spill over into a chain of three blocks, so the delete has to
    // free more than the first one.
    for (int i = 0; i < 80; ++i) many.push_back({i * 10, 0x90, 60, 100});
    TrackRecord* big = add_part(0, 1, 3000, 1000, many);
    std::vector<EventBlock*> blocks;
    // The chain can end in null or in dummy_block, so the walk stops at either. The pointers are
    // gathered now because big no longer leads to them once it is deleted.
    for (EventBlock* k = block_of_payload(big->data); k != nullptr && k != &dummy_block; k = k->forward)
        blocks.push_back(k);
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(delete_part(big, 0), 1);
    for (EventBlock* k : blocks) EXPECT_EQ(k->purpose & kBlockInUse, 0);
    // a drag association holding the data keeps it too
    arrangement_link.association_holds_data = [](const PackedEvent*) { return true; };
    block = block_of_payload(b->data);
    ASSERT_EQ(delete_part(b, 0), 1);
    EXPECT_NE(block->purpose & kBlockInUse, 0);
    arrangement_link.association_holds_data = [](const PackedEvent*) { return false; };
    // The part is gone but its block was kept for the association, so the test has to give it back
    // itself.
    free_block_list(block);
}

TEST_F(PartsTest, DeletingIsRefusedWhileARecordIsHeldInAnEditSlot)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    add_part(0, 0, 200, 100);
    a->flags |= kRecordInEditSlot;
    EXPECT_EQ(delete_part(a, 0), 0);
    // delete_part also accepts a track record. One held part is enough to refuse the whole track,
    // and nothing is removed: the second part, which isn't held, stays in the chain too.
    EXPECT_EQ(delete_part(get_track(0, 0), 0), 0);
    EXPECT_EQ(chain_parts(0).size(), 2u);
    a->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
    // Sets up recording entry 1 to point at track 0, so that deleting this track has to reset its
    // slot to -1.
    slot_record_state.record_tracks[1] = 0;
    slot_record_state.record_slots[1] = 5;
    ASSERT_EQ(delete_part(get_track(0, 0), 0), 1);
    // One track is left and its number is 0. The former track 1 has moved down, which the name
    // check below confirms.
    EXPECT_EQ(count_tracks(0), 0);
    EXPECT_TRUE(chain_parts(0).empty());
    EXPECT_EQ(slot_record_state.record_slots[1], -1);
    EXPECT_STREQ(get_track(0, 0)->name, "M1");
}

TEST_F(PartsTest, DeletingANewCopyShowsTheRecordItStoodInFor)
{
    TrackRecord* original = add_part(0, 0, 0, 100);
    TrackRecord* copy = copy_part_to(original, 0, 0, 500, 0);
    ASSERT_NE(copy, nullptr);
    // Builds by hand the state of an undoable change: the original is marked removed and the copy
    // links back to it. Deleting the copy must clear the mark, or the original would stay hidden.
    original->undo_flags = kUndoRemoved;
    copy->undo_flags = kUndoCopy;
    copy->undo_link.undo_record = original;
    ASSERT_EQ(delete_part(copy, 0), 1);
    EXPECT_EQ(original->undo_flags, 0);
}

TEST_F(PartsTest, CopiesOwnOrShareTheirData)
{
    TrackRecord* a = add_part(0, 0, 0, 100, {{0, 0x90, 60, 100}, {50, 0xB0, 7, 90}});
    TrackRecord* own = copy_part_to(a, 1, 0, 1000, 0);
    // With share switch 0 the copy gets its own data block holding the same two events, so later
    // edits to one part don't reach the other.
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->data, a->data);
    EXPECT_EQ(own->flags & kRecordSharesData, 0);
    EXPECT_EQ(events_of(own->data).size(), 2u);
    EXPECT_EQ(events_of(own->data)[1].data2, 90);
    EXPECT_EQ(own->start, 1000);
    EXPECT_EQ(own->track_number, 1);
    EXPECT_EQ(LinkRecorder::chases.size(), 0u);
    // a shared copy of a time-locked part is refused
    a->flags88 |= kRecordTimeLocked;
    EXPECT_EQ(copy_part_to(a, 1, 0, 3000, 1), nullptr);
    a->flags88 = 0;
    // copying a track renumbers and answers null
    EXPECT_EQ(copy_part_to(get_track(0, 0), 1, 0, 0, 0), nullptr);
    // an unlinked copy
    TrackRecord* loose = copy_part(a, 0);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->next, nullptr);
    EXPECT_NE(loose->data, a->data);
    free_part(loose);
    TrackRecord* shared = copy_part(a, 1);
    EXPECT_EQ(shared->data, a->data);
    EXPECT_NE(shared->flags & kRecordSharesData, 0);
    free_part(shared);
    EXPECT_NE(block_of_payload(a->data)->purpose & kBlockInUse, 0) << "a sharing part frees no data";
}

TEST_F(PartsTest, CopyingOntoItselfAsksAndCancelChangesNothing)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    // Answer 1 cancels and 0 goes ahead. The part covers 0 to 1536, so a copy to 768 on the same
    // track would land inside it and triggers the question.
    LinkRecorder::answer = 1;
    EXPECT_EQ(copy_part_to(a, 0, 0, 768, 0), nullptr);
    EXPECT_EQ(paste_part_data(a, 0, 0, 768), 0);
    ASSERT_EQ(LinkRecorder::questions.size(), 2u);
    EXPECT_EQ(LinkRecorder::questions[0], text(kTextCopyOntoItself));
    EXPECT_EQ(chain_parts(0).size(), 1u);
    LinkRecorder::answer = 0;
    EXPECT_NE(copy_part_to(a, 0, 0, 768, 0), nullptr);
    // With this callback answering true the question is skipped and the copy goes through,
    // although the recorded answer is again cancel. The question count therefore stays at 3: two
    // cancelled, one accepted.
    arrangement_link.no_questions = [] { return true; };
    LinkRecorder::answer = 1;
    EXPECT_NE(copy_part_to(a, 0, 0, 100, 1), nullptr);
    EXPECT_EQ(LinkRecorder::questions.size(), 3u);
}

TEST_F(PartsTest, ACopyThatRunsOutOfBlocksLeavesNothingBehind)
{
    // Arrangement 1 is created but not selected, so arrangement 0 stays current while the copy
    // fails in the other one.
    ASSERT_EQ(create_arrangement(1), 1);
    add_track(1, kTrackClassMidi);
    std::vector<TestEvent> many;
    for (int i = 0; i < 200; ++i) many.push_back({i, 0x90, 60, 100});
    TrackRecord* a = add_part(1, 0, 0, 1000, many);
    FailingAllocator::budget = 0;
    // With no allocation budget left, this takes the remaining blocks out of the pool until
    // dummy_block signals that none is free.
    while (alloc_event_blocks(kPurposeFixed) != &dummy_block) {
    }
    // Cleared after draining the pool, so that the flag checked below can only come from the copy.
    out_of_memory = 0;
    EXPECT_EQ(copy_part_to(a, 0, 1, 5000, 0), nullptr);
    EXPECT_NE(out_of_memory.load(), 0);
    EXPECT_EQ(chain_parts(1), std::vector<TrackRecord*>{a}) << "not the current arrangement: the copy goes";
    out_of_memory = 0;
    EXPECT_EQ(copy_part(a, 0), nullptr);
    EXPECT_EQ(paste_part_data(a, 0, 1, 5000), 0);
    EXPECT_EQ(chain_parts(1), std::vector<TrackRecord*>{a});
}

TEST_F(PartsTest, PastingMergesACopyOfTheDataOntoTheTrack)
{
    TrackRecord* a = add_part(0, 0, 0, 100, {{5, 0x90, 61, 1}});
    ASSERT_EQ(paste_part_data(a, 3, 0, 4000), 1);
    // Pasting to track 3 created tracks 2 and 3, and count_tracks answers the last track number.
    EXPECT_EQ(count_tracks(0), 3);
    TrackRecord* placed = find_part_at(4000, 3, 0);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed->data, a->data);
    EXPECT_EQ(events_of(placed->data)[0].data1, 61);
    // a sequencer that places the data gets the merge or replace kind
    static int16_t kind;
    static PackedEvent* data;
    arrangement_link.place_part_data = [](int32_t, int32_t, int16_t, int16_t, PackedEvent* d, int16_t k, int16_t) {
        kind = k;
        data = d;
        // Answering 1 tells paste_part_data that the data was placed. The copied data then belongs
        // to the callback's side, which is why the test frees it after each paste.
        return int16_t{1};
    };
    arrangement_link.merge_recording = [] { return true; };
    ASSERT_EQ(paste_part_data(a, 1, 0, 0), 1);
    EXPECT_EQ(kind, kPlaceMerge);
    free_packed_data(block_of_payload(data));
    arrangement_link.merge_recording = [] { return false; };
    ASSERT_EQ(paste_part_data(a, 1, 0, 0), 1);
    EXPECT_EQ(kind, kPlaceReplace);
    free_packed_data(block_of_payload(data));
    // group parts have no data to paste
    a->flags |= kRecordGroupPart;
    EXPECT_EQ(paste_part_data(a, 1, 0, 0), 0);
    a->flags &= static_cast<uint8_t>(~kRecordGroupPart);
}

TEST_F(PartsTest, InsertTimeMovesEveryLaterPartOnce)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    TrackRecord* b = add_part(0, 1, 1000, 100);
    TrackRecord* c = add_part(0, 0, 2000, 100);
    // Inserts 5000 at position 1000. A part starting exactly there moves as well (1000 to 6000,
    // 2000 to 7000), while the one at 0 stays.
    ASSERT_EQ(insert_time(1000, 5000, 0), 1);
    EXPECT_EQ(a->start, 0);
    EXPECT_EQ(b->start, 6000);
    EXPECT_EQ(c->start, 7000);
    // The old start is kept for undo, together with the kUndoMoved flag.
    EXPECT_EQ(b->undo_link.undo_start, 1000);
    EXPECT_NE(b->undo_flags & kUndoMoved, 0);
    EXPECT_EQ(chain_parts(0), (std::vector<TrackRecord*>{a, b, c}));
    // The mark that keeps a part from being shifted twice in one pass must be cleared at the end,
    // or the next insert would pass over the part.
    EXPECT_EQ(b->flags69 & kRecordShiftDone, 0);
    // a shift past the largest position stops short of the tail sentinel
    ASSERT_EQ(insert_time(0, 0x7FFFFFF0, 0), 1);
    EXPECT_EQ(c->start, kTailSentinelStart - 1);
    EXPECT_EQ(chain_parts(0).back()->next->start, kTailSentinelStart);
}

TEST_F(PartsTest, ShiftingTrackPartsMovesThePartAndEveryLaterOne)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    TrackRecord* b = add_part(0, 0, 500, 100);
    TrackRecord* c = add_part(0, 0, 900, 100);
    TrackRecord* other = add_part(0, 1, 600, 100);
    // Moves b from 500 to 1500 and c from 900 to 1900. The part at 600 stays although it starts
    // later than b, because it lies on another track.
    ASSERT_EQ(shift_track_parts(b, 1000), 1);
    EXPECT_EQ(a->start, 0);
    EXPECT_EQ(b->start, 1500);
    EXPECT_EQ(c->start, 1900);
    EXPECT_EQ(other->start, 600);
    EXPECT_EQ(track_parts(get_track(0, 0)), (std::vector<TrackRecord*>{a, b, c}));
    EXPECT_EQ((b->flags | c->flags) & kRecordWorkMark, 0);
}

TEST_F(PartsTest, ReplacingDataReachesEverySharingPart)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    TrackRecord* b = copy_part_to(a, 1, 0, 500, 1);
    // A part on the same track as b but with data of its own, to show that sharing the data
    // decides who is changed, not the track.
    TrackRecord* c = add_part(0, 1, 900, 100);
    PackedEvent* old = a->data;
    PackedEvent* fresh = make_data({{0, 0x90, 40, 1}});
    ASSERT_EQ(replace_part_data(a, fresh), 1);
    EXPECT_EQ(a->data, fresh);
    EXPECT_EQ(b->data, fresh);
    EXPECT_NE(c->data, fresh);
    EXPECT_EQ(b->flags69 & kRecordShiftDone, 0);
    a->length = 4321;
    a->end_program = 9;
    // Replacing the data doesn't carry over fields such as length and end_program; this call
    // spreads them to the parts sharing a's data.
    copy_shared_fields(a);
    EXPECT_EQ(b->length, 4321);
    EXPECT_EQ(b->end_program, 9);
    EXPECT_NE(c->length, 4321);
    // The old data has no part left pointing to it after the replacement, and the test releases
    // it.
    free_packed_data(block_of_payload(old));
}

TEST_F(PartsTest, TheArrangementPlayersNextPartFollowsLinksAndUnlinks)
{
    // The next part is the earliest one still ahead of this position, so it changes as parts are
    // linked: none, then 3000, then 2000, and back to 3000 when that one is unlinked.
    LinkRecorder::play_position = 1000;
    TrackRecord* early = add_part(0, 0, 0, 100);
    EXPECT_EQ(LinkRecorder::next_part, nullptr) << "it starts before the play position";
    TrackRecord* late = add_part(0, 0, 3000, 100);
    EXPECT_EQ(LinkRecorder::next_part, late);
    TrackRecord* sooner = add_part(0, 1, 2000, 100);
    EXPECT_EQ(LinkRecorder::next_part, sooner);
    unlink_part(sooner);
    EXPECT_EQ(LinkRecorder::next_part, late);
    free_part(sooner);
    ASSERT_EQ(delete_part(late, 0), 1);
    EXPECT_EQ(LinkRecorder::next_part, nullptr);
    // Puts a wrong value in place on purpose. The resync must work it out anew: at 1000 the part
    // starting at 0 is behind, so the answer is null.
    LinkRecorder::next_part = early;
    resync_arrangement_player(0);
    EXPECT_EQ(LinkRecorder::next_part, nullptr);
    // From -10 the part at 0 lies ahead again and becomes the next one, this time with the player
    // running.
    LinkRecorder::play_position = -10;
    LinkRecorder::running = true;
    resync_arrangement_player(0);
    EXPECT_EQ(LinkRecorder::next_part, early);
    EXPECT_FALSE(rt_lock_held());
}

TEST_F(PartsTest, RestartingChasesOnlyInsideThePartAndInTheCurrentArrangement)
{
    TrackRecord* p = add_part(0, 0, 1000, 1000);
    struct Case {
        int32_t position;
        bool chases;
    };
    // The part runs from 1000 to 2000. At its very start no chase is needed, and from 1992 on, 8
    // or less before the end, none is made either; 1001 and 1991 are the outermost positions that
    // chase.
    for (Case c : {Case{1000, false}, Case{1001, true}, Case{1991, true}, Case{1992, false}}) {
        LinkRecorder::chases.clear();
        LinkRecorder::play_position = c.position;
        p->flags |= kRecordStopped;
        restart_part_playback(p);
        EXPECT_EQ(p->flags & kRecordStopped, 0);
        EXPECT_EQ(LinkRecorder::chases.size(), c.chases ? 1u : 0u) << c.position;
        if (c.chases) {
            EXPECT_EQ(LinkRecorder::chases[0].second, 1000);
        }
    }
    LinkRecorder::chases.clear();
    p->flags |= kRecordStopped;
    // With another arrangement current the call leaves the part alone, so even the stopped flag
    // stays set.
    current_arrangement = 1;
    restart_part_playback(p);
    EXPECT_NE(p->flags & kRecordStopped, 0);
    EXPECT_TRUE(LinkRecorder::chases.empty());
    current_arrangement = 0;
}

TEST_F(PartsTest, CyclePlayersAreRebuiltForPartsInsideTheLocators)
{
    static int rebuilds;
    rebuilds = 0;
    LinkRecorder::play_position = 10000; // no part becomes the arrangement player's next
    arrangement_link.cycle_on = [] { return true; };
    arrangement_link.left_locator = [] { return int32_t{1000}; };
    arrangement_link.right_locator = [] { return int32_t{2000}; };
    arrangement_link.rebuild_cycle_players = [] { ++rebuilds; };
    TrackRecord* outside = add_part(0, 0, 3000, 100);
    // Covers 900 to 1100, so it starts before the left locator but reaches into the cycle from
    // 1000 to 2000. Overlap counts, not just the start.
    TrackRecord* covering = add_part(0, 0, 900, 200);
    TrackRecord* inside = add_part(0, 1, 1500, 100);
    // Reset again so that only the sync_part_player calls below are counted, not anything done
    // while the parts were added.
    rebuilds = 0;
    sync_part_player(outside);
    EXPECT_EQ(rebuilds, 0);
    sync_part_player(covering);
    sync_part_player(inside);
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(PartsTest, FindRecordingPartAnswersTheHeldPartAtOrAfterThePosition)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    TrackRecord* b = add_part(0, 0, 500, 100);
    TrackRecord* c = add_part(0, 1, 900, 100);
    for (TrackRecord* p : {a, b, c}) {
        p->edit_slot = 4;
        p->flags |= kRecordInEditSlot;
    }
    // c gets a different slot, so the searches for slot 4 must pass over it even when it is the
    // only part near the position.
    c->edit_slot = 5;
    // The end of a part decides: a starts before 50 but runs to 100, so it still matches. At 200
    // it is over and b is the answer.
    EXPECT_EQ(find_recording_part(first_part(0), 4, 50), a);
    EXPECT_EQ(find_recording_part(first_part(0), 4, 200), b);
    EXPECT_EQ(find_recording_part(first_part(0), 4, 9000), b) << "none after: the last seen";
    EXPECT_EQ(find_recording_part(first_part(0), 6, 0), nullptr);
    for (TrackRecord* p : {a, b, c}) p->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
}

TEST_F(PartsTest, ShiftedSlotEventsMergeIntoTheTargetListInOrder)
{
    ASSERT_EQ(init_node_pool(), 1);
    // alloc_edit_slot writes the number of the slot it picked back into its argument, so the two
    // variables differ afterwards.
    int16_t to = 1, from = 1;
    ASSERT_NE(alloc_edit_slot(&to), nullptr);
    ASSERT_NE(alloc_edit_slot(&from), nullptr);
    TrackRecord* held = add_part(0, 0, 0, 100000);
    held->edit_slot = static_cast<uint8_t>(to);
    held->flags |= kRecordInEditSlot;
    get_edit_list(to)->part = held;
    auto add = [](int16_t slot, int32_t position, uint8_t data1) {
        EventNode* n = new_event_node();
        // Only three fields are set below, so the rest must be zero; a stray kNodeSelected bit
        // would make the later flag check meaningless.
        std::memset(n, 0, sizeof *n);
        n->position = position;
        n->status = 0x90;
        n->data1 = data1;
        insert_event_before(get_list_tail(slot), n); // added in ascending order
    };
    for (int32_t p : {100, 300, 500}) add(to, p, 1);
    for (int32_t p : {0, 250, 400}) add(from, p, 2);
    // Adds 100 to the source positions, so 0, 250 and 400 become 100, 350 and 500. At equal
    // positions the moved event goes behind the one already there, and it takes over the target's
    // part and is selected.
    ASSERT_EQ(shift_slot_events(to, from, 100), 1);
    std::vector<std::pair<int32_t, int>> seen;
    for (EventNode* n = get_edit_list(to)->next; n != get_list_tail(to); n = n->next) {
        seen.emplace_back(n->position, n->data1);
        if (n->data1 == 2) {
            EXPECT_EQ(n->part, held);
            EXPECT_NE(n->flags & kNodeSelected, 0);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int>>{{100, 1}, {100, 2}, {300, 1}, {350, 2}, {500, 1}, {500, 2}}));
    // The nodes were moved, not copied, so the source list is empty: its head is followed directly
    // by its tail.
    EXPECT_EQ(get_edit_list(from)->next, get_list_tail(from));
    held->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
    free_nodes_between(get_edit_list(to), get_list_tail(to));
    free_edit_slot(to);
    free_edit_slot(from);
}

TEST_F(PartsTest, UnlinkingARecordingPartHandsItsSlotToThePartBefore)
{
    TrackRecord* a = add_part(0, 0, 0, 100);
    TrackRecord* b = add_part(0, 0, 500, 100);
    int16_t slot = 0;
    ASSERT_NE(alloc_edit_slot(&slot), nullptr);
    ASSERT_GE(slot, 0);
    EditSlotRecord* record = edit_slot_table.slots[slot];
    ASSERT_NE(record->player, nullptr);
    // Makes b the part being recorded in this slot by hand, in both places that refer to it.
    // Unlinking has to redirect the two, or the slot would keep pointing at a part outside the
    // chain.
    record->recording[0] = b;
    record->head.part = b;
    unlink_part(b);
    EXPECT_EQ(record->recording[0], a);
    EXPECT_EQ(record->head.part, a);
    EXPECT_EQ(a->edit_slot, slot);
    EXPECT_EQ(track_parts(get_track(0, 0)), std::vector<TrackRecord*>{a});
    unlink_part(b); // a second unlink does nothing
    EXPECT_EQ(chain_parts(0), std::vector<TrackRecord*>{a});
    free_part(b);
    EXPECT_EQ(b->prev, reinterpret_cast<TrackRecord*>(~uintptr_t{0})) << "a freed record is marked";
    // The slot number is taken off a before the slot is freed, so the part doesn't refer to a slot
    // that is no longer in use.
    a->edit_slot = kNoEditSlot;
    free_edit_slot(slot);
}
