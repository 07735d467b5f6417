/*
 * Checks the controls, frame and drawing context of the `rev1` namespace by scripted input and by
 * pixels. The first fixture owns a 300 x 120 frame on the host window and plays whole drags,
 * queued with rising times and then pumped until nothing is left. The second adds image checks,
 * which draw a control on the screen and compare it with the same part of a bitmap drawn off
 * screen. Controls report to a shared recorder, which tests clear before the step whose reports
 * they count. The frame has to be released before the base fixture is torn down.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugins/kit/revision1/plug_rev1.h"
#include "plugins/kit/revision1/plug_rev1_controls.h"
#include "plugins/kit/tests/editor/test_art.h"
#include "plugins/kit/tests/toolkit_fixture.h"

namespace gfx = plat::gfx;
namespace win = plat::win;
using kittest::ToolkitTest;

namespace {

class Recorder : public rev1::PlugControlListener {
public:
    // Reads the value at the moment of the report, so the list keeps the whole course of a drag
    // and not just its end.
    void valueChanged(rev1::PlugControl* control) override { values.push_back(control->getValue()); }
    std::vector<float> values;
};

class ClickCounter : public rev1::PlugView {
public:
    using rev1::PlugView::PlugView;
    void mouse(rev1::PlugDrawContext*, PlugPoint) override { ++clicks; }
    int clicks = 0;
};

class PlugRev1 : public ToolkitTest {
protected:
    void SetUp() override {
        // Comes first because the frame is built on the host window of the base fixture.
        ToolkitTest::SetUp();
        frame = std::make_unique<rev1::PlugFrame>(PlugRect{0, 0, 300, 120}, plug_pointer_of(host));
        ASSERT_TRUE(frame->systemWindow());
    }
    void TearDown() override {
        // Reverse order of SetUp: the frame goes while the host and the other members still exist.
        frame.reset();
        ToolkitTest::TearDown();
    }
    // Plays a drag with the left button, with the keys held from before the press until after the
    // release. With two keys and a start time t, the keys go down at t and t + 1, the button at t
    // + 4, the pointer moves at t + 22, the button comes up at t + 42 and the keys at t + 43.
    // Points are in frame coordinates.
    void pressed(std::vector<uint16_t> keys, int x, int y, int toX, int toY) {
        uint32_t at = soon();
        for (uint16_t k : keys) win::script_key(at++, k, true);
        win::script_move(at + 1, {kittest::kHostX + x, kittest::kHostY + y});
        win::script_button(at + 2, 1, true);
        win::script_move(at + 20, {kittest::kHostX + toX, kittest::kHostY + toY});
        win::script_button(at + 40, 1, false);
        for (uint16_t k : keys) win::script_key(at + 41, k, false);
        // A fatal failure here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(win::pump_until_idle());
    }
    std::unique_ptr<rev1::PlugFrame> frame;
    // Declared after `frame`, so plain member destruction would end it first. The reset in
    // TearDown makes sure that it outlives the frame.
    Recorder recorder;
};

TEST_F(PlugRev1, FrameWindowLiesAtItsRectangleAndOverlappingViewsBothTakeAClick) {
    auto offset = std::make_unique<rev1::PlugFrame>(PlugRect{30, 40, 130, 90}, plug_pointer_of(host));
    // Unlike the toolkit's other frame, which lies at the host's origin, this one is placed at the
    // left and top of its rectangle.
    EXPECT_EQ(win::window_rect(offset->systemWindow()).left, kittest::kHostX + 30);
    EXPECT_EQ(win::window_rect(offset->systemWindow()).top, kittest::kHostY + 40);
    win::ClassInfo info;
    ASSERT_TRUE(win::class_info(plug_frame_class_name(), orb_library_module().v, &info));
    // The class registered for this frame has no cursor, whereas the other frame's class has one.
    EXPECT_FALSE(info.cursor);
    // Its window covers (30, 40) to (130, 90) and with it the points clicked below, so it must be
    // gone before the clicks are sent.
    offset.reset();
    auto* under = new ClickCounter({10, 10, 50, 50});
    auto* over = new ClickCounter({30, 30, 70, 70});
    frame->addView(under);
    frame->addView(over);
    // (40, 40) lies in both views and both get the click; (60, 60) lies in `over` alone, so the
    // right button below raises one counter.
    win::script_click(soon(), {kittest::kHostX + 40, kittest::kHostY + 40});
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(under->clicks, 1);
    EXPECT_EQ(over->clicks, 1);
    win::script_click(soon(), {kittest::kHostX + 60, kittest::kHostY + 60}, 2);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(under->clicks, 1);
    EXPECT_EQ(over->clicks, 2);
}

TEST_F(PlugRev1, KnobIgnoresModifierKeys) {
    rev1::PlugBitmap back(kit_test_art::kKnobBack), handle(kit_test_art::kKnobHandle);
    auto* knob = new rev1::PlugKnob({10, 10, 50, 50}, &recorder, 0, &back, &handle, {0, 0});
    frame->addView(knob);
    // Pressed right of the centre, dragged to straight above it: the angle alone counts.
    const std::vector<std::vector<uint16_t>> modifiers = {{}, {win::Vk::Menu}, {win::Vk::Control}, {win::Vk::Control, win::Vk::Shift}};
    for (const auto& keys : modifiers) {
        // The value is put back before the recorder is cleared, so that a report of this reset
        // cannot be taken for one of the drag.
        knob->setValue(0.0f);
        recorder.values.clear();
        // Relative to the knob and with the 4 added as below, the press is at (39, 20) and the end
        // at (20, 6). The knob's centre is (20, 20), so the drag ends straight above it, at half
        // the range.
        pressed(keys, 45, 26, 26, 12);
        EXPECT_NEAR(knob->getValue(), 0.5f, 1e-4) << keys.size();
        ASSERT_FALSE(recorder.values.empty());
        // The first report already carries the value of the pressed point: the knob jumps to the
        // angle and does not count from where it stood.
        EXPECT_NEAR(recorder.values.front(), knob->valueFromPoint({45 + 4 - 10, 26 + 4 - 10}), 1e-6);
    }
    // The button poll redraws the dirty views, so the knob was drawn at every step.
    EXPECT_EQ(knob->getDrawnValue(), knob->getValue());
}

// The lowest row of the display with white ink.
int lowestInk(int left, int top, int right, int bottom) {
    // Stays -1 if there is no white pixel, which the caller has to check before using the row.
    int lowest = -1;
    // Goes 20 rows past the bottom edge, because the baseline may lie below it.
    for (int y = top; y < bottom + 20; ++y)
        for (int x = left; x < right; ++x)
            if (ToolkitTest::screenPixel(x, y) == 0xFFFFFFu) lowest = y;
    return lowest;
}

TEST_F(PlugRev1, ValueDisplaySitsOnTheBaselineRule) {
    const gfx::DcId dc = win::get_dc(frame->systemWindow());
    gfx::Size extent;
    {
        // Measures with the font the displays use. The inner scope ends the context before the
        // device context is given back.
        rev1::PlugDrawContext measure(frame.get(), dc, frame->systemWindow());
        measure.setFont(1);
        gfx::text_extent(dc, "0.50", &extent);
    }
    win::release_dc(frame->systemWindow(), dc);
    // The shift is half the extra height, rounded down: 10 gives 5 and 7 gives 3.
    const struct {
        int extra;  // pixels taller than the text
        int shift;  // the baseline below the bottom edge
    } cases[] = {{0, 0}, {10, 5}, {7, 3}};
    // Moves on by 80 for each display of 60 pixels, so the ink of one cannot be counted for the
    // next.
    int left = 10;
    int baseline0 = 0;
    for (const auto& c : cases) {
        auto* display = new rev1::PlugValueDisplay({left, 10, left + 60, 10 + extent.cy + c.extra});
        display->setFont(1);
        display->setBackColor(kPlugBlue);
        display->setValue(0.5f);
        frame->addView(display);
        win::invalidate_rect(frame->systemWindow(), nullptr, false);
        ASSERT_TRUE(win::pump_until_idle());
        const int bottom = 10 + extent.cy + c.extra;
        const int ink = lowestInk(left, 10, left + 60, bottom);
        ASSERT_GE(ink, 0);
        // The row without extra height has to come first, as it sets the offset that the others
        // are measured from. With 7 extra pixels the ink then ends at bottom - 1 + 3.
        if (c.extra == 0) baseline0 = ink - bottom;
        EXPECT_EQ(ink - bottom, baseline0 + c.shift) << "extra " << c.extra;
        left += 80;
    }
    // The digits' ink ends just above the baseline, which lies on the bottom edge.
    EXPECT_EQ(baseline0, -1);
}

TEST_F(PlugRev1, TimerRedrawsAChangedControlWithoutIdleCalls) {
    auto* display = new rev1::PlugValueDisplay({10, 10, 70, 30});
    display->setBackColor(kPlugBlue);
    frame->addView(display);
    ASSERT_TRUE(win::pump_until_idle());
    display->setValue(0.25f);
    // Setting the value does not draw; the control still shows the old one until the timer runs.
    EXPECT_NE(display->getDrawnValue(), 0.25f);
    // Pumps for a span of time and not just until idle, since the timer needs time to pass.
    win::pump_for(50);
    EXPECT_EQ(display->getDrawnValue(), 0.25f);
    EXPECT_EQ(screenPixel(12, 12), 0x0000FFu);
}

TEST_F(PlugRev1, ContextFillsExactlyAndPutsTheDevicesObjectsBack) {
    const gfx::DcId dc = win::get_dc(frame->systemWindow());
    // Remembers what is selected before the context exists. The inner scope below makes the
    // context end, and with it put these objects back, before they are compared.
    const gfx::GdiId brush = gfx::current_object(dc, gfx::ObjKind::Brush);
    const gfx::GdiId font = gfx::current_object(dc, gfx::ObjKind::Font);
    {
        rev1::PlugDrawContext context(frame.get(), dc, frame->systemWindow());
        context.setFillColor(kPlugRed);
        context.fillRect({10, 10, 20, 20});
        context.setFont(0);
        EXPECT_EQ(context.fontSize(), 13);
        // An index with no font behind it gives size 0, while index 0 gives 13.
        context.setFont(9);
        EXPECT_EQ(context.fontSize(), 0);
    }
    EXPECT_EQ(gfx::current_object(dc, gfx::ObjKind::Brush), brush);
    EXPECT_EQ(gfx::current_object(dc, gfx::ObjKind::Font), font);
    win::release_dc(frame->systemWindow(), dc);
    // The fill takes in the left and top edges and leaves out the right and bottom ones: pixels 10
    // to 19 are red and 20 is not.
    EXPECT_EQ(screenPixel(10, 10), 0xFF0000u);
    EXPECT_EQ(screenPixel(19, 19), 0xFF0000u);
    EXPECT_NE(screenPixel(20, 20), 0xFF0000u);
}

class PlugRev1Controls : public PlugRev1 {
protected:
    // Draws at once, without waiting for a paint or the timer, so the screen can be read as soon
    // as this returns.
    void drawOnScreen(rev1::PlugControl* control) {
        const gfx::DcId dc = win::get_dc(frame->systemWindow());
        {
            rev1::PlugDrawContext context(frame.get(), dc, frame->systemWindow());
            control->draw(&context);
        }
        win::release_dc(frame->systemWindow(), dc);
    }
    // Whether the screen shows rect of the bitmap taken from `from`.
    static bool screenShows(const PlugRect& r, int32_t bitmapNumber, PlugPoint from) {
        rev1::PlugBitmap reference(bitmapNumber);
        // As large as the frame, so that one pair of coordinates fits both the screen and the
        // reference.
        PlugOffscreen want(nullptr, 300, 120, kPlugBlack);
        {
            // Drawn with neither frame nor window: the reference needs just the surface's device.
            rev1::PlugDrawContext wantContext(nullptr, want.device(), {});
            reference.draw(&wantContext, r, from);
        }
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (screenPixel(x, y) != surfacePixel(want.surfaceBitmap(), x, y)) return false;
        return true;
    }
    // Whether the control drew image `from` of the strip at its rectangle.
    bool showsImage(rev1::PlugControl* control, int32_t bitmapNumber, PlugPoint from) {
        drawOnScreen(control);
        return screenShows(control->getViewSize(), bitmapNumber, from);
    }
    // A drag without modifier keys; with equal points it is a plain click.
    void click(int x, int y, int toX, int toY) { pressed({}, x, y, toX, toY); }
};

TEST_F(PlugRev1Controls, SwitchesPickTheirImagesAndPositions) {
    rev1::PlugBitmap strip(kit_test_art::kStrip);  // ten images of 60 x 10
    auto* vertical = new rev1::PlugVerticalSwitch({0, 0, 60, 10}, &recorder, 0, &strip, 10, 3);
    auto* horizontal = new rev1::PlugHorizontalSwitch({0, 20, 60, 30}, &recorder, 1, &strip, 10, 4);
    frame->addView(vertical);
    frame->addView(horizontal);
    // The values sit close to the points where the image changes: with four positions 0.25 still
    // shows image 0 and 0.26 shows image 1.
    const struct {
        rev1::PlugControl* control;
        float value;
        int image;
    } images[] = {{vertical, 0.33f, 0}, {vertical, 0.34f, 1}, {vertical, 0.66f, 2}, {horizontal, 0.25f, 0},
                  {horizontal, 0.26f, 1}, {horizontal, 0.75f, 2}, {horizontal, 0.9f, 3}};
    for (const auto& c : images) {
        c.control->setValue(c.value);
        // Images lie below one another in the strip, so image 2 starts at row 20.
        EXPECT_TRUE(showsImage(c.control, kit_test_art::kStrip, {0, c.image * 10})) << c.control->getTag() << " " << c.value;
    }
    // The four positions of the horizontal switch are 15 pixels wide each, and x = 15 still
    // belongs to the first: it gives 0.25 and 16 gives 0.5.
    const struct {
        rev1::PlugControl* control;
        int x, y;
        float want;
    } presses[] = {{vertical, 5, 2, 0.3f}, {vertical, 5, 4, 0.6f}, {vertical, 5, 7, 1.0f},
                   {horizontal, 15, 25, 0.25f}, {horizontal, 16, 25, 0.5f}, {horizontal, 50, 25, 1.0f}};
    for (const auto& c : presses) {
        click(c.x, c.y, c.x, c.y);
        EXPECT_FLOAT_EQ(c.control->getValue(), c.want) << c.control->getTag() << " at " << c.x << "," << c.y;
    }
}

TEST_F(PlugRev1Controls, FilmstripsButtonsAndDigits) {
    rev1::PlugBitmap strip(kit_test_art::kStrip), digits(kit_test_art::kDigitsDown);
    auto* view = new rev1::PlugFilmstripView({0, 0, 60, 10}, nullptr, 0, &strip, 10, 5);
    auto* toggle = new rev1::PlugToggleButton({0, 20, 60, 30}, &recorder, 1, &strip, 10);
    auto* momentary = new rev1::PlugMomentaryButton({70, 20, 130, 30}, &recorder, 2, &strip, 10);
    // Six digits of 8 pixels side by side fill the display from 140 to 188.
    const int32_t xs[] = {140, 148, 156, 164, 172, 180}, ys[] = {0, 0, 0, 0, 0, 0};
    auto* number = new rev1::PlugDigitDisplay({140, 0, 188, 12}, nullptr, 3, 6, xs, ys, 8, 12, &digits);
    // The list's type is spelled out because the four pointers have different types and would not
    // be deduced to a common one.
    for (rev1::PlugView* v : std::initializer_list<rev1::PlugView*>{view, toggle, momentary, number}) frame->addView(v);
    // 0.26 gives w = 10 and still image 0, 0.3 gives 12 and image 1, and 0.5 and 0.51 both give
    // 20. A value above 1 stays within the strip.
    const struct {
        float value;
        int image;
    } films[] = {{0.0f, 0}, {0.26f, 0}, {0.3f, 1}, {0.5f, 1}, {0.51f, 1}, {1.7f, 3}};  // w = trunc(4 v 10)
    for (const auto& c : films) {
        view->setValue(c.value);
        EXPECT_TRUE(showsImage(view, kit_test_art::kStrip, {0, c.image * 10})) << c.value;
    }
    click(10, 25, 10, 25);
    EXPECT_EQ(toggle->getValue(), 1.0f);
    recorder.values.clear();
    click(80, 25, 80, 25);
    // At least two reports: 1 while the button is held comes first and 0 comes last. There may be
    // others between them.
    ASSERT_GE(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.values.front(), 1.0f);
    EXPECT_EQ(recorder.values.back(), 0.0f);
    // The stored value is held between 50000 and 250000 and loses its fraction. The digits run
    // from the highest place and keep leading zeros, so 50000 shows as 050000.
    const struct {
        float value, stored;
        int digits[6];
    } numbers[] = {{1234.0f, 50000.0f, {0, 5, 0, 0, 0, 0}}, {987654.0f, 250000.0f, {2, 5, 0, 0, 0, 0}},
                   {123456.7f, 123456.0f, {1, 2, 3, 4, 5, 6}}};
    for (const auto& c : numbers) {
        number->setValue(c.value);
        drawOnScreen(number);
        EXPECT_EQ(number->getValue(), c.stored);
        // Digit images are 12 rows high, so a 5 is taken from row 60.
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(screenShows({xs[i], 0, xs[i] + 8, 12}, kit_test_art::kDigitsDown, {0, c.digits[i] * 12}))
                << c.value << " digit " << i;
    }
}

TEST_F(PlugRev1Controls, SliderKeepsItsGrabAndStepButtonHidesOnClick) {
    rev1::PlugBitmap handle(kit_test_art::kVSliderHandle), background(kit_test_art::kBackground);
    // 16 x 100 at (200, 10): the handle's top runs from 10 (value 1) to 102 (value 0).
    auto* slider = new rev1::PlugVerticalSlider({200, 10, 216, 110}, &recorder, 0, 10, 102, &handle, &background);
    rev1::PlugBitmap strip(kit_test_art::kStrip);
    auto* step = new rev1::PlugStepButton({0, 50, 60, 60}, &recorder, 1, &strip, 10);
    frame->addView(slider);
    frame->addView(step);
    slider->setValue(0.5f);
    // Half the way between the ends: 102 - 0.5 * 92 = 56.
    EXPECT_EQ(slider->handleTop(), 56);
    // Pressed at 59, 3 pixels below the handle's top at 56. At 13 the top is therefore at 10,
    // which is the value 1.
    click(208, 59, 208, 13);  // the handle moves with the pointer: 3 pixels below its top
    EXPECT_NEAR(slider->getValue(), 1.0f - (13 - 3 - 10) / 92.0f, 1e-5);
    slider->setValue(0.5f);
    click(208, 20, 208, 100);  // beside the handle: nothing
    EXPECT_EQ(slider->getValue(), 0.5f);
    recorder.values.clear();
    click(10, 55, 10, 55);
    EXPECT_FALSE(step->isShown());
    EXPECT_NEAR(step->getValue(), 0.1f, 1e-6);
    // The hidden button no longer reacts: the single report in the recorder is that of the first
    // click.
    click(10, 55, 10, 55);
    EXPECT_EQ(recorder.values.size(), 1u);
}

}  // namespace
