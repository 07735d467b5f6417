// Arrangement undo kept in the records: a removed track comes back and goes again, pasted
// parts hide and show, an edited part's ghosts keep or follow the edit as asked, a move is
// undone and redone, and commit makes the step final.

#include <vector>
#include "editors/arrangement/arrangement_undo.h"
#include "shell/commands/clipboards.h"
#include "song/tests/arrangement_fixture.h"

namespace {

// One step of undo lives in the records themselves: flags hide one state and show the other, and
// toggle_arrangement_undo changes between them, so the same call serves undo and redo. A case
// records a change, toggles, and compares what is visible with the whole chain, which also
// contains hidden records. commit_arrangement_undo ends the step by deleting what is hidden at
// that moment and clearing the flags. SetUp opens a step on two MIDI tracks. TearDown empties
// clipboard entry 0, which holds the step, before the arrangement goes.
class ArrangementUndoTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        ASSERT_EQ(create_arrangement(0), 1);
        select_arrangement(0);
        add_track(0, kTrackClassMidi, "One");
        add_track(0, kTrackClassMidi, "Two");
        start_arrangement_undo_step();
    }
    void TearDown() override
    {
        clip_register(0, 0, nullptr, nullptr, nullptr);
        ArrangementTest::TearDown();
    }
    static int visible_tracks()
    {
        int n = 0;
        // Tracks stand together at the front of the list, so the walk ends at the first record
        // that is not a track.
        for (TrackRecord* r = head_of_arrangement(0)->next; is_track_record(r); r = r->next)
            if (!is_hidden_record(r)) ++n;
        return n;
    }
    static std::vector<TrackRecord*> visible_parts()
    {
        std::vector<TrackRecord*> out;
        for (TrackRecord* p : chain_parts(0))
            if (!is_hidden_record(p)) out.push_back(p);
        return out;
    }
    // A part that shares the data of `of`, placed at start on the same track.
    static TrackRecord* ghost_of(TrackRecord* of, int32_t start)
    {
        TrackRecord* g = alloc_track();
        *g = *of;
        // The struct copy has also taken over the links of the source. They are cleared before
        // set_part_track puts the new record into the chains, or it would point at the neighbours
        // of the source.
        g->next = g->prev = g->part_back = g->part_next = nullptr;
        g->flags |= kRecordSharesData;
        g->start = start;
        set_part_track(g, 0, of->track_number, start);
        renumber_tracks(0);
        return g;
    }
    static uint8_t first_pitch(const TrackRecord* p) { return events_of(p->data).at(0).data1; }
    // Writes straight into the event data, so every record that shares this data changes with it.
    static void edit_in_place(TrackRecord* p, uint8_t pitch) { p->data->data1 = pitch; }
};

TEST_F(ArrangementUndoTest, ARemovedTrackReturnsWithItsPartsAndGoesAgainOnRedoAndCommitDeletesIt)
{
    TrackRecord* two = get_track(1, 0);
    TrackRecord* part = add_part(0, 1, 0, 1536);
    // Hides the track and its parts without freeing them, which is what lets the first toggle
    // bring back the same records.
    remove_for_undo(two);
    EXPECT_EQ(visible_tracks(), 1);
    EXPECT_TRUE(visible_parts().empty());

    toggle_arrangement_undo();
    EXPECT_EQ(visible_tracks(), 2);
    EXPECT_EQ(get_track(1, 0), two);
    ASSERT_EQ(visible_parts(), std::vector<TrackRecord*>{part});
    // Parts that return through undo come back selected.
    EXPECT_NE(part->flags & kRecordSelected, 0);

    toggle_arrangement_undo();
    EXPECT_EQ(visible_tracks(), 1);
    EXPECT_TRUE(visible_parts().empty());

    // The track is hidden at this point, so the commit deletes it and its part for good. Neither
    // two nor part may be used afterwards.
    EXPECT_EQ(commit_arrangement_undo(two), 1);
    EXPECT_NE(get_track(0, 0), nullptr);
    EXPECT_EQ(get_track(1, 0), nullptr);
    EXPECT_TRUE(chain_parts(0).empty());
    // The remaining records must carry no undo flags, or the next step would take them for its
    // own. The loop stops before the last record of the list.
    for (TrackRecord* r = head_of_arrangement(0)->next; r->next != nullptr; r = r->next) EXPECT_EQ(r->undo_flags, 0);
}

