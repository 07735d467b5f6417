#include <utility>
#include "editors/parteditor/editor_tables.h"
#include "score/pitch_spelling.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/symbol_placement.h"
#include "score/tests/symbol_fixture.h"

namespace scoretest {
namespace {

using StaffChain = SymbolTest;

TEST_F(StaffChain, PitchAtReadsTheClefTheKeyAndTheTransposition)
{
    StaffRecord* staff = add_staff();
    const int16_t s = staff->lineSpacing;   // one staff step
    struct Case {
        int16_t y;
        uint8_t clef;
        int8_t key;
        int8_t transposition;
        int16_t pitch;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 77},                 // treble: F on the top line
        {int16_t(-s), 0, 0, 0, 79},       // the space above: G
        {int16_t(s), 0, 0, 0, 76},        // the space below: E
        {int16_t(8 * s), 0, 0, 0, 64},    // the bottom line: E
        {int16_t(2 * s), 0, 0, 0, 74},    // D
        {int16_t(-60 * s), 0, 0, 0, 127}, // past the top: 127
        {int16_t(-60 * s), 0, 0, 12, 127},// clamped, without transposition
        {int16_t(400 * s), 0, 0, 0, 0},   // below the scale table: the bottom
        {0, 1, 0, 0, 57},                 // bass: A on the top line
        {0, 0, 1, 0, 78},                 // G major: F sharp
        {int16_t(s), 0, -1, 0, 76},       // F major leaves E
        {0, 0, 0, 12, 65},                // shown an octave up: an octave lower
        {int16_t(s / 2), 0, 0, 0, 76},    // half a step below the line: one semitone down
        {int16_t(-s / 2), 0, 0, 0, 78},   // half a step above: one up
        {int16_t(s / 4), 0, 0, 0, 77},    // less than half a step: the line
    };
    for (const Case& c : cases) {
        staff->defaultClef = c.clef;
        staff->defaultKey = uint8_t(c.key);
        staff->transposition = c.transposition;
        EXPECT_EQ(pitch_at(c.y, 0, staff), c.pitch) << "y " << c.y << " clef " << int(c.clef) << " key " << int(c.key);
    }
}

TEST_F(StaffChain, CtrlKeepsThePitchOnTheStepUnlessTheDrumMapIsInUse)
{
    StaffRecord* staff = add_staff();
    const int16_t half = int16_t(staff->lineSpacing / 2);
    key_modifiers = 1;   // Ctrl, as the key handling read it
    EXPECT_EQ(pitch_at(half, 0, staff), 77);
    staff->extra = kStaffDrumMap;
    EXPECT_EQ(pitch_at(half, 0, staff), 76);
}

TEST_F(StaffChain, AnOctaveShiftAndAClefChangeApplyFromTheirPosition)
{
    StaffRecord* staff = add_staff();
    auto* shift = static_cast<OctaveShiftSymbol*>(add(staff, kSymOctaveShift, 768));
    shift->kind = 0;
    shift->length = 768;
    auto* clef = static_cast<ClefSymbol*>(add(staff, kSymClef, 3072));
    clef->clef = 1;
    EXPECT_EQ(pitch_at(0, 0, staff), 77);
    EXPECT_EQ(pitch_at(0, 1000, staff), 89);
    EXPECT_EQ(pitch_at(0, 2000, staff), 77);   // the shift ended
    EXPECT_EQ(pitch_at(0, 4000, staff), 57);
}

TEST(ApplyKey, RaisesAndLowersTheNaturalsOfTheKey)
{
    struct Case {
        int16_t pitch, key, result;
    };
    for (const Case c : {Case{65, 0, 65}, Case{65, 1, 66}, Case{60, 1, 60}, Case{60, 2, 61}, Case{71, -1, 70},
                         Case{64, -1, 64}, Case{64, -2, 63}, Case{71, 7, 72}, Case{65, -7, 64}, Case{77, 16, 77}})
        EXPECT_EQ(apply_key(c.pitch, c.key), c.result) << c.pitch << " in " << c.key;
}

// A beam group of chords on a staff; each chord's notes at the given steps below the top line.
struct Group {
    std::vector<ChordSymbol*> chords;
};

class StemPass : public SymbolTest {
protected:
    Group group(StaffRecord* staff, std::initializer_list<std::vector<int16_t>> columns)
    {
        Group g;
        int32_t at = 0;
        for (const std::vector<int16_t>& steps : columns) {
            auto* chord = static_cast<ChordSymbol*>(add(staff, 0xC003, at));
            chord->staff = staff;
            chord->voiceCount = 1;
            chord->length = 192;
            for (int16_t step : steps) {
                auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
                note->step = step;
                note->pitch = uint8_t(77 - step);
                link_symbol_sorted(note, staff, at);
            }
            if (!g.chords.empty())
                g.chords.back()->beamNext = chord;
            g.chords.push_back(chord);
            at += 192;
        }
        g.chords.front()->chordFlags |= kChordBeamStart;
        return g;
    }
};

TEST_F(StemPass, TheStaffAndTheNotesChooseTheStemDirection)
{
    StaffRecord* staff = add_staff();
    staff->stemFlags = kStaffStemsFollow;
    Group middle = group(staff, {{4}, {4, 4}});
    stem_pass(middle.chords[0]);
    for (ChordSymbol* c : middle.chords)
        EXPECT_EQ(c->chordFlags & kChordStemsUp, 0) << "middle line: stems down";
    clear_staff_symbols(staff);
    Group low = group(staff, {{6}, {7, 8}});
    stem_pass(low.chords[0]);
    for (ChordSymbol* c : low.chords) {
        EXPECT_NE(c->chordFlags & kChordStemsUp, 0) << "below the middle line: stems up";
        EXPECT_EQ(c->chordFlags & kChordChanged, 0);
    }
    // A staff that does not follow the notes keeps its stems down, and marks the group.
    staff->stemFlags = 0;
    stem_pass(low.chords[0]);
    EXPECT_EQ(low.chords[0]->chordFlags & kChordStemsUp, 0);
    EXPECT_NE(low.chords[0]->chordFlags & kChordChanged, 0);
    // A whole-bar chord stems down whatever the staff says.
    staff->stemFlags = kStaffStemsUp;
    low.chords[0]->length = 1536;
    stem_pass(low.chords[0]);
    EXPECT_EQ(low.chords[0]->chordFlags & kChordStemsUp, 0);
}

TEST_F(StemPass, ManualStemsAndTieSides)
{
    StaffRecord* staff = add_staff();
    Group g = group(staff, {{2}});
    EventNode event{};
    event.note_attribute = 0x10;   // stem up by hand
    auto* note = static_cast<NoteSymbol*>(g.chords[0]->next);
    note->event = &event;
    stem_pass(g.chords[0]);
    EXPECT_NE(g.chords[0]->chordFlags & kChordStemsUp, 0);
    EXPECT_EQ(note->noteFlags & kNoteTieSide, 0);     // rule 0: ties below
    // A note's own tie byte wins.
    note->tieByte = 1;
    stem_pass(g.chords[0]);
    EXPECT_NE(note->noteFlags & kNoteTieSide, 0);
}

TEST_F(StemPass, ChordNotesAreSortedByStaffSlotThenPitch)
{
    StaffRecord* staff = add_staff();
    Group g = group(staff, {{1, 5, 3}});
    stem_pass(g.chords[0]);
    std::vector<int> pitches;
    for (ScoreSymbol* s = g.chords[0]->next; s != nullptr && symbol_type(s) == kSymNote; s = s->next)
        pitches.push_back(static_cast<NoteSymbol*>(s)->pitch);
    EXPECT_EQ(pitches, (std::vector<int>{72, 74, 76}));
    EXPECT_EQ(g.chords[0]->groupEnd, g.chords[0]->next->next->next);
}

TEST_F(StaffChain, TheStaffPassDropsARepeatedKeyAndFillsAnAutomaticOne)
{
    StaffRecord* staff = add_staff();
    auto* first = static_cast<KeySymbol*>(add(staff, kSymKey, 0));
    first->key = 2;
    auto* same = static_cast<KeySymbol*>(add(staff, kSymKey, 1536));
    same->key = 2;
    auto* automatic = static_cast<KeySymbol*>(add(staff, kSymKey | kKeyAutomatic, 3072));
    automatic->key = -5;
    staff_pass(staff, 0, 1536 * 8, 1);
    std::vector<int8_t> keys;
    for (ScoreSymbol* s = staff->next; s != nullptr; s = s->next)
        if (symbol_type(s) == kSymKey)
            keys.push_back(static_cast<KeySymbol*>(s)->key);
    EXPECT_EQ(keys, (std::vector<int8_t>{2, 2}));
    EXPECT_EQ(automatic->key, 2);
    EXPECT_EQ(first->previousKey, kNoKey);
}

// The staff pass counts the column-offset symbols it meets, those naming chords apart from
// those naming grace chords: over the whole shown range afresh, over a part of it adding on.
TEST_F(StaffChain, TheStaffPassCountsTheColumnOffsetsItMeets)
{
    StaffRecord* staff = add_staff();
    window_.partMask = 1;
    window_.rightTick = 1536 * 4;
    using Shift = std::pair<int32_t, uint8_t>;
    for (const auto [at, named] : {Shift{0, kSymChord}, Shift{384, kSymGraceChord}, Shift{1536, kSymChord},
                                   Shift{1536, kSymRest}, Shift{1536 * 6, kSymChord}}) {
        auto* shift = static_cast<ColumnShiftSymbol*>(add(staff, kSymColumnShift, at));
        shift->namedType = named;
    }
    window_.chordShiftCount = 7;
    window_.graceShiftCount = 7;
    staff_pass(staff, 0, window_.rightTick, 1);
    EXPECT_EQ(window_.chordShiftCount, 2) << "none beyond the range, none naming another type";
    EXPECT_EQ(window_.graceShiftCount, 1);
    staff_pass(staff, 1536, window_.rightTick, 1);
    EXPECT_EQ(window_.chordShiftCount, 3);
    EXPECT_EQ(window_.graceShiftCount, 1);
    staff_pass(staff, 0, window_.rightTick, 1);
    EXPECT_EQ(window_.chordShiftCount, 2);
    window_.partMask = 3;
    staff_pass(staff, 0, window_.rightTick, 1);
    EXPECT_EQ(window_.chordShiftCount, 4) << "a pass over some parts adds on";
}

TEST_F(StaffChain, WalksSkipHiddenStavesAndEndAtTheFirstAnswer)
{
    StaffRecord* a = add_staff(0);
    StaffRecord* b = add_staff(1);
    add(a, 10, 100);
    add(a, 5, 200);
    add(b, 10, 300);
    static std::vector<int32_t> seen;
    seen.clear();
    const auto note = [](ScoreSymbol* s, void*) -> int16_t {
        seen.push_back(s->position);
        return 1;
    };
    b->flags |= kSymbolHidden;
    EXPECT_EQ(for_each_symbol(note, nullptr), 1);
    // Each line's symbols up to its boundary: the closing chord and the end mark's boundary.
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 200, kScoreEnd}));
    b->flags = uint16_t(b->flags & ~kSymbolHidden);
    seen.clear();
    EXPECT_EQ(for_each_keyed_symbol(10, note, nullptr), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 300}));
    // The first positive answer: a bar line's, or a staff's after its symbols.
    const auto bar = [](ScoreSymbol* s, void*) -> int16_t {
        return symbol_type(s) == kSymBarLine ? 7 : symbol_type(s) == kSymStaff ? 9 : 0;
    };
    EXPECT_EQ(for_each_symbol_then_staff(bar, nullptr, nullptr), 7);
    const auto second = [](StaffRecord* s, void*) -> int16_t { return s->track == 1 ? 1 : 0; };
    EXPECT_EQ(for_each_symbol_then_staff(bar, second, nullptr), 9);
    EXPECT_EQ(for_each_symbol_filtered(bar, second, nullptr, nullptr), 0);
}

