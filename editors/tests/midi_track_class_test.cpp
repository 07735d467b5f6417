// The MIDI and device mixer classes: record slots given on selection and by the record
// column, the messages the inspector rows send, the output row's reach, presets and the
// device mixer's editor.

#include <string>
#include <vector>
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/record_slots.h"
#include "editors/midi_track_class.h"
#include "sequencer/editor_playback.h"
#include "sequencer/midi_input.h"
#include "sequencer/transport.h"
#include "shell/windows/keys.h"
#include "song/tests/arrangement_fixture.h"

namespace {

// Messages and waits go into one list, so a test can compare their order too: a message is {port,
// status, data 1, data 2}, a wait is {-1, ticks}.
std::vector<std::vector<int>> g_sent;
int g_mixer_opened = 0;

// Sets up five MIDI tracks, T0 to T4, on channels 0 to 4, each with one part of 1536 ticks. The
// class's outgoing calls are replaced by recorders, so tests send events to a track and then read
// the record slots or g_sent.
class MidiClass : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        // The record slots and masks are globals that outlive a test, so each test starts by
        // clearing them.
        record_setup_mask = editor_list_slot_mask = 0;
        audio_record_slot_open = 0;
        input_state.multiRecord = 0;
        input_state.currentRecordSlot = 0;
        input_state.recordSlotMode = 0;
        saved_record_slot = kNothingSaved;
        // The live block is kept before it is overwritten with an empty one; TearDown puts it
        // back.
        kept_block = live_transport_block();
        live_transport_block() = TransportBlock{};
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        for (int i = 0; i < 5; ++i) {
            tracks.push_back(add_track(0, kTrackClassMidi, ("T" + std::to_string(i)).c_str(), int8_t(i)));
            add_part(0, int16_t(i), 0, 1536);
        }
        view.slot = 0;
        g_sent.clear();
        g_mixer_opened = 0;
        // The links are reset first and then three of them replaced, so no replacement from an
        // earlier test remains.
        reset_midi_class_links();
        midi_class_links.send_message = [](uint8_t port, uint8_t status, uint8_t d1, uint8_t d2) {
            g_sent.push_back({port, status, d1, d2});
        };
        midi_class_links.open_audio_mixer_window = [] { ++g_mixer_opened; };
        midi_class_links.wait_ticks = [](int16_t ticks) { g_sent.push_back({-1, ticks}); };
    }
    void TearDown() override
    {
        // Record tracks are released and edit slots freed before the base class's TearDown runs,
        // while the test's tracks are still there.
        release_all_record_tracks();
        for (int16_t s = 0; s < kEditSlots; ++s)
            free_edit_slot(s);
        input_state.currentRecordSlot = 0;
        input_state.multiRecord = 0;
        saved_record_slot = kNothingSaved;
        live_transport_block() = kept_block;
        reset_midi_class_links();
        ArrangementTest::TearDown();
    }
    // Sends one class event to track i, the way the tests stand in for the arrangement window. The
    // cell matters to the record clicks and is null otherwise.
    intptr_t event(int i, int16_t code, ClassicRect* cell = nullptr)
    {
        TrackRef ref{nullptr, tracks[size_t(i)]};
        return midi_track_class(&ref, code, cell);
    }
    // The track index held by each of the four record slots, -1 for an empty one.
    static std::vector<int16_t> slot_tracks()
    {
        return {slot_record_state.record_tracks[0], slot_record_state.record_tracks[1],
                slot_record_state.record_tracks[2], slot_record_state.record_tracks[3]};
    }

    TransportBlock kept_block{};
    ArrangementView view{};
    std::vector<TrackRecord*> tracks;
    ClassicRect cell{0, 0, 15, 17};
};

TEST_F(MidiClass, SelectionOutsideMultiRecordMovesSlotZeroToTheSelectedTrack)
{
    event(0, kClassSelected);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{0, -1, -1, -1}));
    // Slot 0 is moved, not added to: track 0 loses it as track 2 gets it.
    event(2, kClassSelected);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{2, -1, -1, -1}));
    EXPECT_EQ(record_slot_of_track(tracks[0]), -1);
    EXPECT_EQ(record_slot_of_track(tracks[2]), 0);
    // Deselecting releases the slot; a track without one changes nothing.
    event(1, kClassDeselected);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{2, -1, -1, -1}));
    event(2, kClassDeselected);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{-1, -1, -1, -1}));
}

