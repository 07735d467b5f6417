/*
 * Checks the arithmetic that maps ticks and tracks to pixels, without opening a window. A plain
 * view with fixed edges, scale and scroll position is filled in by hand, and the results are
 * compared with numbers worked out from those values.
 */
#include <gtest/gtest.h>
#include "editors/arrangement_layout.h"
#include "editors/track_classes.h"

namespace {

struct LayoutView : ::testing::Test {
    ArrangementView view{};
    TrackRecord part{};
    void SetUp() override
    {
        view.partRect = {300, 60, 1000, 700};
        view.ticksPerPixel = 48;
        view.leftTick = -1536;
        // The area is 1000 - 300 = 700 pixels wide, so it shows 700 * 48 = 33600 ticks.
        view.rightTick = view.leftTick + 48 * 700;
        view.rowHeight = 17;
        view.firstRow = 2;
    }
};

TEST_F(LayoutView, ConversionsBetweenPixelsTicksAndRows)
{
    EXPECT_EQ(x_to_tick(&view, 300), -1536);
    EXPECT_EQ(x_to_tick(&view, 332), -1536 + 32 * 48);
    EXPECT_EQ(tick_to_x(&view, 0), 332);
    EXPECT_EQ(tick_to_x(&view, 47 - 1536), 300);  // integer division towards zero
    EXPECT_EQ(y_to_track_row(&view, 60), 2);
    EXPECT_EQ(y_to_track_row(&view, 76), 2);
    EXPECT_EQ(y_to_track_row(&view, 77), 3);
}

TEST_F(LayoutView, RowRectLosesAPixelAtBothEdgesAbove16)
{
    TrackRecord track{};
    track.track_number = 3;
    TrackRef ref{&view, &track};
    ClassicRect r{};
    // Track 3 is the second visible row because firstRow is 2, so its row begins at 60 + 17.
    row_rect(&ref, &r);
    EXPECT_EQ(r.top, 60 + 17 + 2);
    EXPECT_EQ(r.bottom, 60 + 17 + 1 + 16 - 1);
    view.rowHeight = 16;
    row_rect(&ref, &r);
    EXPECT_EQ(r.top, 60 + 16 + 1);
    EXPECT_EQ(r.bottom, 60 + 16 + 1 + 15);
}

TEST_F(LayoutView, PartBoxesStartAtTheLeftEdgeAndStopAtTheRight)
{
    part.track_number = 2;
    part.start = -3000;  // before leftTick
    part.length = 3000 + 480;
    ClassicRect r{};
    part_box_rect(&view, &part, &r);
    EXPECT_EQ(r.left, 300);
    // The part ends at tick 480, which is 2016 ticks behind the left edge: 2016 / 48 = 42 pixels.
    EXPECT_EQ(r.right, 300 + (480 + 1536) / 48);
    EXPECT_EQ(r.top, 62);
    EXPECT_EQ(r.bottom, 62 + 14);
    part.start = 0;
    part.length = 10 * (view.rightTick - view.leftTick);  // more than twice the visible width
    EXPECT_EQ(part_box_rect(&view, &part, &r), 1000);
}

}  // namespace
