#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>
#include "platform/win/dialogs/message_box.h"
#include "score/pitch_spelling.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/tests/symbol_fixture.h"
#include "song/files/drum_map.h"
#include "song/files/song_chunks.h"

namespace scoretest {
namespace {

// Before the preferences are applied the table spells sharp, flat, sharp, sharp, flat.
constexpr std::array<uint8_t, 5> kStartChoices = {1, 0, 1, 1, 0};
constexpr std::array<uint8_t, 5> kAllSharps = {1, 1, 1, 1, 1};
constexpr std::array<uint8_t, 5> kAllFlats = {0, 0, 0, 0, 0};

void use_choices(const std::array<uint8_t, 5>& choices)
{
    std::copy(choices.begin(), choices.end(), scorePrefs.chromaticSpelling);
    build_key_table();
}

TEST(KeyCodes, CodesKeysAndRowsAgree)
{
    struct Case {
        int16_t code, key, row;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{7, 7, 7}, Case{8, 0, 0}, Case{9, -1, 9}, Case{15, -7, 15},
                         Case{16, 0, 0}, Case{-1, 0, 0}}) {
        EXPECT_EQ(key_from_code(c.code), c.key) << "code " << c.code;
        EXPECT_EQ(key_row(c.key), c.row) << "key " << c.key;
    }
}

// Every entry of every row must spell its own pitch class, and the scale tones of a row must
// be seven different letters: a typing slip in a choice table fails here.
TEST(KeyTable, EveryEntrySpellsItsPitchClassAndEachKeyHasSevenLetters)
{
    const ScorePrefs kept = scorePrefs;
    for (const auto& choices : {kStartChoices, kAllSharps, kAllFlats}) {
        use_choices(choices);
        for (int r = 0; r < kKeyRows; ++r) {
            uint8_t letters = 0;
            int tones = 0;
            for (int16_t pc = 0; pc < 12; ++pc) {
                const int16_t e = keyTable[r][pc];
                const int16_t accidental = int16_t(e & 0x7F);
                ASSERT_TRUE(can_spell(pc, accidental)) << "row " << r << " pitch class " << pc;
                if ((e & kScaleTone) != 0) {
                    ++tones;
                    letters = uint8_t(letters | 1u << (staff_step(pc, 5, accidental) % 7));
                }
            }
            EXPECT_EQ(tones, 7) << "row " << r;
            EXPECT_EQ(letters, 0x7F) << "row " << r;
        }
    }
    EXPECT_EQ(spelling_for_key(6, 1), kAccidentalSharp) << "F sharp in G major";
    EXPECT_EQ(spelling_for_key(10, -1), kAccidentalFlat) << "B flat in F major";
    EXPECT_EQ(spelling_for_key(5, 1), -1) << "F is chromatic in G major";
    EXPECT_EQ(spelling_for_key(0, 7), kAccidentalSharp) << "B sharp in C sharp major";
    EXPECT_EQ(spelling_for_key(11, -7), kAccidentalFlat) << "C flat in C flat major";
    scorePrefs = kept;
    build_key_table();
}

// The table as the program starts, before any preferences are applied: a process of its own,
// since every other test builds the table again.
TEST(KeyTableDeathTest, BeforeThePreferencesTheTableSpellsSharpFlatSharpSharpFlat)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool kept = keyTable[0][1] == kAccidentalSharp && keyTable[0][3] == kAccidentalFlat &&
                              keyTable[0][6] == kAccidentalSharp && keyTable[0][8] == kAccidentalSharp &&
                              keyTable[0][10] == kAccidentalFlat && keyTable[9][1] == kAccidentalSharp &&
                              keyTable[9][8] == kAccidentalSharp;   // G sharp in F major, not A flat
            std::exit(kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StaffSteps, LettersOctavesAndTheirCorrections)
{
    struct Case {
        int16_t pitch, accidental, step;
        bool spells;
    };
    const Case cases[] = {
        {60, kAccidentalNatural, 35, true},      // middle C
        {61, kAccidentalSharp, 35, true},        // C sharp
        {61, kAccidentalFlat, 36, true},         // D flat
        {71, kAccidentalFlat, 42, true},         // C flat: the next octave's C
        {70, kAccidentalDoubleFlat, 42, true},   // C double flat as well
        {60, kAccidentalSharp, 34, true},        // B sharp: the octave below's B
        {61, kAccidentalDoubleSharp, 34, true},  // B double sharp
        {62, kAccidentalDoubleSharp, 35, true},  // C double sharp
        {64, kAccidentalFlat, 38, true},         // F flat
        {61, kAccidentalNatural, 0, false},      // no white key
        {62, kAccidentalSharp, 0, false},
        {62, 1, 0, false},                       // no accidental code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(can_spell(int16_t(c.pitch % 12), c.accidental), c.spells) << c.pitch << " with " << c.accidental;
        EXPECT_EQ(staff_step(int16_t(c.pitch % 12), int16_t(c.pitch / 12), c.accidental), c.step)
            << c.pitch << " with " << c.accidental;
    }
}

TEST(ClefBases, EveryClefHasItsTopLineStep)
{
    const int16_t bases[kClefBases] = {45, 33, 26, 19, 39, 37, 43, 59, 52, 45, 38, 45, 35, 41, 31};
    for (uint8_t clef = 0; clef < kClefBases; ++clef)
        EXPECT_EQ(clef_reference(clef), bases[clef]) << "clef " << int(clef);
    EXPECT_EQ(clef_reference(15), 45) << "an unknown clef reads as the treble clef";
}

TEST(ChordAnalysis, Rows)
{
    struct Case {
        std::vector<int16_t> pitches;   // lowest first
        bool recognised;
        uint8_t type;
        int16_t root, key;
    };
    const Case cases[] = {
        {{60, 64, 67}, true, 0, 0, 0},           // C major
        {{64, 67, 72}, true, 0, 0, 0},           // its first inversion
        {{60, 64, 67, 70}, true, 1, 0, -1},      // C7: the key of F
        {{60, 64, 67, 71}, true, 2, 0, 0},       // Cmaj7
        {{60, 64, 66, 67}, true, 0, 0, 1},       // C with F sharp: lydian, G major
        {{57, 60, 64}, true, 3, 9, 1},           // A minor, dorian: G major
        {{57, 60, 64, 66}, true, 3, 9, 0},       // A minor with F sharp: C major
        {{59, 62, 65}, true, 7, 11, 0},          // B diminished
        {{59, 62, 65, 69}, true, 4, 11, 0},      // B half-diminished
        {{59, 62, 65, 68}, true, 5, 11, -3},     // B diminished seventh
        {{60, 65, 67}, true, 6, 0, -1},          // C sus4
        {{48, 62, 67, 70}, true, 6, 0, -1},      // G minor over C: C suspended
        {{60, 63, 64, 67}, true, 0, 0, 0},       // the minor reading is refused over a major third
        {{60, 64, 72}, true, 0, 0, 0},           // two pitch classes: the second table
        {{60, 61, 62}, false, 0, 0, 0},          // a cluster
    };
    for (const Case& c : cases) {
        uint16_t mask = 0;
        for (int16_t p : c.pitches)
            mask = uint16_t(mask | 1u << (p % 12));
        ChordAnalysis record{};
        int16_t key = 99;
        const bool recognised = analyse_chord(&record, mask, &key, c.pitches.front());
        std::string name;
        for (int16_t p : c.pitches)
            name += std::to_string(p) + " ";
        ASSERT_EQ(recognised, c.recognised) << name;
        if (!recognised) {
            EXPECT_EQ(key, 99) << "no key is given for " << name;
            continue;
        }
        EXPECT_EQ(record.type, c.type) << name;
        EXPECT_EQ(record.root, c.root) << name;
        EXPECT_EQ(key, c.key) << name;
        EXPECT_EQ(record.key, c.key) << name;
    }
}

TEST(ChordAnalysis, NearestEnharmonicKey)
{
    struct Case {
        int16_t signature, derived, key;
    };
    for (const Case c : {Case{0, 2, 2}, Case{6, -6, 6}, Case{-6, 5, -7}, Case{-5, 2, 2}, Case{7, -5, 7}, Case{7, -4, -4}})
        EXPECT_EQ(nearest_enharmonic_key(c.signature, c.derived), c.key) << c.signature << " and " << c.derived;
}

// A staff of the fixture with chord columns made by hand, spelled as the layout spells them.
class PitchSpelling : public SymbolTest {
protected:
    void SetUp() override
    {
        SymbolTest::SetUp();
        keptPrefs_ = scorePrefs;
        scorePrefs = builtin_score_prefs();
        keptReference_ = referenceTrackSlot;
        referenceTrackSlot = -1;
        use_choices(kStartChoices);
        staff_ = add_staff();
        events_.reserve(256);
    }
    void TearDown() override
    {
        scorePrefs = keptPrefs_;
        build_key_table();
        referenceTrackSlot = keptReference_;
        plat::win::set_message_box_responder(nullptr);
        SymbolTest::TearDown();
    }