TEST_F(StaffChain, RebuildNumbersSystemsAndKeepsTheChainWalkable)
{
    window_.staffCount = 2;
    StaffRecord* a = add_staff();
    StaffRecord* b = add_staff();
    StaffRecord* c = add_staff();
    StaffRecord* d = add_staff();
    ASSERT_EQ(rebuild_staff_chain(), 1);
    EXPECT_EQ(a->systemFirst, a);
    EXPECT_EQ(b->systemLast, b);
    EXPECT_EQ(c->systemFirst, c);
    EXPECT_EQ(d->index, 2);
    EXPECT_EQ(a->flags & kStaffContinuation, 0);
    EXPECT_NE(c->flags & kStaffContinuation, 0);
    EXPECT_EQ(staff_distance(a, d), 3);
    EXPECT_EQ(staff_distance(d, b), -2);
    EXPECT_EQ(staff_chain_step(d, -3), a);
    b->flags |= kSymbolHidden;
    EXPECT_EQ(visible_staff_step(a, 1), c);
    EXPECT_EQ(visible_staff_distance(a, d), 2);
    EXPECT_EQ(staff_like(d), d);   // b, the first with its number, is hidden
    int16_t count = 0;
    for_each_staff([](StaffRecord*, void* n) -> int16_t { return int16_t(++*static_cast<int16_t*>(n) < 2); }, &count);
    EXPECT_EQ(count, 2);
    StaffRecord* fresh = new_system(d);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->index, 1);
    EXPECT_NE(fresh->flags & kStaffContinuation, 0);
    EXPECT_EQ(fresh->nextStaff->systemLast, fresh->nextStaff);
}

