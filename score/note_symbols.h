#pragma once
// The symbol classes of the chord (types 3 and 38, the grace chord) and of the note (type 1):
// a chord is the column of one position of one staff, followed in its staff list by its
// notes, lowest first, or by one rest. The chord draws its stem through the stem layout, its
// notes (heads or fret numbers, accidentals, dots, ties) and the ledger lines of every staff
// its notes reach; a note is never drawn on its own. Coordinates are score units (1/16 pixel
// at 100 %, y down) at the staff being drawn. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct ChordSymbol;
struct NoteSymbol;
struct StaffRecord;

extern const SymbolDescriptor noteDescriptor;
extern const SymbolDescriptor chordDescriptor;

// The argument record of chord command 13: the stem's place.
struct StemEndPoint {
    int16_t stemX;
    int16_t stemEndY;
};
constexpr int16_t kChordCommandStemPoint = 13;
constexpr int16_t kCommandSelectionChanged = 15;

// The mouse tool that moves symbols freely.
constexpr int16_t kToolLayoutArrow = 8;

// Note class. note_bounds answers 1 with a box (mode 0 the head at the origin, 1 placed on
// the staff), 0 for none (mode 2 and above, no head, no chord).
int16_t note_head_box(ClassicRect* out, const NoteSymbol* note);
int16_t note_bounds(ClassicRect* box, ScoreSymbol* note, int16_t mode);
void draw_note(const ClassicRect* box, ScoreSymbol* note);
ScoreSymbol* note_command(int16_t code, ScoreSymbol* note, void* argument);
int16_t note_query(int16_t code, ScoreSymbol* note);

// Chord class. chord_bounds answers 0 (none) or 2.
int16_t chord_bounds(ClassicRect* box, ScoreSymbol* chord, int16_t mode);
void draw_chord(const ClassicRect* box, ScoreSymbol* chord);
ScoreSymbol* chord_command(int16_t code, ScoreSymbol* chord, void* argument);
int16_t chord_outline(const ClassicRect* box, ScoreSymbol* chord, ClassicRect* out);
int16_t chord_query(int16_t code, ScoreSymbol* chord);

// Ties: to the next chord on the staff (incoming: from 320 units left of this chord to it)
// at the note's y; and the arc between two x at a y, height in units.
void draw_tie(NoteSymbol* note, ChordSymbol* chord, int16_t y, bool incoming);
void draw_tie_arc(int16_t y, int16_t x1, int16_t x2, int16_t height, bool above);

// The chord a note belongs to (the chord before it in its list), none for a stray note.
ChordSymbol* chord_of_note(const ScoreSymbol* note);
// The staff a note is drawn on: its own link, else the staff crossStaffOffset staves away
// from its chord's within the system (its chord's when there is none that far).
StaffRecord* note_staff(const NoteSymbol* note, const ChordSymbol* chord);
// A staff's step height (half a line distance) in score units.
int16_t staff_step_height(const StaffRecord* staff);
// The x of the next bar line after a symbol in its line, else the staff's width.
int16_t next_bar_line_x(const ScoreSymbol* from);
