// Sliders: knob geometry, drags that jump or keep the grab offset, Shift and Ctrl, the owner
// told at the press, at each step and at the release, the wheel, refreshes that repaint only
// what the knob left, the framed look, and bitmap sliders.

#include <vector>
#include "framework/ui/controls/slider.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/tests/bitmap_control_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/values/int_value.h"

namespace controltest {
namespace {

namespace Vk = plat::win::Vk;

// A slider that notes the rectangles its track and knob are drawn in.
class TracingSlider : public USlider {
public:
    using USlider::USlider;
    void drawTrack(UDrawDevice& port, const URect& rect, bool refreshing) override
    {
        tracks.push_back(rect);
        trackRefreshing.push_back(refreshing);
        USlider::drawTrack(port, rect, refreshing);
    }
    void drawKnob(UDrawDevice& port, const URect& rect, bool refreshing) override
    {
        knobs.push_back(rect);
        USlider::drawKnob(port, rect, refreshing);
    }
    void clearTrace()
    {
        tracks.clear();
        trackRefreshing.clear();
        knobs.clear();
    }
    std::vector<URect> tracks;
    std::vector<bool> trackRefreshing;
    std::vector<URect> knobs;
};

class SliderTest : public BitmapControlTestOn<toolkittest::ToolkitTest> {
protected:
    TracingSlider* slider(const URect& frame, int style, int32_t min, int32_t max, int32_t start)
    {
        return add(new TracingSlider(frame, style, keptValue(min, max, start, nullptr, 0)));
    }
    void listen(UControl* control) { control->getValue()->setOwner(&owner_, 0); }

    LockRecordingOwner owner_;
};

TEST_F(SliderTest, TheStyleSetsOrientationKnobAndFrame)
{
    struct Case {
        int style;
        bool vertical;
        int32_t knob;
        URect bounds;
    };
    const Case cases[] = {
        {0, false, 16, URect(0, 0, 100, 40)},
        {1, true, 16, URect(0, 0, 100, 40)},
        {2, true, 10, URect(0, 0, 100, 40)},
        {3, false, 10, URect(0, 0, 100, 40)},
        {4, false, 10, URect(0, 0, 100, 40)},
        {0x8001, true, 16, URect(2, 2, 98, 38)},
        {0x11, true, 16, URect(0, 0, 100, 40)},  // only the low four bits count
    };
    for (const Case& c : cases) {
        USlider s(URect(5, 5, 105, 45), c.style, 0, -10, 117);
        EXPECT_EQ(s.isVertical(), c.vertical) << c.style;
        EXPECT_EQ(s.getKnobSize(), c.knob) << c.style;
        EXPECT_EQ(s.getBounds(), c.bounds) << c.style;
        EXPECT_TRUE(s.wantsFocus());
        EXPECT_EQ(s.getResetPosition(), 53);  // -10 + 127 / 2
    }
    USlider s(URect(0, 0, 116, 20), 0, 0, 0, 100);
    EXPECT_TRUE(s.getValue()->isA("UIntValue"));
    s.setKnobSize(20);
    EXPECT_EQ(s.getKnobSize(), 20);
    s.setResetPosition(7);
    EXPECT_EQ(s.getResetPosition(), 7);

    // Position 0 at the left or the bottom, 1 at the right or the top.
    URect knob;
    USlider across(URect(0, 0, 116, 20), 0, 0, 0, 100);
    across.knobRect(knob, 0.0f);
    EXPECT_EQ(knob, URect(0, 0, 16, 20));
    across.knobRect(knob, 0.555f);
    EXPECT_EQ(knob, URect(55, 0, 71, 20));
    across.knobRect(knob, 1.0f);
    EXPECT_EQ(knob, URect(100, 0, 116, 20));
    USlider up(URect(0, 0, 20, 116), 1, 0, 0, 100);
    up.knobRect(knob, 0.0f);
    EXPECT_EQ(knob, URect(0, 100, 20, 116));
    up.knobRect(knob, 0.555f);
    EXPECT_EQ(knob, URect(0, 44, 20, 60));
    up.knobRect(knob, 1.0f);
    EXPECT_EQ(knob, URect(0, 0, 20, 16));
}

TEST_F(SliderTest, APressBesideTheKnobJumpsAndTheOwnerHearsPressStepAndRelease)
{
    TracingSlider* s = slider(URect(20, 20, 136, 40), 0, 0, 100, 0);
    listen(s);
    drag(s, UPoint(57, 10), {});
    EXPECT_EQ(s->getCurrent(), 50);  // grab 7: (50 / 100 x 200 + 1) / 2
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{0, true}, {50, true}, {50, false}}));
    EXPECT_FALSE(s->getValue()->isLocked());

    // On the knob the grab offset stays: moving 20 pixels moves 20 steps.
    owner_.calls.clear();
    drag(s, UPoint(53, 5), {UPoint(60, 5), UPoint(73, 5)});
    EXPECT_EQ(s->getCurrent(), 70);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{50, true}, {57, true}, {70, true}, {70, false}}));
    flushDeferred();
    URect knob;
    s->knobRect(knob, 0.7f);
    EXPECT_EQ(s->knobs.back(), knob);
}

