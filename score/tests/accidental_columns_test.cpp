// Displaced heads of seconds and the accidental columns of a chord and of two linked chords.

#include "score/accidental_columns.h"
#include "score/tests/column_fixture.h"

namespace scoretest {
namespace {

using AccidentalColumns = ColumnTest;

TEST_F(AccidentalColumns, SecondsPutEverySecondHeadOfARunOnTheOtherSide)
{
    struct Case {
        const char* what;
        std::vector<int16_t> steps;   // lowest note first
        std::vector<uint8_t> staves;  // staff index per note, empty: all 0
        bool up;
        std::vector<int16_t> offsets; // the head x offsets expected, in the notes' order
    };
    const Case cases[] = {
        {"C-D-E up: D only", {8, 7, 6}, {}, true, {0, 112, 0}},
        {"C-D-E-F up: D and F", {8, 7, 6, 5}, {}, true, {0, 112, 0, 112}},
        {"C-D-E down: D only, to the left", {8, 7, 6}, {}, false, {0, -112, 0}},
        {"C-D down: the lower head goes left", {8, 7}, {}, false, {-112, 0}},
        {"C-D up: the upper head goes right", {8, 7}, {}, true, {0, 112}},
        {"a third and a second above it", {8, 6, 5}, {}, true, {0, 0, 112}},
        {"a unison counts as a second", {6, 6}, {}, true, {0, 112}},
        {"two staves are never adjacent", {0, 1}, {1, 0}, true, {0, 0}},
        {"thirds stay in the column", {8, 6, 4}, {}, false, {0, 0, 0}},
    };
    int32_t at = 0;
    for (const Case& c : cases) {
        ChordSymbol* chord = column(at, {}, c.up);
        ScoreSymbol* last = chord;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            auto* note = static_cast<NoteSymbol*>(new_symbol(0xC901));
            note->step = c.steps[i];
            note->staffIndex = c.staves.empty() ? 0 : c.staves[i];
            note->xOffset = 77;  // stale from an earlier layout
            note->noteFlags = kNoteDisplacedHead;
            insert_symbol_after(last, note);
            last = note;
        }
        chord->groupEnd = last;
        EXPECT_EQ(set_head_sides(chord), 1);
        std::vector<NoteSymbol*> ns = notes(chord);
        bool any = false;
        for (size_t i = 0; i < ns.size(); ++i) {
            EXPECT_EQ(ns[i]->xOffset, c.offsets[i]) << c.what << ", note " << i;
            EXPECT_EQ((ns[i]->noteFlags & kNoteDisplacedHead) != 0, c.offsets[i] != 0) << c.what << ", note " << i;
            any = any || c.offsets[i] != 0;
        }
        EXPECT_EQ((chord->chordFlags & kChordDisplacedHeads) != 0, any) << c.what;
        EXPECT_NE(chord->chordFlags & kChordNoAccidentals, 0) << c.what << ": no accidentals";
        at += 192;
    }
}

TEST_F(AccidentalColumns, SmallColumnsAndRestColumns)
{
    ChordSymbol* grace = column(0, {{8}, {7}}, true, 96, kSymGraceChord);
    set_head_sides(grace);
    EXPECT_EQ(notes(grace)[1]->xOffset, 80) << "a grace column moves by the small head";
    ChordSymbol* rest = column(192, {}, false);
    rest->chordFlags = 0;
    set_head_sides(rest);
    EXPECT_NE(rest->chordFlags & kChordNoAccidentals, 0) << "a rest column only gets the no-accidentals flag";
    ChordSymbol* sharp = column(384, {{8, 4}}, false);
    set_head_sides(sharp);
    EXPECT_EQ(sharp->chordFlags & kChordNoAccidentals, 0);
}

// The boxes: an accidental is 96 wide (glyph + unit) and ends at its head; the margin word
// of the score constants is 0 at the defaults.
TEST_F(AccidentalColumns, OneAccidentalSitsRightBeforeItsHead)
{
    ChordSymbol* chord = column(0, {{6, 4}}, true);
    set_head_sides(chord);
    EXPECT_EQ(layout_chord_accidentals(chord, nullptr), 96 + 16);
    EXPECT_EQ(notes(chord)[0]->autoAccidentalDistance, 7);
    EXPECT_EQ(accidentalBoxes[2].width, 96);
    EXPECT_EQ(accidentalBoxes[2].y, -84);
    EXPECT_EQ(accidentalParenthesesWidth, 82);

    // The margin word widens every accidental box and so pushes it further left.
    scoreConstants.words[kConstAccidentalMargin] = 16;
    EXPECT_EQ(layout_chord_accidentals(chord, nullptr), 96 + 16 + 16);
}

TEST_F(AccidentalColumns, ACautionaryAccidentalNeedsItsParentheses)
{
    ChordSymbol* plain = column(0, {{6, 3}}, true);
    ChordSymbol* cautionary = column(192, {{6, 3, 0, true}}, true);
    const int16_t a = layout_chord_accidentals(plain, nullptr);
    const int16_t b = layout_chord_accidentals(cautionary, nullptr);
    EXPECT_EQ(b - a, accidentalParenthesesWidth);
    ChordSymbol* small = column(384, {{6, 4}}, true);
    small->next->key = 0x8901;  // a small note takes the small glyph: 48 + 16 wide
    EXPECT_EQ(layout_chord_accidentals(small, nullptr), 64 + 16);
}

// A cluster C#-D#-E# with the stem down: D's head sits left, so E's sharp (placed first)
// goes left of D's head, C's sharp (second) left of E's, D's (last) left of both.
TEST_F(AccidentalColumns, AClusterOfSecondsSpreadsItsAccidentalsOverColumns)
{
    ChordSymbol* chord = column(0, {{8, 4}, {7, 4}, {6, 4}}, false);
    set_head_sides(chord);
    const int16_t width = layout_chord_accidentals(chord, nullptr);
    std::vector<NoteSymbol*> ns = notes(chord);
    // E: need 1000 - (888 - 96) = 208, + 16.
    EXPECT_EQ(ns[2]->autoAccidentalDistance, (208 + 16) / 16);
    // C: against E's sharp (792..888): need 304, + 16.
    EXPECT_EQ(ns[0]->autoAccidentalDistance, (304 + 16) / 16);
    // D: against C's sharp: need 400, + 16 - 112 (its head is the displaced one).
    EXPECT_EQ(ns[1]->autoAccidentalDistance, (400 + 16 - 112) / 16);
    EXPECT_EQ(width, 304 + 16 + 112) << "stem down with a displaced head: plus the head width";
    // Accidentals a sixth apart share one column.
    ChordSymbol* wide = column(192, {{10, 4}, {4, 4}}, true);
    layout_chord_accidentals(wide, nullptr);
    EXPECT_EQ(notes(wide)[0]->autoAccidentalDistance, notes(wide)[1]->autoAccidentalDistance);
}

TEST_F(AccidentalColumns, SevenAccidentalsArePlacedInListOrder)
{
    ChordSymbol* chord = column(0, {{14, 4}, {12, 4}, {10, 4}, {8, 4}, {6, 4}, {4, 4}, {2, 4}}, true);
    layout_chord_accidentals(chord, nullptr);
    std::vector<NoteSymbol*> ns = notes(chord);
    // In list order, one pass each: a sharp (232 high, notes 96 apart) meets the two placed
    // just before it, so the columns repeat every third note.
    const uint8_t expected[3] = {7, 13, 19};
    for (size_t i = 0; i < ns.size(); ++i)
        EXPECT_EQ(ns[i]->autoAccidentalDistance, expected[i % 3]) << i;
}

// Two columns at one position on linked staves share the collision list: the linked
// column's notes come first, and the answer is for the column asked.
TEST_F(AccidentalColumns, LinkedColumnsAvoidEachOther)
{
    ChordSymbol* upper = column(0, {{7, 3}}, true);
    StaffRecord* other = add_staff();
    other->lineSpacing = 48;
    ChordSymbol* lower = column(0, {{6, 3}}, true, 192, kSymChord, other);
    const int16_t alone = layout_chord_accidentals(upper, nullptr);
    const int16_t together = layout_chord_accidentals(upper, lower);
    EXPECT_EQ(alone, 96 + 16);
    // n = 2: the column's flat (listed second) goes first, the linked one's beside it.
    EXPECT_EQ(notes(upper)[0]->autoAccidentalDistance, 7);
    EXPECT_EQ(notes(lower)[0]->autoAccidentalDistance, 13);
    EXPECT_EQ(together, 192 + 16);
}

TEST_F(AccidentalColumns, AFullCollisionListLeavesTheRestUnplaced)
{
    // 24 heads fill all but one rectangle: the first accidental placed takes it, the second
    // keeps its old offset.
    std::initializer_list<N> many = {{40}, {39}, {38}, {37}, {36}, {35}, {34}, {33}, {32}, {31}, {30}, {29},
                                     {28}, {27}, {26}, {25}, {24}, {23}, {22}, {21}, {20, 4}, {19}, {18}, {2, 4}};
    ChordSymbol* chord = column(0, many, true);
    std::vector<NoteSymbol*> ns = notes(chord);
    ns[20]->autoAccidentalDistance = 99;
    ns[23]->autoAccidentalDistance = 99;
    layout_chord_accidentals(chord, nullptr);
    EXPECT_NE(ns[23]->autoAccidentalDistance, 99) << "n = 2: the last listed goes first";
    EXPECT_EQ(ns[20]->autoAccidentalDistance, 99) << "no rectangle left";
}

}  // namespace
}  // namespace scoretest
