#pragma once
// The MIDI part editors' colour mode: events drawn grey (black when selected), or coloured by
// their channel, their pitch class or their velocity from one of three palettes, or by their
// part's colour. The palettes are song settings; they start as the default palettes.
// User-interface thread only.

#include <cstdint>
#include "shell/drawing/colour_palettes.h"
#include "song/model/event_list.h"

// The default palettes, filled into the caller's tables.
void default_palette_2(uint32_t out[kPalette2Colours]);
void default_palette_3(uint32_t out[kPalette3Colours]);
void default_palette_4(uint32_t out[kPalette4Colours]);

// The colour the mode gives the event; false when it takes a plain brush (selected, no mode,
// an unknown mode, or mode 5 on a part without a colour).
bool event_colour(const EventNode* event, uint32_t* colour);
// Selects the event's brush by the colour mode (the shell's event brush): black for a
// selected event, the entry of its mode's palette, else grey.
void event_colour_brush(const EventNode* event);
// Makes the palette of the current colour mode current for the drawing device (on a display
// of 256 colours); the other modes leave the device's palette.
void select_editor_palette();
