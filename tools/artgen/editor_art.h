#pragma once
// The part editors' bitmaps, named as the editors load them, drawn by code over the sixteen
// colours with light grey as the transparent ground:
//   the toolbar's buttons (16 x 16): FOOT step input, LOOP loop, MIDI_IN MIDI input, MIDI_OUT
//   audition, NOTE_IN input takes the pitch, VELO_ON the velocity, VELO_OFF the release
//   velocity, INSERT insert mode, INFO the info line, NFILTER the list's kind buttons,
//   EDITCOLORS the colour menu, CTRL the lane switch; BMMENU a popup's arrow (7 x 4);
//   GRIDPOS the list's follow marker (7 x 7);
//   the arrangement's track classes: BM5101 the MIDI class's icon and BM5102 the device
//   mixer class's (9 x 8, inside the class column), BM5109 the record mark (7 x 7), MUTEMARK
//   the mute column's mark (9 x 8);
//   the controller lane's labels (28 x 12): CCONTCTRL the generic one, which the editors write
//   a controller's number under, CBEND, CCPRESS, CNOTEV, CPPRESS, CPROG53, CMOD, CBREATH,
//   CFOOT, CVOL, CBALANCE, CPAN and CFOOTSW.

#include <string>
#include <vector>
#include "tools/artgen/program_art.h"

namespace artgen {

// A bitmap with its resource name.
struct NamedArt {
    std::string resource;
    ColourArt art;
};

std::vector<NamedArt> editor_bitmaps();

// The audio track class's numbered bitmaps: its icon (5106, 9 x 8), the mute column's record
// marks (18114 muted, 18115 not, 9 x 8), the inspector's mixer channel buttons (17016/17017
// record off/on 33 x 14, 17018/17019 effects off/on 15 x 16, 17020/17021 equaliser on/off
// 16 x 16), the mono/stereo switch (1091..1094: stereo fixed, stereo, mono fixed, mono;
// 30 x 14) and the channel matrix's cells (5110..5112 disabled, 5118..5120 enabled, each
// unused, used by the track, used by another; 5126/5127 record off/on; 16 x 11).
std::vector<ColourArt> audio_track_bitmaps();

}  // namespace artgen