TEST_F(ArrangementUndoTest, PastedPartsHideOnUndoShowOnRedoAndGoWhenCommittedHidden)
{
    TrackRecord* kept = add_part(0, 0, 0, 1536);
    TrackRecord* pasted = add_part(0, 0, 1536, 1536);
    // Going by its effect, this records a part the step has added: the first toggle turns it to
    // kUndoRemoved and hides it, the second turns it back to kUndoAdded.
    mark_part_removed(pasted);
    toggle_arrangement_undo();
    EXPECT_EQ(pasted->undo_flags & kUndoStepFlags, kUndoRemoved);
    EXPECT_EQ(visible_parts(), std::vector<TrackRecord*>{kept});
    toggle_arrangement_undo();
    EXPECT_EQ(pasted->undo_flags & kUndoStepFlags, kUndoAdded);
    EXPECT_EQ(visible_parts().size(), 2u);
    // The third toggle leaves the part hidden, so the commit removes it from the chain. Committed
    // while visible, it would have stayed.
    toggle_arrangement_undo();
    commit_arrangement_undo(kept);
    EXPECT_EQ(chain_parts(0), std::vector<TrackRecord*>{kept});
    EXPECT_EQ(kept->undo_flags, 0);
}

TEST_F(ArrangementUndoTest, TheRecordersHandTheirRecordToTheUndoClipboard)
{
    TrackRecord* part = add_part(0, 0, 0, 1536);
    // The step opened in SetUp already occupies the entry. Recording a change then stores the
    // address of the record in it as an integer.
    EXPECT_EQ(clip_kind(0), kUndoClipKind);
    mark_part_removed(part);
    EXPECT_EQ(internal_clipboard(0).data, reinterpret_cast<intptr_t>(part));
    // a new step releases the old one, which commits it: the added part stays, unmarked
    start_arrangement_undo_step();
    EXPECT_EQ(part->undo_flags, 0);
    EXPECT_EQ(arrangement_last_command, kCommandUndoStep);
}

TEST_F(ArrangementUndoTest, AGhostKeepsTheOldEventsUnderCopyForUndoAndFollowsUnderTheFollowingCopy)
{
    // Both records start with pitch 60 in shared data. After the edit to 72 the ghost still plays
    // 60 under the plain copy and 72 under the following one.
    struct Case {
        bool following;
        uint8_t ghost_after_edit;
    };
    for (const Case c : {Case{false, 60}, Case{true, 72}}) {
        SCOPED_TRACE(c.following);
        TrackRecord* part = add_part(0, 0, 0, 1536);
        TrackRecord* ghost = ghost_of(part, 3072);
        // The copy has to be made before the edit, because edit_in_place overwrites the shared
        // data.
        ASSERT_EQ(c.following ? copy_for_undo_following(part) : copy_for_undo(part), 1);
        edit_in_place(part, 72);
        EXPECT_EQ(first_pitch(part), 72);
        EXPECT_EQ(first_pitch(ghost), c.ghost_after_edit);
        // The undo copy is a third record in the chain, but a hidden one.
        EXPECT_EQ(visible_parts().size(), 2u);

        toggle_arrangement_undo();
        EXPECT_EQ(first_pitch(part), 60);
        // Undo brings both back to 60 in either case. The difference between the two kinds of copy
        // shows again only after redo.
        EXPECT_EQ(first_pitch(ghost), 60);
        EXPECT_EQ(visible_parts().size(), 2u);
        toggle_arrangement_undo();
        EXPECT_EQ(first_pitch(part), 72);
        EXPECT_EQ(first_pitch(ghost), c.ghost_after_edit);

        commit_arrangement_undo(part);
        EXPECT_EQ(chain_parts(0).size(), 2u) << "the undo copy is gone";
        EXPECT_EQ(first_pitch(part), 72);
        // Empties the track and opens a new step, so that the second case starts like the first.
        // The ghost is deleted before the part whose data it shares.
        delete_part(ghost, 0);
        delete_part(part, 0);
        start_arrangement_undo_step();
    }
}

TEST_F(ArrangementUndoTest, AFollowingCopyOfAGhostBacksUpTheDataOwnerOnce)
{
    TrackRecord* part = add_part(0, 0, 0, 1536);
    TrackRecord* ghost = ghost_of(part, 3072);
    ASSERT_EQ(copy_for_undo_following(part), 1);
    // This count already includes the hidden backup. The two calls that follow report success but
    // add no record, whether asked through the ghost or through the part itself.
    const size_t records = chain_parts(0).size();
    EXPECT_EQ(copy_for_undo_following(ghost), 1);
    EXPECT_EQ(copy_for_undo_following(part), 1);
    EXPECT_EQ(chain_parts(0).size(), records);
}

