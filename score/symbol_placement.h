#pragma once
// Placement of the symbols of a laid-out line and the vertical stacking of the staves.
//
// After the spacing has given every chord column and bar line its x, each symbol gets its x
// and y from the events it shows and from the offset attributes the user's moves left in the
// part, is measured, and widens its staff's bounds and vertical extent; then the staves of
// the window are stacked so that no staff's symbols reach into its neighbour.
//
// Offset attributes are events of the part (status below 0x80, at the position and with the
// part of the event they modify): statuses 51, 114 and 117 stand directly in front of the
// event and continue into it (kNodeContinues), status 52 stands directly after it.
// Coordinates are 1/16 pixel; U is the unit of the staff's metrics. User-interface thread
// only; changes to a part's list go under the real-time lock.

#include <cstdint>
#include "score/line_breaking.h"
#include "score/score_symbols.h"

struct StaffRecord;

// Offset attribute statuses.
constexpr uint8_t kOffsetXY = 51;
constexpr uint8_t kOffsetXYAfter = 52;
constexpr uint8_t kOffsetY = 114;
constexpr uint8_t kOffsetX = 117;
// The code of no offset in the data bytes of 51 and 52.
constexpr uint8_t kOffsetZeroCode = 64;
// Largest magnitude of 114 and 117 (data1 up to 125, the rest in data2's low 6 bits).
constexpr int32_t kOffsetMaxMagnitude = 188;

// Symbols placed from their event and its offset attribute (the text 10, the chord name 17
// and type 35): the link, then the x and y offsets the placement computes.
struct PlacedEventSymbol : LinkedSymbol {
    int16_t x;
    int16_t y;
};
SCORE_SYMBOL_FITS(PlacedEventSymbol, 28);
constexpr uint8_t kSymChordName = 17;
constexpr uint8_t kSymEventMark = 35;
constexpr uint8_t kSymColumnShift = 16;
// State bit of a symbol that a placement clears.
constexpr uint16_t kSymbolPlacePending = 0x80;

// The two small codes of event data bytes: the signed code (c x 2 - 128; the inverse clamps
// v / 2 + 64 to 0..126) and the 7-bit sign-magnitude code (low 6 bits, negated by 0x40).
int32_t signed_code_value(uint8_t code);
uint8_t signed_code(int32_t value);
int32_t sign_magnitude_value(uint8_t code);
uint8_t sign_magnitude_code(int32_t value);

// The offset an attribute stores, at unit U (1/16 pixel); none for an event that is not one.
struct SymbolOffset {
    int32_t x;
    int32_t y;
};
bool is_offset_attribute(const EventNode* node);
SymbolOffset read_offset_attribute(const EventNode* attribute, int16_t unit);
// Stores x and y into the attribute's data bytes as its status says (codes clamped).
void store_offset_attribute(EventNode* attribute, int32_t x, int32_t y, int16_t unit);
// The attribute that stands in front of the event (51, 114, 117) or after it (52), none
// without one.
EventNode* offset_attribute_before(const EventNode* event);
EventNode* offset_attribute_after(const EventNode* event);

// A new attribute node for the event: the status, the event's state flags plus 0x8000, the
// event's position and part, x and y stored at the current metrics' unit; linked in front of
// the event (52: after the event's last node, which then continues into it). The caller puts
// the pair into the part. None when no node can be had.
EventNode* new_offset_attribute(EventNode* event, uint8_t status, int32_t x, int32_t y);
// The horizontal nudge of a symbol that shows an event (keys, clefs): a stored x (117, 51,
// 52) grows by dx, keeping a stored y; otherwise an x offset attribute holding dx goes in
// front of the event, once. 1 done, 0 when no node could be had.
int16_t nudge_symbol(EventNode* event, int32_t dx);

// The x of a position on the staff line that holds from, by the columns (chords, bar lines)
// after from, interpolated and rounded to nearest; 0 without a symbol, else 1.
int16_t x_at_position(int32_t position, int16_t* x, const ScoreSymbol* from);
// The position at an x of the staff's line, by the same columns: at least the line's start,
// at most its end position - 1. A lyric's position is not found from an x: kScoreEnd (no
// position) for lyric set.
int32_t position_at_x(int16_t x, const StaffRecord* staff, bool lyric = false);

// Places one symbol of a line whose metrics are selected: its x and y, its box; the staff's
// bounds and vertical extent grow to hold it. Answers the measure's answer (0: skipped).
int16_t place_in_staff(StaffRecord* staff, ScoreSymbol* symbol);
// The column adjustments (stems and beams, grace chords) and the placement of every symbol
// of the staff lines from the first one that cover the range.
void place_all_symbols(StaffRecord* first, int32_t from, int32_t to);
// The y origins of the current window's staves, from their vertical extents.
void stack_staves();
