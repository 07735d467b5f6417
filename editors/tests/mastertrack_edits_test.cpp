/*
 * Exercises the edits on an open working copy of the tempo map: inserting, moving, copying,
 * shifting and repeating events, plus undo, marker notes and reopening. Each test starts from a
 * map with one tempo and one 4/4 signature at position 0, adds events through the fixture, and
 * then compares positions, values or names. Positions are ticks with 384 to a quarter note, so a
 * 4/4 bar is 1536 and a 3/4 bar 1152. An undo returns to the last begun step, so tests begin a new
 * one before the edit they want to take back.
 */
#include <gtest/gtest.h>

#include "editors/tempo/mastertrack_edits.h"
#include "editors/tests/mastertrack_fixture.h"
#include "shell/commands/clipboards.h"

namespace {

class MastertrackEditsTest : public MastertrackTest {
protected:
    void SetUp() override
    {
        MastertrackTest::SetUp();
        // Signature values hold the beats in the high byte and the note value in the low one: 1028
        // is 0x0404, or 4/4. Tempos are in thousandths of a bpm, so 120000 is 120 bpm.
        map({{0, kMtTempo, 120000}, {0, kMtSignature, 1028}});
        open();
        mastertrack_begin_step(st());
    }
    void TearDown() override
    {
        // The clipboard and the marker notes outlive a single test, so both are emptied before the
        // base class tears down; otherwise the next test could paste this one's events.
        clip_register(1, 0, nullptr, nullptr, nullptr);
        mastertrack_free_marker_notes();
        MastertrackTest::TearDown();
    }
    EventNode* add(int32_t position, uint8_t type, int32_t value, const char* name = nullptr)
    {
        return mastertrack_insert_event(st(), position, type, value, name);
    }
    // Type 0 matches events of every type, which lets a test check the order of the whole list.
    std::vector<int32_t> positions(uint8_t type)
    {
        std::vector<int32_t> out;
        for (EventNode* n = mastertrack_first(list(), type); n != nullptr; n = mastertrack_next(n, type)) out.push_back(n->position);
        return out;
    }
    std::string name_of(const EventNode* n)
    {
        // One more than the name limit, for the terminating zero. A negative result means the
        // event has no name, which is kept apart from an empty one.
        char text[kMarkerNameChars + 1];
        return mastertrack_event_name(n, text) < 0 ? "<none>" : text;
    }
};

TEST_F(MastertrackEditsTest, InsertAtZeroIsRefusedAndOnAnExistingTempoReplacesIt)
{
    EXPECT_EQ(add(0, kMtTempo, 90000), nullptr);
    EXPECT_EQ(add(-50, kMtSignature, 0x0304), nullptr);
    ASSERT_NE(add(1536, kMtTempo, 90000), nullptr);
    ASSERT_NE(add(1536, kMtTempo, 400000), nullptr);  // clamped to 250 bpm
    ASSERT_NE(add(3072, kMtTempo, 1000), nullptr);    // and to 30 bpm
    EXPECT_EQ(events(kMtTempo),
              (std::vector<MtEntry>{{0, kMtTempo, 120000}, {1536, kMtTempo, kMtMaxTempo}, {3072, kMtTempo, kMtMinTempo}}));
    // The first tempo and the first signature anchor the map, so neither deleting nor moving them
    // succeeds.
    EXPECT_EQ(mastertrack_delete_event(st(), mastertrack_first(list(), kMtTempo), true), 0);
    EXPECT_EQ(mastertrack_move_event(st(), mastertrack_first(list(), kMtSignature), 768), nullptr);
    EXPECT_EQ(positions(kMtSignature), std::vector<int32_t>{0});
}

TEST_F(MastertrackEditsTest, SignaturesSnapToBarsAndLaterOnesKeepTheirWholeBars)
{
    // 6144 is four 4/4 bars, already on a bar line.
    ASSERT_NE(add(6144, kMtSignature, 1028), nullptr);
    // 3/4 at 2000 lands on the 4/4 bar line 1536; the 4/4 three bars later moves to
    // 1536 + 3 x 1152.
    EventNode* three = add(2000, kMtSignature, 0x0304);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->position, 1536);
    EXPECT_EQ(positions(kMtSignature), (std::vector<int32_t>{0, 1536, 4992}));
}

