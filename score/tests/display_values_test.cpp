// Rests, bar lines, time signatures and the splitting of columns into display values.
#include <gtest/gtest.h>
#include <tuple>
#include <vector>
#include "score/display_values.h"
#include "score/tests/meter_fixture.h"

namespace {

using scoretest::MeterTest;

// A column as the tests see it: start, length, whether it holds notes.
using Column = std::tuple<int32_t, int32_t, bool>;

// Each test puts notes on one staff, lets make_display_values work over a tick range from 0, and
// then reads the staff's chain of symbols back as plain tuples. A quarter is 384 ticks, and the
// quantise symbol at tick 0 sets a grid of 96, a sixteenth. The signature has to be set before the
// run, since bars and beats decide where columns are cut. The range and the staff are taken from
// the fixture's members, so a test may swap the staff and its quantise symbol together and run
// again.
class DisplayValues : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        staff_ = add_staff();
        quantise_ = static_cast<QuantiseSymbol*>(add(staff_, kSymQuantise, 0));
        quantise_->noteGrid = 96;
        quantise_->endGrid = 96;
    }
    // The one quantise symbol serves as both the first and the last of the range. The result is 1
    // on success and 0 on failure.
    int16_t run(int32_t end, uint16_t flags = 0)
    {
        range_ = ScoreRange{flags, quantise_, quantise_, 0, end};
        return make_display_values(&range_, staff_);
    }
    std::vector<Column> columns() const
    {
        std::vector<Column> out;
        for (const ChordSymbol* c : chords_of(staff_))
            out.emplace_back(c->position, c->length, (c->chordFlags & kChordNotes) != 0);
        return out;
    }
    // The notes of the staff: start, length, tied on, tied from.
    std::vector<std::tuple<int32_t, int32_t, bool, bool>> notes() const
    {
        std::vector<std::tuple<int32_t, int32_t, bool, bool>> out;
        // The walk starts behind the staff record, itself the head of the chain, and ends at the
        // first boundary symbol or at the chain's end.
        for (const ScoreSymbol* s = staff_->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymNote) {
                const auto* n = static_cast<const NoteSymbol*>(s);
                out.emplace_back(n->position, n->length, (n->noteFlags & kNoteTiedOn) != 0,
                                 (n->noteFlags & kNoteTieContinuation) != 0);
            }
        return out;
    }
    std::vector<std::pair<int, int32_t>> line_symbols() const
    {
        std::vector<std::pair<int, int32_t>> out;
        for (const ScoreSymbol* s = staff_->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if (symbol_type(s) == kSymBarLine || symbol_type(s) == kSymTimeSignature || symbol_type(s) == kSymSpanSplit)
                out.emplace_back(symbol_type(s), s->position);
        return out;
    }
    ChordSymbol* note(int32_t at, int32_t length)
    {
        ChordSymbol* c = chord(staff_, at, length);
        // Column and note each carry a length. chord() is given the column's, so the note at
        // groupEnd needs its own set to match, or notes() would not show the length the test asked
        // for.
        static_cast<NoteSymbol*>(c->groupEnd)->length = length;
        return c;
    }

    StaffRecord* staff_ = nullptr;
    QuantiseSymbol* quantise_ = nullptr;
    ScoreRange range_{};
};

TEST_F(DisplayValues, AHalfNoteOnTheSecondBeatOf44IsTwoTiedQuarters)
{
    // The high byte is the numerator and the low byte the denominator, so 0x0404 is 4/4 with a bar
    // of 1536 ticks and its middle at 768.
    signature(0x0404);
    note(384, 768);
    ASSERT_EQ(run(1536), 1);
    // The note from 384 to 1152 crosses the middle of the bar and is cut there, at 768. The empty
    // ticks before and after it are filled with rest columns, so the columns cover the range
    // without a gap.
    EXPECT_EQ(columns(), (std::vector<Column>{{0, 384, false}, {384, 384, true}, {768, 384, true}, {1152, 384, false}}));
    EXPECT_EQ(notes(), (std::vector<std::tuple<int32_t, int32_t, bool, bool>>{{384, 384, true, false}, {768, 384, false, true}}));
    EXPECT_NE(chords_of(staff_)[1]->chordFlags & kChordTieOut, 0);
}

TEST_F(DisplayValues, AHalfNoteOnTheThirdBeatStaysWhole)
{
    signature(0x0404);
    note(768, 768);
    ASSERT_EQ(run(1536), 1);
    // From 768 to 1536 the note fills the second half and crosses nothing, and the empty first
    // half becomes one rest of 768.
    EXPECT_EQ(columns(), (std::vector<Column>{{0, 768, false}, {768, 768, true}}));
}

