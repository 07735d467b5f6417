// Line breaking: the staff lists cut into lines with the automatic symbols at the cuts
// (bar line parts, plain bar lines, clef and key copies, pieces of spanning symbols, bar
// numbers), the last system truncated, and the joining pass that gives the lists back.

#include <string>
#include <vector>
#include "layout_fixture.h"
#include "score/bar_list.h"
#include "score/beat_groups.h"
#include "score/line_breaking.h"
#include "score/line_spacing.h"
#include "score/staff_lists.h"

namespace layouttest {
namespace {

// Two staves in three lines of two 4/4 bars: 0..3072, 3072..6144, 6144..9216; each first
// staff holds a bar line at every bar start and at the end.
class LineBreaking : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        keptPrefs_ = scorePrefs;
        build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}});
        window_.startTick = window_.leftTick = 0;
        window_.endTick = 9216;
        ASSERT_EQ(build_bar_list(&window_), 1);
        for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff)
            for (int32_t bar = 0; bar <= 9216; bar += 1536)
                add(s, kSymBarLine | kKeyLineStart, bar);
        continuation_lines();
    }
    // The records of the second and third lines, as the placement makes them.
    void continuation_lines()
    {
        StaffRecord* last = window_.firstStaff->nextStaff;
        for (int32_t start : {3072, 6144})
            for (int k = 0; k < 2; ++k) {
                auto* c = static_cast<StaffRecord*>(new_symbol(kSymStaff));
                ASSERT_NE(c, nullptr);
                c->flags = kSymbolBoundary;
                c->position = start;
                c->endPosition = start + 3072;
                c->track = slots_[k];
                insert_staff(last, c);
                last = c;
            }
        ASSERT_EQ(rebuild_staff_chain(), 1);
        for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff)
            if ((s->flags & kStaffContinuation) == 0) {
                s->position = 0;
                s->endPosition = 3072;
            }
    }
    void TearDown() override
    {
        join_all_lines(&window_);
        scorePrefs = keptPrefs_;
        LayoutTest::TearDown();
    }
    StaffRecord* staff(int n) const { return staff_chain_step(window_.firstStaff, int16_t(n)); }
    template <typename Symbol = ScoreSymbol>
    Symbol* add(StaffRecord* s, uint16_t key, int32_t position)
    {
        auto* symbol = static_cast<Symbol*>(insert_new_symbol(key, position, s, true));
        EXPECT_NE(symbol, nullptr);
        return symbol;
    }
    // A staff's line: type@position, with a for automatic, h for hidden, and the detail the
    // types show (bar line style, key, clef, bar number, span end).
    static std::string line_of(const StaffRecord* s)
    {
        std::string d;
        for (const ScoreSymbol* t = s->next; t != nullptr && t != s->endBoundary && t->position != kScoreEnd; t = t->next) {
            d += (d.empty() ? "" : " ") + std::to_string(symbol_type(t)) + "@" + std::to_string(t->position);
            if ((t->key & kKeyAutomatic) != 0)
                d += "a";
            if ((t->flags & kSymbolHidden) != 0)
                d += "h";
            switch (symbol_type(t)) {
            case kSymBarLine: d += "/" + std::to_string(static_cast<const BarLineSymbol*>(t)->style); break;
            case kSymKey: d += "/" + std::to_string(static_cast<const KeySymbol*>(t)->key); break;
            case kSymClef: d += "/" + std::to_string(static_cast<const ClefSymbol*>(t)->clef); break;
            case kSymBarNumber: d += "/" + std::to_string(static_cast<const BarNumberSymbol*>(t)->number); break;
            case kSymSpanEnd: {
                auto* e = static_cast<const SpanEndSymbol*>(t);
                d += "-" + std::to_string(e->endPosition) + "c" + std::to_string(e->extra & 6) + "h" + std::to_string(e->heights[0]) + "," +
                     std::to_string(e->heights[1]) + "b" + std::to_string(e->bend);
                break;
            }
            default: break;
            }
        }
        return d;
    }
    BarLineSymbol* bar_at(StaffRecord* s, int32_t position)
    {
        return static_cast<BarLineSymbol*>(find_symbol_at(kSymBarLine, s, position));
    }

    ScorePrefs keptPrefs_{};
};

