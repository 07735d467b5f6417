#pragma once
// Line breaking: the interpretation leaves one symbol list per track staff over the whole
// shown range; before layout the window cuts each list into its lines (a staff record per
// line, second and later lines flagged as continuations), and what continues across a cut
// shows again at the next line's start as an automatic symbol (class flag 0x200): the clef
// and key copies, a time signature's copy, the start part of a compound bar line, the pieces
// of symbols that reach over the cut. Bar numbers and page symbols are made on the way.
// Before the next layout the lines are joined again: the automatic symbols go and the
// pieces are rejoined. Everything works on the current score window. User-interface thread
// only.

#include <cstdint>
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct ScoreWindow;
struct StaffRecord;
struct EventNode;

// Symbol types the passes make or split.
constexpr uint8_t kSymPageSymbol = 45;
constexpr uint8_t kSymSpanLength = 44;
constexpr uint8_t kSymBarNumber = 52;
constexpr uint8_t kSymLineStartDistances = 60;
constexpr uint8_t kSymSpanEnd = 63;
constexpr uint8_t kSymSpanEndPlain = 64;

// Keys of the automatic symbols.
constexpr uint16_t kAutoBarLineKey = 0x1205;
constexpr uint16_t kAutoSignatureKey = 0x1207;
constexpr uint16_t kKeyCopyKey = 0x1224;
constexpr uint16_t kClefCopyKey = 0x1225;
constexpr uint16_t kAutoSecondaryChordKey = 0xC203;

// A spanning symbol with an end position (63 and 64): its pieces share the link; the extra
// byte holds the caps (bit 1 start, bit 2 end). Type 63 has two end heights and a bend.
struct SpanEndSymbol : ScoreSymbol {
    EventNode* link;
    int32_t endPosition;          // ticks
    int16_t heights[2];           // units: at the start and at the end
    int16_t bend;
};
SCORE_SYMBOL_FITS(SpanEndSymbol, 48);
constexpr uint8_t kCapStart = 0x2;
constexpr uint8_t kCapEnd = 0x4;

// A bar number (type 52): the 1-based index of its bar, and its x once placed.
struct BarNumberSymbol : ScoreSymbol {
    int16_t number;
    int16_t x;
    int16_t offsetX, offsetY;     // units the user moved it by (0, 0: none of its own)
};
SCORE_SYMBOL_FITS(BarNumberSymbol, 26);

// Type 60, at a line start in page mode: the two line-start distances of the score constants
// and the column type they apply to.
struct LineStartDistanceSymbol : ScoreSymbol {
    int16_t distances[2];
    uint8_t columnType;
};
SCORE_SYMBOL_FITS(LineStartDistanceSymbol, 28);

// The compound bar line styles: the part kept at a line's end and the one given to the next
// line's start; joining maps the pair back. A style outside the table is not split (both
// parts -1); join_bar_style answers -1 for a pair outside it.
struct BarStyleParts {
    int16_t endPart;
    int16_t startPart;
};
BarStyleParts split_bar_style(int16_t style);
int16_t join_bar_style(int16_t endPart, int16_t startPart);

// The cutting pass over the window: 1 done; 0 when a record could not be had or a line has no
// end group (layout error 1); the lists stay as far as they were cut.
int16_t break_lines();
// The joining pass over the window: every continuation record removed, its symbols back in
// the first line's list, automatic symbols deleted, pieces rejoined.
void join_all_lines(ScoreWindow* w);
// The rejoin rules on the symbols of the range of each first-line staff whose track is in the
// mask; whether a piece was rejoined.
int16_t rejoin_range(uint32_t trackMask, int32_t from, int32_t to);
// The line-end rules on the symbols of the range of each staff in the mask, with its next
// line.
int16_t resplit_range(uint32_t trackMask, int32_t from, int32_t to);
// The split pieces of the layout symbols joined again (type 29 takes back its end).
void rejoin_layout_symbols(ScoreWindow* w);

// Whether the last rejoin deleted a piece of a split symbol.
extern bool lineSplitFlag;
