// The arrangement window's command codes and keys reaching their actions, and the track and
// part commands they run.

#include <gtest/gtest.h>
#include "editors/tests/command_fixture.h"
#include "editors/arrangement/repeat_dialog.h"
#include "shell/dialogs/snap_grid.h"

namespace {

using T = CommandTrace;

// The tests drive the window through command() or the functions behind it, then read back the
// selection, the view and T::calls. Where T::calls is compared with a whole list, an extra,
// lacking or misplaced call fails as surely as a wrong one. The list keeps growing until it is
// cleared, so a test with several stages clears it before the stage it wants to judge alone.
class Commands : public ArrangementView0 {};

TEST_F(Commands, CodesReachTheirActions)
{
    add_tracks(1);
    select(get_track(0, 0));
    struct Case {
        int16_t code, parameter;
        std::vector<std::string> calls;
    };
    // The tick value is looked up at run time from snap index 10, so the expected texts follow the
    // snap table and hold no tick number of their own.
    const std::string q = std::to_string(get_snap_ticks(10));
    // An empty list, as for 52 and 99, requires that the code leave no trace at all. Code 44 meets
    // a selected track but no selected part here, so it warns, and the audio refresh still
    // follows.
    const Case cases[] = {
        {1, 0, {"undo", "audio refresh"}},
        {2, 0, {"cut", "audio refresh"}},
        {3, 0, {"copy", "audio refresh"}},
        {4, 0, {"paste 0", "audio refresh"}},
        {6, 0, {"midi 1 grid " + q + " length 0 flags 0"}},
        {7, 0, {"midi 10 grid 0 length 0 flags 0"}},
        {14, 0, {"midi 6 grid 0 length " + q + " flags 0"}},
        {15, 0, {"midi 3 grid 0 length " + q + " flags 0"}},
        {17, 0, {"mixdown"}},
        {18, 0, {"dissolve"}},
        {20, 0, {"midi 2 grid " + q + " length 0 flags 0"}},
        {21, 0, {"temporary slot", "midi 11 grid " + q + " length 0 flags 0", "release slot 40"}},
        {22, 0, {"midi 12 grid " + q + " length 0 flags 0"}},
        {23, 0, {"midi 33 grid 0 length 0 flags 0"}},
        {24, 0, {"midi 51 grid 0 length 0 flags 0"}},
        {25, 0, {"midi 17 grid " + q + " length 0 flags 0"}},
        {26, 0, {"midi 32 grid 0 length 0 flags 0"}},
        {27, 0, {"midi 36 grid 0 length 0 flags 0"}},
        {28, 0, {"midi 34 grid 0 length 0 flags 0"}},
        {29, 0, {"midi 18 grid " + q + " length 0 flags 0"}},
        {42, 0, {"midi 13 grid 0 length 0 flags 0"}},
        {43, 0, {"midi 19 grid 0 length 0 flags 0", "audio refresh"}},
        {44, 0, {"warning 1065", "audio refresh"}},
        {54, 0, {"redraw now"}},
        {65, 0, {"midi 22 grid 0 length 77 flags 0"}},
        {66, 0, {"midi 15 grid 0 length 0 flags 0"}},
        {110, 0, {"transpose row"}},
        {111, 0, {"velocity row"}},
        {120, 233, {"selection 233"}},
        {52, 0, {}},
        {99, 0, {}},
    };
    // The shared function parameters are reset for each row, so that nothing one command stored in
    // them can reach the next row's text.
    for (const Case& c : cases) {
        T::calls.clear();
        default_function_params = initial_function_params();
        default_function_params.conditions = 0x55;
        command(c.code, c.parameter);
        EXPECT_EQ(T::calls, c.calls) << "code " << c.code;
    }
}

// The trace is not cleared between the three calls, so the list reads in their order: no track at
// all gives 1074, a group track 1061, and a MIDI class with bit 0x80 added also gives 1061.
TEST_F(Commands, TrackCommandsWarnWithoutASuitableTrack)
{
    command(17);
    add_tracks(1);
    select(get_track(0, 0));
    get_track(0, 0)->track_class = kTrackClassGroup;
    command(17);
    get_track(0, 0)->track_class = kTrackClassMidi | 0x80;
    command(17);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"warning 1074", "warning 1061", "warning 1061"}));
}

