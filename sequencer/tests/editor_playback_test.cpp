// Editor playback (an editor's slot as the first record slot), editor solo, step input from
// the MIDI input queue and the one-by-one audition of packed part data.

#include <algorithm>
#include <cstring>
#include <vector>

#include "sequencer/editor_playback.h"
#include "shell/start/shell_state.h"
#include "sequencer/live_edits.h"
#include "sequencer/midi_input.h"
#include "sequencer/playback.h"
#include "sequencer/record_control.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/thru_block.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"
#include "song/files/song_chunks.h"

namespace {

using namespace seq_test;

// Holds what the faked link functions were asked to do, in call order, together with the answers a
// test can set beforehand. The fakes capture nothing, so they reach this record through the one
// global object, and install_fake_link replaces that object to start each test from empty lists
// and zero counts.
struct LinkCalls {
    // Each entry is {pos, slot, arr, rs}. The slot is stored through uint16_t, so a slot with its
    // top bit set reads as 0x8007 and not as a negative number.
    std::vector<std::vector<int32_t>> created;
    int16_t create_answer = 0;     // < 0: refuse; else the slot asked for
    uint32_t multi_slots = 0;
    std::vector<int32_t> undo_masks;
    std::vector<uint32_t> audio_solo;
    int audio_solo_ended = 0;
    std::vector<int32_t> restarted_at;
};
LinkCalls calls;

// The whole record is replaced before the functions are hooked up, so a test must set
// create_answer or multi_slots after this has run, not before.
void install_fake_link()
{
    calls = LinkCalls{};
    EditorPlaybackLink& l = editor_playback_link;
    l.create_editor_list = [](int32_t pos, int16_t slot, int16_t arr, int16_t rs) -> int16_t {
        calls.created.push_back({pos, uint16_t(slot), arr, rs});
        // A negative answer is passed on as the refusal. Otherwise the top bit is stripped from
        // the requested slot, so 0x8007 gives 7, the number that begin_editor_playback then puts
        // in the first record slot.
        return calls.create_answer < 0 ? calls.create_answer : int16_t(slot & 0x7FFF);
    };
    l.multi_record_slots = []() -> uint32_t { return calls.multi_slots; };
    l.begin_edit_undo = [](int32_t mask) { calls.undo_masks.push_back(mask); };
    l.solo_audio_edit_slots = [](uint32_t mask) -> int16_t {
        calls.audio_solo.push_back(mask);
        // The 7 has no meaning of its own. It only has to be recognisable when solo_edit_slots
        // hands it back to its caller.
        return 7;
    };
    l.end_audio_edit_solo = [] { ++calls.audio_solo_ended; };
    l.restart_players_at_position = [](int32_t p) { calls.restarted_at.push_back(p); };
}

// Starts every test from the same global recording state and puts neutral values back afterwards.
// The step input tests build on it too, so a changed starting value here reaches them as well.
class EditorPlaybackTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        install_fake_link();
        // Must hold before a begin is tested: while something is saved, begin_editor_playback
        // treats playback as already running and does nothing.
        saved_record_slot = kNothingSaved;
        // Slot 5 and track 3 differ from the editor slot 7 used by the tests, so a restored value
        // cannot be confused with one that was never replaced.
        slot_record_state.record_slots[0] = 5;
        slot_record_state.record_tracks[0] = 3;
        // Not 0, so that the switch to the first record slot shows when a playback begins.
        input_state.currentRecordSlot = 2;
        input_state.multiRecord = 0;
        editor_recorded_mask = 0;
        armed_slot_mask = 0;
        live_transport_block().recordFlags = 0;
        current_arrangement = 1;
    }
    void TearDown() override
    {
        reset_editor_playback_link();
        saved_record_slot = kNothingSaved;
        slot_record_state.record_slots[0] = -1;
        slot_record_state.record_tracks[0] = -1;
        editor_recorded_mask = 0;
        armed_slot_mask = 0;
        input_state.multiRecord = 0;
        live_transport_block().recordFlags = 0;
        current_arrangement = -1;
        SongMemoryTest::TearDown();
    }
};