TEST_F(StaffChain, EveryScoreSwitchOfTheTrackAndItsSettingsSetsItsDisplayBit)
{
    StaffRecord* staff = add_staff();
    struct Case {
        uint8_t b47, b48, b69, b77;
        uint16_t settingsFlags;
        uint16_t display;
    };
    for (const Case& c : {Case{0x40, 0, 0, 0, 0, 0x1000}, Case{0x80, 0, 0, 0, 0, 0x800}, Case{0, 0x80, 0, 0, 0, 0x200},
                          Case{0, 0, 0x01, 0, 0, 0x100}, Case{0, 0, 0, 0x01, 0, 0x400}, Case{0, 0, 0, 0x02, 0, 0x2000},
                          Case{0, 0, 0, 0x04, 0, 0x40}, Case{0, 0, 0, 0x20, 0, 0x80},
                          // Bits that are not score switches show nothing: the part mark,
                          // the new-settings mark, the split point.
                          Case{0x20, 0x3C, 0x02, 0x10, 0, 0}, Case{0, 0, 0, 0, 0x001, 0x8000},
                          Case{0, 0, 0, 0, 0x002, 0x4000}, Case{0, 0, 0, 0, 0x010, 0x20}, Case{0, 0, 0, 0, 0x020, 0x10},
                          Case{0, 0, 0, 0, 0x040, 0x8}, Case{0, 0, 0, 0, 0x080, 0x2}, Case{0, 0, 0, 0, 0x100, 0x4},
                          Case{0, 0, 0, 0, 0x200, 0x1}, Case{0, 0, 0, 0, kStaffSettingsOwnEndBarLines, 0},
                          Case{0xC0, 0x80, 0x01, 0x27, 0x3F3, 0xFFFF}}) {
        TrackRecord track{};
        track.setting_47 = c.b47;
        track.setting_48 = c.b48;
        track.flags69 = c.b69;
        track.setting_77 = c.b77;
        staff->settings->flags = c.settingsFlags;
        staff->displayFlags = 0xFFFF;
        transfer_staff_settings(staff, &track);
        EXPECT_EQ(staff->displayFlags, c.display) << std::hex << int(c.b47) << " " << int(c.b48) << " " << int(c.b69)
                                                  << " " << int(c.b77) << " " << c.settingsFlags;
    }
}

