#pragma once
// The descriptors of five symbol types: the bar line (type 5) with its eleven styles and
// repeat dots, the staff name (11), the bracket with a number over a group of chord columns
// (20, the tuplet bracket), the bar number (52) and the chord label (53), which shows the
// root and chord name of a chord event (status 22) of a part.
//
// Boxes are score units in the staff (y down from the staff's origin line). Texts are drawn
// in the styles of the score preferences; a bracket's number and the repeat dots are drawn
// inverting while the drag feedback is on, so that a second drawing removes them.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "score/staff_metrics.h"
#include "song/model/classic_geometry.h"

struct StaffRecord;
struct ChordSymbol;
struct TupletSymbol;
struct EventNode;

constexpr uint8_t kSymChordLabel = 53;
constexpr uint8_t kChordEventStatus = 22;       // data1 the chord name index, data2 the root

// The bar line styles: bit 0 repeat dots before, bit 1 dots after, three 2-bit segment kinds
// (bits 2..3, 4..5, 6..7: 0 none, 1 thin, 2 normal, 3 thick) and the brush index (bits 8..15).
constexpr int kBarStyles = 11;
extern const uint32_t kBarStyleTable[kBarStyles];
constexpr uint32_t kBarDotsBefore = 0x1;
constexpr uint32_t kBarDotsAfter = 0x2;
constexpr int16_t kGlyphRepeatDots = 74;
// Width of a segment kind (units); the normal kind is thin under the preference flag.
int16_t bar_segment_width(int kind);
// The default bar line picture of the palette (the program's bitmap resource).
constexpr int16_t kBarLineBitmap = 4114;

// A bracket's state (TupletSymbol::bracketFlags).
constexpr uint16_t kBracketLaidOut = 0x80;
constexpr uint16_t kBracketLines = 0x4000;
constexpr uint16_t kBracketBelow = 0x8000;
// A chord column's flag that starts a beam group: a bracket over more than one group has lines.
constexpr uint16_t kColumnGroupStart = 0x80;

// Half the height of the digit "3" in the bracket style (negative), measured when a score
// window opens.
extern int16_t bracketDigitHalfHeight;
void measure_bracket_digit();
// Lays the bracket out over the columns of its span (once until it is changed: clearing
// kBracketLaidOut asks for it again): its side, whether it has lines, its two ends. 0 when no
// column starts inside its span (no bracket is shown).
int16_t layout_bracket(TupletSymbol* bracket);

// The text of a bar number: its number plus the bar display offset, in decimal; empty for
// kScoreUnset.
void bar_number_text(const ScoreSymbol* number, char* out, int size);
// The text of a chord label: the root's pitch-class name and the chord name of the index
// (only the root for an index beyond the list of names).
void chord_label_text(int16_t root, int16_t index, char* out, int size);
// The chord names of the language module: the text of index 0..21, none beyond.
const char* chord_label_name(int16_t index);
// The chord label's remembered values (Alt alone at an edit), forgotten at the end of a press.
void forget_chord_label_template();

// The text styles of the preferences that these symbols draw in.
TextStyle bar_number_style();
TextStyle staff_name_style();
TextStyle bracket_style();
TextStyle chord_label_style();

// The command entry that the types without editing of their own answer through: 6 tests the
// argument's rectangle against the placed box (answers kCommandOutside when they miss),
// 7, 8, 15 and 16 (selection changes) answer the symbol, every other code refuses.
ScoreSymbol* plain_symbol_command(int16_t code, ScoreSymbol* symbol, void* argument);

extern const SymbolDescriptor barLineDescriptor;
extern const SymbolDescriptor staffNameDescriptor;
extern const SymbolDescriptor bracketDescriptor;
extern const SymbolDescriptor barNumberDescriptor;
extern const SymbolDescriptor chordLabelDescriptor;
