// The joins the program makes between the sequencer and the shell at start-up: the
// extension's transport notifications reach the shell's relay through the sequencer's client
// and set the sequencer's transport words; the transport holds the devices' outputs and
// switches the tempo map through the shell; the position cursors register their follow hook
// with the transport; the fast wind runs while the remote key is held.

// What the program's source includes, first, so that it adds nothing inside the namespace.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "audio/tracks/arrangement_audio.h"
#include "audio/recording/audio_recording.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/tracks/track_channel_services.h"
#include "editors/audio_track_class.h"
#include "score/score_startup.h"
#include "sequencer/midi_input.h"
#include "song/model/edit_slot_loading.h"
#include "audio/audio_data_layer.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/tracks/audio_events.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/audio_installation.h"
#include "audio/windows/audio_window_routines.h"
#include "audio/audio_links.h"
#include "audio/system/audio_open.h"
#include "audio/commands/offline_processing.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/host_busses.h"
#include "audio/system/audio_timer.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/pool_file.h"
#include "audio/windows/pool_commands.h"
#include "audio/windows/pool_window.h"
#include "audio/pool/shared_files.h"
#include "audio/system/tick_conversion.h"
#include "audio/tracks/envelope_players.h"
#include "audio/commands/slice_import.h"
#include "audio/commands/track_file_import.h"
#include "audio/commands/track_import.h"
#include "devices/gm_device.h"
#include "devices/soundfont_device.h"
#include "devices/studio.h"
#include "devices/transport_device.h"
#include "framework/app/alert.h"
#include "framework/app/html_browser.h"
#include "framework/core/locks.h"
#include "framework/core/string.h"
#include "framework/ui/values/value.h"
#include "mixer/effect_host.h"
#include "mixer/effect_host_links.h"
#include "mixer/mixer_entries.h"
#include "mixer/windows/mixer_windows.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/com/installed_servers.h"
#include "platform/registry/registry.h"
#include "platform/win/host/backend.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement/shared_transfer.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/part_drawing.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_window.h"
#include "editors/editor_links.h"
#include "editors/functions/record_slots.h"
#include "editors/arrangement_audio_drop.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/tempo/mastertrack_window.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "realtime/keld32/keld32.h"
#include "sequencer/audition.h"
#include "editors/arrangement/arrangement_undo.h"
#include "sequencer/engine_startup.h"
#include "sequencer/part_data_ops.h"
#include "sequencer/part_dissolve.h"
#include "sequencer/part_edits.h"
#include "mixer/instruments/synth_device.h"
#include "sequencer/midi_output.h"
#include "editors/functions/edit_functions.h"
#include "editors/midi_track_class.h"
#include "mixer/mixer_device.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "sequencer/transport_entries.h"
#include "sequencer/transport_keys.h"
#include "sequencer/locate_cycle.h"
#include "editors/arrangement_waveforms.h"
#include "editors/parteditor/part_editor.h"
#include "realtime/keld32/time_record.h"
#include "shell/commands/clipboards.h"
#include "shell/devices/device_registry.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/click_settings.h"
#include "shell/dialogs/gm_mixer.h"
#include "shell/dialogs/gm_mixer_lists.h"
#include "song/files/song_chunks.h"
#include "song/model/gm_setup.h"
#include "audio/system/audio_setup.h"
#include "audio/system/click_generator.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/dialogs/part_background.h"
#include "shell/start/settings_store.h"
#include "audio/system/time_converter.h"
#include "sequencer/port_services.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/main_commands.h"
#include "shell/start/main_loop.h"
#include "shell/windows/message_boxes.h"
#include "shell/devices/midi_ports.h"
#include "platform/win/host/test_control.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/system_services.h"
#include "shell/dialogs/time_ruler.h"
#include "shell/devices/transport_window.h"
#include "song/files/arrangement_section.h"
#include "song/files/midi_import.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"

// The program itself, its entry point renamed by the namespace.
namespace program_start {
#include "program/main.cpp"
}  // namespace program_start

#include "sequencer/midi_input.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/files/song_file.h"

