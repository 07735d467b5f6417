// Horizontal spacing of a line over the column fixture (simple glyph boxes; a 4/4 song): the
// natural widths and the three spreading modes, the line-start block and its errors, two
// voices on one staff, whole-bar rests and the bar measure.

#include <algorithm>
#include <string>
#include <vector>
#include "platform/win/dialogs/message_box.h"
#include "score/beat_groups.h"
#include "score/clef_key_symbols.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/layout_part.h"
#include "score/line_spacing.h"
#include "score/rest_symbols.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/time_signatures.h"
#include "score/tests/column_fixture.h"

namespace scoretest {
namespace {

constexpr int16_t kHead = 112;        // the default metrics' notehead width
constexpr int16_t kGap = 32;          // ScoreConstants word 5
constexpr int16_t kUnit = 16;

class LineSpacing : public ColumnTest {
protected:
    void SetUp() override
    {
        ColumnTest::SetUp();
        staff_->index = 1;
        staff_->position = 0;
        staff_->endPosition = 1536;
        staff_->metrics = nullptr;
        window_.rightTick = window_.endTick = 1536;
        for (int i = 0; i < 5; ++i) {
            keptGaps_[i] = spacingGapTable[i];
            spacingGapTable[i] = 64;
        }
        settings_ = LayoutSettingsSymbol{};
        window_.layoutSettings = &settings_;
        layoutErrorCode = 0;
    }
    void TearDown() override
    {
        window_.layoutSettings = nullptr;
        std::copy(keptGaps_, keptGaps_ + 5, spacingGapTable);
        plat::win::set_message_box_responder(nullptr);
        ColumnTest::TearDown();
    }
    // The bar line that opens the staff's line (the window's line start group).
    static void open_line(StaffRecord* staff)
    {
        ASSERT_NE(insert_new_symbol(kSymBarLine | kKeyLineStart, staff->position, staff, true), nullptr);
    }
    ChordSymbol* quarter(int32_t at, int16_t step = 4, uint8_t accidental = 0, StaffRecord* staff = nullptr)
    {
        return column(at, {N{step, accidental}}, false, 384, kSymChord, staff);
    }
    ChordSymbol* rest(int32_t at, int32_t length, StaffRecord* staff = nullptr)
    {
        return chord(staff != nullptr ? staff : staff_, at, length, false);
    }
    // Measures the line over the staff's range (its needs, the natural x of every column).
    SpacingLine measured(int16_t mode = kSpacingByWeight)
    {
        column_pass();
        SpacingLine line{staff_->position, staff_->endPosition - staff_->position, 0, 0, 0, 0, nullptr};
        space_line(staff_, &line, staff_->position, staff_->endPosition, mode);
        return line;
    }
    void space(int16_t width)
    {
        staff_->width = width;
        LayoutLine line{};
        line.position = staff_->position;
        line.length = staff_->endPosition - staff_->position;
        column_pass();
        ASSERT_EQ(space_systems(staff_, &line, 1, 1), 1);
    }
    static std::vector<int> xs(const std::vector<ChordSymbol*>& chords)
    {
        std::vector<int> out;
        for (const ChordSymbol* c : chords)
            out.push_back(c->x);
        return out;
    }
    LayoutSettingsSymbol settings_{};
    int16_t keptGaps_[5] = {};
};

// Four quarters fill their groups at their natural widths when the line is exactly as wide
// as they need (N = W) in both modes that spread by weight; once a group is narrower than a
// notehead (a rest's group), every group takes its share by its count instead.
TEST_F(LineSpacing, ALineThatFitsExactlyKeepsItsNaturalWidthsUnlessAGroupIsNarrowerThanAHead)
{
    struct Case {
        const char* what;
        bool rests;            // the last three columns are rests
        uint8_t modeBit;       // second data byte of the layout settings
    } cases[] = {{"weight", false, 0}, {"fixed wide", false, 0x04}, {"rests, weight", true, 0}, {"rests, fixed wide", true, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_staff_symbols(staff_);
        open_line(staff_);
        settings_.data[1] = c.modeBit;
        std::vector<ChordSymbol*> columns{quarter(0)};
        for (int32_t at : {384, 768, 1152})
            columns.push_back(c.rests ? rest(at, 384) : quarter(at));
        const SpacingLine line = measured(spacing_mode(&window_));
        // A note needs its head and the gap; a rest its glyph (32 here) and the gap, at least
        // the note distance past the column before.
        const int natural = c.rests ? (kHead + kGap) + 3 * (32 + kGap) : 4 * (kHead + kGap);
        ASSERT_EQ(line.naturalWidth, natural);
        space(int16_t(line.startBlock + natural));
        const int x0 = line.startBlock;
        std::vector<int> want;
        if (!c.rests) {
            want = {x0, x0 + 144, x0 + 288, x0 + 432};
        } else {
            const int share = natural / 4;
            want = {x0, x0 + share, x0 + 2 * share, x0 + 3 * share};
        }
        EXPECT_EQ(xs(columns), want);
        space(int16_t(line.startBlock + natural));
        EXPECT_EQ(xs(columns), want) << "spacing again gives the same places";
    }
}

// With room to spare, mode 0 gives every group the same growth per weight; mode 1 fixes a
// group whose natural width already exceeds its share, and the others share the rest by
// weight.
TEST_F(LineSpacing, AWideGroupKeepsItsNaturalWidthInModeOneAndTheOthersShareTheRest)
{
    open_line(staff_);
    std::vector<ChordSymbol*> columns{quarter(0), column(384, {N{6, 4}, N{5, 4}, N{4, 4}}, false, 384), quarter(768),
                                      quarter(1152)};
    for (const uint8_t bit : {uint8_t(0), uint8_t(0x04)}) {
        SCOPED_TRACE(int(bit));
        settings_.data[1] = bit;
        const SpacingLine line = measured(spacing_mode(&window_));
        // The natural widths of the four groups, from the natural places.
        std::vector<int> natural;
        for (size_t i = 0; i + 1 < columns.size(); ++i)
            natural.push_back(columns[i + 1]->x - columns[i]->x);
        natural.push_back(line.naturalWidth - (columns[3]->x - columns[0]->x));
        ASSERT_GT(natural[0], natural[1]) << "the accidentals widen the group before them";
        const int W = line.naturalWidth + 400;
        space(int16_t(line.startBlock + W));
        // Each group weighs 3 and counts 1 more in the total and in its share.
        const int T = 4 * (3 + 1);
        std::vector<int> widths;
        if (bit == 0) {
            for (const int n : natural)
                widths.push_back(n + (W - line.naturalWidth) / T * 4);
        } else {
            ASSERT_GE(natural[0], W / T * 4);
            const int share = (W - natural[0]) / (T - 4) * 4;
            widths = {natural[0], share, share, share};
        }
        int x = line.startBlock;
        std::vector<int> want;
        for (int k = 0; k < 4; ++k) {
            want.push_back(x);
            x += widths[k];
        }
        EXPECT_EQ(xs(columns), want);
    }
}

// What a column holds decides the room before and after it: a flat widens the gap in front
// of its column by its accidental room, a dot the gap after.
TEST_F(LineSpacing, ColumnsAreSpacedByWhatTheyHold)
{
    open_line(staff_);
    ChordSymbol* a = quarter(0);
    ChordSymbol* b = quarter(384);
    ChordSymbol* flat = quarter(768, 4, 3);
    ChordSymbol* dottedOne = column(1152, {N{4}}, false, 288);
    measured();
    EXPECT_EQ(b->x - a->x, kHead + kGap);
    ASSERT_GT(flat->leftExtents[0], 0);
    EXPECT_EQ(flat->x - b->x, kHead + flat->leftExtents[0] + flat->leftExtents[1] + kGap);
    (void)dottedOne;
    // A dotted value (576 here: the column before gets its dot's room).
    clear_staff_symbols(staff_);
    open_line(staff_);
    ChordSymbol* d = column(0, {N{4}}, false, 576);
    ChordSymbol* e = quarter(576);
    measured();
    ClassicRect dot{};
    ASSERT_EQ(get_glyph_box(1, &dot), 1);
    EXPECT_EQ(d->rightExtent, kHead + (dot.right - dot.left) + scoreConstants.words[kConstDotGap]);
    EXPECT_EQ(e->x - d->x, d->rightExtent + kGap);
}

// Two voices on one staff: the staff with layout flag 8 shows the first, the next with flag 4
// the second. Their chords of one time sit beside each other by how their notes meet; a rest
// of one voice moves clear of the other voice's notes.
TEST_F(LineSpacing, TwoVoicesOnOneStaffAlign)
{
    StaffRecord* second = add_staff(0, 0, 1536);
    second->lineSpacing = 48;
    one_system();
    staff_->layoutFlags = kStaffLayoutGroupFirst;
    staff_->voiceIndex = 0;
    second->layoutFlags = kStaffLayoutGlued;
    second->voiceIndex = 1;
    struct Case {
        const char* what;
        std::vector<int16_t> c, d;       // steps, lowest note first; none: a rest
        int32_t cLength, dLength;
        int dMinusC;                     // D's x less C's after the spacing
        int16_t cRestStep, dRestStep;    // of a rest
    } cases[] = {
        {"D one step below C", {6}, {7}, 384, 384, kHead, 0, 0},
        {"D one step below a dotted C", {6}, {7}, 576, 384, kHead + 3 * kUnit, 0, 0},
        {"one head shared", {6}, {6}, 384, 384, 0, 0, 0},
        {"same step, a half beside a quarter", {6}, {6}, 768, 384, kHead + 2 * kUnit, 0, 0},
        {"C well below D", {10}, {4}, 384, 384, -2 * kUnit, 0, 0},
        {"D's notes reach into C's", {8, 6}, {7, 5}, 384, 384, kHead + 2 * kUnit, 0, 0},
        // A quarter rest below C (limit 3): moved by C's lowest step less 3, made even, plus
        // the second voice's 4 on a base of 4.
        {"a rest of D under C's notes", {9}, {}, 384, 384, 0, 0, int16_t(4 + 4 + 6)},
        // A quarter rest of C above D (limit 5): D's highest step less 5, made even downwards.
        {"a rest of C over D's notes", {}, {2}, 384, 384, 0, int16_t(4 - 4 - 4), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear_staff_symbols(staff_);
        clear_staff_symbols(second);
        open_line(staff_);
        open_line(second);
        auto make = [&](StaffRecord* staff, const std::vector<int16_t>& steps, int32_t length) {
            if (steps.empty())
                return rest(0, length, staff);
            std::vector<N> notes;
            for (const int16_t s : steps)
                notes.push_back(N{s});
            ChordSymbol* c = column(0, {}, false, length, kSymChord, staff);
            ScoreSymbol* last = c;
            for (const N& n : notes) {
                auto* note = static_cast<NoteSymbol*>(new_symbol(0xC901));
                note->step = n.step;
                note->length = length;
                note->head = 2;
                insert_symbol_after(last, note);
                last = note;
            }
            c->groupEnd = last;
            return c;
        };
        ChordSymbol* c = make(staff_, k.c, k.cLength);
        ChordSymbol* d = make(second, k.d, k.dLength);
        space(4000);
        ASSERT_EQ(c->nextStaffColumn, d);
        EXPECT_EQ(d->x - c->x, k.dMinusC);
        if (k.c.empty()) {
            EXPECT_EQ(static_cast<RestSymbol*>(c->next)->staffStep, k.cRestStep);
        }
        if (k.d.empty()) {
            EXPECT_EQ(static_cast<RestSymbol*>(d->next)->staffStep, k.dRestStep);
        }
    }
}

TEST_F(LineSpacing, AWholeBarRestAloneOnALineStandsInTheMiddleAfterTheStartBlock)
{
    open_line(staff_);
    ChordSymbol* c = rest(0, 1536);
    auto* r = static_cast<RestSymbol*>(c->next);
    r->flags |= kRestWholeBar;
    const SpacingLine line = measured();
    space(4000);
    ClassicRect box{};
    ASSERT_EQ(rest_bounds(&box, r, 0), 1);
    const int a = line.startBlock - scoreConstants.words[kConstStartBlockMargin];
    EXPECT_EQ(c->x, a + (4000 - a) / 2 - (box.right - box.left) / 2);
}

// A whole-bar rest under another staff's quarters stands in the middle of its bar too: the
// columns the quarters open inside the bar do not bound it.
TEST_F(LineSpacing, AWholeBarRestUnderAnotherStaffsNotesStandsInTheMiddleOfItsBar)
{
    StaffRecord* second = add_staff(0, 0, 1536);
    one_system();
    open_line(staff_);
    open_line(second);
    for (int32_t at : {0, 384, 768, 1152})
        quarter(at);
    ChordSymbol* c = rest(0, 1536, second);
    auto* r = static_cast<RestSymbol*>(c->next);
    r->flags |= kRestWholeBar;
    const SpacingLine line = measured();
    space(4000);
    ClassicRect box{};
    ASSERT_EQ(rest_bounds(&box, r, 0), 1);
    const int a = line.startBlock - scoreConstants.words[kConstStartBlockMargin];
    EXPECT_EQ(c->x, a + (4000 - a) / 2 - (box.right - box.left) / 2);
}

// A group weighs by the time it spans on the line, not by how long the values of its column
// last: halves over another staff's whole rest share the bar evenly (the rest, lasting the
// bar, must not widen the first half).
TEST_F(LineSpacing, GroupsWeighByTheTimeTheySpanNotByTheLongestValueOfTheirColumn)
{
    StaffRecord* second = add_staff(0, 0, 1536);
    one_system();
    open_line(staff_);
    open_line(second);
    ChordSymbol* first = column(0, {N{4}}, false, 768);
    ChordSymbol* half = column(768, {N{4}}, false, 768);
    rest(0, 1536, second);
    const SpacingLine line = measured();
    ASSERT_EQ(half->x - first->x, kHead + kGap);
    space(int16_t(line.startBlock + 2000));
    // Both groups need a head and the gap, both span two beats: the same width each, and
    // together the line's width (to within the total weight's rounding, 10 here).
    EXPECT_NEAR(half->x - first->x, line.startBlock + 2000 - half->x, 10);
    EXPECT_NEAR(half->x - first->x, 1000, 10);
    // Narrower than they need, each gives up its share (rounded up): the line still holds them.
    space(int16_t(line.startBlock + 250));
    EXPECT_EQ(half->x - first->x, 144 - (288 - 250 + 9) / 10 * 5);
}

// The line-start block: its six slots take the group's symbols in order; a seventh, or a
// staff without a group, stops the layout with the window's error code shown after the text.
TEST_F(LineSpacing, TheLineStartBlockStopsTheLayoutOnSevenSymbolsOrNoGroup)
{
    std::string said;
    plat::win::set_message_box_responder([&said](const plat::win::MessageBoxRequest& r) {
        said = r.text;
        return 1;
    });
    struct Case {
        int bars;              // line-start bar lines at the line's start
        int16_t code;
    } cases[] = {{7, 5}, {3, 5}, {0, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bars);
        clear_staff_symbols(staff_);
        for (int i = 0; i < k.bars; ++i)
            open_line(staff_);
        quarter(0);
        said.clear();
        layoutErrorCode = 0;
        try {
            space(4000);
            ADD_FAILURE() << "the layout went on";
        } catch (const ScoreFatalError& e) {
            EXPECT_EQ(e.code, k.code);
        }
        EXPECT_EQ(layoutErrorCode, k.code);
        EXPECT_NE(said.find(std::to_string(k.code)), std::string::npos) << said;
        window_.flags = 0;
    }
    // Two bar lines fill the two bar-line slots and measure no more than their widths and the
    // gap between them.
    clear_staff_symbols(staff_);
    open_line(staff_);
    open_line(staff_);
    ChordSymbol* first = quarter(0);
    const int16_t width = line_start_width(staff_, first, 0, 0, 0, 0);
    ScoreSymbol* bar = staff_->next;
    const int16_t clefless = int16_t(scoreConstants.words[2] + scoreConstants.words[1] + 240);
    EXPECT_EQ(width, symbol_width(bar) + symbol_width(bar->next) + spacingGapTable[1] + clefless)
        << "no clef at the window's left tick: its room is added";
}

// A grace chord before its main chord stands left of it by its own room and the grace gap,
// and the main chord's left need grows by as much; in page mode a column-offset symbol moves
// its chord and marks it, and gives a whole-bar rest its shift.
TEST_F(LineSpacing, GraceChordsAndColumnOffsetsMoveTheirChords)
{
    open_line(staff_);
    quarter(0);
    ChordSymbol* grace = column(383, {N{4}}, false, 96, kSymGraceChord);
    ChordSymbol* main = quarter(384);
    measured();
    const int16_t graceHead = defaultStaffMetrics.layoutValues[2];
    const int16_t graceGap = scoreConstants.words[kConstGraceGap];
    EXPECT_EQ(grace->rightExtent, graceHead);
    EXPECT_EQ(grace->offset, graceHead + graceGap);
    EXPECT_EQ(main->leftExtents[1], graceHead + graceGap);

    clear_staff_symbols(staff_);
    open_line(staff_);
    window_.flags |= kScorePageMode;
    ChordSymbol* moved = quarter(0);
    ChordSymbol* whole = rest(384, 1536);
    auto* r = static_cast<RestSymbol*>(whole->next);
    r->flags |= kRestWholeBar;
    for (const int32_t at : {0, 384}) {
        auto* shift = static_cast<ColumnShiftSymbol*>(insert_new_symbol(kSymColumnShift, at, staff_, true));
        ASSERT_NE(shift, nullptr);
        shift->namedType = kSymChord;
        shift->distance = 50;
    }
    window_.chordShiftCount = 2;   // as the staff pass counted them
    space(4000);
    const int16_t shifted = moved->x;
    EXPECT_NE(moved->chordFlags & kChordColumnShifted, 0);
    EXPECT_EQ(r->columnShift, 50);
    window_.flags = 0;
    space(4000);
    EXPECT_EQ(moved->x, shifted - 50) << "outside page mode no column offset counts";
    EXPECT_EQ(moved->chordFlags & kChordColumnShifted, 0);
}

// In page mode the last pass applies no more column offsets than the staff pass counted: an
// offset symbol inserted since moves nothing, and every spacing run takes the whole count.
TEST_F(LineSpacing, AColumnOffsetBeyondTheCountedOnesMovesNothing)
{
    open_line(staff_);
    window_.flags |= kScorePageMode;
    ChordSymbol* first = quarter(0);
    ChordSymbol* second = quarter(384);
    ChordSymbol* whole = rest(768, 768);
    auto* r = static_cast<RestSymbol*>(whole->next);
    r->flags |= kRestWholeBar;
    space(4000);
    const int16_t firstX = first->x, secondX = second->x, wholeX = whole->x;
    for (const int32_t at : {0, 384, 768}) {
        auto* shift = static_cast<ColumnShiftSymbol*>(insert_new_symbol(kSymColumnShift, at, staff_, true));
        ASSERT_NE(shift, nullptr);
        shift->namedType = kSymChord;
        shift->distance = 40;
    }
    struct Case {
        int16_t counted;
        bool firstMoved, secondMoved, restShifted;
    };
    for (const Case k : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, true, true, false},
                         Case{3, true, true, true}, Case{9, true, true, true}}) {
        SCOPED_TRACE(k.counted);
        window_.chordShiftCount = k.counted;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            space(4000);
            EXPECT_EQ(first->x, firstX + (k.firstMoved ? 40 : 0));
            EXPECT_EQ((first->chordFlags & kChordColumnShifted) != 0, k.firstMoved);
            EXPECT_EQ(second->x, secondX + (k.secondMoved ? 40 : 0));
            EXPECT_EQ((second->chordFlags & kChordColumnShifted) != 0, k.secondMoved);
            EXPECT_EQ(r->columnShift, k.restShifted ? 40 : 0);
            EXPECT_EQ(whole->x, wholeX + (k.restShifted ? 40 : 0));
        }
        EXPECT_EQ(window_.chordShiftCount, k.counted) << "a run uses up its own copy";
    }
    window_.flags = 0;
}

// A group of short values with a wide column in it: the step grid would put that column
// into its neighbour; it is pushed, the others give up their slack, and no column reaches
// into the next.
TEST_F(LineSpacing, PushedColumnsKeepTheirRoomWithinTheirGroup)
{
    open_line(staff_);
    std::vector<ChordSymbol*> beat{column(0, {N{4}}, false, 96), column(96, {N{8, 4}, N{7, 4}, N{6, 4}, N{5, 4}}, false, 96),
                                   column(192, {N{4}}, false, 96), column(288, {N{4}}, false, 96)};
    ChordSymbol* next = quarter(384);
    quarter(768);
    quarter(1152);
    const SpacingLine line = measured();
    std::vector<ChordSymbol*> all = beat;
    all.push_back(next);
    // Little room to spare (the slack cannot take the overflow), some, and plenty.
    for (const int spare : {120, 900, 3000}) {
        SCOPED_TRACE(spare);
        space(int16_t(line.startBlock + line.naturalWidth + spare));
        for (size_t i = 0; i + 1 < all.size(); ++i) {
            SCOPED_TRACE(i);
            const ChordSymbol* a = all[i];
            const ChordSymbol* b = all[i + 1];
            EXPECT_GE(b->x - b->leftExtents[0] - b->leftExtents[1], a->x + a->rightExtent) << "no overlap";
        }
        EXPECT_GT(beat[1]->x - beat[0]->x, beat[2]->x - beat[1]->x) << "the wide column takes its room";
    }
}

// A clef change inside the line stands after its bar line, in front of its column, which
// makes room for it.
TEST_F(LineSpacing, AChangeInsideTheLineStandsBetweenItsBarLineAndItsColumn)
{
    open_line(staff_);
    quarter(0);
    quarter(384);
    auto* bar = static_cast<BarLineSymbol*>(insert_new_symbol(kSymBarLine | kKeyLineStart, 768, staff_, true));
    auto* clef = static_cast<ClefSymbol*>(insert_new_symbol(kSymClef | kKeyLineStart, 768, staff_, true));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(clef, nullptr);
    clef->clef = 1;
    ChordSymbol* after = quarter(768);
    quarter(1152);
    space(4000);
    clef->x = 0;
    ClassicRect box{};
    ASSERT_EQ(symbol_box(&box, clef), 1);
    ASSERT_GT(box.right - box.left, 0);
    space(4000);
    EXPECT_GE(clef->x + box.left, bar->x);
    EXPECT_LE(clef->x + box.right, after->x - after->leftExtents[0]) << "in front of the column";
    EXPECT_GE(after->leftExtents[1], box.right - box.left) << "the column made room for it";
}

// A time signature that changes at a bar inside the line stands clear of the bar line it
// follows: past the bar's drawn box by the gap the line-start block leaves after its bar line.
TEST_F(LineSpacing, AChangeInsideTheLineKeepsTheGapAfterItsBarLine)
{
    open_line(staff_);
    quarter(0);
    quarter(384);
    auto* bar = static_cast<BarLineSymbol*>(insert_new_symbol(kSymBarLine | kKeyLineStart, 768, staff_, true));
    auto* meter = static_cast<TimeSignatureSymbol*>(insert_new_symbol(kSymTimeSignature | kKeyLineStart, 768, staff_, true));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(meter, nullptr);
    meter->numerator = 3;
    meter->denominator = 4;
    ChordSymbol* after = quarter(768);
    quarter(1152);
    space(4000);
    ClassicRect drawnBar{}, sign{};
    ASSERT_NE(symbol_draw_box(&drawnBar, bar), 0);
    ASSERT_NE(symbol_draw_box(&sign, meter), 0);
    ASSERT_GT(sign.right, sign.left);
    ASSERT_GT(drawnBar.right, bar->x) << "the bar line is drawn where it stands";
    EXPECT_GE(sign.left, drawnBar.right + spacingGapTable[1]) << "clear of the bar line";
    EXPECT_LE(sign.right, after->x - after->leftExtents[0]) << "in front of the column";
}

// A bar line inside the line stands at one x in every staff of the system: past what the
// columns before it reach in any staff, before its own column's left reach.
TEST_F(LineSpacing, ABarLineStandsAtOneXInEveryStaffOfTheSystem)
{
    staff_->endPosition = 3072;
    window_.rightTick = window_.endTick = 3072;
    StaffRecord* second = add_staff(0, 0, 3072);
    second->lineSpacing = 48;
    one_system();
    open_line(staff_);
    open_line(second);
    ChordSymbol* end = nullptr;
    for (const int32_t at : {0, 384, 768, 1152})
        end = quarter(at);
    rest(0, 1536, second);
    BarLineSymbol* bars[2];
    for (int i = 0; i < 2; ++i) {
        bars[i] = static_cast<BarLineSymbol*>(insert_new_symbol(kSymBarLine | kKeyLineStart, 1536, i == 0 ? staff_ : second, true));
        ASSERT_NE(bars[i], nullptr);
    }
    ChordSymbol* flat = quarter(1536, 4, 3);
    quarter(1536 + 384);
    rest(1536, 1536, second);
    space(6000);
    EXPECT_EQ(bars[0]->x, bars[1]->x);
    EXPECT_EQ(bars[0]->x, flat->x - flat->leftExtents[0] - flat->leftExtents[1] - scoreConstants.words[kConstStartBlockMargin])
        << "before the flat's room as the start block before a line's first column";
    EXPECT_GE(bars[0]->x, end->x + end->rightExtent) << "past the last quarter of the first bar";
}

// A whole-bar rest in a bar that opens with a clef change of its own staff stands clear of
// the change, in the middle of the room between it and the next bar line.
TEST_F(LineSpacing, AWholeBarRestAfterAChangeInsideTheLineStandsClearOfIt)
{
    staff_->endPosition = 3072;
    window_.rightTick = window_.endTick = 3072;
    StaffRecord* second = add_staff(0, 0, 3072);
    second->lineSpacing = staff_->lineSpacing;
    one_system();
    open_line(staff_);
    open_line(second);
    for (int32_t at = 0; at < 3072; at += 384)
        quarter(at);
    ClefSymbol* clef = nullptr;
    for (StaffRecord* s : {staff_, second}) {
        ASSERT_NE(insert_new_symbol(kSymBarLine | kKeyLineStart, 1536, s, true), nullptr);
        clef = static_cast<ClefSymbol*>(insert_new_symbol(kSymClef | kKeyLineStart, 1536, s, true));
        ASSERT_NE(clef, nullptr);
        clef->clef = 1;
        ASSERT_NE(insert_new_symbol(kSymBarLine | kKeyLineStart, 3072, s, true), nullptr);
    }
    ChordSymbol* c = rest(1536, 1536, second);
    auto* r = static_cast<RestSymbol*>(c->next);
    r->flags |= kRestWholeBar;
    glyphTable[kClefTable[3].glyph].right = 320;   // a wide bass clef
    clef->x = 0;
    ClassicRect clefBox{};
    ASSERT_EQ(symbol_box(&clefBox, clef), 1);
    space(3200);  // W
    const int changeEnd = clef->x + clefBox.right;
    const BarLineSymbol* end = nullptr;
    for (ScoreSymbol* s = c->next; s != nullptr && end == nullptr; s = s->next)
        if (symbol_type(s) == kSymBarLine)
            end = static_cast<BarLineSymbol*>(s);
    ASSERT_NE(end, nullptr);
    ClassicRect box{};
    ASSERT_EQ(rest_bounds(&box, r, 1), 1);
    EXPECT_GT(box.left, changeEnd) << "clear of the clef change";
    EXPECT_NEAR((box.left + box.right) / 2, (changeEnd + end->x) / 2, 40) << "in the middle of the room after it";
}

// In page mode a hide marker hides the symbol of the type it names at its position; outside
// page mode it hides nothing.
TEST_F(LineSpacing, AHideMarkerHidesItsTypeAtItsPositionInPageMode)
{
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page);
        clear_staff_symbols(staff_);
        open_line(staff_);
        quarter(0);
        auto* clef = insert_new_symbol(kSymClef | kKeyLineStart, 768, staff_, true);
        auto* other = insert_new_symbol(kSymClef | kKeyLineStart, 1152, staff_, true);
        auto* mark = static_cast<HiddenTypeMark*>(insert_new_symbol(layout_key(kSymHiddenTypeMark), 768, staff_, true));
        ASSERT_NE(mark, nullptr);
        mark->hiddenType = kSymClef;
        quarter(768);
        quarter(1152);
        window_.flags = page ? kScorePageMode : uint16_t(0);
        space(4000);
        EXPECT_EQ((clef->flags & kSymbolHidden) != 0, page);
        EXPECT_EQ(other->flags & kSymbolHidden, 0) << "another position";
    }
    window_.flags = 0;
}

