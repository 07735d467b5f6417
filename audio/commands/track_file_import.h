#pragma once
// File > "Import Track...": a loop-track file chosen in the file selector, whose panel shows
// the track's tempo and takes a target tempo, a transposition and a stretch factor and
// previews the original and the processed track, is rendered to a WAV file in the song's
// audio folder, added to the pool and placed as a new audio part with one audio event at
// the song position. Main thread only.

#include <cstdint>

struct AudioFileRecord;
struct ChildWindow;
struct LoopTrack;
struct TrackRecord;

constexpr int16_t kTrackPanelTemplate = 1617;

// The panel's settings turned into the renderer's arguments.
struct LoopRenderArguments {
    float tempo = 0;     // beats per minute, 0 keeps the track's
    int16_t switch_a = 0;
    float pitch = 0;     // 0 none
    int16_t switch_b = 0;
    float stretch = 1;
    int32_t beat_count = 0;
};
LoopRenderArguments loop_render_arguments(const LoopTrack& track);

// Which of the panel's controls are enabled.
struct TrackPanelEnables {
    bool ok, previews, switches, tempo, transposition, stretch;
};
TrackPanelEnables track_panel_enables(bool loaded, const LoopTrack& track);
// A click on switch A (`a`) or B: it flips, and the other one goes off when it was on, so
// that at most one is set.
void toggle_track_switch(LoopTrack& track, bool a);

// Renders the track file at `path` to a WAV file: into the folder and under the file name of
// `target` when given (a preview), else into the song's audio folder under the track's name
// with ".wav", made unique. `path` then holds the WAV path. 0, or the reader's or renderer's
// code (its text shown).
int16_t render_track_to_wav(char* path, const char* target, LoopTrack& track);
// The file chosen (or the path handed over) into both buffers, rendered; 1 when chosen.
int16_t choose_track_file(char* path, char* second);
// The rendered file's part on the track (or the selected track, or a new audio track) at
// the position: 1 when made.
int16_t place_track_part(AudioFileRecord* file, int32_t position, TrackRecord* track);
// The whole import onto an audio track: 1 when the rendered file entered the pool.
int16_t import_track_file(void* context, TrackRecord* track);

// The menu command and a file dropped on a window: the track at the clicked row and the
// clicked position from an arrangement window, else the first selected track at the song
// position; audio text 20897 when it is not an audio track.
int16_t import_track_file_command(ChildWindow* window, int16_t from_window);

// The record the panel works on (tests).
LoopTrack& track_panel_record();
