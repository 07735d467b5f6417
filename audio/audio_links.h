#pragma once
// What the audio data asks of the code around it: the audio Parts that come later (channel
// usage, envelope players, pool windows, overviews, take names, the pool reader's player
// reset, the loop-recording range) and the services of the shell, the sequencer and the
// editors that lie above the audio library. The program fills this record at start-up;
// until then, and in tests, each entry is the stand-in its comment names.

#include <cstdint>

struct AudioFileRecord;
struct AudioChannelRecord;
struct EventNode;
struct TrackRecord;

struct AudioLinks {
    // Later audio units (stand-ins: nothing happens, overviews are off).
    int16_t (*overviews_enabled)() = [] { return int16_t{0}; };
    void (*build_overview)(AudioFileRecord* file) = [](AudioFileRecord*) {};
    // The take-name rule: shortens a display name to `room` characters (stand-in: nothing).
    void (*shorten_take_name)(char* name, int16_t room) = [](char*, int16_t) {};
    void (*refresh_channel_usage)() = [] {};
    void (*mark_pool_windows_changed)(int16_t key) = [](int16_t) {};
    void (*update_play_range)() = [] {};
    void (*reset_channel_players)() = [] {};
    void (*remove_audio_event_players)() = [] {};
    void (*restore_audio_event_players)() = [] {};
    void (*refresh_channel_players)(AudioChannelRecord* channel) = [](AudioChannelRecord*) {};
    void (*stop_envelope_players)() = [] {};
    void (*invalidate_audio_channel)(int16_t channel) = [](int16_t) {};
    // The audio files folder, ending in a backslash, into a 261-character buffer: 1, or 0 when
    // there is none (stand-in: none).
    int16_t (*audio_files_folder)(char* folder) = [](char*) { return int16_t{0}; };

    // Shell, sequencer and editors.
    void (*show_warning)(const char* text) = [](const char*) {};
    const char* (*audio_text)(int16_t number) = [](int16_t) { return ""; };
    void (*notify_association)(int16_t kind, void* record) = [](int16_t, void*) {};
    void (*stop_part_players)(TrackRecord* part) = [](TrackRecord*) {};
    void (*clear_part_clipboard)() = [] {};
    void (*rebuild_players)() = [] {};
    // The part clipboard's parts, one after another from null; null at the end.
    TrackRecord* (*next_clipboard_part)(TrackRecord* after) = [](TrackRecord*) {
        return static_cast<TrackRecord*>(nullptr);
    };
    int16_t (*is_recording)() = [] { return int16_t{0}; };
    int16_t (*cycle_on)() = [] { return int16_t{0}; };
    int32_t (*left_locator)() = [] { return int32_t{0}; };
    int32_t (*right_locator)() = [] { return int32_t{0}; };
    int32_t (*song_real_time)() = [] { return int32_t{0}; };
    int32_t (*song_position)() = [] { return int32_t{0}; };          // ticks
    int16_t (*audio_edit_slot)() = [] { return int16_t{-1}; };       // the sequencer's, -1 none
    int16_t (*tempo_change_switch)() = [] { return int16_t{0}; };
    // The edit functions' event filter (stand-in: every event passes).
    int16_t (*edit_filter_passes)(const EventNode* node) = [](const EventNode*) { return int16_t{1}; };
};
extern AudioLinks audio_links;
void reset_audio_links();

constexpr int16_t kAudioDeviceKey = 6;
constexpr int32_t kPoolWindowType = 4096;
constexpr int16_t kAssociationAudioFile = 64;
// Texts of the audio file block.
constexpr int16_t kTextNoBackup = 20511;
constexpr int16_t kTextBackupOfFile = 20512;