TEST_F(SliderTest, ADragWhoseEventsAllCameBeforeThePressRanEndsWhereTheButtonCameUp)
{
    // A busy program takes the press after the moves and the release are in: the value is
    // the release point's, and a move after the release does not count.
    TracingSlider* s = slider(URect(20, 20, 136, 40), 0, 0, 100, 0);
    listen(s);
    const uint32_t t = soon(5);
    plat::win::script_move(t, screenOf(s, 57, 10));
    plat::win::script_button(t, 1, true);
    plat::win::script_move(t, screenOf(s, 67, 10));
    plat::win::script_move(t, screenOf(s, 77, 10));
    plat::win::script_button(t, 1, false);
    plat::win::script_move(t, screenOf(s, 110, 10));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(s->getCurrent(), 70);
    EXPECT_EQ(owner_.calls.back(), (LockedCall{70, false}));
    EXPECT_FALSE(s->getValue()->isLocked());
}

TEST_F(SliderTest, ShiftMovesATenthAsFastFromWhereThePressBegan)
{
    TracingSlider* s = slider(URect(20, 20, 136, 40), 0, 0, 100, 0);
    listen(s);
    dragWithKey(Vk::Shift, s, UPoint(8, 10), {UPoint(30, 10), UPoint(58, 10)});
    EXPECT_EQ(s->getCurrent(), 5);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{0, true}, {2, true}, {5, true}, {5, false}}));
}

TEST_F(SliderTest, AVerticalDragBeyondTheEndsStopsAtTheRange)
{
    TracingSlider* s = slider(URect(20, 20, 40, 168), 1, 0, 127, 64);
    listen(s);
    drag(s, UPoint(10, 70), {UPoint(10, 40), UPoint(10, -30)});
    EXPECT_EQ(s->getCurrent(), 127);
    drag(s, UPoint(10, 8), {UPoint(10, 100), UPoint(10, 400)});
    EXPECT_EQ(s->getCurrent(), 0);
    // Half-way up: the press at the knob's middle keeps the grab.
    drag(s, UPoint(10, 140), {UPoint(10, 74)});
    EXPECT_EQ(s->getCurrent(), 63);  // (132 - 66) x 127 / 132
}

TEST_F(SliderTest, ACtrlClickSetsTheResetPositionWithoutADrag)
{
    TracingSlider* s = slider(URect(20, 20, 40, 168), 1, 0, 127, 100);
    listen(s);
    dragWithKey(Vk::Control, s, UPoint(10, 140), {UPoint(10, 10)});
    EXPECT_EQ(s->getCurrent(), 63);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{63, false}}));
    // At the reset position already: nobody is told.
    dragWithKey(Vk::Control, s, UPoint(10, 140), {});
    EXPECT_EQ(owner_.calls.size(), 1u);
    s->setResetPosition(10);
    dragWithKey(Vk::Control, s, UPoint(10, 140), {});
    EXPECT_EQ(s->getCurrent(), 10);
}

TEST_F(SliderTest, TheWheelMovesTheKnobAndTellsTheOwner)
{
    TracingSlider* s = slider(URect(20, 20, 136, 40), 0, 0, 127, 64);
    listen(s);
    plat::win::set_focus(host_->getHWND());  // the wheel goes to the focus window
    plat::win::script_move(soon(1), screenOf(s, 50, 10));
    plat::win::script_wheel(soon(5), 120);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(s->getCurrent(), 67);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{67, false}}));
}

TEST_F(SliderTest, ARefreshRepaintsOnlyWhatTheKnobLeft)
{
    // Travel 128 over 0..64: two pixels a step, exact in floating point.
    TracingSlider* s = slider(URect(20, 20, 40, 164), 1, 0, 64, 32);
    URect knob;
    s->knobRect(knob, 0.5f);
    ASSERT_EQ(knob, URect(0, 64, 20, 80));

    struct Case {
        int32_t to;
        URect track;  // repainted track; empty: nothing drawn
        URect knob;
    };
    const Case cases[] = {
        {31, URect(0, 64, 20, 66), URect(0, 66, 20, 82)},    // one step down: the strip above
        {35, URect(0, 66, 20, 82), URect(0, 58, 20, 74)},    // up: the whole old knob
        {35, URect(), URect()},                              // no move: nothing
        {0, URect(0, 58, 20, 74), URect(0, 128, 20, 144)},   // down beyond the knob: all of it
    };
    for (const Case& c : cases) {
        s->clearTrace();
        s->setCurrent(c.to);
        flushDeferred();
        if (c.track.isEmpty()) {
            EXPECT_TRUE(s->tracks.empty()) << c.to;
            EXPECT_TRUE(s->knobs.empty()) << c.to;
        } else {
            EXPECT_EQ(s->tracks, (std::vector<URect>{c.track})) << c.to;
            EXPECT_EQ(s->trackRefreshing, (std::vector<bool>{true}));
            EXPECT_EQ(s->knobs, (std::vector<URect>{c.knob})) << c.to;
        }
        EXPECT_FLOAT_EQ(s->getDrawnPosition(), float(c.to) / 64.0f);
    }
    // The old knob's place shows the track colour again, the new one the knob face.
    EXPECT_EQ(colourAt(s, 1, 65), control_scheme().colour(12).toColorRef());
    EXPECT_EQ(colourAt(s, 5, 136), control_scheme().colour(0).toColorRef());

    // Deferred drawing only invalidates.
    s->setDeferredDraw(true);
    s->clearTrace();
    s->setCurrent(80);
    flushDeferred();
    EXPECT_TRUE(s->tracks.empty());
}