// A selected drum track gets the same warning as an empty arrangement. The inspector flag is
// cleared before the last call, so finding it set afterwards shows that the command itself turned
// the inspector on.
TEST_F(Commands, TheTransposeEntryShowsTheInspectorOnAMidiTrackAndWarnsWithoutOne)
{
    command(110);
    add_tracks(1, kTrackClassDrum);
    select(get_track(0, 0));
    command(110);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"warning 1074", "warning 1074"}));
    get_track(0, 0)->track_class = kTrackClassMidi;
    view.flags &= uint16_t(~kViewInspector);
    T::calls.clear();
    command(110);
    EXPECT_NE(view.flags & kViewInspector, 0);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"transpose row"}));
}

// A selected part that is in an edit slot stops the repeat without any warning, unlike the case of
// no selected part, which gives 1065. Once the flag is gone the same command repeats and asks for
// the parts to be redrawn.
TEST_F(Commands, RepeatNeedsUnlockedSelectedParts)
{
    add_tracks(1);
    TrackRecord* p = part_on(0, 0, 100);
    select(p);
    p->flags |= kRecordInEditSlot;
    command(44);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"audio refresh"}));
    p->flags &= uint8_t(~kRecordInEditSlot);
    T::calls.clear();
    command(44);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"repeat", "audio refresh"}));
    EXPECT_NE(arrangementRedrawFlags & kArrangeRedrawParts, 0);
}

TEST_F(Commands, QuantiseStepsMoveWithinTheirGroup)
{
    struct Case {
        int16_t from, code, parameter, to;
    };
    // The rows fit groups of three indexes. With code 39 the parameter picks the group and the
    // place within it is kept: from 12 (place 0) with 16 (group 15 to 17) the result is 15, and
    // from 23 (place 2) with 23 it stays 23. Code 40 swaps places 0 and 1 and takes 2 to 0; code
    // 41 swaps 1 and 2.
    const Case cases[] = {
        {12, 39, 16, 15}, {13, 40, 0, 12}, {12, 40, 0, 13}, {13, 41, 0, 14},
        {14, 41, 0, 13},  {14, 40, 0, 12}, {21, 39, 22, 21}, {23, 39, 23, 23},
    };
    for (const Case& c : cases) {
        view.quantiseIndex = uint8_t(c.from);
        command(c.code, c.parameter);
        EXPECT_EQ(view.quantiseIndex, c.to) << c.from << " by " << c.code;
        // The global tick value has to move together with the view's index.
        EXPECT_EQ(currentQuantiseTicks, get_snap_ticks(c.to));
    }
}

TEST_F(Commands, SoloSnapAndSelectAllOfTheView)
{
    add_tracks(2);
    TrackRecord* a = part_on(0, 0, 10);
    TrackRecord* b = part_on(1, 20, 10);
    // The parameter of 127 names an arrangement, so 3 must leave this view's solo flag alone.
    command(127, 3);
    EXPECT_EQ(view.flags & kViewSolo, 0) << "another arrangement's solo";
    command(127, 0);
    EXPECT_NE(view.flags & kViewSolo, 0);
    command(130, 4);
    EXPECT_EQ(view.snapMode, 4);
    command(38);
    EXPECT_TRUE(is_selected(a) && is_selected(b));
    command(112);
    EXPECT_FALSE(is_selected(a) || is_selected(b));
}

