#pragma once
// What the audio data asks of the code around it: the audio Parts that come later (channel
// usage, envelope players, pool windows, overviews, take names, the pool reader's player
// reset, the loop-recording range) and the services of the shell, the sequencer and the
// editors that lie above the audio library. The program fills this record at start-up;
// until then, and in tests, each entry is the stand-in its comment names.

#include <cstdint>

#include "platform/gfx/types.h"

struct AudioFileRecord;
struct ClassicRect;
struct EventNode;
struct TrackRecord;

struct AudioLinks {
    // Later audio units (stand-ins: nothing happens).
    void (*build_overview)(AudioFileRecord* file) = [](AudioFileRecord*) {};
    void (*mark_pool_windows_changed)(int16_t key) = [](int16_t) {};
    void (*remove_audio_event_players)() = [] {};
    void (*restore_audio_event_players)() = [] {};
    void (*invalidate_audio_channel)(int16_t channel) = [](int16_t) {};
    // The audio files folder, ending in a backslash, into a 261-character buffer: 1, or 0 when
    // there is none (stand-in: none).
    int16_t (*audio_files_folder)(char* folder) = [](char*) { return int16_t{0}; };

    // The audio controls' bitmaps of the audio windows and the editors' bitmap button
    // (stand-ins: no bitmap, nothing drawn).
    plat::gfx::GdiId (*audio_control_bitmap)(int16_t number) = [](int16_t) { return plat::gfx::GdiId{}; };
    void (*draw_editor_bitmap_button)(plat::gfx::GdiId bitmap, const ClassicRect& rect, bool pressed) =
        [](plat::gfx::GdiId, const ClassicRect&, bool) {};

    // Recording and overviews of later units (stand-ins: nothing to do).
    void (*recording_display_task)(int32_t argument) = [](int32_t) {};
    void (*take_player_ring)(int16_t made) = [](int16_t) {};
    // The audio system and the mixer above the audio data (stand-ins: open, nothing to reset).
    int16_t (*open_audio_system)() = [] { return int16_t{1}; };
    void (*reset_audio_mixer)() = [] {};
    void (*song_closing)() = [] {};                  // the song goes (New, Revert, Close, exit)
    void (*audio_setup_changed)() = [] {};           // the audio options were read
    int16_t (*make_sequencer_output_stores)() = [] { return int16_t{1}; };
    void (*empty_sequencer_record_list)() = [] {};
    int16_t (*program_closing)() = [] { return int16_t{0}; };
    void (*redraw_frame)() = [] {};

    // The engine's and the mixer's stereo pairs (stand-ins: nothing to pair).
    void (*set_channel_stereo)(int32_t first_channel, bool stereo) = [](int32_t, bool) {};
    void (*set_stereo_pair_pan)(int32_t channel, int16_t stereo) = [](int32_t, int16_t) {};
    void (*sync_mixer_stereo_channels)() = [] {};
    void (*switch_off_record_input)(TrackRecord* track) = [](TrackRecord*) {};

    // The audio chase (stand-ins: nothing chases).
    void (*start_audio_chase)(int32_t position) = [](int32_t) {};

    // Shell, sequencer and editors.
    // The players' ring may be drained at once: an arrangement is current, the program is not
    // closing and the time record's two state words are 0 (stand-in: always).
    int16_t (*player_ring_free)() = [] { return int16_t{1}; };
    void (*flush_sequencer_output)() = [] {};        // the sequencer's output queue emptied
    void (*flush_sequencer_queues)() = [] {};        // all its queues, after a tempo change
    void (*clear_chase_time_word)() = [] {};         // the time record's chase word at a stop
    // The sequencer records with the clock running and both tempo-recording switches set.
    int16_t (*records_tempo_with_clock)() = [] { return int16_t{0}; };
    int16_t (*tempo_relocation_blocked)() = [] { return int16_t{0}; };
    // The real-time clock stopped (when it ran), located to the song position, started again.
    void (*relocate_clock)() = [] {};
    const char* (*audio_text)(int16_t number) = [](int16_t) { return ""; };
    void (*notify_association)(int16_t kind, void* record) = [](int16_t, void*) {};
    void (*rebuild_players)() = [] {};
    // The part clipboard's parts, one after another from null; null at the end.
    TrackRecord* (*next_clipboard_part)(TrackRecord* after) = [](TrackRecord*) {
        return static_cast<TrackRecord*>(nullptr);
    };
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
