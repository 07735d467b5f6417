// Scaled staff metrics: copies per percentage of the window's zoom, their values, font and
// unit, their scale hook, freeing and dropping them; the conversions through the scale pairs.

#include <algorithm>
#include <vector>
#include "score/score_prefs.h"
#include "score/symbol_operations.h"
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

TEST_F(StaffMetricsCopies, TextFontsScaleAsTheirFlagsAndTheModeSay)
{
    struct Case {
        int16_t zoom;
        uint16_t flags;
        int16_t mode;
        int16_t height;
    };
    // A 10-point style is 160 units; the current record at 150 % scales it to 240.
    for (const Case& c : {Case{100, 0, kTextScaleAuto, 160}, Case{200, 0, kTextScaleAuto, 240},
                          Case{200, kTextNeverScaled, kTextScaleAuto, 160}, Case{100, kTextAlwaysScaled, kTextScaleAuto, 240},
                          Case{200, kTextNeverScaled, kTextScaleOff, 160}, Case{200, 0, kTextScaleOff, 240},
                          Case{100, 0, kTextScaleOff, 160}, Case{100, kTextNeverScaled, kTextScaleOn, 240},
                          // Scaled with the zoom: the zoom's percentage in place of the record's.
                          Case{50, kTextZoomScaled, kTextScaleAuto, 80}, Case{100, kTextZoomScaled, kTextScaleAuto, 160}}) {
        window_.zoomPercent = 100;
        StaffMetrics* big = metrics_for_percentage(150);
        window_.zoomPercent = c.zoom;
        select_staff_metrics(big);
        FontRecord font{};
        text_font(TextStyle{12, 10, 0, c.flags}, &font, c.mode);
        EXPECT_EQ(font.number, 12);
        EXPECT_EQ(font.height, c.height) << "zoom " << c.zoom << " flags " << c.flags << " mode " << c.mode;
        EXPECT_EQ(big->percent, 150) << "the record's percentage is put back";
        select_staff_metrics(nullptr);
        free_metrics_copies(&window_);
    }
    window_.zoomPercent = 100;
    // A scaled size is rounded to whole pixels: 7 points at 150 % are 168 units, 176 rounded.
    select_staff_metrics(metrics_for_percentage(150));
    FontRecord font{};
    text_font(TextStyle{12, 7, 0, kTextAlwaysScaled}, &font, kTextScaleAuto);
    EXPECT_EQ(font.height, 176);
}

TEST_F(StaffMetricsCopies, StaffMetricsAreSavedOnceAndTheRectanglesFollowTheStaff)
{
    select_staff_metrics(nullptr);
    StaffRecord* staff = add_staff();
    staff->lineSpacing = 40;
    staff->metrics = metrics_for_percentage(50);
    save_metrics();
    use_staff_metrics(staff);
    EXPECT_EQ(current_staff_metrics(), staff->metrics);
    EXPECT_EQ(current_staff_metrics()->stepValue, 40);
    save_metrics();    // nested: keeps the first
    use_staff_metrics(nullptr);
    EXPECT_EQ(current_staff_metrics(), &defaultStaffMetrics);
    EXPECT_EQ(defaultStaffMetrics.stepValue, 48);
    restore_metrics();
    EXPECT_EQ(current_staff_metrics(), &defaultStaffMetrics) << "back to the record before the first save";
    // The staff context makes the staff's metrics current and is not nestable.
    StaffRecord* other = add_staff(1);
    select_staff_context(staff);
    EXPECT_EQ(staff_context(), staff);
    select_staff_context(other);
    EXPECT_EQ(staff_context(), staff);
    EXPECT_EQ(current_staff_metrics(), staff->metrics);
    release_staff_context();
    EXPECT_EQ(staff_context(), nullptr);
    // Rectangles of a symbol: the staff's own box (its bounds, the name area in front).
    staff->xOrigin = 10;
    staff->yOrigin = 20;
    staff->bounds[0] = 0;
    staff->bounds[1] = 0;
    staff->bounds[2] = 1600;
    staff->bounds[3] = 320;
    const ClassicRect r = symbol_window_rect(staff);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 100 + 10);
    EXPECT_EQ(r.bottom, 20 + 20);
    const ClassicRect u = symbol_units_rect(staff);
    EXPECT_EQ(u.top, 320 - 64);
    EXPECT_EQ(u.right, 1600 + 160 + 64);
    EXPECT_EQ(u.bottom, 320 + 320 + 64 + 16);
    ClassicRect acc{0x7FFF, 0, 0, 0};
    add_symbol_rect(staff, &acc);
    EXPECT_EQ(acc, (ClassicRect{int16_t(r.left - 4), 16, 114, 44}));
    add_symbol_rect(other, &acc);
    EXPECT_EQ(acc.left, std::min<int16_t>(int16_t(r.left - 4), int16_t(symbol_window_rect(other).left - 4)));
}


// The layout distances that follow the zoom, the minimum staff distance from the constants.
TEST_F(StaffMetricsCopies, TheZoomedDistancesFollowTheZoomAndTheConstants)
{
    const ScoreConstants kept = scoreConstants;
    set_window_zoom(200);
    EXPECT_EQ(std::vector<int16_t>(zoomedDistances, zoomedDistances + kZoomedDistances),
              (std::vector<int16_t>{20, 50, 1280, 130, 20}));
    scoreConstants.words[kConstMinStaffDistance] = 320;
    set_window_zoom(50);
    EXPECT_EQ(std::vector<int16_t>(zoomedDistances, zoomedDistances + kZoomedDistances),
              (std::vector<int16_t>{5, 12, 160, 32, 5}));
    scoreConstants = kept;
    set_window_zoom(100);
    EXPECT_EQ(zoomedDistances[kZoomedMinStaffDistance], 640);
}

// A note stands at its chord's x and its step's y; another symbol at its box's top-left.
TEST_F(StaffMetricsCopies, ANoteIsAnchoredAtItsChordsColumnAndItsStep)
{
    StaffRecord* staff = add_staff();
    staff->lineSpacing = 40;
    staff->bounds[0] = 0;
    staff->bounds[1] = -96;
    staff->bounds[2] = 1600;
    staff->bounds[3] = 320;
    auto* chord = static_cast<ChordSymbol*>(add(staff, kClosingChordKey, 384));
    chord->staff = staff;
    auto* note = static_cast<NoteSymbol*>(new_symbol(0xC001));
    note->step = 3;
    link_symbol_sorted(note, staff, 384);
    ClassicRect chordBox{};
    symbol_draw_box(&chordBox, chord);
    EXPECT_EQ(symbol_anchor(note), (ClassicPoint{chordBox.left, 120}));
    note->step = -2;
    EXPECT_EQ(symbol_anchor(note).y, -80) << "above the origin line";
    EXPECT_EQ(symbol_anchor(staff), (ClassicPoint{-160, -96})) << "the staff's box begins at its name area";
}

}  // namespace
}  // namespace scoretest