    // A column of notes (lowest first); a display word gives each note an event carrying it.
    ChordSymbol* column(int32_t at, std::initializer_list<int16_t> pitches, uint16_t displayWord = 0)
    {
        auto* chord = static_cast<ChordSymbol*>(add(staff_, 0xC003, at));
        chord->staff = staff_;
        chord->length = 384;
        for (int16_t p : pitches) {
            auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
            note->pitch = uint8_t(p);
            if (displayWord != 0) {
                events_.push_back(EventNode{});
                events_.back().note_attribute = displayWord;
                note->event = &events_.back();
            }
            link_symbol_sorted(note, staff_, at);
        }
        return chord;
    }
    ScoreSymbol* bar_line(int32_t at) { return add(staff_, kSymBarLine, at); }
    // Spells the staff's columns in order under one clef base, as the layout pass does.
    void spell_staff(int16_t keyCode = 0, int16_t clefBase = 45)
    {
        reset_spelling(staff_);
        set_key(keyCode);
        for (ScoreSymbol* s = staff_->next; s != nullptr && symbol_type(s) != kSymEndMark; s = s->next)
            if (symbol_type(s) == kSymChord && static_cast<ChordSymbol*>(s)->groupEnd != nullptr)
                spell_chord(static_cast<ChordSymbol*>(s), clefBase);
    }
    // The shown accidental of every note of the staff, in order.
    std::vector<int> shown() const
    {
        std::vector<int> out;
        for (ScoreSymbol* s = staff_->next; s != nullptr && symbol_type(s) != kSymEndMark; s = s->next)
            if (symbol_type(s) == kSymNote)
                out.push_back(static_cast<NoteSymbol*>(s)->accidental);
        return out;
    }