TEST_F(MastertrackEditsTest, ChangingTheFirstSignatureShiftsLaterSignaturesButNotTempos)
{
    add(3 * 1536, kMtSignature, 0x0608);  // three 4/4 bars
    add(3 * 1536 + 2 * 1152, kMtSignature, 1028);
    add(5000, kMtTempo, 100000);
    // Closes off the inserts above, so the undo below takes back only the signature change.
    mastertrack_begin_step(st());
    EXPECT_TRUE(mastertrack_set_value(st(), mastertrack_first(list(), kMtSignature), 0x0304));
    EXPECT_EQ(positions(kMtSignature), (std::vector<int32_t>{0, 3 * 1152, 3 * 1152 + 2 * 1152}));
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 5000}));
    // Setting the value it already has reports no change.
    EXPECT_FALSE(mastertrack_set_value(st(), mastertrack_first(list(), kMtSignature), 0x0304));
    mastertrack_undo(st());
    // The undo restores the shifted signatures along with the changed one: 4608 and 6912 again.
    EXPECT_EQ(positions(kMtSignature), (std::vector<int32_t>{0, 3 * 1536, 3 * 1536 + 2 * 1152}));
}

TEST_F(MastertrackEditsTest, MovingASignatureOntoZeroLosesIt)
{
    EventNode* s = add(1536, kMtSignature, 0x0304);
    // The signature is taken out before the new place is refused, so it is gone from the list
    // afterwards and s must not be used again.
    EXPECT_EQ(mastertrack_move_event(st(), s, 700), nullptr);  // snaps to 0: refused
    EXPECT_EQ(positions(kMtSignature), std::vector<int32_t>{0});
    EventNode* t = add(1536, kMtTempo, 100000);
    t->flags |= kMtSelected;
    // Tempos do not snap to bars, so 2000 stays as given. The selection flag carries over to the
    // returned node, which is the one to use from here on.
    EventNode* moved = mastertrack_move_event(st(), t, 2000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved->flags & kMtSelected, 0);
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 2000}));
}

TEST_F(MastertrackEditsTest, TimeMarkersKeepTheirTimeAndPositionMarkersTheirPosition)
{
    EventNode* pos = add(3072, kMtPositionMarker, 0, "verse");
    EventNode* time = add(3072, kMtTimeMarker, 0, "hit");
    EventNode* later = add(4608, kMtPositionMarker, 0);
    ASSERT_TRUE(pos && time && later);
    st()->modified = 1;
    mastertrack_refresh(st());
    // Time runs at 1920 units a second: 3072 ticks are 8 quarters, 4 seconds at 120 bpm, hence
    // 7680.
    EXPECT_EQ(mt_time(time), 7680);
    EXPECT_EQ(mt_time(pos), 7680);
    // Halving the tempo from 1536 on: the time marker moves to half the ticks after 1536 and
    // passes nothing; then doubling the tempo before it moves it past the position marker.
    mastertrack_begin_step(st());
    EventNode* slow = mastertrack_add_event(st(), 1536, kMtTempo, 60000, nullptr);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(mt_time(time), 7680);
    // The first 1536 ticks still take 3840 units, leaving 2 seconds; at 60 bpm those are 2
    // quarters, or 768 ticks.
    EXPECT_EQ(time->position, 1536 + 768);
    EXPECT_EQ(pos->position, 3072);
    EXPECT_EQ(mt_time(pos), 3840 + 7680);
    mastertrack_change_value(st(), slow, 240000);
    EXPECT_EQ(mt_time(time), 7680);
    // At 240 bpm the same 2 seconds hold 8 quarters, 3072 ticks, which puts the marker at 4608
    // beside the last position marker.
    EXPECT_EQ(time->position, 1536 + 4 * 768);
    EXPECT_EQ(positions(0), (std::vector<int32_t>{0, 0, 1536, 3072, 4608, 4608}));
    EXPECT_EQ(name_of(time), "hit");
}