TEST_F(DisplayValues, In68NoHalfNoteIsWritten)
{
    signature(0x0608);
    note(0, 768);
    ASSERT_EQ(run(1152), 1);
    // The bar is 6 * 192 = 1152 ticks in two beats of 576. A note of 768 passes the second beat
    // and is cut into 576 and 192; the remaining 384 ticks are one rest.
    EXPECT_EQ(columns(), (std::vector<Column>{{0, 576, true}, {576, 192, true}, {768, 384, false}}));
    EXPECT_EQ(notes(), (std::vector<std::tuple<int32_t, int32_t, bool, bool>>{{0, 576, true, false}, {576, 192, false, true}}));
}

TEST_F(DisplayValues, TheTableFollowsTheBeat)
{
    struct Case {
        int16_t signature;
        int32_t length;
        bool notes, value;
    };
    // The same length can be allowed or not: 2688 = 1536 + 768 + 384, a double-dotted whole, is a
    // value for notes but not for rests, and 768 is one in 4/4 but not in 6/8. In 3/16 the bar has
    // only 288 ticks, so 384 is refused and 192 passes.
    for (const Case c : {Case{0x0404, 768, true, true}, Case{0x0404, 1536, true, true}, Case{0x0404, 2688, true, true},
                         Case{0x0404, 2688, false, false}, Case{0x0404, 100, true, false},
                         Case{0x0608, 768, true, false}, Case{0x0608, 1536, true, false},
                         Case{0x0608, 576, true, true}, Case{0x0608, 384, true, true},
                         Case{0x0310, 384, true, false}, Case{0x0310, 192, true, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.signature << std::dec << " " << c.length);
        signature(c.signature);
        reset_grid_caches();
        ChordSymbol* column = chord(staff_, 0, c.length, c.notes);
        ScoreRange range{0, quantise_, quantise_, 0, 0};
        ASSERT_EQ(make_display_values(&range, staff_), 1);   // installs the grid's hook
        // What was cached before the hook went in is dropped, so that beat_grid_at(0) works the
        // grid out afresh before the column is judged.
        reset_grid_caches();
        beat_grid_at(0);
        EXPECT_EQ(is_display_value(column), c.value);
        // The member goes first, because its address is read from the column, which must still
        // exist.
        free_symbol(column->groupEnd);
        free_symbol(column);
    }
}

TEST_F(DisplayValues, ARestThatFillsItsBarIsAWholeBarRest)
{
    signature(0x0304);
    ASSERT_EQ(run(1152), 1);
    // 3 * 384 = 1152 ticks without a note give a single rest that carries the whole-bar flag.
    ASSERT_EQ(columns(), (std::vector<Column>{{0, 1152, false}}));
    const ScoreSymbol* rest = chords_of(staff_)[0]->groupEnd;
    ASSERT_EQ(symbol_type(rest), kSymRest);
    EXPECT_NE(rest->flags & kRestWholeBar, 0);
    EXPECT_EQ(static_cast<const RestSymbol*>(rest)->barCount, 0);
}

TEST_F(DisplayValues, ANoteJustPastAGridPointIsShortenedToIt)
{
    signature(0x0404);
    note(0, 106);
    note(768, 384);
    ASSERT_EQ(run(1152), 1);
    // The note of 106 ends 10 ticks past the grid point 96 and is cut back to it. The gap from 96
    // to 768 is then filled with rests, divided at the beat at 384.
    EXPECT_EQ(columns(),
              (std::vector<Column>{{0, 96, true}, {96, 288, false}, {384, 384, false}, {768, 384, true}}));
    EXPECT_EQ(std::get<1>(notes()[0]), 96);
}

TEST_F(DisplayValues, BarLinesSplitAndSignaturesStandAtTheirBars)
{
    signatures({{0, 0x0404}, {1536, 0x0304}});
    note(1152, 768);   // across the bar line into the 3/4 bar
    ASSERT_EQ(run(1536 + 1152, kRangeLineStart), 1);
    // Where a new signature begins, the bar line comes before the signature. The start of the
    // range gets a signature but no bar line, and the second bar closes at 1536 + 1152 = 2688.
    EXPECT_EQ(line_symbols(), (std::vector<std::pair<int, int32_t>>{
                                  {kSymTimeSignature, 0}, {kSymBarLine, 1536}, {kSymTimeSignature, 1536}, {kSymBarLine, 2688}}));
    EXPECT_EQ(notes(), (std::vector<std::tuple<int32_t, int32_t, bool, bool>>{{1152, 384, true, false}, {1536, 384, false, true}}));
    // a later signature symbol shows its bar's signature
    for (const ScoreSymbol* s = staff_->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymTimeSignature && s->position == 1536) {
            EXPECT_EQ(static_cast<const TimeSignatureSymbol*>(s)->numerator, 3);
            EXPECT_EQ(static_cast<const TimeSignatureSymbol*>(s)->denominator, 4);
        }
    // without a line start nothing is put, but the note is still cut at the bar line
    staff_ = add_staff();
    quantise_ = static_cast<QuantiseSymbol*>(add(staff_, kSymQuantise, 0));
    quantise_->noteGrid = 96;
    note(1152, 768);
    ASSERT_EQ(run(1536 + 1152), 1);
    EXPECT_TRUE(line_symbols().empty());
    EXPECT_EQ(std::get<1>(notes()[0]), 384);
}

TEST_F(DisplayValues, ANoteOverTheRangeEndIsShortenedAndTiedOn)
{
    signature(0x0404);
    note(1152, 768);
    ASSERT_EQ(run(1536), 1);
    // The note would last until 1920, but the range ends at 1536. It keeps 384 ticks and is marked
    // as tied on, with no second note made beyond the end.
    EXPECT_EQ(notes(), (std::vector<std::tuple<int32_t, int32_t, bool, bool>>{{1152, 384, true, false}}));
}

TEST_F(DisplayValues, SplittingAColumnTiesItsNotes)
{
    signature(0x0404);
    ChordSymbol* c = note(0, 768);
    c->chordFlags |= kChordStrictGrouping;
    c->extra = 3;
    // Splitting at the column's own start or end succeeds and changes nothing, so a caller need
    // not test for these points first.
    EXPECT_EQ(split_column(c, 0), 1);
    EXPECT_EQ(split_column(c, 768), 1);
    EXPECT_EQ(columns(), (std::vector<Column>{{0, 768, true}}));
    EXPECT_EQ(split_column(c, 256), 1);
    ASSERT_EQ(columns(), (std::vector<Column>{{0, 256, true}, {256, 512, true}}));
    const ChordSymbol* piece = chords_of(staff_)[1];
    EXPECT_NE(piece->chordFlags & kChordStrictGrouping, 0);
    EXPECT_EQ(piece->extra, 3);
    EXPECT_EQ(piece->groupEnd->position, 256);
    EXPECT_EQ(notes(), (std::vector<std::tuple<int32_t, int32_t, bool, bool>>{{0, 256, true, false}, {256, 512, false, true}}));
    // a rest column's piece holds a rest
    ChordSymbol* rest = chord(staff_, 768, 768, false);
    // The split point is a tick on the staff, not an offset into the column: 1152 lies in the
    // middle of the rest from 768 to 1536. The rest's first piece gets no tie.
    EXPECT_EQ(split_column(rest, 1152), 1);
    EXPECT_EQ(symbol_type(chords_of(staff_)[3]->groupEnd), kSymRest);
    EXPECT_EQ(chords_of(staff_)[2]->chordFlags & kChordTieOut, 0);
}

TEST_F(DisplayValues, RestsAtBeatsAndStrictGrouping)
{
    signature(0x0404);
    quantise_->flags |= kQuantiseRestsAtBeats | kQuantiseStrictGroups;
    note(0, 192);
    ASSERT_EQ(run(1536), 1);
    // the rest after the eighth is cut at each beat
    EXPECT_EQ(columns(), (std::vector<Column>{{0, 192, true}, {192, 192, false}, {384, 384, false}, {768, 768, false}}));
    for (const ChordSymbol* c : chords_of(staff_))
        EXPECT_NE(c->chordFlags & kChordStrictGrouping, 0);
}

TEST_F(DisplayValues, AColumnWithNoPointToSplitFailsWithCode2)
{
    signature(0x0404);
    // A grid of 1 keeps the first note at a single tick. That is no display value, and there is no
    // tick inside it to split at, so the run gives up with 0 and leaves the reason in
    // displayValueError.
    quantise_->noteGrid = 1;
    note(0, 1);
    note(1, 383);
    EXPECT_EQ(run(384), 0);
    EXPECT_EQ(displayValueError, kDisplayNoSplitPoint);
}

}  // namespace
