// The line and bar table: filling lines from the bar lengths and the stored layout, the
// shared widths, re-flowing in each mode, rows, page breaks, pages and the staves' places.

#include <algorithm>
#include "layout_fixture.h"
#include "score/bar_list.h"
#include "score/line_table.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"

namespace layouttest {
namespace {

// Fixture for the line table tests. The table is built from global preferences, constants and
// zoomed distances, so the fixture keeps copies of the first two and restores them after each
// test. Most expected widths are shares of the layout width 32767.
class LineTable : public LayoutRecords {
protected:
    void SetUp() override
    {
        LayoutRecords::SetUp();
        keptPrefs_ = scorePrefs;
        keptConstants_ = scoreConstants;
        scoreConstants.words[kConstMinStaffDistance] = 640;
        // Comes after the constant is set, because the zoomed distances are worked out from it.
        // The page tests count on 640 at 100 % and 160 at 25 %.
        compute_zoomed_distances(100);
        // With both parts in the mask two staves are shown, which is why the lines below carry two
        // rows each.
        for (int16_t slot : slots_)
            window_.partMask |= 1u << slot;
        autoLayoutMode = 0;
    }
    void TearDown() override
    {
        scorePrefs = keptPrefs_;
        scoreConstants = keptConstants_;
        // The constants must be back before this call; otherwise the test's 640 would live on in
        // the zoomed distances of later tests.
        compute_zoomed_distances(100);
        autoLayoutMode = 0;
        LayoutRecords::TearDown();
    }
    // A fresh table of the given bars (4/4, one bar 1536 ticks) at the layout width.
    void fill(int16_t barsPerLine, int bars, int16_t width = kLayoutDefaultWidth)
    {
        // The old table goes first, so pointers to lines or bars taken before a call of fill are
        // dead after it. The assertion at the end leaves only this helper, not the test that
        // called it.
        free_line_table(&window_);
        scorePrefs.barsPerLine = barsPerLine;
        window_.startTick = 0;
        window_.endTick = bars * 1536;
        window_.layoutWidth = width;
        // The last argument 1 asks for fresh lines, so a stored layout is not read. The
        // preferences and the tick range have to be set before this, as they decide how many lines
        // come out.
        ASSERT_EQ(build_lines(nullptr, 0, 1), 1);
    }
    // Walks the bars actually linked to the line, while counts() reads each line's barCount field.
    // Comparing both shows that list and count agree. A null line gives an empty list.
    static std::vector<int> widths(const LayoutLine* l)
    {
        std::vector<int> out;
        for (const ScoreSymbol* b = l != nullptr ? l->bars : nullptr; b != nullptr; b = b->next)
            out.push_back(static_cast<const LayoutBar*>(b)->width);
        return out;
    }
    // Takes the stored count of each line without looking at its bars.
    static std::vector<int> counts()
    {
        std::vector<int> out;
        for (const LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<const LayoutLine*>(l->next))
            out.push_back(l->barCount);
        return out;
    }
    // The rectangle's bottom is the last row inside the paper, hence the height less 1. The page
    // break test relies on this to the unit: 4592 holds two lines, 4591 does not.
    void paper(int16_t height) { window_.paperRect = ClassicRect{0, 0, 100, int16_t(height - 1)}; }

