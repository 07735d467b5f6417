#pragma once
// The pass that makes one staff readable as notation after its chord columns were made over
// a range: rest columns fill the gaps between chords, time signatures and bar lines stand
// where the bars need them, and every column is cut into pieces whose lengths are note
// values that can be written (plain, dotted, double-dotted or triplet) at bar lines, beam
// groups, beats and sub-beats, the pieces of a note tied together.
// User-interface thread only.

#include <cstdint>
#include "score/score_least.h"

struct ChordSymbol;
struct StaffRecord;

// The lengths a column may have, in the table's order, ended by -1. Rests look from
// kFirstRestValue on (they are never double-dotted). The grid's change hook clears the
// entries a dotted or short beat does not write.
constexpr int kDisplayValues = 24;
constexpr int kFirstRestValue = 5;
extern int32_t displayValueTable[kDisplayValues + 1];

// Why the last pass failed: 2 a column could not be split into display values.
constexpr int16_t kDisplayNoSplitPoint = 2;
extern int16_t displayValueError;

// 1, or 0 when a symbol or column could not be had or a column could not be split
// (displayValueError then says which).
int16_t make_display_values(const ScoreRange* range, StaffRecord* staff);
int16_t fill_rests(StaffRecord* staff, const ScoreRange* range);
// Cuts a column strictly inside it into one that ends at the position, tied to a new column
// that holds the rest; outside the column nothing happens. 0 when no record can be had.
int16_t split_column(ChordSymbol* column, int32_t position);
bool is_display_value(const ChordSymbol* column);