TEST_F(StaffChain, DrumTrackHeadsComeFromTheDrumMapAndTablatureHeadsAreFrets)
{
    EditorTables tables{};
    EditorTables* kept = editor_tables;
    editor_tables = &tables;
    tables.drumMap[5].settings = 0x31;    // head group 3, voice 1
    tables.drumMap[63].settings = 0x70;
    StaffRecord* drums = add_staff(0);
    TrackRecord track{};
    track.track_class = kTrackClassDrum;
    transfer_staff_settings(drums, &track);
    ASSERT_NE(drums->extra & kStaffDrumMap, 0);
    StaffRecord* tab = add_staff(1);
    tab->flags |= kStaffTablature;
    tab->settings->lineCount = 6;
    one_system();
    struct Case {
        StaffRecord* staff;
        uint8_t pitch;
        int head;
    };
    std::vector<NoteSymbol*> notes;
    const std::vector<Case> cases{{drums, 5, 5}, {drums, 100, 9}, {drums, 0, 2},
                                  // Standard tuning: the highest string the pitch reaches;
                                  // below the lowest string a plain note.
                                  {tab, 67, 103}, {tab, 64, 100}, {tab, 52, 102}, {tab, 30, 2}};
    int32_t at = 0;
    for (const Case& c : cases) {
        auto* note = static_cast<NoteSymbol*>(add(c.staff, 0xC001, at += 96));
        note->pitch = c.pitch;
        notes.push_back(note);
    }
    staff_pass(drums, 0, 1536 * 8, 3);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(notes[i]->head, cases[i].head) << "pitch " << int(cases[i].pitch);
    // Without the drum map the same staff shows plain heads again.
    transfer_staff_settings(drums, &(track = TrackRecord{}));
    notes[0]->head = 0;
    staff_pass(drums, 0, 1536 * 8, 1);
    EXPECT_EQ(notes[0]->head, 2);
    editor_tables = kept;
}