namespace {

// TM(40) gives the address of the clock's time record as an integer, which the cast turns back
// into a reference. The reference is to the live record, so a test can call TM or a link and read
// the result at once.
TmTimeRecord& clock_record() { return *reinterpret_cast<TmTimeRecord*>(TM(40)); }

struct Held {
    std::vector<int16_t> commands;   // what the device's transport hook was told
};
// note_transport is a plain function without a context argument, so what it notes has to sit in a
// global. SetUp replaces it with an empty one, so that a test counts its own commands alone.
Held g_held;

// Stands in for a device's transport hook: it notes the command number and hands the same pointer
// back, leaving the command itself unchanged.
TransportCommand* note_transport(TransportCommand* command)
{
    g_held.commands.push_back(command->command);
    return command;
}

// Runs the program's own start-up installer over a started sequencer, so that the tests go through
// the joins of main.cpp and not through copies of them. The joins are process-wide, which is why
// TearDown resets them one by one.
class ProgramLinks : public seq_test::StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        reset_transport_state();
        reset_song_settings();
        // The transport raises its request bits in this fixture's own word, where a test can read
        // and clear them. The word lives in the fixture object, so TearDown has to take the
        // address away again before that object is gone.
        set_transport_request_word(&requests_, nullptr);
        g_held = Held{};
        program_start::install_sequencer_shell_links();
    }
    void TearDown() override
    {
        // The clock is stopped and its cycle switched off while the joins are still in place,
        // since both calls send notifications through them. The links are reset after that.
        TM(1);
        TM(7, 0);
        TM(27, 0);
        // Undoes the 100000 that the tempo map test sets, so that no later test inherits that
        // tempo.
        TM(26, 120000);
        free_devices();
        reset_sequencer_link();
        reset_transport_link();
        reset_midi_port_links();
        set_transport_window_link({});
        position_cursor_links = PositionCursorLinks{};
        set_transport_request_word(nullptr, nullptr);
        reset_transport_state();
        reset_song_settings();
        StartedTest::TearDown();
    }
    uint16_t requests_ = 0;
};

TEST_F(ProgramLinks, TheExtensionsNotificationsSetTheSequencersTransportWords)
{
    // The locators are given to the extension alone. That the sequencer's block holds them on the
    // next line shows that the notification ran within the call, without a poll or a wait.
    TM(5, 768, 3072);
    EXPECT_EQ(live_transport_block().left, 768);
    EXPECT_EQ(live_transport_block().right, 3072);
    EXPECT_EQ(transport_state.panelRefresh & kPanelLocators, kPanelLocators);

    TM(7, 1);
    EXPECT_EQ(live_transport_block().modeFlags & kModeCycle, kModeCycle);
    EXPECT_EQ(transport_state.panelRefresh & kPanelCycle, kPanelCycle);
    TM(7, 0);
    EXPECT_EQ(live_transport_block().modeFlags & kModeCycle, 0);

    TM(2);
    // Both bits are masked and compared with one of them, so the check also fails if the start
    // sets the playing bit but leaves the stopped bit standing.
    EXPECT_EQ(transport_state.status & (kStatusPlaying | kStatusStopped), kStatusPlaying);
    EXPECT_EQ(requests_ & kRequestPanel, kRequestPanel);
    // Cleared so that the next check sees what the stop alone raises. The panel bit left by the
    // start would otherwise be mixed into it.
    requests_ = 0;
    TM(1);
    EXPECT_EQ(transport_state.status & (kStatusPlaying | kStatusStopped), kStatusStopped);
    // Compared whole, without a mask: a stop raises exactly these two requests, where the start
    // above was checked for its panel bit alone.
    EXPECT_EQ(requests_, kRequestPanel | kRequestCommand61);
    requests_ = 0;
    TM(3, 1536);
    EXPECT_EQ(requests_, kRequestCommand62);
}

TEST_F(ProgramLinks, ATempoChangeIsRecordedAsATempoEventInTheRecordFifo)
{
    RecordFifo& fifo = current_record_fifo();
    // The write pointer is taken before the call because it names the entry the call is about to
    // fill. Afterwards it has moved on, and the event is read through this older copy.
    RecordFifoEntry* at = fifo.write.load();
    midi_port_links.record_tempo_event(1536, 0x01D4C0);
    // An assertion and not an expectation: if the pointer did not move, nothing was written, and
    // the entry behind it would hold old contents.
    ASSERT_NE(fifo.write.load(), at);
    EXPECT_EQ(at->time, 1536);
    EXPECT_EQ(at->message[0], kTempoRecordStatus);
    // The tempo travels as three bytes, lowest first, after the status byte. 0x01D4C0 is 120000,
    // so the bytes are 0xC0, 0xD4 and 0x01, and shifting them by 0, 8 and 16 bits gives the value
    // back.
    EXPECT_EQ(at->message[1] | at->message[2] << 8 | at->message[3] << 16, 0x01D4C0);
}

TEST_F(ProgramLinks, TheTransportHoldsAndReleasesTheDevicesOutputs)
{
    DeviceRecord device{};
    device.key = 5;
    DeviceRecord* made = create_device(device);
    ASSERT_NE(made, nullptr);
    // The hook goes on the record that create_device returned, not on the local one it was made
    // from. As it is set after the creation, the list starts with the first command of the hold.
    made->transportHook = note_transport;
    transport_link.suspend_device_outputs(1);
    EXPECT_NE(made->flags & kDeviceHeld, 0);
    // Holding does two things: it marks the device and sends it one stop command. The comparison
    // with a one-element list also rules out a second stop.
    EXPECT_EQ(g_held.commands, (std::vector<int16_t>{kTransportStop}));
    transport_link.suspend_device_outputs(0);
    EXPECT_EQ(made->flags & kDeviceHeld, 0);
}