// Follows one full round: begin saves the old slot and track and puts in the slot the link
// answered, and end writes the saved pair back and marks nothing as saved.
TEST_F(EditorPlaybackTest, TheEditorsSlotStandsInForTheFirstRecordSlotUntilItEnds)
{
    begin_editor_playback(960, 7);
    ASSERT_EQ(calls.created.size(), 1u);
    // Slot 7 is asked for with its top bit set, hence 0x8007, and the 1 matches
    // current_arrangement from SetUp.
    EXPECT_EQ(calls.created[0], (std::vector<int32_t>{960, 0x8007, 1, 0}));
    EXPECT_EQ(slot_record_state.record_slots[0], 7);
    EXPECT_EQ(input_state.currentRecordSlot, 0);
    EXPECT_EQ(saved_record_slot, 5);
    EXPECT_EQ(saved_record_track, 3);

    // A second begin before the end changes nothing.
    begin_editor_playback(0, 9);
    // Had the second begin gone through, it would have saved the editor's slot 7 over the 5, and
    // the end could no longer bring back the slot that was there first.
    EXPECT_EQ(calls.created.size(), 1u);
    EXPECT_EQ(slot_record_state.record_slots[0], 7);
    EXPECT_EQ(saved_record_slot, 5);

    // Bit 7 belongs to the editor's slot and bit 2 to another one. The end may drop only the
    // first, so 0x84 becomes 0x04.
    armed_slot_mask = (1u << 7) | (1u << 2);
    // The track changes while the editor plays, which shows that the end restores the saved 3 and
    // does not keep the current 11.
    slot_record_state.record_tracks[0] = 11;
    end_editor_playback();
    EXPECT_EQ(armed_slot_mask.load(), 1u << 2);
    EXPECT_EQ(slot_record_state.record_slots[0], 5);
    EXPECT_EQ(slot_record_state.record_tracks[0], 3);
    EXPECT_EQ(saved_record_slot, kNothingSaved);
    // Nothing saved: a second end leaves the slots alone.
    slot_record_state.record_slots[0] = 8;
    end_editor_playback();
    EXPECT_EQ(slot_record_state.record_slots[0], 8);
}

