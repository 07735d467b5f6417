// The arrangement's edit commands with their undo, the part clipboard, and old records.

#include <gtest/gtest.h>
#include <vector>
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/arrangement_undo.h"
#include "editors/tests/command_fixture.h"
#include "sequencer/part_edits.h"
#include "sequencer/transport.h"
#include "song/model/takes.h"
#include "shell/commands/clipboards.h"

namespace {

using T = CommandTrace;

// Works on slot 0 with three tracks and the edit links installed. Tests send commands through
// edit() and read the part lists back with visible(), starts() and song_positions(), so they check
// the song itself and not only return values. Modifier keys are simulated through
// T::modifier_bits, where 1 stands for Control and 2 for Alt.
class ArrangementEdits : public ArrangementView0 {
protected:
    void SetUp() override
    {
        ArrangementView0::SetUp();
        install_arrangement_edit_links();
        // A warning becomes a trace entry such as "warning 1073", so a test can tell a refusal
        // with a message from a silent one.
        editor_links.show_warning = [](int32_t text) { T::note("warning " + std::to_string(text)); };
        arrangement_last_command = 0;
        add_tracks(3);
    }
    void TearDown() override
    {
        // The clipboards and the part undo are program-wide, so they are reset before the base
        // class takes down the song they were filled from.
        clip_register(kPartClipboard, 0, nullptr, nullptr, nullptr);
        clip_register(0, 0, nullptr, nullptr, nullptr);
        reset_part_edit_undo();
        ArrangementView0::TearDown();
    }
    // Each call fills a new command with newUndo set, so it opens an undo step of its own. What
    // position means depends on the type: the new edge for a resize, the cut for a split, the
    // target start for a move or copy.
    static int16_t edit(int16_t type, TrackRecord* part, int32_t position = 0, int16_t row = 0, int16_t value = 0)
    {
        EditCommand c{};
        c.part = part;
        c.row = row;
        c.position = position;
        c.slot = 0;
        c.value = value;
        c.newUndo = 1;
        return arrangement_edit(type, &c);
    }
    // The track record heads its own part list, so the walk begins at part_next. Deleted parts can
    // stay linked as hidden records for the undo, which is why they are filtered out here.
    static std::vector<TrackRecord*> visible(int16_t row)
    {
        std::vector<TrackRecord*> out;
        for (TrackRecord* p = get_track(row, 0)->part_next; p != nullptr; p = p->part_next)
            if (!is_hidden_record(p))
                out.push_back(p);
        return out;
    }
    static std::vector<int32_t> starts(int16_t row)
    {
        std::vector<int32_t> out;
        for (TrackRecord* p : visible(row))
            out.push_back(p->start);
        return out;
    }
    // Event positions count from the start of their part. Adding that start gives song positions,
    // which must stay equal when an edit moves the part's start but not its music.
    static std::vector<int32_t> song_positions(TrackRecord* p)
    {
        std::vector<int32_t> out;
        for (const TestEvent& e : events_of(p->data))
            out.push_back(p->start + e.position);
        return out;
    }
    void undo() { arrangement_undo(&view); }
};

// A part with kRecordInEditSlot set counts as locked. As the subject it makes the delete return 0;
// with Alt the delete runs on from a through the parts behind it, passes over b and removes c.
TEST_F(ArrangementEdits, DeletingALockedPartIsRefusedAndAltSkipsLockedFollowers)
{
    TrackRecord* a = add_part(0, 0, 0, 1536);
    TrackRecord* b = add_part(0, 0, 1536, 1536);
    TrackRecord* c = add_part(0, 0, 3072, 1536);
    a->flags |= kRecordInEditSlot;
    EXPECT_EQ(edit(kEditDeletePart, a), 0);
    EXPECT_TRUE(T::saw("warning 1073"));
    EXPECT_EQ(visible(0).size(), 3u);

    a->flags &= uint8_t(~kRecordInEditSlot);
    b->flags |= kRecordInEditSlot;
    // The trace is emptied so that the warning of the first refusal can't be mistaken for one from
    // the Alt delete.
    T::calls.clear();
    T::modifier_bits = 2;
    EXPECT_EQ(edit(kEditDeletePart, a), 1);
    EXPECT_FALSE(T::saw("warning 1073")) << "with Alt a locked follower is skipped, not refused";
    EXPECT_EQ(visible(0), std::vector<TrackRecord*>{b});
    EXPECT_TRUE(is_hidden_record(c));

    T::modifier_bits = 0;
    undo();
    EXPECT_EQ(visible(0).size(), 3u);
    // A deleted part is hidden and not freed, so c can still be handed to the next command.
    EXPECT_EQ(edit(kEditDeletePart, c), 1);
    EXPECT_EQ(edit(kEditMovePart, c), 0) << "a hidden subject does nothing";
}

TEST_F(ArrangementEdits, ResizeKeepsAtLeastAQuarterAndAnEarlierStartKeepsTheEventsInPlace)
{
    TrackRecord* p = add_part(0, 0, 3072, 1536, {{0, 0x90, 60, 100}, {1000, 0x90, 62, 100}});
    // The requested end equals the start, so the length would be 0 and is raised to
    // kMinResizedLength. The event at offset 1000 lies past the new end and is dropped, while the
    // one at offset 0 stays.
    EXPECT_EQ(edit(kEditResize, p, 3072), 1);
    EXPECT_EQ(p->length, kMinResizedLength);
    EXPECT_EQ(song_positions(p), std::vector<int32_t>{3072}) << "the cut-off note went";

    undo();
    // Fetched again because the undo may have put another record in the place of the edited one.
    p = visible(0).at(0);
    EXPECT_EQ(p->length, 1536);
    EXPECT_EQ(song_positions(p), (std::vector<int32_t>{3072, 4072}));

    // A position before the start moves the start and leaves the end at 3072 + 1536 = 4608, so the
    // length becomes 4608 - 1536 = 3072. The event offsets have to grow by 1536 to keep their song
    // positions.
    EXPECT_EQ(edit(kEditResize, p, 1536), 1);
    EXPECT_EQ(p->start, 1536);
    EXPECT_EQ(p->length, 3072);
    EXPECT_EQ(song_positions(p), (std::vector<int32_t>{3072, 4072}));
}

TEST_F(ArrangementEdits, AControlResizeOfThreeAndAHalfBarsMakesTwoGhosts)
{
    TrackRecord* p = add_part(0, 0, 0, 1536);
    p->flags |= kRecordSelected;
    T::modifier_bits = 1;
    // The new end is 5376. Only whole copies are laid out: ghosts at 1536 and 3072 end at 3072 and
    // 4608, but a third would end at 6144, past the requested end, so the half bar is left empty.
    EXPECT_EQ(edit(kEditResize, p, 1536 * 7 / 2), 1);
    ASSERT_EQ(starts(0), (std::vector<int32_t>{0, 1536, 3072}));
    for (TrackRecord* ghost : {visible(0)[1], visible(0)[2]}) {
        // A ghost points at the same event data as its original and carries kRecordSharesData to
        // say so. The original keeps its own length.
        EXPECT_EQ(ghost->data, p->data);
        EXPECT_NE(ghost->flags & kRecordSharesData, 0);
    }
    EXPECT_EQ(p->length, 1536);
}

TEST_F(ArrangementEdits, SplitAndGlueKeepTheEventsAtTheirSongPositionsAndUndoGivesThemBack)
{
    TrackRecord* p = add_part(0, 0, 1536, 3072, {{0, 0x90, 60, 100}, {1536, 0x90, 64, 100}, {2000, 0x90, 67, 100}});
    // The cut is 11 ticks behind the start. The command still returns 1, so the return value alone
    // doesn't tell whether a split took place.
    EXPECT_EQ(edit(kEditSplit, p, 1536 + 12 - 1), 1);
    EXPECT_EQ(starts(0), std::vector<int32_t>{1536}) << "too near the start";
    // An event exactly on the cut belongs to the second part: offset 1536 is song position 3072
    // and becomes offset 0 there. The part ended at 4608, which leaves the second one 1536 ticks.
    EXPECT_EQ(edit(kEditSplit, p, 3072), 1);
    ASSERT_EQ(starts(0), (std::vector<int32_t>{1536, 3072}));
    EXPECT_EQ(song_positions(visible(0)[0]), std::vector<int32_t>{1536});
    EXPECT_EQ(song_positions(visible(0)[1]), (std::vector<int32_t>{3072, 3536}));
    EXPECT_EQ(visible(0)[1]->length, 1536);

    TrackRecord* first = visible(0)[0];
    // Glue joins the given part with the one behind it, so the lengths add up to 1536 + 1536 =
    // 3072.
    EXPECT_EQ(edit(kEditGlue, first), 1);
    ASSERT_EQ(visible(0).size(), 1u);
    EXPECT_EQ(visible(0)[0]->length, 3072);
    EXPECT_EQ(song_positions(visible(0)[0]), (std::vector<int32_t>{1536, 3072, 3536}));

    undo();
    ASSERT_EQ(starts(0), (std::vector<int32_t>{1536, 3072})) << "undo of the glue";
    // A second call leaves one part at 1536 again, the layout the glue had produced.
    undo();
    ASSERT_EQ(starts(0), std::vector<int32_t>{1536}) << "redo";
}

TEST_F(ArrangementEdits, MoveAndCopyGoThroughTheUndo)
{
    TrackRecord* p = add_part(0, 0, 0, 1536);
    EXPECT_EQ(edit(kEditMovePart, p, 3072, 2), 1);
    EXPECT_EQ(starts(2), std::vector<int32_t>{3072});
    undo();
    EXPECT_EQ(starts(0), std::vector<int32_t>{0});
    EXPECT_TRUE(visible(2).empty());

    // The default value 0 is the copy option, which gives the new part event data of its own
    // instead of a ghost's shared data.
    EXPECT_EQ(edit(kEditCopyPart, p, 1536, 1), 1);
    EXPECT_EQ(starts(1), std::vector<int32_t>{1536});
    EXPECT_NE(visible(1)[0]->data, p->data) << "option 0 copies the events";
    undo();
    EXPECT_TRUE(visible(1).empty());
}

TEST_F(ArrangementEdits, DeletingATrackKeepsTheTracksAfterItAndUndoPutsItBack)
{
    TrackRecord* first = get_track(0, 0);
    TrackRecord* middle = get_track(1, 0);
    TrackRecord* last = get_track(2, 0);
    // This part sits on the track behind the deleted one and shows that hiding a track doesn't
    // take its neighbour's parts along.
    TrackRecord* kept = add_part(0, 2, 0, 1536);
    add_part(0, 1, 0, 1536);
    EditCommand c{};
    c.track = middle;
    c.slot = 0;
    c.newUndo = 1;
    ASSERT_EQ(arrangement_edit(kEditDeleteTrack, &c), 1);
    EXPECT_EQ(count_visible_tracks(0), 2);
    EXPECT_EQ(get_track(0, 0), first);
    // get_track counts visible rows, so the last track answers to row 1 once the middle one is
    // hidden. After the undo the same record is back at row 1, not a copy.
    EXPECT_EQ(get_track(1, 0), last) << "the last track moves up, not away";
    EXPECT_FALSE(is_hidden_record(kept));
    EXPECT_TRUE(is_hidden_record(middle));
    undo();
    EXPECT_EQ(count_visible_tracks(0), 3);
    EXPECT_EQ(get_track(1, 0), middle);
    EXPECT_EQ(get_track(2, 0), last);
}

TEST_F(ArrangementEdits, WhileRecordingATrackThatTakesTheRecordingIsNotDeleted)
{
    TrackRecord* recorded = get_track(1, 0);
    // The protection needs both halves: the track is a record target and the transport has
    // kRecordingNow set. The refusal gives no warning.
    recorder_state.record_target[0] = recorded;
    live_transport_block().recordFlags |= kRecordingNow;
    EditCommand c{};
    c.track = recorded;
    c.slot = 0;
    c.newUndo = 1;
    arrangement_edit(kEditDeleteTrack, &c);
    EXPECT_FALSE(is_hidden_record(recorded));
    EXPECT_FALSE(T::saw("warning"));
    c.track = get_track(2, 0);
    // Set again because the command is passed by pointer and the first call may have changed it.
    c.newUndo = 1;
    ASSERT_EQ(arrangement_edit(kEditDeleteTrack, &c), 1);
    EXPECT_EQ(count_visible_tracks(0), 2) << "another track goes";
    live_transport_block().recordFlags &= int16_t(~kRecordingNow);
    recorder_state.record_target[0] = nullptr;
}

TEST_F(ArrangementEdits, TrackPartAtPrefersTheCoveringPartAndSkipsGroupAndHiddenParts)
{
    TrackRecord* track = get_track(0, 0);
    TrackRecord* early = add_part(0, 0, 0, 1536);
    TrackRecord* covering = add_part(0, 0, 3072, 1536);
    // The arguments are a position and a length. The range 3500 to 7500 begins inside the second
    // part, which covers 3072 to 4608.
    EXPECT_EQ(track_part_at(track, 3500, 4000), covering);
    EXPECT_EQ(track_part_at(track, 1000, 100), early) << "overlapping only";
    // The range 1536 to 3072 fills exactly the gap between the two parts: it touches both and
    // overlaps neither.
    EXPECT_EQ(track_part_at(track, 1536, 1536), nullptr) << "half-open ranges";
    early->flags |= kRecordGroupPart;
    EXPECT_EQ(track_part_at(track, 1000, 100), nullptr);
    covering->undo_flags |= kUndoRemoved;
    EXPECT_EQ(track_part_at(track, 3500, 10), nullptr);
}

TEST_F(ArrangementEdits, PastingWithoutAMatchingTrackAppendsOneBehindTheLast)
{
    TrackRecord* source = add_part(0, 0, 0, 1536);
    source->flags |= kRecordSelected;
    ASSERT_EQ(arrangement_copy(&view), 1);
    ASSERT_EQ(create_arrangement(1), 1);
    std::vector<TrackRecord*> audio;
    // With only audio tracks in arrangement 1, the copied part finds no track of its own class and
    // the paste has to make one.
    for (int i = 0; i < 2; ++i) {
        TrackRecord t = track_template;
        t.track_class = kTrackClassAudio;
        audio.push_back(new_track(&t, 1, int16_t(count_tracks(1) + 1)));
    }
    ArrangementView other{};
    other.slot = 1;
    ASSERT_EQ(arrangement_paste(&other, 768), 1);
    ASSERT_EQ(count_visible_tracks(1), 3);
    EXPECT_EQ(get_track(0, 1), audio[0]);
    EXPECT_EQ(get_track(1, 1), audio[1]) << "the tracks there keep their places";
    TrackRecord* made = get_track(2, 1);
    EXPECT_EQ(made->track_class, source->track_class);
    ASSERT_NE(made->part_next, nullptr);
    EXPECT_EQ(made->part_next->start, 768);
}

TEST_F(ArrangementEdits, PastingTwiceMakesTwoStepsAndAGlobalCutClosesTheGap)
{
    TrackRecord* a = add_part(0, 0, 1536, 1536);
    TrackRecord* b = add_part(0, 1, 3072, 1536);
    TrackRecord* later = add_part(0, 2, 1536 * 5, 1536);
    a->flags |= kRecordSelected;
    b->flags |= kRecordSelected;
    ASSERT_EQ(arrangement_copy(&view), 1);
    // The earliest copied part lands on the paste position and the others keep their distance. The
    // part on row 1 began one bar after the one on row 0, so it goes to 1536 * 9.
    EXPECT_EQ(arrangement_paste(&view, 1536 * 8), 1);
    EXPECT_EQ(arrangement_paste(&view, 1536 * 12), 1);
    EXPECT_EQ(starts(0), (std::vector<int32_t>{1536, 1536 * 8, 1536 * 12}));
    EXPECT_EQ(starts(1), (std::vector<int32_t>{3072, 1536 * 9, 1536 * 13}));
    undo();
    EXPECT_EQ(starts(0), (std::vector<int32_t>{1536, 1536 * 8})) << "one paste is one step";

    // Every selection on these two rows is cleared first, so the cut below takes just a and b and
    // none of the pasted parts.
    for (TrackRecord* p : visible(0))
        p->flags &= uint8_t(~kRecordSelected);
    for (TrackRecord* p : visible(1))
        p->flags &= uint8_t(~kRecordSelected);
    a->flags |= kRecordSelected;
    b->flags |= kRecordSelected;
    T::modifier_bits = 2;
    // With Alt the cut closes the gap on all tracks, even on row 2 where nothing is selected. The
    // selection runs from 1536 to 4608, so the later part moves by 3072, from 7680 to 4608.
    ASSERT_EQ(arrangement_cut(&view), 1);
    EXPECT_EQ(later->start, 1536 * 3) << "bar 6 moves to bar 4 when bars 2 to 4 are cut";
    EXPECT_EQ(part_clip_span(reinterpret_cast<TrackRecord*>(internal_clipboard(kPartClipboard).data)), 3072);
}

TEST_F(ArrangementEdits, PasteFromAnotherArrangementWithoutAFreeTrackStopsWith15535)
{
    TrackRecord* source = add_part(0, 0, 0, 1536);
    source->flags |= kRecordSelected;
    ASSERT_EQ(arrangement_copy(&view), 1);

    ASSERT_EQ(create_arrangement(1), 1);
    // Filling the arrangement to kMaxTracks with another class leaves neither a matching track nor
    // room to add one.
    for (int i = 0; i < kMaxTracks; ++i) {
        TrackRecord t = track_template;
        t.track_class = kTrackClassAudio;
        ASSERT_NE(new_track(&t, 1, count_tracks(1)), nullptr);
    }
    ArrangementView other{};
    other.slot = 1;
    EXPECT_EQ(arrangement_paste(&other, 0), 0);
    EXPECT_TRUE(T::saw("warning 15535"));

    ASSERT_EQ(create_arrangement(2), 1);
    other.slot = 2;
    EXPECT_EQ(arrangement_paste(&other, 0), 1) << "a track of the source's kind is made";
    EXPECT_EQ(count_visible_tracks(2), 1);
    EXPECT_EQ(starts(0), std::vector<int32_t>{0}) << "the source stays";
}

}  // namespace
