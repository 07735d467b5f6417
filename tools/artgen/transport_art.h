#pragma once
// The transport panel's bitmaps, given only by number, size and frame count, drawn by code over
// the sixteen colours:
//   17100 the panel's background (402 x 69): the display wells, the slider track, the meter
//         wells and the switch bays;
//   the switches, 39 pixels wide, frames stacked from the top: 17101 Play, 17102 Stop and
//   17105 Record (4 frames of 24: off, off pressed, on, on pressed), 17104 fast forward and
//   17103 rewind (2 frames of 24: at rest, pressed), 17106 Cycle, 17107 Sync and 17108 the
//   tempo track (4 frames of 16, 65 high), 1710 and 1712 the Sync and tempo-track switches of
//   the Japanese interface (drawn with symbols instead of letters);
//   17013 the position slider's handle (14 x 9), 17015 the lit MIDI output meter and 17014
//   the lit MIDI input meter (10 x 13).

#include <vector>
#include "tools/artgen/program_art.h"

namespace artgen {

// 17100, 17101, 17102, 17103, 17104, 17105, 17106, 17107, 17108, 1710, 1712, 17013, 17014,
// 17015, in that order.
std::vector<ColourArt> transport_bitmaps();

}  // namespace artgen
