#pragma once
// Stems, flags and beams of a staff's columns. The layout (layout_stems) sets the stem end of
// every note column of a beam chain and turns a stem that its beam would cross; the drawing
// (draw_beam_group, draw_single_stems) paints stems, flags, beams, partial beams and grace
// slashes. Coordinates are staff units: y from the staff's top line (a note's y is its step
// times the staff's step height, growing downwards), x in score units.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct ChordSymbol;
struct EventNode;
struct StaffRecord;

constexpr int kBeamNotes = 48;

// The beam record: the line of the group being drawn and one word per note, the word after
// the last note empty; and the stem points of those notes. Made with the first score window.
struct BeamRecord {
    int16_t line[4];              // x0, y0, x1, y1
    int16_t count;                // notes, at most kBeamNotes
    uint32_t words[kBeamNotes + 1];
};
constexpr uint32_t kBeamRightMask = 0x7;          // beams to the right
constexpr int kBeamLeftShift = 3;                 // beams to the left (3 bits)
constexpr uint32_t kBeamBeatBoundary = 0x40;
constexpr uint32_t kBeamStubLeft = 0x80;
constexpr int kBeamOwnShift = 8;                  // own beam count (3 bits)
constexpr uint32_t kBeamStemUp = 0x800;
struct StemPoint {
    int16_t x;
    int16_t startY;               // kNoStemStart: no stem drawn
};
constexpr int16_t kNoStemStart = 0x7FFF;
extern BeamRecord* beamRecord;
extern StemPoint* stemPoints;     // kBeamNotes entries
int16_t create_beam_record();
void free_beam_record();

// A stored stem end: the end a column's stem was given by hand in page mode, kept in its
// event and standing at the column's position on its staff. Type 21 serves a chord column
// (type 3), type 40 a grace column (type 38). In page mode it replaces the end the layout
// computes, and each use counts down the window's pending stem edits.
constexpr uint8_t kSymStemEnd = 21;
constexpr uint8_t kSymGraceStemEnd = 40;
struct StemEndSymbol : ScoreSymbol {
    EventNode* event;
    int16_t endY;                 // units from the top line of the column's staff
};
SCORE_SYMBOL_FITS(StemEndSymbol, 24);
// In page mode, the stored stem end of a column (answers whether there is one).
bool stored_stem_end(const ChordSymbol* column, int16_t* endY);

// The score error code the paint reports with its text after drawing.
constexpr int16_t kLayoutBeamTooLong = 100;

// Beam-group flags.
constexpr uint16_t kGroupRestInside = 0x2;
constexpr uint16_t kGroupShortRest = 0x4;
constexpr uint16_t kGroupStemsDown = 0x8;
constexpr uint16_t kGroupStemsUp = 0x10;
constexpr uint16_t kGroupDescending = 0x20;
constexpr uint16_t kGroupAscending = 0x40;
constexpr uint16_t kGroup16ths = 0x80;
constexpr uint16_t kGroup32nds = 0x100;
constexpr uint16_t kGroup64ths = 0x200;

// A beam line, staff units.
struct BeamLine {
    int16_t x0, y0, x1, y1;
};
// The line's y at an x.
int16_t beam_y_at(const BeamLine& line, int16_t x);

// Lays out the stems of a chain (its first column): 1.
int16_t layout_stems(ChordSymbol* first);
// The beam line of the group from first to last; the group flags it found (the rest flags
// come in with groupFlags).
uint16_t compute_beam_line(ChordSymbol* first, ChordSymbol* last, BeamLine* line, uint16_t groupFlags = 0);
// Turns the stems of the group (a lone column with no line) that the line would cross.
void check_stem_directions(ChordSymbol* first, const BeamLine* line);
// The stems of a chain without a beam: measuring leaves the middle-line extension out.
void layout_single_stems(ChordSymbol* first, bool measuring = false);
// The group from its first column, on the staff line it is drawn on (none: the column's staff).
void draw_beam_group(const StaffRecord* line, ChordSymbol* first);
void draw_single_stems(ChordSymbol* first);
// The y where the stem meets the outer head.
int16_t stem_attach_y(const ChordSymbol* column);

// What a column and its staff give the stems.
int16_t note_y(const StaffRecord* staff, int16_t step);
int16_t staff_height(const StaffRecord* staff);
// A column's own beam count: 1 eighths ... 4 64ths, 0 a quarter or longer.
int16_t own_beam_count(const ChordSymbol* column);
// The fixed beam height of the staff for a direction (units), 0 when it has none.
int16_t fixed_beam_height(const StaffRecord* staff, bool up);
bool staff_draws_stems(const StaffRecord* staff);
// Stem side and x from the column's direction and head width.
void set_stem_side(ChordSymbol* column);