TEST_F(ProgramLinks, TheTempoMapStaysOffWithoutTheMasterTrack)
{
    // A tempo other than the fixture's usual 120000, so that a mode change which wrote a tempo of
    // its own would show in the record.
    TM(26, 100000);
    master_track_switch = 0;
    transport_link.set_tempo_mode(-2);
    EXPECT_EQ(clock_record().tempoMapActive, 0);
    EXPECT_EQ(clock_record().tempo, 100000);
    master_track_switch = 1;
    // The same call with the same argument as before. The master track switch is the one thing
    // changed, so the switch decides whether the map goes on.
    transport_link.set_tempo_mode(-2);
    EXPECT_EQ(clock_record().tempoMapActive, 1);
    master_track_switch = 0;
}

TEST_F(ProgramLinks, APositionCursorRegistersItsFollowHookWithTheTransport)
{
    PositionCursor cursor{};
    // The transport keeps the cursor's address as its follow context. The cursor is a local of
    // this test, so the detach below has to come before the end of the scope.
    cursor_line_attach_follow(&cursor);
    EXPECT_NE(transport_state.followHook, nullptr);
    EXPECT_EQ(transport_state.followContext, &cursor);
    cursor_line_detach_follow();
    EXPECT_EQ(transport_state.followHook, nullptr);
    EXPECT_EQ(transport_state.followContext, nullptr);
}

TEST_F(ProgramLinks, ACycleWidenedForTheExtensionKeepsTheRightLocator)
{
    // The first right locator leaves a cycle of 64 ticks, the second one of no length. Both are
    // shorter than the clock is given, so the clock gets 1536 plus the minimum while the user's
    // own value has to survive in the block.
    for (const int32_t right : {1600, 1536}) {
        live_transport_block().left = 1536;
        live_transport_block().right = right;
        // The block and the clock start from the same locators, so any difference found after
        // toggle_cycle comes from the widening.
        TM(5, 1536, right);
        toggle_cycle();
        EXPECT_EQ(clock_record().rightLocator, 1536 + kMinimumCycle);
        EXPECT_EQ(live_transport_block().right, right);
        // The second toggle switches the cycle off again, so that the next pass widens from a
        // switched-off cycle too.
        toggle_cycle();
    }
    // Locators the extension moves itself are kept.
    TM(5, 768, 768 + kMinimumCycle);
    // This pair is already as long as the minimum and arrives with the cycle off. The notification
    // is taken over in full, so the keeping of the right locator above is limited to the widening
    // and does not block later moves.
    EXPECT_EQ(live_transport_block().left, 768);
    EXPECT_EQ(live_transport_block().right, 768 + kMinimumCycle);
}

TEST_F(ProgramLinks, ALocateWhileRecordingKeepsTheRecordingBit)
{
    TM(2);
    // The start notification has set the playing bit. Recording is added by hand, as no take is
    // needed to see what a locate does with the bit.
    transport_state.status = kStatusRecording | kStatusPlaying;
    int32_t position = 768;
    // The clock is running during this locate. Whatever notifications it causes, the status has to
    // come out with both bits as they were, or a running take would lose its recording state.
    goto_position(&position);
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusPlaying);
    TM(1);
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusStopped) << "Stop ends the take, not the clock";
}

// The remote key's entry in the input key table; the wind lets go when the entry clears.
int g_wind_steps = 0;

TEST_F(ProgramLinks, FastForwardRunsWhileTheRemoteKeyIsHeld)
{
    // Puts the transport link back to its own entries, so that remote_key_held and wind_while_held
    // below are those and not what SetUp installed.
    reset_transport_link();
    uint8_t table[128] = {};
    uint8_t* kept = input_key_table;
    input_key_table = table;
    // The mask keeps the index within the table's 128 entries, whatever value the remote key
    // setting holds.
    const uint8_t key = input_state.remoteKeys[0][1] & 0x7F;
    table[key] = 100;
    // The answer is the table entry itself, not a plain yes or no: 100 goes in and 100 comes out,
    // and zero means released.
    EXPECT_EQ(transport_link.remote_key_held(), 100);
    g_wind_steps = 0;
    // Takes the place of the wait between two steps of the wind. On the third wait it clears the
    // key's entry, which is what ends wind_while_held; without this the wind would have no reason
    // to return.
    transport_link.delay_ticks = [](int16_t) {
        if (++g_wind_steps == 3) input_key_table[input_state.remoteKeys[0][1] & 0x7F] = 0;
    };
    // Starts from zero so that the position afterwards is the distance wound: three steps of 384
    // ticks make 1152.
    TM(3, 0);
    transport_link.wind_while_held(1);
    EXPECT_EQ(g_wind_steps, 3);
    EXPECT_EQ(clock_record().position, 3 * 384) << "a quarter note per step";
    // The table is a local array, so the global pointer has to go back to the kept one before the
    // test returns.
    input_key_table = kept;
}

