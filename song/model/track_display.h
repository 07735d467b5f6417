#pragma once
// The display transposition of a track: the semitones its notes are shown higher than they
// sound in the notation (a bass part is written an octave above its sound). It belongs to the
// track, not to an open editor, so it is kept in a marked extension record of the track and
// goes with the song into its file and back. A track without that record shows its notes
// unmoved. Style player tracks, whose extension records are their voices, keep none.
// Main thread only.

#include <cstdint>

struct TrackRecord;
struct TrackExtension;

// The first four body bytes of the extension record that holds the transposition.
inline constexpr uint8_t kDisplayExtensionMark[4] = {'D', 'T', 'R', '1'};

// The track's display transposition in semitones; 0 without one.
int8_t track_display_transposition(const TrackRecord* track);
// Sets it: 1 when the track keeps it, 0 when it cannot (not a track of an arrangement, a
// style player track, or no record to be had). Setting 0 on a track without the record
// makes none.
int16_t set_track_display_transposition(TrackRecord* track, int8_t semitones);
// The track's extension record that holds it, or none.
TrackExtension* display_extension(const TrackRecord* track);
