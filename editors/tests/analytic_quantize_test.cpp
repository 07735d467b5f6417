// Analytic quantise: the base index a requested grid gives, the intervals that classify as
// straight or triplet values under each base, and whole runs that move played notes onto
// the grid they suggest, keep close pairs that share a point, and undo exactly.

#include "editors/arrangement_view.h"
#include "editors/functions/analytic_quantize.h"
#include "editors/tests/function_fixture.h"

namespace {

class AnalyticQuantizeTest : public FunctionTest {
protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        kept_quantise = currentQuantiseTicks;
        currentQuantiseTicks = 96;
    }
    void TearDown() override
    {
        currentQuantiseTicks = kept_quantise;
        FunctionTest::TearDown();
    }
    int32_t kept_quantise = 0;
};

TEST_F(AnalyticQuantizeTest, TheRequestedGridGivesTheBaseIndex)
{
    struct Case {
        int32_t grid;
        int16_t base;
        bool straight;
    };
    const Case cases[] = {{384, 7, true}, {500, 6, false}, {96, 7, true}, {64, 6, false},
                          {24, 3, true},  {12, 3, true},   {6, 3, false}, {1024, 6, false}};
    for (const Case& c : cases) {
        const AnalyticRun r = analytic_run_for(c.grid);
        EXPECT_EQ(r.base, c.base) << c.grid;
        EXPECT_EQ(r.straight, c.straight) << c.grid;
    }
    EXPECT_EQ(analytic_run_for(96).tolerance, 47);
}

TEST_F(AnalyticQuantizeTest, IntervalsClassifyByTheBase)
{
    EventNode on_grid{};
    on_grid.position = 384;
    const AnalyticRun triplet = analytic_run_for(64);
    const AnalyticRun straight = analytic_run_for(96);
    EXPECT_EQ(grid_index_for(triplet, &on_grid, 128), 8);
    EXPECT_EQ(grid_index_for(straight, &on_grid, 128), 7);
    EXPECT_EQ(grid_index_for(straight, &on_grid, 96), 7);
    EXPECT_EQ(grid_index_for(straight, &on_grid, 400), 2);
    EXPECT_EQ(grid_index_for(straight, &on_grid, 5), 7);     // in no table
    EXPECT_EQ(straight_index_for(straight, &on_grid, 24), 7); // below the base: base | 1
    // an interval of 190 is a quarter's; a position far from the quarter points drops a step
    // to the eighths, and one far from those too drops twice, which counts as no straight value
    EventNode off_grid{};
    off_grid.position = 100;
    EXPECT_EQ(straight_index_for(analytic_run_for(24), &off_grid, 190), 7);
    off_grid.position = 70;
    EXPECT_EQ(straight_index_for(analytic_run_for(24), &off_grid, 190), 2);
    EXPECT_EQ(grid_distance(100, 96), 4);
    EXPECT_EQ(grid_distance(150, 96), 42);
}

TEST_F(AnalyticQuantizeTest, PlayedEighthsLandOnTheGridAndUndoRestoresThem)
{
    const std::vector<int32_t> played = {5, 190, 389, 570, 770, 958, 1150, 1345, 1540, 1730};
    for (int32_t p : played) note(p, 60, 100, 90);
    apply_midi_function(15, &params, slot);
    expect_sorted();
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 192, 384, 576, 768, 960, 1152, 1344, 1536, 1728}));
    apply_midi_function(10, &params, slot);
    EXPECT_EQ(positions(), played);
}

TEST_F(AnalyticQuantizeTest, TheFirstOfTwoCloseNotesSharingAPointKeepsItsPosition)
{
    // 530 and 550 both round to 576: the first stays (and is too far from an eighth point to be
    // pulled onto one), the second goes to the point
    note(0, 60, 100, 90);
    note(530, 60, 100, 20);
    note(550, 62, 100, 20);
    note(1152, 60, 100, 90);
    apply_midi_function(15, &params, slot);
    expect_sorted();
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 530, 576, 1152}));
}

}  // namespace

namespace {

TEST_F(AnalyticQuantizeTest, UnderATripletBasePlayedTripletQuartersLandOnMultiplesOf128)
{
    currentQuantiseTicks = 64;
    const std::vector<int32_t> played = {3, 130, 254, 386, 510, 640, 770, 893};
    for (int32_t p : played) note(p, 60, 100, 100);
    apply_midi_function(15, &params, slot);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 128, 256, 384, 512, 640, 768, 896}));
    apply_midi_function(10, &params, slot);
    EXPECT_EQ(positions(), played);
}

}  // namespace
