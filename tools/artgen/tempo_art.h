#pragma once
// The tempo-track editor's bitmaps, given only by number and purpose, drawn by code over the
// sixteen colours with light grey as the transparent ground:
//   the toolbar's toggles (16 x 16): 1501 the time ruler, 1502 the signature lane, 1503 the
//   marker lanes, 1507 the time-linear axis, 1508 MIDI step entry;
//   the marker lanes' markers (11 x 10): 1504 a marker, 1505 a selected one, 1509 an audio
//   slice marker, 1510 a selected one.

#include <vector>
#include "tools/artgen/program_art.h"

namespace artgen {

// 1501, 1502, 1503, 1507, 1508, 1504, 1505, 1509, 1510, in that order.
std::vector<ColourArt> tempo_editor_bitmaps();

}  // namespace artgen