// The click settings reach the audio system's click switch in the time record: on only while
// both the click switch and the audio click are on.
TEST_F(ProgramLinks, TheClickSettingsSwitchTheAudioClick)
{
    // A copy of the links, taken before the installer changes them. They are given back at the end
    // because the fixture's TearDown does not reset them.
    const ClickLinks kept = click_links();
    program_start::install_file_menu_entries();
    struct Case { uint8_t clickSwitch, audioOn; int16_t clickOn; };
    // The last case repeats the first, to show that the click comes back on after both ways of
    // switching it off and that no earlier state sticks.
    for (const Case c : {Case{1, 1, 1}, Case{1, 0, 0}, Case{0, 1, 0}, Case{1, 1, 1}}) {
        song_settings.click[kClickSwitch] = c.clickSwitch;
        song_settings.click[kClickAudioOn] = c.audioOn;
        // Writing the two setting bytes does not reach the clock by itself; this call combines
        // them and passes the result on.
        apply_click_settings();
        EXPECT_EQ(clock_record().clickOn, c.clickOn) << int(c.clickSwitch) << " " << int(c.audioOn);
    }
    set_audio_click(0);
    click_links() = kept;
}

// The General MIDI mixer joined: its channel messages go to the sequencer's single-event player,
// a song's "GM10" chunk is sent once read, the song's port mapping moves its output, and the
// track list names and chooses General MIDI programs on that output while a mode is set.
TEST_F(ProgramLinks, TheGmMixerFollowsThePortMappingAndNamesTheTrackListsPrograms)
{
    program_start::install_gm_mixer_links();
    EXPECT_EQ(gm_mixer_links().play_single_event, &play_single_event);
    EXPECT_EQ(song_chunk_owners.gm_setup_read, &send_gm_mixer_settings);
    open_devices(2);
    gm_setup_record = initial_gm_setup();
    const uint8_t missing = 0xE5;  // a port of a driver this machine lacks
    // The mapping is asked for first and applied afterwards, so the test needs no fixed port
    // number and holds for whatever port the mapping picks.
    const uint8_t mapped = remap_port(missing);
    // A precondition of the test: were the port mapped to itself, the check of the moved output
    // below would pass without any remapping.
    ASSERT_NE(mapped, missing);
    gm_setup_record.output = missing;
    remap_loaded_ports();
    EXPECT_EQ(gm_setup_record.output, mapped);

    ASSERT_NE(midi_class_links.is_gm_port, nullptr);
    EXPECT_FALSE(midi_class_links.is_gm_port(mapped)) << "no mode";
    // With a valid mode set, the port counts as General MIDI when it equals the mixer's output.
    // The next port is refused, and the same port was refused before the mode was set, so both
    // conditions are needed.
    gm_setup_record.mode = 2;
    EXPECT_TRUE(midi_class_links.is_gm_port(mapped));
    EXPECT_FALSE(midi_class_links.is_gm_port(uint8_t(mapped + 1)));
    gm_setup_record.mode = 9;
    EXPECT_FALSE(midi_class_links.is_gm_port(mapped)) << "a mode beyond the list";
    // Program numbers count from zero here: 127 is the last of the 128 General MIDI programs.
    EXPECT_STREQ(midi_class_links.gm_program_name(127), "Gunshot");
    EXPECT_EQ(midi_class_links.choose_gm_program, &choose_gm_program);

    // These four joins and the setup record belong to this test alone. The fixture's TearDown does
    // not reset them, so they are undone here.
    gm_mixer_links() = GmMixerLinks{};
    reset_song_chunk_owners();
    reset_port_service_links();
    reset_midi_class_links();
    gm_setup_record = initial_gm_setup();
}

