#include "score/score_handler.h"
#include "score/tests/symbol_fixture.h"
#include "sequencer/transport.h"

namespace scoretest {
namespace {

using FollowLineMode = SymbolTest;

TEST_F(FollowLineMode, TheDisplayFollowsThePositionAheadOfItsMargin)
{
    const TransportBlock kept = live_transport_block();
    window_.startTick = 0;
    window_.endTick = 12288;
    window_.leftTick = 3072;
    window_.rightTick = 6144;
    window_.refreshTimeMs = 10;
    window_.drawTimeMs = 20;       // a margin of 30
    struct Case {
        int32_t position;
        bool cycle;
        int32_t left, right;
        int32_t target;
    };
    const Case cases[] = {
        {1000, false, 0, 0, 1000},              // before the shown ticks: there
        {3050, false, 0, 0, kScoreEnd},         // within the margin before them: stay
        {4000, false, 0, 0, kScoreEnd},         // shown
        {6134, false, 0, 0, 6164},              // past the right edge with the margin
        {12270, false, 0, 0, kScoreEnd},        // past the end: nothing scrolls
        {4600, true, 0, 4608, kScoreEnd},       // the loop ends before the edge
        {12258, true, 4000, 12288, 4000},       // at the loop's end: back to its start
    };
    for (const Case& c : cases) {
        TransportBlock& t = live_transport_block();
        t.songPosition = c.position;
        t.left = c.left;
        t.right = c.right;
        t.modeFlags = c.cycle ? kModeCycle : 0;
        EXPECT_EQ(follow_target_line_mode(), c.target) << c.position;
    }
    live_transport_block() = kept;
}

}  // namespace
}  // namespace scoretest