TEST_F(MastertrackEditsTest, MarkerNamesAreCutTo17AndCopiedPairsGetAFreshId)
{
    EventNode* a = add(1536, kMtPositionMarker, 0, "a name longer than seventeen");
    EventNode* b = add(1536, kMtTimeMarker, 0, "b");
    EventNode* single = add(3072, kMtPositionMarker, 0);
    EXPECT_EQ(name_of(a), "a name longer tha");
    EXPECT_EQ(name_of(single), "");
    EXPECT_EQ(mastertrack_free_link_id(list()), 1);
    // Two markers form a pair when they share a link id other than 0.
    set_mt_link_id(a, 1);
    set_mt_link_id(b, 1);
    set_mt_link_id(single, 2);
    EXPECT_EQ(mastertrack_partner(list(), a), b);
    EXPECT_EQ(mastertrack_free_link_id(list()), 3);

    a->flags |= kMtSelected;
    b->flags |= kMtSelected;
    mastertrack_copy_to_clipboard(st());
    EXPECT_EQ(mastertrack_paste_at(st(), 6144), 6144);
    EventNode* pa = mastertrack_last(list(), kMtPositionMarker);
    EventNode* pb = mastertrack_last(list(), kMtTimeMarker);
    // Ids 1 and 2 are taken, so the pasted pair shares 3 and cannot be confused with its
    // originals.
    EXPECT_EQ(mt_link_id(pa), 3);
    EXPECT_EQ(mt_link_id(pb), 3);
    EXPECT_EQ(name_of(pa), "a name longer tha");

    // Without this, b would still be selected and the whole pair would be copied again.
    mastertrack_deselect_all(st(), 0);
    a->flags |= kMtSelected;  // one of the pair alone
    mastertrack_copy_to_clipboard(st());
    mastertrack_paste_at(st(), 9216);
    // A marker copied without its partner loses its link, while the original pair stays joined.
    EXPECT_EQ(mt_link_id(mastertrack_last(list(), kMtPositionMarker)), 0);
    EXPECT_EQ(mastertrack_partner(list(), a), b);
}

TEST_F(MastertrackEditsTest, PastingOnlySignaturesEndsAfterTheLastPastedBar)
{
    EventNode* s = add(1536, kMtSignature, 0x0304);
    s->flags |= kMtSelected;
    mastertrack_copy_to_clipboard(st());
    // The target lies four 3/4 bars after 1536, so it is on a bar line. The result is the end of
    // the pasted 3/4 bar, where a following paste could go on.
    EXPECT_EQ(mastertrack_paste_at(st(), 6144), 6144 + 1152);
    EXPECT_EQ(positions(kMtSignature), (std::vector<int32_t>{0, 1536, 6144}));
    clip_register(1, 0, nullptr, nullptr, nullptr);
    // With nothing registered on the clipboard, paste returns -1.
    EXPECT_EQ(mastertrack_paste_at(st(), 0), -1);
}

TEST_F(MastertrackEditsTest, ShiftMovesTheSelectionAndClearsTemposInItsWay)
{
    EventNode* a = add(1536, kMtTempo, 100000);
    EventNode* b = add(3072, kMtTempo, 90000);
    add(4608, kMtTempo, 80000);  // unselected, in the shifted span [1536 + 1536, 3072 + 1536)
    add(4700, kMtTempo, 70000);
    a->flags |= kMtSelected;
    b->flags |= kMtSelected;
    // The shifted tempo b lands on 4608 and takes the place of the one there; the tempo at 4700
    // lies beyond the move and stays.
    EXPECT_TRUE(mastertrack_shift_selection(st(), 1536, false));
    EXPECT_EQ(events(kMtTempo), (std::vector<MtEntry>{{0, kMtTempo, 120000}, {3072, kMtTempo, 100000},
                                                      {4608, kMtTempo, 90000}, {4700, kMtTempo, 70000}}));
    EXPECT_EQ(mastertrack_count_selected(st(), kMtTempo), 2);
    mastertrack_begin_step(st());
    // The last argument keeps the originals: 3072 and 4608 remain, with copies 768 ticks earlier
    // at 2304 and 3840.
    EXPECT_TRUE(mastertrack_shift_selection(st(), -768, true));
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 2304, 3072, 3840, 4608, 4700}));
    mastertrack_undo(st());
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 3072, 4608, 4700}));
}