// The audio track class and audio recording joined to the audio side: a device with four
// channel records whose file preparation succeeds, and arrangement 0 current.
class AudioJoins : public ProgramLinks {
protected:
    void SetUp() override
    {
        ProgramLinks::SetUp();
        // Kept before the audio joins are installed, so that TearDown can put back what stood
        // there. The resets that follow make sure the tests see the joins of
        // install_audio_track_links and no leftovers.
        kept_entries_ = audio_entries;
        kept_section_ = arrangement_section_link;
        reset_audio_class_links();
        reset_audio_record_links();
        reset_audio_recording();
        program_start::install_audio_track_links();
        input_state.multiRecord = 0;
        // Replaces the join that would pass a channel's stereo setting on, so that pairs can be
        // attached here without anything behind it.
        audio_links.set_channel_stereo = [](int32_t, bool) {};
        DeviceRecord d{};
        d.key = kAudioDeviceKey;
        d.sampleRate = 44100;
        // The device answers 1 to whatever it is asked, so that its creation and later requests go
        // through without a driver.
        d.handler = [](DeviceMessage*) -> int32_t { return 1; };
        ASSERT_NE(create_device(d), nullptr);
        for (int16_t n = 0; n < 4; ++n) {
            AudioChannelRecord* c = add_audio_channel(kAudioDeviceKey, n);
            ASSERT_NE(c, nullptr);
            // The channel says yes to preparing a record file and 0 to other requests. Without
            // that yes, the arming tests could not expect the record file bit.
            c->handler = [](AudioChannelRecord*, int16_t request, int32_t*) -> int32_t {
                return request == kChannelPrepareRecordFile ? 1 : 0;
            };
        }
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
    }
    void TearDown() override
    {
        // The usage table and the channel records go before the arrangement, and the device they
        // hang on goes last, when ProgramLinks::TearDown frees the devices.
        free_channel_usage();
        free_audio_channels();
        delete_arrangement(0);
        current_arrangement = -1;
        slot_record_state = SlotRecordState{};
        live_transport_block().modeFlags = 0;
        input_state.multiRecord = 0;
        reset_audio_recording();
        reset_audio_record_links();
        reset_audio_class_links();
        reset_audio_links();
        reset_audio_system_links();
        // Put back after the resets above, so that the kept entries are what remains.
        audio_entries = kept_entries_;
        arrangement_section_link = kept_section_;
        ProgramLinks::TearDown();
    }
    AudioEntries kept_entries_{};
    ArrangementSectionLink kept_section_{};
    // Appends an audio track to arrangement 0. The place is counted from one, so the number of
    // tracks plus one is the end. The channel is a wish: attaching the track may move it to a free
    // one.
    static TrackRecord* audio_track(int8_t channel, bool stereo = false)
    {
        TrackRecord source = track_template;
        source.track_class = kTrackClassAudio;
        source.channel = channel;
        source.device = kAudioDeviceKey;
        if (stereo)
            source.flags75 |= kAudioTrackStereo;
        return new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
    }
    static AudioChannelRecord* channel(int16_t n) { return find_device_channel(kAudioDeviceKey, n); }
};

TEST_F(AudioJoins, TheClassReadsTheChannelRecordsInItsOwnBits)
{
    EXPECT_EQ(audio_class_links.count_device_channels(kAudioDeviceKey), 4);
    // The channels are numbered 0 to 3, so 4 is the first without a record. The answer is -1
    // because 0 is a valid state, that of an idle channel.
    EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 4), -1) << "no such record";
    struct Case {
        uint16_t flags;
        int32_t state;
    };
    const Case cases[] = {
        {0, 0},
        {kChannelArmed, kAudioChannelFollows},
        {kChannelRecordFile, kAudioChannelActive},
        {kChannelArmed | kChannelRecording | kChannelRecordFile,
         kAudioChannelFollows | kAudioChannelBusy | kAudioChannelActive},
        {kChannelStereoStart | kChannelMonitored | kChannelBuilt, 0},
    };
    for (const Case& c : cases) {
        // The whole word is replaced in each pass, so no bit of the case before can leak into the
        // result. The last case sets bits that have no counterpart in the class's state and must
        // read as 0.
        channel(2)->flags = c.flags;
        EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 2), c.state) << std::hex << c.flags;
    }
    // The record switch is the channel's input monitoring; a flip by hand is marked.
    channel(2)->flags = 0;
    // The record switch sits in the device's flag word and not in the one the cases above went
    // through, so it is set and cleared separately.
    channel(2)->deviceFlags = kChannelMonitoring;
    EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 2), kAudioChannelRecording);
    channel(2)->deviceFlags = 0;
    audio_class_links.flip_channel_record(kAudioDeviceKey, 2, 1);
    EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 2), kAudioChannelRecording | kAudioChannelByHand);
    // Clearing the mark leaves the switch itself on. The mark says who set the switch, not how it
    // stands.
    audio_class_links.clear_channel_by_hand(kAudioDeviceKey, 2);
    EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 2), kAudioChannelRecording);
    channel(2)->deviceFlags = 0;
    channel(2)->flags = kChannelRecording;
    EXPECT_EQ(audio_class_links.any_channel_busy(), 1);
    channel(2)->flags = 0;
    EXPECT_EQ(audio_class_links.any_channel_busy(), 0);

    char name[64];
    audio_class_links.channel_name(kAudioDeviceKey, 1, name, sizeof name);
    EXPECT_STREQ(name, audio_text(20799)) << "a channel without a name shows the no-name text";
    std::snprintf(channel(1)->name, sizeof channel(1)->name, "In 2");
    audio_class_links.channel_name(kAudioDeviceKey, 1, name, sizeof name);
    EXPECT_STREQ(name, "In 2");
}