// Checks the conditions that hold back begin and end. They are not the same: an editor take
// without multi-record lets a begin through but blocks an end.
TEST_F(EditorPlaybackTest, BeginAndEndStayOutOfRecordingAndMultiRecord)
{
    struct Case {
        const char* name;
        bool recording;
        int16_t multi;
        uint32_t multiSlots, editorRecorded;
        bool begins;
    };
    // Multi-record alone does not block a begin. It needs either slots in use according to the
    // link or a non-zero editor_recorded_mask beside it.
    const Case cases[] = {
        {"recording", true, 0, 0, 0, false},
        {"multi-record slots in use", false, 1, 1, 0, false},
        {"multi-record after an editor take", false, 1, 0, 1, false},
        {"multi-record idle", false, 1, 0, 0, true},
        {"editor take without multi-record", false, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.created.clear();
        // A case that begins leaves 5 saved and slot 7 in place, so both are set back here;
        // otherwise the next case would be refused for the wrong reason.
        saved_record_slot = kNothingSaved;
        slot_record_state.record_slots[0] = 5;
        live_transport_block().recordFlags = c.recording ? kRecordingNow : 0;
        input_state.multiRecord = c.multi;
        calls.multi_slots = c.multiSlots;
        editor_recorded_mask = c.editorRecorded;
        begin_editor_playback(0, 7);
        EXPECT_EQ(calls.created.size(), c.begins ? 1u : 0u);
        EXPECT_EQ(slot_record_state.record_slots[0], c.begins ? 7 : 5);
    }
    // Once begun, the end waits while recording or after an editor take.
    saved_record_slot = 5;
    slot_record_state.record_slots[0] = 7;
    // The unary plus turns each lambda into a plain function pointer. Without it the three
    // closures have different types and the braced list cannot be deduced.
    for (auto setup : {+[] { live_transport_block().recordFlags = kRecordingNow; },
                       +[] { editor_recorded_mask = 1; },
                       +[] {
                           // Both values are needed here, as multi-record holds the end back only
                           // together with slots in use or an editor take.
                           input_state.multiRecord = 1;
                           calls.multi_slots = 4;
                       }}) {
        // All four conditions are cleared before each setup, so every round proves that its own
        // condition is enough.
        live_transport_block().recordFlags = 0;
        editor_recorded_mask = 0;
        input_state.multiRecord = 0;
        calls.multi_slots = 0;
        setup();
        end_editor_playback();
        EXPECT_EQ(slot_record_state.record_slots[0], 7);
        // The saved slot has to survive a refused end, or a later end would have nothing to
        // restore.
        EXPECT_EQ(saved_record_slot, 5);
    }
}

// A refusal must come before any change: neither the record slot nor the saved slot may move when
// the link answers below 0.
TEST_F(EditorPlaybackTest, AListThatCannotBeBuiltLeavesTheFirstRecordSlotAndSavesNothing)
{
    calls.create_answer = -1;
    begin_editor_playback(0, 7);
    EXPECT_EQ(slot_record_state.record_slots[0], 5);
    EXPECT_EQ(saved_record_slot, kNothingSaved);
    calls.create_answer = 0;
    // The same call now succeeds, which shows that the failed attempt left nothing behind that
    // counts as a running playback.
    begin_editor_playback(0, 7);
    EXPECT_EQ(slot_record_state.record_slots[0], 7);
}

TEST_F(EditorPlaybackTest, StoppingEndsThePlaybackAndClearsTheEditorRecordFlag)
{
    begin_editor_playback(0, 7);
    // The count-in is cancelled (its early-take flag goes) and the editor flag is cleared.
    live_transport_block().recordFlags = int16_t(kRecordIntoEditor | kRecordTakeStarted | kRecordEarlyTake);
    // Of the three flags set above, only kRecordTakeStarted is left in the answer.
    EXPECT_EQ(stop_editor_playback(), kRecordTakeStarted);
    // Stopping includes the end of the playback, so slot 7 gives way to the saved 5 without a
    // separate call.
    EXPECT_EQ(slot_record_state.record_slots[0], 5);
    EXPECT_EQ(saved_record_slot, kNothingSaved);
}

// Step input: the messages wait in the MIDI input queue as the record-FIFO drain leaves them.
class StepInputTest : public EditorPlaybackTest {
protected:
    void SetUp() override
    {
        EditorPlaybackTest::SetUp();
        // The queue and the key table are global. A message or held key left by another test would
        // be read as part of this test's step.
        reset_midi_input_queue();
        clear_input_keys();
        recorded_slot_mask = 0;
        slot_ = 0;
        ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
        track_ = make_track(0);
    }
    void TearDown() override
    {
        free_edit_slot(slot_);
        reset_midi_input_queue();
        clear_input_keys();
        recorded_slot_mask = 0;
        // The drum test points these two at a local array and a local vector, which no longer
        // exist here. Clearing them keeps later tests from following dangling pointers.
        noteToDrum = nullptr;
        song_chunk_owners.drum_map = nullptr;
        EditorPlaybackTest::TearDown();
    }
    // Builds the input of step_input. The first message goes into the record itself and the rest
    // into the queue, so queued must hold at least one element.
    StepInputRecord record(int32_t position, std::vector<uint32_t> queued)
    {
        StepInputRecord r{};
        r.editSlot = slot_;
        r.stepLength = 96;
        r.stepPosition = position;
        r.part = &track_;
        // Stands for no override; the drum test sets an instrument number here instead.
        r.drumOverride = -1;
        // The low byte comes first, matching msg(): msg(0x91, 60, 100) unpacks to 0x91, 60, 100,
        // 0.
        for (int i = 0; i < 4; ++i) r.message[i] = static_cast<uint8_t>(queued.front() >> (8 * i));
        for (size_t i = 1; i < queued.size(); ++i) EXPECT_TRUE(push_midi_input(queued[i], 0, 0));
        return r;
    }
    static uint32_t msg(uint8_t s, uint8_t d1, uint8_t d2) { return s | d1 << 8 | uint32_t(d2) << 16; }
    // Inserts in front of the tail without looking at positions, so callers must add events in
    // ascending order.
    void add_event(int32_t position, uint8_t key)
    {
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = position;
        n->status = 0x90;
        n->data1 = key;
        n->data2 = 80;
        n->length = 10;
        n->flags = kNodeHasLength;
        insert_node_before(get_list_tail(slot_), n);
    }
    struct Note {
        int32_t position;
        uint8_t status, key, velocity, release;
        uint16_t length;
        bool operator==(const Note&) const = default;
    };
    std::vector<Note> notes() const
    {
        std::vector<Note> out;
        // The list has a node in front of the first event and a tail whose next is null. The walk
        // starts after the one and stops at the other, so neither is reported.
        for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next)
            out.push_back({n->position, n->status, n->data1, n->data2, n->data3, n->length});
        return out;
    }
    int16_t slot_ = 0;
    TrackRecord track_{};
};