// Output channel and port come from the selected track, while program and group start at -1. The
// return value is the new track's row. Since the new track ends up selected alone, it is the model
// for the next one added.
TEST_F(Commands, NewTracksTakeTheSelectedTracksOutputAndTheNextChannel)
{
    add_tracks(1);
    TrackRecord* first = get_track(0, 0);
    select(first);
    first->channel = 3;
    first->port = 2;
    first->program = 10;
    EXPECT_EQ(add_arrangement_track(&view), 1);
    TrackRecord* made = get_track(1, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->channel, 4);
    EXPECT_EQ(made->port, 2);
    EXPECT_EQ(made->program, -1);
    EXPECT_EQ(made->group, -1);
    EXPECT_TRUE(is_selected(made));
    EXPECT_FALSE(is_selected(first));
    EXPECT_EQ(made->name[std::strlen(made->name) - 1], '2') << "named after its row counted from 1";

    made->channel = 15;
    EXPECT_EQ(add_arrangement_track(&view), 2);
    EXPECT_EQ(get_track(2, 0)->channel, 15) << "a MIDI channel stays at 15";

    // Row 2 was added last and is therefore the selected model. As a stereo audio track on channel
    // 4 it also takes 5, so the next free channel is 6.
    TrackRecord* audio = get_track(2, 0);
    audio->track_class = kTrackClassAudio;
    audio->channel = 4;
    audio->flags75 |= kRecordStereo;
    EXPECT_EQ(add_arrangement_track(&view), 3);
    EXPECT_EQ(get_track(3, 0)->channel, 6) << "past the stereo pair";
}

TEST_F(Commands, SixtyFourTracksRefuseAnother)
{
    add_tracks(64);
    EXPECT_EQ(add_arrangement_track(&view), -1);
    EXPECT_EQ(count_visible_tracks(0), 64);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"warning 1063"}));
}

// One locked part blocks the whole deletion: b is unlocked, yet it is not deleted either. In the
// allowed run only the first edit carries new 1; the second carries new 0 and so joins the same
// undo entry.
TEST_F(Commands, DeletingPartsNeedsThemUnlockedAndOpensOneUndoEntry)
{
    add_tracks(2);
    TrackRecord* a = part_on(0, 0, 10);
    TrackRecord* b = part_on(1, 20, 10);
    select(a);
    select(b);
    a->flags |= kRecordInEditSlot;
    delete_arrangement_selection(&view);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"warning 1073"}));
    a->flags &= uint8_t(~kRecordInEditSlot);
    T::calls.clear();
    command(5);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"edit 1 new 1", "edit 1 new 0", "devices"}));
    EXPECT_EQ(first_part(0)->next, nullptr) << "only the end record is left";
}

TEST_F(Commands, DeletingATrackAsksWhenItHasPartsAndSelectsTheRowAbove)
{
    add_tracks(3);
    part_on(2, 0, 10);
    select(get_track(2, 0));
    // An answer of 1 declines the question and leaves all three tracks; 0 lets the deletion go
    // ahead.
    T::answer = 1;
    delete_arrangement_selection(&view);
    EXPECT_EQ(count_visible_tracks(0), 3);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"beep", "ask 1119"}));

    T::answer = 0;
    T::multi_record = true;
    T::calls.clear();
    delete_arrangement_selection(&view);
    EXPECT_EQ(count_visible_tracks(0), 2);
    EXPECT_TRUE(is_selected(get_track(1, 0)));
    EXPECT_TRUE(T::saw("release record slot 2"));
    EXPECT_TRUE(T::saw("edit 6 new 1"));

    // The previous deletion left row 1 selected, so it is deselected to have row 0 go first. The
    // second call needs no new selection, because the remaining track is selected after the first.
    select(get_track(0, 0));
    get_track(1, 0)->flags &= uint8_t(~kRecordSelected);
    T::calls.clear();
    delete_arrangement_selection(&view);
    delete_arrangement_selection(&view);
    EXPECT_EQ(count_visible_tracks(0), 0);
    EXPECT_EQ(first_selected_track(0), nullptr);
    EXPECT_FALSE(T::saw("ask 1119")) << "empty tracks go without a question";
}

