// The bar list over the window's range: records per signature run, multi-bar rests in page
// mode, and the position and bar queries.
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>
#include "score/bar_list.h"
#include "score/score_least.h"
#include "score/tests/symbol_fixture.h"
#include "song/model/arrangements.h"
#include "song/model/event_list.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

using scoretest::SymbolTest;

// Builds bar lists from hand-made tempo maps and event lists, then checks the records and the
// queries that read them. The fixture takes arrangement 0 as current, so a test first writes its
// signatures into that map, then sets the window's tick range, and only then builds. Page mode
// cases also hand over an event chain strung between two sentinel nodes, plus a layout symbol
// whose first data byte is the rest threshold. A 4/4 bar is 1536 ticks throughout, and bars count
// from 0.
struct Sig {
    int32_t position;
    int16_t word;   // numerator x 256 + denominator
};

class BarList : public SymbolTest {
protected:
    void SetUp() override
    {
        SymbolTest::SetUp();
        current_arrangement = 0;
        head_.next = &tail_;
        tail_.prev = &head_;
        // The sentinels sit at the two extremes of the tick range, so every event a test adds lies
        // between them.
        head_.position = int32_t(0x80000001);
        tail_.position = 0x7FFFFFFF;
    }
    void TearDown() override
    {
        free_bar_list(&window_);
        // A test may already have freed the symbol and cleared the pointer, so only one still held
        // is freed here.
        if (settings_ != nullptr)
            free_symbol(settings_);
        window_.layoutSettings = nullptr;
        window_.layoutSymbols = nullptr;
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        arrangement_table.tempo_maps[0] = nullptr;
        current_arrangement = -1;
        SymbolTest::TearDown();
    }
    void signatures(std::initializer_list<Sig> sigs)
    {
        // A second call within a test replaces the map instead of adding to it.
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        ASSERT_EQ(create_tempo_map(0), 1);
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        EventNode tempo{};
        tempo.next = &tempo;
        tempo.status = kMapTempo;
        set_node_tempo(tempo, 120000);
        // The call returns where the next record goes, so tempo, signatures and closing node are
        // written back to back; signatures must be given in rising position.
        place = node_to_map_record(&tempo, place);
        for (const Sig& s : sigs) {
            EventNode node{};
            node.next = &node;
            node.position = s.position;
            node.status = kMapSignature;
            node.value = s.word;
            place = node_to_map_record(&node, place);
        }
        EventNode end{};
        node_to_map_record(&end, place);
    }
    // Allocates a new symbol on each call without releasing the last, so a caller that changes the
    // threshold frees the old one first.
    void threshold(uint8_t bars)
    {
        settings_ = static_cast<LayoutSettingsSymbol*>(new_symbol(kSymLayoutListHead));
        ASSERT_NE(settings_, nullptr);
        settings_->data[0] = bars;
        window_.layoutSettings = settings_;
    }
    // Links the caller's node itself just before the tail, with no sorting: add events in time
    // order and keep the nodes alive while the list is used. A length of 0 leaves kNodeHasLength
    // unset.
    void add(EventNode& n, int32_t position, uint8_t status, uint16_t length = 0)
    {
        n = EventNode{};
        n.position = position;
        n.status = status;
        if (length != 0) {
            n.flags = kNodeHasLength;
            n.length = length;
        }
        n.prev = tail_.prev;
        n.next = &tail_;
        tail_.prev->next = &n;
        tail_.prev = &n;
    }
    std::vector<const BarRecord*> records() const
    {
        std::vector<const BarRecord*> out;
        for (const ScoreSymbol* s = window_.barList; s != nullptr; s = s->next)
            out.push_back(static_cast<const BarRecord*>(s));
        return out;
    }
    int list_length() const
    {
        int n = 0;
        for (const EventNode* e = head_.next; e != &tail_; e = e->next)
            ++n;
        return n;
    }
    EventNode head_{}, tail_{};
    LayoutSettingsSymbol* settings_ = nullptr;
};

