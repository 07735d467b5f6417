/*
 * Tests the toolkit's controls inside a frame by playing mouse and key steps and then looking at
 * three things: the control's value, the values its listener was told and the pixels drawn. A
 * control remembers the value it last drew, and much of what is checked hangs on that: the
 * listener hears a drag while the two differ, and handle positions follow a redraw. Many tests
 * therefore set a value and then mark it as drawn, or redraw, before they play their steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "plugins/kit/tests/control_fixture.h"
#include "plugins/kit/toolkit/plug_button.h"
#include "plugins/kit/toolkit/plug_display.h"
#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_slider.h"
#include "plugins/kit/toolkit/plug_switch.h"

namespace win = plat::win;
namespace art = kit_test_art;
using kittest::ControlTest;
using kittest::Step;
using testing::ElementsAre;

namespace {

class PlugControls : public ControlTest {
protected:
    // A knob of 40 x 40 at (10, 10) with an 8 x 8 handle: inset 4, radius 16.
    PlugKnob* knob() {
        // The bitmaps are reference counted. The test gives up its own references right after
        // building the knob, so the knob has to hold its own for the bitmaps to survive.
        PlugBitmap* back = new PlugBitmap(art::kKnobBack);
        PlugBitmap* handle = new PlugBitmap(art::kKnobHandle);
        auto* k = new PlugKnob({10, 10, 50, 50}, &listener, 1, back, handle, {0, 0});
        back->release();
        handle->release();
        return place(k);
    }
    // The told values without repeats: the listener hears every pass of a drag while the
    // value differs from the drawn one.
    std::vector<float> changes() const {
        // Drops a value only when it equals the one just before it: 1, 1, 0, 1 becomes 1, 0, 1.
        std::vector<float> out;
        for (float v : listener.values)
            if (out.empty() || out.back() != v) out.push_back(v);
        return out;
    }
};

TEST_F(PlugControls, ControlIsDirtyWhileItsValueDiffersFromTheDrawnOne) {
    PlugKnob* k = knob();
    EXPECT_FALSE(k->isDirty());  // painted once
    k->setValue(0.3f);
    EXPECT_TRUE(k->isDirty());
    // Marking a control clean copies its value into the drawn value; marking it dirty puts -1
    // there, which differs from ordinary values.
    k->setDirty(false);
    EXPECT_EQ(k->getDrawnValue(), 0.3f);
    k->setDirty(true);
    EXPECT_EQ(k->getDrawnValue(), -1.0f);
    // With a value of -1 the usual mark would equal the value and the control would look clean, so
    // the drawn value becomes 0 instead.
    k->setValue(-1.0f);
    k->setDirty(true);
    EXPECT_EQ(k->getDrawnValue(), 0.0f);
    EXPECT_TRUE(listener.values.empty());
}

// The sweep covers 270 degrees clockwise from lower left (0) over the top (0.5) to lower right
// (1). Pointing right is 90 degrees past the top, so 0.5 + 90/270 = 0.8333. Straight down lies in
// the gap and gives 1, and the centre, which has no angle, gives the same as pointing left.
TEST_F(PlugControls, KnobPointsFollowTheSweep) {
    PlugKnob* k = knob();
    ASSERT_EQ(k->getInset(), 4);
    const struct {
        int x, y;  // relative to the top left plus the inset; the centre is (20, 20)
        float want;
    } cases[] = {{20, 10, 0.5f}, {30, 20, 0.8333f}, {30, 30, 1.0f}, {10, 30, 0.0f}, {20, 30, 1.0f}, {10, 20, 0.1667f},
                 {20, 20, 0.1667f}};
    for (const auto& c : cases) EXPECT_NEAR(k->valueFromPoint({c.x, c.y}), c.want, 1e-3) << c.x << "," << c.y;
    // Points lie on a circle of radius 16 around (20, 20) and are cut to whole pixels: at 0 the
    // offset is 16 * 0.7071 = 11.31, so x is 8.69, cut to 8, and y is 31.31, cut to 31.
    const struct {
        float value;
        int x, y;
    } points[] = {{0.5f, 19, 4}, {0.0f, 8, 31}, {1.0f, 31, 31}};  // sin(2 pi) is a hair below 0
    for (const auto& c : points) {
        k->setValue(c.value);
        PlugPoint p;
        k->valueToPoint(p);
        EXPECT_EQ(p.x, c.x) << c.value;
        EXPECT_EQ(p.y, c.y) << c.value;
    }
    // The handle is drawn at the point: at 0.5 it sits at the top of the knob.
    k->setValue(0.5f);
    // The pixel checked is the knob's corner (10, 10) plus the point (20, 4), in the colour of the
    // handle.
    frame->idleRedraw();
    EXPECT_EQ(screenPixel(30, 14), 0xFF0000u);
}

TEST_F(PlugControls, KnobDragsByAngleAndWithControlLinearly) {
    PlugKnob* k = knob();
    // The last move points straight up: 26 is 16 from the knob's left edge, and the inset of 4
    // makes it 20, the centre column.
    script({{Step::Press, 30, 30}, {Step::Move, 50, 30}, {Step::Move, 26, 10}, {Step::Release}});
    ASSERT_FALSE(listener.values.empty());
    EXPECT_NEAR(listener.values.back(), 0.5f, 0.02f);
    // With Control held, 100 pixels cover the whole range, so 50 give 0.5 and 150 stop at 1. Shift
    // makes the drag three times slower: 150 pixels give 0.5. Dragging down from 0 stays at 0.
    const struct {
        bool shift;
        int up;  // pixels dragged upward
        float want;
    } cases[] = {{false, 50, 0.5f}, {false, 150, 1.0f}, {true, 150, 0.5f}, {false, -80, 0.0f}};
    for (const auto& c : cases) {
        k->setValue(0.0f);
        k->setDirty(false);
        listener.values.clear();
        std::vector<Step> steps{{Step::KeyDown, win::Vk::Control}};
        if (c.shift) steps.push_back({Step::KeyDown, win::Vk::Shift});
        steps.push_back({Step::Press, 30, 100});
        steps.push_back({Step::Move, 30, 100 - c.up});
        steps.push_back({Step::Release});
        steps.push_back({Step::KeyUp, win::Vk::Control});
        if (c.shift) steps.push_back({Step::KeyUp, win::Vk::Shift});
        // The press has to land on the knob; the drag may leave it.
        steps[c.shift ? 2 : 1].y = 30;
        // One key step comes before the press, or two with Shift, so the move is step 2 or step 3.
        steps[c.shift ? 3 : 2].y = 30 - c.up;
        script(steps);
        EXPECT_NEAR(k->getValue(), c.want, 1e-4) << "shift " << c.shift << " up " << c.up;
        // A drag that ends at 0 never leaves the value already drawn, so the listener need not
        // hear anything.
        if (c.want > 0.0f) {
            ASSERT_FALSE(listener.values.empty());
            EXPECT_NEAR(listener.values.back(), c.want, 1e-4);
        }
    }
}

TEST_F(PlugControls, AltClickSetsTheDefaultAndTellsOnlyWhenItDiffersFromTheDrawnValue) {
    PlugKnob* k = knob();
    auto* sw = place(new PlugVerticalSwitch({100, 10, 120, 30}, &listener, 2, 3, 20, 3, bitmap(art::kSwitch), {0, 0}));
    auto* slider = place(new PlugVerticalSlider({200, 10, 216, 110}, &listener, 3, 10, 102, bitmap(art::kVSliderHandle),
                                               bitmap(art::kVSliderBack), {0, 0}));
    EXPECT_EQ(sw->getDefault(), 0.0f);
    // Knob and slider have a default of 0.5, the switch one of 0. A row whose starting value is
    // already the default expects no call, the others exactly one.
    const struct {
        PlugControl* control;
        int x, y;
        float before, want;
        size_t told;
    } cases[] = {{k, 30, 30, 0.5f, 0.5f, 0}, {k, 30, 30, 0.2f, 0.5f, 1}, {sw, 110, 20, 1.0f, 0.0f, 1},
                 {sw, 110, 20, 0.0f, 0.0f, 0}, {slider, 208, 60, 0.9f, 0.5f, 1}};
    for (const auto& c : cases) {
        c.control->setValue(c.before);
        // Makes the starting value the drawn one, so that the number of calls depends only on
        // whether the default differs from it.
        c.control->setDirty(false);
        listener.values.clear();
        script({{Step::KeyDown, win::Vk::Menu}, {Step::Press, c.x, c.y}, {Step::Release}, {Step::KeyUp, win::Vk::Menu}});
        EXPECT_EQ(c.control->getValue(), c.want) << c.control->getTag() << " from " << c.before;
        EXPECT_EQ(listener.values.size(), c.told) << c.control->getTag() << " from " << c.before;
    }
}

TEST_F(PlugControls, VerticalSwitchShowsAndTakesItsPositions) {
    auto* sw = place(new PlugVerticalSwitch({100, 10, 120, 30}, &listener, 2, 3, 20, 3, bitmap(art::kSwitch), {0, 0}));
    // The image is the value times 2, cut and held at the last one: 0.49 gives 0.98 and so image
    // 0, 0.5 gives image 1, and 1.5 would give 3 but stays at 2.
    const struct {
        float value;
        int image;
    } images[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {0.99f, 1}, {1.0f, 2}, {1.5f, 2}};
    for (const auto& c : images) {
        sw->setValue(c.value);
        std::unique_ptr<PlugOffscreen> s(drawOffscreen(sw));
        EXPECT_TRUE(shows(s.get(), {100, 10, 120, 30}, art::kSwitch, {0, c.image * 20})) << c.value;
    }
    // The band edges are a third and two thirds of the 20 pixels, cut to 6 and 13, and an edge
    // belongs to the band below it: y 16 is already 0.5 and y 23 already 1. The bottom coordinate
    // 30 still counts as a hit.
    const struct {
        int y;
        float want;
    } bands[] = {{10, 0.0f}, {15, 0.0f}, {16, 0.5f}, {22, 0.5f}, {23, 1.0f}, {30, 1.0f}};
    for (const auto& c : bands) {
        clickAt(110, c.y);
        EXPECT_EQ(sw->getValue(), c.want) << "y " << c.y;
    }
}

TEST_F(PlugControls, HorizontalSwitchGivesABandEdgeToTheBandLeftOfIt) {
    // The strip is 20 wide: two positions make bands of 10.
    auto* sw = place(new PlugHorizontalSwitch({100, 50, 120, 70}, &listener, 2, 3, 20, 2, bitmap(art::kSwitch), {0, 0}));
    // Offset 10 is the edge and still gives 0; the vertical switch decides the other way and gives
    // an edge to the following band.
    const struct {
        int x;
        float want;
    } cases[] = {{100, 0.0f}, {110, 0.0f}, {111, 1.0f}, {120, 1.0f}};
    for (const auto& c : cases) {
        clickAt(c.x, 60);
        EXPECT_EQ(sw->getValue(), c.want) << "x " << c.x;
    }
}

TEST_F(PlugControls, RockerReportsTheHalvesThePressValueOutsideAndZeroOnRelease) {
    auto* rocker = place(new PlugRockerSwitch({100, 100, 130, 115}, &listener, 4, 15, bitmap(art::kRocker), {0, 0}));
    rocker->setValue(1.0f);  // not drawn: the press value differs from the drawn one
    script({{Step::Press, 105, 105}, {Step::Move, 125, 105}, {Step::Move, 200, 200}, {Step::Release}});
    // The right half and the value from before the press are both 1, so changes() shows them as a
    // single entry between -1 and the 0 of the release.
    EXPECT_THAT(changes(), ElementsAre(-1.0f, 1.0f, 0.0f));
    const struct {
        float value;
        int image;
    } images[] = {{-1.0f, 0}, {0.0f, 1}, {1.0f, 2}};
    for (const auto& c : images) {
        rocker->setValue(c.value);
        std::unique_ptr<PlugOffscreen> s(drawOffscreen(rocker));
        EXPECT_TRUE(shows(s.get(), {100, 100, 130, 115}, art::kRocker, {0, c.image * 15})) << c.value;
    }
}

TEST_F(PlugControls, ButtonsFlipOnPressAndMomentaryFallsBack) {
    auto* toggle = place(new PlugToggleButton({10, 100, 30, 120}, &listener, 5, bitmap(art::kToggle)));
    auto* film = place(new PlugFilmstripButton({40, 100, 64, 116}, &listener, 6, 16, bitmap(art::kButton), {0, 0}));
    auto* momentary = place(new PlugMomentaryButton({70, 100, 94, 116}, &listener, 7, 16, bitmap(art::kButton), {0, 0}));
    clickAt(20, 110);
    EXPECT_EQ(toggle->getValue(), 1.0f);
    EXPECT_FALSE(toggle->isDirty());  // drawn at once
    clickAt(20, 110);
    EXPECT_EQ(toggle->getValue(), 0.0f);
    EXPECT_THAT(listener.values, ElementsAre(1.0f, 0.0f));

    listener.values.clear();
    // The press flips the button to 1, leaving it brings back the value from before the press, and
    // returning flips it again before the release. The listener may hear a value repeatedly, which
    // is why only the first one is checked.
    script({{Step::Press, 50, 108}, {Step::Move, 200, 200}, {Step::Move, 52, 110}, {Step::Release}});
    EXPECT_EQ(film->getValue(), 1.0f);
    EXPECT_EQ(film->getLastValue(), 1.0f);
    EXPECT_FALSE(listener.values.empty());
    EXPECT_EQ(listener.values.front(), 1.0f);
    // Makes 1 the drawn value. The next press then tells 0, while going back to 1 outside the
    // button matches what is drawn and tells nothing, so 0 is the only change heard.
    film->setDirty(false);
    listener.values.clear();
    script({{Step::Press, 50, 108}, {Step::Move, 200, 200}, {Step::Release}});
    EXPECT_EQ(film->getValue(), 1.0f);  // released outside: the press value stays
    EXPECT_THAT(changes(), ElementsAre(0.0f));

    listener.values.clear();
    script({{Step::Press, 80, 108}, {Step::Release}});
    ASSERT_GE(listener.values.size(), 2u);
    EXPECT_EQ(listener.values.front(), 1.0f);
    EXPECT_EQ(listener.values.back(), 0.0f);
    EXPECT_EQ(momentary->getValue(), 0.0f);
    // The value is limited when the button is drawn, so the drawing has to come before the check
    // for 1. The second image starts 16 pixels down the strip.
    momentary->setValue(2.0f);
    std::unique_ptr<PlugOffscreen> s(drawOffscreen(momentary));
    EXPECT_EQ(momentary->getValue(), 1.0f);
    EXPECT_TRUE(shows(s.get(), {70, 100, 94, 116}, art::kButton, {0, 16}));
}

TEST_F(PlugControls, FilmstripsPickTheirImages) {
    auto* view = new PlugFilmstripView({10, 150, 70, 160}, nullptr, 8, 5, 10, bitmap(art::kStrip), {0, 0});
    // The offset {0, 30} has no part in picking the image: value 0 still shows the strip from its
    // top.
    auto* knobStrip = new PlugFilmstripKnob({80, 150, 140, 160}, nullptr, 9, 10, 10, bitmap(art::kStrip), {0, 30});
    place(view);
    place(knobStrip);
    // The two count differently. The view multiplies by its 5 images, so 0.45 gives 2.25 and image
    // 2; the knob multiplies by one less than its 10, so 0.5 gives 4.5 and image 4. Both stay
    // within the strip for values out of range, but only the view also corrects the stored value,
    // and it does so when drawn, hence the order of the checks below.
    const struct {
        PlugControl* control;
        float value, stored;
        int image;
    } cases[] = {{view, 0.45f, 0.45f, 2}, {view, 1.3f, 1.0f, 4}, {view, 0.0f, 0.0f, 0}, {view, 0.1f, 0.1f, 0},
                 {knobStrip, 0.5f, 0.5f, 4}, {knobStrip, 1.3f, 1.3f, 9}, {knobStrip, -0.2f, -0.2f, 0},
                 {knobStrip, 1.0f, 1.0f, 9}};
    for (const auto& c : cases) {
        c.control->setValue(c.value);
        std::unique_ptr<PlugOffscreen> s(drawOffscreen(c.control));
        EXPECT_EQ(c.control->getValue(), c.stored);
        EXPECT_TRUE(shows(s.get(), c.control->getViewSize(), art::kStrip, {0, c.image * 10}))
            << c.control->getTag() << " at " << c.value;
    }
}

TEST_F(PlugControls, DigitDisplayClampsToItsDigits) {
    const int32_t xs[] = {300, 308, 316}, ys[] = {20, 20, 20};
    auto* digits = place(new PlugDigitDisplay({300, 20, 324, 32}, nullptr, 10, 1234, 3, xs, ys, 8, 12, bitmap(art::kDigitsDown)));
    EXPECT_EQ(digits->getMax(), 999.0f);
    // Three digits allow at most 999, and values beyond either end are held there. The fraction of
    // 407.9 is cut for the digits but kept in the normalized value.
    const struct {
        float value;
        int d[3];
        float normalized;
    } cases[] = {{1234.0f, {9, 9, 9}, 1.0f}, {-5.0f, {0, 0, 0}, 0.0f}, {407.9f, {4, 0, 7}, 407.9f / 999.0f}};
    for (const auto& c : cases) {
        digits->setValue(c.value);
        std::unique_ptr<PlugOffscreen> s(drawOffscreen(digits));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(shows(s.get(), {xs[i], 20, xs[i] + 8, 32}, art::kDigitsDown, {0, c.d[i] * 12}))
                << c.value << " digit " << i;
        EXPECT_NEAR(digits->normalizedValue(), c.normalized, 1e-6);
    }
    // Nine digits are asked for, yet the maximum stops at seven nines. This display is not placed
    // in the frame, so the test deletes it itself, and it is not drawn, so it can do without
    // positions and bitmap.
    auto* many = new PlugDigitDisplay({0, 0, 1, 1}, nullptr, 11, 0, 9, nullptr, nullptr, 8, 12, nullptr);
    EXPECT_EQ(many->getMax(), 9999999.0f);
    delete many;
}

TEST_F(PlugControls, MeterFallsOneStepPerRedrawAndSplitsAtTheLevel) {
    auto* meter = place(new PlugMeter({400, 20, 410, 100}, bitmap(art::kMeterOn), bitmap(art::kMeterOff), 10, kPlugMeterVertical));
    meter->setFallStep(0.1f);
    meter->setValue(1.0f);
    frame->idleRedraw();
    // The target is 0 in each pass, but a redraw lowers the shown level by no more than the fall
    // step, and getValue gives that shown level.
    for (float want : {0.9f, 0.8f, 0.7f}) {
        meter->setValue(0.0f);
        frame->idleRedraw();
        EXPECT_NEAR(meter->getValue(), want, 1e-5);
    }
    meter->setValue(0.5f);
    // A step of 1 lets the level drop from 0.7 to 0.5 in a single drawing. Half of the 80 pixels
    // is then lit: the upper 40 come from the off picture, the lower 40 from the lower part of the
    // on picture.
    meter->setFallStep(1.0f);
    std::unique_ptr<PlugOffscreen> s(drawOffscreen(meter));
    EXPECT_TRUE(shows(s.get(), {400, 20, 410, 60}, art::kMeterOff, {0, 0}));
    EXPECT_TRUE(shows(s.get(), {400, 60, 410, 100}, art::kMeterOn, {0, 40}));
    auto* across = new PlugMeter({0, 0, 80, 10}, bitmap(art::kMeterOn), nullptr, 4, kPlugMeterHorizontal);
    across->setValue(0.6f);  // 2 of 4 segments, half of the on picture's width of 10
    std::unique_ptr<PlugOffscreen> a(drawOffscreen(across));
    EXPECT_TRUE(shows(a.get(), {0, 0, 5, 10}, art::kMeterOn, {0, 0}));
    // Lies to the right of the 5 lit pixels. Without an off picture nothing is drawn there, so the
    // surface stays empty.
    EXPECT_EQ(kittest::ToolkitTest::surfacePixel(a->surfaceBitmap(), 40, 5), 0u);
    delete across;
}

TEST_F(PlugControls, VerticalSliderDragsFromItsHandle) {
    // 16 x 100 at (200, 10); the handle's top runs from 10 (value 1) to 102 (value 0).
    auto* slider = place(new PlugVerticalSlider({200, 10, 216, 110}, &listener, 3, 10, 102, bitmap(art::kVSliderHandle),
                                               bitmap(art::kVSliderBack), {0, 0}));
    EXPECT_EQ(slider->getHandlePosition(), 102);
    slider->setValue(0.5f);
    frame->idleRedraw();
    EXPECT_EQ(slider->getHandlePosition(), 56);
    // The handle stands at 56, so a press at 59 takes it 3 pixels down, and 3 more for half its
    // height less one make a grab of 6. Moving to 13 puts its top at 7, which is 3 above the end
    // and is limited to 1. Shift takes a tenth of the way from 0.5 to that unlimited position. A
    // press anywhere uses just the 3: y 20 puts the top at 17, 7 below the end.
    const struct {
        bool shift, anywhere;
        int pressY, toY;
        float want;
    } cases[] = {
        {false, false, 59, 59, 1.0f - 43.0f / 92.0f},  // taking the handle moves it by half its height less one
        {false, false, 59, 13, 1.0f},
        {true, false, 59, 13, 0.5f + (1.0f + 3.0f / 92.0f - 0.5f) * 0.1f},
        {false, false, 20, 13, 0.5f},  // beside the handle: nothing
        {false, true, 20, 20, 1.0f - 7.0f / 92.0f},
    };
    for (const auto& c : cases) {
        slider->setValue(0.5f);
        // Brings the handle to 56, where the press at 59 has to find it.
        frame->idleRedraw();
        slider->setClickAnywhere(c.anywhere);
        std::vector<Step> steps;
        if (c.shift) steps.push_back({Step::KeyDown, win::Vk::Shift});
        steps.push_back({Step::Press, 208, c.pressY});
        steps.push_back({Step::Move, 208, c.toY});
        steps.push_back({Step::Release});
        if (c.shift) steps.push_back({Step::KeyUp, win::Vk::Shift});
        script(steps);
        EXPECT_NEAR(slider->getValue(), c.want, 1e-5) << c.pressY << " to " << c.toY << " shift " << c.shift;
    }
    slider->setValue(1.0f);
    // Drawing offscreen updates the handle position just as a redraw of the frame does.
    std::unique_ptr<PlugOffscreen> s(drawOffscreen(slider));
    EXPECT_EQ(slider->getHandlePosition(), 10);
}

TEST_F(PlugControls, HorizontalSliderFollowsX) {
    // 100 x 16 at (300, 100); the handle's left runs from 300 (value 0) to 392 (value 1).
    auto* slider = place(new PlugHorizontalSlider({300, 100, 400, 116}, &listener, 12, 300, 392,
                                                 bitmap(art::kHSliderHandle), bitmap(art::kHSliderBack), {0, 0}));
    EXPECT_EQ(slider->getHandlePosition(), 300);
    script({{Step::Press, 303, 108}, {Step::Move, 349, 108}, {Step::Release}});
    // grab = 300 + 4 - 1 + 3; x 349 gives 43 / 92
    EXPECT_NEAR(slider->getValue(), 43.0f / 92.0f, 1e-5);
    frame->idleRedraw();
    // The expected position repeats the calculation, cut included, because 92 * (43 / 92) in float
    // may land just below 43.
    EXPECT_EQ(slider->getHandlePosition(), 300 + int(92 * (43.0f / 92.0f)));
}

TEST_F(PlugControls, AnimationOpensOnClickAndStepsThroughItsStrip) {
    auto* anim = place(new PlugAnimation({450, 20, 474, 44}, &listener, 13, 4, 24, bitmap(art::kAnimation), {0, 0}));
    EXPECT_TRUE(anim->isDirty());  // closed: never marked clean
    clickAt(460, 30);
    EXPECT_TRUE(anim->opened());
    EXPECT_THAT(listener.values, ElementsAre(0.0f));
    // The value is a pixel offset into the strip of 4 * 24 = 96 and moves by one image height per
    // step; after 48 it starts again at 0.
    const float next[] = {24.0f, 48.0f, 0.0f};
    for (float want : next) {
        anim->nextFrame();
        EXPECT_EQ(anim->getValue(), want);
    }
    anim->previousFrame();
    EXPECT_EQ(anim->getValue(), 4 * 24 - 24 - 1);
    clickAt(460, 30);
    EXPECT_FALSE(anim->opened());
    // Still the one value told on opening: neither the steps nor the closing click reach the
    // listener.
    EXPECT_EQ(listener.values.size(), 1u);
}

// The first click swaps the control's small rectangle for the splash's larger one and makes it the
// frame's modal view. A click inside the new rectangle puts the old one back and ends the modal
// state, and the listener hears 1 and then 0.
TEST_F(PlugControls, SplashIsModalUntilClickedAgain) {
    auto* splash = place(new PlugSplash({10, 200, 30, 220}, &listener, 14, bitmap(art::kSplash), {100, 50, 220, 110}, {0, 0}));
    clickAt(20, 210);
    EXPECT_EQ(frame->getModalView(), splash);
    EXPECT_EQ(splash->getViewSize(), (PlugRect{100, 50, 220, 110}));
    EXPECT_EQ(screenPixel(150, 80), 0xFF00FFu);
    clickAt(20, 210);  // outside the splash now: ignored
    EXPECT_EQ(splash->getValue(), 1.0f);
    clickAt(150, 80);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(splash->getViewSize(), (PlugRect{10, 200, 30, 220}));
    EXPECT_THAT(listener.values, ElementsAre(1.0f, 0.0f));
}

}  // namespace