TEST_F(StepInputTest, AChordLandsOnOneStepWithItsReleaseVelocities)
{
    // Two note-ons are followed by two releases in different forms. The note-off gives key 60 its
    // release velocity 30, and the note-on with velocity 0 releases key 64 with 0. The lengths
    // stay at stepLength, 96.
    StepInputRecord r = record(768, {msg(0x91, 60, 100), msg(0x91, 64, 90), msg(0x81, 60, 30), msg(0x91, 64, 0)});
    ASSERT_EQ(step_input(&r), 1);
    // Each goes before the first event at the step: the later note of a chord comes first.
    EXPECT_EQ(notes(), (std::vector<Note>{{768, 0x91, 64, 90, 0, 96}, {768, 0x91, 60, 100, 30, 96}}));
    for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next) {
        EXPECT_EQ(n->flags, kStepNoteFlags);
        EXPECT_EQ(n->part, &track_);
    }
    EXPECT_EQ(calls.undo_masks, std::vector<int32_t>{-1}) << "one undo step for the chord";
    EXPECT_EQ(recorded_slot_mask.load(), 1u << slot_);
    EXPECT_EQ(pop_midi_input(), 0u) << "the queue was read to its end";
}

TEST_F(StepInputTest, InsertModeMovesTheLaterEventsOnceAndTheNotesGoBeforeThem)
{
    add_event(0, 40);
    add_event(768, 41);
    add_event(1000, 42);
    StepInputRecord r = record(768, {msg(0x90, 60, 100), msg(0x90, 62, 100)});
    r.insertOn = 1;
    // Everything from 768 on moves by 192 once, although two notes are entered: 768 becomes 960
    // and 1000 becomes 1192, while the event at 0 stays.
    r.insertLength = 192;
    ASSERT_EQ(step_input(&r), 1);
    // The entered notes carry release 64 because no release message came for them; the events from
    // add_event keep their 0.
    const std::vector<Note> want = {{0, 0x90, 40, 80, 0, 10},
                                    {768, 0x90, 62, 100, 64, 96},
                                    {768, 0x90, 60, 100, 64, 96},
                                    {960, 0x90, 41, 80, 0, 10},
                                    {1192, 0x90, 42, 80, 0, 10}};
    EXPECT_EQ(notes(), want);
}

TEST_F(StepInputTest, NoNoteOnEntersNothingAndHeldKeysGiveUpAfterTheRoundLimit)
{
    // A controller and a note-off are both consumed without starting a note, so there must be no
    // undo step and no slot marked as recorded either.
    StepInputRecord r = record(0, {msg(0xB0, 7, 100), msg(0x80, 60, 0)});
    EXPECT_EQ(step_input(&r), 0);
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(calls.undo_masks.empty());
    EXPECT_EQ(recorded_slot_mask.load(), 0u);

    // A key held with nothing queued: the wait ends after its rounds and the keys are cleared.
    input_key_table[60] = 100;
    // The single zero message goes into the record and is no note-on, so the queue stays empty and
    // only the held key keeps the step waiting.
    StepInputRecord idle = record(0, {0});
    EXPECT_EQ(step_input(&idle), 0);
    EXPECT_EQ(any_input_active(), 0);
}