    ScorePrefs keptPrefs_{};
    ScoreConstants keptConstants_{};
};

// What the division leaves over goes to the first bars, one unit each. For four bars 32767 = 4 x
// 8191 + 3, so three bars get 8192 and the last 8191; for three bars one is left over, giving
// 10923, 10922, 10922. The widths of a line therefore add up to exactly 32767.
TEST_F(LineTable, FreshLinesShareTheLayoutWidthFromTheFirstBarOn)
{
    struct Case {
        int16_t barsPerLine;
        int bars;
        std::vector<std::vector<int>> widths;
    };
    const Case cases[] = {
        {4, 8, {{8192, 8192, 8192, 8191}, {8192, 8192, 8192, 8191}}},
        {3, 3, {{10923, 10922, 10922}}},
        {4, 6, {{8192, 8192, 8192, 8191}, {16384, 16383}}},   // the last line holds what is left
        {0, 2, {{32767}, {32767}}},                          // no count in the preferences: one a line
    };
    for (const Case& c : cases) {
        fill(c.barsPerLine, c.bars);
        std::vector<std::vector<int>> got;
        for (const LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<const LayoutLine*>(l->next))
            got.push_back(widths(l));
        EXPECT_EQ(got, c.widths) << c.barsPerLine << " a line, " << c.bars << " bars";
        // The end bar belongs to no line. It stands at the tick where the last bar ends, and since
        // bars are numbered from 0 its number equals the count of bars.
        const auto* end = static_cast<const LayoutBar*>(window_.layoutWork[kLayoutWorkEndBar]);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->position, c.bars * 1536);
        EXPECT_EQ(end->number, c.bars);
    }
    // rows: one per shown staff at the default spacing; x the running sum
    fill(4, 4);
    // In this text i is the line's indent, t its top space, and each bar is written as x+width.
    EXPECT_EQ(lines(), (std::vector<std::string>{"4/4 f4096 i0 t65 rows 65 65 bars 0+8192 8192+8192 16384+8192 24576+8191"}));
    EXPECT_EQ(total_bars(), 4);
    EXPECT_NE(window_.layoutSettings->flags & 0x6000, 0) << "no stored layout";
}

TEST_F(LineTable, BarsFollowTheSignaturesAndScaleFromOneWidthToAnother)
{
    // 4/4 for two bars, then 3/4
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {3072, kMapSignature, 0x0304}});
    // Two bars of 1536 ticks and four of 1152 make six bars, so at four a line the first line
    // mixes both lengths and the second holds two.
    window_.endTick = 3072 + 4 * 1152;
    // The lines take their bar lengths from this list, so it is built before them and freed at the
    // end of the test.
    ASSERT_EQ(build_bar_list(&window_), 1);
    scorePrefs.barsPerLine = 4;
    window_.layoutWidth = 1000;
    ASSERT_EQ(build_lines(nullptr, 0, 1), 1);
    ASSERT_EQ(counts(), (std::vector<int>{4, 2}));
    LayoutLine* l = first_layout_line();
    EXPECT_EQ(l->length, 2 * 1536 + 2 * 1152);
    EXPECT_EQ(widths(l), (std::vector<int>{8192, 8192, 8192, 8191})) << "built at W, whatever the window's width";
    // Each width is scaled by itself and cut down: 8192 x 1000 / 32767 gives 250, 8191 gives 249.
    // The sum is then 999, not 1000, as the check of line_bar_widths below shows.
    scale_line(l, kLayoutDefaultWidth, 1000, false);
    EXPECT_EQ(widths(l), (std::vector<int>{250, 250, 250, 249}));
    const auto* third = static_cast<const LayoutBar*>(l->bars->next->next);
    EXPECT_EQ(third->position, 3072);
    EXPECT_EQ(third->length, 1152);
    EXPECT_EQ(third->number, 2);
    // The first line ends at tick 5376, so this tick lies 5 ticks into the second line.
    EXPECT_EQ(line_of_tick(3072 + 2 * 1152 + 5), l->next);
    // Tick 4224 is the end of the third bar and the start of the fourth. A bar holds its first
    // tick but not its end, so the fourth is found.
    EXPECT_EQ(bar_holding(3072 + 1152), l->bars->next->next->next);
    // The third bar begins at 3072, one tick too early, so the search goes on to the next bar
    // start. Unlike bar_holding it does not return the bar the tick lies in.
    EXPECT_EQ(first_bar_from(3073), l->bars->next->next->next);
    EXPECT_EQ(first_bar_from(window_.endTick), window_.layoutWork[kLayoutWorkEndBar]) << "none after it: the end bar";
    EXPECT_EQ(line_bar_widths(l), 999);

    l->indent = 10;
    // The indent is scaled along with the widths, 10 to 20, and the bars' x values are summed
    // again from the new widths: 3 x 500 = 1500 for the fourth bar.
    scale_line(l, 1000, 2000, true);
    EXPECT_EQ(widths(l), (std::vector<int>{500, 500, 500, 498}));
    EXPECT_EQ(static_cast<const LayoutBar*>(l->bars->next->next->next)->x, 1500);
    EXPECT_EQ(l->indent, 20);
    ASSERT_EQ(rebuild_lines(1000), 1);
    EXPECT_EQ(widths(first_layout_line()), (std::vector<int>{250, 250, 250, 249})) << "built anew from W";
    free_bar_list(&window_);
}