TEST_F(BarList, RecordsFollowTheSignatureRunsAndAnswerTheQueries)
{
    // 4/4 for 8 bars, then 6/8 (1152 ticks a bar)
    signatures({{0, 0x0404}, {12288, 0x0608}});
    window_.startTick = 0;
    // Eight 4/4 bars end at 8 x 1536 = 12288, and four 6/8 bars follow.
    window_.endTick = 12288 + 4 * 1152;
    ASSERT_EQ(build_bar_list(&window_), 1);
    const auto r = records();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0]->position, 0);
    EXPECT_EQ(r[0]->length, 1536);
    EXPECT_EQ(r[0]->nextChange, 12288);
    EXPECT_EQ(r[0]->firstBar, 0);
    EXPECT_EQ(r[1]->position, 12288);
    EXPECT_EQ(r[1]->length, 1152);
    EXPECT_EQ(r[1]->numerator, 6);
    EXPECT_EQ(r[1]->denominator, 8);
    EXPECT_EQ(r[1]->firstBar, 8);

    BarInfo b{};
    // 1157 ticks into the second run is one whole bar of 1152 plus 5, hence bar 8 + 1 = 9.
    bar_of(12288 + 1152 + 5, &b);
    EXPECT_EQ(b.start, 12288 + 1152);
    EXPECT_EQ(b.number, 9);
    EXPECT_EQ(b.length, 1152);
    // back into the first run from the remembered record
    int32_t rest = 0;
    EXPECT_EQ(bar_number(3 * 1536 + 7, &rest), 3);
    EXPECT_EQ(rest, 7);
    // Tick 12287 is the last of bar 7, while 12288 already belongs to the 6/8 run.
    EXPECT_EQ(bar_start(12287, nullptr), 7 * 1536);
    EXPECT_EQ(bar_length(12288), 1152);
    EXPECT_EQ(next_signature_change(100), 12288);
    EXPECT_EQ(position_of_bar(9), 12288 + 1152);
    EXPECT_EQ(position_of_bar(2), 3072);
    // The grid counts from the bar's start: offset 200 is past half of 384 and goes up, offset 150
    // goes down to the bar line.
    EXPECT_EQ(round_to_grid_in_bar(12288 + 1152 + 200, 384), 12288 + 1152 + 384);
    EXPECT_EQ(round_to_grid_in_bar(12288 + 1152 + 150, 384), 12288 + 1152);
}

TEST_F(BarList, AWindowBeginningInsideARunStartsThereWithTheCursorsBarNumbers)
{
    signatures({{0, 0x0304}});
    window_.startTick = 5 * 1152;
    window_.endTick = 10 * 1152;
    ASSERT_EQ(build_bar_list(&window_), 1);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->position, 5 * 1152);
    // 5760 / 1152 = 5: numbering counts from the start of the song, not of the window.
    EXPECT_EQ(r[0]->firstBar, 5);
    EXPECT_EQ(r[0]->length, 1152);
    EXPECT_EQ(bar_number(6 * 1152), 6);
}

