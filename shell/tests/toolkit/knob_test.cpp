// Knobs: the mapping between value and direction, the dead zone, the touch, tracking and
// release of a drag, Ctrl-click to the default value, the wheel, refreshes that repaint only
// the indicator, the plain look, and bitmap knobs with their pictures.

#include <cstdlib>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/tests/bitmap_control_test_support.h"
#include "framework/ui/values/int_value.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace controltest {
namespace {

namespace Vk = plat::win::Vk;

// Entry 8 of the standard colour table, the indicator's shadow (a grey reads the same either
// way round).
const ColorRef kGrey = ColorRef(USystemColorTable::initialEntry(8));

// A knob that notes which of its drawing steps ran.
class TracingKnob : public UKnob {
public:
    using UKnob::UKnob;
    void eraseIndicator(UDrawDevice& port) override
    {
        trace.push_back("erase");
        UKnob::eraseIndicator(port);
    }
    void drawBody(UDrawDevice& port, bool partial) override
    {
        trace.push_back(partial ? "body partial" : "body");
        UKnob::drawBody(port, partial);
    }
    void drawIndicator(UDrawDevice& port, const UPoint& point, bool partial) override
    {
        trace.push_back(partial ? "indicator partial" : "indicator");
        UKnob::drawIndicator(port, point, partial);
    }
    std::vector<std::string> trace;
};

class KnobTest : public BitmapControlTestOn<toolkittest::ToolkitTest> {
protected:
    TracingKnob* knob(int32_t min, int32_t max, int32_t start)
    {
        auto* k = add(new TracingKnob(URect(20, 20, 60, 60), 0, keptValue(min, max, start, nullptr, 0)));
        k->getValue()->setOwner(&owner_, 0);
        return k;
    }

    LockRecordingOwner owner_;
};

TEST(KnobGeometry, TheDirectionFromTheCentrePicksTheValue)
{
    UKnob k(URect(0, 0, 40, 40), 0, 0, 0, 127);
    EXPECT_EQ(k.getRadius(), 20);
    struct Case {
        UPoint at;
        int32_t value;
    };
    const Case cases[] = {
        {UPoint(20, 20), 21},   // the centre counts as pointing left
        {UPoint(0, 20), 21},    // left
        {UPoint(20, 0), 63},    // up
        {UPoint(40, 20), 105},  // right
        {UPoint(0, 0), 42},     // upper left
        {UPoint(19, 40), 0},    // dead zone, left of straight down
        {UPoint(20, 40), 127},  // straight down
        {UPoint(21, 40), 127},  // dead zone, right of it
        {UPoint(4, 36), 0},     // just inside the dead zone's left end
        {UPoint(36, 36), 127},  // and its right end
    };
    for (const Case& c : cases)
        EXPECT_EQ(k.valueAtPoint(c.at), c.value) << c.at.x << "," << c.at.y;
}

TEST(KnobGeometry, TheIndicatorRunsOverTheSweepAndPointsBackToItsValue)
{
    UKnob small(URect(0, 0, 40, 40), 0, 0, 0, 100);
    UPoint p;
    small.indicatorPoint(p);
    EXPECT_EQ(p, UPoint(5, 34));  // lower left
    small.setCurrent(100);
    small.indicatorPoint(p);
    EXPECT_EQ(p, UPoint(34, 34));  // lower right

    // On a large knob every value's indicator selects that value again, give or take one.
    UKnob large(URect(0, 0, 400, 400), 0, 0, -20, 107);
    for (int32_t v = -20; v <= 107; ++v) {
        large.setCurrent(v);
        large.indicatorPoint(p);
        EXPECT_LE(std::abs(large.valueAtPoint(p) - v), 1) << v;
    }

    // An empty range: the indicator at the corner, every direction the minimum.
    UKnob empty(URect(0, 0, 40, 40), 0, 5, 5, 5);
    empty.indicatorPoint(p);
    EXPECT_EQ(p, UPoint(0, 0));
    for (const UPoint& at : {UPoint(20, 20), UPoint(20, 0), UPoint(40, 20), UPoint(20, 40)})
        EXPECT_EQ(empty.valueAtPoint(at), 5);
}

TEST(KnobGeometry, TheDefaultIsTheMiddleOfTheRangeAtConstruction)
{
    struct Case {
        int32_t min, max, middle;
    };
    for (const Case& c : {Case{0, 127, 63}, Case{-10, 117, 53}, Case{-7, 0, -4}, Case{3, 3, 3}}) {
        UKnob k(URect(0, 0, 30, 30), 0, c.min, c.min, c.max);
        EXPECT_EQ(k.getDefaultValue(), c.middle) << c.min << ".." << c.max;
        k.setMax(c.max + 100);
        EXPECT_EQ(k.getDefaultValue(), c.middle);
    }
    UKnob onValue(URect(0, 0, 30, 30), 0, nullptr);
    EXPECT_TRUE(onValue.getValue()->isA("UIntValue"));
    EXPECT_EQ(onValue.getDefaultValue(), 50);
    EXPECT_EQ(onValue.getLastIndicatorPoint(), UPoint(-1, -1));
}

TEST(KnobGeometry, ClassesAreRegisteredAndClonesCopyEveryField)
{
    UKnob k(URect(0, 0, 30, 50), 7, 10, 0, 40);
    UBitmapKnob b;
    EXPECT_STREQ(k.className(), "UKnob");
    EXPECT_STREQ(k.classRecord()->baseName(), "UControl");
    EXPECT_STREQ(b.className(), "UBitmapKnob");
    EXPECT_STREQ(b.classRecord()->baseName(), "UKnob");
    k.setMax(80);
    auto* copy = static_cast<UKnob*>(k.clone());
    EXPECT_EQ(copy->getRadius(), 15);
    EXPECT_EQ(copy->getDefaultValue(), 20);
    EXPECT_EQ(copy->getKnobStyle(), 7);
    EXPECT_EQ(copy->getValue(), k.getValue());
    copy->release();
}

TEST_F(KnobTest, ADragTellsTheTouchEveryNewDirectionAndTheRelease)
{
    TracingKnob* k = knob(0, 127, 64);
    drag(k, UPoint(20, 2), {UPoint(38, 20), UPoint(39, 20), UPoint(30, 38)});
    EXPECT_EQ(k->getCurrent(), 127);
    // The press point selects 63; (38, 20) and (39, 20) both select 105: it is sent once.
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{64, true}, {63, true}, {105, true}, {127, true}, {127, false}}));
    EXPECT_FALSE(k->getValue()->isLocked());

    // Back through the top to the lower left: the knob jumps, no relative dragging.
    owner_.calls.clear();
    drag(k, UPoint(36, 36), {UPoint(2, 38)});
    EXPECT_EQ(k->getCurrent(), 0);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{127, true}, {0, true}, {0, false}}));
}

