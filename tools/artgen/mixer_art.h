#pragma once
// The audio mixer's colour bitmaps, given only by number and size, drawn by code as 4-bit BMP
// files over the standard sixteen colours.
//   Strips (40 x 330): 18000 an audio channel, 18017 / 18018 the even / odd channel of a
//   stereo pair; 18210 / 18211 / 18212 a Tapline channel mono / even / odd; 18260 / 18213 /
//   18214 a plug-in instrument channel; 18027 / 18028 / 18029 a group channel; 18020 the master
//   strip (80 x 330).
//   Switches, four frames of one button each (off, off pressed, on, on pressed): 18001 input
//   (33 x 56), 18002 send (15 x 56), 18003 EQ (16 x 56), 18004 mute and 18005 solo (33 x 56),
//   18009 clip (10 x 40), 18016 input meter (9 x 44), 18019 insert (33 x 56), 18037 the
//   channel label (40 x 88), 18011 automation write and 18012 read (34 x 52), 18024 the
//   master flag (55 x 64). Push buttons of two frames: 18208 the instrument editor (33 x 28),
//   18022 the message button (55 x 30). 18014 the solo indicator's two frames (30 x 18).
//   18035 the stereo fader handle (14 x 16), 18036 the stereo pan pointer (2 x 7), 18008 the
//   lit meter (13 x 152).

#include <vector>

#include "tools/artgen/program_art.h"

namespace artgen {

std::vector<ColourArt> audio_mixer_bitmaps();

}  // namespace artgen
