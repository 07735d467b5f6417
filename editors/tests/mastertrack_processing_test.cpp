/*
 * Checks the operations that rewrite a stretch of the tempo track: linear ramps, fitting to a new
 * duration, thinning out and smoothing. A test sets up a short map, opens the editor's working
 * copy of it, selects some tempos and starts a new undo step; it then runs the operation and reads
 * positions and values back. Positions are ticks, 384 to a quarter, and tempos are thousandths of
 * a bpm, so 120000 is 120 bpm. Where an operation is refused, the test also checks that the events
 * stayed as they were.
 */
#include <gtest/gtest.h>

#include <vector>
#include "editors/tempo/mastertrack_edits.h"
#include "editors/tempo/mastertrack_processing.h"
#include "editors/tests/mastertrack_fixture.h"
#include "shell/dialogs/question_boxes.h"

namespace {

class MastertrackProcessingTest : public MastertrackTest {
protected:
    void TearDown() override
    {
        // A test's responder may hold references to locals of its body, so it must be gone before
        // another test can ask a question.
        set_question_responder({});
        MastertrackTest::TearDown();
    }
    // Tempo events at the positions (0 must be first), the ones from index `from` on selected.
    void tempos(std::initializer_list<std::pair<int32_t, int32_t>> entries, size_t from = 0)
    {
        std::vector<MtEntry> m;
        for (const auto& [p, v] : entries) m.push_back({p, kMtTempo, v});
        // The signature goes in last, so the map gets one entry more than there are tempos.
        m.push_back({0, kMtSignature, 1028});
        map_of(m);
        open();
        size_t i = 0;
        // The index counts tempos in list order, so `from` matches the entries as written if they
        // are given in ascending position.
        for (EventNode* n = mastertrack_first(list(), kMtTempo); n != nullptr; n = mastertrack_next(n, kMtTempo), ++i)
            if (i >= from) mastertrack_select(st(), n);
        // Starting the step here keeps the setup apart from the operation under test, which a
        // later undo then takes back alone.
        mastertrack_begin_step(st());
    }
    static void map_of(const std::vector<MtEntry>& m)
    {
        // The length is known only at run time while map() is called with braced lists, so each
        // length has its own call. The sizes include the signature: case 2 is one tempo. A longer
        // map needs a further case.
        switch (m.size()) {
        default: FAIL() << "up to five tempos";
        case 2: map({m[0], m[1]}); break;
        case 3: map({m[0], m[1], m[2]}); break;
        case 4: map({m[0], m[1], m[2], m[3]}); break;
        case 5: map({m[0], m[1], m[2], m[3], m[4]}); break;
        case 6: map({m[0], m[1], m[2], m[3], m[4], m[5]}); break;
        }
    }
    std::vector<int32_t> values()
    {
        std::vector<int32_t> out;
        for (const MtEntry& e : events(kMtTempo)) out.push_back(e.value);
        return out;
    }
    std::vector<int32_t> positions()
    {
        std::vector<int32_t> out;
        for (const MtEntry& e : events(kMtTempo)) out.push_back(e.position);
        return out;
    }
};

TEST_F(MastertrackProcessingTest, AnInsertedRampHasOneTempoPerGridPointAndRemovesTheOnesBetween)
{
    tempos({{0, 120000}, {6144 + 100, 90000}, {6144 + 500, 80000}});
    // From bar 5 to a point inside the fourth quarter after it.
    EXPECT_TRUE(mastertrack_fill_range(st(), {6144, 6144 + 3 * 384 + 100, 120000, 60000, 1, kMtTempo, 384}));
    // The end at 7396 lies 100 ticks into the fourth interval, so the span counts as four whole
    // ones and a step is (120000 - 60000) / 4 = 15000. The end value 60000 would fall on 7680 and
    // is not written. The old tempos at 6244 and 6644 are gone.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 6144, 6528, 6912, 7296}));
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 120000, 105000, 90000, 75000}));
    // The map the sequencer plays follows, and one undo takes the whole ramp back.
    EXPECT_EQ(map_entries().back(), (MtEntry{7296, kMapTempo, 75000}));
    mastertrack_undo(st());
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 6244, 6644}));
}

TEST_F(MastertrackProcessingTest, ARampEndingOnAGridPointSpansOneMoreIntervalAndRunsEitherWay)
{
    tempos({{0, 120000}});
    // Drawn backwards from 1536 to 768: start and end are exchanged; 1536 adds the interval after it.
    EXPECT_TRUE(mastertrack_fill_range(st(), {1536, 768, 60000, 120000, 1, kMtTempo, 384}));
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 768, 1152, 1536}));
    // Two intervals from 768 to 1536 plus the added one make three, so a step is 60000 / 3 = 20000
    // and 1536 gets 80000, not the end value.
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 120000, 100000, 80000}));
}

TEST_F(MastertrackProcessingTest, AModifyRampChangesOnlyTheTempoInForceWhenNoneFollowsInside)
{
    tempos({{0, 120000}, {3072, 100000}, {9216, 90000}});
    EXPECT_TRUE(mastertrack_fill_range(st(), {4000, 6000, 70000, 50000, 0, kMtTempo, 384}));
    // The tempo in force at 4000 is the one at 3072; it takes the start value 70000 and keeps its
    // position, although that lies before the range.
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 70000, 90000}));
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 3072, 9216}));
    // A tempo inside the range takes the value at its grid offset; none is made.
    mastertrack_begin_step(st());
    // The range rounds up to six intervals of 1536, so a step is 10000. The tempo at 3072 is two
    // intervals in and gets 100000; the one at 9216 lies just past the end and keeps its value.
    EXPECT_TRUE(mastertrack_fill_range(st(), {0, 9215, 120000, 60000, 0, kMtTempo, 1536}));
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 100000, 90000}));
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 3072, 9216}));
}

