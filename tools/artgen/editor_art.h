#pragma once
// The part editors' bitmaps, named as the editors load them, drawn by code over the sixteen
// colours with light grey as the transparent ground:
//   the toolbar's buttons (16 x 16): FOOT step input, LOOP loop, MIDI_IN MIDI input, MIDI_OUT
//   audition, NOTE_IN input takes the pitch, VELO_ON the velocity, VELO_OFF the release
//   velocity, INSERT insert mode, INFO the info line, NFILTER the list's kind buttons,
//   EDITCOLORS the colour menu, CTRL the lane switch; BMMENU a popup's arrow (7 x 4);
//   GRIDPOS the list's follow marker (7 x 7);
//   the arrangement's track classes: BM5101 the MIDI class's icon and BM5102 the device
//   mixer class's (9 x 8, inside the class column), BM5109 the record mark (7 x 7);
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

}  // namespace artgen