TEST_F(MidiClass, MultiRecordSelectionOnlyMakesAHeldSlotCurrent)
{
    input_state.multiRecord = 1;
    for (int i = 0; i < 3; ++i)
        event(i, kClassRecordClick, &cell);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{0, 1, 2, -1}));
    // Each click makes the slot it gave current, so the third leaves slot 2.
    EXPECT_EQ(input_state.currentRecordSlot, 2);
    event(0, kClassSelected);
    EXPECT_EQ(input_state.currentRecordSlot, 0);
    // Track 4 holds no slot, so selecting it changes neither the current slot nor the assignments.
    event(4, kClassSelected);
    EXPECT_EQ(input_state.currentRecordSlot, 0);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{0, 1, 2, -1}));
    // Deselection keeps the slots in multi-record mode; leaving the class releases.
    event(1, kClassDeselected);
    EXPECT_EQ(record_slot_of_track(tracks[1]), 1);
    event(1, kClassLeaving);
    EXPECT_EQ(record_slot_of_track(tracks[1]), -1);
}

TEST_F(MidiClass, TheRecordColumnHandsOutFreeSlotsAndTheFifthTakesOverSlotThree)
{
    input_state.multiRecord = 1;
    for (int i = 0; i < 4; ++i)
        event(i, kClassRecordClick, &cell);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{0, 1, 2, 3}));
    EXPECT_EQ(first_free_record_slot(), -1);
    // With no slot free the click takes the last one: track 4 replaces track 3 in slot 3 and the
    // other three stay.
    event(4, kClassRecordClick, &cell);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{0, 1, 2, 4}));
    EXPECT_EQ(input_state.currentRecordSlot, 3);
    // A click on a track that holds a slot releases it.
    event(1, kClassRecordClick, &cell);
    EXPECT_EQ(slot_tracks(), (std::vector<int16_t>{0, -1, 2, 4}));
    // The slot given back in the middle is the next one handed out.
    EXPECT_EQ(first_free_record_slot(), 1);
}

TEST_F(MidiClass, NextRecordSlotStepsRoundAndSelectsTheSlotsTrack)
{
    // Outside multi-record mode the step is refused with 0.
    EXPECT_EQ(next_record_slot(&view), 0);
    input_state.multiRecord = 1;
    event(0, kClassRecordClick, &cell);
    event(2, kClassRecordClick, &cell);
    // The second click left slot 1 current; going back to 0 lets the step start from track 0,
    // whose selection flag is set by hand below.
    input_state.currentRecordSlot = 0;
    tracks[0]->flags |= kRecordSelected;
    EXPECT_EQ(next_record_slot(&view), 1);
    EXPECT_EQ(input_state.currentRecordSlot, 1);
    EXPECT_TRUE(record_selected(tracks[2]));
    EXPECT_FALSE(record_selected(tracks[0]));
    // An empty slot becomes current with nothing selected.
    EXPECT_EQ(next_record_slot(&view), 1);
    EXPECT_EQ(input_state.currentRecordSlot, 2);
    EXPECT_FALSE(record_selected(tracks[2]));
    // Two more steps go from slot 2 to 3 and round to 0, where track 0 is selected again.
    next_record_slot(&view);
    next_record_slot(&view);
    EXPECT_EQ(input_state.currentRecordSlot, 0);
    EXPECT_TRUE(record_selected(tracks[0]));
}

TEST_F(MidiClass, ProgramAndVolumeGoToTheTracksOutputAtOnce)
{
    TrackRecord* t = tracks[3];
    t->port = 0x21;
    t->program = -1;
    // A program of -1 means none is set: the call returns 0 and sends nothing.
    EXPECT_EQ(send_program_change(t), 0);
    EXPECT_TRUE(g_sent.empty());
    t->program = 41;
    send_program_change(t);
    // A volume of -1 is still sent, as the full 127, unlike an unset program.
    t->volume = -1;
    send_track_volume(t);
    t->volume = 90;
    send_track_volume(t);
    // The status byte carries the channel in its low four bits, so track 3 gives 0xC3 and 0xB3. A
    // program change has one data byte, and the second place is filled with 0xFF.
    EXPECT_EQ(g_sent, (std::vector<std::vector<int>>{{0x21, 0xC3, 41, 0xFF}, {0x21, 0xB3, 7, 127}, {0x21, 0xB3, 7, 90}}));
}

