// Punch in and out, the take start and the record control with its count-in and pre-roll:
// the song plays on the virtual clock, MIDI is injected at the in-process input devices, and
// what reaches the record slot's list is checked against the locators.

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/midi/midi.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "shell/start/shell_state.h"
#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/punch.h"
#include "sequencer/record_control.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"
#include "song/model/part_packing.h"

namespace {

using namespace seq_test;
namespace mt = plat::midi::test;

// Set up while the program's statics are initialised, before a test runs, so that no test reads or
// writes the machine's real registry. SetUp asserts that it worked.
const bool g_punch_memory_registry = plat::reg::use_memory_store();

// Takes the place of the MIDI output, so that notes sent during a take go nowhere.
intptr_t punch_swallow_send(uint32_t, int16_t) { return 0; }

// At 120 bpm a quarter note lasts 500 ms and has 384 ticks, and 384 / 500 is 0.768. The helpers
// below convert with it, so they hold as long as the tempo stays the same.
constexpr double kTicksPerMs = 0.768;   // 120 bpm
int g_closed_takes = 0;
int g_warnings = 0;

// Builds the smallest song that can record: one track with one part in arrangement 0, and one edit
// slot set up as the record slot for that track. The tests play it with play_from, inject notes by
// tick with note_at, advance with run_to, and read the slot's list with recorded.
class PunchTest : public StartedTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_punch_memory_registry);
        StartedTest::SetUp();
        // The old device list is forgotten before the test devices are set and listed, so that the
        // engine finds one input and no outputs.
        keld::forget_midi_devices();
        plat::midi::InCaps keys;
        keys.name = "Keys";
        mt::set_devices({}, {keys});
        keld::list_midi_devices();
        midi_send_function.store(punch_swallow_send);
        glbtm->prerollMs = 0;
        reset_midi_input_queue();
        clear_held_record_notes();
        reset_record_link();
        g_closed_takes = g_warnings = 0;
        // Ending a take is counted here and not carried out, so the tests can check that it
        // happens once. The last test of the file puts the real finisher back.
        record_link.close_record_part = [] { ++g_closed_takes; };
        record_link.release_take_slots = [] {};
        record_link.show_warning = [](const char*) { ++g_warnings; };
        reset_transport_state();
        transport_state.status = kStatusStopped;
        transport_state.permission = kPermitStopped;
        editors_open_cache = 0;
        // The counter starts at zero, so the first take of a test has number 1.
        take_counter = 0;
        std::atomic_ref<uint16_t>(*input_state_cells.requestWord).store(0);
        TransportBlock& b = live_transport_block();
        b = TransportBlock{};
        // A 4/4 bar has 1536 ticks, so the locators enclose the second bar of the song.
        b.left = 1536;
        b.right = 3072;
        b.punchInPosition = b.left;
        // The value -1 stands for no signature of the count-in's own. The count-in then uses the
        // song's, as the test with two bars of 4/4 shows.
        b.countInNumerator = -1;
        b.countInDenominator = -1;
        // The clock keeps locators of its own, so they are set there as well as in the block.
        TM(5, b.left, b.right);
        track_ = make_track(0);
        part_ = make_part(track_, 0, 6144, nullptr);
        track_.part_next = &part_;
        arrangement_.link({&track_});
        arrangement_table.heads[0] = &arrangement_.head;
        current_arrangement = 0;
        slot_ = 0;
        ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
        if (find_slot_player(slot_) == nullptr) start_slot_player(slot_);
        // Ties the slot's list to the record track. Together with the two slot tables below, it
        // tells a take where its events go and whose they are.
        edit_slot_table.slots[slot_]->head.part = &track_;
        slot_record_state.record_slots[0] = slot_;
        slot_record_state.record_tracks[0] = 0;
        slot_record_state.record_state = 0;
    }
    void TearDown() override
    {
        // The clock is stopped and given a few milliseconds before anything is taken apart, as the
        // track, the part and the arrangement are members of this fixture and the engine reads
        // them while it plays.
        TM(1);
        run_ms(5);
        live_transport_block() = TransportBlock{};
        TM(7, 0);
        slot_record_state.record_slots[0] = -1;
        slot_record_state.record_tracks[0] = -1;
        slot_record_state.record_state = 0;
        free_edit_slot(slot_);
        current_arrangement = -1;
        arrangement_table.heads[0] = nullptr;
        reset_record_link();
        reset_transport_state();
        keld::forget_midi_devices();
        StartedTest::TearDown();
    }
    // Plays from `position` through the record control (as the transport's Play does).
    void play_from(int32_t position)
    {
        // The clock is located while it stands and given time to settle. The record control then
        // prepares the punch, and the clock starts last. The start time is read just before,
        // because note_at and run_to count from it.
        TM(3, position);
        run_ms(2);
        ASSERT_EQ(record_control(kControlPlay), 1);
        start_ms_ = plat::clock_ms();
        start_tick_ = position;
        TM(2);
    }
    // A short note at tick `at` of a run started by play_from.
    void note_at(int32_t at, uint8_t key)
    {
        // With a start at 0, tick 2000 falls 2604 ms after it. The fraction is dropped, which is
        // one reason why recorded positions are compared within 3 ticks.
        const auto ms = static_cast<uint32_t>((at - start_tick_) / kTicksPerMs);
        mt::inject(0, start_ms_ + ms, {0x90, key, 100});
        mt::inject(0, start_ms_ + ms + 40, {0x80, key, 0});
    }
    // Turns the tick into milliseconds from the start and takes off what has already passed. The
    // added 1 makes up for the dropped fraction, so the clock is at or past the tick: tick 1600
    // from 0 gives 2084 ms. Ticks have to be asked for in rising order, as time cannot run back.
    void run_to(int32_t tick) { run_ms(static_cast<uint32_t>((tick - start_tick_) / kTicksPerMs) + 1 - (plat::clock_ms() - start_ms_)); }
    struct Got {
        int32_t position;
        uint8_t key;
        int16_t take;
    };
    std::vector<Got> recorded() const
    {
        std::vector<Got> out;
        const EventNode* head = get_edit_list(slot_);
        // The list has a head node and an end node that carry no events. The walk begins after the
        // head and stops at the node with nothing behind it, so an empty list gives an empty
        // result.
        for (const EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next)
            out.push_back({n->position, n->data1, n->aux});
        return out;
    }
    // Checks that the back links agree with the forward ones and that positions never fall. The
    // head is left out of the comparison, and the count stops the walk if the list has become a
    // ring.
    void expect_list_sound() const
    {
        const EventNode* head = get_edit_list(slot_);
        int count = 0;
        for (const EventNode* n = head; n->next != nullptr; n = n->next) {
            ASSERT_EQ(n->next->prev, n);
            if (n != head) { EXPECT_LE(n->position, n->next->position); }
            ASSERT_LT(++count, 1 << 20);
        }
    }
    // Read atomically, as the engine's side raises bits in the same word.
    uint16_t requests() const { return std::atomic_ref<uint16_t>(*input_state_cells.requestWord).load(); }
    Arrangement arrangement_;
    TrackRecord track_{};
    TrackRecord part_{};
    int16_t slot_ = 0;
    uint32_t start_ms_ = 0;
    int32_t start_tick_ = 0;
};

