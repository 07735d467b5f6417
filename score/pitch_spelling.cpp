/*
 * Chooses how a pitch is written: its accidental, its letter and so its position on the staff. The
 * work runs on one shared spellingState, so a staff is walked in order: a reset first, then key
 * and octave shift as they come, and spell_chord for the chords from left to right. That function
 * collects the chord's pitches, may derive a key from its harmony, and has place_note look up the
 * spelling in keyTable and weigh it against the signs already used in the bar. The drum functions
 * at the end translate between notes and map entries without using that state.
 */
#include "score/pitch_spelling.h"

#include <algorithm>
#include <array>
#include <bit>
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "shell/windows/keys.h"
#include "song/files/drum_map.h"
#include "song/files/song_chunks.h"
#include "song/model/records.h"

SpellingState spellingState{};

namespace {

constexpr uint16_t kWhiteKeys = 0xAB5;              // pitch classes 0, 2, 4, 5, 7, 9, 11
// Letters count from C as 0 to B as 6. The -1 of the black keys is never used as a letter, because
// staff_step asks can_spell first.
constexpr int16_t kLetterOf[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
constexpr int16_t kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int16_t kChromaticDegrees[5] = {1, 3, 6, 8, 10};
constexpr int16_t kTabClefBase = 45;
constexpr int16_t kChordNotFound = 4;               // fatal score error: a column without notes
// Display word of a note-on: the forced accidental's kind, and accidentals hidden.
constexpr uint16_t kForcedAccidentalBits = 0x7;
constexpr uint16_t kHideAccidental = 0x200;
// State flag of a note symbol: its accidental is always shown.
constexpr uint16_t kAlwaysShowAccidental = 0x2000;
// Staff settings of a one-line staff: the display word's flag, the range in bytes 28 and 29.
constexpr uint16_t kOneLineStaff = 0x4000;
constexpr uint8_t kDefaultBlackHead = 2;
constexpr int16_t kNoDrumEntry = 32;
constexpr int16_t kNoDrumPitch = 60;
constexpr int16_t kNoInputEntry = 127;

// The staff clefs' top-line steps: 45 is the F of pitch 77, 33 the A of pitch 57, ...
constexpr int16_t kClefBaseTable[kClefBases] = {45, 33, 26, 19, 39, 37, 43, 59, 52, 45, 38, 45, 35, 41, 31};

// Chromatic choices by key row, for the degrees 1, 3, 6, 8 and 10 above the major tonic:
// table A the flat choice, B the sharp choice.
constexpr uint8_t kFlatChoice[kKeyRows][5] = {
    {3, 3, 3, 3, 3}, {3, 3, 3, 3, 6}, {3, 6, 3, 3, 6}, {3, 6, 3, 6, 6}, {6, 6, 3, 6, 6}, {6, 6, 6, 6, 6},
    {6, 6, 6, 6, 6}, {6, 6, 6, 6, 6}, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, {3, 3, 2, 3, 3},
    {2, 3, 2, 3, 3}, {2, 3, 2, 2, 3}, {2, 2, 2, 2, 3}, {2, 2, 2, 2, 2},
};
constexpr uint8_t kSharpChoice[kKeyRows][5] = {
    {4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}, {4, 4, 4, 4, 5}, {4, 5, 4, 4, 5}, {4, 5, 4, 5, 5},
    {5, 5, 4, 5, 5}, {5, 5, 5, 5, 5}, {4, 4, 4, 4, 4}, {4, 4, 6, 4, 4}, {6, 4, 6, 4, 4}, {6, 4, 6, 6, 4},
    {6, 6, 6, 6, 4}, {6, 6, 6, 6, 6}, {6, 6, 6, 6, 6}, {6, 6, 6, 6, 6},
};

// The % operator keeps the sign of its left side, so -7 % 12 stays -7 and the second step brings
// it to 5.
constexpr int16_t mod12(int v) { return int16_t(((v % 12) + 12) % 12); }

// Codes 0 to 7 are that many sharps, 9 to 15 are one to seven flats (11 gives -3). Code 8 and
// codes outside the range give 0.
constexpr int16_t key_of_code(int16_t code) { return code >= 0 && code <= 7 ? code : code >= 8 && code <= 15 ? int16_t(8 - code) : 0; }

// The letter shift of an accidental, -1 for a code that is no accidental.
constexpr int16_t letter_shift(int16_t accidental)
{
    // The shift counts semitones from the sounding pitch to its plain letter: B flat is pitch
    // class 10, and 10 + 1 is 11, the B. The default has to stay below -2, since can_spell takes a
    // shift above -3 as a real accidental.
    switch (accidental) {
    case kAccidentalDoubleFlat: return 2;
    case kAccidentalFlat: return 1;
    case kAccidentalSharp: return -1;
    case kAccidentalDoubleSharp: return -2;
    case kAccidentalNone:
    case kAccidentalNatural: return 0;
    default: return -99;
    }
}

constexpr uint8_t accidental_of_alteration(int alteration)
{
    switch (alteration) {
    case -2: return kAccidentalDoubleFlat;
    case -1: return kAccidentalFlat;
    case 1: return kAccidentalSharp;
    case 2: return kAccidentalDoubleSharp;
    default: return kAccidentalNatural;
    }
}

using KeyTable = std::array<std::array<int8_t, 12>, kKeyRows>;

// Scale tones from the key's major scale and its letters; chromatic entries from the choices.
constexpr KeyTable make_key_table(const uint8_t (&choices)[5])
{
    KeyTable table{};
    for (int r = 0; r < kKeyRows; ++r) {
        const int key = key_of_code(int16_t(r));
        // Each further sharp moves the tonic up 7 semitones and 4 letters. Row 9 is key -1, so
        // tonic is 5 and tonicLetter 3, the F; its fourth tone (j = 3) is pitch class 10 on the
        // natural 11, an alteration of -1, which is B flat.
        const int tonic = mod12(7 * key);
        const int tonicLetter = ((4 * key) % 7 + 7) % 7;
        for (int j = 0; j < 7; ++j) {
            const int pc = mod12(tonic + kMajorScale[j]);
            const int natural = kMajorScale[(tonicLetter + j) % 7];
            int alteration = pc - natural;
            // Pitch class and letter can lie on either side of the octave break. With seven flats
            // the tonic is 11 and its letter C is 0, so the difference of 11 becomes -1, a flat.
            if (alteration > 6)
                alteration -= 12;
            if (alteration < -6)
                alteration += 12;
            // kScaleTone marks the entry as part of the key's scale. Readers test the mark and
            // then mask with 0x7F to get the accidental.
            table[r][pc] = int8_t(kScaleTone | accidental_of_alteration(alteration));
        }
        // These five degrees fall between the seven scale tones, so the two loops together fill
        // all twelve entries of the row. A choice of 0 takes the flat table, another value the
        // sharp one.
        for (int i = 0; i < 5; ++i)
            table[r][mod12(kChromaticDegrees[i] + 7 * key)] = int8_t(choices[i] == 0 ? kFlatChoice[r][i] : kSharpChoice[r][i]);
    }
    return table;
}

// Until the preferences are first applied: sharp, flat, sharp, sharp, flat, and G sharp in
// the key of one flat.
constexpr KeyTable initial_key_table()
{
    constexpr uint8_t choices[5] = {1, 0, 1, 1, 0};
    KeyTable table = make_key_table(choices);
    // Row 9 has the tonic 5, and pitch class 8 lies three semitones above it, hence column 1 of
    // the choices.
    table[9][8] = int8_t(kSharpChoice[9][1]);
    return table;
}

// Flattest to sharpest: double flat, flat, natural, sharp, double sharp.
int rank(int16_t accidental)
{
    switch (accidental) {
    case kAccidentalDoubleFlat: return 0;
    case kAccidentalFlat: return 1;
    case kAccidentalSharp: return 3;
    case kAccidentalDoubleSharp: return 4;
    default: return 2;
    }
}

int16_t scale_entry(int16_t pitchClass, int16_t key) { return keyTable[key_row(key)][mod12(pitchClass)]; }

// The first semitone neighbour listed in the chord decides whether the note leans to a flat
// or to a sharp, so that two neighbours never share a letter.
uint8_t correct_for_neighbours(int16_t pitch, uint8_t accidental)
{
    // With a chord key of 0, pitch 61 chosen as C sharp becomes D flat next to 60, because the C
    // natural below it is flatter than a sharp. Next to 62, a D flat becomes C sharp in the same
    // way.
    const SpellingState& st = spellingState;
    const int16_t pc = mod12(pitch);
    for (int i = 0; i < kChordPitches && st.chordPitches[i] >= 0; ++i) {
        const int16_t other = st.chordPitches[i];
        if (other != pitch - 1 && other != pitch + 1)
            continue;
        const int16_t theirs = spelling_for_key(other, st.chordKey);
        // A neighbour outside the chord key's scale has no settled spelling and gives no
        // direction. The search ends here even if another neighbour follows in the list.
        if (theirs < 0)
            return accidental;
        // Pitch class 0 cannot be written with a single flat, as 1 is a black key, so it would
        // become D double flat.
        if (other < pitch && rank(theirs) < rank(accidental))
            return can_spell(pc, kAccidentalFlat) ? kAccidentalFlat : kAccidentalDoubleFlat;
        if (other > pitch && rank(theirs) > rank(accidental))
            return can_spell(pc, kAccidentalSharp) ? kAccidentalSharp : kAccidentalDoubleSharp;
        return accidental;
    }
    return accidental;
}

// The accidental the display word forces, 0 for none; *show when it differs from the key's.
uint8_t forced_accidental(int16_t pitch, uint16_t displayWord, bool* show)
{
    const int16_t pc = mod12(pitch);
    uint8_t accidental = 0;
    // Where the wanted sign cannot be written for this pitch, the next milder one is taken, and
    // that one always fits: a sharp on pitch class 4 would need a letter at 3, a black key, so it
    // becomes a natural. A pitch outside the signature's scale is compared with -1 afterwards, so
    // its sign is shown.
    switch (displayWord & kForcedAccidentalBits) {
    case 1: accidental = can_spell(pc, kAccidentalSharp) ? kAccidentalSharp : kAccidentalNatural; break;
    case 2: accidental = can_spell(pc, kAccidentalFlat) ? kAccidentalFlat : kAccidentalNatural; break;
    case 3: accidental = can_spell(pc, kAccidentalDoubleSharp) ? kAccidentalDoubleSharp : kAccidentalSharp; break;
    case 4: accidental = can_spell(pc, kAccidentalDoubleFlat) ? kAccidentalDoubleFlat : kAccidentalFlat; break;
    default: return 0;
    }
    *show = spelling_for_key(pc, spellingState.signatureKey) != accidental;
    return accidental;
}

bool is_note_or_bar_line(const ScoreSymbol* s) { return symbol_type(s) == kSymNote || symbol_type(s) == kSymBarLine; }

// The nearest earlier note or bar line of the staff, skipping other symbols; none at the start.
const ScoreSymbol* previous_note_or_bar_line(const ScoreSymbol* from)
{
    const ScoreSymbol* s = from->prev;
    while (s != nullptr && !is_note_or_bar_line(s))
        s = s->prev;
    return s;
}

void start_bar()
{
    SpellingState& st = spellingState;
    const uint32_t none = scorePrefs.accidentalMode == 3 ? kStepNone | kStepBarStart : kStepNone;
    std::fill(std::begin(st.stepMemory), std::end(st.stepMemory), none);
    // A chord key derived from an earlier harmony therefore does not reach past the bar line.
    st.chordKey = st.signatureKey;
}

// Spelled with the user's fret head on a tablature staff, else forced or by the keys.
uint8_t choose_accidental(const NoteSymbol* note, const StaffRecord* staff, bool* show)
{
    *show = false;
    // This comes before the forced signs, so on a tablature staff a note with another head ignores
    // them, and show stays false.
    if (staff != nullptr && (staff->flags & kStaffTablature) != 0 && note->head != kDefaultBlackHead)
        return kAccidentalNatural;
    const uint16_t displayWord = note->event != nullptr ? note->event->note_attribute : 0;
    if (const uint8_t forced = forced_accidental(note->pitch, displayWord, show); forced != 0)
        return forced;
    return spell_by_key(note->pitch, show);
}

}  // namespace

KeyTable keyTable = initial_key_table();

int16_t key_from_code(int16_t code) { return key_of_code(code); }

int16_t key_row(int16_t key)
{
    // Clamping keeps the index inside the table. Key -3 gives row 11; row 8 does not come up here,
    // as key 0 uses row 0.
    key = std::clamp<int16_t>(key, -7, 7);
    return key >= 0 ? key : int16_t(8 - key);
}

// Has to run again after a change of scorePrefs.chromaticSpelling, because lookups read only the
// finished table. It also replaces the G sharp exception of the starting table.
void build_key_table() { keyTable = make_key_table(scorePrefs.chromaticSpelling); }

int16_t spelling_for_key(int16_t pitchClass, int16_t key)
{
    // The -1 tells callers that the pitch class is not in the key's scale and that only a
    // chromatic choice can spell it.
    const int16_t e = scale_entry(pitchClass, key);
    return (e & kScaleTone) != 0 ? int16_t(e & 0x7F) : int16_t(-1);
}

bool can_spell(int16_t pitchClass, int16_t accidental)
{
    // The letter under the sign must be a white key: pitch class 10 as a flat tests 11 and passes,
    // pitch class 4 as a sharp tests 3 and fails.
    const int16_t shift = letter_shift(accidental);
    return shift > -3 && (kWhiteKeys >> mod12(pitchClass + shift) & 1) != 0;
}

// Steps count letters upwards from the C of octave 0. Pitch 61 is step 35 as C sharp and 36 as D
// flat; pitch 60 as B sharp drops to octave 4 and gives 6 + 28 = 34, the same step as the B of
// pitch 59. A spelling that cannot be written gives 0.
int16_t staff_step(int16_t pitchClass, int16_t octave, int16_t accidental)
{
    if (!can_spell(pitchClass, accidental))
        return 0;
    const int16_t pc = mod12(pitchClass);
    const int16_t letter = kLetterOf[mod12(pc + letter_shift(accidental))];
    // C flat and C double flat sit in the octave above, B sharp and B double sharp below.
    if ((pc == 11 && accidental == kAccidentalFlat) || (pc == 10 && accidental == kAccidentalDoubleFlat))
        ++octave;
    else if ((pc == 0 && accidental == kAccidentalSharp) || (pc == 1 && accidental == kAccidentalDoubleSharp))
        --octave;
    return int16_t(letter + 7 * octave);
}

// The base is the step that lies at position 0, and positions grow downwards: with base 45, step
// 43 stands at position 2. An unknown clef uses entry 0.
int16_t clef_reference(uint8_t clef) { return clef < kClefBases ? kClefBaseTable[clef] : kClefBaseTable[0]; }

// Forgets what was learned from an earlier staff. Both keys and the octave shift are zeroed, so
// set_key and set_octave_shift have to follow this call, not precede it.
void reset_spelling(const StaffRecord* staff)
{
    SpellingState& st = spellingState;
    st.staff = staff;
    st.signatureKey = 0;
    st.chordKey = 0;
    std::fill(std::begin(st.lastPosition), std::end(st.lastPosition), kNoPosition);
    std::fill(std::begin(st.stepMemory), std::end(st.stepMemory), kStepNone);
    st.octaveShiftEnd = 0;
    st.octaveShiftKind = 0;
    st.chordPitches[0] = -1;
    // With no earlier clef known, the first spell_chord has no remembered positions to move.
    st.lastClefBase = kScoreUnset;
    const TrackSettings* settings = staff != nullptr ? staff->settings : nullptr;
    st.oneLine = settings != nullptr && (settings->displayWord & kOneLineStaff) != 0;
    st.lowestPitch = settings != nullptr ? settings->displayOptions[0] : 0;
    st.highestPitch = settings != nullptr ? settings->displayOptions[1] : 127;
}

void set_key(int16_t code)
{
    SpellingState& st = spellingState;
    st.signatureKey = key_from_code(code);
    // Right after a reset the chord key follows the signature. A chord key other than 0 is kept
    // until start_bar or spell_chord replaces it.
    if (st.chordKey == 0)
        st.chordKey = st.signatureKey;
    // A negative entry ends the list, so this empties it and the neighbour rule finds nothing of
    // the chord before.
    st.chordPitches[0] = -1;
}

void set_octave_shift(const OctaveShiftSymbol* shift)
{
    SpellingState& st = spellingState;
    // An end of 0 means that no shift is active.
    st.octaveShiftEnd = shift != nullptr ? shift->position + shift->length : 0;
    st.octaveShiftKind = shift != nullptr ? uint8_t(shift->kind & 3) : 0;
}

void set_spelling_context(const SpellingContext* context)
{
    reset_spelling(context->staff);
    set_key(context->keyCode);
    set_octave_shift(context->octaveShift);
}

uint8_t spell_by_key(int16_t pitch, bool* show)
{
    const SpellingState& st = spellingState;
    const int16_t pc = mod12(pitch);
    const int16_t e = scale_entry(pc, st.signatureKey);
    const bool otherChordKey = st.chordKey != st.signatureKey;
    // A scale tone of the signature normally needs no sign. It gets one when the chord's key also
    // holds the pitch but writes it differently; if that key lacks the pitch, the signature's
    // spelling stands.
    if ((e & kScaleTone) != 0) {
        const auto accidental = uint8_t(e & 0x7F);
        const int16_t inChord = otherChordKey ? spelling_for_key(pc, st.chordKey) : int16_t(-1);
        *show = inChord >= 0 && inChord != accidental;
        return *show ? uint8_t(inChord) : accidental;
    }
    auto accidental = uint8_t(e);
    // Pitch class 8 under signature 0 and chord key 3 is a scale tone of that chord key, so it
    // becomes G sharp whatever the chromatic choices say. A pitch foreign to both keys takes the
    // chromatic choice from the chord key's row.
    if (otherChordKey) {
        const int16_t inChord = spelling_for_key(pc, st.chordKey);
        accidental = uint8_t(inChord >= 0 ? inChord : scale_entry(pc, st.chordKey));
    }
    *show = true;
    return correct_for_neighbours(pitch, accidental);
}

// Needs the notes in staff order, since it reads and updates the bar's step memory and the last
// position of the pitch. On a one-line staff neither is touched.
uint8_t place_note(NoteSymbol* note, int16_t clefBase)
{
    SpellingState& st = spellingState;
    const StaffRecord* staff = st.staff;
    note->accidental = kAccidentalNone;
    note->noteFlags = uint16_t(note->noteFlags & ~kNoteDisplacedHead);
    const int16_t pitch = note->pitch;
    if (st.oneLine) {
        // Positions grow downwards, so a pitch under the range goes to 5 and one over it to 3.
        note->step = pitch < st.lowestPitch ? 5 : pitch > st.highestPitch ? 3 : 4;
        return kAccidentalNone;
    }
    const bool tieContinuation = (note->noteFlags & kNoteTieContinuation) != 0;
    // A tied note repeats the position its pitch last had, which keeps it level with the note the
    // tie comes from, whatever key or harmony applies now.
    if (tieContinuation && pitch < kRememberedPitches && st.lastPosition[pitch] != kNoPosition) {
        note->step = st.lastPosition[pitch];
        note->accidentalDistance = note->autoAccidentalDistance = 0;
        return kAccidentalNone;
    }

    bool show = false;
    const uint8_t accidental = choose_accidental(note, staff, &show);
    const int16_t step = staff_step(int16_t(pitch % 12), int16_t(pitch / 12), accidental);
    const uint8_t mode = scorePrefs.accidentalMode;
    const bool always = (note->flags & kAlwaysShowAccidental) != 0;
    if (mode == 0) {
        // Every note shows its sign, unless it repeats the note just before it.
        const ScoreSymbol* before = previous_note_or_bar_line(note);
        show = always || !(before != nullptr && symbol_type(before) == kSymNote &&
                           static_cast<const NoteSymbol*>(before)->pitch == pitch);
    } else if (step >= 0 && step < kStaffSteps) {
        // The bar's memory of the step: a sign in force is cancelled, or not repeated.
        uint32_t& memory = st.stepMemory[step];
        memory &= ~kStepBarStart;
        const uint32_t inForce = memory & 0x7FFF;
        // A tie continuation shows no sign of its own, so it must not change what later notes of
        // the bar find in force.
        bool remember = !tieContinuation;
        // After a shown F sharp its step holds a sharp. An F natural then arrives with show false,
        // finds a different sign in force, shows its natural and stores it. A second F sharp would
        // instead drop its sign and leave the memory as it is, except in mode 1, which repeats it.
        if (inForce != 0 && inForce != kStepNone) {
            if (inForce != accidental && !show) {
                show = true;
            } else if (inForce == accidental && show && mode != 1) {
                show = false;
                remember = false;
            }
        }
        show = show || always;
        // Stored before the display word's hide bit is tested below, so a hidden accidental still
        // counts for later notes of the bar.
        if (remember)
            memory = show ? accidental : kStepNone;
    } else {
        show = show || always;
    }

    int16_t position = int16_t(clefBase - step);
    const uint16_t displayWord = note->event != nullptr ? note->event->note_attribute : 0;
    if (show && (displayWord & kHideAccidental) == 0)
        note->accidental = accidental;
    if (tieContinuation) {
        note->accidental = kAccidentalNone;
        note->accidentalDistance = note->autoAccidentalDistance = 0;
    }
    // Added last, because the step memory belongs to the unshifted step. Kind 0 moves the note 7
    // positions, one octave, down the staff.
    if (st.octaveShiftEnd != 0) {
        static constexpr int16_t kShiftSteps[4] = {7, 14, -7, -14};
        position = int16_t(position + kShiftSteps[st.octaveShiftKind & 3]);
    }
    note->step = position;
    // The octave shift is included, since a tie continuation takes this position as it is. The
    // clamp makes it fit an int8_t.
    if (pitch < kRememberedPitches)
        st.lastPosition[pitch] = int8_t(std::clamp<int16_t>(position, -128, 126));
    return note->accidental;
}

// The notes run from the first one after the column up to and including groupEnd. All pitches are
// collected before any note is placed, because the neighbour rule must see the notes above the
// current one as well.
void spell_chord(ChordSymbol* column, int16_t clefBase)
{
    SpellingState& st = spellingState;
    ScoreSymbol* last = column->groupEnd;
    ScoreSymbol* first = nullptr;
    for (ScoreSymbol* s = last != nullptr ? column->next : nullptr; s != nullptr; s = s->next) {
        if (symbol_type(s) == kSymNote) {
            first = s;
            break;
        }
        if (s == last)
            break;
    }
    // A column with only a rest must not come here, as first is dereferenced from this point on.
    if (first == nullptr)
        score_fatal_error(kChordNotFound);

    // Keeps tie continuations right across a clef change. Pitch 57 is step 33, at position 12
    // under base 45; a change to base 33 moves it by -12 to position 0.
    if (st.lastClefBase != kScoreUnset && st.lastClefBase != clefBase) {
        const int16_t by = int16_t(clefBase - st.lastClefBase);
        for (int8_t& p : st.lastPosition)
            if (p != kNoPosition)
                p = int8_t(std::clamp<int16_t>(int16_t(p + by), -128, 126));
    }
    st.lastClefBase = clefBase;

    // The chord opens a bar when no other note lies between it and the last bar line or the start
    // of the list. Signs from the bar before then stop counting.
    const ScoreSymbol* before = previous_note_or_bar_line(first);
    if (before == nullptr || symbol_type(before) == kSymBarLine)
        start_bar();

    // The chord's pitches serve the neighbour rule; its key comes from its harmony unless
    // a chord track is loaded.
    int count = 0;
    uint16_t classes = 0;
    int16_t lowest = 127;
    for (ScoreSymbol* s = first;; s = s->next) {
        if (symbol_type(s) == kSymNote) {
            const int16_t pitch = static_cast<const NoteSymbol*>(s)->pitch;
            // Notes beyond kChordPitches are missing from the neighbour list but still count for
            // the harmony through classes and lowest.
            if (count < kChordPitches)
                st.chordPitches[count++] = pitch;
            classes = uint16_t(classes | 1u << (pitch % 12));
            lowest = std::min(lowest, pitch);
        }
        if (s == last)
            break;
    }
    st.chordPitches[count] = -1;
    const bool drumStaff = st.staff != nullptr && (st.staff->extra & kStaffDrumMap) != 0;
    if (referenceTrackSlot < 0 || drumStaff) {
        ChordAnalysis chord{};
        int16_t derived = 0;
        // count is the number of notes, doubled ones included. With fewer than three, or without a
        // known pattern, the chord key stays as earlier chords of the bar left it.
        if (count >= 3 && analyse_chord(&chord, classes, &derived, lowest))
            st.chordKey = nearest_enharmonic_key(st.signatureKey, derived);
    } else {
        st.chordKey = st.signatureKey;
    }

    // The end is exclusive: a chord that starts exactly there is already outside the shift.
    if (st.octaveShiftEnd != 0 && st.octaveShiftEnd <= column->position)
        st.octaveShiftEnd = 0;

    for (ScoreSymbol* s = first;; s = s->next) {
        if (symbol_type(s) == kSymNote)
            place_note(static_cast<NoteSymbol*>(s), clefBase);
        if (s == last)
            break;
    }
}

// Overwrites the shared spellingState, so a call in the middle of spelling a staff would wipe the
// bar's memory. The fresh state has no chord neighbours, and its chord key equals the signature. A
// context key of -3 becomes code 11, which set_key turns back into -3. The staff must not be null.
int16_t staff_position_of_pitch(const StaffRecord* staff, int32_t position, int16_t pitch)
{
    const StaffState state = staff_state_at(staff, position);
    // The context holds a key code, or a key of -7..7 that a key signature symbol gave it.
    const int16_t code = state.key < 0 ? int16_t(8 - state.key) : state.key <= 15 ? int16_t(state.key) : int16_t(0);
    const SpellingContext context{staff, code, state.octaveShift};
    set_spelling_context(&context);
    const int16_t base = (staff->flags & kStaffTablature) != 0
                             ? kTabClefBase
                             : clef_reference(state.clef == kNoClef ? staff->defaultClef : state.clef);
    bool show = false;
    const uint8_t accidental = spell_by_key(pitch, &show);
    return int16_t(base - staff_step(int16_t(pitch % 12), int16_t(pitch / 12), accidental));
}

// ---- chord analysis ----

namespace {

// The candidate a pattern is measured from need not be the root. In {3, 8} with offset 8 it is the
// third: G and C lie 3 and 8 above E, and (4 + 8) % 12 gives 0, the C.
struct ChordPattern {
    uint16_t intervals;    // bit k - 1 for k semitones above the candidate
    uint8_t offset;        // the root, semitones above the candidate
    uint8_t type;
};
constexpr uint16_t iv(std::initializer_list<int> ks)
{
    uint16_t m = 0;
    for (int k : ks)
        m = uint16_t(m | 1u << (k - 1));
    return m;
}
// Type 8 (a minor chord read from a sixth chord's bass) becomes 3 after the match.
constexpr uint8_t kTypeMinorBySixth = 8;
constexpr uint8_t kMajor = 0, kDominant = 1, kMajorSeventh = 2, kMinor = 3, kHalfDiminished = 4, kDiminishedSeventh = 5,
                  kSuspended = 6, kDiminished = 7;
// The first row whose intervals are all present wins and extra tones do not count against it, so
// the order matters. B, D, F and G have 3, 6 and 8 above B; {6, 8} comes before {3, 6}, so the
// chord is read on G and not as diminished on B.
constexpr ChordPattern kChordTable1[] = {
    {iv({4, 10}), 0, 0},   {iv({4, 8, 9}), 9, 8}, {iv({4, 5, 8}), 5, 8}, {iv({1, 4, 8}), 1, 8}, {iv({4, 11}), 0, 0},
    {iv({2, 3, 6, 10}), 0, 7}, {iv({6, 8}), 8, 0}, {iv({2, 6}), 2, 0},  {iv({3, 6}), 0, 7},  {iv({3, 8}), 8, 0},
    {iv({2, 5, 9}), 2, 3}, {iv({5, 9}), 5, 0},    {iv({3, 7, 8}), 8, 0}, {iv({1, 5, 8}), 1, 0}, {iv({3, 7}), 0, 3},
    {iv({3, 10}), 0, 3},   {iv({4, 7}), 0, 0},    {iv({7, 8}), 8, 0},    {iv({3, 5, 8}), 5, 3}, {iv({3, 9}), 9, 7},
    {iv({6, 9}), 6, 7},    {iv({4, 8}), 0, 0},    {iv({5, 8}), 5, 3},    {iv({2, 7, 10}), 7, 3}, {iv({5, 7}), 0, 6},
    {iv({2, 7, 11}), 7, 0}, {iv({2, 7, 10}), 7, 0}, {iv({2, 7}), 7, 6},  {iv({5, 10}), 5, 6}, {iv({4, 9}), 0, 0},
    {iv({3, 11}), 0, 8},
};
constexpr ChordPattern kChordTable2[] = {{iv({4}), 0, 0}, {iv({3}), 0, 3}, {iv({7}), 0, 0}};

bool has(uint16_t intervals, int k) { return (intervals >> (k - 1) & 1u) != 0; }

// The intervals of the chord's pitch classes above a root, leaving out the bass (a note
// under a chord on another root is its bass, not one of its tones).
uint16_t intervals_above(int16_t root, uint16_t classes, int16_t bass)
{
    uint16_t m = 0;
    for (int k = 1; k < 12; ++k) {
        const int pc = (root + k) % 12;
        if (pc != bass && (classes >> pc & 1u) != 0)
            m = uint16_t(m | 1u << (k - 1));
    }
    return m;
}

template <size_t N>
bool match(const ChordPattern (&table)[N], int16_t candidate, uint16_t classes, int16_t bass, int count, int16_t* root,
           uint8_t* type)
{
    const uint16_t mask = intervals_above(candidate, classes, bass);
    for (const ChordPattern& p : table) {
        if ((p.intervals & ~mask) != 0)
            continue;
        // With more than three pitch classes, a major third above the bass rules out the minor
        // patterns.
        if (p.type == kMinor && count > 3 && (classes >> ((bass + 4) % 12) & 1u) != 0)
            continue;
        *root = int16_t((candidate + p.offset) % 12);
        *type = p.type;
        // C major over a D gives mod12(0 - 2) = 10 and is recorded as suspended on D; G minor over
        // a C gives 7 and becomes suspended on C.
        const int aboveBass = mod12(*root - bass);
        if ((p.type == kMajor && aboveBass == 10) || (p.type == kMinor && aboveBass == 7)) {
            *type = kSuspended;
            *root = bass;
        }
        return true;
    }
    return false;
}

}  // namespace

bool analyse_chord(ChordAnalysis* record, uint16_t pitchClassMask, int16_t* key, int16_t lowestPitch)
{
    const uint16_t classes = uint16_t(pitchClassMask & 0xFFF);
    const int16_t bass = mod12(lowestPitch);
    const int count = std::popcount(classes);
    int16_t root = 0;
    uint8_t type = 0;
    // The bass is tried first, so a reading from it beats the others; then come the chord's own
    // classes from C upwards. The second table needs only one interval above the bass and is the
    // last resort.
    bool found = match(kChordTable1, bass, classes, bass, count, &root, &type);
    for (int16_t pc = 0; pc < 12 && !found; ++pc)
        if ((classes >> pc & 1u) != 0)
            found = match(kChordTable1, pc, classes, bass, count, &root, &type);
    if (!found)
        found = match(kChordTable2, bass, classes, bass, count, &root, &type);
    // Nothing has been written to record or key yet, so on false both keep the caller's values.
    if (!found)
        return false;

    // match measured from its candidate, but the tests below need the intervals above the root it
    // found.
    uint16_t intervals = intervals_above(root, classes, bass);
    if (type == kTypeMinorBySixth)
        type = kMinor;
    if (type == kMinor && has(intervals, 6)) {
        type = kDiminished;
        // Bit 6 stands for 7 semitones: the perfect fifth is dropped once the chord counts as
        // diminished.
        intervals = uint16_t(intervals & ~(1u << 6));
    }
    // The order of these tests settles chords that hold several sevenths: 10 goes before 9 for a
    // diminished chord, 11 before 10 for a major one. A changed type no longer meets the tests
    // after it.
    if (type == kDiminished && has(intervals, 10))
        type = kHalfDiminished;
    if (type == kDiminished && has(intervals, 9))
        type = kDiminishedSeventh;
    if (type == kMajor && has(intervals, 11))
        type = kMajorSeventh;
    if (type == kMajor && has(intervals, 10))
        type = kDominant;

    // Sharps of the major key on the root, moved to the mode the chord suggests.
    int i = (root * 7) % 12;
    // G (7) starts with 49 % 12 = 1 sharp. A plain dominant chord on it gives 1 - 1 = 0, and D
    // minor gives 2 - 2 = 0. F major with a B in it gives 11 + 1, which wraps to 0.
    switch (type) {
    case kMajor:
    case kMajorSeventh: i += has(intervals, 6) ? 1 : 0; break;
    case kDominant:
    case kSuspended: i -= has(intervals, 1) || has(intervals, 3) || has(intervals, 8) ? 3 : 1; break;
    case kMinor: i -= has(intervals, 9) || has(intervals, 11) ? 3 : 2; break;
    case kHalfDiminished:
    case kDiminished: i -= 5; break;
    case kDiminishedSeventh: i -= 8; break;
    default: break;
    }
    i = mod12(i);
    // Folds 0..11 into -6..5, so 6 becomes -6 and 11 becomes -1.
    const int16_t derived = int16_t(i <= 5 ? i : i - 12);
    *record = ChordAnalysis{intervals, type, derived, root};
    if (key != nullptr)
        *key = derived;
    return true;
}

int16_t nearest_enharmonic_key(int16_t signatureKey, int16_t derivedKey)
{
    if (std::abs(derivedKey - signatureKey) < 7)
        return derivedKey;
    // For signature 5 and derived key -6 the distance is 11, and the other name, 6, is taken. For
    // signature 7 and derived key -4 the other name would be 8, more than seven signs, so -4
    // stays.
    const int16_t other = int16_t(derivedKey > 0 ? derivedKey - 12 : derivedKey + 12);
    return std::abs(other) <= 7 ? other : derivedKey;
}

// ---- drum staves ----

namespace {

const DrumMapEntry* song_drum_map()
{
    return reinterpret_cast<const DrumMapEntry*>(song_chunk_owners.drum_map);
}

bool uses_drum_map(const TrackRecord* track) { return track != nullptr && track->track_class == kTrackClassDrum; }

// The first index whose value is the note, or the second while Control is held (the first
// when there is no second).
template <typename Value>
int16_t find_match(int16_t count, int16_t note, Value value, int16_t none)
{
    const bool second = (poll_modifier_keys() & kModCtrl) != 0;
    int16_t found = none;
    for (int16_t i = 0; i < count; ++i) {
        if (value(i) != note)
            continue;
        if (!second || found != none)
            return i;
        // The first hit is only remembered while Control is held, and it is the answer if the loop
        // ends without another.
        found = i;
    }
    return found;
}

}  // namespace

// On a drum track the answer is an index into the song's drum map, 32 when there is no map or no
// match. On other tracks it is the row of drumNotationMap whose first value is the note, 60 when
// there is none. The keyboard is read on the way, so the same note can give another result while
// Control is held.
int16_t drum_entry_for_note(int16_t note, const TrackRecord* track)
{
    if (uses_drum_map(track)) {
        const DrumMapEntry* map = song_drum_map();
        if (map == nullptr)
            return kNoDrumEntry;
        return find_match(kDrumEntries, note, [map](int16_t i) { return int16_t(map[i].outputNote); }, kNoDrumEntry);
    }
    return find_match(128, note, [](int16_t p) { return int16_t(drumNotationMap.pitches[p][0]); }, kNoDrumPitch);
}

// Goes the other way, from entry to note. An entry out of range is clamped, and a drum track
// without a map gets the clamped entry itself back.
int16_t drum_entry_note(int16_t entry, const TrackRecord* track)
{
    if (uses_drum_map(track)) {
        const DrumMapEntry* map = song_drum_map();
        const int16_t e = std::clamp<int16_t>(entry, 0, kDrumEntries - 1);
        return map != nullptr ? int16_t(map[e].outputNote) : e;
    }
    return drumNotationMap.pitches[std::clamp<int16_t>(entry, 0, 127)][0];
}

// A drum track gets its map entry directly. Another track takes two steps: the notation map turns
// the note into a pitch, then the first drum map entry with that input note is the answer. The
// value for none differs too, 32 on a drum track and 127 otherwise.
int16_t drum_input_entry(int16_t note, const TrackRecord* track)
{
    const int16_t found = drum_entry_for_note(note, track);
    if (uses_drum_map(track))
        return found;
    const DrumMapEntry* map = song_drum_map();
    for (int16_t e = 0; map != nullptr && e < kDrumEntries; ++e)
        if (map[e].inputNote == found)
            return e;
    return kNoInputEntry;
}
