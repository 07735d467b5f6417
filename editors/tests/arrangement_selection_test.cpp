// Selection, walks and queries of an arrangement, snapping and the inspector's setters.

#include <gtest/gtest.h>
#include "editors/tests/command_fixture.h"

namespace {

using T = CommandTrace;

// Each case builds its own small arrangement in slot 0 with add_tracks and part_on, then calls one
// group of functions and compares record fields with what they returned. Drawing, questions and
// warnings arrive as strings in T::calls, so a case can also check how often and in which order
// they happened. Switches of the trace such as solo, audio_busy and answer steer the code being
// called. T::calls and g_seen grow until they are cleared, so the order of steps inside a case
// matters.
class Selection : public ArrangementView0 {};

TEST_F(Selection, QueriesSkipUndoRecordsAndKeepTracksApartFromParts)
{
    add_tracks(3);
    get_track(1, 0)->track_class = kTrackClassAudio;
    TrackRecord* a = part_on(0, 0, 1536);
    TrackRecord* b = part_on(1, 768, 3072);
    TrackRecord* c = part_on(0, 3072, 100);
    TrackRecord* backup = part_on(2, 10000, 500);
    backup->undo_flags = kUndoRemoved;
    select(backup);

    EXPECT_EQ(first_selected_part(0), nullptr);
    // b ends last at 768 + 3072 = 3840. The undo record would end at 10500, so a walk that counted
    // it would fail here.
    EXPECT_EQ(arrangement_end(0), 768 + 3072);
    // A track's end is the largest end of its own visible parts: c gives 3072 + 100 = 3172, a only
    // 1536. Track 2 holds just the undo record and therefore ends at 0.
    EXPECT_EQ(track_end(get_track(0, 0)), 3172);
    EXPECT_EQ(track_end(get_track(2, 0)), 0);

    select(c);
    select(b);
    // c was selected before b, so the answer follows the list and not the order of selection.
    EXPECT_EQ(first_selected_part(0), b) << "the list holds parts by start";
    EXPECT_EQ(first_selected_track(0), nullptr) << "selected parts are no selected track";
    EXPECT_EQ(current_record(0), b);
    select(get_track(2, 0));
    EXPECT_EQ(first_selected_track(0), get_track(2, 0));
    // A selected part takes precedence over a selected track, so selecting track 2 does not change
    // the current record.
    EXPECT_EQ(current_record(0), b);

    EXPECT_EQ(count_visible_tracks(0), 3);
    EXPECT_EQ(count_tracks_with(0, kRecordSelected), 1);
    get_track(1, 0)->undo_flags = kUndoCopy;
    EXPECT_EQ(count_visible_tracks(0), 2);
    // The index still counts the hidden track: asking for 1 gives null and not track 2, which is
    // the second visible one.
    EXPECT_EQ(get_visible_track(1, 0), nullptr);
    get_track(1, 0)->undo_flags = 0;
    // Row 9 lies beyond the three tracks and is pulled back to the last one.
    EXPECT_EQ(visible_track_clamped(&view, 9), get_track(2, 0));

    int16_t count, low, high;
    int32_t start, end;
    // b covers 768 to 3840 on row 1 and c covers 3072 to 3172 on row 0, so the bounds join the
    // two. The selected undo record and the selected track 2 add nothing, or the count and the
    // high row would be larger.
    get_selection_bounds(0, &count, &start, &end, &low, &high);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(start, 768);
    EXPECT_EQ(end, 3840);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);

    EXPECT_EQ(track_is_locked(get_track(0, 0)), 0);
    a->flags |= kRecordInEditSlot;
    // A part answers for itself alone, while a track is locked as soon as one of its parts is in
    // an edit slot. That is why c stays free although it shares the track with a.
    EXPECT_EQ(track_is_locked(a), 1);
    EXPECT_EQ(track_is_locked(c), 0);
    EXPECT_EQ(track_is_locked(get_track(0, 0)), 1);
    a->flags &= uint8_t(~kRecordInEditSlot);
}

