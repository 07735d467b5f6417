#pragma once
// Key signatures (symbol type 36) and clefs (type 37, and 51 for a clef change inside a line,
// which shares the clef's descriptor): the clef table, the accidental position table and the
// measure and draw entries of both types. Boxes are score units from the staff's top line
// (y down); a symbol's x is its place in the staff. Without the layout the window draws the
// clef of each staff at its start (draw_staff_start_clef). Commands and queries of the two
// types, the numbers beside clefs, the string numbers of the tablature clef and the naturals
// of a key change are not drawn yet. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct StaffRecord;

// One record of the clef table (15 records; kinds name them through clef_record).
struct ClefRecord {
    int16_t glyph;            // music glyph; -1 none (the tablature clef)
    int16_t smallGlyph;       // drawn small
    int8_t step;              // the glyph's drawing point in staff steps from the top line
    int8_t numberY;           // the number beside the clef: y in steps, 0 none
    int8_t number;
    int8_t numberX;
    int8_t accidentalRow;     // row of the accidental position table
    int8_t accidentalOffset;  // steps added to those positions
    int8_t numberYSmall;
};
constexpr int kClefRecords = 15;
extern const ClefRecord kClefTable[kClefRecords];
// The record of a clef kind (any unlisted kind takes record 0).
const ClefRecord& clef_record(uint8_t kind);
constexpr uint8_t kClefPercussion = 9;
constexpr uint8_t kClefTablature = 11;

// Staff steps from the top line: columns 0..6 sharps, 7..13 flats, by accidental row.
constexpr int kAccidentalRows = 5;
extern const int8_t kAccidentalPositions[kAccidentalRows][14];
constexpr int16_t kGlyphSharp = 4;
constexpr int16_t kGlyphFlat = 3;
constexpr int16_t kGlyphNatural = 6;

// The drawing point of accidental i (0-based) of a key (sharps positive) under a clef kind,
// relative to the signature's x and the top line.
ClassicPoint key_accidental_point(int8_t key, uint8_t clef, int i);

extern const SymbolDescriptor keyDescriptor;
extern const SymbolDescriptor clefDescriptor;
extern const SymbolDescriptor clefChangeDescriptor;

// The least drawing of the window: the staff's own clef at its start, in window pixels.
constexpr int16_t kClefStartX = 32;
void draw_staff_start_clef(const StaffRecord* staff);
