// The arrangement's mouse tools, from their drag results on: moving and copying marked parts,
// the pencil, the scissors, muting, the rubber band and the pencil's new part.

#include <gtest/gtest.h>
#include <vector>
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_tools.h"
#include "editors/tests/command_fixture.h"
#include "editors/track_classes.h"
#include "shell/commands/clipboards.h"

namespace {

using T = CommandTrace;

// These cases start where a drag has ended: they pass rows, ticks and distances straight to the
// tools and compare the visible parts of each track. SetUp adds three tracks, connects the real
// arrangement_edit and sends warnings to the trace. Moving works on parts that mark() has given
// the work mark, and a move clears the marks again, so every further move has to mark its parts
// first. Some cases go on to undo the last edit, for which the step kept in clipboard entry 0 must
// still be there.
class ArrangementTools : public ArrangementView0 {
protected:
    void SetUp() override
    {
        ArrangementView0::SetUp();
        editor_links.arrangement_edit = arrangement_edit;
        editor_links.show_warning = [](int32_t text) { T::note("warning " + std::to_string(text)); };
        add_tracks(3);
    }
    void TearDown() override
    {
        // The undo entry refers to a record of the arrangement, so it is dropped while the records
        // still exist.
        clip_register(0, 0, nullptr, nullptr, nullptr);
        ArrangementView0::TearDown();
    }
    static void mark(TrackRecord* p) { p->flags |= kRecordWorkMark | kRecordSelected; }
    // Undo leaves hidden records in the chain. Skipping them gives the parts a user would see, in
    // chain order.
    static std::vector<int32_t> starts(int16_t row)
    {
        std::vector<int32_t> out;
        for (TrackRecord* p = get_track(row, 0)->part_next; p != nullptr; p = p->part_next)
            if (!is_hidden_record(p))
                out.push_back(p->start);
        return out;
    }
};

TEST_F(ArrangementTools, DraggingPartsDownARowMovesThemAndRefusesATrackOfAnotherClass)
{
    get_track(2, 0)->track_class = kTrackClassAudio;
    TrackRecord* a = part_on(0, 1536, 1536);
    TrackRecord* b = part_on(1, 3072, 1536);
    mark(a);
    mark(b);
    // a moves from row 0 to row 1 and from 1536 to 2304. b would go to row 2, which is audio, so
    // it stays where it was and the result is 1. One refused part does not hold back the others.
    EXPECT_EQ(move_marked_parts(&view, 768, 1, kEditMovePart, 0), 1) << "b would land on the audio track";
    EXPECT_EQ(starts(1), (std::vector<int32_t>{1536 + 768, 3072}));
    EXPECT_TRUE(starts(0).empty());
    EXPECT_EQ(b->flags & kRecordWorkMark, 0) << "every mark is cleared";

    mark(a);
    EXPECT_EQ(move_marked_parts(&view, -100000, 0, kEditCopyPart, 1), 0);
    EXPECT_EQ(starts(1), (std::vector<int32_t>{0, 1536 + 768, 3072})) << "a copy left of 0 lands at 0";
    TrackRecord* copy = get_track(1, 0)->part_next;
    EXPECT_EQ(copy->data, a->data) << "the copy flag makes a ghost";

    // Only the copy disappears. The earlier move of a was a step of its own and stays at 2304.
    arrangement_undo(&view);
    EXPECT_EQ(starts(1), (std::vector<int32_t>{1536 + 768, 3072}));
}

TEST_F(ArrangementTools, AudioPartsGoOnlyOntoAudioTracksOfTheirChannelLayout)
{
    for (int16_t row : {0, 1, 2})
        get_track(row, 0)->track_class = kTrackClassAudio;
    get_track(2, 0)->flags75 |= kRecordStereo;
    TrackRecord* mono = part_on(0, 0, 1536);
    mono->track_class = kTrackClassAudio;
    mark(mono);
    EXPECT_EQ(move_marked_parts(&view, 0, 2, kEditMovePart, 0), 1) << "mono material onto a stereo track";
    EXPECT_EQ(starts(0), std::vector<int32_t>{0});
    // The refused move cleared the mark as well, so the part has to be marked again.
    mark(mono);
    EXPECT_EQ(move_marked_parts(&view, 0, 1, kEditMovePart, 0), 0);
    EXPECT_EQ(starts(1), std::vector<int32_t>{0});
    // The part now lies on row 1, but only the channel layout counts: mono fits the mono track 0.
    // A mono record against the stereo track 2 gives 0.
    EXPECT_EQ(match_audio_part_to_track(mono, get_track(0, 0)), 1);
    EXPECT_EQ(match_audio_part_to_track(get_track(0, 0), get_track(2, 0)), 0);
}

TEST_F(ArrangementTools, ThePencilMovesAStartOnlyLeftAndKeepsAQuarterAtLeast)
{
    TrackRecord* p = part_on(0, 3072, 1536);
    // A position right of the present start is ignored, so the start edge can only extend the
    // part.
    pencil_resize(&view, p, 3072 + 768, true);
    EXPECT_EQ(p->start, 3072);
    EXPECT_EQ(p->length, 1536);
    // The end stays at 3072 + 1536 = 4608 while the start moves to 1536, which makes the length
    // 3072.
    pencil_resize(&view, p, 1536, true);
    EXPECT_EQ(p->start, 1536);
    EXPECT_EQ(p->length, 3072);
    // Placing the end at 1600 would leave 1600 - 1536 = 64 ticks, so the minimum length is used.
    pencil_resize(&view, p, 1600, false);
    EXPECT_EQ(p->length, kMinResizedLength);
}

TEST_F(ArrangementTools, ScissorsAtThePartsStartDoNothingAndMutingFlips)
{
    TrackRecord* p = part_on(0, 1536, 3072);
    // A cut at the very start would leave an empty left piece, so no split is made.
    split_with_scissors(&view, p, 1536);
    EXPECT_EQ(starts(0), std::vector<int32_t>{1536});
    split_with_scissors(&view, p, 3072);
    EXPECT_EQ(starts(0), (std::vector<int32_t>{1536, 3072}));

    toggle_part_mute(&view, p);
    EXPECT_NE(p->flags & kRecordMuted, 0);
    toggle_part_mute(&view, p);
    EXPECT_EQ(p->flags & kRecordMuted, 0);
}

TEST_F(ArrangementTools, TheRubberBandSelectsOverlappingPartsOfItsRowsAndShiftDeselects)
{
    TrackRecord* a = part_on(0, 0, 1536);
    TrackRecord* b = part_on(1, 1536, 1536);
    TrackRecord* c = part_on(2, 1536, 1536);
    TrackRecord* d = part_on(1, 6000, 100);
    // a ends at 1536 and b begins there, so both touch the span from 1000 to 2000 on rows 0 and 1.
    band_select(&view, 0, 1, 1000, 2000, false);
    EXPECT_TRUE(is_selected(a));
    EXPECT_TRUE(is_selected(b));
    EXPECT_FALSE(is_selected(c)) << "outside the rows";
    EXPECT_FALSE(is_selected(d)) << "outside the time span";
    // Start and end are the same tick and the row range is row 1 alone. a also reaches tick 1536,
    // but it lies on row 0 and keeps its selection.
    band_select(&view, 1, 1, 1536, 1536, true);
    EXPECT_FALSE(is_selected(b)) << "a point selects what covers it";
    EXPECT_TRUE(is_selected(a));
}

TEST_F(ArrangementTools, ThePencilsNewPartIsABarLongOnItsTrackAndOneUndoStep)
{
    TrackRecord* made = new_part_at(get_track(1, 0), 3072);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->length, kNewPartLength);
    EXPECT_EQ(starts(1), std::vector<int32_t>{3072});
    EXPECT_TRUE(is_selected(made));
    EXPECT_EQ(new_part_at(nullptr, 0), nullptr);
    TrackRecord* group = get_track(2, 0);
    group->track_class = kTrackClassGroup;
    EXPECT_EQ(new_part_at(group, 0), nullptr);

