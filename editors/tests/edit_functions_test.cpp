// The function dispatcher, the deleting functions and the selection driver: which events
// codes 33, 34, 17 and 50 keep, audio parts and the record list, deletions while recording,
// and a quantise over the selected parts that packs back into the part and undoes in one step.

#include "editors/arrangement/arrangement_undo.h"
#include "editors/tests/function_fixture.h"
#include "song/model/group_parts.h"
#include "sequencer/transport.h"

namespace {

// Runs edit functions by their number and compares the events that are left. EditFunctionsTest
// hands one open edit slot to apply_midi_function, so its results are read from the live list.
// SelectionRunTest calls apply_function_to_selection instead, which picks the parts itself, opens
// their lists, packs the result back into the part data and leaves one undo step in clip register
// 0. The parameters of those runs sit in the global default_function_params, so the tests set the
// fields they depend on before the call.
class EditFunctionsTest : public FunctionTest {};

TEST_F(EditFunctionsTest, DeletingNonNotesKeepsNotesProgramsSysexAndTheSustainPedal)
{
    note(0);
    add(10, 0x80, 60, 0);
    add(20, 0xB0, 64, 127);
    add(30, 0xB0, 7, 100);
    add(40, 0xC0, 5, 0);
    add(50, 0xA0, 60, 30);
    add(60, 0xD0, 30, 0);
    add(70, 0xE0, 0, 70);
    add(80, 0xF0, 0, 0);
    add(90, 0x25, 1, 2);
    add(95, 0x10, 1, 2);  // a kind outside the MIDI statuses and classes 0x20 and 0x60 stays
    apply_midi_function(33, &params, slot);
    // Left are the note, controller 64, the program change, the system exclusive and the 0x10
    // event. The loose note-off at 10 goes although it belongs to the notes, and 0x25 goes as a
    // member of class 0x20.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 20, 40, 80, 95}));
}

TEST_F(EditFunctionsTest, DeletingEverythingLeavesIntactSentinels)
{
    note(0);
    note(10);
    apply_midi_function(34, &params, slot);
    // Both directions are checked, since a list that is empty forwards could still lead backwards
    // to a deleted node.
    EXPECT_EQ(head->next, get_list_tail(slot));
    EXPECT_EQ(get_list_tail(slot)->prev, head);
}

TEST_F(EditFunctionsTest, ThinningMergesBendsInTheirCellButKeepsACentredOne)
{
    add(0, 0xE0, 0, 70);
    add(3, 0xE0, 0, 64);
    add(5, 0xE0, 0, 80);
    add(9, 0xE0, 0, 90);
    add(14, 0xE0, 0, 100);  // the next cell
    add(20, 0xB0, 70, 1);   // controllers 64 and above are left alone
    add(21, 0xB0, 70, 1);
    params.grid = 96;
    apply_midi_function(17, &params, slot);
    // The bends at 0, 5 and 9 become one event that keeps the first position and takes the last
    // value, 90. The centred bend at 3 lies between them and neither goes nor stops the merging.
    // The one at 14 starts a cell of its own.
    EXPECT_EQ(events(), (std::vector<ListEvent>{{0, 0xE0, 0, 90}, {3, 0xE0, 0, 64}, {14, 0xE0, 0, 100},
                                         {20, 0xB0, 70, 1}, {21, 0xB0, 70, 1}}));
}

TEST_F(EditFunctionsTest, RepeatedProgramsWithinABarGoButAnotherValueStopsTheSearch)
{
    add(0, 0xC0, 5, 0);
    add(100, 0xC0, 5, 0);
    add(200, 0xC0, 6, 0);
    add(300, 0xC0, 6, 0);
    add(2000, 0xC0, 6, 0);
    apply_midi_function(57, &params, slot);
    // The event at 100 repeats program 5 and goes. The one at 200 brings a new value and stays,
    // and 300 repeats it and goes. The one at 2000 has the same value but lies more than 1536
    // ticks after 200, so it stays.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 200, 2000}));
}

TEST_F(EditFunctionsTest, DoublesAtOnePositionGoAndTheFirstStays)
{
    note(0, 60, 50);
    note(0, 60, 90);
    note(0, 62, 70);
    note(10, 60, 80);
    apply_midi_function(50, &params, slot);
    // Position and pitch make a double, not the velocity: the second note 60 goes although it is
    // the louder one with 90 against 50.
    EXPECT_EQ(events(), (std::vector<ListEvent>{{0, 0x90, 60, 50}, {0, 0x90, 62, 70}, {10, 0x90, 60, 80}}));
}

TEST_F(EditFunctionsTest, TheLoudestByWorkValueIsDeleted)
{
    note(0)->aux = 5;
    note(10)->aux = 9;
    note(20)->aux = 9;
    note(30)->aux = 1;
    apply_midi_function(32, &params, slot);
    // The highest aux value is 9 and two notes have it, so both go; a tie is not settled in favour
    // of one of them.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 30}));
}

TEST_F(EditFunctionsTest, AudioPartsAndTheRecordListTakeOnlyTheAudioQuantise)
{
    // Static, because a lambda without captures can reach it. It outlives the test body, hence the
    // clear before use.
    static std::vector<int16_t> audio;
    audio.clear();
    edit_function_links.audio_quantize = [](EditFunctionParams*, int16_t, int16_t code) { audio.push_back(code); };
    part->track_class = kTrackClassAudio;
    note(10);
    params.grid = 96;
    for (int16_t code : {1, 2, 11, 12, 34}) apply_midi_function(code, &params, slot);
    apply_midi_function(1, &params, kRecordList);
    // Codes 1 and 11 arrive from the audio part and the last 1 from the record list. Codes 2, 12
    // and 34 reach nothing, and the note at 10 shows that 34 deleted nothing here.
    EXPECT_EQ(audio, (std::vector<int16_t>{1, 11, 1}));
    EXPECT_EQ(positions(), (std::vector<int32_t>{10}));
    part->track_class = kTrackClassMidi;
}

TEST_F(EditFunctionsTest, WhileRecordingIntoARecordSlotDeletionsOnlyMark)
{
    TransportBlock& transport = live_transport_block();
    // The transport block is shared by the whole program, so its flags are saved here and put back
    // at the end.
    const int16_t kept = transport.recordFlags;
    transport.recordFlags = int16_t(kept | kRecordingNow);
    slot_record_state.record_slots[0] = slot;
    EventNode* n = note(0);
    apply_midi_function(35, &params, slot);
    // The node stays linked and only carries the two marks, so a walk over the list has to look at
    // the flags to leave it out.
    EXPECT_EQ(head->next, n);
    EXPECT_EQ(n->flags & (kNodeDeletedRecording | kNodeHidden), kNodeDeletedRecording | kNodeHidden);
    transport.recordFlags = int16_t(kept & ~kRecordingNow);
    // With the recording bit off the same call unlinks the node, the marks from the first call
    // notwithstanding.
    apply_midi_function(35, &params, slot);
    EXPECT_EQ(head->next, get_list_tail(slot));
    transport.recordFlags = kept;
}

class SelectionRunTest : public FunctionTest {
protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        free_edit_slot(slot);  // the selection run opens its own lists
        // These two parts join the one the base fixture made, so the chain holds three. The
        // inherited pointer is then set to the newest of them.
        second = add_part(0, 0, 3072, 1536, {{50, 0x90, 60, 100}});
        part = add_part(0, 0, 6144, 1536, {{10, 0x90, 62, 100}, {150, 0x90, 64, 100}});
        // Starts with no part selected, so that each test decides what the selection is.
        for (TrackRecord* p : chain_parts(0)) p->flags &= uint8_t(~kRecordSelected);
    }
    void TearDown() override
    {
        // Empties clip register 0, where the last run left its undo step, before the base fixture
        // takes the song down.
        clip_register(0, 0, nullptr, nullptr, nullptr);
        FunctionTest::TearDown();
    }
    static std::vector<int32_t> starts_of(const TrackRecord* p)
    {
        std::vector<int32_t> out;
        // Reads the packed data of the part and not an edit slot, so a result shows here only
        // after the run has packed it back.
        for (const TestEvent& e : events_of(p->data)) out.push_back(e.position);
        return out;
    }
    TrackRecord* second = nullptr;
};

