#pragma once
// Key signatures (symbol type 36) and clefs (type 37, and 51 for a clef change inside a line,
// which shares the clef's descriptor): the clef table, the accidental position table, the
// descriptor entries of both types, and setting a staff's clef or key. Boxes are score units
// from the staff's top line (y down); a symbol's x is its place in the staff; a measured box
// is kept in the symbol while its state bit 0x8000 is set (the staff pass clears it). A key
// change shows naturals for the signs of the previous key that the new one drops. Without the
// layout the window draws the clef of each staff at its start (draw_staff_start_clef).
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct StaffRecord;
struct TrackRecord;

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

// A staff's clef kind or key code, kept in its part's track record (the first staff in bytes
// 47 and 69, the second, voice index 4 and up, in byte 76) and in every staff record of the
// part's group; the clef or key symbol at each such staff's start takes it (its kept box
// dropped) and the window lays the staves out again.
void set_staff_clef(StaffRecord* staff, uint8_t kind);
void set_staff_key(StaffRecord* staff, uint8_t code);
// The clef kind and key code a track record keeps for the staves of a voice group (0 the
// first staff, 1 the second); 15 for an unset value of the second staff.
uint8_t stored_staff_clef(const TrackRecord* track, int group);
uint8_t stored_staff_key(const TrackRecord* track, int group);
// Writes them into that one record.
void store_staff_clef(TrackRecord* track, int group, uint8_t kind);
void store_staff_key(TrackRecord* track, int group, uint8_t code);

extern const SymbolDescriptor keyDescriptor;
extern const SymbolDescriptor clefDescriptor;
extern const SymbolDescriptor clefChangeDescriptor;

// The least drawing of the window: the staff's own clef at its start, in window pixels.
constexpr int16_t kClefStartX = 32;
void draw_staff_start_clef(const StaffRecord* staff);
