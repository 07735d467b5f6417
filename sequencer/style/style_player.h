#pragma once
// The style player: up to eight players of kind 37 loop the current pattern of the voices of
// a style track (class 13; its extension records are the voices). A pattern switch arms a
// follower per voice, which the pre-step hands over at the switch position; intro, fill and
// ending patterns arm the next follower themselves.
//
// Threads: start and stop run inside the locate; the switch on the timer thread (style tick)
// or the user-interface thread; the pre-step inside the fill. Player lists change under the
// real-time lock.

#include <cstdint>

#include "song/model/records.h"

struct TrackPlayer;

// Follower flags (besides the player flags).
constexpr int16_t kFollowerCut = 0x20;        // cut the old pattern's pending output
constexpr int16_t kFollowerFill = 0x200;      // return to the pattern before; on P: armed
constexpr int16_t kFollowerIntro = 0x2000;    // go on with pattern 1
constexpr int16_t kFollowerEnding = static_cast<int16_t>(0x8000);
constexpr int16_t kSwitchNormal = 0, kSwitchOnRequest = 1, kSwitchAtStart = 2;
constexpr int16_t kNotifySelectStyle = 70, kNotifySelectPattern = 60;
constexpr uint8_t kRefreshStylePanel = 0x20;

// The voice records of the style track being played (copies of its extension records).
extern TrackRecord style_voices[8];
// Adds a voice to a style track: an extension record naming the style arrangement's track.
TrackExtension* add_style_voice(TrackRecord* style_track, int16_t source_track);

int16_t switch_style_pattern(int16_t pattern, int16_t mode);
// Pending output of a style player moved to at most the switch limit.
void cut_style_output(TrackPlayer* player, int32_t d);
void silence_style_player(TrackPlayer* player);
// The first record slot in use whose target track has the class; -1 none.
int16_t find_chord_record_slot(int16_t track_class);
// The style player of a voice (0..7), null for others.
TrackPlayer* get_style_table(int16_t index);
// A style slot's arrangement is about to be replaced or deleted (slot -1: any style slot): when
// it is the current style's, every style player and follower goes at once under the
// real-time lock, so that no tick reads the freed parts.
void detach_style_slot_players(int16_t slot);
// The slot holds its new arrangement: when it is the current style's, the style players
// start again at the song position, as at a locate.
void restart_style_slot_players(int16_t slot);
// Asks the panel for a redraw when notifyChanges is set.
void refresh_style_panel();
