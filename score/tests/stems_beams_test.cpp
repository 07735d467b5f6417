// Stem ends, beam lines, turned stems, beam connections and the beam record's bound.

#include <cstdlib>
#include "score/accidental_columns.h"
#include "score/score_areas.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/stems_beams.h"
#include "score/tests/column_fixture.h"

namespace scoretest {
namespace {

class StemsBeams : public ColumnTest {
protected:
    void SetUp() override
    {
        ColumnTest::SetUp();
        // Thin beams and the classic slope limits, unless a test asks otherwise.
        scorePrefs.stemBeamSelector = 0;
        scorePrefs.layoutOptions = 0;
        scorePrefs.chordOptions = 0;
        layoutErrorCode = 0;
    }
    void TearDown() override
    {
        layoutErrorCode = 0;
        ColumnTest::TearDown();
    }
    struct Col {
        int16_t step;
        int32_t length = 192;
        int16_t x = -1;   // -1: 200 units after the one before
    };
    // A beam chain of one-note columns from tick 0, each column after the one before.
    std::vector<ChordSymbol*> chain(std::initializer_list<Col> cols, bool up)
    {
        std::vector<ChordSymbol*> out;
        int32_t at = 0;
        int16_t x = 0;
        for (const Col& c : cols) {
            ChordSymbol* chord = column(at, {{c.step}}, up, c.length);
            chord->x = c.x >= 0 ? c.x : x;
            x = int16_t(chord->x + 200);
            if (!out.empty())
                out.back()->beamNext = chord;
            out.push_back(chord);
            at += c.length;
        }
        out.front()->chordFlags |= kChordBeamStart;
        return out;
    }
};

// Staff units: steps of 48, the staff 384 high, heads 96 high and 112 wide (stems up stand
// 112 right of the column), stem 304, long stem 368, so a minimum stem of 208; beams 32.
TEST_F(StemsBeams, BeamLinesFollowTheNotesWithinTheSlopeLimits)
{
    struct Case {
        const char* what;
        std::initializer_list<Col> cols;
        bool up;
        BeamLine want;
    };
    const Case cases[] = {
        {"flat, stems up: long stems from the notes", {{6}, {6, 192, 400}}, true, {112, -80, 512, -80}},
        {"a step up over 200: sloped, snapped to the beam thickness", {{6}, {5}}, true, {112, -96, 312, -128}},
        {"a step up over 400: flatter than the maximum ratio, horizontal at the higher end",
         {{6}, {5, 192, 400}}, true, {112, -128, 512, -128}},
        {"falling, stems down: too steep, the lower end stays", {{2}, {4}}, false, {0, 480, 200, 576}},
        {"an octave up over eight eighths: cut to one unit of rise per three",
         {{10, 192, 0}, {9, 192, 100}, {8, 192, 200}, {7, 192, 300}, {6, 192, 400}, {5, 192, 500}, {4, 192, 600},
          {3, 192, 700}},
         true, {112, 0, 812, -224}},
        {"an inner note too close to a level beam: horizontal at the minimum stem from it",
         {{6}, {2}, {6}}, true, {112, -112, 512, -112}},
        {"notes below the staff with stems up: the beam comes no lower than the reach", {{14}, {14}}, true,
         {112, 192, 312, 192}},
    };
    int32_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ChordSymbol*> cs = chain(c.cols, c.up);
        for (ChordSymbol* col : cs) {
            col->position += base;
            set_stem_side(col);
        }
        base += 1536;
        BeamLine line{};
        compute_beam_line(cs.front(), cs.back(), &line);
        EXPECT_EQ(line.x0, c.want.x0);
        EXPECT_EQ(line.y0, c.want.y0);
        EXPECT_EQ(line.x1, c.want.x1);
        EXPECT_EQ(line.y1, c.want.y1);
        if (c.up) {
            for (ChordSymbol* col : cs) {
                const int16_t noteY = note_y(staff_, notes(col)[0]->step);
                EXPECT_GE(noteY - beam_y_at(line, col->stemX), 192) << "every stem about its minimum (snapping aside)";
            }
        }
    }
}

TEST_F(StemsBeams, SteepBeamsPreferenceAndHorizontalStaves)
{
    // The steep-beams flag asks for a minimum ratio of 1000: a step over 200 rises 20 units,
    // which snaps to 32.
    scorePrefs.layoutOptions = kPrefsSteepBeams;
    std::vector<ChordSymbol*> a = chain({{6}, {5}}, true);
    for (ChordSymbol* c : a)
        set_stem_side(c);
    BeamLine line{};
    compute_beam_line(a.front(), a.back(), &line);
    EXPECT_EQ(line.y1, -128) << "the higher end stays";
    EXPECT_EQ(line.y0, -96);
    // A staff that asks for horizontal beams.
    scorePrefs.layoutOptions = 0;
    staff_->displayFlags |= 0x80;
    compute_beam_line(a.front(), a.back(), &line);
    EXPECT_EQ(line.y0, line.y1);
}

TEST_F(StemsBeams, ARestInsideTheGroupLiftsTheBeamClearOfTheStaff)
{
    std::vector<ChordSymbol*> cs = chain({{6}, {6}, {6}}, true);
    cs[1]->chordFlags = 0;  // a rest column in the chain
    for (ChordSymbol* c : cs)
        set_stem_side(c);
    BeamLine line{};
    const uint16_t flags = compute_beam_line(cs.front(), cs.back(), &line, kGroupRestInside);
    EXPECT_NE(flags & kGroupStemsUp, 0);
    EXPECT_LE(line.y0, -192) << "above the staff by the stack allowance";
    layout_stems(cs.front());
    EXPECT_LE(cs[0]->stemEndY, -192);
}

TEST_F(StemsBeams, LayoutSetsEveryStemEndOnTheLine)
{
    std::vector<ChordSymbol*> cs = chain({{8, 96}, {7, 96}, {6, 96}, {5, 96}}, true);
    ASSERT_EQ(layout_stems(cs.front()), 1);
    BeamLine line{cs.front()->stemX, cs.front()->stemEndY, cs.back()->stemX, cs.back()->stemEndY};
    for (ChordSymbol* c : cs) {
        EXPECT_NE(c->chordFlags & kChordLaidOut, 0);
        EXPECT_EQ(c->stemX, c->x + 112);
        EXPECT_EQ(c->stemEndY, beam_y_at(line, c->stemX));
    }
    EXPECT_LT(line.y1, line.y0) << "rising notes, rising beam";
}

// A beam at a fixed height above a note with stems down would cross it: that stem turns up,
// its heads and accidentals are laid out again and its stem moves to the right.
TEST_F(StemsBeams, AStemThatTheBeamWouldCrossIsTurned)
{
    staff_->settings->options[0] = 14;  // stems down end at 224
    std::vector<ChordSymbol*> cs = chain({{2}, {8}, {2}}, false);
    notes(cs[1])[0]->accidental = 4;
    layout_stems(cs.front());
    EXPECT_NE(cs[1]->chordFlags & kChordStemsUp, 0) << "the note at 384 lies below the beam at 224";
    EXPECT_NE(cs[1]->chordFlags & kChordStemTurned, 0);
    EXPECT_EQ(cs[1]->stemSide, 7);
    EXPECT_EQ(cs[0]->chordFlags & kChordStemsUp, 0);
    EXPECT_EQ(cs[0]->stemEndY, 224);
    EXPECT_NE(notes(cs[1])[0]->autoAccidentalDistance, 0) << "accidentals laid out again";
    // Laid out again, the same: the turn is undone first and made anew.
    layout_stems(cs.front());
    EXPECT_NE(cs[1]->chordFlags & kChordStemsUp, 0);
    EXPECT_NE(cs[1]->chordFlags & kChordStemTurned, 0);
    EXPECT_EQ(cs[1]->stemSide, 7);
    // Without the fixed height the beam lies below the notes: the stem goes down again.
    staff_->settings->options[0] = 0;
    layout_stems(cs.front());
    EXPECT_EQ(cs[1]->chordFlags & (kChordStemsUp | kChordStemTurned), 0);
    EXPECT_EQ(cs[1]->stemSide, 0);
}

TEST_F(StemsBeams, SingleStemsReachTheMiddleLine)
{
    struct Case {
        const char* what;
        int16_t step;
        bool up;
        int32_t length;
        bool measuring;
        int16_t end;
    };
    const Case cases[] = {
        {"stem up in the staff: the long stem less a unit", 6, true, 192, false, 288 - 352},
        {"stem down above the middle line: down to it", -6, false, 192, false, 192},
        {"measuring leaves the extension out", -6, false, 192, true, -288 + 352},
        {"a 32nd adds four units", 6, true, 48, false, 288 - 352 - 64},
        {"a 64th seven", 6, true, 24, false, 288 - 352 - 112},
        {"stem up below the staff: up to the middle line", 16, true, 192, false, 192},
    };
    int32_t at = 0;
    for (const Case& c : cases) {
        ChordSymbol* chord = column(at, {{c.step}}, c.up, c.length);
        chord->x = 100;
        layout_single_stems(chord, c.measuring);
        EXPECT_EQ(chord->stemEndY, c.end) << c.what;
        EXPECT_NE(chord->chordFlags & kChordLaidOut, 0) << c.what;
        at += 1536;
    }
    // A whole note gets no stem.
    ChordSymbol* whole = column(at, {{6}}, true, 1536);
    whole->stemEndY = 1234;
    layout_single_stems(whole);
    EXPECT_EQ(whole->stemEndY, 1234);
    EXPECT_EQ(whole->chordFlags & kChordLaidOut, 0);
}

TEST_F(StemsBeams, StemsMeetTheOuterHead)
{
    ChordSymbol* up = column(0, {{8}, {4}}, true);
    ChordSymbol* down = column(192, {{8}, {4}}, false);
    EXPECT_EQ(stem_attach_y(up), 8 * 48 - 16) << "a plain head: stems up start a unit higher";
    EXPECT_EQ(stem_attach_y(down), 4 * 48);
    notes(up)[0]->head = 8;   // bits 0x24: up at the bottom edge of glyph 86 (16 in the table here)
    EXPECT_EQ(stem_attach_y(up), 8 * 48 + 16);
    notes(down)[1]->head = 3;  // bits 0x22: down at the bottom edge of glyph 75
    EXPECT_EQ(stem_attach_y(down), 4 * 48 + 16);
    notes(up)[0]->head = 105;  // a fret number
    EXPECT_EQ(stem_attach_y(up), 8 * 48);
}

// Stem ends stored by hand count only in page mode: there they replace the ends of a beam
// line, which runs between them, and the end of a single stem, whose direction follows it;
// each use counts the window's pending stem edits down. A grace column takes only the grace
// kind of stored end.
TEST_F(StemsBeams, StoredStemEndsReplaceTheLayoutsEndsInPageMode)
{
    const auto store = [&](ChordSymbol* c, uint8_t type, int16_t y) {
        auto* s = static_cast<StemEndSymbol*>(add(staff_, type, c->position));
        s->endY = y;
    };
    std::vector<ChordSymbol*> cs = chain({{6}, {6}, {6}}, true);
    store(cs[0], kSymStemEnd, -300);
    store(cs[2], kSymStemEnd, -200);
    ChordSymbol* single = column(1536, {{6}}, true);
    single->x = 2000;
    store(single, kSymStemEnd, 600);
    ChordSymbol* grace = column(3072, {{6}}, true, 192, kSymGraceChord);
    grace->x = 3000;
    store(grace, kSymStemEnd, 700);
    window_.pendingStemEdits = 3;

    layout_stems(cs.front());
    layout_single_stems(single);
    EXPECT_EQ(cs[0]->stemEndY, -80) << "outside page mode the layout's own ends";
    EXPECT_EQ(cs[2]->stemEndY, -80);
    EXPECT_NE(single->chordFlags & kChordStemsUp, 0);
    EXPECT_EQ(window_.pendingStemEdits, 3);

    window_.flags |= kScorePageMode;
    layout_stems(cs.front());
    EXPECT_EQ(cs[0]->stemEndY, -300);
    EXPECT_EQ(cs[2]->stemEndY, -200);
    const BeamLine line{cs[0]->stemX, -300, cs[2]->stemX, -200};
    EXPECT_EQ(cs[1]->stemEndY, beam_y_at(line, cs[1]->stemX)) << "the inner stem ends on the line between them";
    EXPECT_EQ(window_.pendingStemEdits, 1);

    layout_single_stems(single);
    EXPECT_EQ(single->stemEndY, 600) << "the stored end stays where it was put";
    EXPECT_EQ(single->chordFlags & kChordStemsUp, 0) << "below the note: the stem turns down to it";
    EXPECT_NE(single->chordFlags & kChordStemTurned, 0);
    EXPECT_EQ(window_.pendingStemEdits, 0);

    layout_single_stems(grace);
    EXPECT_NE(grace->stemEndY, 700) << "a chord's stored end is not a grace column's";
    store(grace, kSymGraceStemEnd, 100);
    layout_single_stems(grace);
    EXPECT_EQ(grace->stemEndY, 100);
    EXPECT_EQ(window_.pendingStemEdits, 0) << "the count stops at 0";
}

// A group whose notes lie on two staves marks its columns spanning: a note on the other
// staff takes staff index 1, so that it is no second of the note a step beside it and its
// head is not displaced; the stems reach the cross-staff note. Once the note is back on its
// chord's staff, the marks are undone.
TEST_F(StemsBeams, AGroupOnTwoStavesMarksItsColumnsSpanning)
{
    StaffRecord* lower = add_staff();
    lower->lineSpacing = 48;
    lower->yOrigin = 40;  // 640 units below the first staff
    one_system();
    std::vector<ChordSymbol*> cs = chain({{2}, {2}}, false);
    // The second column: its lowest note at step 7 of the lower staff, below its step 8 on
    // the upper one.
    auto* cross = static_cast<NoteSymbol*>(new_symbol(0xC901));
    cross->step = 7;
    cross->length = 192;
    cross->head = 2;
    insert_symbol_after(cs[1], cross);
    notes(cs[1])[1]->step = 8;
    cross->staff = staff_;
    set_head_sides(cs[1]);
    ASSERT_NE(cross->noteFlags & kNoteDisplacedHead, 0) << "on one staff the two notes form a second";
    cross->staff = lower;

    layout_stems(cs.front());
    for (ChordSymbol* c : cs)
        EXPECT_NE(c->chordFlags2 & kChord2Spanning, 0);
    EXPECT_EQ(cross->staffIndex, 1);
    EXPECT_EQ(notes(cs[1])[1]->staffIndex, 0);
    EXPECT_EQ(cross->noteFlags & kNoteDisplacedHead, 0) << "notes on two staves are never adjacent";
    EXPECT_GT(cs[1]->stemEndY, 640 + 7 * 48) << "the stem down reaches past the note on the lower staff";

    cross->staff = staff_;
    layout_stems(cs.front());
    for (ChordSymbol* c : cs)
        EXPECT_EQ(c->chordFlags2 & kChord2Spanning, 0);
    EXPECT_EQ(cross->staffIndex, 0);
    EXPECT_NE(cross->noteFlags & kNoteDisplacedHead, 0);
    EXPECT_LT(cs[1]->stemEndY, 640 + 7 * 48);
}

struct Word {
    int right, left, own;
    bool boundary, stubLeft;
};
Word word(int i)
{
    const uint32_t w = beamRecord->words[i];
    return Word{int(w & kBeamRightMask), int(w >> kBeamLeftShift & 7), int(w >> kBeamOwnShift & 7),
                (w & kBeamBeatBoundary) != 0, (w & kBeamStubLeft) != 0};
}

// The beam record after drawing a group: connections to each side, own counts and partial
// beams (a dotted eighth and a sixteenth: the sixteenth's stub points left after the beat's
// first half, right on the beat).
TEST_F(StemsBeams, TheRecordHoldsEachNotesConnectionsAndPartialBeams)
{
    struct Case {
        const char* what;
        std::initializer_list<Col> cols;
        uint16_t staffFlags;
        std::vector<Word> want;
    };
    const Case cases[] = {
        {"dotted eighth, sixteenth", {{6, 288}, {6, 96}}, 0, {{1, 0, 1, false, false}, {0, 1, 2, false, true}}},
        {"sixteenth, dotted eighth", {{6, 96}, {6, 288}}, 0, {{1, 0, 2, false, false}, {0, 1, 1, false, false}}},
        {"a quarter chained in: no beam to it, none from it; the eighths keep stubs, the off-beat one to the left",
         {{6, 192}, {6, 384}, {6, 192}},
         0,
         {{0, 0, 1, false, false}, {0, 0, 0, false, false}, {0, 0, 1, false, true}}},
        {"sixteenths over two beats, breaking at beats: one beam across the beat",
         {{6, 96}, {6, 96}, {6, 96}, {6, 96}, {6, 96}, {6, 96}},
         0x1,
         {{2, 0, 2, false, false},
          {2, 2, 2, false, false},
          {2, 2, 2, false, false},
          {1, 2, 2, true, false},
          {2, 1, 2, false, false},
          {0, 2, 2, false, false}}},
        {"the same without breaks",
         {{6, 96}, {6, 96}, {6, 96}, {6, 96}, {6, 96}},
         0,
         {{2, 0, 2, false, false}, {2, 2, 2, false, false}, {2, 2, 2, false, false}, {2, 2, 2, false, false},
          {0, 2, 2, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_staff_symbols(staff_);
        staff_->displayFlags = c.staffFlags;
        std::vector<ChordSymbol*> cs = chain(c.cols, true);
        layout_stems(cs.front());
        draw_beam_group(cs.front()->staff, cs.front());
        ASSERT_EQ(beamRecord->count, int16_t(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            const Word got = word(int(i));
            EXPECT_EQ(got.right, c.want[i].right) << i;
            EXPECT_EQ(got.left, c.want[i].left) << i;
            EXPECT_EQ(got.own, c.want[i].own) << i;
            EXPECT_EQ(got.boundary, c.want[i].boundary) << i;
            EXPECT_EQ(got.stubLeft, c.want[i].stubLeft) << i;
            EXPECT_EQ(stemPoints[i].x, cs[i]->x + 112) << i;
        }
        EXPECT_EQ(beamRecord->words[c.want.size()], 0u) << "the word after the last note is empty";
    }
    EXPECT_EQ(layoutErrorCode, 0);
}

// 48 notes fill the record; a 49th is refused with error 100 (the paint's text 8223) and
// nothing of the record or the stem points is written.
TEST_F(StemsBeams, AGroupOfMoreThan48NotesIsNotDrawn)
{
    std::vector<Col> cols48(48, Col{6, 96});
    const auto make = [&](size_t n) {
        clear_staff_symbols(staff_);
        std::vector<ChordSymbol*> out;
        int32_t at = 0;
        for (size_t i = 0; i < n; ++i) {
            ChordSymbol* chord = column(at, {{6}}, true, 96);
            chord->x = int16_t(i * 150);
            if (!out.empty())
                out.back()->beamNext = chord;
            out.push_back(chord);
            at += 96;
        }
        return out;
    };
    std::vector<ChordSymbol*> fits = make(48);
    layout_stems(fits.front());
    draw_beam_group(fits.front()->staff, fits.front());
    EXPECT_EQ(layoutErrorCode, 0);
    EXPECT_EQ(beamRecord->count, 48);
    EXPECT_EQ(beamRecord->words[48], 0u);
    EXPECT_EQ(stemPoints[47].x, fits.back()->stemX);

    std::vector<ChordSymbol*> tooMany = make(49);
    layout_stems(tooMany.front());
    beamRecord->count = 7;
    beamRecord->words[0] = 0x1234;
    stemPoints[0] = StemPoint{11, 22};
    draw_beam_group(tooMany.front()->staff, tooMany.front());
    EXPECT_EQ(layoutErrorCode, kLayoutPageTooSmall) << "error 100: the paint shows text 8223";
    EXPECT_EQ(beamRecord->count, 7);
    EXPECT_EQ(beamRecord->words[0], 0x1234u);
    EXPECT_EQ(stemPoints[0].x, 11);
}

}  // namespace
}  // namespace scoretest
