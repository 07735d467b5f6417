#pragma once
// Horizontal spacing of a line: once the lines are cut, each line of each system gets its
// horizontal layout. The chord columns of the line (the column chain of the system's first
// staff, each column chained down through the staves below) fall into spacing groups, one
// per beat span; each column's width needs (heads, dots, accidentals, grace notes, lyrics,
// the second voice beside the first on one staff) give the natural width of each group; the
// width that is left after the line-start block (clef, key, time signature, bar line) and
// the courtesy block at the line's end is spread over the groups in one of three modes, and
// the columns are placed within their groups. A last pass adds each chord's own offset.
//
// Widths are score units of the staff; positions are ticks. Everything works on the current
// score window. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct ChordSymbol;
struct LayoutLine;
struct RestSymbol;
struct ScoreWindow;
struct StaffRecord;

// A chord's state flag: a column forced by the interpretation; it never makes its group
// irregular.
constexpr uint16_t kChordForcedColumn = 0x800;
// A rest's state flag: its alignment offset beside the other voice waits to be taken.
constexpr uint16_t kRestAligned = 0x4000;
// A chord flag: moved by a column-offset symbol in the last pass.
constexpr uint16_t kChordColumnShifted = 0x400;

// Layout error codes of the line-start block (shown after text 8357).
constexpr int16_t kLayoutErrorNoStartGroup = 3;
constexpr int16_t kLayoutErrorStartSlots = 5;

// The gaps after the line-start slots 0 to 4 (the score constants' words 0 to 4, taken at
// start-up); the sixth slot has none.
extern int16_t spacingGapTable[5];

// The spacing modes: spread by weight, spread with wide groups fixed at their natural width,
// spread by duration (page mode).
constexpr int16_t kSpacingByWeight = 0;
constexpr int16_t kSpacingFixWide = 1;
constexpr int16_t kSpacingByDuration = 2;
// The mode of the current window: from its layout settings symbol (bit 0x04 of its second
// data byte: fix wide groups; in page mode its state flag 0x800: by duration).
int16_t spacing_mode(const ScoreWindow* w);

// A line as space_line measures it: its ticks, its x start and the width it needs (the start
// block, the line-end room and the natural width of its groups). The next record's x start
// follows from this one's.
struct SpacingLine {
    int32_t position;
    int32_t length;
    int16_t xStart;
    int16_t neededWidth;          // filled in
    int16_t naturalWidth;         // filled in: the groups' natural widths alone
    int16_t startBlock;           // filled in
    SpacingLine* next;
};

// Spaces count lines of the table from the given one: each on the system that holds its
// start (firstFlag set: the first line's system is the given staff), at x 0 with the staff's
// width less the line-end block, spread, its columns placed. 1 done, 0 without a staff; a
// line-start block that cannot be laid out ends in the score's fatal error.
int16_t space_systems(StaffRecord* first, LayoutLine* line, int16_t count, int16_t firstFlag);
// Measures one line of the staff's system over [from, to) in the mode: its needs taken afresh
// (every track), its groups at their natural width; the needed width is recorded in the
// record (and the next record's x start). Answers the needed width.
int16_t space_line(StaffRecord* staff, SpacingLine* line, int32_t from, int32_t to, int16_t mode);
// Forgets the width needs of the primary chords in [from, to) of the staves of the staff's
// system from it on whose track is in the mask (bit n: edit slot n), so that the next
// spacing measures them again.
void reset_column_needs(StaffRecord* staff, uint32_t trackMask, int32_t from, int32_t to);
// Spaces again each line from the one holding from until a line reaches to.
int16_t respace_range(StaffRecord* staff, int32_t from, int32_t to);
// The line-start block at the first column's position over the staff's system: its width
// (with place set its symbols get their x from xStart on); lineEnd measures the group at
// the column's position before the line's end boundary instead. skipAutomatic leaves the
// automatic symbols out.
int16_t line_start_width(StaffRecord* staff, ChordSymbol* firstColumn, int16_t xStart, int16_t place, int16_t lineEnd,
                         int16_t skipAutomatic);
// The courtesy block at the position (the group before the line's end boundary), placed so
// that it ends at the right edge: its width.
int16_t line_end_width(StaffRecord* staff, int32_t position, int16_t rightEdge, int16_t skipAutomatic);
// The natural width of a bar on the staff's system: its groups at their natural width (the
// line-start block belongs to the line). A bar without length measures 0.
struct LayoutBar;
int16_t measure_bar_width(StaffRecord* staff, const LayoutBar* bar);
// The staff step a rest takes beside the voices of its staff (its alignment offset taken).
int16_t rest_staff_step(RestSymbol* rest, const StaffRecord* staff);
