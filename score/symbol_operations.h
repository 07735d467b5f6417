#pragma once
// Symbol operations through the type table: every score symbol is measured, drawn,
// commanded and queried through the descriptor of its type, found by the low byte of its
// key. A hidden symbol (kSymbolHidden) has no box, draws nothing and has no outline; a type
// without a descriptor answers 0 and draws nothing. Boxes are score units at the symbol's
// staff. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct StaffRecord;
struct NoteSymbol;

// Bounds modes of a descriptor's measure entry.
constexpr int16_t kBoxOwn = 0;       // the symbol's own box
constexpr int16_t kBoxPlaced = 1;    // the box placed in its staff, where it is drawn

const SymbolDescriptor* symbol_descriptor(const ScoreSymbol* symbol);

// Right - left of the own box; 0 without a descriptor or box.
int16_t symbol_width(ScoreSymbol* symbol);
// The own box: 0 nothing (a hidden symbol gets an empty box), 1, or 2 (the drawing box
// differs: ask symbol_draw_box).
int16_t symbol_box(ClassicRect* box, ScoreSymbol* symbol);
// The placed box; a hidden symbol's collapses to its top-left point (answer 0).
int16_t symbol_draw_box(ClassicRect* box, ScoreSymbol* symbol);
// The box for a mode and the drawing box (asked with the placed mode when the answer is 2,
// else a copy of the box).
int16_t symbol_boxes(ClassicRect* box, ClassicRect* drawBox, ScoreSymbol* symbol, int16_t mode);
void draw_symbol(const ClassicRect* box, ScoreSymbol* symbol);
// The outline rectangles that select the symbol (out holds as many as its descriptor makes;
// one unless the descriptor decides): their number, 0 for a hidden symbol.
int16_t symbol_outline(const ClassicRect* box, ScoreSymbol* symbol, ClassicRect* out);
// The default box of a type without a symbol (the palette's), or 0.
int16_t type_box(ClassicRect* box, uint8_t type);
// The command entry's answer: the symbol that takes the place, none without a descriptor.
ScoreSymbol* symbol_command(int16_t code, ScoreSymbol* symbol, void* argument);
int16_t symbol_query(int16_t code, ScoreSymbol* symbol);
// Command 2 with out set to 2 first; without a descriptor the symbol itself.
ScoreSymbol* symbol_command_2(ScoreSymbol* symbol, int16_t* out);

// Draws a shown symbol whose placed box meets the area being painted (or a chord column
// marked selected) in the plain raster mode.
void draw_if_visible(ScoreSymbol* symbol);
// Draws one symbol at once as an inverting overlay, clipped to the score area: a symbol on
// the screen is wiped off, one that is not is drawn; the box needs no repaint afterwards.
void redraw_symbol(StaffRecord* staff, ScoreSymbol* symbol);
// Inverts the note's placed box where it meets the area being painted; whether it did.
bool highlight_note(NoteSymbol* note);
// Inverts a symbol's outline rectangles (a note: its box) where they meet the area being
// painted; whether anything was inverted.
bool highlight_symbol(ScoreSymbol* symbol);

// Chord columns marked selected draw even outside the painted area.
constexpr uint16_t kChordColumnSelected = 0x2000;
// Outline rectangles a descriptor may make at most.
constexpr int kMaxOutlineRects = 8;
