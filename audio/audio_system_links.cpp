/*
 * Builds a full default set of function pointers through which the audio system reaches recording,
 * monitoring, channel levels, files, busses, menus and transport. An entry either forwards to the
 * object or function that does the work or is an empty form that does nothing or answers a fixed
 * value, so callers can go through the table without testing the pointer. The writable table
 * starts as a copy of the constant one; single entries may then be replaced, and the reset puts
 * the whole copy back. Separately, a static object at the end connects automation parameters to
 * the channel levels, the bus set and the engine, a path that does not pass through the table.
 */
#include "audio/audio_system_links.h"

#include <cstring>

#include "audio/pool/audio_file_handlers.h"
#include "audio/commands/slice_import.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/system/audio_open.h"
#include "audio/tracks/audio_options.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/commands/audio_menu.h"
#include "audio/system/audio_setup.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/automation_map.h"
#include "audio/tracks/channel_bit_set.h"
#include "audio/system/channel_levels.h"
#include "audio/system/file_handler.h"
#include "audio/system/host_busses.h"
#include "audio/system/meters.h"
#include "audio/recording/recording.h"
#include "audio/pool/setup_block.h"
#include "audio/tracks/song_chunks.h"
#include "platform/base/clock.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/engine_automation.h"
#include "sequencer/transport.h"
#include "shell/start/main_loop.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"