TEST_F(StepInputTest, OnADrumTrackTheKeyBecomesTheInstrumentOfTheDrumMap)
{
    track_.track_class = kTrackClassDrum;
    uint8_t lookup[128];
    // Shifts each key up by 3, so key 36 selects instrument 39. An unshifted result would show
    // that the lookup was skipped.
    for (int i = 0; i < 128; ++i) lookup[i] = static_cast<uint8_t>((i + 3) & 0x7F);
    noteToDrum = lookup;
    std::vector<DrumMapEntry> map(kDrumEntries);
    // The expected status 0x99 takes its channel 9 from this entry, not from the incoming 0x90,
    // and the length comes from lengthIndex and not from stepLength.
    map[39].channel = 9;
    map[39].lengthIndex = 12;
    map[5].channel = 4;
    map[5].lengthIndex = 0;
    song_chunk_owners.drum_map = reinterpret_cast<uint8_t*>(map.data());
    StepInputRecord r = record(0, {msg(0x90, 36, 100), msg(0x80, 36, 50)});
    ASSERT_EQ(step_input(&r), 1);
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 0x99, 39, 100, 50, uint16_t(get_snap_ticks(12))}}));

    // The override plays its instrument whatever the key.
    free_edit_slot(slot_);
    // A fresh slot, so that notes() does not also return the note from the first half.
    ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
    StepInputRecord o = record(0, {msg(0x92, 70, 90)});
    o.drumOverride = 5;
    ASSERT_EQ(step_input(&o), 1);
    // Key 70 would have become 73 through the lookup. The override picks entry 5 instead, whose
    // channel 4 turns 0x92 into 0x94.
    EXPECT_EQ(notes(), (std::vector<Note>{{0, 0x94, 5, 90, 64, uint16_t(get_snap_ticks(0))}}));
}

