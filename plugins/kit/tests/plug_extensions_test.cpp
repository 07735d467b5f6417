/*
 * Exercises the additional toolkit controls through the control fixture, partly by drawing them
 * offscreen and comparing pixels with pictures built separately, partly by scripted mouse and key
 * input on placed views. Values set in code are checked by the image or digits they produce, and
 * dragged values by the control's value and the listener's record. TextPlugin stands behind the
 * text field, so a typed value travels from the edit window through the plug-in and back into the
 * displayed text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "plugins/kit/tests/control_fixture.h"
#include "plugins/kit/toolkit/plug_extensions.h"
#include "plugins/kit/toolkit/plug_view_container.h"

namespace win = plat::win;
namespace art = kit_test_art;
using kittest::ControlTest;
using kittest::Step;

namespace {

// A plug-in that shows its parameter 0 as "value 0.xx" and takes typed numbers.
class TextPlugin : public kittest::TestPlugin {
public:
    // Writes at most 24 characters including the terminator, so the caller's buffer must hold at
    // least that many.
    void getParamDisplay(int32_t index, char* text) override { std::snprintf(text, 24, "value %.2f", values[index]); }
    // strtof leaves end at the start when the text does not begin with a number, and then the
    // stored value stays as it was. The displayed form "value 0.50" would be refused for that
    // reason, while "0.25" is taken.
    bool paramFromText(int32_t index, char* text) override {
        char* end = nullptr;
        const float v = std::strtof(text, &end);
        if (end == text) return false;
        values[index] = v;
        return true;
    }
};

class PlugExtensions : public ControlTest {};

// Black pixels of the line in the rows just under the knob's top.
std::vector<int> lineColumns(PlugOffscreen* s, int top) {
    // Columns are collected row by row over five rows, so two equal lists mean the same line in
    // the same places. The list is empty when no black is found, which callers check before they
    // take a minimum or maximum.
    std::vector<int> xs;
    for (int y = top + 3; y < top + 8; ++y)
        for (int x = 0; x < 548; ++x)
            if (kittest::ToolkitTest::surfacePixel(s->surfaceBitmap(), x, y) == 0u) xs.push_back(x);
    return xs;
}

TEST_F(PlugExtensions, LineKnobStandsUprightAroundTheMiddle) {
    auto render = [](float value) {
        PlugLineKnob knob({100, 100, 140, 140}, nullptr, 0, nullptr, nullptr, {0, 0});
        knob.setValue(value);
        auto surface = std::make_unique<PlugOffscreen>(nullptr, 548, 242, kPlugGrey);
        knob.draw(surface.get());
        EXPECT_FALSE(knob.isDirty());
        return lineColumns(surface.get(), 100);
    };
    // The knob spans 100 to 140, so its middle is column 120 and an upright line may cover 119 to
    // 121. The values 0.49 and 0.505 must draw exactly this line, while 0.52 is far enough from
    // the middle to lean right.
    const std::vector<int> upright = render(0.5f);
    ASSERT_FALSE(upright.empty());
    EXPECT_GE(*std::min_element(upright.begin(), upright.end()), 119);
    EXPECT_LE(*std::max_element(upright.begin(), upright.end()), 121);
    EXPECT_EQ(render(0.505f), upright);
    EXPECT_EQ(render(0.49f), upright);
    const std::vector<int> leaning = render(0.52f);
    ASSERT_FALSE(leaning.empty());
    EXPECT_GT(*std::max_element(leaning.begin(), leaning.end()), *std::max_element(upright.begin(), upright.end()));
}

TEST_F(PlugExtensions, BackdropSwitchRestoresThePictureUnderItsLamp) {
    PlugBitmap* strip = bitmap(art::kLamp);
    PlugBitmap* backdrop = bitmap(art::kBackground);
    auto* lamp = new PlugBackdropSwitch({200, 40, 216, 56}, nullptr, 0, 4, 16, 4, strip, {0, 0}, backdrop);
    EXPECT_EQ(bitmaps[0]->retainCount(), 3);  // the strip is kept twice
    // The four images divide the range into three steps, with the last image reached only at the
    // top: 0.66 * 3 = 1.98 shows image 1, and 0.67 * 3 = 2.01 shows image 2. A value of 1.4 still
    // shows the last image, 3.
    const struct {
        float value;
        int image;
    } cases[] = {{0.34f, 1}, {0.67f, 2}, {0.66f, 1}, {0.0f, 0}, {1.0f, 3}, {1.4f, 3}};
    for (const auto& c : cases) {
        lamp->setValue(c.value);
        std::unique_ptr<PlugOffscreen> got(drawOffscreen(lamp));
        // The expected picture is put together by hand: first the backdrop's part at the lamp's
        // own position, then the strip image over it with white left out. The images lie 16 pixels
        // apart in the strip, so image 2 starts at row 32.
        PlugOffscreen want(nullptr, 548, 242, kPlugBlack);
        bitmaps[1]->draw(&want, {200, 40, 216, 56}, {200, 40});
        bitmaps[0]->drawTransparent(&want, {200, 40, 216, 56}, {0, c.image * 16});
        for (int y = 40; y < 56; ++y)
            for (int x = 200; x < 216; ++x)
                ASSERT_EQ(surfacePixel(got->surfaceBitmap(), x, y), surfacePixel(want.surfaceBitmap(), x, y))
                    << c.value << " at " << x << "," << y;
    }
    delete lamp;
    // Deleting the lamp gives back both of its references, which leaves only the one held by the
    // fixture.
    EXPECT_EQ(bitmaps[0]->retainCount(), 1);
}

TEST_F(PlugExtensions, StripSliderShowsItsImagesAndFollowsThePointer) {
    auto* across = place(new PlugStripSlider({10, 10, 70, 20}, &listener, 1, 10, 10, bitmap(art::kStrip), {0, 0}, 1, false, true));
    auto* down = place(new PlugStripSlider({100, 10, 160, 110}, &listener, 2, 10, 10, bitmap(art::kStrip), {0, 0}, 0, true, false));
    // The strip holds ten images of 10 rows each, so the full value 1.0 has to stop at image 9. A
    // value of -0.5 is stored as 0 and shows the first image.
    const struct {
        float value, stored;
        int image;
    } images[] = {{1.0f, 1.0f, 9}, {0.95f, 0.95f, 9}, {0.5f, 0.5f, 5}, {-0.5f, 0.0f, 0}};
    for (const auto& c : images) {
        across->setValue(c.value);
        std::unique_ptr<PlugOffscreen> s(drawOffscreen(across));
        EXPECT_EQ(across->getValue(), c.stored);
        EXPECT_TRUE(shows(s.get(), {10, 10, 70, 20}, art::kStrip, {0, c.image * 10})) << c.value;
    }
    clickAt(100, 10);
    EXPECT_EQ(down->getValue(), 1.0f);  // inverted: the top is the maximum
    clickAt(130, 85);
    // The view is 100 high and starts at 10, so y = 85 is 0.75 of the way down, and the inversion
    // turns that into 0.25.
    EXPECT_FLOAT_EQ(down->getValue(), 0.25f);
    // The pointer leaves the view, which ends at 70, but the drag goes on and the value stops at
    // its maximum.
    script({{Step::Press, 40, 15}, {Step::Move, 500, 15}, {Step::Release}});
    EXPECT_EQ(across->getValue(), 1.0f);
    EXPECT_FALSE(listener.values.empty());
}

TEST_F(PlugExtensions, HandleSliderInAContainerTakesClicksOnlyOnItsHandle) {
    auto* container = new PlugViewContainer({0, 0, 548, 242}, frame, nullptr, false);
    auto* slider = new PlugHandleSlider({100, 150, 200, 164}, &listener, 3, 100, 190, bitmap(art::kHandle), {0, 0},
                                        kPlugSliderRight);
    container->addViewWithArea(slider, slider->getViewSize(), true);
    place(container);
    PlugRect area;
    slider->getMouseArea(area);
    // At value 0 the handle stands at 100 and is 10 wide. Only this part of the slider takes the
    // mouse, so the press at 150 that follows changes nothing and reaches no listener.
    EXPECT_EQ(area, (PlugRect{100, 150, 110, 164}));
    EXPECT_EQ(screenPixel(102, 152), 0x808000u);  // the handle's olive
    script({{Step::Press, 150, 157}, {Step::Move, 180, 157}, {Step::Release}});
    EXPECT_EQ(slider->getValue(), 0.0f);
    EXPECT_TRUE(listener.values.empty());
    script({{Step::Press, 104, 157}, {Step::Move, 153, 157}, {Step::Release}});
    EXPECT_NEAR(slider->getValue(), 0.5f, 1e-5);  // grab 100 + 5 - 1 + 4, so (153 - 108) / 90
    frame->idleRedraw();
    slider->getMouseArea(area);
    // Value 0.5 over the travel of 90 puts the handle at 100 + 45 = 145, so the mouse area moves
    // along with it.
    EXPECT_EQ(area.left, 145);
    slider->setCompanionView(container);
    EXPECT_EQ(slider->companionView(), container);
}

TEST_F(PlugExtensions, DigitDialRoundsUpAndDragsPerDigit) {
    auto* dial = place(new PlugDigitDial({300, 100, 324, 112}, &listener, 4, 0, 100, 3, 8, 8, 12, bitmap(art::kDigitsAcross)));
    dial->setValue(0.505f);
    // 0.505 of the range 0 to 100 is 50.5, which is shown as 51 and drawn over three places with a
    // leading zero.
    EXPECT_EQ(dial->number(), 51);
    std::unique_ptr<PlugOffscreen> s(drawOffscreen(dial));
    const int digits[] = {0, 5, 1};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(shows(s.get(), {300 + i * 8, 100, 308 + i * 8, 112}, art::kDigitsAcross, {digits[i] * 8, 0})) << i;
    // Each 6 pixels upward add one step of the digit under the pointer, starting from 50. In the
    // last digit 12 pixels give 52, and in the middle one 6 pixels give 60. Five steps of a
    // hundred stop at 100, and a long pull downward stops at 0.
    const struct {
        int x, up;
        int32_t want;
    } drags[] = {{322, 12, 52}, {314, 6, 60}, {306, 30, 100}, {322, -400, 0}};
    for (const auto& c : drags) {
        dial->setValue(0.5f);  // 50
        frame->idleRedraw();
        script({{Step::Press, c.x, 106}, {Step::Move, c.x, 106 - c.up}, {Step::Release}});
        EXPECT_EQ(dial->number(), c.want) << c.x << " up " << c.up;
    }
    // In this mode a click is reported to the listener once, but the dial keeps its value of 0.3.
    dial->setNotifyOnly(true);
    listener.values.clear();
    dial->setValue(0.3f);
    clickAt(310, 106);
    EXPECT_EQ(listener.values.size(), 1u);
    EXPECT_EQ(dial->getValue(), 0.3f);
}

TEST_F(PlugExtensions, ParamTextEditShowsThePluginsTextAndHandsItTypedValues) {
    TextPlugin plugin;
    plugin.values[0] = 0.5f;
    auto* field = place(new PlugParamTextEdit({10, 100, 90, 120}, &listener, 0, nullptr, {0, 0}, &plugin, 4));
    char text[kPlugTextSize];
    field->getText(text);
    // The last constructor argument limits the length of the text, so 4 cuts "value 0.50" to
    // "valu", while the limit of 20 on the second field leaves it whole.
    EXPECT_STREQ(text, "valu");
    auto* wide = place(new PlugParamTextEdit({10, 130, 90, 150}, &listener, 0, nullptr, {0, 0}, &plugin, 20));
    wide->getText(text);
    EXPECT_STREQ(text, "value 0.50");
    clickAt(50, 140);
    ASSERT_TRUE(wide->editWindow());
    // The text is placed straight into the open edit window. Return then closes the window, and
    // the typed number goes through paramFromText into the plug-in and the control, with one
    // report to the listener.
    win::set_window_text(wide->editWindow(), "0.25");
    win::script_key(soon(), win::Vk::Return, true);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_FALSE(wide->editWindow());
    EXPECT_FLOAT_EQ(plugin.values[0], 0.25f);
    EXPECT_FLOAT_EQ(wide->getValue(), 0.25f);
    ASSERT_EQ(listener.values.size(), 1u);
    wide->getText(text);
    // The field shows the plug-in's own wording again and not the "0.25" that was typed.
    EXPECT_STREQ(text, "value 0.25");
}

TEST_F(PlugExtensions, BitmapViewDrawsItsPicturePlainly) {
    PlugBitmapView view({0, 0, 4, 4}, bitmap(art::kProbe), {0, 0});
    // The view takes no reference of its own, so the bitmap has to outlive it; here the fixture
    // keeps it.
    EXPECT_EQ(bitmaps[0]->retainCount(), 1);
    std::unique_ptr<PlugOffscreen> s(drawOffscreen(&view));
    // A plain draw copies white as well, where a transparent one would leave the background
    // showing.
    EXPECT_EQ(surfacePixel(s->surfaceBitmap(), 0, 0), 0xFFFFFFu);
    EXPECT_EQ(surfacePixel(s->surfaceBitmap(), 1, 0), 0x0000FFu);
    EXPECT_FALSE(view.isDirty());
}

}  // namespace
