#pragma once
// Geometry of the audio event window: the channel rows of its tracks, the list area, the
// rectangle of an audio event, and x and song position conversions through the window's
// scale. Also the segment a pool or audio event window works on, kept at the start of its
// user record, and the redraw marks of the windows that show a device's audio.
// User-interface thread only.

#include <cstdint>

#include "song/model/classic_geometry.h"

struct AudioSegment;
struct ChildWindow;
struct EventNode;
struct TrackRecord;
class WaveformView;

constexpr int32_t kAudioEventWindowType = 0x2000;
constexpr uint16_t kEventWindowChannelMode = 0x20;   // AudioEventWindowRecord::flags
constexpr int16_t kAudioEventWindowTracks = 16;
constexpr int16_t kTrackOffsetLimit = 127;

// The start of the user record of the pool and audio event windows.
struct AudioWindowHead {
    AudioSegment* segment;
};

// The audio event window's user record, as far as its geometry goes.
struct AudioEventWindowRecord {
    AudioWindowHead head;
    int16_t device_key;
    int16_t update;                     // set when the window must redraw its events
    ClassicRect list_rect;
    int16_t row_height;
    int16_t first_row;
    uint16_t flags;                     // kEventWindowChannelMode
    int16_t rows_per_track;             // the rows-per-track switch
    int16_t row_count;                  // rows in use in the channel mode
    TrackRecord* tracks[kAudioEventWindowTracks];   // the window's tracks in its order
    int16_t track_count;
    const WaveformView* scale;          // x to song position and back
    int16_t undo;                       // the window's undo word: 0 nothing of its own to undo
    int16_t slot;                       // the edit slot holding the window's events, -1 none
};

void set_window_segment(ChildWindow* window, AudioSegment* segment);
void clear_window_segment(ChildWindow* window);
AudioSegment* get_window_segment(ChildWindow* window);

// Every audio event window of the device gets its update flag; the editors holding an audio
// track are told through the hook (stand-in: nothing).
void mark_audio_windows_dirty(int16_t key);
extern void (*mark_audio_editor_slots)(int16_t key);

int16_t track_row_offset(const AudioEventWindowRecord* window, const TrackRecord* track);
int16_t channel_row(const AudioEventWindowRecord* window, const TrackRecord* track);
int16_t first_track_rows(const AudioEventWindowRecord* window);
void event_list_rect(const AudioEventWindowRecord* window, const TrackRecord* track, ClassicRect* rect);
// 1 with top and bottom set, 0 when the event has no extent.
int16_t event_vertical_range(const AudioEventWindowRecord* window, const TrackRecord* track, EventNode* event,
                             ClassicRect* rect);
int16_t event_rect(const AudioEventWindowRecord* window, const TrackRecord* track, EventNode* event, ClassicRect* rect);
int32_t window_x_to_position(const AudioEventWindowRecord* window, int16_t x);
int16_t window_position_to_x(const AudioEventWindowRecord* window, int32_t position);
