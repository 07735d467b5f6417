// Scaled staff metrics: copies per percentage of the window's zoom, their values, font and
// unit, their scale hook, freeing and dropping them; the conversions through the scale pairs.

#include "score/tests/symbol_fixture.h"

namespace scoretest {
namespace {

using StaffMetricsCopies = SymbolTest;

TEST_F(StaffMetricsCopies, OneCopyPerPercentageOfTheZoomWithItsValuesScaled)
{
    const int32_t before = symbols_in_use();
    EXPECT_EQ(metrics_for_percentage(100), &defaultStaffMetrics);
    StaffMetrics* half = metrics_for_percentage(50);
    ASSERT_NE(half, &defaultStaffMetrics);
    EXPECT_EQ(metrics_for_percentage(50), half) << "one copy per percentage";
    EXPECT_EQ(symbols_in_use(), before + 1);
    EXPECT_EQ(half->percent, 50);
    EXPECT_EQ(half->stepValue, 48);
    EXPECT_EQ(half->stepHeight, 24);
    EXPECT_EQ(half->headWidth, 56);
    EXPECT_EQ(half->barValues[1], 216);
    EXPECT_EQ(half->layoutValues[6], 1);     // 3 x 50 / 100
    EXPECT_EQ(half->unit, 8);
    EXPECT_EQ(half->endMark, 0x7FFF);
    EXPECT_EQ(half->fontNumber, 156);
    EXPECT_EQ(half->fontSize, 768) << "the default font; the hook scales it when drawn";
    // The hook scales values to the copy's size.
    int16_t values[2] = {112, -48};
    ASSERT_NE(half->scale, nullptr);
    half->scale(half, values, 2);
    EXPECT_EQ(values[0], 56);
    EXPECT_EQ(values[1], -24);
    // A tiny size keeps a unit of 1.
    EXPECT_EQ(metrics_for_percentage(5)->unit, 1);
    // Under a zoom of 200 % a staff of 50 % is the full size.
    set_window_zoom(200);
    EXPECT_EQ(symbols_in_use(), before + 1) << "a new zoom drops the copies and makes its own";
    EXPECT_EQ(current_staff_metrics()->percent, 200);
    EXPECT_EQ(current_staff_metrics()->stepHeight, 96);
    EXPECT_EQ(metrics_for_percentage(100), current_staff_metrics());
    EXPECT_EQ(metrics_for_percentage(50), &defaultStaffMetrics);
    set_window_zoom(100);
    EXPECT_EQ(symbols_in_use(), before);
}

TEST_F(StaffMetricsCopies, FreedOrDroppedCopiesLeaveTheirStavesTheDefault)
{
    StaffRecord* a = add_staff(0);
    StaffRecord* b = add_staff(1);
    StaffMetrics* half = metrics_for_percentage(50);
    StaffMetrics* big = metrics_for_percentage(150);
    a->metrics = half;
    b->metrics = big;
    select_staff_metrics(half);
    // Another slot's staff still shows 150 %: that copy stays.
    b->settings->sizePercent = 150;
    drop_unused_metrics(a, 150);
    EXPECT_EQ(b->metrics, big);
    drop_unused_metrics(a, 50);
    EXPECT_EQ(a->metrics, &defaultStaffMetrics);
    EXPECT_EQ(current_staff_metrics(), &defaultStaffMetrics);
    EXPECT_NE(metrics_for_percentage(50), &defaultStaffMetrics) << "made again when asked for";
    const int32_t held = symbols_in_use();
    free_metrics_copies(&window_);
    EXPECT_EQ(b->metrics, &defaultStaffMetrics);
    EXPECT_EQ(symbols_in_use(), held - 2);
    EXPECT_EQ(window_.sizeRecords, nullptr);
}

TEST_F(StaffMetricsCopies, ConversionsThroughTheScalePairsAndTheStaffOffsets)
{
    StaffRecord* staff = add_staff();
    staff->xOrigin = 24;
    staff->yOrigin = 40;
    window_.scrollX = -100;
    window_.scrollY = 30;
    EXPECT_EQ(units_to_pixels_x(160), 10);
    EXPECT_EQ(pixels_to_units_y(10), 160);
    const ClassicPoint p = staff_to_window(ClassicPoint{160, -32}, staff);
    EXPECT_EQ(p, (ClassicPoint{10 + 24 - 100, -2 + 40 + 30}));
    EXPECT_EQ(window_to_staff(p, staff), (ClassicPoint{160, -32}));
    EXPECT_EQ(units_rect_to_window(ClassicRect{160, 320, 480, 640}), (ClassicRect{-90, 50, -70, 70}));
    EXPECT_EQ(window_rect_to_units(ClassicRect{10, 20, 30, 40}), (ClassicRect{160, 320, 480, 640}));
    // Page mode takes the page pairs.
    window_.flags |= kScorePageMode;
    window_.scaleX[1] = ScaleFactor{1, 8};
    EXPECT_EQ(units_to_pixels_x(160), 20);
    window_.scaleX[1] = ScaleFactor{0, 8};
    EXPECT_EQ(pixels_to_units_x(20), 0) << "a divisor of 0 answers 0";
}

}  // namespace
}  // namespace scoretest
