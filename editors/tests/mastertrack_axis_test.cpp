/*
 * Checks the value axis of a tempo lane and the scroller bound to it. The tests drive the axis
 * through numbered messages, as the scroller does through its bound callback, and compare spans,
 * pixel positions and notification counts. The shared counter is reset whenever an axis is built,
 * so each count covers one axis.
 */
#include <gtest/gtest.h>

#include "editors/tempo/mastertrack_axis.h"

namespace {

struct Notices {
    static inline int count = 0;
    static void note(void*) { ++count; }
};

// The lane covers pixels 100 to 100 + height and starts at value 0. The counter is cleared after
// the axis is set up, so only later changes are counted.
MastertrackValueAxis lane_axis(int16_t height, int16_t zoom)
{
    MastertrackValueAxis a;
    value_axis_set_range(&a, 100, int16_t(100 + height));
    value_axis_init(&a, 0, zoom);
    Notices::count = 0;
    value_axis_init_notify(&a, Notices::note, nullptr);
    return a;
}

int32_t message(void* axis, int16_t code, int32_t value)
{
    return value_axis_message(static_cast<MastertrackValueAxis*>(axis), code, value);
}

TEST(MastertrackValueAxis, TheSpanGrowsWithTheZoomAndTheTopEdgeIsTheStart)
{
    const struct { int16_t zoom; int32_t span; } cases[] = {{0, 15000}, {4, 75000}, {14, 225000}, {-1, 100}};
    // At height 100, zoom 0 shows 150 units per pixel, zoom 4 shows 750 and zoom 14 shows 2250.
    // Zoom -1 gives one unit per pixel.
    for (const auto& [zoom, span] : cases) {
        MastertrackValueAxis a = lane_axis(100, zoom);
        EXPECT_EQ(value_axis_message(&a, 87), span) << zoom;
        value_axis_set_start(&a, 30000);
        EXPECT_EQ(value_axis_message(&a, 69), 30000 + span) << zoom;
        EXPECT_EQ(value_axis_message(&a, 73, 100), 30000) << zoom;
        EXPECT_EQ(value_axis_message(&a, 72, 30000 + span), 200) << zoom;
    }
    MastertrackValueAxis a = lane_axis(100, 0);
    EXPECT_EQ(value_axis_message(&a, 72, 149), 100);  // truncated
    EXPECT_EQ(value_axis_message(&a, 72, 150), 101);
    EXPECT_EQ(value_axis_message(&a, 70), 0);
    EXPECT_EQ(value_axis_message(&a, 71), 250000);
}

TEST(MastertrackValueAxis, OnlyAChangedStartOrZoomNotifies)
{
    MastertrackValueAxis a = lane_axis(100, 4);
    // Message 68 sets the start and returns 1 only if it changed; 0 is already the start here.
    EXPECT_EQ(value_axis_message(&a, 68, 0), 0);
    value_axis_set_zoom(&a, 4);
    EXPECT_EQ(Notices::count, 0);
    EXPECT_EQ(value_axis_message(&a, 68, 5000), 1);
    value_axis_set_zoom(&a, 6);
    EXPECT_EQ(Notices::count, 2);
    value_axis_init(&a, 0, 2);  // initialising tells nobody
    EXPECT_EQ(Notices::count, 2);
    EXPECT_EQ(value_axis_zoom(&a), 2);
}

TEST(MastertrackScrollerBinding, TheBarFollowsTheAxisAndTheZoomSliderRunsReversed)
{
    MastertrackValueAxis a = lane_axis(100, 4);
    value_axis_set_start(&a, 20000);
    MastertrackScroller s;
    scroller_bind(&s, message, &a, 0, 14, false);
    scroller_refresh(&s);
    EXPECT_EQ(s.control.position, 20000);
    EXPECT_EQ(s.control.minimum, 0);
    EXPECT_EQ(s.control.maximum, 250000 - 75000);
    EXPECT_EQ(s.control.page, 75000 * 1000 / 250000);
    EXPECT_EQ(s.control.line_step, 7500);
    EXPECT_EQ(s.control.page_step, 50000);
    // Reversed within 0 to 14, so zoom 4 reads as 14 - 4 = 10.
    EXPECT_EQ(s.control.zoom, 10);
    // The slider at 14 is zoom 0; at 0 zoom 14, where the lane shows more than the whole range.
    scroller_zoom_to(&s, 14);
    EXPECT_EQ(value_axis_zoom(&a), 0);
    scroller_zoom_to(&s, 0);
    EXPECT_EQ(value_axis_zoom(&a), 14);
    // 200 pixels at 2250 units show 450000, more than the 250000 range, so the maximum stops at 0
    // instead of going negative.
    MastertrackValueAxis tall = lane_axis(200, 14);
    scroller_bind(&s, message, &tall, 0, 14, false);
    scroller_refresh(&s);
    EXPECT_EQ(s.control.minimum, 0);
    EXPECT_EQ(s.control.maximum, 0);
    // Scrolling the bar moves the axis start.
    scroller_bind(&s, message, &a, 0, 14, false);
    s.control.position = 1234;
    s.control.scrolled(&s.control);
    EXPECT_EQ(value_axis_start(&a), 1234);
}

}  // namespace