TEST_F(AudioJoins, AnAttachedAudioTrackGetsAFreeChannelFromTheUsageTable)
{
    // A stereo track takes two channels, here 0 and 1, so the mono track below cannot have the
    // channel 1 it asks for.
    TrackRecord* pair = audio_track(0, true);
    TrackRef first{nullptr, pair};
    ASSERT_EQ(audio_track_class(&first, kClassAttach, nullptr), 1);
    ASSERT_NE(current_channel_usage, nullptr) << "the attach refreshes the usage table";
    EXPECT_EQ(pair->channel, 0);
    EXPECT_EQ(audio_class_links.is_pair_first(0), 1);
    EXPECT_EQ(audio_class_links.usage_allows_channel(nullptr, 1, false), 0) << "the pair's second";

    TrackRecord* mono = audio_track(1);
    TrackRef second{nullptr, mono};
    ASSERT_EQ(audio_track_class(&second, kClassAttach, nullptr), 1);
    // Channel 1 is the second half of the pair, so the attach moves the track on to 2, the first
    // free one.
    EXPECT_EQ(mono->channel, 2);
    EXPECT_EQ(audio_class_links.channel_shown(mono, 2), 1);
    char text[16] = {};
    audio_class_links.channel_text(mono, text, sizeof text);
    // Channels count from zero inside and from one on screen, so channel 2 is shown as 3.
    EXPECT_STREQ(text, "3");
}

TEST_F(AudioJoins, EnablingAnAudioTracksChannelArmsTheEngineChannel)
{
    TrackRecord* t = audio_track(1);
    t->flags |= kTrackRecordArmed;
    TrackRef ref{nullptr, t};
    ASSERT_EQ(audio_track_class(&ref, kClassAttach, nullptr), 1);
    ASSERT_EQ(t->channel, 1);
    // An attached track starts with its channel masked, even when it is armed. Taking the mask
    // away is what the next call is tested for.
    ASSERT_TRUE(audio_channel_masked(t, 1));

    set_audio_track_channels(1, &ref, 1, 0);
    EXPECT_FALSE(audio_channel_masked(t, 1));
    EXPECT_EQ(channel(1)->flags & (kChannelArmed | kChannelRecordFile), kChannelArmed | kChannelRecordFile);
    // The play list's checksum is given a value that marks it as out of date, so that the list is
    // built anew with the channel enabled.
    EXPECT_EQ(channel(1)->checksum, -2) << "its play list is rebuilt";
    EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 1), kAudioChannelFollows | kAudioChannelActive);
    EXPECT_EQ(channel(0)->flags & kChannelArmed, 0);

    // Disarmed, the device's armed set is recomputed without it.
    t->flags &= uint8_t(~kTrackRecordArmed);
    // Clearing the track's flag changes the track alone. The channel keeps its armed bit until
    // this call goes over the device's channels again.
    audio_class_links.update_armed_channels(kAudioDeviceKey);
    EXPECT_EQ(channel(1)->flags & kChannelArmed, 0);
}

TEST_F(AudioJoins, ArmedChannelsRecordWithTheTransportButNotThoseSetByHand)
{
    // Static because the handler is a lambda without captures, and cleared because a static
    // outlives a repeated run of the test.
    static std::vector<int16_t> updates;   // channels told to take their switches over
    updates.clear();
    for (int16_t n = 0; n < 4; ++n)
        channel(n)->handler = [](AudioChannelRecord* c, int16_t request, int32_t*) -> int32_t {
            if (request == 1)
                updates.push_back(c->number);
            return request == kChannelPrepareRecordFile ? 1 : 0;
        };
    // Without this flag on the device the test would not show armed channels following the
    // transport, which the steps below depend on.
    find_device(kAudioDeviceKey)->flags |= kDeviceFollowsTransport;
    TrackRecord* t = audio_track(1);
    t->flags |= kTrackRecordArmed;
    TrackRef ref{nullptr, t};
    ASSERT_EQ(audio_track_class(&ref, kClassAttach, nullptr), 1);
    ASSERT_EQ(t->channel, 1);
    auto on = [](int16_t n) { return (audio_class_links.channel_state(kAudioDeviceKey, n) & kAudioChannelRecording) != 0; };

    EXPECT_EQ(set_audio_track_channels(1, &ref, 1, 1), 1);
    EXPECT_EQ(audio_class_links.channel_state(kAudioDeviceKey, 1),
              kAudioChannelFollows | kAudioChannelRecording | kAudioChannelActive)
        << "an armed channel follows the transport and is record-enabled while stopped";
    // Four handlers could have reported, and one did: the channel whose switch changed.
    EXPECT_EQ(updates, std::vector<int16_t>{1});
    struct Step {
        int16_t status;
        bool on;
    };
    // Playing without recording switches the armed channel off, recording switches it on, and
    // standing still leaves it on so that the input can be heard before the take. The clear
    // request switches it off whatever the transport does.
    for (const Step& s : {Step{kStatusPlaying, false}, Step{kStatusPlaying | kStatusRecording, true},
                          Step{kStatusStopped, true}, Step{kChannelFlagsClear, false}}) {
        update_channel_record_flags(t, s.status);
        EXPECT_EQ(on(1), s.on) << "status " << s.status;
    }

    // No track is armed on channel 3, so its switch can come on by hand alone. The two apply calls
    // that follow differ just in whether the mark is still there.
    toggle_channel_record(kAudioDeviceKey, 3, 1);
    EXPECT_TRUE(on(3));
    update_channel_record_flags(t, kChannelFlagsApply);
    EXPECT_TRUE(on(3)) << "a switch set by hand stays";
    EXPECT_TRUE(on(1));
    audio_class_links.clear_channel_by_hand(kAudioDeviceKey, 3);
    update_channel_record_flags(t, kChannelFlagsApply);
    EXPECT_FALSE(on(3)) << "an unarmed channel records only by hand";
    EXPECT_TRUE(on(1));
}