namespace {

// A file's format as the audition takes it; false when its header cannot be read.
bool audition_file_format(AudioFileRecord* file, AudioFileFormat* format)
{
    AudioFileInfo info;
    // A failed read leaves *format as the caller had it, so the result must be checked before the
    // format is used.
    if (!AAudioFileHandler::readFileInfo(file, &info)) return false;
    *format = file_format_of(info);
    return true;
}

// Function pointers with different parameter lists do not convert into one another, so each shape
// of empty entry needs its own function. Shapes needed only once or twice are written as lambdas
// in the table itself.
void nothing() {}
// As audio_offset_ms this gives an offset of 0 milliseconds.
int32_t zero() { return 0; }
void nothing_for(int32_t) {}
void nothing_for_flag(bool) {}
void nothing_for_rate(double) {}
void nothing_for_pair(int32_t, int32_t) {}

// The values are matched to the members of AudioSystemLinks by position alone, so a new member
// needs its value at the same place here. Swapping two neighbours of the same type, such as
// plugins_suspend and plugins_resume, still compiles, and a value missing at the end leaves a null
// pointer. Being constexpr, the table can hold only function addresses and lambdas without
// captures; these look up their global objects when called, so an object made later is found
// without changing the table.
constexpr AudioSystemLinks kUnlinkedAudioSystem{
    [] { read_driver_preference(); },
    [](SmOpenRecord* record) { return read_channel_setup(record) != 0; },
    write_driver_preference,
    write_channel_setup,
    [] {
        // audio_setup is tested on each call, since the table can be used before a setup exists.
        // Without one, the calls that change it do nothing and the questions about its options
        // answer false.
        if (audio_setup != nullptr) audio_setup->checkSampleRate();
    },
    [] { return audio_setup != nullptr && audio_setup->secondProcessorOption; },
    [] { return audio_multiprocessing_wish; },
    [] { return audio_latency_offset; },
    [] { return program_input_monitoring; },
    [] {
        if (audio_setup != nullptr) audio_setup->clockSource = 0;
    },
    nothing_for_flag,                                  // store_setup_flags: collected when asked
    [] { return audio_setup != nullptr && audio_setup->directMonitoring; },
    [](bool on) {
        // A value given while there is no setup is not kept: direct_monitoring goes on answering
        // false.
        if (audio_setup != nullptr) audio_setup->setDirectMonitoring(on);
    },
    zero,                                              // audio_offset_ms
    apply_setup_block,
    fill_setup_block,

    [] { record_state.refreshRecordingDisplay(); },    // refresh_recording_state
    nothing_for,                                       // flash_record_tracks
    [](ChannelBitSet& channels) { record_state.recordEnable(channels); },
    [](ChannelBitSet& channels) { return record_state.punchIn(channels) != 0; },
    [](ChannelBitSet& channels) { return record_state.punchOut(channels); },
    [] { record_state.punchOutAll(); },
    [](bool on) { record_state.recordingAllowed = on; },
    [] { return record_state.isRecordingActive(); },
    [](int32_t channel) { return meter_history.channelPeak(channel); },
    [](int32_t channel, bool on) { monitor_state.setMonitor(channel, on, false); },
    [](int32_t channel) { return channel >= 0 && channel < AMonitorState::kChannels && monitor_state.monitoring.test(channel); },
    [] { monitor_state.monitorAllOff(); },
    [] { monitor_state.monitorRestore(); },
    nothing_for,                                       // stereo_pair_changed
    [](int32_t channel) { return channel_levels.pan(channel); },
    [](int32_t channel, int32_t pan) { channel_levels.setPan(channel, pan, false); },
    [](int32_t channel) { return channel_levels.volume(channel); },
    [](int32_t channel, int32_t volume) { channel_levels.setVolume(channel, volume, false); },
    [](int32_t channel) { channel_levels.setMute(channel, !channel_levels.mute(channel)); },
    [](int32_t channel, int32_t level) { channel_levels.setLevel(channel, level, false); },
    [](int32_t channel, int32_t pan) { channel_levels.setPan(channel, pan, false); },

    register_bus_chunk,                                // register_bus_chunk
    mixer_settings_chunk_object,                       // channel_settings_chunk
    instrument_mixer_chunk_object,                     // instrument_mixer_chunk
    registerAutomationMap,                             // create_audio_mix_table
    // A parameter message of the song's audio mix automation, played into the mixer's reading.
    [](const AutomationEvent& e) {                     // apply_mixer_automation
        // A message that begins with any other byte, 0xB0 for instance, is dropped. The length
        // passed is the constant and not one taken from the event, so the event's message must
        // hold that many bytes.
        if (e.message[0] == 0xF0) playAutomationEvent(e.message, kAutomationMessageBytes);
    },
    engine_automation_events,                          // audio_automation_events
    // The audio timer's events are automation parameter indices.
    [](int32_t event, int32_t* kind, int32_t* slot, int32_t* index, int32_t* parameter) {
        // The event number is used directly as the parameter index, so the range is checked before
        // the lookup. Valid numbers run from 0 to kAutomationParameters - 1; outside them the four
        // outputs are left unwritten.
        if (event < 0 || event >= kAutomationParameters) return false;
        *kind = decodePluginTarget(automationParameter(event).message, slot, index, parameter);
        // A negative kind means that the parameter's message is no plug-in target. By then *kind
        // has been written, so callers must go by the returned value and not by a changed output.
        return *kind >= 0;
    },

    AAudioFileHandler::open,                           // file_objects_ready
    AAudioFileHandler::handleMessage,                  // file_message
    [](AudioFileRecord* file) { AAudioFileHandler::takeOverRecordedFile(file); },
    AAudioFileHandler::newRecordFile,                  // new_record_file
    [](char*, int32_t) { return false; },              // name_record_file
    [](const char*) {},                                // announce_record_path
    AAudioFileHandler::checkChangedFiles,
    song_sample_feeder,
    audition_file_format,                              // read_file_format
    [](AudioFileRecord* file) {                        // is_aiff_file
        AudioFileInfo info;
        // The type is looked at only after a successful read, because info is not filled
        // otherwise. A file that cannot be read therefore counts as not AIFF.
        return AAudioFileHandler::readFileInfo(file, &info) && info.type == kTypeAiff;
    },
    [](AudioFileRecord*) { return false; },            // is_loop_slice_file
    nothing_for_rate,                                  // set_segments_rate
    nothing_for_rate,                                  // check_files_for_rate
    [](AuditionSegment*) {},                           // prepare_segment
    [](AudioFileRecord*) { return static_cast<void*>(nullptr); },
    [](void*, int32_t, int32_t) { return static_cast<AuditionSegment*>(nullptr); },
    [](void*) {},                                      // free_slice_player
    import_loop_slices_into_track,                     // import_loop_file_into_track
    [](TrackRecord*) { return int16_t{0}; },           // import_audio_file_into_track

    [] { return host_busses == nullptr || host_busses->isDefault(); },
    [] {
        // Without a bus set the entries behave as if the default one were in place:
        // bus_set_default and input_port0_on answer true, stereo_submixer_channel answers false,
        // and the changing calls do nothing.
        if (host_busses != nullptr) host_busses->reset();
    },
    [] {
        if (host_busses != nullptr) host_busses->applyPorts(true);
    },
    [] {
        if (host_busses != nullptr) host_busses->updatePortCounts();
    },
    [] {
        if (host_busses != nullptr) host_busses->applyAll();
    },
    [](int32_t entry) { return host_busses != nullptr && host_busses->isStereoSubMixerChannel(entry); },
    [] {
        if (host_busses != nullptr) host_busses->renameGroupChannels();
    },
    nothing,                                           // mark_group_names_fresh
    [] { return host_busses == nullptr || host_busses->isInputPortActive(0); },
    [](bool on) {
        // With no bus set the switch leaves no trace, so input_port0_on still answers true after a
        // call with false.
        if (host_busses == nullptr) return;
        if (on) host_busses->switchInputOn(0);
        else host_busses->switchInputOff(0, true);
        // The ports are applied after the switch in both directions, so that they are worked out
        // from the new state of input port 0.
        host_busses->applyPorts(false);
    },

    audioMenuCommand,
    audio_file_menu,
    updateAudioMenuChecks,                             // set_audio_menu_marks
    nothing_for,                                       // pool_command
    nothing_for,                                       // segment_operation
    nothing_for,                                       // open_mixer_editor
    nothing,                                           // plugin_filter_dialog
    nothing,                                           // operator_window

    nothing,                                           // plugins_periodic
    nothing,                                           // plugins_suspend
    nothing,                                           // plugins_resume
    nothing,                                           // plugins_audio_started
    nothing,                                           // plugins_audio_stopped
    nothing_for,                                       // plugins_drop_channels
    nothing_for_pair,                                  // plugins_add_channels
    nothing_for,                                       // plugins_stereo_changed
    nothing_for_rate,                                  // plugins_rate_changed
    nothing,                                           // plugins_song_prepare
    nothing,                                           // plugins_song_finish
    nothing,                                           // restore_instrument_plugins
    [](int32_t, int32_t, int32_t, int32_t, int32_t) {},

    nothing_for,                                       // make_mixer
    nothing,                                           // refresh_mixer
    nothing,                                           // update_mixer
    nothing_for,                                       // set_mixer_channel_count
    nothing_for_flag,                                  // mixer_audition
    nothing,                                           // prepare_mixer_window
    nothing,                                           // release_graph_buffers
    nothing,                                           // prepare_graph_buffers
    [](int32_t, double) {},                            // set_bus_volume_value
    nothing,                                           // graph_request_prepare
    nothing,                                           // graph_prepare
    nothing_for_pair,                                  // graph_send_bus_changed
    nothing,                                           // graph_count_submixers

    [](int32_t) { return true; },                      // alloc_track_tables
    nothing,                                           // free_track_tables
    [](int16_t) {},                                    // refresh_audio_windows
    nothing_for,                                       // prepare_audio_players
    nothing,                                           // start_pending_preview
    nothing,                                           // forget_pending_preview
    nothing,                                           // stop_audio_event_players
    nothing,                                           // waveform_stop_notice
    nothing,                                           // notify_devices_song_changed
    register_audio_options_chunk,                      // register_wav_chunk_handler
    unregister_audio_options_chunk,                    // unregister_wav_chunk_handler

    [] { TM(1); },
    [] { TM(2); },
    [](int32_t position) { TM(3, position); },
    [] { return time_record().running != 0; },
    [] { return time_record().lockedToTimecode != 0 || time_record().followingClock != 0; },
    [](int32_t position) { goto_position(&position); },
    show_warning,
    audio_block_text,
    [](int32_t ms) { plat::sleep_ms(static_cast<uint32_t>(ms)); },
    [] { return pump_one_message() != 0; },
    [] { return int32_t{read_buttons(0)}; },
    [] {
        // Both coordinates start at 0 and are fetched together because the call takes both; only x
        // is answered, widened to 32 bits.
        int16_t x = 0, y = 0;
        get_mouse_pos(&x, &y);
        return int32_t{x};
    },
};

} // namespace