    arrangement_last_command = kEditCopyPart;
    // The two refused calls above have not disturbed the recorded step, so undo still takes away
    // the part made first.
    arrangement_undo(&view);
    EXPECT_TRUE(starts(1).empty());
}

}  // namespace

namespace {

TEST_F(ArrangementTools, ThePartAtAPointIncludesBothEndsSkipsHiddenCopiesAndTakesTheLastOfOverlaps)
{
    // Looks for a pixel inside row 1 instead of assuming row heights. The limit ends the search if
    // there is none, and the assertion below then reports it.
    int16_t y = 0;
    while (y < 2000 && y_to_track_row(&view, y) != 1) ++y;
    ASSERT_EQ(y_to_track_row(&view, y), 1);
    const int16_t x0 = 200, x1 = 260;
    // The ticks are taken from pixels, so that the same pixels later hit the part edges exactly
    // and not a rounded neighbour.
    const int32_t t0 = x_to_tick(&view, x0), t1 = x_to_tick(&view, x1);
    ASSERT_LT(t0, t1);
    TrackRecord* first = part_on(1, t0, t1 - t0);
    TrackRecord* later = part_on(1, t1, 1536);
    TrackRecord* hidden = part_on(1, t0, 1536 * 8);
    hidden->undo_flags |= kUndoCopy;
    int16_t row = -1;
    EXPECT_EQ(part_at_point(&view, x0, y, &row), first);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(part_at_point(&view, x1, y, &row), later) << "both contain the tick: the later part in the chain wins";
    first->length = 1536 * 4;  // now overlaps later completely
    EXPECT_EQ(part_at_point(&view, x1, y, &row), later) << "later in the chain than the longer part";
    later->undo_flags |= kUndoRemoved;
    EXPECT_EQ(part_at_point(&view, x1, y, &row), first) << "a removed part is not hit";
    first->length = t1 - t0;
    EXPECT_EQ(part_at_point(&view, x1, y, &row), first) << "the end tick is on the part";
    // Six bars after t0 only the hidden copy, eight bars long, still reaches. The row is reported
    // even though no part is found.
    EXPECT_EQ(part_at_point(&view, tick_to_x(&view, t0 + 1536 * 6), y, &row), nullptr) << "only the hidden copy is there";
    EXPECT_EQ(row, 1);
}

}  // namespace