TEST_F(PunchTest, PunchInAndOutAtTheLocatorsKeepOnlyWhatLiesBetween)
{
    TransportBlock& b = live_transport_block();
    b.modeFlags = kModePunchIn | kModePunchOut;
    play_from(0);
    note_at(700, 60);    // before the punch-in
    note_at(2000, 62);   // inside
    note_at(3500, 64);   // after the punch-out
    // Just past the left locator at 1536, so the take has begun and no note has been injected
    // inside it yet.
    run_to(1600);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(b.takeNumber, 1);
    EXPECT_EQ(transport_state.status & (kStatusRecording | kStatusPlaying), kStatusRecording | kStatusPlaying);
    EXPECT_EQ(b.recordFlags & (kRecordEarlyTake | kRecordPrePunch), 0);   // cleared at the left locator
    run_to(4000);
    EXPECT_EQ(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(b.recordEnd, b.right);
    // At the right locator the engine stops recording but does not close the take. It asks for
    // that with a request bit, and the take stays open until the record control is called below.
    EXPECT_EQ(requests() & (kRequestPanel | kRequestEndTake), kRequestPanel | kRequestEndTake);
    const auto got = recorded();
    expect_list_sound();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, 62);
    // The note arrives in milliseconds and is stored in ticks, so a few ticks of rounding are
    // allowed; 3 ticks are about 4 ms.
    EXPECT_NEAR(got[0].position, 2000, 3);
    EXPECT_EQ(got[0].take, 1);
    EXPECT_EQ(slot_range_start(get_edit_list(slot_)[0]), b.left);
    // The stop-record request ends the take on the user-interface thread.
    EXPECT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(g_closed_takes, 1);
    EXPECT_EQ(transport_state.permission, kPermitStopped);
}

