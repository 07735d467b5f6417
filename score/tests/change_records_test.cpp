// The change set of the score window: which level wins, how ranges and staff masks grow,
// that an empty set repaints nothing and a symbol's change only its box, that a range change
// lays the changed notes out again and reports the part, and that the Delete command removes
// the selected notes with their events in one undo step.

#include "editors/functions/event_edits.h"
#include "score/refresh.h"
#include "score/tests/editing_fixture.h"

namespace arrtest {
namespace {

constexpr int32_t kBar = 1536;

class ChangeRecords : public EditingFixture {};

TEST_F(ChangeRecords, TheLowestLevelWinsAndRangeRequestsWidenOneRange)
{
    ASSERT_NE(open_notes(4, {{0, 60, 384}}), nullptr);
    scoreDrag.tickDelta = 99;
    reset_changes();
    EXPECT_EQ(scoreChanges.level, 0);
    EXPECT_EQ(scoreChanges.from, kEmptyFrom);
    EXPECT_EQ(scoreChanges.to, kEmptyTo);
    EXPECT_EQ(scoreChanges.dirty.left, kScoreUnset);
    EXPECT_EQ(scoreDrag.tickDelta, 0);

    struct Step {
        const char* name;
        int16_t level;
        ScoreChangeRequest request;
        int32_t level_after;
        uint32_t mask_after;
        int32_t from_after, to_after;
        int16_t hint_after;
    };
    const Step steps[] = {
        {"a symbol placed", 9, {}, 9, 0, kEmptyFrom, kEmptyTo, 0},
        {"level 5 after 9", 5, {1u << 0, 100, 200, 0, nullptr}, 5, 1, 100, 200, 0},
        {"level 9 after 5 keeps 5", 9, {}, 5, 1, 100, 200, 0},
        {"a second slot widens the one range", 5, {1u << 3, 50, 150, 1, nullptr}, 5, 9, 50, 200, 1},
        {"the first hint stays", 5, {0, 0, 10, 0, nullptr}, 5, 9, 0, 200, 1},
        {"level 7 widens without a mask", 7, {1u << 5, 150, 6000, 0, nullptr}, 5, 9, 0, 6000, 1},
        {"a repaint after", 10, {}, 5, 9, 0, 6000, 1},
    };
    for (const Step& s : steps) {
        note_change(s.level, s.request);
        EXPECT_EQ(scoreChanges.level, s.level_after) << s.name;
        EXPECT_EQ(scoreChanges.staffMask, s.mask_after) << s.name;
        EXPECT_EQ(scoreChanges.from, s.from_after) << s.name;
        EXPECT_EQ(scoreChanges.to, s.to_after) << s.name;
        EXPECT_EQ(scoreChanges.notesChanged, s.hint_after) << s.name;
    }

    // Level 6 takes the window's shown ticks for its slot.
    reset_changes();
    note_change(kChangeShownRange, int16_t(2));
    EXPECT_EQ(scoreChanges.level, kChangeShownRange);
    EXPECT_EQ(scoreChanges.staffMask, 1u << 2);
    EXPECT_EQ(scoreChanges.from, w->leftTick);
    EXPECT_EQ(scoreChanges.to, w->rightTick);
}

// Nothing recorded: the marked score keeps its pixels. A symbol's level-12 change repaints its
// box, and the score elsewhere stays as it was.
TEST_F(ChangeRecords, AnEmptySetRepaintsNothingAndASymbolChangeOnlyItsBox)
{
    ASSERT_NE(open_notes(4, {{0, 60, 384}, {3 * kBar, 72, 384}}), nullptr);
    const std::vector<EventNode*> ons = note_ons();
    ASSERT_EQ(ons.size(), 2u);
    // The chords that draw the two notes.
    ChordSymbol* first = note_of(ons[0]) != nullptr ? prev_chord(note_of(ons[0]), false) : nullptr;
    ChordSymbol* last = note_of(ons[1]) != nullptr ? prev_chord(note_of(ons[1]), false) : nullptr;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    push_and_draw_to(w->owner);
    redraw_score(nullptr, kRedrawScoreContent);
    mark_score_area();
    const auto marked = sample(w->scoreRect);

    reset_changes();
    apply_changes();
    EXPECT_EQ(sample(w->scoreRect), marked) << "nothing repainted";

    select_staff_metrics(w->firstStaff->metrics);
    const ClassicRect firstBox = units_rect_to_window(symbol_units_rect(first));
    const ClassicRect lastBox = units_rect_to_window(symbol_units_rect(last));
    ASSERT_LT(firstBox.right, lastBox.left);
    ScoreChangeRequest request{};
    request.symbol = first;
    note_change(kChangeSymbolArea, request);
    EXPECT_NE(scoreChanges.dirty.left, kScoreUnset);
    apply_changes();
    EXPECT_FALSE(all_black(firstBox)) << "the note's box is repainted";
    EXPECT_TRUE(all_black(lastBox)) << "the other note's box is not";
    pop_draw_target();
}

// A note made longer and a level-5 change over it: the range is interpreted again, the note
// shows its new length, and the part is reported changed.
TEST_F(ChangeRecords, ARangeChangeLaysOutTheChangedNotesAgain)
{
    ASSERT_NE(open_notes(4, {{kBar, 64, 384}, {2 * kBar, 65, 384}}), nullptr);
    EventNode* e = note_ons()[0];
    ASSERT_NE(note_of(e), nullptr);
    ASSERT_EQ(note_of(e)->length, 384);
    w->commitMode = 0;
    w->changedParts = 0;
    e->length = 768;
    reset_changes();
    ScoreChangeRequest request{};
    request.staffMask = 1u << slot;
    request.from = e->position;
    request.to = e->position + 768;
    request.notesChanged = 1;
    note_change(kChangeRange, request);
    apply_changes();
    ASSERT_NE(note_of(e), nullptr);
    EXPECT_EQ(note_of(e)->length, 768);
    EXPECT_EQ(w->commitMode, kCommitChangedParts);
    EXPECT_EQ(w->changedParts, 1u << slot);
}

// The whole-window levels interpret every staff again: a note's changed pitch shows after
// each, and the window reports its parts as the level says.
TEST_F(ChangeRecords, TheWholeWindowLevelsInterpretEveryStaffAgain)
{
    ASSERT_NE(open_notes(4, {{0, 60, 384}, {2 * kBar, 64, 384}}), nullptr);
    EventNode* e = note_ons()[1];
    struct Case {
        int16_t level;
        int16_t commitMode;
    };
    uint8_t pitch = 64;
    for (const Case c : {Case{kChangeFullRebuild, kCommitWholeWindow}, Case{kChangeRebuildScore, 0},
                         Case{kChangeAllStaves, 0}}) {
        w->commitMode = 0;
        w->changedParts = 0;
        pitch = uint8_t(pitch + 2);
        e->data1 = pitch;
        reset_changes();
        note_change(c.level, int16_t(-1));
        apply_changes();
        currentScoreWindow = w;
        ASSERT_NE(note_of(e), nullptr) << c.level;
        EXPECT_EQ(note_of(e)->pitch, pitch) << c.level;
        EXPECT_EQ(w->commitMode, c.commitMode) << c.level;
        EXPECT_EQ(w->changedParts, c.level == kChangeRebuildScore ? 0u : w->partMask) << c.level;
        EXPECT_EQ(w->flags & kScoreFailed, 0) << c.level;
    }
}

// The placement and page levels repaint the whole score area; level 7 lays out every staff
// over its range and repaints it.
TEST_F(ChangeRecords, PlacementPageAndAllStaffLevelsRepaint)
{
    ASSERT_NE(open_notes(4, {{0, 60, 384}, {3 * kBar, 72, 384}}), nullptr);
    push_and_draw_to(w->owner);
    redraw_score(nullptr, kRedrawScoreContent);
    ChordSymbol* last = prev_chord(note_of(note_ons()[1]), false);
    ASSERT_NE(last, nullptr);
    select_staff_metrics(w->firstStaff->metrics);
    const ClassicRect lastBox = units_rect_to_window(symbol_units_rect(last));
    for (int16_t level : {kChangePages, kChangePlacement, kChangeAllInRange}) {
        mark_score_area();
        ASSERT_TRUE(all_black(lastBox));
        reset_changes();
        ScoreChangeRequest request{};
        request.from = 3 * kBar;
        request.to = 3 * kBar + 384;
        note_change(level, request);
        apply_changes();
        currentScoreWindow = w;
        EXPECT_FALSE(all_black(lastBox)) << "level " << level << " repaints the last bar";
        EXPECT_EQ(w->flags & kScoreFailed, 0) << level;
        ASSERT_NE(note_of(note_ons()[1]), nullptr) << level;
    }
    pop_draw_target();
}

// Three selected notes deleted: their events leave the part, their symbols the staff, the
// selection count goes back to 0, and one undo brings all three back (one snapshot).
TEST_F(ChangeRecords, DeleteSelectedRemovesTheNotesInOneUndoStep)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {384, 62, 384}, {768, 64, 384}, {1152, 65, 384}}), nullptr);
    std::vector<EventNode*> ons = note_ons();
    ASSERT_EQ(ons.size(), 4u);
    StaffRecord* staff = w->firstStaff;
    for (size_t i = 1; i < 4; ++i) {
        NoteSymbol* n = note_of(ons[i]);
        ASSERT_NE(n, nullptr);
        select_symbol(n, staff_of_symbol(n));
        EXPECT_NE(n->flags & kSymbolSelected, 0);
        EXPECT_EQ(ons[i]->flags & kEventShownSelected, kEventShownSelected);
    }
    EXPECT_EQ(staff->selectedCount, 3);
    EXPECT_EQ(ons[0]->flags & kNodeSelected, 0);

    begin_event_undo();   // an earlier edit's set
    delete_selected();
    EXPECT_FALSE(pendingEventDeletions);
    const std::vector<EventNode*> left = note_ons();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], ons[0]);
    EXPECT_EQ(staff->selectedCount, 0);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0]->event, ons[0]);

    EXPECT_NE(undo_event_edits(), 0u);
    std::vector<uint8_t> pitches;
    for (EventNode* e : note_ons())
        pitches.push_back(e->data1);
    EXPECT_EQ(pitches, (std::vector<uint8_t>{60, 62, 64, 65})) << "one undo step holds the three deletions";
}

}  // namespace
}  // namespace arrtest
