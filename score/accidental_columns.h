#pragma once
// Accidental columns and chord note heads: which heads of a column sit on the other side of
// the stem because they form a second with a neighbour, and how far left of its head each
// shown accidental goes so that the accidentals of one column, or of two columns at one
// position on linked staves, miss each other and the heads. The spacing of a line asks for
// the width; the stem layout asks again after it reverses a stem.
// User-interface thread only.

#include <cstdint>

struct ChordSymbol;
struct NoteSymbol;
struct StaffMetrics;

// The accidental boxes relative to a note head for the current metrics: glyphs 2..6 (double
// flat, flat, sharp, double sharp, natural) and 99..103 (their small forms), in that order;
// and the width of the two parentheses of a cautionary accidental. Empty boxes without a
// glyph table.
struct AccidentalBox {
    int16_t x, y, width, height;
};
extern AccidentalBox accidentalBoxes[10];
extern int16_t accidentalParenthesesWidth;
void measure_accidental_boxes();

// The head measures of a metrics record (units): the head height is a line distance; the
// small head is glyph 106's width (the full head's 5/7 without a glyph table).
int16_t head_height_of(const StaffMetrics* metrics);
int16_t small_head_width_of(const StaffMetrics* metrics);
// Small columns: grace columns (type 38) and columns whose first note is small.
bool is_small_column(const ChordSymbol* column);
// The notes of a column in list order, lowest pitch first (they follow it up to its group
// end), at most capacity of them: their count.
int column_notes(const ChordSymbol* column, NoteSymbol** out, int capacity);

// Decides the displaced heads of a column and sets its displaced-heads and no-accidentals
// flags; answers 1.
int16_t set_head_sides(ChordSymbol* column);
// Places the accidentals of a column (and of the column at its position on a linked staff,
// or none): each note's accidental offset; answers the width (units) they need left of the
// column.
int16_t layout_chord_accidentals(ChordSymbol* column, ChordSymbol* linked);

// The limits of one layout call.
constexpr int kAccidentalCollisionRects = 25;
constexpr int kAccidentalListNotes = 6;