TEST_F(KnobTest, ADragWhoseEventsAllCameBeforeThePressRanEndsWhereTheButtonCameUp)
{
    // A busy program takes the press after the moves and the release are in: the buttons are
    // already up when the tracking starts. The value is the release point's, not the press
    // point's, and a move after the release does not count.
    TracingKnob* k = knob(0, 127, 64);
    const auto screen = [&](int x, int y) { return screenOf(k, x, y); };
    const uint32_t t = soon(5);
    plat::win::script_move(t, screen(20, 2));
    plat::win::script_button(t, 1, true);
    plat::win::script_move(t, screen(30, 6));
    plat::win::script_move(t, screen(38, 20));
    plat::win::script_button(t, 1, false);
    plat::win::script_move(t, screen(2, 38));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(k->getCurrent(), 105);
    EXPECT_EQ(owner_.calls.back(), (LockedCall{105, false}));
    EXPECT_FALSE(k->getValue()->isLocked());
}

TEST_F(KnobTest, CtrlClickReturnsToTheDefaultOnceAndDoesNotTrack)
{
    TracingKnob* k = knob(0, 127, 100);
    dragWithKey(Vk::Control, k, UPoint(2, 38), {UPoint(38, 20)});
    EXPECT_EQ(k->getCurrent(), 63);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{63, false}}));

    owner_.calls.clear();
    dragWithKey(Vk::Control, k, UPoint(38, 20), {});
    EXPECT_EQ(k->getCurrent(), 63);
    EXPECT_TRUE(owner_.calls.empty());
}

TEST_F(KnobTest, TheWheelMovesThreePercentOfTheRangePerNotch)
{
    TracingKnob* k = knob(0, 127, 64);
    plat::win::set_focus(host_->getHWND());  // the wheel goes to the focus window
    plat::win::script_move(soon(1), screenOf(k, 20, 20));
    plat::win::script_wheel(soon(5), 120);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(k->getCurrent(), 67);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{67, false}}));
}

TEST_F(KnobTest, AValueChangeRepaintsOnlyTheIndicator)
{
    TracingKnob* k = knob(0, 100, 100);
    const ColorRef face = control_scheme().colour(0).toColorRef();
    const ColorRef grey = kGrey, white = rgb(255, 255, 255);
    // At the maximum the indicator runs from (34, 34) to the centre: grey one pixel left of
    // the line, white one pixel above it.
    EXPECT_EQ(colourAt(k, 26, 27), grey);
    EXPECT_EQ(colourAt(k, 27, 26), white);
    EXPECT_EQ(colourAt(k, 10, 20), face);
    EXPECT_EQ(k->getLastIndicatorPoint(), UPoint(34, 33));

    k->trace.clear();
    k->setCurrent(0);
    flushDeferred();
    EXPECT_EQ(k->trace, (std::vector<std::string>{"erase", "body partial", "indicator partial"}));
    EXPECT_EQ(colourAt(k, 26, 27), face);
    EXPECT_EQ(colourAt(k, 27, 26), face);
    // Now from (5, 34): grey from (4, 34), white from (5, 33).
    EXPECT_EQ(colourAt(k, 4, 34), grey);
    EXPECT_EQ(colourAt(k, 5, 33), white);
    EXPECT_EQ(k->getLastIndicatorPoint(), UPoint(5, 33));

    k->setDeferredDraw(true);
    k->trace.clear();
    k->setCurrent(50);
    flushDeferred();
    EXPECT_TRUE(k->trace.empty());
    k->setDeferredDraw(false);

    k->hide();
    k->setCurrent(20);
    flushDeferred();
    EXPECT_TRUE(k->trace.empty());
}