TEST_F(PunchTest, PrePunchStartsTheTake68TicksEarly)
{
    TransportBlock& b = live_transport_block();
    b.modeFlags = kModePunchIn;
    b.prePunch = 1;
    // The punch-in lies at 1536 - 68 = 1468. The notes at 1336, 1506 and 1836 then fall before the
    // window, inside it and after the left locator.
    b.punchInPosition = b.left - kPrePunchTicks;
    play_from(0);
    note_at(b.left - 200, 59);   // before the window: not recorded
    note_at(b.left - 30, 60);    // inside the pre-punch window
    note_at(b.left + 300, 62);
    // Tick 1526 is inside the window: the take already runs, but the early bit still marks it. The
    // bit is gone once the left locator has passed.
    run_to(b.left - 10);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    EXPECT_NE(b.recordFlags & kRecordEarlyTake, 0);
    run_to(b.left + 600);
    EXPECT_EQ(b.recordFlags & kRecordEarlyTake, 0);
    const auto got = recorded();
    expect_list_sound();
    ASSERT_EQ(got.size(), 2u);
    // The early note keeps its own position before the left locator; it is not moved up to it.
    EXPECT_EQ(got[0].key, 60);
    EXPECT_NEAR(got[0].position, b.left - 30, 3);
    EXPECT_EQ(got[1].key, 62);
}

TEST_F(PunchTest, WhatKeepsPunchInFromStartingATake)
{
    struct Case {
        const char* what;
        int16_t options;
        bool markedPart, editorsOpen;
    };
    for (const Case c : {Case{"record option", kRecordOptionNoTakeAtLocator, false, false},
                         Case{"part in an open editor", 0, true, true}}) {
        SCOPED_TRACE(c.what);
        TransportBlock& b = live_transport_block();
        b.modeFlags = kModePunchIn;
        b.recordOptions = c.options;
        part_.flags = c.markedPart ? kRecordInEditSlot : 0;
        // Each pass starts from a standing transport, as the pass before has left its own state
        // behind.
        transport_state.status = kStatusStopped;
        transport_state.permission = kPermitStopped;
        play_from(0);
        editors_open_cache = c.editorsOpen ? 1 : 0;
        run_to(2000);
        EXPECT_EQ(b.recordFlags & kRecordingNow, 0);
        // Besides not recording, the refused punch-in must not use up a take number.
        EXPECT_EQ(take_counter.load(), 0);
        TM(1);
        run_ms(5);
    }
    part_.flags = 0;
}

TEST_F(PunchTest, CycleRecordingNeverEndsAtTheRightLocatorAndNumbersItsLaps)
{
    TransportBlock& b = live_transport_block();
    b.modeFlags = kModePunchIn | kModePunchOut;
    // The clock and the block each keep the cycle switch, so it is set on both sides. The clock
    // does the jump back, and the block tells the punch-out to leave the take running.
    TM(7, 1);
    b.modeFlags = int16_t(b.modeFlags | kModeCycle);
    play_from(b.left);
    note_at(b.left + 400, 60);                    // lap 1
    // Injected by time and counted as if the song ran straight on. The clock has jumped back by
    // 1536 ticks by then, so the note is recorded at the left locator plus 800.
    note_at(b.left + 1536 + 800, 62);             // lap 2
    // Two full laps and a little more, so the right locator has been passed twice with punch-out
    // on and the take still has to be running.
    run_to(b.left + 2 * 1536 + 200);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    const auto got = recorded();
    expect_list_sound();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].position, b.left + 400, 3);
    EXPECT_NEAR(got[1].position, b.left + 800, 3);
    EXPECT_EQ(got[0].take, 1);   // the take's own number
    EXPECT_EQ(got[1].take, 2);   // the next lap's
    EXPECT_EQ(slot_range_end(get_edit_list(slot_)[0]), b.right);
}

