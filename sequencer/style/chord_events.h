#pragma once
// What the players hand the style harmony while they play or chase: scale events and chord
// events of a chord track, and chord events queued by the style tick. Also the channel a
// multi-channel style part plays under the channel selector. Timer thread (and the
// user-interface thread at a locate's chase).

#include <cstdint>

#include "sequencer/players.h"

// A chord event of a chord track (status 0x70-0x8F): its data bytes, chord word (the interval
// mask shifted left by 3) and extra word become the chord track's chord; the former ones are
// kept as the previous chord.
void set_chord_track_chord(uint8_t data1, uint8_t data2, int32_t word, int16_t extra);
// The chord word of a chord event as a player reads it: its object word when it has one,
// else its 16-bit length word.
int32_t chord_event_word(const PlayEvent* ev);

struct ChordTrackChord {
    uint8_t data1 = 60, data2 = 0;
    int32_t word = 0;
    int16_t extra = 0;
};
extern ChordTrackChord previous_chord_track_chord;

// Channel selection of a style part with `count` channels (2 or more): the channel that plays
// under the current selector; -1 none (a count without a table row).
int16_t selected_style_channel(int16_t count);
// Whether an event on `channel` of a style player's part passes the channel selection.
bool style_channel_passes(const TrackRecord* part, uint8_t channel);
constexpr uint8_t kStyleMultiChannel = 0x20;   // TrackRecord flags75
