#pragma once
// Text symbols (type 10): a styled text of a part, kept in a text event (status 1) with an
// offset attribute (status 51) directly in front of it, and shown at the x of its position
// moved by the attribute's offsets. A text symbol with the variant key is a lyric syllable:
// it stands at the note it belongs to, and one ending in "-" or "~" draws a hyphen towards
// the next text. The descriptor measures, draws, creates (by typing at a click), edits in
// place, moves and copies texts; restyle_selected_texts gives the selected ones a new style.
// User-interface thread only; changes to a part's list go under the real-time lock.

#include <cstdint>
#include "score/score_symbols.h"
#include "score/staff_metrics.h"
#include "song/model/classic_geometry.h"

struct StaffRecord;
struct ScoreHit;

// Characters typed into a new or edited text at most.
constexpr int16_t kTextEditCharacters = 75;
// The text measured for the palette's text item (block 8193).
constexpr int32_t kTextPaletteSample = 8225;
// The symbol's flag byte (extra): a lyric that ends in a hyphen.
constexpr uint8_t kTextHyphenated = 0x1;
// Units between a lyric's box and the hyphen when no later text stands to its right.
constexpr int16_t kHyphenReach = 64;
// A field of a style change that stays as it is.
constexpr int16_t kStyleUnchanged = 0x7FFF;
// The change levels a text records (the change recording).
constexpr int16_t kChangeTextMoved = 9;
constexpr int16_t kChangeTextMarked = 12;

// A style change for the selected texts: font, size and style bits, each kStyleUnchanged to
// keep what a text has.
struct TextStyleChange {
    int16_t font;
    int16_t size;
    int16_t style;
};

// The style new texts get: the preferences' default text style.
TextStyle default_text_style();
void set_default_text_style(const TextStyle& style);

// The text of a text symbol and its style (read from its event into buffer, kTextBufferBytes),
// for a lyric without a hyphen at its end; whether it is hyphenated goes to hyphenated.
const char* text_symbol_text(const ScoreSymbol* symbol, TextStyle* style, char* buffer, bool* hyphenated);

// Creates a text by typing at the hit's point on its staff (the text tool, commands 1 and 11):
// the new symbol, none when the editor was cancelled, the text is empty, the point has no
// position or no record can be had.
ScoreSymbol* create_text_at(const ScoreHit* hit);
// Types lyrics from the chord under the hit's point (the text tool with a lyric, commands 1
// and 11 given a lyric symbol): each syllable at its chord's position and x, on a new line
// below the notes (above them with stems down) when the click lies within the chord's notes;
// the key that moves on (Tab) goes on at the next chord with notes of the staff, across its
// lines. The first lyric made, none when no chord is near the click or the first entry is
// cancelled or empty.
ScoreSymbol* create_lyric_at(const ScoreHit* hit);
// The remembered template (Alt alone at a create or an edit) is forgotten at the end of a press.
void forget_text_template();
ScoreSymbol* text_template();

// Gives every selected text of the current window the change; the texts changed (0: the
// change's style became the default text style instead).
int16_t restyle_selected_texts(const TextStyleChange& change);
// The score command of the text style dialog: the dialog opens on the first selected text's
// style (else the default text style); on OK what the user changed goes to the selected texts.
// 1 for OK, 0 for Cancel.
int16_t text_style_command();

extern const SymbolDescriptor textDescriptor;
