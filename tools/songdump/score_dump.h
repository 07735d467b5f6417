#pragma once
// songdump --score: each MIDI part of the loaded song opened in a score window through the
// program's own opening (which interprets it as notation), one block of lines per staff:
//
//   staff SLOT INDEX "PART" grids NOTE END clef C key K flags DISPLAYFLAGS stems STEMFLAGS (hex)
//   quantise TICK NOTEGRID ENDGRID
//   chord TICK LENGTH notes N [tie-out] [beam-start] [stem-up] [turned]
//   note TICK LENGTH PITCH step S accidental A [tied-on] [continued]
//   rest TICK LENGTH
//
// The notes' steps and accidentals and the chords' stems print as the opening leaves them (the
// layout's later passes set them). Settings change the part's staff settings first, as the
// staff settings dialog does: "triplets" turns the automatic triplets on, "shuffle" shows a
// triplet value and its half after it as two equal values, "voices" shows the
// part's voices by channel (channel 1 the first staff, channel 2 the second).

#include <cstdint>
#include <string>
#include <vector>

// The song and sequencer memory the score windows need, in place of the song memory alone: 1,
// or 0 when it cannot be had.
int16_t init_score_dump_memory();
// The staves of every part of the current song; an empty string when none could be opened.
std::string dump_score_staves(const std::vector<std::string>& settings = {});
