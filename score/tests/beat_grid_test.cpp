// Snapping to the window's grid and the beat grid of a bar: beats and beam groups by
// signature and by composite signature display, the cache, the hook and whole-bar ranges.
#include <gtest/gtest.h>
#include <vector>
#include "score/bar_list.h"
#include "score/beat_grid.h"
#include "score/tests/meter_fixture.h"
#include "score/time_signatures.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

class BeatGridTest : public scoretest::MeterTest {
protected:
    // The map holds the one signature; the window, 16 whole notes long, takes its bars.
    void signature(int16_t word)
    {
        window_.startTick = 0;
        window_.endTick = 16 * 1536;
        MeterTest::signature(word);
    }
    static std::vector<int16_t> list(const int16_t* entries)
    {
        std::vector<int16_t> out;
        for (int i = 0; i < kGridEntries && entries[i] > 0; ++i)
            out.push_back(entries[i]);
        return out;
    }
};

TEST_F(BeatGridTest, SnapsWithinTheBeatOrTheBar)
{
    signature(0x0404);
    struct Case {
        int16_t snapIndex;
        int32_t tick;
        int32_t snapped;
    };
    // index 15 is 96 ticks, 3 is 3 ticks, 0 is none, 27 a whole bar
    for (const Case c : {Case{15, 1000, 960}, Case{15, 1536 + 1000, 1536 + 960}, Case{15, 1008, 1056},
                         Case{3, 1000, 999}, Case{0, 1001, 1001}, Case{27, 1000, 1536}, Case{27, 700, 0}}) {
        window_.editorBar.snapIndex = c.snapIndex;
        EXPECT_EQ(snap_position(c.tick), c.snapped) << c.snapIndex << " " << c.tick;
    }
    EXPECT_EQ(snap_position(kNoTick), kNoTick);
    // back from a later bar: the cursor starts anew
    window_.editorBar.snapIndex = 15;
    EXPECT_EQ(snap_position(3 * 1536 + 50), 3 * 1536 + 96);
    EXPECT_EQ(snap_position(100), 96);
}

TEST_F(BeatGridTest, BeatsAndGroupsFollowTheSignature)
{
    struct Case {
        int16_t word;
        std::vector<int16_t> beats, groups;
    };
    for (const Case& c : {Case{0x0404, {384, 768, 1152, 1536}, {768, 1536}},
                          Case{0x0608, {576, 1152}, {576, 1152}},
                          Case{0x0708, {576, 960, 1344}, {576, 960, 1344}},
                          Case{0x0C08, {576, 1152, 1728, 2304}, {1152, 2304}},
                          Case{0x0304, {384, 768, 1152}, {1152}}}) {
        SCOPED_TRACE(c.word);
        signature(c.word);
        const BeatGrid* g = beat_grid_at(10);
        EXPECT_EQ(list(g->beats), c.beats);
        EXPECT_EQ(list(g->groups), c.groups);
        EXPECT_EQ(g->beatStart, 0);
        EXPECT_EQ(g->beatEnd, c.beats[0]);
        EXPECT_EQ(g->groupStart, 0);
        EXPECT_EQ(g->groupEnd, c.groups[0]);
    }
}

TEST_F(BeatGridTest, TheBeatOfATickAndTheCache)
{
    signature(0x0708);
    BeatGrid* g = beat_grid_at(1344 * 2 + 700);   // bar 2, inside its second beat
    EXPECT_EQ(g->barStart, 2688);
    EXPECT_EQ(g->barNumber, 2);
    EXPECT_EQ(g->beatStart, 2688 + 576);
    EXPECT_EQ(g->beatEnd, 2688 + 960);
    EXPECT_EQ(g->beatLength, 384);
    EXPECT_EQ(g->nextBeatLength, 384);
    EXPECT_EQ(g->groupStart, 2688 + 576);
    EXPECT_EQ(g->groupEnd, 2688 + 960);
    // the last beat of the bar is followed by the bar's first
    g = beat_grid_at(2688 + 1000);
    EXPECT_EQ(g->beatEnd, 2688 + 1344);
    EXPECT_EQ(g->nextBeatLength, 576);
    // an earlier tick in the same bar rebuilds it
    g = beat_grid_at(2688 + 10);
    EXPECT_EQ(g->beatStart, 2688);
    EXPECT_EQ(beat_end_at(2688 + 10, nullptr), 2688 + 576);
    EXPECT_EQ(beat_end_at(0, g), 2688 + 576);
}

int hookCalls = 0;

TEST_F(BeatGridTest, TheHookHearsEachNewBeatLength)
{
    signature(0x0708);
    hookCalls = 0;
    set_grid_hook([](BeatGrid*) { ++hookCalls; });
    beat_grid_at(10);     // 576
    beat_grid_at(20);     // the same beat
    beat_grid_at(600);    // 384
    beat_grid_at(1000);   // 384 again
    beat_grid_at(1344);   // the next bar's 576
    EXPECT_EQ(hookCalls, 3);
}

TEST_F(BeatGridTest, ACompositeDisplayGroupsByItsNumerators)
{
    signature(0x0708);
    auto* s = static_cast<TimeSignatureSymbol*>(new_symbol(kCompositeSignatureKey));
    ASSERT_NE(s, nullptr);
    s->position = 0;
    s->composite[0] = 4;
    s->composite[1] = 3;
    s->compositeDenominator = 8;
    window_.compositeSignatures = s;
    reset_grid_caches();
    BeatGrid* g = beat_grid_at(800);
    EXPECT_EQ(list(g->beats), (std::vector<int16_t>{384, 768, 1344}));
    EXPECT_EQ(g->beatStart, 768);      // the third beat
    EXPECT_EQ(g->beatLength, 576);
    EXPECT_EQ(g->groupStart, 768);
    // a display whose numerators do not fill the bar is not used
    s->composite[1] = 2;
    reset_grid_caches();
    g = beat_grid_at(800);
    EXPECT_EQ(list(g->beats), (std::vector<int16_t>{576, 960, 1344}));
}

TEST_F(BeatGridTest, WholeBarRangesStayInTheWindowsTicks)
{
    signature(0x0404);
    window_.leftTick = 1536;
    window_.rightTick = 6 * 1536;
    struct Case {
        int32_t from, to, wantFrom, wantTo;
    };
    for (const Case c : {Case{2000, 3072, 1536, 3072}, Case{2000, 3073, 1536, 4608}, Case{100, 200, 1536, 1536},
                         Case{5000, 9999, 4608, 6 * 1536}, Case{3072, 3072, 3072, 4608}}) {
        int32_t from = c.from, to = c.to;
        whole_bar_range(&from, &to);
        EXPECT_EQ(from, c.wantFrom) << c.from << " " << c.to;
        EXPECT_EQ(to, c.wantTo) << c.from << " " << c.to;
    }
}

}  // namespace