TEST_F(LineTable, AStoredLayoutGivesItsCountsWidthsRowsAndSymbolsAndDefaultsTheRest)
{
    // stored: a line of three bars, its rows, a bar width left 0, a type-29 span on bar 1
    make_lines({{1536, 1536, 1536}, {1536, 1536}});
    static_cast<LayoutBar*>(line(0)->bars)->width = 3000;
    // A stored width of 0 means none was set: the bar comes back with its equal share of the line,
    // 10923 of 32767 for three bars. The other two keep their widths to within one unit, 3000
    // returning as 3001.
    static_cast<LayoutBar*>(line(0)->bars->next)->width = 0;
    static_cast<LayoutBar*>(line(0)->bars->next->next)->width = 9000;
    line(0)->topSpace = 70;
    line(0)->indent = 12;
    // The span starts 100 ticks into bar 1 and ends 200 ticks into bar 2. It must return at the
    // same ticks, 1636 and 3272.
    auto* span = add_symbol<LayoutSpanSymbol>(kSymLayoutSpan, 1536 + 100);
    span->endPosition = 2 * 1536 + 200;
    ASSERT_NE(save_layout(nullptr, 0), nullptr);

    // the window now runs for seven bars: the stored lines, then fresh ones of four
    free_lines(2);
    // The symbol list is emptied so that what symbols() finds after the build can only have come
    // from the stored layout.
    window_.layoutSymbols = nullptr;
    scorePrefs.barsPerLine = 4;
    // The stored lines cover five bars. The two bars left over go to a fresh line, which has room
    // for four.
    window_.endTick = 7 * 1536;
    paper(30000);
    ASSERT_EQ(build_lines(nullptr, 1, 0), 1);
    EXPECT_EQ(stored_layout_format(), kLayoutFormat);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "3/3 f4096 i12 t70 rows 65 66 bars 0+3001 3001+10923 13924+9001",
                           "2/2 f0 i0 t0 rows 65 66 bars 0+16383 16383+16383",
                           "2/4 f0 i0 t0 rows 65 65 bars 0+16384 16384+16383",
                       }));
    EXPECT_EQ(symbols(), (std::vector<std::string>{"29@1636 f0 3272 0 0 0 1 0 0 ''"})) << "at ticks again, with its running number";
    EXPECT_EQ(window_.layoutSettings->flags & 0x2000, 0);
    EXPECT_NE(window_.layoutSettings->flags & 0x4000, 0) << "read from the header";
    EXPECT_EQ(layout_slot(), -1) << "the reading is closed";
    EXPECT_TRUE(boxes_.empty());

    // fresh: the stored layout is not read
    free_lines(2);
    window_.layoutSymbols = nullptr;
    ASSERT_EQ(build_lines(nullptr, 1, 1), 1);
    EXPECT_EQ(counts(), (std::vector<int>{4, 3}));
    EXPECT_EQ(stored_layout_format(), 0);
}

TEST_F(LineTable, AnOlderStoredLayoutSharesTheNarrowWidth)
{
    // The header's last value is the format that stored_layout_format() reports. The line record
    // gives the count of bars that follow it, and each bar record ends with its width, 0 here, so
    // the bars share the old width of 1024 equally.
    store({{0, kLayoutHeaderStatus, 0, 0, 4371}, {0, kLayoutLineStatus, 4, 0, 0}, {0, kLayoutBarStatus, 0, 0, 0},
           {0, kLayoutBarStatus, 0, 0, 0}, {0, kLayoutBarStatus, 0, 0, 0}, {0, kLayoutBarStatus, 0, 0, 0}});
    free_line_table(&window_);
    window_.startTick = 0;
    window_.endTick = 4 * 1536;
    window_.layoutWidth = kLayoutOldWidth;
    ASSERT_EQ(build_lines(nullptr, 0, 0), 1);
    EXPECT_EQ(stored_layout_format(), 4371);
    EXPECT_EQ(widths(first_layout_line()), (std::vector<int>{256, 256, 256, 256}));
    EXPECT_TRUE(boxes_.empty());

    // widths of the narrow format rebuilt for a wide window stay within 16 bits
    store({{0, kLayoutHeaderStatus, 0, 0, 4371}, {0, kLayoutLineStatus, 2, 0, 0}, {0, kLayoutBarStatus, 0, 0, 2000},
           {0, kLayoutBarStatus, 0, 0, 24}});
    free_line_table(&window_);
    window_.endTick = 2 * 1536;
    ASSERT_EQ(build_lines(nullptr, 0, 0), 1);
    EXPECT_EQ(widths(first_layout_line()), (std::vector<int>{2000, 24}));
    // Scaling goes from the format's width of 1024, not from the bars' sum of 2024. The first bar
    // would reach 2000 x 32767 / 1024 = 63998 and is held at 32767; the second becomes 24 x 32767
    // / 1024 = 767, cut down.
    ASSERT_EQ(rebuild_lines(kLayoutDefaultWidth), 1);
    EXPECT_EQ(widths(first_layout_line()), (std::vector<int>{32767, 767}));
}