TEST_F(SelectionRunTest, QuantisesTheSelectedPartsInOneUndoStep)
{
    part->flags |= kRecordSelected;
    default_function_params.grid = 96;
    default_function_params.conditions = 0;
    EXPECT_EQ(apply_function_to_selection(12, &default_function_params), 1);
    // On a grid of 96 the start 10 goes down to 0 and 150 goes up to 192, as it is nearer to 192
    // than to 96.
    EXPECT_EQ(starts_of(part), (std::vector<int32_t>{0, 192}));
    EXPECT_EQ(starts_of(second), (std::vector<int32_t>{50})) << "not selected";
    EXPECT_EQ(clip_kind(0), kUndoClipKind);

    toggle_arrangement_undo();
    EXPECT_EQ(starts_of(part), (std::vector<int32_t>{10, 150}));
    // Undo is a toggle: the second call brings the quantised state back.
    toggle_arrangement_undo();
    EXPECT_EQ(starts_of(part), (std::vector<int32_t>{0, 192}));
    // Counts the records that are not hidden. A version of the part put aside for undo must not
    // turn up as a fourth one.
    int visible = 0;
    for (TrackRecord* p : chain_parts(0)) visible += is_hidden_record(p) ? 0 : 1;
    EXPECT_EQ(visible, 3);
}