TEST_F(Selection, BoundsOfNoSelectionKeepTheirStartValues)
{
    add_tracks(1);
    part_on(0, 0, 100);
    // Presetting everything to -1 shows that all five results are written even when nothing is
    // selected. Start and low row stay at the high values a search for a minimum begins with, so
    // start lies above end, and a caller has to test the count before using the span.
    int16_t count = -1, low = -1, high = -1;
    int32_t start = -1, end = -1;
    get_selection_bounds(0, &count, &start, &end, &low, &high);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(start, 0xEA5A00);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(low, 64);
    EXPECT_EQ(high, 0);
}

TEST_F(Selection, BarLengthsOfSignatureWords)
{
    // The high byte counts the beats and the low byte names the beat, with 1536 ticks to a whole
    // note: 0x0308 gives 3 * 1536 / 8 = 576.
    EXPECT_EQ(signature_bar_length(0x0404), 1536);
    EXPECT_EQ(signature_bar_length(0x0308), 576);
    EXPECT_EQ(signature_bar_length(0x0702), 5376);
    EXPECT_EQ(signature_bar_length(0x0400), 0) << "a zero denominator has no length";
}

TEST_F(Selection, SnappingToBarsAndGrids)
{
    struct Case {
        uint8_t mode;
        int32_t in, out;
    };
    // Modes 2 to 5 round to 768, 384, 192 and 96 ticks, and a value exactly in the middle goes up:
    // 384 becomes 768. Mode 1 rounds to bars, where the middle goes down: 768 becomes 0 and only
    // 769 reaches 1536. Mode 0 and the unknown mode 9 return the tick unchanged.
    const Case cases[] = {
        {0, 767, 767},   {1, 767, 0},      {1, 768, 0},     {1, 769, 1536},  {1, 1536 + 800, 3072},
        {2, 383, 0},     {2, 384, 768},    {3, 191, 0},     {3, 192, 384},   {4, 95, 0},
        {4, 96, 192},    {5, 47, 0},       {5, 48, 96},     {9, 1234, 1234},
    };
    for (const Case& c : cases) {
        view.snapMode = c.mode;
        EXPECT_EQ(snap_to_grid(&view, c.in), c.out) << "mode " << int(c.mode) << " at " << c.in;
    }
}

TEST_F(Selection, SelectingAPartDrawsItOnlyWhenVisibleAndNotSelectedYet)
{
    add_tracks(2);
    TrackRecord* shown = part_on(0, 1536, 768);
    // Far enough right to be outside the view, so this part can be selected without being drawn.
    TrackRecord* far = part_on(1, 48 * 800, 768);
    TrackRecord* backup = part_on(1, 0, 768);
    backup->undo_flags = kUndoRemoved;

    TrackRef ref{&view, shown};
    select_part(&ref);
    EXPECT_TRUE(is_selected(shown));
    EXPECT_EQ(arrangementRedrawFlags, kArrangeRedrawInspector);
    select_part(&ref);
    // Two calls but one drawing: the second finds the part already selected and does nothing.
    EXPECT_EQ(T::calls, (std::vector<std::string>{"draw part at 1536"}));

    arrangementRedrawFlags = 0;
    TrackRef outside{&view, far};
    select_part(&outside);
    EXPECT_TRUE(is_selected(far));
    EXPECT_EQ(arrangementRedrawFlags, kArrangeRedrawInspector);
    // A record hidden by undo is refused altogether, so it does not even get the selected flag.
    TrackRef hidden{&view, backup};
    select_part(&hidden);
    EXPECT_FALSE(is_selected(backup));

    deselect_part(&ref);
    deselect_part(&ref);
    EXPECT_FALSE(is_selected(shown));
    // One drawing came from selecting and one from the first deselection. The second deselection
    // and the part outside the view added none.
    EXPECT_EQ(T::calls.size(), 2u);
    view.firstRow = 1;
    EXPECT_EQ(part_visible(&view, shown), 0) << "its row is above the view";
}