// Copying a constexpr table is constant initialization, so the entries are in place before any
// static constructor runs. A unit that replaces its entries from such a constructor is not
// overwritten later by this line.
AudioSystemLinks audio_system_links = kUnlinkedAudioSystem;

// Assigns the whole structure, so every replaced entry is lost, whoever set it; a unit that needs
// its own entries must fill them again. The connections made by ParameterSinkConnection are not
// part of the table and stay.
void reset_audio_system_links() { audio_system_links = kUnlinkedAudioSystem; }

namespace {
// The audio mix automation's parameter sink sets its parameters on the engine's channels.
struct ParameterSinkConnection {
    // The object exists only for this constructor, which runs during static initialization. The
    // lambdas touch channel_levels, host_busses and audio_engine only when they are called, so the
    // order in which those globals are constructed does not matter here.
    ParameterSinkConnection()
    {
        // Static, because its address is kept in a global after the constructor has returned; an
        // ordinary local would leave that pointer dangling.
        static AudioMixParameterSink sink;
        audio_mix_parameter_sink = &sink;
        // A reference, so the assignments below fill the shared structure and not a copy.
        ParameterSinkCalls& c = parameter_sink_calls;
        // The count is asked for on each call, so a later change in the number of channels is
        // seen.
        c.channel_count = [] { return int32_t{audio_channel_count()}; };
        // Makes the same call as set_channel_volume in the table, so automation and the table's
        // callers work on the same levels.
        c.set_volume = [](int32_t channel, int32_t value) { channel_levels.setVolume(channel, value, false); };
        c.set_pan = [](int32_t channel, int32_t value) { channel_levels.setPan(channel, value, false); };
        // Sets the state it is given, unlike toggle_channel_mute in the table, which inverts the
        // present one. Playing the same automation value twice therefore asks for the same state
        // both times.
        c.set_mute = [](int32_t channel, bool on) { channel_levels.setMute(channel, on); };
        c.set_output_level = [](int32_t bus, int32_t level) {
            // The level is narrowed to 16 bits, so it must lie between -32768 and 32767; 40000
            // would arrive as -25536. Without a bus set the level is dropped and not kept for
            // later.
            if (host_busses != nullptr) host_busses->setOutputLevel(bus, static_cast<int16_t>(level));
        };
        c.set_param = [](int32_t target, int16_t kind, int32_t value, int32_t value2, int32_t sub) {
            audio_engine.SM_setParam(target, kind, value, value2, sub);
        };
        c.set_submixer_param = [](int32_t index, int16_t kind, int32_t value, int32_t value2, int32_t sub) {
            audio_engine.SM_setSubmixerParam(index, kind, value, value2, sub);
        };
    }
} parameter_sink_connection;
}  // namespace