TEST_F(LineTable, ReflowModesTakeTheirCountsAndWidths)
{
    // mode 0: the record's count on every line, scaled to the width
    fill(4, 8);
    ReflowRecord r{0, 3, 0, nullptr, nullptr, 900};
    ASSERT_EQ(reflow_lines(&r), 1);
    EXPECT_EQ(counts(), (std::vector<int>{3, 3, 2}));
    // The three bars first share 32767 as 10923, 10922, 10922 and are then scaled to 900, each cut
    // down, so the line ends at 898.
    EXPECT_EQ(widths(first_layout_line()), (std::vector<int>{300, 299, 299}));
    EXPECT_EQ(static_cast<const LayoutLine*>(first_layout_line()->next)->position, 3 * 1536);
    EXPECT_EQ(static_cast<const LayoutLine*>(first_layout_line()->next)->bars->number, 3) << "renumbered";

    // mode 1: the record's count once, then each line's own
    r = ReflowRecord{1, 2, 0, nullptr, nullptr, 900};
    ASSERT_EQ(reflow_lines(&r), 1);
    // The first line takes 2 from the record, the next two keep their own 3 and 2, and the one bar
    // left of eight opens a new line.
    EXPECT_EQ(counts(), (std::vector<int>{2, 3, 2, 1})) << "the new last line takes the bars per line";

    // mode 3: bars while their natural widths fit; the first always; the rest shared equally
    fill(4, 6);
    const int16_t natural[6] = {500, 300, 250, 900, 100, 100};
    int k = 0;
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<LayoutLine*>(l->next))
        for (ScoreSymbol* b = l->bars; b != nullptr; b = b->next) {
            static_cast<LayoutBar*>(b)->naturalWidth = natural[k++];
            // Marks the bars as measured, so the reflow works with the natural widths set here.
            static_cast<LayoutBar*>(b)->barFlags |= kBarNaturalMeasured;
        }
    r = ReflowRecord{3, 0, 0, nullptr, nullptr, 800};
    ASSERT_EQ(reflow_lines(&r), 1);
    // 500 + 300 fills 800 exactly and still fits. 250 + 900 does not, so 250 stands alone, as does
    // 900. The last two need 200 and split the other 600, which makes 400 each.
    EXPECT_EQ(counts(), (std::vector<int>{2, 1, 1, 2}));
    EXPECT_EQ(widths(first_layout_line()), (std::vector<int>{500, 300}));
    EXPECT_EQ(widths(line(1)), (std::vector<int>{800})) << "250 and 900 do not fit: 250 alone, shares the rest";
    EXPECT_EQ(widths(line(2)), (std::vector<int>{800})) << "wider than the width, still taken";
    EXPECT_EQ(widths(line(3)), (std::vector<int>{400, 400}));

    // mode 5: also no more than the line's own count
    line(0)->barCount = 1;
    r = ReflowRecord{5, 0, 0, nullptr, nullptr, 800};
    ASSERT_EQ(reflow_lines(&r), 1);
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 1, 2}));

    // mode 4: saved counts and widths; a line without one takes the defaults
    fill(2, 5);
    // The line holds two bars but has three saved, so it must draw one from the next line. That
    // bar brings its own saved width of 222, and saved widths are used as they are, without
    // scaling to 1000.
    line(0)->savedBarCount = 3;
    for (ScoreSymbol* b = line(0)->bars; b != nullptr; b = b->next)
        static_cast<LayoutBar*>(b)->savedWidth = 111;
    static_cast<LayoutBar*>(line(1)->bars)->savedWidth = 222;
    line(1)->savedBarCount = 0;
    r = ReflowRecord{4, 0, 0, nullptr, nullptr, 1000};
    ASSERT_EQ(reflow_lines(&r), 1);
    EXPECT_EQ(counts(), (std::vector<int>{3, 2}));
    EXPECT_EQ(widths(line(0)), (std::vector<int>{111, 111, 222})) << "the third bar was the next line's first";
    EXPECT_EQ(widths(line(1)), (std::vector<int>{500, 499}));
    EXPECT_EQ(line(2), nullptr) << "the line left without bars is gone";
}