TEST_F(MastertrackEditsTest, RepeatCopiesTheRangeCountTimes)
{
    add(384, kMtTempo, 100000);
    add(768, kMtTempo, 90000);
    // The range includes the tempo at 0, so each copy opens with one, at 1536 and at 3072.
    mastertrack_repeat_range(st(), 0, 1536, 1536, 2);
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 384, 768, 1536, 1920, 2304, 3072, 3456, 3840}));
    // The end is exclusive: the tempo at 3072 survives.
    EXPECT_EQ(mastertrack_delete_range(st(), 1536, 3072, kMtTempo, false), true);
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 384, 768, 3072, 3456, 3840}));
}

TEST_F(MastertrackEditsTest, CommandsCutPasteUndoAndSelectAll)
{
    add(1536, kMtTempo, 100000)->flags |= kMtSelected;
    EXPECT_EQ(mastertrack_command(st(), 2), 1);  // cut
    EXPECT_EQ(positions(kMtTempo), std::vector<int32_t>{0});
    // The map itself follows the edit at once, not just the working copy.
    EXPECT_EQ(map_entries().size(), 2u);
    // Only the cut is undone, although the test began no step after adding the tempo, so the
    // command begins its own.
    EXPECT_EQ(mastertrack_command(st(), 1), 1);  // undo
    EXPECT_EQ(positions(kMtTempo), (std::vector<int32_t>{0, 1536}));
    EXPECT_EQ(map_entries().size(), 3u);
    EXPECT_EQ(mastertrack_command(st(), 38), 1);
    EXPECT_EQ(mastertrack_count_selected(st(), 0), 3);
    EXPECT_EQ(mastertrack_command(st(), 5), 1);  // the two at 0 stay
    EXPECT_EQ(positions(0), (std::vector<int32_t>{0, 0}));
    // An unknown command number returns 0.
    EXPECT_EQ(mastertrack_command(st(), 99), 0);
}

TEST_F(MastertrackEditsTest, MarkerNotesFollowTheMarkersAndTheirTemplates)
{
    add(1536, kMtPositionMarker, 0);
    add(3072, kMtTimeMarker, 0);
    mastertrack_rebuild_marker_notes(st());
    ASSERT_GE(marker_notes_slot, 0);
    std::vector<std::pair<int32_t, int>> notes;
    // The list has a node at both ends that carries no note: the walk starts after the first and
    // stops before the last.
    for (EventNode* n = get_edit_list(marker_notes_slot)->next; n->next != nullptr; n = n->next)
        notes.emplace_back(n->position, n->data1);
    // Position markers play note 45 and time markers note 46.
    EXPECT_EQ(notes, (std::vector<std::pair<int32_t, int>>{{1536, 45}, {3072, 46}}));
    EXPECT_NE(get_edit_list(marker_notes_slot)->next->flags & 0x0100, 0);  // muted while the switch is off
}

}  // namespace

namespace {

TEST_F(MastertrackEditsTest, MarkersAndTheirNamesSurviveClosingAndOpeningAgain)
{
    add(1536, kMtPositionMarker, 0, "intro");
    add(3072, kMtTimeMarker, 0, "drop");
    st()->modified = 1;
    mastertrack_refresh(st());
    // Closing with 1 keeps the edits and with 0 drops them. The nodes are looked up afresh after
    // reopening, because the earlier ones belonged to the closed copy.
    mastertrack_close_working_copy(st(), 1);
    EXPECT_TRUE(mastertrack_open_working_copy(st()));
    EventNode* p = mastertrack_first(list(), kMtPositionMarker);
    EventNode* t = mastertrack_first(list(), kMtTimeMarker);
    ASSERT_TRUE(p != nullptr && t != nullptr);
    EXPECT_EQ(p->position, 1536);
    EXPECT_EQ(t->position, 3072);
    EXPECT_EQ(name_of(p), "intro");
    EXPECT_EQ(name_of(t), "drop");
    EXPECT_EQ(events(kMtTempo).size(), 1u);
    // A discard leaves the records as they were.
    mastertrack_delete_event(st(), p, true);
    mastertrack_close_working_copy(st(), 0);
    mastertrack_open_working_copy(st());
    EXPECT_EQ(positions(kMtPositionMarker), std::vector<int32_t>{1536});
}

}  // namespace