TEST_F(PunchTest, ReplaceModeMutesTheRecordTrackAndItsPartsAtThePunchIn)
{
    TransportBlock& b = live_transport_block();
    b.modeFlags = kModePunchIn | kModeReplace;
    play_from(0);
    // Still short of the left locator: arming the punch must not mute the track before the take
    // begins.
    run_to(b.left - 100);
    EXPECT_EQ(track_.state & kTrackMuted, 0);
    run_to(b.left + 50);
    EXPECT_NE(track_.state & kTrackMuted, 0);
    // The track and its part also get a mark that the recording muted them, apart from the mute
    // state itself.
    EXPECT_NE(track_.flags & kRecordTrackMuted, 0);
    EXPECT_NE(part_.flags & kRecordTrackMuted, 0);
}

TEST_F(PunchTest, OnlyANewTakeAdvancesTheTakeNumber)
{
    TransportBlock& b = live_transport_block();
    ASSERT_EQ(start_takes(1), 1);
    EXPECT_EQ(b.takeNumber, 1);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    // The answer is 1 again because a take is running, but neither the block's number nor the
    // counter may move.
    ASSERT_EQ(start_takes(1), 1);   // a second start while the take runs
    EXPECT_EQ(b.takeNumber, 1);
    EXPECT_EQ(take_counter.load(), 1);
    // With the one record slot taken away there is nowhere to record, and the start reports 0.
    slot_record_state.record_slots[0] = -1;
    EXPECT_EQ(start_takes(1), 0);
    EXPECT_EQ(any_record_slot(), 0);
}

// ---- Record control

TEST_F(PunchTest, RecordFromStandCountsInThenTheTakeStartsAtTheLeftLocator)
{
    TransportBlock& b = live_transport_block();
    b.countInBars = 1;
    b.countInNumerator = 3;   // a count-in with its own signature: bars of 1152 ticks
    b.countInDenominator = 4;
    TM(3, 0);
    run_ms(2);
    // One call does the whole set-up: it locates the clock, arms the punch-in and starts the
    // count-in. The checks that follow go through these one by one, with the song still standing.
    ASSERT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(transport_state.status, kStatusCountIn | kStatusRecording | kStatusStopped);
    EXPECT_EQ(transport_state.permission, kPermitCountIn);
    EXPECT_EQ(b.countInLength, 1152);
    // After a count-in the take opens 68 ticks early, at 1468, so that a note played slightly
    // before the first beat is kept.
    EXPECT_EQ(b.punchInPosition, b.left - kPrePunchTicks);
    EXPECT_NE(b.modeFlags & kModePunchIn, 0);
    EXPECT_EQ(glbtm->position, b.left);
    EXPECT_EQ(glbtm->countInActive, 1);
    EXPECT_EQ(glbtm->countInNumerator, 3);
    EXPECT_EQ(glbtm->running, 0);
    EXPECT_EQ(record_control(kControlPlay), 0);   // not while counting in
    start_ms_ = plat::clock_ms();
    start_tick_ = b.left;
    // One bar of 3/4 at 120 bpm: 1.5 s of count-in, then the clock runs from the left locator.
    run_ms(1400);
    EXPECT_EQ(glbtm->running, 0);
    // 1700 ms in all, past the 1500 ms that a bar of 1152 ticks lasts, so the clock has taken over
    // from the count-in.
    run_ms(300);
    EXPECT_NE(glbtm->running, 0);
    run_ms(50);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(transport_state.status & (kStatusRecording | kStatusPlaying | kStatusCountIn), kStatusRecording | kStatusPlaying);
    // Stop ends the clock and closes the take in the same call, without waiting for a request.
    EXPECT_EQ(record_control(kControlStop), 1);
    EXPECT_EQ(transport_state.status, kStatusStopped);
    EXPECT_EQ(transport_state.permission, kPermitStopped);
    EXPECT_EQ(glbtm->running, 0);
    EXPECT_EQ(g_closed_takes, 1);
}

