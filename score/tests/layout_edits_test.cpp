// Layout edits: layout positions of ticks and back, the snapshot that undo and redo swap,
// bar line styles kept as type-27 symbols, normalising, deleting, cutting the line table,
// and storing at closing.

#include <cstring>
#include "layout_fixture.h"
#include "services/memory.h"

namespace layouttest {
namespace {

using LayoutEdits = LayoutTest;

// A layout position is the bar's number times 1536 plus the offset into the bar scaled by 1536 /
// length, so a bar spans 1536 units whatever its time signature. Tick 2304 is 768 ticks into bar
// 1, and 768 * 1536 / 1152 = 1024, which gives 1536 + 1024 = 2560.
TEST_F(LayoutEdits, TicksMapToLayoutPositionsOf1536ABarAndBack)
{
    // 4/4, 3/4, 4/4: bar 1 of the layout starts at tick 1536 and lasts 1152 ticks
    make_lines({{1536, 1152, 1536}});
    const LayoutBar* waltz = static_cast<LayoutBar*>(line(0)->bars->next);
    struct Case {
        int32_t tick, layout;
    };
    // The last case is the tick just past the bar: offset 1152 still maps to 3072, the start of
    // bar 2, and back again, rather than being held inside the bar.
    for (const Case& c : {Case{2304, 2560}, Case{1536, 1536}, Case{2112, 2304}, Case{1536 + 1152, 3072}}) {
        EXPECT_EQ(tick_to_layout(waltz, c.tick), c.layout) << c.tick;
        EXPECT_EQ(layout_to_tick(waltz, c.layout), c.tick) << c.layout;
    }
    EXPECT_EQ(layout_bar_of_tick(2304), waltz);
    EXPECT_EQ(layout_bar_of_position(2560), waltz);
    window_.flags |= kScorePageMode | kScoreOwnBars;   // the same in double precision
    EXPECT_EQ(tick_to_layout(waltz, 2304), 2560);
    EXPECT_EQ(layout_to_tick(waltz, 2560), 2304);
    window_.flags = 0;

    // a bar without length, and the end bar: every tick at the bar's start
    const LayoutBar* end = static_cast<LayoutBar*>(window_.layoutWork[kLayoutWorkEndBar]);
    // The end bar has number 3 and starts at tick 4224. Scaling by a length of zero is impossible,
    // so the offset is dropped both ways: tick 5000 gives 3 * 1536 = 4608, and 4608 + 99 gives
    // 4224.
    EXPECT_EQ(tick_to_layout(end, 5000), 3 * 1536);
    EXPECT_EQ(layout_to_tick(end, 3 * 1536 + 99), end->position);
    static_cast<LayoutBar*>(line(0)->bars)->length = 0;
    EXPECT_EQ(tick_to_layout(line(0)->bars, 700), 0);
}

TEST_F(LayoutEdits, UndoRestoresTheLineBreaksAndASecondUndoTheEdit)
{
    make_lines({{1536, 1536, 1536}, {1536, 1536}});
    auto* text = add_symbol<PageTextSymbol>(kSymPageText, 2304);
    ASSERT_EQ(set_page_text(text, "Title", 5), 1);
    const std::vector<std::string> before = lines();
    const std::vector<std::string> symbolsBefore = symbols();
    ASSERT_EQ(take_layout_snapshot(), 1);
    EXPECT_TRUE(layout_edited());
    EXPECT_EQ(symbols(), symbolsBefore) << "the live symbols stay at their ticks";

    // the edit: bar 2 moves to the second line, the page text goes
    LayoutBar* moved = static_cast<LayoutBar*>(line(0)->bars->next->next);
    line(0)->bars->next->next = nullptr;
    moved->prev = nullptr;
    moved->next = line(1)->bars;
    line(1)->bars->prev = moved;
    line(1)->bars = moved;
    line(0)->barCount = 2;
    line(1)->barCount = 3;
    // Argument 0 takes the symbols whether selected or not; with 1 this unselected text would
    // stay.
    ASSERT_EQ(delete_layout_symbols(0), 1);
    const std::vector<std::string> edited = lines();
    ASSERT_NE(edited, before);

    swap_layout_snapshot();
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(symbols(), symbolsBefore);
    // The deletion took the live symbol away, so text must not be used from here on; what undo
    // brings back is the snapshot's copy.
    auto* back = static_cast<PageTextSymbol*>(window_.layoutSymbols->next);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->text, "Title");
    EXPECT_EQ(back->ownText, 1) << "the copy owns its text";
    // A swap exchanges the live layout and the snapshot, so afterwards the snapshot holds the edit
    // and the same call serves as redo.
    swap_layout_snapshot();
    EXPECT_EQ(lines(), edited);
    EXPECT_TRUE(symbols().empty());
    swap_layout_snapshot();
    EXPECT_EQ(lines(), before);

