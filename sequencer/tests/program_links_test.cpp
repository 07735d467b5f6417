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
#include "audio/arrangement_audio.h"
#include "audio/audio_data_layer.h"
#include "audio/audio_engine_calls.h"
#include "audio/audio_events.h"
#include "audio/audio_file_commands.h"
#include "audio/audio_installation.h"
#include "audio/audio_links.h"
#include "audio/audio_open.h"
#include "audio/audio_pool.h"
#include "audio/audio_records.h"
#include "audio/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/audio_timer.h"
#include "audio/play_lists.h"
#include "audio/pool_file.h"
#include "audio/pool_commands.h"
#include "audio/pool_window.h"
#include "audio/shared_files.h"
#include "audio/tick_conversion.h"
#include "audio/track_import.h"
#include "devices/gm_device.h"
#include "devices/soundfont_device.h"
#include "devices/studio.h"
#include "devices/transport_device.h"
#include "framework/app/alert.h"
#include "framework/app/html_browser.h"
#include "framework/core/locks.h"
#include "mixer/effect_host.h"
#include "mixer/effect_host_links.h"
#include "mixer/mixer_entries.h"
#include "mixer/windows/mixer_windows.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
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
#include "editors/parteditor/other_share_least.h"
#include "editors/tempo/mastertrack_window.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "realtime/keld32/keld32.h"
#include "sequencer/audition.h"
#include "sequencer/engine_startup.h"
#include "sequencer/instruments/synth_device.h"
#include "sequencer/midi_output.h"
#include "editors/functions/edit_functions.h"
#include "editors/midi_track_class.h"
#include "mixer/mixer_device.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "sequencer/transport_entries.h"
#include "sequencer/transport_keys.h"
#include "shell/commands/clipboards.h"
#include "shell/devices/device_registry.h"
#include "shell/commands/file_menu.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/main_commands.h"
#include "shell/start/main_loop.h"
#include "shell/windows/message_boxes.h"
#include "shell/devices/midi_ports.h"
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

TmTimeRecord& clock_record() { return *reinterpret_cast<TmTimeRecord*>(TM(40)); }

struct Held {
    std::vector<int16_t> commands;   // what the device's transport hook was told
};
Held g_held;

TransportCommand* note_transport(TransportCommand* command)
{
    g_held.commands.push_back(command->command);
    return command;
}

class ProgramLinks : public seq_test::StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        reset_transport_state();
        reset_song_settings();
        set_transport_request_word(&requests_, nullptr);
        g_held = Held{};
        program_start::install_sequencer_shell_links();
    }
    void TearDown() override
    {
        TM(1);
        TM(7, 0);
        TM(27, 0);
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
    EXPECT_EQ(transport_state.status & (kStatusPlaying | kStatusStopped), kStatusPlaying);
    EXPECT_EQ(requests_ & kRequestPanel, kRequestPanel);
    requests_ = 0;
    TM(1);
    EXPECT_EQ(transport_state.status & (kStatusPlaying | kStatusStopped), kStatusStopped);
    EXPECT_EQ(requests_, kRequestPanel | kRequestCommand61);
    requests_ = 0;
    TM(3, 1536);
    EXPECT_EQ(requests_, kRequestCommand62);
}

TEST_F(ProgramLinks, ATempoChangeIsRecordedAsATempoEventInTheRecordFifo)
{
    RecordFifo& fifo = current_record_fifo();
    RecordFifoEntry* at = fifo.write.load();
    midi_port_links.record_tempo_event(1536, 0x01D4C0);
    ASSERT_NE(fifo.write.load(), at);
    EXPECT_EQ(at->time, 1536);
    EXPECT_EQ(at->message[0], kTempoRecordStatus);
    EXPECT_EQ(at->message[1] | at->message[2] << 8 | at->message[3] << 16, 0x01D4C0);
}

TEST_F(ProgramLinks, TheTransportHoldsAndReleasesTheDevicesOutputs)
{
    DeviceRecord device{};
    device.key = 5;
    DeviceRecord* made = create_device(device);
    ASSERT_NE(made, nullptr);
    made->transportHook = note_transport;
    transport_link.suspend_device_outputs(1);
    EXPECT_NE(made->flags & kDeviceHeld, 0);
    EXPECT_EQ(g_held.commands, (std::vector<int16_t>{kTransportStop}));
    transport_link.suspend_device_outputs(0);
    EXPECT_EQ(made->flags & kDeviceHeld, 0);
}

TEST_F(ProgramLinks, TheTempoMapStaysOffWithoutTheMasterTrack)
{
    TM(26, 100000);
    master_track_switch = 0;
    transport_link.set_tempo_mode(-2);
    EXPECT_EQ(clock_record().tempoMapActive, 0);
    EXPECT_EQ(clock_record().tempo, 100000);
    master_track_switch = 1;
    transport_link.set_tempo_mode(-2);
    EXPECT_EQ(clock_record().tempoMapActive, 1);
    master_track_switch = 0;
}

TEST_F(ProgramLinks, APositionCursorRegistersItsFollowHookWithTheTransport)
{
    PositionCursor cursor{};
    cursor_line_attach_follow(&cursor);
    EXPECT_NE(transport_state.followHook, nullptr);
    EXPECT_EQ(transport_state.followContext, &cursor);
    cursor_line_detach_follow();
    EXPECT_EQ(transport_state.followHook, nullptr);
    EXPECT_EQ(transport_state.followContext, nullptr);
}

TEST_F(ProgramLinks, ACycleWidenedForTheExtensionKeepsTheRightLocator)
{
    for (const int32_t right : {1600, 1536}) {
        live_transport_block().left = 1536;
        live_transport_block().right = right;
        TM(5, 1536, right);
        toggle_cycle();
        EXPECT_EQ(clock_record().rightLocator, 1536 + kMinimumCycle);
        EXPECT_EQ(live_transport_block().right, right);
        toggle_cycle();
    }
    // Locators the extension moves itself are kept.
    TM(5, 768, 768 + kMinimumCycle);
    EXPECT_EQ(live_transport_block().left, 768);
    EXPECT_EQ(live_transport_block().right, 768 + kMinimumCycle);
}

TEST_F(ProgramLinks, ALocateWhileRecordingKeepsTheRecordingBit)
{
    TM(2);
    transport_state.status = kStatusRecording | kStatusPlaying;
    int32_t position = 768;
    goto_position(&position);
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusPlaying);
    TM(1);
    EXPECT_EQ(transport_state.status, kStatusRecording | kStatusStopped) << "Stop ends the take, not the clock";
}

// The remote key's entry in the input key table; the wind lets go when the entry clears.
int g_wind_steps = 0;

TEST_F(ProgramLinks, FastForwardRunsWhileTheRemoteKeyIsHeld)
{
    reset_transport_link();
    uint8_t table[128] = {};
    uint8_t* kept = input_key_table;
    input_key_table = table;
    const uint8_t key = input_state.remoteKeys[0][1] & 0x7F;
    table[key] = 100;
    EXPECT_EQ(transport_link.remote_key_held(), 100);
    g_wind_steps = 0;
    transport_link.delay_ticks = [](int16_t) {
        if (++g_wind_steps == 3) input_key_table[input_state.remoteKeys[0][1] & 0x7F] = 0;
    };
    TM(3, 0);
    transport_link.wind_while_held(1);
    EXPECT_EQ(g_wind_steps, 3);
    EXPECT_EQ(clock_record().position, 3 * 384) << "a quarter note per step";
    input_key_table = kept;
}

}  // namespace
