#pragma once
// The bar and beat cursor: started once at the signature records of a tempo map and then
// moved forward through increasing positions, it answers each position's bar, beat within
// the bar and tick within the beat, crossing signature changes as it goes. A grid of bar
// and beat lines costs one pass over the signatures.
//
// A bar of n/d is (1536 / d) x n ticks, the division first; its beat is a bar / n. A
// signature is taken to fall on a bar line of the one before it: only the whole bars before
// it are counted and its bar starts at its own position. A signature whose bar or beat comes
// out as 0 ticks counts as the one before it (4/4 when it is the first). The cursor is valid
// while the map it points into is; a replaced map needs a new start.

#include <cstdint>

struct TempoMapRecord;

struct BarBeatCursor {
    const TempoMapRecord* next_signature;  // first signature record not yet passed, or the end record
    int32_t bar_start;                     // ticks, where the current bar begins
    int32_t ticks_per_bar;                 // under the current signature, above 0
    int16_t numerator;
    int16_t denominator;
    int16_t bar;                           // whole bars from 0 to the current bar, 0-based
    int16_t beat;                          // beat within the bar, 0-based
    int16_t tick;                          // tick within the beat
};

// Starts at the first signature record at or after the record (record by record inside its
// block, without following links) and seeks to the tick. A null record, or a block without
// a signature, counts in 4/4 from 0.
void meter_start(BarBeatCursor* cursor, int32_t tick, const TempoMapRecord* record);
// Moves forward to the tick and sets bar, beat and tick. A tick before the bar start answers
// that bar with beat and tick 0: the cursor never steps back (start a new one for that).
void meter_seek(BarBeatCursor* cursor, int32_t tick);
// The next signature record after the record, following block links; the end record when
// there is none (the end record answers itself).
const TempoMapRecord* meter_next_signature(const TempoMapRecord* record);