TEST_F(StaffChain, PercussiveProgramsShowCrossHeadsOnTheFirstStaffOfTheirPart)
{
    forget_slot_note_display(3);
    make_slot_note_display(3, 10);
    EXPECT_FALSE(slot_cross_heads(3, 0));
    // A record once made stays until the slot is let go.
    make_slot_note_display(3, 116);
    EXPECT_FALSE(slot_cross_heads(3, 0));
    forget_slot_note_display(3);
    EXPECT_FALSE(slot_cross_heads(3, 0)) << "no record, no cross heads";
    make_slot_note_display(3, 114);
    EXPECT_TRUE(slot_cross_heads(3, 0));
    EXPECT_FALSE(slot_cross_heads(3, 1));
    StaffRecord* staff = add_staff(3);
    auto* chord = static_cast<ChordSymbol*>(add(staff, 0xC003, 0));
    chord->staff = staff;
    auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
    link_symbol_sorted(note, staff, 0);
    add(staff, 0xC003, 768);
    staff_pass(staff, 0, 1536, 1u << 3);
    EXPECT_NE(note->noteFlags & kNoteCrossHead, 0);
    EXPECT_EQ(note->head, 21);
    EXPECT_NE(chord->flags & kChordCrossHeads, 0);
    EXPECT_EQ(chord->chordFlags & kChordSmall, 0) << "cross heads do not make the chord small";
    forget_slot_note_display(3);
}

// A note's head shows the value of the piece it stands for: the pieces of one long note tied
// over bar lines and beats each show their own; a note not cut yet shows its event's length.
TEST_F(StaffChain, ANoteHeadShowsTheValueOfItsPiece)
{
    StaffRecord* staff = add_staff();
    EventNode event{};
    event.flags = kNodeHasLength;
    event.length = 3072;
    auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
    link_symbol_sorted(note, staff, 0);
    note->event = &event;
    const std::pair<int32_t, uint8_t> cases[] = {{1536, 0}, {768, 1}, {1152, 1}, {512, 1}, {384, 2}, {192, 2}, {0, 0}};
    for (const auto& [length, head] : cases) {
        note->head = kHeadUnchosen;
        note->length = length;
        EXPECT_EQ(note_head_index(staff, note, 60), head) << length;
    }
    event.length = 384;
    note->length = 0;
    EXPECT_EQ(note_head_index(staff, note, 60), 2);
    note->event = nullptr;
}

TEST_F(StaffChain, ChordsWithNotesTakeTheReferenceOfTheClefInForce)
{
    StaffRecord* staff = add_staff();
    auto chord_at = [&](int32_t at, bool withNote) {
        auto* chord = static_cast<ChordSymbol*>(add(staff, 0xC003, at));
        chord->staff = staff;
        chord->reference = -1;
        if (withNote)
            link_symbol_sorted(new_symbol(0xC001), staff, at);
        return chord;
    };
    ChordSymbol* treble = chord_at(0, true);
    ChordSymbol* empty = chord_at(192, false);
    static_cast<ClefSymbol*>(add(staff, kSymClef, 384))->clef = 1;
    ChordSymbol* bass = chord_at(576, true);
    ChordSymbol* last = chord_at(768, true);
    staff_pass(staff, 0, 1536, 1);
    EXPECT_EQ(treble->reference, clef_reference(0));
    EXPECT_EQ(empty->reference, -1) << "a chord without notes";
    EXPECT_EQ(bass->reference, clef_reference(1));
    EXPECT_EQ(last->reference, clef_reference(1)) << "the range's last chord is one as any other";
    staff->flags |= kStaffTablature;
    staff_pass(staff, 0, 1536, 1);
    EXPECT_EQ(bass->reference, kTabReference);
}