TEST_F(MastertrackProcessingTest, AnInsertOverMoreThanAHundredStepsAsksAndTheSecondAnswerChangesNothing)
{
    tempos({{0, 120000}});
    int asked = 0;
    set_question_responder([&](int16_t, const std::string&, const std::string(&)[3]) -> int16_t {
        ++asked;
        return 2;
    });
    // An end on a grid point adds an interval, so 101 * 96 makes 102 steps and passes the limit of
    // 100. Answer 2 makes the call return false with nothing inserted.
    EXPECT_FALSE(mastertrack_fill_range(st(), {0, 101 * 96, 120000, 60000, 1, kMtTempo, 96}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0}));
    EXPECT_TRUE(mastertrack_fill_range(st(), {0, 99 * 96, 120000, 60000, 1, kMtTempo, 96}));  // 100 steps: no question
    EXPECT_EQ(asked, 1);
    // The grid points run from 0 to 99 * 96, and the tempo already at 0 is replaced rather than
    // doubled.
    EXPECT_EQ(positions().size(), 100u);
}

TEST_F(MastertrackProcessingTest, FittingScalesTheRangeAndRefusesResultsOutsideTheLimits)
{
    tempos({{0, 120000}, {1536, 100000}, {3072, 80000}, {6144, 60000}}, 1);
    mastertrack_deselect(st(), mastertrack_last(list(), kMtTempo));
    MastertrackFit fit;
    ASSERT_TRUE(mastertrack_fit_init(st(), &fit));
    EXPECT_EQ(fit.from, 1536);
    // The range reaches to one tick before the next tempo after the selection, here the deselected
    // one at 6144.
    EXPECT_EQ(fit.end, 6143);
    // Percentages are read back in thousandths but set in whole percent.
    EXPECT_EQ(mastertrack_fit_percent(fit), 100000);
    // 200 percent halves the duration and doubles the range's tempi; 20 percent is taken as 25.
    mastertrack_fit_set_percent(&fit, 200);
    EXPECT_EQ(mastertrack_fit_new_duration(fit), mastertrack_fit_old_duration(fit) / 2);
    EXPECT_EQ(mastertrack_fit_percent(fit), 200000);
    ASSERT_TRUE(mastertrack_fit_apply(st(), &fit));
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 200000, 160000, 60000}));
    EXPECT_EQ(fit.applied, 1);
    EXPECT_EQ(mastertrack_fit_percent(fit), 100000);  // the record starts again from the new map
    mastertrack_fit_set_percent(&fit, 20);
    EXPECT_EQ(mastertrack_fit_new_duration(fit), 4 * mastertrack_fit_old_duration(fit));
    // 2 × 200 bpm leaves the limit: refused, nothing changed.
    EXPECT_FALSE(mastertrack_fit_range(st(), 1536, 6144, 2, 1));
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 200000, 160000, 60000}));
    // The refused call added nothing to the step, so this undo takes back the applied fit.
    mastertrack_undo(st());
    EXPECT_EQ(values(), (std::vector<int32_t>{120000, 100000, 80000, 60000}));
}

TEST_F(MastertrackProcessingTest, FittingNeedsASelectedTempoWithATempoAfterIt)
{
    tempos({{0, 120000}, {1536, 100000}}, 1);
    MastertrackFit fit;
    // The selected tempo is the last one, so nothing marks where its range ends and there is no
    // duration to fit.
    EXPECT_FALSE(mastertrack_fit_init(st(), &fit));
    mastertrack_deselect_all(st(), 0);
    EXPECT_FALSE(mastertrack_fit_init(st(), &fit));
}

TEST_F(MastertrackProcessingTest, ThinningOutDeletesWhatLiesWithinTheSmallestSpacingOfEachKeptEvent)
{
    tempos({{0, 120000}, {1000, 110000}, {1096, 100000}, {1192, 90000}, {1384, 80000}}, 1);
    EXPECT_EQ(mastertrack_thin_out(st()), 1);
    // The distance is taken from the last kept event, not from the neighbour. 1096 is 96 after
    // 1000 and goes; 1192 is also 96 after 1096, but 192 after the kept 1000, so it stays.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 1000, 1192, 1384}));
    // Fewer than two selected: nothing.
    mastertrack_deselect_all(st(), 0);
    mastertrack_select(st(), mastertrack_last(list(), kMtTempo));
    EXPECT_EQ(mastertrack_thin_out(st()), 0);
}

TEST_F(MastertrackProcessingTest, SmoothingFeedsEachChangeIntoTheNextAndKeepsTheLastSelected)
{
    tempos({{0, 100000}, {1536, 100000}, {3072, 140000}, {4608, 100000}}, 1);
    EXPECT_TRUE(mastertrack_smooth(st()));
    // A tempo becomes the mean of its two neighbours, with the earlier one already changed. 1536
    // gets (100000 + 140000) / 2 = 120000, then 3072 gets (120000 + 100000) / 2 = 110000. From the
    // old values 3072 would have got 100000.
    EXPECT_EQ(values(), (std::vector<int32_t>{100000, 120000, 110000, 100000}));
    // Within one bpm of the mean (105) the first stays; the second then meets 105.5 and 100.
    mastertrack_begin_step(st());
    mastertrack_change_value(st(), mastertrack_next(mastertrack_first(list(), kMtTempo), kMtTempo), 105500);
    mastertrack_begin_step(st());
    EXPECT_TRUE(mastertrack_smooth(st()));
    EXPECT_EQ(values(), (std::vector<int32_t>{100000, 105500, 102750, 100000}));
}

}  // namespace