TEST_F(PunchTest, StopAfterATwoBarCountInAndThePunchOutStopsTheTransportAndKeepsTheTake)
{
    TransportBlock& b = live_transport_block();
    b.countInBars = 2;
    TM(3, 0);
    run_ms(2);
    start_recording(nullptr);   // the transport's Record: punch-out on, then the record control
    ASSERT_EQ(transport_state.status, kStatusCountIn | kStatusRecording | kStatusStopped);
    ASSERT_EQ(glbtm->countInActive, 1);
    // Two bars of 4/4 at 120 bpm: 4 s of count-in, then the take from the left locator.
    start_ms_ = plat::clock_ms() + 4000;
    // The start time lies 4000 ms ahead, since two bars of 1536 ticks take that long. note_at and
    // run_to then count from the moment the song itself starts, and run_to's wait includes the
    // count-in.
    start_tick_ = b.left;
    note_at(b.left + 400, 62);
    run_to(b.left + 800);
    EXPECT_NE(glbtm->running, 0);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    // On past the right locator: the punch-out ends the take, the song plays on.
    run_to(b.right + 4 * 768);
    EXPECT_EQ(b.recordFlags & kRecordingNow, 0);
    // Stop before the user-interface side took the punch-out's end-take request: the request
    // that comes after must not start another count-in.
    transport_stop();
    // Delivers the end-take request left by the punch-out, now with the transport stopped. A
    // Record on a standing transport normally starts a count-in, so the request has to be told
    // apart from the user's key.
    poll_transport_requests();
    EXPECT_EQ(glbtm->countInActive, 0);
    EXPECT_EQ(transport_state.status, kStatusStopped);
    EXPECT_EQ(transport_state.permission, kPermitStopped);
    EXPECT_EQ(glbtm->running, 0);
    // The position is compared half a second later, as a clock that was started again would have
    // moved on by about 384 ticks.
    const int32_t stood = glbtm->position;
    run_ms(500);
    EXPECT_EQ(glbtm->running, 0);
    EXPECT_EQ(glbtm->position, stood);
    EXPECT_EQ(g_closed_takes, 1);
    const auto got = recorded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, 62);
    EXPECT_NEAR(got[0].position, b.left + 400, 3);
}

TEST_F(PunchTest, RecordFromStandWithoutCountInBarsStartsTheClockAtTheLeftLocator)
{
    TransportBlock& b = live_transport_block();
    // Well away from the left locator, so the take's start shows that Record located the clock
    // first.
    TM(3, 5000);
    run_ms(2);
    ASSERT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusPlaying);
    // The permission is the same as after a real count-in, though no bars were counted and the
    // clock runs at once.
    EXPECT_EQ(transport_state.permission, kPermitCountIn);
    EXPECT_NE(glbtm->running, 0);
    EXPECT_EQ(glbtm->countInActive, 0);
    run_ms(20);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(b.takeNumber, 1);
    EXPECT_EQ(slot_range_start(get_edit_list(slot_)[0]), b.left);
}

TEST_F(PunchTest, StoppingAnEditorsTakeKeepsItUntilRecordOrPlay)
{
    TransportBlock& b = live_transport_block();
    // With a track set here, Record writes into the open editor, and the stop takes another path:
    // the take is held and not closed.
    input_state.editorRecordTrack = &track_;
    play_from(2000);
    run_ms(20);
    ASSERT_EQ(record_control(kControlRecord), 1);
    EXPECT_NE(b.recordFlags & kRecordIntoEditor, 0);
    EXPECT_EQ(record_control(kControlStop), 1);
    input_state.editorRecordTrack = nullptr;
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusStopped);
    EXPECT_EQ(transport_state.permission, kPermitEditorTakeStopped);
    EXPECT_EQ(glbtm->running, 0);
    // One take has run, and the stop has already drawn the next number.
    EXPECT_EQ(take_counter.load(), 2);   // the editor's next take gets a number of its own
    // A second Stop is refused, as the held take waits for Record or Play.
    EXPECT_EQ(record_control(kControlStop), 0);
}

