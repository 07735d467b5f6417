#pragma once
// What the audio system asks of the audio units that come after it: the setup values and
// their stored preferences, recording and monitoring, the audio song chunks, the automation
// map, the audio file handler, the bus set, the audio menu, the plug-in host, the mixer
// device and its operator graph, the audio track players, and the MIDI transport of the
// real-time extension. Each unit fills its entries when it is built; until then each entry
// is the least form its comment names, so that the engine opens, plays, locates and stops
// with the defaults. Tests replace entries to see what the audio system calls.

#include <cstdint>

#include "engine/api/orbdll.h"
#include "sequencer/engine_automation.h"

class ChannelBitSet;
struct DeviceMessage;
struct AudioFileRecord;
struct AudioFileFormat;
struct AuditionSegment;
struct TrackRecord;

// An audio song-chunk object: its id and its stored form (count 1, version 1). write fills
// a block of the size it answered; read answers whether the block was taken.
// The base of the audio device's song-chunk objects (static instances): one 32-bit value,
// 0 at first, and what the song file asks of a chunk, in this order.
class AAudioSongChunk {
public:
    virtual ~AAudioSongChunk() = default;
    // The object id the chunk code is made from.
    virtual int16_t id() const = 0;
    // The bytes the block needs.
    virtual int32_t size() = 0;
    // True when the block was taken.
    virtual bool read(const uint8_t* block, int32_t size) = 0;
    // Fills the block; true when it was.
    virtual bool write(uint8_t* block, int32_t size) = 0;
    // Stores the value (the audio side never calls it).
    virtual void setValue(int32_t value) { value_ = value; }
    int32_t value() const { return value_; }

protected:
    AAudioSongChunk() = default;

private:
    int32_t value_ = 0;
};

struct AudioSystemLinks {
    // Setup values and preferences (least forms: no stored preference, defaults).
    void (*load_driver_preference)();                  // driver, clock source and rate
    bool (*read_channel_setup)(SmOpenRecord* record);  // false: none stored
    void (*store_driver_preference)();
    void (*store_channel_setup)();
    void (*reread_engine_rate)();
    bool (*second_processor_option)();
    bool (*multiprocessing_stored)();
    int32_t (*latency_offset)();                       // samples
    bool (*program_input_monitoring)();
    void (*reset_clock_source)();
    void (*store_setup_flags)(bool driverStopsWithTransport);   // bit 0x40
    bool (*direct_monitoring)();
    void (*set_direct_monitoring)(bool on);
    int32_t (*audio_offset_ms)();                      // the audio offset, milliseconds
    void (*apply_setup_block)(const uint8_t* block);   // kSetupBlockBytes
    void (*fill_setup_block)(uint8_t* block);          // least form: zeros

    // Recording and monitoring (least forms: nothing records, nothing monitors).
    void (*refresh_recording_state)();
    void (*flash_record_tracks)(int32_t channel);      // the arrangement's tracks on the channel
    void (*record_enable)(ChannelBitSet& channels);    // leaves the channels now enabled
    bool (*punch_in)(ChannelBitSet& channels);         // true when all started
    bool (*punch_out)(ChannelBitSet& channels);        // false when recording is not allowed
    void (*punch_out_all)();
    void (*set_recording_allowed)(bool on);
    bool (*recording_active)();
    int32_t (*peak_meter)(int32_t channel);
    void (*set_input_monitoring)(int32_t channel, bool on);
    bool (*input_monitoring)(int32_t channel);
    void (*all_monitoring_off)();
    void (*restore_monitoring)();
    void (*stereo_pair_changed)(int32_t firstChannel);
    int32_t (*channel_pan)(int32_t channel);
    void (*set_channel_pan)(int32_t channel, int32_t pan);
    int32_t (*channel_volume)(int32_t channel);
    void (*set_channel_volume)(int32_t channel, int32_t volume);
    void (*toggle_channel_mute)(int32_t channel);
    void (*set_automation_level)(int32_t channel, int32_t level);
    void (*set_automation_pan)(int32_t channel, int32_t pan);

    // Song chunks and the automation map.
    void (*register_bus_chunk)();
    AAudioSongChunk* (*channel_settings_chunk)();
    AAudioSongChunk* (*instrument_mixer_chunk)();
    void (*create_audio_mix_table)();
    void (*apply_mixer_automation)(const AutomationEvent& event);
    // The song's automation events from `from` up to `to` (samples) in time order, at most
    // `room`; -1 when there is no event source. `continues`: `from` is the previous `to`.
    int32_t (*audio_automation_events)(int32_t from, int32_t to, bool continues, AutomationEvent* out, int32_t room);
    // Decodes an automation event: false when it is none.
    bool (*decode_automation_event)(int32_t event, int32_t* kind, int32_t* slot, int32_t* index, int32_t* parameter);