// Page mode over a part whose bars 1..3 are empty, bar 0 and bar 4 holding notes.
TEST_F(BarList, EmptyBarRunsBecomeMultiBarRestsAboveTheThreshold)
{
    signatures({{0, 0x0404}});
    window_.flags |= kScorePageMode;
    window_.startTick = 0;
    window_.endTick = 5 * 1536;
    EventNode first{}, last{};
    add(first, 0, 0x90, 1536);
    add(last, 4 * 1536, 0x90, 384);
    struct Case {
        uint8_t threshold;
        int records;
        int32_t restLength;
        int16_t restBars;
    };
    // The empty run is three bars long. Threshold 2 is exceeded, so it folds into one record of 3
    // x 1536 = 4608 ticks; threshold 3 is only met, so all five bars keep their own record.
    for (const Case c : {Case{2, 3, 4608, 3}, Case{3, 5, 1536, 0}}) {
        SCOPED_TRACE(int(c.threshold));
        threshold(c.threshold);
        ASSERT_EQ(build_bar_list(&window_, &head_, 0), 1);
        const auto r = records();
        ASSERT_EQ(int(r.size()), c.records + 1);  // and the record at the window's end
        EXPECT_EQ(r[1]->position, 1536);
        EXPECT_EQ(r[1]->length, c.restLength);
        EXPECT_EQ(r[1]->restBars, c.restBars);
        EXPECT_EQ((r[1]->flags & kBarMultiRest) != 0, c.restBars != 0);
        EXPECT_EQ(r.back()->position, 5 * 1536);
        free_symbol(settings_);
        // Cleared after the free so that TearDown does not free it again.
        settings_ = nullptr;
        window_.layoutSettings = nullptr;
    }
    // Two builds later the event list still holds just the two notes.
    EXPECT_EQ(list_length(), 2);
    // a multi-bar rest is one bar line, its bars keep their numbers
    threshold(2);
    ASSERT_EQ(build_bar_list(&window_, &head_, 0), 1);
    int16_t split = -1;
    // Tick 2000 lies in the rest from 1536 to 6144, so the bar lines at 3072 and 4608 are passed
    // over. Starting split at -1 shows that the query writes it.
    EXPECT_EQ(next_bar_line(2000, &split), 4 * 1536);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(bar_number(4 * 1536), 4);
    EXPECT_EQ(position_of_bar(2), 2 * 1536);
}

TEST_F(BarList, ATextEndsTheRestFromTheSecondBarOnly)
{
    signatures({{0, 0x0404}});
    window_.flags |= kScorePageMode;
    window_.startTick = 0;
    window_.endTick = 4 * 1536;
    EventNode note{}, text{};
    add(note, 0, 0x91, 100);
    add(text, 2 * 1536 + 10, 116);    // in the second bar of the run from bar 1
    // With threshold 0 even a single empty bar becomes a rest record.
    threshold(0);
    ASSERT_EQ(build_bar_list(&window_, &head_, 0), 1);
    auto r = records();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[1]->position, 1536);
    EXPECT_EQ(r[1]->restBars, 1);
    // The run from bar 1 stops before the text at tick 3082, leaving a rest of one bar. The same
    // text lies in the first bar of the next run and does not end that one, which covers bars 2
    // and 3.
    EXPECT_EQ(r[2]->position, 2 * 1536);   // the text's bar starts its own run
    EXPECT_EQ(r[2]->restBars, 2);
    EXPECT_EQ(r[2]->length, 2 * 1536);
}

TEST_F(BarList, ASplitMarkCountsOnlyAfterThePosition)
{
    signatures({{0, 0x0404}});
    window_.startTick = 0;
    window_.endTick = 4 * 1536;
    ASSERT_EQ(build_bar_list(&window_), 1);
    ScoreSymbol* mark = new_symbol(kSymSpanSplit);
    ScoreSymbol* end = new_symbol(kSymEndMark);
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(end, nullptr);
    // Tick 2304 is the middle of bar 1, so the mark comes before the bar line at 3072.
    mark->position = 1536 + 768;
    end->position = kScoreEnd;
    insert_symbol_after(mark, end);
    window_.layoutSymbols = mark;
    int16_t split = -1;
    EXPECT_EQ(next_bar_line(1536 + 100, &split), 1536 + 768);
    EXPECT_EQ(split, 1);
    // Asked from the mark's own tick, next_bar_line moves on to the bar line, whereas
    // next_split_mark still returns a mark at exactly the given tick.
    EXPECT_EQ(next_bar_line(1536 + 768, &split), 3072);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(next_split_mark(1536 + 768), mark);
    EXPECT_EQ(next_split_mark(1536 + 769), nullptr);
    // The window lets go of the chain before both symbols are freed from its head.
    window_.layoutSymbols = nullptr;
    free_symbols_from(mark);
}

}  // namespace