TEST_F(Selection, InSoloModeSelectionUnmutesAndDeselectionMutes)
{
    add_tracks(2);
    T::solo = true;
    // The track starts muted so that the unmuting done by the selection can be seen.
    set_track_mute(true, 0, 1);
    TrackRef second{&view, get_track(1, 0)};
    select_track(&second);
    EXPECT_EQ(is_track_muted(0, 1), 0);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"row 1", "mute cell 1"}));
    select_track(&second);
    EXPECT_EQ(T::calls.size(), 2u) << "an already selected track is left alone";
    deselect_track(&second);
    EXPECT_NE(is_track_muted(0, 1), 0);
    EXPECT_FALSE(is_selected(get_track(1, 0)));

    T::solo = false;
    T::calls.clear();
    // The track is still muted from the deselection above. Without solo mode only the row is drawn
    // and the mute cell is not touched.
    select_track(&second);
    EXPECT_NE(is_track_muted(0, 1), 0) << "outside solo mode the mute stays";
    EXPECT_EQ(T::calls, (std::vector<std::string>{"row 1"}));
}

// The callbacks return nothing, so what they see is collected here. Clear it before each walk, or
// the results of the walk before remain in front.
std::vector<int32_t> g_seen;
void note_start(TrackRef* ref) { g_seen.push_back(ref->track->start); }
void note_record(TrackRecord* r, int32_t value) { g_seen.push_back(value + r->track_number); }

TEST_F(Selection, WalksGoTrackByTrackAndPartByPart)
{
    add_tracks(3);
    part_on(1, 100, 10);
    part_on(0, 300, 10);
    part_on(0, 50, 10);
    part_on(2, 0, 10)->undo_flags = kUndoRemoved;
    g_seen.clear();
    // Track 0 gives 50 and 300 in order of start, although 300 was added first, then track 1 gives
    // 100. The removed part on track 2 is skipped, and the walk returns the last track it reached.
    EXPECT_EQ(for_each_part(&view, note_start), get_track(2, 0));
    EXPECT_EQ(g_seen, (std::vector<int32_t>{50, 300, 100}));

    g_seen.clear();
    for_each_track(&view, note_start);
    EXPECT_EQ(g_seen.size(), 3u);

    g_seen.clear();
    apply_to_track_parts(get_track(0, 0), note_record, 1000);
    // Each entry is 1000 plus track number 0. Two entries for two parts mean that the track record
    // itself is not passed to the callback.
    EXPECT_EQ(g_seen, (std::vector<int32_t>{1000, 1000}));

    g_seen.clear();
    // This walk begins behind the record it is given and, unlike for_each_part, includes the
    // removed part. The end record comes last with track number -1.
    apply_to_all_records(get_track(2, 0), note_record, 0);
    EXPECT_EQ(g_seen.size(), 5u) << "four parts and the end record";
    EXPECT_EQ(g_seen.back(), -1);

    select_track_parts(&view, 0);
    EXPECT_EQ(count_tracks_with(0, kRecordSelected), 0);
    EXPECT_TRUE(is_selected(get_track(0, 0)->part_next));
    EXPECT_TRUE(is_selected(get_track(0, 0)->part_next->part_next));
}

TEST_F(Selection, ApplyingToSelectedPartsKeepsToTheFirstClassAndAsksOnce)
{
    add_tracks(3);
    get_track(1, 0)->track_class = kTrackClassAudio;
    // Selected parts of class MIDI, audio and MIDI in this order, so the first one decides for
    // MIDI and the audio part sits between two that match.
    for (int16_t row : {0, 1, 2}) {
        TrackRecord* p = part_on(row, row * 100, 10);
        p->track_class = get_track(row, 0)->track_class;
        select(p);
    }
    g_seen.clear();
    apply_to_selected_parts(first_part(0), note_record, 0);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{0, 2})) << "the audio part is skipped";
    EXPECT_EQ(T::calls, (std::vector<std::string>{"ask 1077"}));

    g_seen.clear();
    // With answer 1 the action stops after the first part.
    T::answer = 1;
    apply_to_selected_parts(first_part(0), note_record, 0);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{0}));

    g_seen.clear();
    T::calls.clear();
    // The answer is still 1, yet both MIDI parts are handled, because the question is never put.
    arrangement_link.no_questions = [] { return true; };
    apply_to_selected_parts(first_part(0), note_record, 0);
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_TRUE(T::calls.empty());
}

