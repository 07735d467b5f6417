// Bitmap displays and level meters: the frame of the strip that the value selects, the lit
// and unlit parts of a scale, the peak line and the peak value's changes and end.

#include <vector>
#include "framework/ui/controls/bitmap_display.h"
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/tests/bitmap_control_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/values/int_value.h"

namespace controltest {
namespace {

constexpr ColorRef kLit = rgb(0, 255, 0);
constexpr ColorRef kUnlit = rgb(0, 64, 0);
constexpr ColorRef kUnlitBeyond = rgb(64, 0, 0);  // rows or columns only the offset reaches

class BitmapDisplayTest : public BitmapControlTestOn<toolkittest::ToolkitTest> {
protected:
    // The colour of every row of column x (vertical) or every column of row y.
    static std::vector<ColorRef> rows(UView* view, int x, int count)
    {
        std::vector<ColorRef> out;
        for (int y = 0; y < count; ++y)
            out.push_back(colourAt(view, x, y));
        return out;
    }
    static std::vector<ColorRef> litFrom(int count, int litFirst, int peakFirst = -1)
    {
        std::vector<ColorRef> out;
        for (int i = 0; i < count; ++i)
            out.push_back(i >= litFirst || (peakFirst >= 0 && i >= peakFirst && i < peakFirst + 2) ? kLit : kUnlitBeyond);
        return out;
    }
};

TEST_F(BitmapDisplayTest, TheValueSelectsTheFrameOfTheStrip)
{
    const ColorRef frames[] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 0)};
    UBitmap* strip = keptBitmap(10, 20, {frames[0], frames[1], frames[2], frames[3]});  // 80 high
    UIntValue* value = keptValue(5, 8, 5, nullptr, 0);
    auto* display = add(new UBitmapDisplay(URect(30, 30, 40, 50), value, strip));
    EXPECT_EQ(strip->refCount(), 1);  // not counted
    for (int32_t v = 5; v <= 8; ++v) {
        value->setValue(v);
        flushDeferred();
        EXPECT_EQ(colourAt(display, 2, 0), frames[v - 5]) << v;
        EXPECT_EQ(colourAt(display, 9, 19), frames[v - 5]) << v;
    }
    // A range upside down shows the strip from the top without dividing by zero.
    value->setMax(2);
    flushDeferred();
    EXPECT_EQ(colourAt(display, 2, 0), frames[0]);
}

TEST_F(BitmapDisplayTest, ADisplayOnASlidersValueFollowsTheDrag)
{
    const ColorRef frames[] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 0)};
    UBitmap* strip = keptBitmap(10, 20, {frames[0], frames[1], frames[2], frames[3]});
    UIntValue* value = keptValue(0, 3, 0, nullptr, 0);
    auto* slider = add(new USlider(URect(30, 60, 146, 80), 0, value));  // travel 100
    auto* display = add(new UBitmapDisplay(URect(30, 30, 40, 50), value, strip));
    drag(slider, UPoint(8, 10), {UPoint(50, 10), UPoint(75, 10)});
    EXPECT_EQ(value->getValue(), 2);
    flushDeferred();
    EXPECT_EQ(colourAt(display, 5, 10), frames[2]);
}

TEST_F(BitmapDisplayTest, AVerticalScaleLightsFromTheBottomAndMarksThePeak)
{
    UBitmap* lit = keptBitmap(8, 100, {kLit});
    // The unlit picture is used 100 rows down: its first 100 rows must never show.
    UBitmap* unlit = keptBitmap(8, 100, {kUnlit, kUnlitBeyond});
    UIntValue* level = keptValue(0, 100, 25, nullptr, 0);
    UIntValue* peak = keptValue(0, 100, 50, nullptr, 0);
    auto* scale = add(new UBitmapScale(URect(30, 30, 38, 130), level, peak, UBitmapScale::kVertical, lit,
                                       unlit, UPoint(0, 100)));
    EXPECT_EQ(rows(scale, 3, 100), litFrom(100, 75, 50));

    // A change of the peak redraws the scale; a peak at 0 draws no line.
    peak->setValue(0);
    flushDeferred();
    EXPECT_EQ(rows(scale, 3, 100), litFrom(100, 75));
    peak->setValue(90);
    level->setValue(100);
    flushDeferred();
    EXPECT_EQ(rows(scale, 3, 100), litFrom(100, 0));
    level->setValue(0);
    flushDeferred();
    EXPECT_EQ(rows(scale, 3, 100), litFrom(100, 100, 10));
}

TEST_F(BitmapDisplayTest, AHorizontalScaleLightsFromTheLeft)
{
    UBitmap* lit = keptBitmap(40, 6, {kLit});
    UBitmap* unlit = keptBitmap(40, 6, {kUnlit, kUnlitBeyond});
    UIntValue* level = keptValue(0, 4, 1, nullptr, 0);
    UIntValue* peak = keptValue(0, 4, 3, nullptr, 0);
    auto* scale = add(new UBitmapScale(URect(30, 30, 70, 36), level, peak, 0, lit, unlit, UPoint(0, 6)));
    for (int x = 0; x < 40; ++x) {
        const bool on = x < 10 || (x >= 28 && x < 30);
        EXPECT_EQ(colourAt(scale, x, 2), on ? kLit : kUnlitBeyond) << x;
    }
}

TEST_F(BitmapDisplayTest, AScaleWhosePeakGoesAwayDrawsNoPeakLine)
{
    UBitmap* lit = keptBitmap(8, 100, {kLit});
    UBitmap* unlit = keptBitmap(8, 100, {kUnlitBeyond});
    UIntValue* level = keptValue(0, 100, 25, nullptr, 0);
    auto* peak = new UIntValue(0, 100);
    peak->setValue(50);
    auto* scale = add(new UBitmapScale(URect(30, 30, 38, 130), level, peak, UBitmapScale::kVertical, lit,
                                       unlit, UPoint(0, 0)));
    EXPECT_EQ(scale->getPeak(), peak);
    EXPECT_EQ(peak->refCount(), 1);  // a dependent, not a holder
    auto* copy = static_cast<UBitmapScale*>(scale->clone());
    EXPECT_EQ(copy->getPeak(), peak);
    peak->release();
    EXPECT_EQ(scale->getPeak(), nullptr);
    EXPECT_EQ(copy->getPeak(), nullptr);
    copy->release();
    scale->redraw();
    EXPECT_EQ(rows(scale, 3, 100), litFrom(100, 75));

    // A scale that goes first leaves the peak value's dependents.
    auto* other = new UIntValue(0, 10);
    auto* gone = new UBitmapScale(URect(0, 0, 8, 100), level, other, UBitmapScale::kVertical, lit, unlit,
                                  UPoint(0, 0));
    gone->release();
    other->setValue(3);
    flushDeferred();  // would reach the dead scale if it were still listed
    other->release();
}

}  // namespace
}  // namespace controltest