// Channel and key play no part: 0x9F with key 0 counts, while a velocity of 0 or any status
// outside 0x90 to 0x9F does not.
TEST(StepNoteOn, OnlyNoteOnsWithVelocityCount)
{
    const struct {
        uint8_t m[4];
        int16_t want;
    } cases[] = {{{0x90, 60, 1, 0}, 1}, {{0x9F, 0, 127, 0}, 1}, {{0x90, 60, 0, 0}, 0},
                 {{0x80, 60, 64, 0}, 0}, {{0xA0, 60, 64, 0}, 0}, {{0x00, 0, 0, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(is_step_note_on(c.m, 0), c.want) << int(c.m[0]) << " " << int(c.m[2]);
}

// Solo and audition on the running engine with KELDM32's in-process devices.
class EngineEditorTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        install_fake_link();
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;
        TM(26, 120000);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        track_ = make_track(0);
        // Channel 2 and device 1 are what the audition test looks for later, as status 0x92 among
        // the messages captured on that device.
        track_.channel = 2;
        track_.port = port_of_device(1);
        live_transport_block().recordFlags = 0;
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        for (int16_t s : slots_) free_edit_slot(s);
        editor_solo = 0;
        live_transport_block().recordFlags = 0;
        delete_arrangement(0);
        current_arrangement = -1;
        reset_editor_playback_link();
        StartedTest::TearDown();
    }
    // All slots show the same part, so their players differ only by slot. Each slot is remembered
    // and freed in TearDown.
    int16_t add_slot()
    {
        int16_t slot = 0;
        EXPECT_NE(alloc_edit_slot(&slot), nullptr);
        get_edit_list(slot)->part = &track_;
        slots_.push_back(slot);
        return slot;
    }
    TrackRecord track_{};
    std::vector<int16_t> slots_;
};

TEST_F(EngineEditorTest, SoloMutesTheOtherSlotsPlayersUntilItEnds)
{
    const int16_t a = add_slot();
    const int16_t b = add_slot();
    const int16_t c = add_slot();
    TM(3, 0);
    run_ms(2);
    TrackPlayer* pa = slot_track_player(a);
    TrackPlayer* pb = slot_track_player(b);
    TrackPlayer* pc = slot_track_player(c);
    ASSERT_TRUE(pa != nullptr && pb != nullptr && pc != nullptr);

    // Ending a solo that never started does nothing.
    pb->flags |= kPlayerMuted;
    EXPECT_EQ(end_edit_solo(), 0);
    EXPECT_NE(pb->flags & kPlayerMuted, 0);
    EXPECT_EQ(calls.audio_solo_ended, 0);
    // Unmuted again by hand, so that the mute found on this player further down can only come from
    // the solo.
    pb->flags = int16_t(pb->flags & ~kPlayerMuted);

    const uint32_t mask = (1u << a) | (1u << c);
    EXPECT_EQ(solo_edit_slots(mask), 7) << "the audio side's answer";
    EXPECT_EQ(editor_solo.load(), 1);
    EXPECT_EQ(calls.audio_solo, std::vector<uint32_t>{mask});
    EXPECT_EQ(pa->flags & kPlayerMuted, 0);
    EXPECT_NE(pb->flags & kPlayerMuted, 0);
    EXPECT_EQ(pc->flags & kPlayerMuted, 0);

    EXPECT_EQ(end_edit_solo(), 1);
    EXPECT_EQ(editor_solo.load(), 0);
    EXPECT_EQ(pb->flags & kPlayerMuted, 0);
    EXPECT_EQ(calls.audio_solo_ended, 1);
    EXPECT_TRUE(calls.restarted_at.empty()) << "not recording: the players stay attached";

    // While recording the players are re-attached at the song position.
    solo_edit_slots(1u << a);
    live_transport_block().recordFlags = kRecordingNow;
    // The solo had to be started again first, since an end without a running solo answers 0 and
    // touches nothing.
    EXPECT_EQ(end_edit_solo(), 1);
    EXPECT_EQ(calls.restarted_at, std::vector<int32_t>{song_position.load()});
}

TEST_F(EngineEditorTest, PackedEventsAreAuditionedOneByOneForwardsAndBackwards)
{
    // 20 notes: 40 records over two blocks.
    std::vector<Ev> events;
    // The key gives away the index, so a captured key 56 can only come from event 16.
    for (int i = 0; i < 20; ++i) events.push_back({i * 10, 0x90, uint8_t(40 + i), 90, 20, 10});
    PackedEvent* first = pack(events);
    std::vector<PackedEvent*> at{first};
    // Collects 21 pointers: at[0] to at[19] are the notes and at[20] is the end marker.
    for (int i = 1; i <= 20; ++i) at.push_back(next_packed_event(at.back()));
    ASSERT_TRUE(is_end_record(*at[20]));
    ASSERT_NE(block_of_payload(at[15]), block_of_payload(at[16])) << "the walk crosses a block link";

    run_ms(2);
    plat::midi::test::clear_captured(1);
    const uint32_t start = plat::clock_ms();
    // Each call plays the event it is given and answers the neighbour in the chosen direction. A
    // null answer means there is nothing further that way, not that nothing was played.
    EXPECT_EQ(audition_packed_step(at[0], &track_, 1), at[1]);
    EXPECT_EQ(audition_packed_step(at[16], &track_, -1), at[15]);
    EXPECT_EQ(audition_packed_step(at[1], &track_, -1), at[0]);
    EXPECT_EQ(audition_packed_step(at[0], &track_, -1), nullptr) << "before the first event";
    EXPECT_EQ(audition_packed_step(at[20], &track_, 1), nullptr) << "the end marker";
    run_ms(300);
    std::vector<uint8_t> keys;
    for (const auto& m : arrived(1, start))
        if (m.bytes[0] == 0x92) keys.push_back(m.bytes[1]);
    // Only the set of keys is checked, so the order of arrival is taken out.
    std::sort(keys.begin(), keys.end());
    // Event 0 is stepped from twice, once in each direction, and so gives 40 twice. Events 1 and
    // 16 give 41 and 56.
    EXPECT_EQ(keys, (std::vector<uint8_t>{40, 40, 41, 56})) << "each step plays its event; the end marker nothing";
}

}  // namespace