TEST_F(SelectionRunTest, DeletingDoublesOfTheSelectedPartIsOneUndoStep)
{
    TrackRecord* doubled = add_part(0, 0, 9216, 1536, {{0, 0x90, 60, 100}, {0, 0x90, 60, 90}, {96, 0x90, 62, 100}});
    doubled->flags |= kRecordSelected;
    default_function_params.conditions = 0;
    apply_function_to_selection(51, &default_function_params);
    EXPECT_EQ(starts_of(doubled), (std::vector<int32_t>{0, 96}));
    ASSERT_EQ(clip_kind(0), kUndoClipKind);
    toggle_arrangement_undo();
    EXPECT_EQ(starts_of(doubled), (std::vector<int32_t>{0, 0, 96}));
}

TEST_F(SelectionRunTest, WithNothingSelectedTheFirstSelectedTrackIsTheSelection)
{
    get_track(0, 0)->flags |= kRecordSelected;
    default_function_params.grid = 96;
    default_function_params.conditions = 0;
    apply_function_to_selection(12, &default_function_params);
    // Both parts of the track ran: 50 is just past the middle between 0 and 96 and goes up.
    EXPECT_EQ(starts_of(second), (std::vector<int32_t>{96}));
    EXPECT_EQ(starts_of(part), (std::vector<int32_t>{0, 192}));
    // The track stood in for its parts, so the run must not leave a visible part selected.
    for (TrackRecord* p : chain_parts(0))
        if (!is_hidden_record(p)) {
            EXPECT_EQ(p->flags & kRecordSelected, 0);
        }
}

TEST_F(SelectionRunTest, AGroupPartRunsTheFunctionOnItsMembers)
{
    const int16_t group = alloc_group(0);
    ASSERT_GE(group, 0);
    ASSERT_NE(append_group_member(group, second, 0), nullptr);
    ASSERT_EQ(create_group_part(12288, group, 0, 0, false), 1);
    // create_group_part answers only success, so the new record has to be looked up in the chain.
    TrackRecord* group_part = nullptr;
    for (TrackRecord* p : chain_parts(0))
        if (is_group_record(p)) group_part = p;
    ASSERT_NE(group_part, nullptr);
    group_part->flags |= kRecordSelected;
    default_function_params.grid = 96;
    apply_function_to_selection(12, &default_function_params);
    EXPECT_EQ(starts_of(second), (std::vector<int32_t>{96}));
    EXPECT_EQ(starts_of(part), (std::vector<int32_t>{10, 150})) << "not a member";
}

}  // namespace
