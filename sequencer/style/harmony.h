#pragma once
// The musical rules of the style player: chord detection from the chord zone, scale
// detection, and the mapping of a pattern note (written in C) onto the chord and scale in
// force. The edit functions that analyse a chord track and fit notes to it are in
// chord_track_edits.h.
//
// Threads: the timer thread (style tick, fill, output); the duplicate search of
// map_style_note walks a player's pending output under the real-time lock.

#include <cstdint>

struct TrackPlayer;

// Chord modes 3 to 6: the chord held in the chord zone into the chord state.
void detect_chord();
void detect_fingered_chord();

// A scale that holds every pitch class of `set`: scale number and root (1..12, 12 is C).
struct ScaleFit {
    uint8_t scale = 0;
    uint8_t root = 0;
};
constexpr int16_t kNoPreferredRoot = 100;
int16_t find_scale(ScaleFit& result, int32_t set, int16_t preferred_root);
int16_t count_bits(int32_t value);
int32_t scale_degree_chord(int16_t scale, int16_t root, int16_t pitch_class);
int16_t chord_tone_for(int16_t pitch_class, int32_t chord_mask);
int16_t snap_to_scale(uint32_t scale_mask, int16_t root, int16_t note);
// A selector with bit 15 or bit 7 set keeps its scale; otherwise, in chord modes 2 and up,
// the detected scale and root stand in for it.
int16_t snap_style_note(int16_t note, int16_t selector, int16_t root);
int32_t current_chord_mask();
int16_t current_chord_root();
int16_t octave_offset();
int16_t transpose_to_root(int16_t note);
int16_t move_to_near_chord_tone(int16_t note);
// 0: the note has no tone in the chord and is dropped.
int16_t map_to_chord(int16_t note);

constexpr int16_t kMapAtOutput = 0, kMapAtFill = 1;
// Moves the note of a style player's event (bytes: status, note) to the harmony in force and
// into its voice's key range. 0: drop the event.
int16_t map_style_note(TrackPlayer* player, uint8_t* event, int16_t timing, int32_t time);

// Picks the channel selector from the applied chord (selector 1..6, 0 none).
void classify_chord(int32_t mask);

// Puts snap_style_note under the thru transform's scale snap, with the scale a note-on uses
// read from the block's style image.
void install_style_snap();

// The name of scale 0..21, null for other indexes.
const char* get_list_text_id(int16_t index);