TEST_F(LineTable, ReflowFromATickKeepsTheLinesBeforeIt)
{
    fill(2, 6);
    window_.layoutWidth = 600;
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<LayoutLine*>(l->next))
        for (ScoreSymbol* b = l->bars; b != nullptr; b = b->next) {
            static_cast<LayoutBar*>(b)->naturalWidth = 200;
            static_cast<LayoutBar*>(b)->barFlags |= kBarNaturalMeasured;
        }
    scorePrefs.barsPerLine = 3;
    // The tick lies inside the second line, and the reflow starts at that line's first bar. Three
    // bars of 200 fill the width of 600; the last bar is alone and takes all of it.
    ASSERT_EQ(reflow_from(2 * 1536 + 10), 1);
    EXPECT_EQ(counts(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(widths(line(0)), (std::vector<int>{16384, 16383})) << "before the tick: as it was";
    EXPECT_EQ(widths(line(1)), (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(widths(line(2)), (std::vector<int>{600}));
    // page mode re-flows only in auto-layout mode 1
    window_.flags |= kScorePageMode;
    // One bar a line would change the counts if the reflow ran. With autoLayoutMode at 0 in page
    // mode it reports success and leaves the lines alone.
    scorePrefs.barsPerLine = 1;
    ASSERT_EQ(reflow_from(0), 1);
    EXPECT_EQ(counts(), (std::vector<int>{2, 3, 1}));
    window_.flags = uint16_t(window_.flags & ~kScorePageMode);
}

TEST_F(LineTable, RowsFollowTheShownStaves)
{
    make_lines({{1536}, {1536}});
    auto* extra = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
    ASSERT_NE(extra, nullptr);
    extra->spacing = 99;
    // The row list is linked both ways, so the surplus third row needs its prev as well.
    // match_rows must drop it, as only two staves are shown.
    extra->prev = line(0)->rows->next;
    line(0)->rows->next->next = extra;
    release_symbol_record(line(1)->rows->next);
    // The released row must not stay linked. The line is now one row short, and match_rows adds
    // one at the default spacing of 65, not the 66 it had.
    line(1)->rows->next = nullptr;
    paper(30000);
    ASSERT_EQ(match_rows(nullptr), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"1/1 f4096 i0 t65 rows 65 66 bars 0+32767", "1/1 f0 i0 t0 rows 65 65 bars 0+32767"}));
}

TEST_F(LineTable, PageBreaksWhereTheNextLineWouldPassThePaper)
{
    // each line: staff 25 + a second row of 66, so 16 x 91 = 1456; the first row 65 (x 16 = 1040)
    make_lines({{1536}, {1536}, {1536}, {1536}, {1536}});
    // The sum is 1040 + 1456 for the opening line, then the staff distance of 640 and another
    // 1456: 4592.
    paper(4592);   // a page-opening line and one more fit exactly
    set_page_breaks(1);
    std::vector<int> starts;
    for (int k = 0; k < 5; ++k)
        starts.push_back((line(k)->flags & kLinePageStart) != 0 ? 1 : 0);
    EXPECT_EQ(starts, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(line(2)->topSpace, 65) << "a new page gets the default top space";

    paper(4591);
    line(1)->topSpace = 30;
    set_page_breaks(0);
    starts.clear();
    for (int k = 0; k < 5; ++k)
        starts.push_back((line(k)->flags & kLinePageStart) != 0 ? 1 : 0);
    EXPECT_EQ(starts, (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(line(1)->topSpace, 30) << "kept without resetting";
    EXPECT_EQ(line(2)->topSpace, 0) << "a line that opens no page loses its top space";

    // a line taller than the paper forms a page of its own
    paper(1000);
    set_page_breaks(1);
    for (int k = 0; k < 5; ++k)
        EXPECT_NE(line(k)->flags & kLinePageStart, 0) << k;
}

TEST_F(LineTable, PagesHoldAsManyLinesAsTheHeightAllowsAndAtMost82Staves)
{
    fill(1, 100);
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = static_cast<LayoutLine*>(l->next))
        static_cast<LayoutRow*>(l->rows->next)->spacing = 1;
    // passed is what page_range returns: the number of pages before the one it gave. A page past
    // the end gives the last one, so page 9 returns 3 with bars 84 to 100. A height too small for
    // any line still gives one line a page.
    struct Case {
        int16_t zoom, height, page;
        int32_t from, to;
        int16_t passed;
    };
    // 100 %: h = 16 x (25 + 1) = 416, d = 640, 30000 / 1056 = 28 lines of 1 bar
    // 25 %: h = 16 x (6 + 1) = 112, d = 160, 120 lines, held at 41 by 82 staves of two
    const Case cases[] = {
        {100, 30000, 0, 0, 28 * 1536, 0},   {100, 30000, 1, 28 * 1536, 56 * 1536, 1},
        {100, 30000, 9, 84 * 1536, 100 * 1536, 3}, {25, 32767, 0, 0, 41 * 1536, 0},
        {25, 32767, 2, 82 * 1536, 100 * 1536, 2},  {100, 100, 3, 3 * 1536, 4 * 1536, 3},
    };
    for (const Case& c : cases) {
        compute_zoomed_distances(c.zoom);
        // Outside page mode the pages are counted from this height; in page mode, further down,
        // the lines' page start flags decide instead.
        window_.layoutHeight = c.height;
        int32_t range[2] = {};
        EXPECT_EQ(page_range(c.page, range, 0), c.passed) << c.zoom << " " << c.page;
        EXPECT_EQ(range[0], c.from) << c.zoom << " " << c.page;
        EXPECT_EQ(range[1], c.to) << c.zoom << " " << c.page;
    }
    // page mode: the lines up to the next page start
    compute_zoomed_distances(100);
    paper(30000);
    fill(4, 12);
    window_.flags |= kScorePageMode;
    line(2)->flags |= kLinePageStart;
    int32_t range[2] = {};
    EXPECT_EQ(page_range(0, range, 0), 0);
    EXPECT_EQ(range[1], 8 * 1536);
    EXPECT_EQ(page_range(4, range, 0), 1);
    EXPECT_EQ(range[0], 8 * 1536);
    EXPECT_EQ(range[1], 12 * 1536);
    window_.flags = uint16_t(window_.flags & ~kScorePageMode);
}

TEST_F(LineTable, JustifyingALineSharesWhatItsBarsDoNotNeed)
{
    fill(4, 4);
    // These widths add up to 32767, so only the division among the bars can change. The bars need
    // equal room, so they end up with equal shares, whatever they had before.
    const int16_t before[4] = {10000, 6000, 8000, 8767};
    int k = 0;
    for (ScoreSymbol* b = line(0)->bars; b != nullptr; b = b->next)
        static_cast<LayoutBar*>(b)->width = before[k++];
    justify_line(window_.firstStaff, 0, 0);
    EXPECT_EQ(widths(line(0)), (std::vector<int>{8192, 8192, 8192, 8191}));
    for (ScoreSymbol* b = line(0)->bars; b != nullptr; b = b->next) {
        // justify_line also saves the widths it sets, the ones reflow mode 4 goes back to.
        EXPECT_EQ(static_cast<LayoutBar*>(b)->savedWidth, static_cast<LayoutBar*>(b)->width);
        EXPECT_NE(static_cast<LayoutBar*>(b)->barFlags & kBarNaturalMeasured, 0);
    }
    EXPECT_EQ(static_cast<LayoutBar*>(line(0)->bars->next->next)->x, 16384);
}

TEST_F(LineTable, StavesStandOnTheirLinesByTheRowSpacing)
{
    make_lines({{1536, 1536}, {1536}});
    window_.leftTick = 0;
    window_.rightTick = 3 * 1536;
    window_.scoreRect = ClassicRect{0, 20, 100, 100};
    window_.pageRect = ClassicRect{0, 0, 100, 100};
    place_staves();
    StaffRecord* first = window_.firstStaff;
    StaffRecord* second = first->nextStaff;
    EXPECT_EQ(first->position, 0);
    // A staff ends where its line ends, after two bars, although the window runs on to the third.
    EXPECT_EQ(first->endPosition, 2 * 1536);
    EXPECT_EQ(first->yOrigin, 20);
    EXPECT_EQ(second->yOrigin, 20 + 65) << "scroll mode: the default spacing";
    EXPECT_EQ(first->xOrigin, 128 / 16);
    window_.flags |= kScorePageMode;
    line(0)->topSpace = 10;
    line(0)->indent = 64;
    place_staves();
    // The top space of 10 now adds to the score rectangle's top of 20; in scroll mode the staff
    // stood at 20 itself.
    EXPECT_EQ(first->yOrigin, 30);
    EXPECT_EQ(second->yOrigin, 30 + 66) << "page mode: the row's own spacing";
    // The indent is counted in sixteenths of the origin's unit: 64 moves the staff by 4, from 12
    // to 16.
    EXPECT_EQ(first->xOrigin, (192 + 64) / 16);
    window_.flags = uint16_t(window_.flags & ~kScorePageMode);
}

}  // namespace
}  // namespace layouttest