TEST_F(AudioJoins, TheInspectorsMixerButtonsReadAndSetTheMixerChannel)
{
    AudioClassLinks& l = audio_class_links;
    EXPECT_FALSE(l.mixer_exists());
    EXPECT_EQ(l.mixer_parameter(2, kMixerListParameter), 0) << "no mixer";
    // Setting a value without a mixer must return without effect. The value is set again once a
    // mixer exists, and that second call is the one read back.
    l.set_mixer_parameter(2, kMixerListParameter, 1);

    ORBMixerDevice* made = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
    mixer_device = made;
    EXPECT_TRUE(l.mixer_exists());
    l.set_mixer_parameter(2, kMixerListParameter, 1);
    EXPECT_EQ(l.mixer_parameter(2, kMixerListParameter), 1);
    // Read once through the link and once from the mixer's own parameter, so that a link which
    // merely remembered the value would be caught.
    EXPECT_EQ(made->channelParameter(kMixerListParameter, 2, 0)->getValue(), 1);
    EXPECT_EQ(l.mixer_parameter(3, kMixerListParameter), 0) << "another channel's";
    // Values no range here would give, so that an output the call left unwritten is noticed. The
    // text buffer below begins with a letter for the same reason.
    int32_t minimum = -5, maximum = -5;
    l.mixer_parameter_range(2, kMixerListParameter, &minimum, &maximum);
    EXPECT_EQ(minimum, made->channelParameter(kMixerListParameter, 2, 0)->getMin());
    EXPECT_EQ(maximum, made->channelParameter(kMixerListParameter, 2, 0)->getMax());
    char text[24] = {'x', 0};
    l.mixer_value_text(2, kMixerListParameter, 0, text, sizeof text);
    CmString own;
    made->channelParameter(kMixerListParameter, 2, 0)->getText(own);
    EXPECT_STREQ(text, own.getText()) << "without inputs every value reads as none";
    EXPECT_EQ(l.mixer_parameter(2, kMixerListParameter), 1) << "reading another value's text keeps the value";
    l.mixer_value_text(200, kMixerListParameter, 0, text, sizeof text);
    EXPECT_STREQ(text, "") << "no such channel";
    EXPECT_EQ(l.mixer_parameter(200, kMixerListParameter), 0);
    // The global is cleared before the release, so that the links never see a mixer that is going
    // away.
    mixer_device = nullptr;
    made->release();
}