TEST_F(Commands, CtrlDeletesAudioForGoodOnTheFirstAnswer)
{
    add_tracks(1, kTrackClassAudio);
    TrackRecord* p = part_on(0, 0, 10);
    select(p);
    T::modifier_bits = kModCtrl;
    arrangement_command_links.count_selected_audio_references = [](ArrangementView*) -> int16_t { return 2; };
    arrangement_command_links.delete_selected_audio_parts_for_good = [](ArrangementView*) { T::note("for good"); };
    delete_arrangement_selection(&view);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"ask 20509", "for good", "devices"}));
    T::answer = 1;
    T::calls.clear();
    delete_arrangement_selection(&view);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"ask 20509", "edit 1 new 1", "devices"}));
}

TEST_F(Commands, UpAndDownMoveTheSelectionBetweenTracks)
{
    add_tracks(3);
    command(73);
    EXPECT_TRUE(is_selected(get_track(0, 0))) << "without a selection row 0";
    command(72);
    EXPECT_TRUE(is_selected(get_track(0, 0))) << "nothing above the first track";
    command(73);
    EXPECT_FALSE(is_selected(get_track(0, 0)));
    EXPECT_TRUE(is_selected(get_track(1, 0)));

    TrackRecord* on_one = part_on(1, 0, 1536);
    // This part spans 500 to 2500, so it contains the start of 700 given below, while the part at
    // 2600 does not.
    TrackRecord* covering = part_on(2, 500, 2000);
    part_on(2, 2600, 100);
    select(on_one);
    on_one->start = 700;  // a start that the next track's part covers
    command(73);
    EXPECT_FALSE(is_selected(on_one));
    EXPECT_TRUE(is_selected(covering));
    EXPECT_TRUE(is_selected(get_track(2, 0)));
    command(73);
    EXPECT_TRUE(is_selected(covering)) << "nothing below the last track";
}

TEST_F(Commands, LeftAndRightStepThroughATracksParts)
{
    add_tracks(1);
    TrackRecord* track = get_track(0, 0);
    TrackRecord* a = part_on(0, 0, 10);
    TrackRecord* b = part_on(0, 100, 10);
    TrackRecord* c = part_on(0, 200, 10);
    select(track);
    command(75);
    EXPECT_TRUE(is_selected(a)) << "the first part of the selected track";
    command(75);
    EXPECT_TRUE(is_selected(b) && !is_selected(a));
    T::modifier_bits = kModShift;
    command(75);
    EXPECT_TRUE(is_selected(b) && is_selected(c));
    T::modifier_bits = 0;
    // With b and c both selected, stepping left starts from the earlier one, b, and reaches a.
    command(74);
    EXPECT_TRUE(is_selected(a) && !is_selected(b) && !is_selected(c));
    track->flags &= uint8_t(~kRecordSelected);
    command(74);
    EXPECT_TRUE(is_selected(track)) << "before the first part comes the track";
    EXPECT_FALSE(is_selected(a));
}

TEST_F(Commands, TrackEndSelectsTheLastPartAndMergeGluesWithAlt)
{
    add_tracks(1);
    TrackRecord* track = get_track(0, 0);
    part_on(0, 0, 10);
    TrackRecord* last = part_on(0, 100, 10);
    select(track);
    command(107);
    EXPECT_TRUE(is_selected(last));
    int16_t modifiers_seen = 0;
    // A lambda without captures cannot use a local variable, but it can reach one through a static
    // pointer.
    static int16_t* seen = nullptr;
    seen = &modifiers_seen;
    editor_links.arrangement_edit = [](int16_t kind, ArrangementEditRequest* r) -> int16_t {
        T::note("edit " + std::to_string(kind) + " at " + std::to_string(r->part->start));
        *seen = key_modifiers;
        return 1;
    };
    T::calls.clear();
    command(108);
    EXPECT_EQ(T::calls.front(), "edit 5 at 0");
    EXPECT_EQ(modifiers_seen, kModAlt);
    EXPECT_EQ(key_modifiers, 0) << "the real keys come back";
}