TEST_F(SliderTest, ASliderWithoutTravelKeepsItsValue)
{
    TracingSlider* s = slider(URect(20, 20, 36, 40), 0, 0, 10, 4);  // 16 wide, knob 16
    listen(s);
    drag(s, UPoint(3, 3), {UPoint(30, 3)});
    EXPECT_EQ(s->getCurrent(), 4);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{4, true}, {4, false}}));
}

TEST_F(SliderTest, SlidersLookAsDrawn)
{
    add(new USlider(URect(10, 10, 126, 30), 0, 25, 0, 100));
    add(new USlider(URect(10, 40, 126, 56), 4, 100, 0, 100));
    add(new USlider(URect(140, 10, 164, 110), USlider::kFramed | 1, 30, 0, 100));
    add(new USlider(URect(180, 10, 196, 110), 2, 0, 0, 100));
    const Point o = screenOf(host_, 0, 0);
    wintest::expect_golden({o.x, o.y, o.x + 210, o.y + 120}, "sliders.png");
}

TEST_F(SliderTest, AFramedSliderRedrawsItsBevelForTheFocus)
{
    auto* s = add(new USlider(URect(10, 10, 34, 110), USlider::kFramed | 1, 30, 0, 100));
    UPoint corner(0, 0);
    s->frameToScreen(corner);
    const ColorRef before = pixel({corner.x, corner.y});
    // Paint over the bevel; showing the focus draws it again.
    {
        UDrawPort port(s);
        port.setOriginToFrame();
        port.setBrush(UBrush(UColor(255 << 8, 0, 0)));
        port.fillRect(s->getFrameSize());
    }
    ASSERT_NE(pixel({corner.x, corner.y}), before);
    s->showFocus(true);
    EXPECT_EQ(pixel({corner.x, corner.y}), before);
    EXPECT_EQ(colourOfPixel(pixel({corner.x + 12, corner.y + 50})), rgb(255, 0, 0));  // inside: left alone
}

TEST_F(SliderTest, ABitmapSliderDrawsItsPicturesAndCountsThem)
{
    const ColorRef kBack = rgb(0, 128, 0), kBackMoved = rgb(0, 0, 128), kKnob = rgb(255, 128, 0);
    // The background: 30 rows of one colour, then the rows the offset brings in.
    UBitmap* background = keptBitmap(20, 30, {kBack, kBackMoved, kBackMoved, kBackMoved, kBackMoved});
    UBitmap* knob = keptBitmap(20, 12, {kKnob});
    auto* s = add(new UBitmapSlider(URect(20, 20, 40, 120), 1 | 0x100, 0, 0, 100, knob, background,
                                    UPoint(0, 20)));
    EXPECT_EQ(s->getStyle(), 1);
    EXPECT_EQ(s->getKnobSize(), 12);
    EXPECT_EQ(background->refCount(), 2);
    EXPECT_EQ(knob->refCount(), 2);
    // Knob at the bottom (88..100); above it the background from 20 rows further down.
    EXPECT_EQ(colourAt(s, 5, 5), kBack);
    EXPECT_EQ(colourAt(s, 5, 15), kBackMoved);
    EXPECT_EQ(colourAt(s, 5, 90), kKnob);

    // A refresh draws the background where the knob was, also with the sizing flag.
    s->setSizing(int16_t(UView::kKeepLeft));
    s->setCurrent(100);
    flushDeferred();
    EXPECT_EQ(colourAt(s, 5, 90), kBackMoved);
    EXPECT_EQ(colourAt(s, 5, 5), kKnob);
    // A full draw with the sizing flag leaves the track alone.
    {
        UDrawPort port(s);
        port.setBrush(UBrush(UColor(0, 0, 0)));
        port.fillRect(s->getLocalBounds());
    }
    s->draw(s->getLocalBounds());
    EXPECT_EQ(colourAt(s, 5, 50), rgb(0, 0, 0));
    EXPECT_EQ(colourAt(s, 5, 5), kKnob);

    auto* copy = static_cast<UBitmapSlider*>(s->clone());
    EXPECT_EQ(background->refCount(), 3);
    EXPECT_EQ(knob->refCount(), 3);
    copy->release();
    host_->removeSubview(s);
    s->release();
    EXPECT_EQ(background->refCount(), 1);
    EXPECT_EQ(knob->refCount(), 1);

    UBitmapSlider across(URect(0, 0, 100, 12), 0, nullptr, knob, nullptr, UPoint(0, 0));
    EXPECT_EQ(across.getKnobSize(), 20);
}

}  // namespace
}  // namespace controltest
