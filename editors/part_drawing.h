#pragma once
// The part area: a box per part of each track, row by row, with its colour, selection state,
// name and (for audio parts) contents; the redraw of one row or one part.

#include <cstdint>
#include "editors/arrangement_view.h"
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

struct TrackRecord;
struct PackedEvent;

// Part display word values (a song setting): 522 while part contents are shown.
constexpr int16_t kPartDisplayPlain = 521;
constexpr int16_t kPartDisplayContents = 522;
extern int16_t partDisplayWord;
extern uint8_t partContentMask;
// The 16 part colours (colour index 1..16).
constexpr int kPartColours = 16;
extern uint32_t partColours[kPartColours];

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

// The picture of a MIDI part's events: one column of pixels per ticks-per-pixel step, marked
// when an event shown by partContentMask (bit k: status high nibble 8 + k; bit 0 also takes
// records without a status byte) lies in it. A one-bit bitmap as wide as the screen and
// kPartContentRows high (rows padded to 16 bits, leftmost pixel in bit 7; a set bit is a
// mark) holds the columns; it is copied into the box in strips of kPartContentStrip rows.
constexpr int16_t kPartContentRows = 42;
constexpr int16_t kPartContentStrip = 12;
struct PartContentBitmap {
    int16_t width = 0;        // pixels
    int16_t stride = 0;       // bytes per row, even
    uint8_t* bits = nullptr;  // stride x kPartContentRows bytes, zeroed; null until made
};
extern PartContentBitmap partContentBitmap;
// Made at start-up (width 0: the screen's); 0 with the memory-full message when the memory
// cannot be had. Freed at shut-down.
int16_t create_part_content_bitmap(int16_t width = 0);
void free_part_content_bitmap();
// Marks the bitmap's columns from the packed events at offsets first..end of the part (ticks
// from the part start), one column per tpp ticks, at most the bitmap's width; the columns
// marked.
int16_t scan_part_content_columns(const PackedEvent* events, int16_t tpp, int32_t first, int32_t end);
// Scans the events and copies the marks into the box (its top moved down by one): black
// lines, or white ones with invert (a selected part); the rest of the box keeps its fill.
void draw_part_contents_bitmap(const ClassicRect* box, const PackedEvent* events, int16_t tpp, int32_t first,
                               int32_t end, int16_t invert);