TEST_F(Commands, TypedTrackNumbersAreClampedToTheTracks)
{
    add_tracks(3);
    TrackRecord* p = part_on(0, 0, 10);
    select(p);
    select(get_track(0, 0));
    // The typed number counts from 1 and is limited to the three tracks, so 9 becomes 3, which is
    // row 2. Empty input leaves the selection as it was.
    T::typed = "9";
    command(94);
    EXPECT_TRUE(is_selected(get_track(2, 0)));
    EXPECT_FALSE(is_selected(get_track(0, 0)) || is_selected(p));
    T::typed = "";
    command(94);
    EXPECT_TRUE(is_selected(get_track(2, 0)));
}

TEST_F(Commands, NewPartGoesOnTheSelectedOrFirstTrack)
{
    command(19);
    EXPECT_EQ(count_visible_tracks(0), 1) << "an empty arrangement gets a track";
    EXPECT_TRUE(T::saw("new part on 0"));
    add_tracks(1);
    // Row 0 is deselected so that row 1 is the only selected track and must be the one chosen.
    get_track(0, 0)->flags &= uint8_t(~kRecordSelected);
    select(get_track(1, 0));
    T::calls.clear();
    command(19);
    EXPECT_TRUE(T::saw("new part on 1"));
    get_track(1, 0)->track_class = kTrackClassGroup;
    T::calls.clear();
    command(19);
    EXPECT_FALSE(T::saw("new part on 1"));
}

TEST_F(Commands, KeysRunTheirCommands)
{
    add_tracks(2);
    struct Case {
        int16_t key, answer;
        std::string call;
    };
    // Key 65 stands for a key without a command: the answer is 0 and nothing is traced.
    const Case cases[] = {
        {kKeyDown, 1, "row 0"}, {kKeyNextRecordSlot, 1, "next record slot"}, {65, 0, ""}};
    for (const Case& c : cases) {
        T::calls.clear();
        shared_key_code = c.key;
        EXPECT_EQ(arrangement_key(&view), c.answer);
        EXPECT_EQ(c.call.empty() ? T::calls.empty() : T::saw(c.call), true) << c.key;
    }
    TrackRecord* p = part_on(1, 0, 10);
    select(p);
    shared_key_code = kKeyBackspace;
    EXPECT_EQ(arrangement_key(&view), 1);
    EXPECT_EQ(get_track(1, 0)->part_next, nullptr);
    shared_key_code = 0;
}

// Without a current arrangement the call returns -1 before baking, so the trace still holds just
// the first call's line.
TEST_F(Commands, PlayParametersNeedACurrentArrangement)
{
    EXPECT_EQ(apply_play_parameters(), 1);
    EXPECT_EQ(T::calls, (std::vector<std::string>{"bake"}));
    current_arrangement = -1;
    EXPECT_EQ(apply_play_parameters(), -1);
    EXPECT_EQ(T::calls.size(), 1u);
}

}  // namespace

TEST(RepeatDialog, MaximumCountFollowsTheSelectionSpan)
{
    // The maximum is 15360000 divided by the span, kept within 1 to 32767, the largest int16_t. A
    // span of 1536 gives 10000; 300 would give 51200 and is cut to 32767; 15360001 would give 0
    // and is raised to 1. Zero and negative spans yield the upper limit.
    const std::pair<int32_t, int32_t> cases[] = {
        {1536, 10000}, {300, 32767}, {15360000, 1}, {15360001, 1}, {0, 32767}, {-96, 32767},
    };
    for (const auto& [span, maximum] : cases)
        EXPECT_EQ(repeat_count_maximum(span), maximum) << span;
}