TEST(BarStyleParts, SixCompoundStylesSplitAndJoinBack)
{
    const int16_t table[][3] = {{1, 0, 1}, {4, 0, 4}, {6, 5, 4}, {7, 2, 1}, {8, 2, 4}, {9, 5, 1}};
    for (const auto& row : table) {
        const BarStyleParts parts = split_bar_style(row[0]);
        EXPECT_EQ(parts.endPart, row[1]) << row[0];
        EXPECT_EQ(parts.startPart, row[2]) << row[0];
        EXPECT_EQ(join_bar_style(row[1], row[2]), row[0]);
    }
    EXPECT_EQ(split_bar_style(2).startPart, -1) << "the closing bar line is not compound";
    EXPECT_EQ(join_bar_style(5, 5), -1);
}

TEST_F(LineBreaking, BarLinesNumbersAndAStartRepeatAcrossTheCutsAndBack)
{
    bar_at(window_.firstStaff, 3072)->style = 4;   // a start repeat at the first line's end
    const std::string joined = line_of(window_.firstStaff);
    ASSERT_EQ(break_lines(), 1);
    // first line: the bar line at its start gets the plain start of every later line, numbers
    // on the first staff only; the repeat keeps no style at the end, the next line starts with it
    EXPECT_EQ(line_of(staff(0)), "5@0/0 52@0a/1 5@1536/0 52@1536a/2 5@3072/0");
    EXPECT_EQ(line_of(staff(1)), "5@0/0 5@1536/0 5@3072/0");
    EXPECT_EQ(line_of(staff(2)), "5@3072a/0 5@3072a/4 52@3072a/3 5@4608/0 52@4608a/4 5@6144/0");
    EXPECT_EQ(line_of(staff(4)), "5@6144a/0 52@6144a/5 5@7680/0 52@7680a/6 5@9216/0");
    EXPECT_EQ(staff(0)->endBoundary, staff(2));
    EXPECT_EQ(staff(2)->endBoundary, staff(4));
    EXPECT_EQ(staff(4)->endBoundary->position, kScoreEnd);
    EXPECT_EQ(window_.rightTick, 9216);
    EXPECT_EQ(window_.flags & kScoreJoined, 0);

    join_all_lines(&window_);
    EXPECT_EQ(line_of(window_.firstStaff), joined) << "one list again, automatic symbols gone, the repeat back";
    EXPECT_EQ(bar_at(window_.firstStaff, 3072)->style, 4);
    EXPECT_NE(window_.flags & kScoreJoined, 0);
    EXPECT_EQ(window_.firstStaff->nextStaff->nextStaff, nullptr) << "the continuation records are gone";
}

TEST_F(LineBreaking, AKeyAtALineEndShowsOnlyAtTheNextLineStartWithPreferenceFlag4)
{
    for (bool flag : {false, true}) {
        scorePrefs.layoutOptions = uint16_t(flag ? 0x4 : 0);
        auto* first = add<KeySymbol>(window_.firstStaff, kSymKey | kKeyLineStart, 0);
        first->key = 2;
        auto* change = add<KeySymbol>(window_.firstStaff, kSymKey | kKeyLineStart | kKeyLinked, 3072);
        change->key = -3;
        auto* clef = add<ClefSymbol>(window_.firstStaff, kSymClef | kKeyLineStart, 0);
        clef->clef = 1;
        ASSERT_EQ(break_lines(), 1);
        const std::string end = line_of(staff(0));
        EXPECT_EQ(end.find(flag ? "36@3072h/-3" : "36@3072/-3") != std::string::npos, true) << end;
        const std::string next = line_of(staff(2));
        EXPECT_NE(next.find("37@3072a/1"), std::string::npos) << next;
        EXPECT_NE(next.find("36@3072a/-3"), std::string::npos) << "the copy takes the later key: " << next;
        EXPECT_EQ(staff(2)->keySignature, uint8_t(-3));
        EXPECT_EQ(staff(2)->clef, 1);
        EXPECT_NE(line_of(staff(4)).find("36@6144a/-3"), std::string::npos) << line_of(staff(4));
        join_all_lines(&window_);
        EXPECT_EQ(line_of(window_.firstStaff).find("a"), std::string::npos) << line_of(window_.firstStaff);
        free_symbol(first);
        free_symbol(change);
        free_symbol(clef);
        continuation_lines();
    }
}