// Spacing by duration (page mode, the settings' flag 0x800): a line whose spans are all too
// short for a share is spaced by its columns' counts instead of dividing by nothing.
TEST_F(LineSpacing, SpacingByDurationWithoutSharesSpacesByCounts)
{
    window_.flags |= kScorePageMode;
    settings_.flags |= 0x800;
    ASSERT_EQ(spacing_mode(&window_), kSpacingByDuration);
    staff_->endPosition = 6;
    window_.rightTick = 6;
    open_line(staff_);
    std::vector<ChordSymbol*> columns{column(0, {N{4}}, false, 2), column(2, {N{4}}, false, 2), column(4, {N{4}}, false, 2)};
    const SpacingLine line = measured(kSpacingByDuration);
    space(int16_t(line.startBlock + 900));
    const int x0 = line.startBlock;
    EXPECT_EQ(xs(columns), (std::vector<int>{x0, x0 + 300, x0 + 600}));
    window_.flags = 0;
}

// A bar's natural width is its groups' natural widths; a bar without length measures nothing.
TEST_F(LineSpacing, ABarMeasuresItsGroupsAndABarWithoutLengthNothing)
{
    open_line(staff_);
    for (int32_t at : {0, 384, 768, 1152})
        quarter(at);
    column_pass();
    LayoutBar bar{};
    bar.position = 0;
    bar.length = 1536;
    EXPECT_EQ(measure_bar_width(staff_, &bar), 4 * (kHead + kGap));
    bar.position = 768;
    bar.length = 0;
    EXPECT_EQ(measure_bar_width(staff_, &bar), 0);
}

}  // namespace
}  // namespace scoretest
