#pragma once
// The part area: a box per part of each track, row by row, with its colour, selection state,
// name and (for audio parts) contents; the redraw of one row or one part.

#include <cstdint>
#include "editors/arrangement_view.h"
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

struct TrackRecord;

// Part display word values (a song setting): 522 while part contents are shown.
constexpr int16_t kPartDisplayPlain = 521;
constexpr int16_t kPartDisplayContents = 522;
extern int16_t partDisplayWord;
extern uint8_t partContentMask;
// The 16 part colours (colour index 1..16) and the part background picture's brush (none:
// the plain background).
constexpr int kPartColours = 16;
extern uint32_t partColours[kPartColours];
extern plat::gfx::GdiId partBackgroundBrush;

void draw_part_area(ArrangementView* view, const ClassicRect* rect);
void draw_track_parts(ArrangementView* view, TrackRecord* track);
int16_t draw_part_box(ArrangementView* view, TrackRecord* part, int16_t single);
void draw_part_contents(ArrangementView* view, TrackRecord* part, ClassicRect* box);
void draw_part_name(ArrangementView* view, TrackRecord* part, ClassicRect* box);
void redraw_track_row(ArrangementView* view, int16_t row);
int16_t part_overlap_cut(ArrangementView* view, TrackRecord* part, ClassicRect* box);
// The part-name font cache: forgotten by every command, mouse action and paint.
void reset_part_name_font();
// The part-colour brush selected by the last box: forgotten at the end of a paint.
void forget_part_colour_brush();