TEST_F(LineBreaking, ASpanOverTwoLineEndsBecomesThreePiecesAndJoinsBackWithTheLastEndCap)
{
    auto* span = add<SpanEndSymbol>(window_.firstStaff->nextStaff, kSymSpanEnd, 2000);
    span->endPosition = 8000;
    span->extra = kCapStart | kCapEnd;
    span->heights[0] = 3;
    span->heights[1] = 7;
    span->bend = 5;
    ASSERT_EQ(break_lines(), 1);
    EXPECT_NE(line_of(staff(1)).find("63@2000-3072c2h3,7b5"), std::string::npos) << line_of(staff(1));
    EXPECT_NE(line_of(staff(3)).find("63@3072a-6144c0h7,3b-5"), std::string::npos) << line_of(staff(3));
    EXPECT_NE(line_of(staff(5)).find("63@6144a-8000c4h3,7b5"), std::string::npos) << line_of(staff(5));
    EXPECT_NE(span->flags & kSymbol8000, 0) << "it has continuations";

    join_all_lines(&window_);
    EXPECT_TRUE(lineSplitFlag);
    EXPECT_EQ(span->endPosition, 8000);
    EXPECT_EQ(span->extra & (kCapStart | kCapEnd), kCapStart | kCapEnd);
    EXPECT_EQ(span->flags & kSymbol8000, 0);
    EXPECT_NE(line_of(window_.firstStaff->nextStaff).find("63@2000-8000c6h3,7b5"), std::string::npos) << line_of(window_.firstStaff->nextStaff);
    int pieces = 0;
    for (const ScoreSymbol* t = window_.firstStaff->nextStaff->next; t->position != kScoreEnd; t = t->next)
        pieces += symbol_type(t) == kSymSpanEnd ? 1 : 0;
    EXPECT_EQ(pieces, 1);
}

TEST_F(LineBreaking, PageModeNumbersBarsByTheInterval)
{
    window_.flags |= kScorePageMode;
    window_.pageIndex = 1;
    struct Case {
        int16_t interval;
        const char* first;
    };
    // bars 1 and 2 on the first line, 3 and 4 (4 at no line start) on the second
    for (const Case& c : {Case{0, ""}, Case{1, "1 2 3 4 5 6"}, Case{2, "1 3 5"}, Case{-2, "1 3 5"}}) {
        scorePrefs.barNumberInterval = c.interval;
        ASSERT_EQ(break_lines(), 1);
        std::string numbers;
        for (int line = 0; line < 3; ++line)
            for (const ScoreSymbol* t = staff(2 * line)->next; t != staff(2 * line)->endBoundary && t->position != kScoreEnd; t = t->next)
                if (symbol_type(t) == kSymBarNumber)
                    numbers += (numbers.empty() ? "" : " ") + std::to_string(static_cast<const BarNumberSymbol*>(t)->number);
        EXPECT_EQ(numbers, c.first) << c.interval;
        join_all_lines(&window_);
        continuation_lines();
    }
    window_.flags = uint16_t(window_.flags & ~kScorePageMode);
}

TEST_F(LineBreaking, ALineWithoutAnEndGroupFailsWithLayoutError1)
{
    free_symbol(bar_at(window_.firstStaff, 3072));
    layoutErrorCode = 0;
    EXPECT_EQ(break_lines(), 0);
    EXPECT_EQ(layoutErrorCode, 1);
    layoutErrorCode = 0;
}

TEST_F(LineBreaking, TheLastSystemEndsAtItsEndGroup)
{
    auto* chord = add<ChordSymbol>(window_.firstStaff, kSymChord, 8000);
    add(window_.firstStaff, kSymText, 9300);
    window_.selectedSymbol = add(window_.firstStaff->nextStaff, kSymText, 9400);
    window_.firstStaff->nextStaff->track = slots_[1];
    ASSERT_EQ(break_lines(), 1);
    EXPECT_EQ(line_of(staff(4)).find("10@"), std::string::npos) << line_of(staff(4));
    EXPECT_EQ(line_of(staff(5)).find("10@"), std::string::npos) << line_of(staff(5));
    EXPECT_EQ(window_.selectedSymbol, nullptr);
    EXPECT_EQ(window_.editorBar.currentList, get_edit_list(slots_[1])) << "the forgotten symbol's part";
    ASSERT_NE(chord->nextInTime, nullptr);
    EXPECT_EQ(chord->nextInTime->position, kScoreEnd) << "the column chain closed at the closing chord";
    EXPECT_EQ(window_.rightTick, 9216);
}

