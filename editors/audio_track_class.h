#pragma once
// The audio track class: tracks that play and record through one audio device and one of its
// channels (mono, or a stereo pair from an even channel), or through any channel, when a
// 96-bit mask in the track record says which device channels the track uses (a set bit: not
// used). It enables and disables channels as tracks are selected, armed and disarmed, draws
// and takes the track list's audio columns and answers the audio inspector rows: delay,
// channel, the mixer channel's buttons and the channel panel. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "editors/track_classes.h"
#include "editors/track_inspector.h"

struct ArrangementView;

// TrackRecord::flags75 of audio tracks.
constexpr uint8_t kAudioTrackArmed = 0x80;
constexpr uint8_t kAudioTrackStereo = 0x10;
constexpr uint8_t kAudioTrackMonoMaterial = 0x08;
constexpr uint8_t kAudioTrackStereoMaterial = 0x04;
// The state bits of a device channel as the audio side reports them.
constexpr uint16_t kAudioChannelFollows = 0x04;      // record-enabled with the transport
constexpr uint16_t kAudioChannelRecording = 0x08;    // record-enabled
constexpr uint16_t kAudioChannelBusy = 0x20;
constexpr uint16_t kAudioChannelActive = 0x100;
constexpr uint16_t kAudioChannelByHand = 0x800;      // record-enabled by hand
// Device flag: its channels follow the transport.
constexpr uint16_t kDeviceFollowsTransport = 0x400;
// Transport status arguments besides the status word.
constexpr int16_t kChannelFlagsApply = -1;
constexpr int16_t kChannelFlagsClear = -2;
// The mixer channel parameters the inspector shows.
constexpr int16_t kMixerRecordParameter = 4947;
constexpr int16_t kMixerListParameter = 4952;
constexpr int16_t kMixerSwitchParameter = 4959;
constexpr int16_t kMixerSecondSwitchParameter = 4992;
// The type mask of the audio pool windows.
constexpr int16_t kAudioPoolWindowKind = 4096;
constexpr int16_t kAudioDragMode = 0x7A00;

// What the class asks of the audio side, the audio mixer and the devices. Null entries do
// nothing and answer the neutral value: no channel record, nothing busy or pending, every
// channel allowed, no channel proposed, no mixer parameter.
struct AudioClassLinks {
    // The device channels (2 for a device without records), the state bits of channel n
    // (-1: no such record), its name into text (the no-name text when it has none).
    int16_t (*count_device_channels)(int16_t key);
    int32_t (*channel_state)(int16_t key, int16_t n);
    void (*channel_name)(int16_t key, int16_t n, char* text, size_t size);
    // Flips the record-enabled flag of channel n and tells the channel; the channel keeps the
    // by-hand flag when the flag is now on and by_hand is 1, else it loses it.
    void (*flip_channel_record)(int16_t key, int16_t n, int16_t by_hand);
    void (*clear_channel_by_hand)(int16_t key, int16_t n);
    void (*activate_channel)(int16_t key, int16_t n);
    void (*choose_channel_path)(int16_t key, int16_t n);
    int16_t (*any_channel_busy)();
    int16_t (*record_pending)();
    int16_t (*device_channels_pending)(int16_t key);
    // The device's active-channel set, three words of 32 bits; recomputed from the tracks.
    void (*active_channels)(int16_t key, uint32_t* set);
    void (*update_armed_channels)(int16_t key);
    // The channel usage table of the current arrangement.
    void (*refresh_usage)();
    int16_t (*usage_allows_channel)(const TrackRecord* track, int16_t channel, bool stereo);
    int16_t (*propose_free_channel)(TrackRecord* track, bool stereo);
    int16_t (*can_use_stereo_pair)(const TrackRecord* track);
    int16_t (*is_pair_first)(int16_t channel);
    // Whether the channel is offered to the track in the any-channel matrix.
    int16_t (*channel_shown)(const TrackRecord* track, int16_t channel);
    void (*set_channel_usage)(TrackRecord* track);
    // The channel popup at the point: the chosen channel, or the track's own when cancelled.
    int16_t (*choose_channel)(TrackRecord* track, int16_t x, int16_t y);
    void (*channel_text)(const TrackRecord* track, char* text, size_t size);
    // 1 the track's own events use the channel, 2 another track's, 0 none.
    int16_t (*channel_events)(const TrackRecord* track, int16_t channel);
    // Moves the audio events of the part to the channel: 0 done, else a failure after some.
    int16_t (*move_part_events)(TrackRecord* part, int16_t channel);
    void (*move_track_events)(TrackRecord* track, int16_t from, int16_t to);
    int16_t (*part_has_audio)(const TrackRecord* part);
    // The engine's stereo pair from the even channel, the mixer's pairs and pair pan.
    void (*set_channel_stereo)(int16_t channel, bool stereo);
    void (*sync_mixer_stereo)();
    void (*set_pair_pan)(const TrackRecord* track, bool stereo);
    // The audio mixer's channel parameters (the mixer device exists).
    bool (*mixer_exists)();
    int32_t (*mixer_parameter)(int16_t channel, int16_t id);
    void (*set_mixer_parameter)(int16_t channel, int16_t id, int32_t value);
    void (*mixer_parameter_range)(int16_t channel, int16_t id, int32_t* minimum, int32_t* maximum);
    void (*mixer_value_text)(int16_t channel, int16_t id, int32_t value, char* text, size_t size);
    // Audio texts (default: the shell's audio file and audio system texts), the audio device
    // command, the audio pool window.
    const char* (*audio_text)(int32_t id);
    void (*send_audio_device_command)(int16_t command);
    void (*audio_pool_command)(int16_t command);
    // The drag between two channel cells: the cell index released on, -1 none.
    int16_t (*drag_channel)(int16_t from, int16_t mode);
    // The list popup (default: the shell's popup menu): 1-based choice, 0 none.
    int16_t (*popup)(const char* const* entries, int16_t count, int16_t x, int16_t y);
};
extern AudioClassLinks audio_class_links;
void reset_audio_class_links();

