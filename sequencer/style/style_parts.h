#pragma once
// What a style voice plays: the track of the style arrangement behind a voice record, the
// part of the current pattern on it, the settings a voice takes from that track, and the
// keyboard zones the style controls and the chord zone take. User-interface thread, or the
// timer thread inside the fill (no allocation).

#include <cstdint>

#include "song/model/records.h"

struct TrackPlayer;

constexpr int16_t kFirstStyleSlot = 17, kLastStyleSlot = 31;
constexpr int32_t kEmptyPatternLength = 1536;
constexpr uint8_t kVoiceMappingBits = 0x23;   // flags94: map to the chord, snap, transpose

// One player per voice (null: the voice has no player).
extern TrackPlayer* style_players[8];

// A style voice's record: byte 30 (TrackRecord::group) names the style arrangement's track.
inline int16_t voice_source_index(const TrackRecord& voice) { return voice.group; }
// Key range of a style voice (bytes 43 and 48 of a record of a style arrangement).
inline uint8_t style_key_low(const TrackRecord& r) { return r.edit_slot; }
inline uint8_t style_key_high(const TrackRecord& r) { return r.setting_48; }

// The track a voice plays, or the empty part when there is none.
TrackRecord* style_source_track(const TrackRecord* voice);
// The part of the current pattern for a voice, or the empty part.
TrackRecord* choose_style_part(TrackRecord* voice);
void copy_style_track_settings(const TrackRecord* source, TrackRecord* voice);
// The pattern a new player starts with.
int16_t current_style_pattern();
// 0..127 from the free-running subframe counter.
int16_t style_random();
// The keyboard zone table, the swallowed keys and (chord modes 3 to 6) the chord zone.
void update_style_zones();
// Lets every style player end with its pattern.
void end_style_loops();
// The style slots (17..31) that hold an arrangement.
int16_t loaded_style_count();