// The column chain runs through the columns of every staff: closing it at the end of the last
// system keeps the columns that only a lower staff holds (the first staff's last chord is not
// the chain's last column), so they are spaced with the others.
TEST_F(LineBreaking, ClosingTheLastSystemKeepsTheColumnsOfTheLowerStaves)
{
    make_lines({{1536, 1536}, {1536, 1536}, {1536, 1536}});
    window_.rightTick = 9216;
    auto put = [&](StaffRecord* s, int32_t at, int32_t length) {
        auto* chord = add<ChordSymbol>(s, kClosingChordKey, at);
        auto* note = static_cast<NoteSymbol*>(new_symbol(kNoteKey));
        EXPECT_NE(note, nullptr);
        note->position = at;
        note->step = 4;
        note->length = length;
        insert_symbol_after(chord, note);
        chord->groupEnd = note;
        chord->length = length;
        chord->chordFlags = kChordNotes;
        return chord;
    };
    // The first staff's notes stop in the last line's first bar; the second staff's go on.
    for (int32_t at = 0; at <= 6144; at += 1536)
        put(staff(0), at, 1536);
    std::vector<ChordSymbol*> lower;
    for (int32_t at = 0; at < 9216; at += 384)
        lower.push_back(put(staff(1), at, 384));
    for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff)
        s->width = 6000;
    column_pass();
    ASSERT_EQ(break_lines(), 1);
    std::vector<int32_t> chain;
    for (const ChordSymbol* c = static_cast<const ChordSymbol*>(find_symbol_at(kSymChord, window_.firstStaff, 0));
         c != nullptr && c->position != kScoreEnd; c = c->nextInTime)
        chain.push_back(c->position);
    std::vector<int32_t> want;
    for (const ChordSymbol* c : lower)
        want.push_back(c->position);
    EXPECT_EQ(chain, want) << "every column, the last line's too";
    for (size_t i = 17; i < lower.size(); ++i)
        EXPECT_GT(lower[i]->x, lower[i - 1]->x) << "the last line's columns spaced in order: " << i;
}

// The cutting pass spaces every system from its own start: the columns of each line begin
// after that line's start block, the staves of a system share their columns' x, and every
// column stays within the staff.
TEST_F(LineBreaking, EachLineIsSpacedFromItsOwnStart)
{
    make_lines({{1536, 1536}, {1536, 1536}, {1536, 1536}});
    window_.rightTick = 9216;
    std::vector<std::vector<ChordSymbol*>> columns(2);
    for (int k = 0; k < 2; ++k) {
        StaffRecord* s = staff(k);
        for (int32_t at = 0; at < 9216; at += 384) {
            auto* chord = add<ChordSymbol>(s, kClosingChordKey, at);
            auto* note = static_cast<NoteSymbol*>(new_symbol(kNoteKey));
            ASSERT_NE(note, nullptr);
            note->position = at;
            note->step = 4;
            note->length = 384;
            insert_symbol_after(chord, note);
            chord->groupEnd = note;
            chord->length = 384;
            chord->chordFlags = kChordNotes;
            columns[k].push_back(chord);
        }
    }
    for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff)
        s->width = 6000;
    column_pass();
    ASSERT_EQ(break_lines(), 1);
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const size_t first = size_t(line) * 8;
        EXPECT_LT(columns[0][first]->x, 1000) << "each line starts again at its left";
        for (size_t i = first; i < first + 8; ++i) {
            EXPECT_EQ(columns[1][i]->x, columns[0][i]->x) << i;
            EXPECT_LT(columns[0][i]->x, 6000);
            if (i > first) {
                EXPECT_GT(columns[0][i]->x, columns[0][i - 1]->x);
            }
        }
        EXPECT_EQ(columns[0][first]->staff, staff(2 * line)) << "the chord took its line's staff";
    }
    // Spacing a range again reaches the lines that hold it, no others.
    std::vector<int16_t> placed;
    for (ChordSymbol* c : columns[0]) {
        placed.push_back(c->x);
        c->x = 0;
    }
    ASSERT_EQ(respace_range(window_.firstStaff, 3072 + 384, 3072 + 768), 1);
    for (size_t i = 0; i < columns[0].size(); ++i)
        EXPECT_EQ(columns[0][i]->x, i >= 8 && i < 16 ? placed[i] : 0) << i;
}

}  // namespace
}  // namespace layouttest