TEST_F(KnobTest, KnobsLookAsDrawn)
{
    add(new UKnob(URect(10, 10, 50, 50), 0, 0, 0, 127));
    add(new UKnob(URect(60, 10, 100, 50), 0, 64, 0, 127));
    add(new UKnob(URect(110, 10, 150, 50), 0, 127, 0, 127));
    add(new UKnob(URect(160, 10, 184, 34), 0, 40, 0, 100));
    const Point o = screenOf(host_, 0, 0);
    wintest::expect_golden({o.x, o.y, o.x + 200, o.y + 60}, "knobs.png");
}

TEST_F(KnobTest, ABitmapKnobShowsItsPartOfTheBackgroundAndMovesItsIndicator)
{
    const ColorRef kBack = rgb(0, 128, 0), kShifted = rgb(0, 0, 128), kMark = rgb(255, 128, 0);
    const ColorRef kClear = rgb(255, 255, 255);  // the pictures' transparent colour
    // The background: 10 rows of one colour, then the rows that the offset brings under the knob.
    UBitmap* background = keptBitmap(60, 10, {kBack, kShifted, kShifted, kShifted, kShifted, kShifted});
    // The indicator: 4 rows of the mark over 4 transparent rows.
    UBitmap* indicator = keptBitmap(8, 4, {kMark, kClear});
    auto* k = add(new UBitmapKnob(URect(20, 20, 60, 60), 0, 0, 0, 100, indicator, background, UPoint(0, 10)));
    EXPECT_EQ(k->getRadius(), 16);  // (40 - 8) / 2
    EXPECT_EQ(background->refCount(), 2);
    EXPECT_EQ(indicator->refCount(), 1);

    // At the minimum the indicator's corner lies at (16 - 11.3, 16 + 11.3).
    UPoint at;
    k->indicatorPoint(at);
    EXPECT_EQ(at, UPoint(4, 27));
    EXPECT_EQ(k->getLastIndicatorPoint(), at);
    EXPECT_EQ(colourAt(k, 30, 2), kShifted);  // the background 10 rows down
    EXPECT_EQ(colourAt(k, at.x + 2, at.y + 1), kMark);
    EXPECT_EQ(colourAt(k, at.x + 2, at.y + 6), kShifted);  // transparent rows show the face

    // A change restores the old indicator's rectangle from the background.
    k->setCurrent(100);
    flushDeferred();
    EXPECT_EQ(colourAt(k, at.x + 2, at.y + 1), kShifted);
    k->indicatorPoint(at);
    EXPECT_EQ(at, UPoint(27, 27));
    EXPECT_EQ(colourAt(k, at.x + 2, at.y + 1), kMark);

    // With the panel's background flag a full draw leaves the face alone.
    k->setSizing(int16_t(UView::kKeepLeft));
    {
        UDrawPort port(k);
        port.setBrush(UBrush(UColor(0, 0, 0)));
        port.fillRect(k->getLocalBounds());
    }
    k->draw(k->getLocalBounds());
    EXPECT_EQ(colourAt(k, 20, 2), rgb(0, 0, 0));
    EXPECT_EQ(colourAt(k, at.x + 2, at.y + 1), kMark);

    auto* copy = static_cast<UBitmapKnob*>(k->clone());
    EXPECT_EQ(background->refCount(), 3);
    EXPECT_EQ(copy->getIndicator(), indicator);
    EXPECT_EQ(copy->getBackgroundOffset(), UPoint(0, 10));
    copy->release();
    host_->removeSubview(k);
    k->release();
    EXPECT_EQ(background->refCount(), 1);
    EXPECT_EQ(indicator->refCount(), 1);
}

TEST_F(KnobTest, ABitmapKnobWithoutIndicatorDrawsTheLineOverItsBackground)
{
    const ColorRef kBack = rgb(0, 128, 0);
    UBitmap* background = keptBitmap(40, 40, {kBack});
    auto* value = keptValue(0, 100, 100, nullptr, 0);
    auto* k = add(new UBitmapKnob(URect(20, 20, 60, 60), 0, value, nullptr, background, UPoint(0, 0)));
    EXPECT_EQ(k->getRadius(), 20);
    EXPECT_EQ(colourAt(k, 10, 20), kBack);
    EXPECT_EQ(colourAt(k, 26, 27), kGrey);
    EXPECT_EQ(colourAt(k, 27, 26), rgb(255, 255, 255));
    // Without an indicator picture the whole face is drawn again.
    value->setValue(0);
    flushDeferred();
    EXPECT_EQ(colourAt(k, 26, 27), kBack);
    EXPECT_EQ(colourAt(k, 4, 34), kGrey);
}

}  // namespace
}  // namespace controltest