TEST_F(PunchTest, PreRollPlaysTheCountInBarsBeforeTheLeftLocator)
{
    TransportBlock& b = live_transport_block();
    // Moved one bar later than usual, so that a bar of pre-roll fits before it: 3072 - 1536 leaves
    // a start at 1536.
    b.left = 3072;
    b.right = 6144;
    b.countInBars = 1;
    b.preRoll = 1;
    TM(5, b.left, b.right);
    // The answer 0 means that no count-in runs: the song itself plays the bar, and the punch-in
    // waits at the left locator without the early ticks.
    ASSERT_EQ(start_count_in(), 0);
    EXPECT_EQ(transport_state.status, kStatusPlaying);
    EXPECT_EQ(transport_state.permission, kPermitPreRoll);
    EXPECT_NE(glbtm->running, 0);
    EXPECT_EQ(b.punchInPosition, b.left);
    start_ms_ = plat::clock_ms();
    start_tick_ = b.left - 1536;
    note_at(b.left - 400, 60);   // in the pre-roll: not recorded
    note_at(b.left + 400, 62);
    run_to(b.left + 800);
    const auto got = recorded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, 62);
    EXPECT_NEAR(got[0].position, b.left + 400, 3);
}

TEST_F(PunchTest, RecordStartedFromAStandingClockGetsTheAudioReadyWhereTheClockThenStarts)
{
    // The audio side is asked once the clock is located and before it runs.
    static std::vector<std::pair<int16_t, int32_t>> asked;
    // Notes at the moment of the call whether the clock runs and where it stands. The list is
    // static because the entry takes no captures.
    transport_link.prepare_audio_start = [] { asked.emplace_back(glbtm->running, glbtm->position); };
    struct Case {
        int16_t countInBars, preRoll;
        int32_t at;
    };
    TransportBlock& b = live_transport_block();
    for (const Case c : {Case{0, 0, 3072}, Case{1, 1, 3072 - 1536}}) {
        SCOPED_TRACE(c.countInBars);
        TM(1);
        b.left = 3072;
        b.right = 6144;
        b.countInBars = c.countInBars;
        b.preRoll = c.preRoll;
        TM(5, b.left, b.right);
        // Emptied after the set-up, so that the list holds what start_count_in alone causes.
        asked.clear();
        start_count_in();
        EXPECT_NE(glbtm->running, 0);
        // One call, with the clock standing at its final place: the left locator without bars, one
        // bar earlier with the pre-roll.
        EXPECT_EQ(asked, (std::vector<std::pair<int16_t, int32_t>>{{0, c.at}}));
    }
    reset_transport_link();
}

TEST_F(PunchTest, APreRollBeforeZeroCountsInAtTheLeftLocatorsBarInstead)
{
    TransportBlock& b = live_transport_block();
    b.left = 768;
    b.countInBars = 1;
    b.preRoll = 1;
    TM(5, b.left, b.right);
    // One bar before 768 would be -768, which the song does not have. The pre-roll is given up for
    // a real count-in, and the answer is 1.
    ASSERT_EQ(start_count_in(), 1);
    EXPECT_EQ(glbtm->position, 0);       // the left locator's bar
    EXPECT_EQ(glbtm->countInActive, 1);
    EXPECT_EQ(glbtm->running, 0);
}

