#pragma once
// The rest's symbol class (type 2): a rest follows the chord of its position when that chord
// has no notes, and takes the chord's x and length. A rest with a bar count is a multi-bar
// rest: a row of bar blocks (or one long bar) with the count as a number. Its commands open
// or close a gap in the staff's part. Score units at the staff being drawn.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct RestSymbol;
struct StaffRecord;

extern const SymbolDescriptor restDescriptor;

// The multi-bar rest preferences (program settings): rows of bar blocks for up to nine bars
// instead of the long bar, and the bar count above the staff instead of below.
extern bool multiRestSymbols;
extern bool multiRestNumbersAbove;

// Rest glyphs: 11 whole (and whole-bar) to 17 the 64th; the second rest set lies 156 on.
constexpr int16_t kGlyphWholeRest = 11;
constexpr int16_t kGlyphHalfRest = 12;
constexpr int16_t kGlyphQuarterRest = 13;
constexpr int16_t kSecondRestSet = 156;

// The glyph of a rest (its chord's length, the whole-bar flag, the staff's voice), and
// whether it is dotted.
int16_t rest_glyph(const RestSymbol* rest, bool* dotted);

// The rest's staff step, set by the spacing each time it takes the rest's column: step 4 (the
// middle line; step 6 on a staff of 1 to 4 lines, except for a quarter rest), 4 steps higher
// for the first voice of a group drawn on one staff and 4 lower for a further one unless the
// staff keeps its rests at that step, and then moved by the alignment offset (steps) the
// spacing worked out against the other voice. The glyph stands 2 steps above it for a whole
// rest (hanging from the fourth line), on it for a half rest, 1 step above for the others.
void set_rest_staff_step(RestSymbol* rest, const StaffRecord* staff, int16_t alignment);

int16_t rest_bounds(ClassicRect* box, ScoreSymbol* rest, int16_t mode);
void draw_rest(const ClassicRect* box, ScoreSymbol* rest);
// Codes 1 and 11 (argument: the press, a ScoreHit) open a gap of the insert length at the
// snapped position of the press; code 2 closes the rest's gap. Both shift the events of the
// staff's part under the real-time lock and answer the rest; other codes none.
ScoreSymbol* rest_command(int16_t code, ScoreSymbol* rest, void* argument);
int16_t rest_query(int16_t code, ScoreSymbol* rest);

// Multi-bar rests: the box (mode above 0: placed), and the row of elements drawn from the
// box's left (draw false: only measured); answers the row's advance.
int16_t multi_rest_box(ClassicRect* box, ScoreSymbol* rest, int16_t mode);
int16_t draw_multi_rest_row(const ClassicRect* box, ScoreSymbol* rest, bool draw);

// The elements of a multi-bar rest of n bars (1, 2, 4 bar blocks, 16 the long bar), at most
// three; their number.
int16_t multi_rest_elements(int16_t bars, int16_t* elements);

// Shifts every event of the slot's part at or after the position by delta ticks (a position
// that would fall below 0 becomes 0), each event once, the list kept sorted, under the
// real-time lock. Answers the events moved.
int32_t shift_part_events(int16_t slot, int32_t from, int32_t delta);