    // Audio file handler (least forms: the file objects are ready, no file is known).
    bool (*file_objects_ready)();
    int32_t (*file_message)(DeviceMessage* message);   // codes of the file handler
    void (*take_recorded_file)(AudioFileRecord* file);
    bool (*new_record_file)(int32_t channel);
    // The audio files' name of the channel's next record file (false: none) and the pool
    // told of a new record path (least forms: none, nothing).
    bool (*name_record_file)(char* path, int32_t channel);
    void (*announce_record_path)(const char* path);
    void (*check_audio_files_changed)();
    SmSampleFeeder sample_feeder;
    bool (*read_file_format)(AudioFileRecord* file, AudioFileFormat* format);
    bool (*is_aiff_file)(AudioFileRecord* file);
    bool (*is_loop_slice_file)(AudioFileRecord* file);
    void (*set_segments_rate)(double rate);
    void (*check_files_for_rate)(double rate);         // the song's files against a new rate
    void (*prepare_segment)(AuditionSegment* segment);
    // The player of a loop-slice file auditioned whole: made, asked for segments, freed.
    void* (*make_slice_player)(AudioFileRecord* file);
    AuditionSegment* (*slice_player_feed)(void* player, int32_t position, int32_t end);
    void (*free_slice_player)(void* player);
    // The audio data's imports onto a track at the left locator (least forms: refused, 0): a
    // loop file's slice list (the block of readLoopSlices, used up by the import) with the
    // file's loop range, and the audio import that chooses its own file.
    int16_t (*import_loop_file_into_track)(AudioFileRecord* file, uint8_t* slices, TrackRecord* track);
    int16_t (*import_audio_file_into_track)(TrackRecord* track);

    // Bus set (least forms: the default set, nothing to route).
    bool (*bus_set_default)();
    void (*reset_bus_set)();
    void (*apply_bus_ports)();
    void (*update_port_counts)();
    void (*apply_all_busses)();
    bool (*stereo_submixer_channel)(int32_t entry);    // group channel - 32
    void (*rename_group_channels)();
    void (*mark_group_names_fresh)();
    bool (*input_port0_on)();
    void (*set_input_port0)(bool on);

    // Audio menu (least forms: nothing handled).
    int32_t (*audio_menu_command)(int32_t command);
    int32_t (*audio_file_menu)(int16_t code, void* callback, void* pointer);
    void (*set_audio_menu_marks)();
    void (*pool_command)(int32_t command);             // to the audio pool, at once
    void (*segment_operation)(int32_t operation);      // 1..8
    void (*open_mixer_editor)(int32_t window);         // the mixer device's window 1000..1008
    void (*plugin_filter_dialog)();                    // the plug-in host's filter dialog
    void (*operator_window)();                         // the operator graph's window

    // Plug-in host (least forms: no plug-ins).
    void (*plugins_periodic)();
    void (*plugins_suspend)();
    void (*plugins_resume)();
    void (*plugins_audio_started)();
    void (*plugins_audio_stopped)();
    void (*plugins_drop_channels)(int32_t from);
    void (*plugins_add_channels)(int32_t from, int32_t count);
    void (*plugins_stereo_changed)(int32_t firstChannel);
    void (*plugins_rate_changed)(double rate);
    void (*plugins_song_prepare)();
    void (*plugins_song_finish)();
    void (*restore_instrument_plugins)();
    void (*apply_timed_plugin_event)(int32_t kind, int32_t slot, int32_t index, int32_t parameter, int32_t value);

    // Mixer device and operator graph (least forms: no mixer).
    void (*make_mixer)(int32_t channels);
    void (*refresh_mixer)();
    void (*update_mixer)();
    void (*set_mixer_channel_count)(int32_t channels);
    void (*mixer_audition)(bool starts);
    void (*prepare_mixer_window)();
    void (*release_graph_buffers)();
    void (*prepare_graph_buffers)();
    void (*set_bus_volume_value)(int32_t port, double normalised);   // output level 'MVL0' + port
    void (*graph_request_prepare)();                   // the engine's ports are about to change
    void (*graph_prepare)();                           // ... and have changed
    void (*graph_send_bus_changed)(int32_t send, int32_t bus);
    void (*graph_count_submixers)();

    // Audio track players and windows (least forms: none).
    bool (*alloc_track_tables)(int32_t channels);
    void (*free_track_tables)();
    void (*refresh_audio_windows)(int16_t key);
    void (*prepare_audio_players)(int32_t time);       // song time, subframes
    void (*start_pending_preview)();
    void (*forget_pending_preview)();
    void (*stop_audio_event_players)();
    void (*waveform_stop_notice)();
    void (*notify_devices_song_changed)();
    void (*register_wav_chunk_handler)();
    void (*unregister_wav_chunk_handler)();

    // MIDI transport and windows (least forms: the real-time extension's TM 1, 2, 3).
    void (*midi_stop)();
    void (*midi_continue)();
    void (*midi_locate)(int32_t position);             // ticks
    bool (*midi_running)();
    bool (*external_sync)();
    void (*goto_position)(int32_t position);           // ticks
    void (*show_warning)(const char* text);
    const char* (*audio_text)(int32_t number);         // the audio block's text
    void (*sleep_ms)(int32_t ms);
    bool (*pump_messages)();                           // false when the program quits
    int32_t (*mouse_buttons)();                        // bit 0 left, 1 middle, 2 right
    int32_t (*mouse_x)();
};
extern AudioSystemLinks audio_system_links;
void reset_audio_system_links();

inline constexpr int32_t kSetupBlockBytes = 22204;