// With the driver's inputs switched on, the input button's texts are the names of the active
// inputs, and the value's range is as many inputs as are on.
TEST_F(AudioJoins, TheInputButtonNamesTheActiveInputsOfTheMixerChannel)
{
    const AudioEngineCalls kept_engine = audio_engine;
    // The engine reports six inputs and two outputs. It is replaced before the busses are made, so
    // that they are built for six ports.
    audio_engine.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
        *in = 6;
        *out = 2;
        return 1;
    };
    make_host_busses();
    const char* names[6] = {"Line 1", "Line 2", "Mic L", "Mic R", "Spdif L", "Spdif R"};
    for (int32_t port = 0; port < 6; ++port)
        host_busses->setInputName(port, names[port]);
    // Inputs are switched in stereo pairs: asking for port 0 brings in 0 and 1, asking for port 4
    // brings in 4 and 5, hence the count of four.
    ASSERT_TRUE(host_busses->switchInputOn(0));
    ASSERT_TRUE(host_busses->switchInputOn(4));   // ports 4 and 5; the mic pair stays off
    ASSERT_EQ(host_busses->activeInputCount(), 4);

    AudioClassLinks& l = audio_class_links;
    ORBMixerDevice* made = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
    mixer_device = made;
    apply_mixer_busses();   // as after a change of the audio setup's inputs
    int32_t minimum = -5, maximum = -5;
    l.mixer_parameter_range(2, kMixerListParameter, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    // Four active inputs give the values 0 to 3. A value counts active inputs and not ports, so
    // value 2 is port 4, the third name in the list below.
    EXPECT_EQ(maximum, 3);
    l.set_mixer_parameter(2, kMixerListParameter, 1);
    const char* want[4] = {"Line 1", "Line 2", "Spdif L", "Spdif R"};
    for (int32_t v = 0; v < 4; ++v) {
        char text[24] = {'x', 0};
        l.mixer_value_text(2, kMixerListParameter, v, text, sizeof text);
        EXPECT_STREQ(text, want[v]) << "value " << v;
    }
    EXPECT_EQ(l.mixer_parameter(2, kMixerListParameter), 1) << "reading the texts keeps the chosen input";
    EXPECT_EQ(made->channelParameter(kMixerListParameter, 2, 0)->getValue(), 1);
    // Five bytes hold four characters and the closing zero, so the name is cut after its fourth
    // letter and still ends properly.
    char tiny[5] = {};
    l.mixer_value_text(2, kMixerListParameter, 2, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Spdi") << "a text cut to the buffer";

    mixer_device = nullptr;
    made->release();
    // The busses go after the mixer that uses them, and the engine's calls are restored last.
    free_host_busses();
    audio_engine = kept_engine;
}

TEST_F(AudioJoins, RecordingReadsTheSequencersModesAndSlots)
{
    TrackRecord* t = audio_track(0);
    AudioRecordLinks& l = audio_record_links;
    EXPECT_EQ(l.multi_track_mode(), 0);
    input_state.multiRecord = 1;
    EXPECT_EQ(l.multi_track_mode(), 1);

    EXPECT_EQ(l.punch_in_on(), 0);
    live_transport_block().modeFlags = kModePunchIn;
    EXPECT_EQ(l.punch_in_on(), 1);

    EXPECT_EQ(l.clock_running(), 0);
    TM(2);
    EXPECT_EQ(l.clock_running(), 1);
    TM(1);
    EXPECT_EQ(l.clock_running(), 0);

    EXPECT_EQ(l.record_slot_track(0), nullptr);
    // The slot table stores the track's number and not its address; the link looks the track up by
    // it. Slots 0 and 4 have no track and give null.
    slot_record_state.record_tracks[2] = t->track_number;
    EXPECT_EQ(l.record_slot_track(2), t);
    EXPECT_EQ(l.record_slot_track(4), nullptr);

    arrangementRedrawFlags = 0;
    l.set_arrangement_redraw(kArrangementRedrawTracks);
    EXPECT_EQ(arrangementRedrawFlags, kArrangementRedrawTracks);
    arrangementRedrawFlags = 0;

    EXPECT_EQ(l.snap_mode(), 1) << "no arrangement window";
    ArrangementView view{};
    view.snapMode = 4;
    ArrangementView* kept = activeView;
    activeView = &view;
    EXPECT_EQ(l.snap_mode(), 4);
    // The view is a local of this test, so the global pointer must be put back before the scope
    // ends.
    activeView = kept;
}

TEST_F(AudioJoins, TheAudioSetupClearsTheMasksAndTheSongReaderGivesADevice)
{
    TrackRecord* t = audio_track(1);
    set_audio_channel_masked(t, 1, false);
    // Channel 40 is far beyond the device's four records. The mask is kept by channel number, so
    // it can be set there too, and the setup change has to reset it along with channel 1.
    set_audio_channel_masked(t, 40, false);
    static int marks;
    marks = 0;
    audio_system_links.set_audio_menu_marks = [] { ++marks; };
    audio_links.audio_setup_changed();
    EXPECT_TRUE(audio_channel_masked(t, 1));
    EXPECT_TRUE(audio_channel_masked(t, 40));
    EXPECT_EQ(marks, 1) << "the audio menu still gets its marks";

    TrackRecord* read = audio_track(0);
    read->device = 99;
    arrangement_section_link.prepare_audio_track(*read);
    EXPECT_EQ(read->device, kAudioDeviceKey) << "a missing device becomes the first one";
    // The second pass starts from a device that exists, to show that the reader replaces a missing
    // device and leaves a valid one alone.
    read->device = kAudioDeviceKey;
    arrangement_section_link.prepare_audio_track(*read);
    EXPECT_EQ(read->device, kAudioDeviceKey);
}
}  // namespace
