#pragma once
// Pitch spelling: a part holds note numbers, the score writes letters with accidentals on
// staff lines and spaces. For every note of a staff, taken in time order, this unit chooses
// the accidental that spells it (from the key signature, the user's chromatic choices, the
// key implied by the chord around it, an accidental forced in the note's display word and
// the semitone neighbours in its chord), whether that accidental is shown (by the
// preferences' accidental mode with a per-bar memory of each staff step), and the note's
// staff position under the clef, an octave-shift sign and a one-line staff.
//
// The staff layout resets the state at each staff's start (reset_spelling), sets the key at
// each key signature and the octave shift at each octave-shift sign, and spells each chord
// column in order (spell_chord). The tools ask staff_position_of_pitch for a single pitch.
// One spelling state serves the whole editor. User-interface thread only.

#include <array>
#include <cstdint>

struct ChordSymbol;
struct NoteSymbol;
struct OctaveShiftSymbol;
struct StaffRecord;
struct TrackRecord;

// Accidental codes (the glyph numbers of the signs); 0 is no accidental shown.
constexpr uint8_t kAccidentalNone = 0;
constexpr uint8_t kAccidentalDoubleFlat = 2;
constexpr uint8_t kAccidentalFlat = 3;
constexpr uint8_t kAccidentalSharp = 4;
constexpr uint8_t kAccidentalDoubleSharp = 5;
constexpr uint8_t kAccidentalNatural = 6;

// Keys run -7..7 (negative counts flats); key codes 0..15 as key signatures store them:
// 0..7 sharps, 8 none, 9..15 one to seven flats.
int16_t key_from_code(int16_t code);
int16_t key_row(int16_t key);

// The key table: one row per key code, one entry per pitch class. An entry with bit 7 is a
// scale tone and holds the accidental its letter has in the key signature; any other entry
// is the accidental that spells that chromatic pitch class in the key.
constexpr int kKeyRows = 16;
constexpr uint8_t kScaleTone = 0x80;
extern std::array<std::array<int8_t, 12>, kKeyRows> keyTable;
// The chromatic entries again, from the preferences' five chromatic choices.
void build_key_table();

// The accidental a scale tone of the key has, -1 for a chromatic pitch class.
int16_t spelling_for_key(int16_t pitchClass, int16_t key);
// Whether the pitch class can be written with the accidental (its letter is a white key).
bool can_spell(int16_t pitchClass, int16_t accidental);
// Index of the written letter in C D E F G A B plus 7 x octave (pitch 60 as C is 35); 0 when
// the written letter is not a white key.
int16_t staff_step(int16_t pitchClass, int16_t octave, int16_t accidental);

// The clef base: the staff step of a clef's top line (15 clefs; any other takes the treble
// clef's). A tablature staff uses 45 whatever its clef.
int16_t clef_reference(uint8_t clef);
constexpr int kClefBases = 15;

// The spelling state of the staff being laid out.
constexpr int kRememberedPitches = 128;
constexpr int kStaffSteps = 75;
constexpr int kChordPitches = 19;
constexpr int8_t kNoPosition = 0x7F;
constexpr uint32_t kStepNone = 0x7F;
constexpr uint32_t kStepBarStart = 0x8000;     // accidental mode 3: set at bar starts
struct SpellingState {
    const StaffRecord* staff;
    int16_t signatureKey;                      // -7..7
    int16_t chordKey;                          // the key the current chord is spelled in
    int8_t lastPosition[kRememberedPitches];   // per pitch; kNoPosition: none
    uint32_t stepMemory[kStaffSteps];          // low 15 bits the accidental in force in the bar
    int32_t octaveShiftEnd;                    // ticks; 0: no octave shift
    uint8_t octaveShiftKind;                   // 0 +12, 1 +24, 2 -12, 3 -24
    int16_t chordPitches[kChordPitches + 1];   // ended by -1
    int16_t lastClefBase;                      // kScoreUnset before the first column
    int16_t lowestPitch, highestPitch;         // range of a one-line staff
    bool oneLine;
};
extern SpellingState spellingState;

// A new staff: no remembered positions, chord key 0, no octave shift.
void reset_spelling(const StaffRecord* staff);
// A key signature (key code): the signature key, and the chord key while that is still 0.
void set_key(int16_t code);
// An octave-shift sign (none ends the shift).
void set_octave_shift(const OctaveShiftSymbol* shift);
// The staff's context at a place: the staff, its key code and the octave shift in force.
struct SpellingContext {
    const StaffRecord* staff;
    int16_t keyCode;
    const OctaveShiftSymbol* octaveShift;
};
void set_spelling_context(const SpellingContext* context);

// The accidental that spells a pitch in the current keys, and whether the key shows it.
uint8_t spell_by_key(int16_t pitch, bool* show);
// Spells every note of a chord column (a column without notes is fatal score error 4).
void spell_chord(ChordSymbol* column, int16_t clefBase);
// Places one note: its staff position and shown accidental; answers the accidental shown.
uint8_t place_note(NoteSymbol* note, int16_t clefBase);
// The staff position a pitch has at a tick of the staff (its context there, no bar memory).
int16_t staff_position_of_pitch(const StaffRecord* staff, int32_t position, int16_t pitch);

// Chord analysis: the interval mask above the root (bit k - 1 for k semitones), the chord
// type (0 major, 1 dominant seventh, 2 major seventh, 3 minor, 4 half-diminished seventh,
// 5 diminished seventh, 6 suspended fourth, 7 diminished) and the key it suggests.
struct ChordAnalysis {
    uint16_t intervals;
    uint8_t type;
    int16_t key;
    int16_t root;                              // pitch class
};
bool analyse_chord(ChordAnalysis* record, uint16_t pitchClassMask, int16_t* key, int16_t lowestPitch);
// The key nearest the signature key that is enharmonic with a derived key.
int16_t nearest_enharmonic_key(int16_t signatureKey, int16_t derivedKey);

// Drum staves: a drum track (class 2) goes through the song's drum map, any other track
// through the drum notation map of the preferences. Control picks the second match.
int16_t drum_entry_for_note(int16_t note, const TrackRecord* track);
int16_t drum_entry_note(int16_t entry, const TrackRecord* track);
int16_t drum_input_entry(int16_t note, const TrackRecord* track);
