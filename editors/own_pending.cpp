// Bodies of the window's own units while they are being written (replaced unit by unit).

#include "editors/arrangement_layout.h"
#include "editors/arrangement_window.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"
#include "editors/editor_links.h"

// ---- arrangement_window.h


// ---- track_classes.h


// ---- part_drawing.h

void draw_part_area(ArrangementView*, const ClassicRect*) {}
void draw_track_parts(ArrangementView*, TrackRecord*) {}
int16_t draw_part_box(ArrangementView*, TrackRecord*, int16_t) { return 0; }
void draw_part_contents(ArrangementView*, TrackRecord*, ClassicRect*) {}
void draw_part_name(ArrangementView*, TrackRecord*, ClassicRect*) {}
void redraw_track_row(ArrangementView*, int16_t) {}
int16_t part_overlap_cut(ArrangementView*, TrackRecord*, ClassicRect*) { return 0; }
void reset_part_name_font() {}
void forget_part_colour_brush() {}

// ---- arrangement_layout.h

int16_t partDisplayWord = kPartDisplayPlain;
uint8_t partContentMask = 0xFF;