TEST_F(MidiClass, ABankIsStoredAndSentInTheOrderOfItsOutput)
{
    // lsb and msb are the bytes stored in the track; controller0 and controller32 are the values
    // sent for the bank.
    struct Case {
        bool soundfont;
        int32_t bank;
        int lsb, msb, controller0, controller32;
    };
    // Bank 300 splits into 300 >> 7 = 2 and 300 & 127 = 44. A soundfont output gets bank 5 in the
    // high byte and controller 0, another output in the low byte and controller 32. Bank -1 stores
    // 0xFF in both bytes but sends zeros.
    const Case cases[] = {{false, 5, 5, 0, 0, 5},
                          {true, 5, 0, 5, 5, 0},
                          {false, 300, 300 & 127, 300 >> 7, 300 >> 7, 300 & 127},
                          {false, -1, 0xFF, 0xFF, 0, 0}};
    TrackRecord* part = tracks[1]->part_next;
    for (const Case& c : cases) {
        g_sent.clear();
        TrackRecord* t = tracks[1];
        t->port = 0x10;
        t->program = 7;
        TrackRef ref{nullptr, t};
        apply_bank(&ref, c.bank, c.soundfont);
        EXPECT_EQ(uint8_t(t->bank_lsb), c.lsb) << c.bank;
        EXPECT_EQ(uint8_t(t->bank_msb), c.msb) << c.bank;
        // The bank is written to the track's part as well as to the track.
        EXPECT_EQ(uint8_t(part->bank_lsb), c.lsb) << c.bank;
        // The program follows both bank controllers, with a wait after each, since a bank select
        // takes effect at the next program change.
        EXPECT_EQ(g_sent, (std::vector<std::vector<int>>{{0x10, 0xB1, 0, c.controller0},
                                                          {-1, 4},
                                                          {0x10, 0xB1, 32, c.controller32},
                                                          {-1, 8},
                                                          {0x10, 0xC1, 7, 0xFF}}))
            << c.bank;
    }
    // The last case left 0xFF in both bytes, which reads back as no bank.
    EXPECT_EQ(record_bank_number(tracks[1]), -1);
    tracks[1]->bank_lsb = 3, tracks[1]->bank_msb = 2;
    // The high byte counts 128 each: 2 * 128 + 3 = 259.
    EXPECT_EQ(record_bank_number(tracks[1]), 3 + 256);
}

TEST_F(MidiClass, TheOutputReachesTheTracksPartsOrWithCtrlTheWholeArrangement)
{
    TrackRef ref{nullptr, tracks[2]};
    // Ctrl with Shift keeps the change to this track and its part; Ctrl alone, below, reaches all
    // five tracks and their parts.
    apply_output_row(&ref, 0x33, kModCtrl | kModShift);
    EXPECT_EQ(tracks[2]->port, 0x33);
    EXPECT_EQ(tracks[2]->part_next->port, 0x33);
    EXPECT_NE(tracks[0]->port, 0x33);
    EXPECT_NE(tracks[0]->part_next->port, 0x33);
    apply_output_row(&ref, 0x44, kModCtrl);
    for (TrackRecord* t : tracks) {
        EXPECT_EQ(t->port, 0x44);
        EXPECT_EQ(t->part_next->port, 0x44);
    }
}

TEST_F(MidiClass, AttachPresetsFromTheTemplateAndTheMixerOpensOnlyForDeviceEight)
{
    TrackRecord* t = tracks[4];
    // Values a MIDI track must not keep: the later MIDI attach has to bring the channel into range
    // and take the other two from the template.
    t->channel = 40;
    t->velocity_shift = 9;
    t->setting_76 = 1;
    TrackRef ref{nullptr, t};
    EXPECT_EQ(mixer_track_class(&ref, kClassAttach, nullptr), 1);
    EXPECT_EQ(t->track_class, kTrackClassDeviceMixer);
    // On a device mixer track pan holds the device number: attaching sets it to 0, detaching to
    // -1.
    EXPECT_EQ(t->pan, 0);
    // For device 3 the open event must leave the audio mixer closed.
    t->pan = 3;
    mixer_track_class(&ref, kClassOpenEditor, nullptr);
    EXPECT_EQ(g_mixer_opened, 0);
    t->pan = kAudioMixerDevice;
    mixer_track_class(&ref, kClassOpenEditor, nullptr);
    EXPECT_EQ(g_mixer_opened, 1);
    EXPECT_EQ(mixer_track_class(&ref, kClassDetach, nullptr), 1);
    EXPECT_EQ(t->pan, -1);

    EXPECT_EQ(midi_track_class(&ref, kClassAttach, nullptr), 1);
    EXPECT_EQ(t->track_class, kTrackClassMidi);
    EXPECT_EQ(t->pan, -1);
    // The channel is limited to -1 to 15: 40 comes out as 15, and -5 below as -1.
    EXPECT_EQ(t->channel, 15);
    EXPECT_EQ(t->velocity_shift, track_template.velocity_shift);
    EXPECT_EQ(t->setting_76, track_template.setting_76);
    t->channel = -5;
    midi_track_class(&ref, kClassAttach, nullptr);
    EXPECT_EQ(t->channel, -1);
}

}  // namespace
