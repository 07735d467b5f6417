#pragma once
// Two passes over the staves after the symbols of a range were made and before beams and
// spacing: the beat-group pass marks where beam groups start, puts automatic triplet marks
// over runs of triplet values, links the beams and applies the staff's rest and note display
// options; the column pass links the chords that stand at one tick in the staves of the first
// system into columns, and the columns into a chain along time.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct EventNode;

// An explicit beam group (type 18): from its position for its length.
struct GroupSymbol : ScoreSymbol {
    int32_t length;               // ticks
};
SCORE_SYMBOL_FITS(GroupSymbol, 24);

// A tuplet bracket (type 20) over its length, with a number or a text. A stored one shows
// its part event and carries kKeyLinked; an automatic triplet mark carries kKeyAutomatic.
struct TupletSymbol : ScoreSymbol {
    EventNode* event;             // the stored event (kKeyLinked only)
    int32_t length;               // ticks
    int16_t number;               // the number shown
    char text[6];                 // shown in place of the number when not empty
    int16_t x, y;                 // units added to the laid-out ends
    int16_t ends[4];              // laid out: left x, left y, right x, right y (units)
    uint16_t bracketFlags;        // kBracket... (bar_symbols.h)
};
SCORE_SYMBOL_FITS(TupletSymbol, 44);

constexpr uint8_t kSymGroup = 18;
constexpr uint8_t kSymTuplet = 20;
constexpr uint16_t kAutomaticTripletKey = kSymTuplet | kKeyAutomatic;
// A note's display bit that a voice's descriptor mode 0x10 sets.
constexpr uint16_t kNoteVoiceDisplay = 0x1;
// A staff's display flag: one chord per beam group unless a group symbol says otherwise.
constexpr uint16_t kStaffOneChordPerGroup = 0x2000;
// The window flag that hides rests and applies the voice display options on every staff.
constexpr uint16_t kScoreVoiceDisplay = 0x40;
// Staff settings flag word: the staff shows no rests and takes the voice display options.
constexpr uint16_t kSettingsVoiceDisplay = 0x800;

// A triplet value or position: a multiple of 16 that is not a multiple of 3.
inline bool is_triplet_ticks(int32_t ticks) { return ticks % 16 == 0 && ticks % 3 != 0; }

// Over every staff that shows part of the window's left..right ticks, each over its own
// line's part of from..to (with the window's flag 2 every staff over the whole of it).
// Answers 0 when a triplet mark cannot be had, else 1.
int16_t beat_group_pass(int32_t from, int32_t to);
// Links the chords of the first system's staves from the window's left to its right tick.
void column_pass();