    drop_layout_snapshot();
    swap_layout_snapshot();   // nothing without a snapshot
    EXPECT_EQ(lines(), before);
}

TEST_F(LayoutEdits, ASnapshotWithoutABlockForItsPageTextAnswers0AndHoldsNothing)
{
    make_lines({{1536, 1536}});
    auto* text = add_symbol<PageTextSymbol>(kSymPageText, 10);
    ASSERT_EQ(set_page_text(text, "Title", 5), 1);
    // Copying a page text needs a block for its characters. Budget 0 refuses it and -1 lifts the
    // limit again; the failed snapshot must leave no half-made copy that a later swap could bring
    // in.
    FailingAllocator::budget = 0;
    EXPECT_EQ(take_layout_snapshot(), 0);
    FailingAllocator::budget = -1;
    EXPECT_EQ(window_.snapshotValues.taken, 0);
    EXPECT_EQ(window_.snapshotValues.lines, nullptr);
    EXPECT_EQ(window_.snapshotValues.symbols, nullptr);
    EXPECT_EQ(symbols(), (std::vector<std::string>{describe(text)})) << "the live list is as it was";
    EXPECT_EQ(take_layout_snapshot(), 1);
}

TEST_F(LayoutEdits, TheStyleOfBar5IsOneType27SymbolAndStyle0RemovesItButNotAtTheEnd)
{
    make_lines({{1536, 1536, 1536, 1536}, {1536, 1536, 1536, 1536}});
    // Tick 6144 lies in the bar numbered 4, and the style belongs to the line that closes it: bar
    // number 5, position 5 * 1536 = 7680. A tick 100 further on is in the same bar and so changes
    // the same symbol.
    ASSERT_EQ(set_bar_style(4 * 1536, 2), 1);   // the bar line after bar 4 opens bar 5
    EXPECT_EQ(symbols(), (std::vector<std::string>{"27@7680 f0 2 5"}));
    EXPECT_TRUE(layout_edited());
    ASSERT_EQ(set_bar_style(4 * 1536 + 100, 1), 1);
    EXPECT_EQ(symbols(), (std::vector<std::string>{"27@7680 f0 1 5"})) << "one symbol per bar";
    ASSERT_EQ(set_bar_style(4 * 1536, 0), 1);
    EXPECT_TRUE(symbols().empty());
    ASSERT_EQ(set_bar_style(4 * 1536, 0), 1);
    EXPECT_TRUE(symbols().empty());

    // at endTick style 0 is kept as a symbol of its own
    ASSERT_EQ(set_bar_style(7 * 1536, 0), 1);
    EXPECT_EQ(symbols(), (std::vector<std::string>{"27@12288 f0 0 8"}));
    // set_bar_style keeps the state before the change as the snapshot, and the list was empty
    // before this one.
    swap_layout_snapshot();
    EXPECT_TRUE(symbols().empty()) << "the last style change is undone";

    ScoreSymbol* barLine = new_symbol(5);
    barLine->position = window_.endTick;
    set_final_bar_style(barLine);
    EXPECT_EQ(static_cast<BarLineSymbol*>(barLine)->style, kClosingBarLine);
    // The same record is used again away from the end, so the call has to put the style back to 0
    // and not just leave it alone.
    barLine->position = 1536;
    set_final_bar_style(barLine);
    EXPECT_EQ(static_cast<BarLineSymbol*>(barLine)->style, 0);
    release_symbol_record(barLine);
}

TEST_F(LayoutEdits, NormalisingFreesAutomaticSymbolsButPageTextsAndSortsByLayoutPosition)
{
    make_lines({{1536, 1152, 1536}});
    auto* late = add_symbol<LayoutPairSymbol>(kSymLayoutPair, 2304);   // in the 3/4 bar
    // In ticks this mark follows the pair at 2304. The pair is mapped to 2560 while the mark keeps
    // 2400, so after sorting the mark comes first of the two.
    auto* hidden = add_symbol<HiddenTypeMark>(kSymHiddenTypeMark, 2400);
    auto* automatic = static_cast<LayoutPairSymbol*>(new_symbol(uint16_t(layout_key(kSymLayoutPair) | kKeyAutomatic)));
    automatic->position = 100;
    insert_layout_symbol(automatic);
    auto* page = static_cast<PageTextSymbol*>(new_symbol(uint16_t(layout_key(kSymPageText) | kKeyAutomatic)));
    // Tick 4000 is 1312 ticks into bar 2, which starts at tick 2688 and lasts 1536: 2 * 1536 +
    // 1312 = 4384.
    page->position = 4000;
    insert_layout_symbol(page);
    auto* span = add_symbol<LayoutSpanSymbol>(kSymLayoutSpan, 0);
    span->endPosition = 2304;
    normalise_layout_symbols();
    EXPECT_EQ(symbols(), (std::vector<std::string>{"29@0 f0 2560 0 0 0 0 0 0 ''", "15@2400 f0 0 0", "28@2560 f0 0 0 0",
                                                    "31@4384 f0 0 0 0 0 0 0 0 0 0 0 0 '(none)'"}))
        << "the automatic pair goes, the automatic page text stays; a hidden-type mark keeps its position";
    (void)late;
    (void)hidden;
    // Mapping 2560 once more as if it were a tick would give about 2901, so a second call has to
    // know that the positions are already mapped.
    normalise_layout_symbols();
    EXPECT_EQ(symbols().size(), 4u);
    EXPECT_EQ(static_cast<LayoutPairSymbol*>(window_.layoutSymbols->next->next->next)->position, 2560) << "not mapped twice";
    layout_symbols_to_ticks();
    // The pair is still third in the list: going back to ticks changes its position but not the
    // order that sorting gave.
    EXPECT_EQ(static_cast<LayoutPairSymbol*>(window_.layoutSymbols->next->next->next)->position, 2304);
}

TEST_F(LayoutEdits, DeletingSelectedLayoutSymbolsMarksTheLayoutEdited)
{
    make_lines({{1536, 1536}});
    auto* a = add_symbol<LayoutPairSymbol>(kSymLayoutPair, 10);
    add_symbol<LayoutPairSymbol>(kSymLayoutPair, 20);
    EXPECT_EQ(delete_layout_symbols(1), 0) << "nothing selected";
    EXPECT_FALSE(layout_edited());
    a->flags |= kSymbolSelected;
    EXPECT_EQ(delete_layout_symbols(1), 1);
    EXPECT_TRUE(layout_edited());
    EXPECT_EQ(symbols().size(), 1u);
    window_.layoutSymbols->next->flags |= kSymbolSelected;
    // The flag is cleared by hand so that the next deletion can show that it does not set it
    // again.
    window_.snapshotValues.edited = 0;
    EXPECT_EQ(delete_selected_layout_symbols(), 1);
    EXPECT_TRUE(symbols().empty());
    EXPECT_FALSE(layout_edited()) << "the second entry leaves the flag";
}

TEST_F(LayoutEdits, FreeingTheLayoutFromAPositionCutsItsLineAndDropsTheLaterOnes)
{
    make_lines({{1536, 1536, 1536}, {1536, 1536}, {1536}});
    // Tick 3072 is where the third bar of the first line starts. That bar and the later lines go,
    // and the count and length shrink to the two bars that remain. From position 0 no bar remains,
    // so the table itself goes.
    free_layout_from(2 * 1536);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(line(0)->barCount, 2);
    EXPECT_EQ(line(0)->length, 2 * 1536);
    free_layout_from(0);
    EXPECT_EQ(window_.lineTable, nullptr);
}

TEST_F(LayoutEdits, ClosingWritesTheLayoutPartOnlyWhenEditedAndKept)
{
    make_lines({{1536, 1536}});
    struct Case {
        int16_t commitMode, keep;
        bool edited, written;
    };
    // The case that writes has to come last, because the track it makes stays in extra_records and
    // would fail the cases that expect none. A store with nothing to write still answers 1.
    for (const Case& c : {Case{kCommitDrop, 0, true, false}, Case{kCommitKeep, 1, true, false}, Case{kCommitKeep, 0, false, false},
                          Case{kCommitKeep, 0, true, true}}) {
        window_.commitMode = c.commitMode;
        window_.snapshotValues.edited = c.edited ? 1 : 0;
        EXPECT_EQ(store_layout(0, c.keep), 1);
        EXPECT_EQ(arrangement_table.extra_records[0] != nullptr, c.written) << c.commitMode << c.keep << c.edited;
        EXPECT_EQ(window_.snapshotValues.layoutTrack, arrangement_table.extra_records[0]);
    }
    EXPECT_NE(window_.layoutSettings->flags & 0x8000, 0) << "a stored layout";
    // The snapshot is taken to show that closing drops it too. TearDown frees the same things
    // afterwards, so those calls have to cope with a window that is already empty.
    ASSERT_EQ(take_layout_snapshot(), 1);
    EXPECT_EQ(store_layout(1, 0), 1);
    EXPECT_EQ(window_.snapshotValues.taken, 0);
    EXPECT_EQ(window_.snapshotValues.edited, 0);
    EXPECT_EQ(window_.snapshotValues.layoutTrack, nullptr);
    EXPECT_EQ(window_.lineTable, nullptr) << "closing without keep frees the page layout";
    EXPECT_EQ(window_.layoutSymbols, nullptr);
    EXPECT_EQ(window_.layoutSettings, nullptr);
}

}  // namespace
}  // namespace layouttest