    StaffRecord* staff_ = nullptr;
    ScorePrefs keptPrefs_{};
    int16_t keptReference_ = -1;
    std::vector<EventNode> events_;
};

TEST_F(PitchSpelling, SinglePitchesInTheirKeys)
{
    struct Case {
        int16_t keyCode, pitch;
        std::array<uint8_t, 5> choices;
        uint8_t accidental;   // shown
        int16_t position;     // under the treble clef
    };
    const Case cases[] = {
        {0, 61, kStartChoices, kAccidentalSharp, 10},       // C sharp at step 35
        {0, 60, kStartChoices, kAccidentalNone, 10},        // C: a scale tone shows nothing
        {15, 71, kStartChoices, kAccidentalNone, 3},        // C flat in 7 flats: the next octave's C
        {15, 59, kStartChoices, kAccidentalNone, 10},       // 59 is a C flat there too
        {15, 60, kStartChoices, kAccidentalNatural, 10},    // C is chromatic there: a natural
        {7, 72, kStartChoices, kAccidentalNone, 4},         // B sharp in 7 sharps, an octave lower
        {1, 66, kStartChoices, kAccidentalNone, 7},         // F sharp in G major
        {1, 65, kStartChoices, kAccidentalNatural, 7},      // F natural there
        {9, 70, kStartChoices, kAccidentalNone, 4},         // B flat in F major
        {9, 68, kAllFlats, kAccidentalFlat, 5},             // A flat when flats are chosen
        {9, 68, kAllSharps, kAccidentalSharp, 6},           // G sharp when sharps are chosen
        {0, 63, kAllSharps, kAccidentalSharp, 9},           // D sharp
        {0, 63, kAllFlats, kAccidentalFlat, 8},             // E flat
        {11, 69, kAllFlats, kAccidentalDoubleFlat, 4},      // 3 flats, flat choice: A as B double flat
    };
    for (const Case& c : cases) {
        clear_staff_symbols(staff_);
        use_choices(c.choices);
        ChordSymbol* chord = column(0, {c.pitch});
        spell_staff(c.keyCode);
        const NoteSymbol* note = notes(chord).front();
        EXPECT_EQ(note->accidental, c.accidental) << "pitch " << c.pitch << " in key code " << c.keyCode;
        EXPECT_EQ(note->step, c.position) << "pitch " << c.pitch << " in key code " << c.keyCode;
    }
}

TEST_F(PitchSpelling, AccidentalModesOverABar)
{
    // G sharp twice, G, | G sharp, G, C, G: shown accidentals by mode.
    struct Case {
        uint8_t mode;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {0, {4, 0, 6, 4, 6, 6, 6}},   // every note, naturals too, but a direct repeat
        {1, {4, 4, 6, 4, 6, 0, 0}},   // every G sharp of the bar repeats its sharp
        {2, {4, 0, 6, 4, 6, 0, 0}},   // a sign in force is not repeated; a new bar shows it again
        {3, {4, 0, 6, 4, 6, 0, 0}},   // as mode 2
    };
    use_choices(kAllSharps);
    column(0, {68});
    column(384, {68});
    column(768, {67});
    ScoreSymbol* bar = bar_line(1536);
    ChordSymbol* second = column(1536, {68});
    ASSERT_EQ(second->prev, bar) << "the bar line comes before the bar's first column";
    column(1920, {67});
    column(2304, {60});
    column(2688, {67});
    for (const Case& c : cases) {
        scorePrefs.accidentalMode = c.mode;
        spell_staff();
        EXPECT_EQ(shown(), c.shown) << "mode " << int(c.mode);
    }
}

TEST_F(PitchSpelling, TheChordAroundANoteChoosesItsKey)
{
    use_choices(kAllFlats);
    scorePrefs.accidentalMode = 1;
    ChordSymbol* d = column(0, {62, 66, 69});           // D major: F sharp, not G flat
    ChordSymbol* cluster = column(384, {60, 61, 62});   // not a chord: D major stays
    bar_line(1536);
    ChordSymbol* two = column(1536, {62, 66});          // two notes are never analysed
    ChordSymbol* again = column(1920, {62, 66, 69});
    spell_staff();
    EXPECT_EQ(notes(d)[1]->accidental, kAccidentalSharp);
    EXPECT_EQ(notes(d)[1]->step, 7);
    EXPECT_EQ(notes(cluster)[1]->accidental, kAccidentalSharp) << "C sharp in the kept key of D";
    EXPECT_EQ(notes(two)[1]->accidental, kAccidentalFlat) << "the bar starts in C: G flat";
    EXPECT_EQ(notes(two)[1]->step, 6);
    EXPECT_EQ(notes(again)[1]->accidental, kAccidentalSharp);
    // With the chord track loaded the signature key spells every chord.
    referenceTrackSlot = 5;
    spell_staff();
    EXPECT_EQ(notes(d)[1]->accidental, kAccidentalFlat);
    staff_->extra = kStaffDrumMap;
    spell_staff();
    EXPECT_EQ(notes(d)[1]->accidental, kAccidentalSharp) << "a drum staff still analyses its chords";
}

TEST_F(PitchSpelling, SemitoneNeighboursTakeDifferentLetters)
{
    use_choices(kAllFlats);
    ChordSymbol* below = column(0, {62, 63});   // D, E flat
    ChordSymbol* above = column(384, {63, 64}); // D sharp, E
    use_choices(kAllSharps);
    spell_staff();
    // Sharps chosen: D sharp; E above it keeps it a sharp; D below makes it a flat.
    EXPECT_EQ(notes(below)[1]->accidental, kAccidentalFlat);
    EXPECT_EQ(notes(below)[1]->step, 8);
    EXPECT_EQ(notes(above)[0]->accidental, kAccidentalSharp);
    use_choices(kAllFlats);
    spell_staff();
    EXPECT_EQ(notes(below)[1]->accidental, kAccidentalFlat);
    EXPECT_EQ(notes(above)[0]->accidental, kAccidentalSharp) << "E above makes E flat a D sharp";
    EXPECT_EQ(notes(above)[0]->step, 9);
}

TEST_F(PitchSpelling, ForcedHiddenAndAlwaysShownAccidentals)
{
    struct Case {
        int16_t pitch;
        uint16_t displayWord;
        uint16_t symbolFlags;
        uint8_t accidental;
        int16_t position;
    };
    const Case cases[] = {
        {61, 2, 0, kAccidentalFlat, 9},             // forced flat: D flat
        {60, 1, 0, kAccidentalSharp, 11},           // forced sharp: B sharp
        {62, 1, 0, kAccidentalNone, 9},             // D cannot take a sharp: natural, as the key has it
        {62, 3, 0, kAccidentalDoubleSharp, 10},     // forced double sharp: C double sharp
        {63, 3, 0, kAccidentalSharp, 9},            // no double sharp: D sharp
        {64, 2, 0, kAccidentalFlat, 7},             // F flat
        {62, 4, 0, kAccidentalDoubleFlat, 8},       // E double flat
        {61, 0x200, 0, kAccidentalNone, 10},        // hidden: placed, not shown
        {60, 0, 0x2000, kAccidentalNatural, 10},    // always shown: a natural on C
        {61, 5, 0, kAccidentalSharp, 10},           // kinds above 4 force nothing
    };
    scorePrefs.accidentalMode = 2;
    for (const Case& c : cases) {
        clear_staff_symbols(staff_);
        events_.clear();
        ChordSymbol* chord = column(0, {c.pitch}, uint16_t(c.displayWord | 0x8000));
        NoteSymbol* note = notes(chord).front();
        note->flags = uint16_t(note->flags | c.symbolFlags);
        spell_staff();
        EXPECT_EQ(note->accidental, c.accidental) << c.pitch << " word " << c.displayWord;
        EXPECT_EQ(note->step, c.position) << c.pitch << " word " << c.displayWord;
    }
}

TEST_F(PitchSpelling, HiddenSignsStillCountInTheBar)
{
    scorePrefs.accidentalMode = 2;
    column(0, {61}, 0x200);   // a hidden C sharp
    column(384, {61});
    spell_staff();
    EXPECT_EQ(shown(), (std::vector<int>{0, 0})) << "the sharp is in force though not drawn";
}

TEST_F(PitchSpelling, AOneLineStaffPlacesNotesAtThreeFourOrFive)
{
    staff_->settings->displayWord = 0x4000;
    staff_->settings->displayOptions[0] = 60;
    staff_->settings->displayOptions[1] = 72;
    ChordSymbol* chord = column(0, {40, 59, 60, 61, 72, 73, 100});
    spell_staff();
    std::vector<int> positions, signs;
    for (const NoteSymbol* n : notes(chord)) {
        positions.push_back(n->step);
        signs.push_back(n->accidental);
    }
    EXPECT_EQ(positions, (std::vector<int>{5, 5, 4, 4, 4, 3, 3}));
    EXPECT_EQ(signs, (std::vector<int>(7, 0)));
}

TEST_F(PitchSpelling, OctaveShiftsTiesAndClefChanges)
{
    ChordSymbol* first = column(0, {61});
    ChordSymbol* tied = column(384, {61});
    ChordSymbol* late = column(1536, {61});
    notes(tied).front()->noteFlags = kNoteTieContinuation | kNoteDisplacedHead;
    notes(tied).front()->autoAccidentalDistance = 3;
    auto* shift = static_cast<OctaveShiftSymbol*>(add(staff_, kSymOctaveShift, 0));
    shift->kind = 0;   // written an octave lower
    shift->length = 1000;

    reset_spelling(staff_);
    set_key(0);
    set_octave_shift(shift);
    spell_chord(first, 45);
    EXPECT_EQ(notes(first).front()->step, 17) << "an octave lower under the shift";
    EXPECT_EQ(notes(first).front()->accidental, kAccidentalSharp);
    // The tied note takes its note's place, shown as the clef moved by 12 steps.
    spell_chord(tied, 33);
    EXPECT_EQ(notes(tied).front()->step, 5);
    EXPECT_EQ(notes(tied).front()->accidental, kAccidentalNone);
    EXPECT_EQ(notes(tied).front()->noteFlags & kNoteDisplacedHead, 0);
    EXPECT_EQ(notes(tied).front()->autoAccidentalDistance, 0);
    spell_chord(late, 45);
    EXPECT_EQ(notes(late).front()->step, 10) << "the shift ended at 1000";

    // Kinds 1 to 3.
    const int16_t added[4] = {7, 14, -7, -14};
    for (uint8_t kind = 1; kind < 4; ++kind) {
        shift->kind = kind;
        reset_spelling(staff_);
        set_octave_shift(shift);
        spell_chord(first, 45);
        EXPECT_EQ(notes(first).front()->step, 10 + added[kind]) << "kind " << int(kind);
    }
}

TEST_F(PitchSpelling, ANewKeySetsTheChordKeyOnlyWhileItIsStillC)
{
    reset_spelling(staff_);
    set_key(2);
    EXPECT_EQ(spellingState.signatureKey, 2);
    EXPECT_EQ(spellingState.chordKey, 2);
    set_key(9);
    EXPECT_EQ(spellingState.signatureKey, -1);
    EXPECT_EQ(spellingState.chordKey, 2) << "kept until the next bar";
    const SpellingContext context{staff_, 11, nullptr};
    set_spelling_context(&context);
    EXPECT_EQ(spellingState.signatureKey, -3);
    EXPECT_EQ(spellingState.chordKey, -3);
    EXPECT_EQ(spellingState.octaveShiftEnd, 0);
}

TEST_F(PitchSpelling, StaffPositionOfAPitchReadsTheContextThere)
{
    auto* key = static_cast<KeySymbol*>(add(staff_, kSymKey, 768));
    key->key = -2;   // B flat and E flat
    auto* clef = static_cast<ClefSymbol*>(add(staff_, kSymClef, 3072));
    clef->clef = 4;  // alto
    use_choices(kAllSharps);
    struct Case {
        int32_t tick;
        int16_t pitch, position;
    };
    const Case cases[] = {
        {0, 77, 0},       // the treble clef's top line
        {0, 63, 9},       // D sharp, sharps chosen
        {1000, 63, 8},    // E flat in the key of two flats
        {1000, 60, 10},
        {4000, 60, 4},    // middle C on the alto clef's middle line
    };
    for (const Case& c : cases)
        EXPECT_EQ(staff_position_of_pitch(staff_, c.tick, c.pitch), c.position) << c.pitch << " at " << c.tick;
    staff_->defaultClef = 1;
    EXPECT_EQ(staff_position_of_pitch(staff_, 0, 57), 0) << "the bass clef's top line";
    staff_->flags = uint16_t(staff_->flags | kStaffTablature);
    EXPECT_EQ(staff_position_of_pitch(staff_, 4000, 77), 0) << "a tablature staff reads 45";
    // The staff's default key is a key code.
    staff_->flags = uint16_t(staff_->flags & ~kStaffTablature);
    staff_->defaultClef = 0;
    staff_->defaultKey = 15;
    EXPECT_EQ(staff_position_of_pitch(staff_, 0, 71), 3) << "C flat in 7 flats";
}

TEST_F(PitchSpelling, AColumnWithoutNotesIsAFatalError)
{
    std::string said;
    plat::win::set_message_box_responder([&said](const plat::win::MessageBoxRequest& r) {
        said = r.text;
        return 1;
    });
    auto* chord = static_cast<ChordSymbol*>(add(staff_, 0xC003, 0));
    chord->staff = staff_;
    reset_spelling(staff_);
    try {
        spell_chord(chord, 45);
        FAIL() << "no error";
    } catch (const ScoreFatalError& e) {
        EXPECT_EQ(e.code, 4);
    }
    EXPECT_NE(said.find('4'), std::string::npos) << said;
    window_.flags = 0;
}

class DrumLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        keptMap_ = song_chunk_owners.drum_map;
        keptNotation_ = drumNotationMap;
        reset_drum_map(map_, true, "Drum");
        song_chunk_owners.drum_map = reinterpret_cast<uint8_t*>(map_);
        drum_.track_class = kTrackClassDrum;
        plain_.track_class = 1;
        for (int p = 0; p < 128; ++p)
            drumNotationMap.pitches[p][0] = uint8_t(p);
        key_modifiers = 0;
    }
    void TearDown() override
    {
        song_chunk_owners.drum_map = keptMap_;
        drumNotationMap = keptNotation_;
        key_modifiers = 0;
    }
    DrumMapEntry map_[kDrumInstruments]{};
    TrackRecord drum_{}, plain_{};
    uint8_t* keptMap_ = nullptr;
    DrumNotationMap keptNotation_{};
};

