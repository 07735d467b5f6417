#pragma once
// Time signatures in the score: the signature symbol (type 7) at the start of its bar with
// its measure, draw, command and query entries, the signature numbers drawn from the music
// font's digits, the window's list of composite signature displays (layout events of status
// 14, data1 9), and the setter the signature command uses, which writes a signature into the
// arrangement's tempo track and moves the later tempo events by whole bars.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "song/model/classic_geometry.h"

struct EventNode;

struct TimeSignatureSymbol : ScoreSymbol {
    EventNode* link;              // the layout event shown (linked symbols only)
    int16_t x;                    // offset within its bar's line-start group
    uint8_t numerator;
    int16_t denominator;
    uint8_t composite[4];         // up to four numerators, a 0 ends the list early
    int16_t compositeDenominator;
    ClassicRect box;              // the measured box, while kTimeBoxKept is set
};
SCORE_SYMBOL_FITS(TimeSignatureSymbol, 42);

// State flags of a signature symbol.
constexpr uint16_t kTimeCommon = 0x8000;     // drawn as the common-time sign
constexpr uint16_t kTimeCut = 0x4000;        // drawn as the cut-time sign
constexpr uint16_t kTimeComposite = 0x2000;  // its event's composite flag
constexpr uint16_t kTimeBoxKept = 0x1000;
constexpr uint16_t kTimeFromEvent = 0x800;   // made from a composite display event
constexpr uint16_t kCompositeSignatureKey = kSymTimeSignature | kKeyLinked | kKeyLineStart;
// The layout event of a composite display.
constexpr uint8_t kCompositeEventStatus = 14;
constexpr uint8_t kCompositeEventKind = 9;
// The music font's signature glyphs.
constexpr int16_t kGlyphFirstDigit = 55;     // '0'..'9' are 55..64
constexpr int16_t kGlyphPlus = 65;
constexpr int16_t kGlyphCommonTime = 120;
constexpr int16_t kGlyphCutTime = 122;

extern const SymbolDescriptor timeSignatureDescriptor;

// The glyphs of a number's decimal digits side by side (at most 10 in glyphs): top 0,
// bottom 4 half line spacings. Answers the number of glyphs.
int16_t measure_number(ClassicRect* box, int32_t number, int16_t* glyphs);
// Numerators joined by plus signs (a 0 ends them early, at most 4) over the denominator.
void measure_numbers(ClassicRect* box, const uint8_t* numerators, int32_t denominator);
// Draws the number from x (0x7FFF: centred in the box) with its glyphs' drawing point at
// y; answers the x after the last glyph.
int16_t draw_number(int32_t number, const ClassicRect* box, int16_t x, int16_t y);

// The window's composite signature list.
void gather_composite_signatures();
void free_composite_signatures();
TimeSignatureSymbol* composite_signature_at(int32_t position);
bool composite_matches(const TimeSignatureSymbol* symbol, int32_t numerator, int32_t denominator);

// Writes numerator / denominator at the position into the current arrangement's tempo
// track and moves the later tempo events by whole bars of the old signature. Answers the
// negative slot result when no edit slot is free, else the result of freeing the slot.
int16_t set_signature(int32_t position, int32_t numerator, int32_t denominator);
// The signature command's entry: a numerator x 256 + denominator word set at 0.
void set_signature_from_command(int32_t word);
