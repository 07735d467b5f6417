#pragma once
// Layout edits: moving bars between lines, bar widths, staff distances, the hand-placed
// layout symbols and bar line styles change the page layout, not the part's events, so they
// have an undo of their own. Before the first layout edit the window takes a snapshot of its
// line table and of its layout symbols; undo and redo swap the snapshot and the current
// layout; the layout is written into the layout part when the window keeps its edits.
//
// Layout positions count 1536 a bar whatever its length: a bar record with number n, tick
// start s and tick length l, whose next bar has number m, maps ticks t of the bar to
// (t - s) x (m - n) x 1536 / l + n x 1536 and back. In the live window the layout symbols
// stand at ticks; normalised (for storing and in the snapshot) they stand at layout
// positions. Everything works on the current score window. User-interface thread only.

#include <cstdint>
#include "score/layout_part.h"

// Writes the layout part when the layout was edited, commitMode is 1 and keep is 0; with
// closing, forgets the layout track and the snapshot and (unless keep) frees the line table
// and the layout symbols. 0 only when a write was due and failed.
int16_t store_layout(int16_t closing, int16_t keep);
// With width and outside page mode, the line table is first rebuilt at the window's layout
// width; the layout settings get state flag 0x8000; the layout part is written.
TrackRecord* save_layout(TrackRecord* track, int16_t withWidth);

// 1 taken (or one exists), 0 when a copy could not be made: the layout edit does not start.
int16_t take_layout_snapshot();
void drop_layout_snapshot();
// Undo and redo: the snapshot and the current layout change places.
void swap_layout_snapshot();
bool layout_edited();

// After the last layout symbol whose position is not above the symbol's (at the head when
// there is none).
void insert_layout_symbol(ScoreSymbol* symbol);

int32_t tick_to_layout(const LayoutBar* bar, int32_t tick);
int32_t layout_to_tick(const LayoutBar* bar, int32_t position);
// The bar of the line table that holds a tick (before the first: the first bar; at or after
// the last: the end bar), and the bar whose layout range holds a layout position.
LayoutBar* layout_bar_of_tick(int32_t tick);
LayoutBar* layout_bar_of_position(int32_t position);

// Every layout symbol to its layout position (automatic ones but page texts freed), and back
// to ticks.
void normalise_layout_symbols();
void layout_symbols_to_ticks();

int16_t set_bar_style(int32_t tick, int16_t style);
// A bar line (type 5) gets the closing style 2 at endTick, else 0.
void set_final_bar_style(ScoreSymbol* barLine);

// Selected only: the selected layout symbols, else all; 1 when any was freed (the layout is
// then edited).
int16_t delete_layout_symbols(int16_t selectedOnly);
int16_t delete_selected_layout_symbols();
// Frees the lines from the one holding the layout position on, and the bars of that line
// from the position on.
void free_layout_from(int32_t position);

// A line list with its bars and rows freed.
void free_line_list(ScoreSymbol* first);

// The bar line symbol (type 5): its style, 0 plain, 2 the closing bar line.
struct BarLineSymbol : ScoreSymbol {
    uint8_t style;
    int16_t x;                    // score units, set by the spacing
    int16_t y;                    // score units in the staff
};
SCORE_SYMBOL_FITS(BarLineSymbol, 26);
constexpr uint8_t kClosingBarLine = 2;