TEST_F(DrumLookups, EntriesNotesAndInputEntries)
{
    // Entry i plays and is keyed by 99 - i; entries 3 and 10 play 80 before entry 19 does,
    // entry 5 is keyed by 38. Pitches show themselves but 70 and 90 (38), 38 (20), 20 (21).
    map_[3].outputNote = 80;
    map_[10].outputNote = 80;
    map_[5].inputNote = 38;
    drumNotationMap.pitches[70][0] = 38;
    drumNotationMap.pitches[90][0] = 38;
    drumNotationMap.pitches[38][0] = 20;
    drumNotationMap.pitches[20][0] = 21;
    struct Case {
        int16_t ctrl, note;
        const TrackRecord* track;
        int16_t entry, input;
    };
    const Case cases[] = {
        {0, 90, &drum_, 9, 9},      // 99 - 9
        {0, 80, &drum_, 3, 3},
        {1, 80, &drum_, 10, 10},    // Control: the second
        {1, 90, &drum_, 9, 9},      // no second: the first
        {0, 20, &drum_, 32, 32},    // none
        {0, 38, &plain_, 70, 29},   // 70 shows 38; entry 29 is keyed by 70
        {1, 38, &plain_, 90, 9},    // Control: 90, entry 9's key
        {0, 20, &plain_, 38, 5},    // 38 shows 20; entry 5 is keyed by 38 before entry 61
        {0, 21, &plain_, 20, 127},  // 20 shows 21; no entry is keyed by 20
        {0, 128, &plain_, 60, 39},  // nothing shows it: 60
    };
    for (const Case& c : cases) {
        key_modifiers = c.ctrl;
        EXPECT_EQ(drum_entry_for_note(c.note, c.track), c.entry) << c.note << " ctrl " << c.ctrl;
        EXPECT_EQ(drum_input_entry(c.note, c.track), c.input) << c.note << " ctrl " << c.ctrl;
    }
    key_modifiers = 0;
    EXPECT_EQ(drum_entry_note(9, &drum_), 90);
    EXPECT_EQ(drum_entry_note(-4, &drum_), 99) << "clamped to entry 0";
    EXPECT_EQ(drum_entry_note(200, &drum_), 36) << "clamped to entry 63";
    EXPECT_EQ(drum_entry_note(70, &plain_), 38);
}

}  // namespace
}  // namespace scoretest