TEST_F(ArrangementUndoTest, ACopyIsRefusedWhileARecordWithTheSameDataIsOpenInAnEditor)
{
    TrackRecord* part = add_part(0, 0, 0, 1536);
    TrackRecord* ghost = ghost_of(part, 3072);
    // Only the ghost is open, yet copying the part is refused too, since both records use the same
    // event data.
    ghost->flags |= kRecordInEditSlot;
    EXPECT_EQ(copy_for_undo(part), 0);
    EXPECT_EQ(copy_for_undo_following(part), 0);
    ghost->flags &= uint8_t(~kRecordInEditSlot);
}

TEST_F(ArrangementUndoTest, UndoingAMovePutsThePartBackAndRedoMovesItAgain)
{
    TrackRecord* part = add_part(0, 0, 768, 1536);
    // Has to come before the move, which overwrites the start and the track number that undo
    // needs.
    remember_position_for_undo(part);
    move_part(part, 1, 0, 4608);
    toggle_arrangement_undo();
    EXPECT_EQ(part->start, 768);
    EXPECT_EQ(part->track_number, 0);
    toggle_arrangement_undo();
    EXPECT_EQ(part->start, 4608);
    EXPECT_EQ(part->track_number, 1);
    // Checks the chain of the track as well: the part must be linked under track 1 and not just
    // carry its number.
    EXPECT_EQ(track_parts(get_track(1, 0)), std::vector<TrackRecord*>{part});
}

TEST_F(ArrangementUndoTest, TheTempoMapCopyComesBackBlockByBlock)
{
    EventBlock* map = alloc_event_blocks(kPurposeTempoMap);
    ASSERT_NE(map, nullptr);
    EventBlock* second = next_event_block(map);
    // One byte is set in each of the two blocks, so a copy that took only the first block would
    // fail on the 22.
    map->payload[0] = 11;
    second->payload[5] = 22;
    // The table holds the address of the payload and not of the block, so block_of_payload is
    // needed below to get back to the chain.
    arrangement_table.tempo_maps[0] = map->payload;
    ASSERT_EQ(copy_tempo_map_for_undo(0, kSpareTempoMap), 1);
    uint8_t* copy = arrangement_table.tempo_maps[kSpareTempoMap];
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, map->payload);
    EXPECT_EQ(copy[0], 11);
    EXPECT_EQ(block_of_payload(copy)->forward->payload[5], 22);
    toggle_arrangement_undo();
    // Undo exchanges the two table entries and leaves the contents alone. The commit afterwards
    // empties the spare entry, so the copy remains as the map in use.
    EXPECT_EQ(arrangement_table.tempo_maps[0], copy);
    EXPECT_EQ(arrangement_table.tempo_maps[kSpareTempoMap], map->payload);
    commit_arrangement_undo(get_track(0, 0));
    EXPECT_EQ(arrangement_table.tempo_maps[kSpareTempoMap], nullptr);
}


TEST_F(ArrangementUndoTest, ACommitThatDeletesARemovedTrackEndsThereWithoutReportingTheStepsEnd)
{
    // Static, because a lambda without captures can reach it, while an ordinary local would have
    // to be captured.
    static int reports;
    const auto kept = arrangement_link.notify_association;
    arrangement_link.notify_association = [](int16_t, int16_t bits, TrackRecord*) {
        if (bits == 0x4000) ++reports;
    };
    // The case without removal runs first, since the other one deletes track 1 for good and a
    // further pass would not find it.
    for (bool remove : {false, true}) {
        reports = 0;
        TrackRecord* two = get_track(1, 0);
        ASSERT_NE(two, nullptr);
        add_part(0, 1, 0, 1536);
        if (remove)
            remove_for_undo(two);
        EXPECT_EQ(commit_arrangement_undo(get_track(0, 0)), 1);
        // The 0x4000 notice is sent when the commit runs to its end. Deleting a removed track ends
        // it earlier, so no notice is counted then.
        EXPECT_EQ(reports, remove ? 0 : 1) << remove;
        EXPECT_EQ(get_track(1, 0) == nullptr, remove);
        EXPECT_EQ(get_track(0, 0)->track_number, 0) << "the tracks are renumbered all the same";
        start_arrangement_undo_step();
    }
    arrangement_link.notify_association = kept;
}

}  // namespace