TEST_F(PunchTest, RecordIsRefusedOrIgnoredWhereNoTakeCanStart)
{
    TransportBlock& b = live_transport_block();
    // The left locator not before the right one: no count-in.
    b.right = b.left;
    // The answer is 1 although nothing starts: the key was taken, and the state checks below show
    // that it had no effect.
    EXPECT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(transport_state.status, kStatusStopped);
    EXPECT_EQ(glbtm->countInActive, 0);
    EXPECT_EQ(glbtm->running, 0);
    // Playing with cycle on outside the locators: refused without a message.
    b.right = 3072;
    TM(7, 1);
    b.modeFlags = kModeCycle;
    // Tick 4000 lies past the right locator at 3072, so the running cycle would never come round
    // to the place where the take starts.
    play_from(4000);
    EXPECT_EQ(record_control(kControlRecord), 0);
    EXPECT_EQ(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(g_warnings, 0);
    // A record track's part held by an open editor: the warning, nothing else.
    TM(1);
    run_ms(5);
    b.modeFlags = 0;
    TM(7, 0);
    transport_state.status = kStatusStopped;
    transport_state.permission = kPermitStopped;
    part_.flags = kRecordInEditSlot;
    // Makes the transport treat an editor as open, which together with the part's flag is what
    // brings up the warning.
    transport_state.editorOpenOverride = 1;
    EXPECT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(g_warnings, 1);
    EXPECT_EQ(glbtm->countInActive, 0);
    part_.flags = 0;
}

TEST_F(PunchTest, RecordWhilePlayingStartsTheTakeAtOnceAndRecordAgainEndsIt)
{
    TransportBlock& b = live_transport_block();
    play_from(2000);
    run_ms(100);
    ASSERT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusPlaying);
    EXPECT_NE(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(b.takeNumber, 1);
    // Play is refused while a take runs and allowed again at the end of the test, when the take is
    // closed and the song still plays.
    EXPECT_EQ(record_control(kControlPlay), 0);
    ASSERT_EQ(record_control(kControlRecord), 1);
    EXPECT_EQ(b.recordFlags & kRecordingNow, 0);
    EXPECT_EQ(transport_state.status & kStatusRecording, 0);
    EXPECT_NE(glbtm->running, 0);   // the song plays on
    EXPECT_EQ(g_closed_takes, 1);
    EXPECT_EQ(record_control_allowed(kControlPlay), 1);
}

}  // namespace

namespace {

// Ms after a start at 0 at which `tick` plays: 120 bpm, 60 bpm from `change` on.
uint32_t ms_at(int32_t tick, int32_t change)
{
    // The time up to the change is fixed; after it a tick takes twice as long. With a change at
    // 2400 this is 3125 ms, and tick 2800 follows 400 / 0.384 ms later, at 4166.
    const double atChange = change / kTicksPerMs;
    return static_cast<uint32_t>(tick <= change ? tick / kTicksPerMs : atChange + (tick - change) / (kTicksPerMs / 2));
}

TEST_F(PunchTest, APunchedPerformanceBecomesAPartAtItsPositionsThroughATempoChange)
{
    constexpr int32_t kChange = 2400;
    TempoChange tempo(kChange);
    reset_record_link();   // the take finisher of the song model makes the part
    record_link.release_take_slots = [] {};
    TransportBlock& b = live_transport_block();
    b.modeFlags = kModePunchIn | kModePunchOut;
    // The fixture's part is taken off the track, so a part found there afterwards is the one made
    // from the take.
    track_.part_next = nullptr;
    play_from(0);
    // Of the four notes, 1000 lies before the punch-in and 3300 after the punch-out. The two
    // between them stand on either side of the tempo change at 2400.
    for (const auto& [tick, key] : {std::pair{1000, 59}, std::pair{2000, 60}, std::pair{2800, 62}, std::pair{3300, 64}}) {
        mt::inject(0, start_ms_ + ms_at(tick, kChange), {0x90, uint8_t(key), 100});
        mt::inject(0, start_ms_ + ms_at(tick, kChange) + 100, {0x80, uint8_t(key), 0});
    }
    run_ms(ms_at(3600, kChange));
    ASSERT_EQ(b.recordFlags & kRecordingNow, 0);
    expect_list_sound();
    ASSERT_EQ(record_control(kControlRecord), 1);   // the end-take request's record control
    TrackRecord* part = track_.part_next;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->start, b.left);
    ASSERT_NE(part->data, nullptr);
    std::vector<std::pair<int32_t, uint8_t>> notes;
    for (PackedEvent* e = part->data; e != nullptr && !is_end_record(*e); e = next_packed_event(e))
        if ((e->status & 0xF0) == 0x90) notes.emplace_back(packed_position(*e), e->data1);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].second, 60);
    // Positions inside a part count from the part's start, so 2000 becomes 464 and 2800 becomes
    // 1264. The second holds just if the tempo change was followed while recording.
    EXPECT_NEAR(notes[0].first, 2000 - b.left, 3);
    EXPECT_EQ(notes[1].second, 62);
    EXPECT_NEAR(notes[1].first, 2800 - b.left, 3);
}

}  // namespace