// The pass spells the chords in order under the key and clef in force, and gives the notes the
// interpretation made their heads.
TEST_F(StaffChain, ThePassSpellsTheChordsUnderTheKeyAndClefInForce)
{
    StaffRecord* staff = add_staff();
    static_cast<KeySymbol*>(add(staff, kSymKey, 0))->key = 1;   // G major
    auto chord_at = [&](int32_t at, int16_t pitch) {
        auto* chord = static_cast<ChordSymbol*>(add(staff, 0xC003, at));
        chord->staff = staff;
        auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
        note->pitch = pitch;
        note->head = kHeadUnchosen;
        link_symbol_sorted(note, staff, at);
        return note;
    };
    NoteSymbol* fSharp = chord_at(0, 66);
    NoteSymbol* c = chord_at(192, 60);
    static_cast<ClefSymbol*>(add(staff, kSymClef, 384))->clef = 1;
    NoteSymbol* bassC = chord_at(576, 60);
    add(staff, 0xC003, 768);
    staff_pass(staff, 0, 1536, 1);
    EXPECT_EQ(fSharp->step, 7) << "F on the first space";
    EXPECT_EQ(fSharp->accidental, 0) << "the key's sharp";
    EXPECT_EQ(c->step, 10) << "middle C below the treble staff";
    EXPECT_EQ(bassC->step, -2) << "middle C above the bass staff";
    for (const NoteSymbol* n : {fSharp, c, bassC})
        EXPECT_EQ(n->head, 2) << "a filled head in place of none";
}

// A clef carried over a line break: the next line starts with the automatic line-start copy
// of the clef in force, which the pass keeps and makes current there, so a clef equal to it
// later in that line is dropped and the line's chords read the carried clef.
TEST_F(StaffChain, AClefCarriedIntoTheNextLineHoldsThere)
{
    StaffRecord* first = add_staff(0, 0, 1536 * 4);
    StaffRecord* second = add_staff(0, 1536 * 4, 1536 * 8);
    second->flags |= kStaffContinuation;
    static_cast<ClefSymbol*>(add(first, kSymClef, 1536))->clef = 1;   // bass from bar 2
    auto* copy = static_cast<ClefSymbol*>(add(second, 0x1225, 1536 * 4));
    copy->clef = 1;
    copy->flags |= kSymbol8000;
    auto* again = static_cast<ClefSymbol*>(add(second, kSymClef, 1536 * 5));
    again->clef = 1;
    auto* chord = static_cast<ChordSymbol*>(add(second, 0xC003, 1536 * 6));
    chord->staff = second;
    chord->reference = -1;
    link_symbol_sorted(new_symbol(0xC001), second, 1536 * 6);
    add(second, 0xC003, 1536 * 7)->flags = 0;   // the range's last chord
    window_.leftTick = 0;
    staff_pass(second, 1536 * 4, 1536 * 8, 1);
    std::vector<int> clefs;
    for (ScoreSymbol* s = second->next; s != nullptr; s = s->next)
        if (symbol_type(s) == kSymClef)
            clefs.push_back(s->key);
    EXPECT_EQ(clefs, (std::vector<int>{0x1225})) << "the copy stays, the clef equal to it goes";
    EXPECT_EQ(copy->flags & kSymbol8000, 0);
    EXPECT_EQ(chord->reference, clef_reference(1)) << "the second line reads the bass clef";
    // Without the copy the second line would start from the staff's default clef.
    EXPECT_EQ(staff_state_at(second, 1536 * 4).clef, second->defaultClef);
    EXPECT_EQ(staff_state_at(second, 1536 * 4 + 1).clef, 1);
}

}  // namespace
}  // namespace scoretest