TEST_F(Selection, OtherClassesLoseTheirSelectedParts)
{
    add_tracks(2);
    get_track(1, 0)->track_class = kTrackClassAudio;
    TrackRecord* midi = part_on(0, 0, 10);
    TrackRecord* audio = part_on(1, 0, 10);
    audio->track_class = kTrackClassAudio;
    select(midi);
    select(audio);
    select(get_track(0, 0));
    select(get_track(1, 0));
    // The second argument works as a mask of classes: 2 admits MIDI only, while 30 below admits
    // audio as well. The result counts the selected records of the admitted classes, tracks
    // included, but only parts lose their selection.
    EXPECT_EQ(deselect_other_classes(0, 2), 2) << "the MIDI track and its part";
    EXPECT_TRUE(is_selected(midi));
    EXPECT_FALSE(is_selected(audio));
    EXPECT_TRUE(is_selected(get_track(1, 0))) << "tracks stay selected";
    select(audio);
    EXPECT_EQ(deselect_other_classes(0, 30), 4);
}

TEST_F(Selection, AudioSwitchRefusalWarnsOnceInSix)
{
    add_tracks(2);
    get_track(1, 0)->track_class = kTrackClassAudio;
    TrackRecord* midi = get_track(0, 0);
    TrackRecord* audio = get_track(1, 0);
    EXPECT_EQ(audio_track_switch_refused(audio), 0) << "no channel busy";
    T::audio_busy = true;
    // While a channel is busy a MIDI track may still be chosen, as long as no audio track is
    // selected. Multiple recording lifts the refusal for audio tracks too.
    EXPECT_EQ(audio_track_switch_refused(midi), 0);
    T::multi_record = true;
    EXPECT_EQ(audio_track_switch_refused(audio), 0);
    T::multi_record = false;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(audio_track_switch_refused(audio), 1);
    select(audio);
    // This is the seventh refusal. With one warning in six, the first and the seventh report,
    // which makes the two warnings below.
    EXPECT_EQ(audio_track_switch_refused(midi), 1) << "moving away from a selected audio track";
    EXPECT_EQ(T::calls, (std::vector<std::string>{"warning 24580", "warning 24580"}));
}

TEST_F(Selection, GroupAndHiddenPartsAreRefused)
{
    TrackRecord part{};
    EXPECT_EQ(refuse_group_or_hidden(&part), 0);
    part.track_class = kTrackClassGroup;
    EXPECT_EQ(refuse_group_or_hidden(&part), 1);
    // The class byte with its top bit set marks a hidden part and is refused with the same warning
    // as a group.
    part.track_class = kTrackClassMidi | 0x80;
    EXPECT_EQ(refuse_group_or_hidden(&part), 1);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"warning 1076", "warning 1076"}));
}

TEST_F(Selection, InspectorSettersWriteTheirFieldsAndRescanParts)
{
    add_tracks(1);
    TrackRecord* p = part_on(0, 0, 100);
    EXPECT_EQ(set_record_channel(p, 9), p);
    EXPECT_EQ(p->channel, 9);
    set_record_output(p, 3);
    EXPECT_EQ(p->port, 3);
    // 300 does not fit in a byte, so this also checks that the device number is not cut short.
    set_record_device(p, 300);
    EXPECT_EQ(p->device, 300);
    set_record_transpose(p, -12);
    EXPECT_EQ(p->transpose, -12);
    set_record_delay(p, -40);
    EXPECT_EQ(p->delay, -40);
    set_record_velocity(p, 20);
    EXPECT_EQ(p->velocity_shift, 20);
    // The low byte goes to bank_lsb and the high byte to bank_msb: 0x0201 splits into 1 and 2.
    set_record_bank(p, 0x0201);
    EXPECT_EQ(p->bank_lsb, 1);
    EXPECT_EQ(p->bank_msb, 2);
    // Set apart from the new volume, so that the 90 found afterwards can only come from rescanning
    // the part.
    p->end_volume = 0;
    set_record_volume(p, 90);
    EXPECT_EQ(p->volume, 90);
    EXPECT_EQ(p->end_volume, 90) << "the part's end settings follow its start settings";
    set_record_program(p, 5);
    EXPECT_EQ(p->end_program, 5);
    TrackRecord* track = get_track(0, 0);
    track->end_program = -1;
    set_record_program(track, 7);
    EXPECT_EQ(track->program, 7);
    EXPECT_EQ(track->end_program, -1) << "a track is not rescanned";
}

}  // namespace