intptr_t audio_track_class(TrackRef* ref, int16_t code, void* args);
void register_audio_track_class();

// The mask word and bit of a device channel (channels from 96 on share the first word).
int audio_channel_mask_word(int16_t channel);
bool audio_channel_masked(const TrackRecord* track, int16_t channel);
void set_audio_channel_masked(TrackRecord* track, int16_t channel, bool masked);
void clear_audio_channel_mask(TrackRecord* track);
void clear_all_audio_channel_masks();

int16_t count_enabled_channels(const TrackRecord* track);
int16_t set_audio_track_channels(int16_t on, TrackRef* ref, int16_t channel, int16_t report);
int16_t set_audio_channel_enabled(TrackRef* ref, int16_t n, bool on);
void commit_audio_channel_state(TrackRef* ref, const uint32_t* saved);
void update_channel_record_flags(const TrackRecord* track, int16_t status);
void toggle_channel_record(int16_t key, int16_t n, int16_t by_hand);
int16_t arm_audio_record_tracks(ArrangementView* view);
void report_transport_status(int16_t status);
void audio_track_input_activity(int16_t key, int16_t channel);
void ensure_audio_track_device(TrackRecord* track);
inline int16_t audio_mute_refreshes_devices() { return 1; }

// Mono/stereo of a single-channel track: 1 when switched.
int16_t toggle_track_stereo(TrackRef* ref, int16_t report);
TrackRecord* make_track_stereo(TrackRecord* track, bool stereo);

extern InspectorRow audioInspectorRows[5];
// The mixer channel buttons and the channel panel take a press at (x, y) with the modifier
// bits held.
void audio_buttons_click(TrackRef* ref, const ClassicRect* row, int16_t x, int16_t y, int16_t modifiers);
void audio_panel_click(TrackRef* ref, const ClassicRect* row, int16_t x, int16_t y, int16_t modifiers,
                       bool double_click);
// The channel panel's cell of device channel i in the row (16 x 11 pixels).
ClassicRect audio_channel_cell(const ClassicRect* row, int16_t i);
// The top of the record grid below the enable grid of a device with that many channels.
int16_t audio_record_grid_top(const ClassicRect* row, int16_t channels);
