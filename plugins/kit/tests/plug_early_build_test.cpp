/*
 * Runs the same scripted mouse and key input against controls under three toolkit builds and
 * checks where their behaviour differs. The parameter is stored in the fixture's build field
 * before a test body starts, and each test picks its expected value from that field or from
 * early(). The tests share one pattern: place a control, reset its value, play a script of steps,
 * then read the value.
 */
#include <gtest/gtest.h>

#include "plugins/kit/tests/control_fixture.h"
#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_slider.h"
#include "plugins/kit/toolkit/plug_switch.h"

namespace win = plat::win;
namespace art = kit_test_art;
using kittest::ControlTest;
using kittest::Step;

namespace {

// Used in failure messages and also as the test name suffix, so each result has to be a plain word
// that is valid in a test name.
const char* nameOf(PlugToolkitBuild b) {
    return b == PlugToolkitBuild::kb3 ? "kb3" : b == PlugToolkitBuild::kd4 ? "kd4" : "zeph";
}

// The same controls under each library build.
class PlugBuilds : public ControlTest, public testing::WithParamInterface<PlugToolkitBuild> {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the build is already
    // chosen when the rest of the fixture starts.
    PlugBuilds() { build = GetParam(); }
    bool early() const { return build != PlugToolkitBuild::kb3; }
};

TEST_P(PlugBuilds, ControlDragTurnsZephsKnobByAngleAndTheOthersLinearly) {
    // 40 x 40 at (10, 10), inset 4: a drag to the knob's right edge points at 3/4 of the sweep.
    auto* k = place(new PlugKnob({10, 10, 50, 50}, &listener, 1, bitmap(art::kKnobBack), bitmap(art::kKnobHandle), {0, 0}));
    const float byAngle = plug_knob_value_from_point({44, 24}, 0.0f, 1.0f, 16.0, 4);
    // The sideways drag gives 0 when it counts linearly. An angle value well above that makes sure
    // the first case can tell the two methods apart.
    ASSERT_GT(byAngle, 0.6f);
    // A linear drag counts only upward movement. Going from y = 30 to -20 is 50 pixels and gives
    // 0.5, while with Shift it takes 150 pixels, from 30 to -120, for the same 0.5. The first case
    // moves only sideways and stays at 0.
    const struct {
        bool shift;
        int toX, toY;
        float linear;  // the value of a linear drag
    } cases[] = {{false, 50, 30, 0.0f}, {false, 30, -20, 0.5f}, {true, 30, -120, 0.5f}};
    for (const auto& c : cases) {
        k->setValue(0.0f);
        frame->idleRedraw();
        // The modifiers go down before the press and come up after the release, so the whole drag
        // sees them and none is left held for the next case.
        std::vector<Step> steps{{Step::KeyDown, win::Vk::Control}};
        if (c.shift) steps.push_back({Step::KeyDown, win::Vk::Shift});
        steps.push_back({Step::Press, 30, 30});
        steps.push_back({Step::Move, c.toX, c.toY});
        steps.push_back({Step::Release});
        if (c.shift) steps.push_back({Step::KeyUp, win::Vk::Shift});
        steps.push_back({Step::KeyUp, win::Vk::Control});
        script(steps);
        // Converts the window position into the knob's own coordinates by taking off its origin,
        // 10, and adding the inset, 4. The first case, (50, 30), becomes (44, 24), the point used
        // for byAngle.
        const float angle = plug_knob_value_from_point({c.toX - 10 + 4, c.toY - 10 + 4}, 0.0f, 1.0f, 16.0, 4);
        const float want = build == PlugToolkitBuild::zeph ? angle : c.linear;
        EXPECT_NEAR(k->getValue(), want, 1e-4) << nameOf(build) << " to " << c.toX << "," << c.toY;
    }
}

TEST_P(PlugBuilds, DisabledControlOverAnEnabledOneSwallowsClicksInTheEarlierBuild) {
    auto* below = place(new PlugToggleButton({100, 100, 120, 140}, &listener, 1, bitmap(art::kToggle)));
    auto* above = place(new PlugToggleButton({110, 100, 130, 140}, &listener, 2, bitmap(art::kToggle)));
    above->setMouseEnabled(false);
    // x = 115 lies in both buttons, which share the columns 110 to 119. In kb3 the disabled button
    // lets the click through and the lower one turns on; in the other two builds the click ends at
    // the disabled one.
    clickAt(115, 110);  // the overlap
    EXPECT_EQ(below->getValue(), early() ? 0.0f : 1.0f) << nameOf(build);
    EXPECT_EQ(above->getValue(), 0.0f);
    clickAt(105, 110);  // the lower one alone
    // The second click flips whatever the first one left: 0 becomes 1 in the earlier builds, and 1
    // becomes 0 in kb3.
    EXPECT_EQ(below->getValue(), early() ? 1.0f : 0.0f) << nameOf(build);
}

TEST_P(PlugBuilds, ToggleFlipsOnTheRightButtonOnlyInZephsBuild) {
    auto* toggle = place(new PlugToggleButton({100, 100, 120, 140}, &listener, 1, bitmap(art::kToggle)));
    script({{Step::Press, 110, 110}, {Step::Release}}, 2);  // the right button
    EXPECT_EQ(toggle->getValue(), build == PlugToolkitBuild::zeph ? 1.0f : 0.0f) << nameOf(build);
}

TEST_P(PlugBuilds, SliderDragStartsOnTheHandleAndKeepsItsGrabInTheEarlierBuild) {
    // 16 x 100 at (200, 10); the handle (8 high) at value 0.5 has its top at 56.
    auto* slider = place(new PlugVerticalSlider({200, 10, 216, 110}, &listener, 3, 10, 102, bitmap(art::kVSliderHandle),
                                               bitmap(art::kVSliderBack), {0, 0}));
    // The handle travels 102 - 10 = 92 pixels, with value 1 at the top. A press at 59 is 3 below
    // the handle's top. Moving to 36 puts the top 36 - 10 - 3 = 23 pixels down in the earlier
    // builds, while kb3 takes off 3 more and lands at 20. With clicks allowed anywhere, kb3 moves
    // the handle to 20 - 10 - 3 = 7.
    const struct {
        bool anywhere;
        int pressY, toY;
        float current, earlier;  // the value after the drag in each build
    } cases[] = {
        {false, 59, 59, 1.0f - 43.0f / 92.0f, 0.5f},  // taken without moving: no jump in the earlier build
        {false, 59, 36, 1.0f - 20.0f / 92.0f, 1.0f - 23.0f / 92.0f},
        {true, 20, 20, 1.0f - 7.0f / 92.0f, 0.5f},  // beside the handle: nothing in the earlier build
        {false, 20, 13, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        // Every case counts from a handle at 56, so the value left by the previous drag is reset
        // and the position is checked before the script runs.
        slider->setValue(0.5f);
        frame->idleRedraw();
        ASSERT_EQ(slider->getHandlePosition(), 56);
        slider->setClickAnywhere(c.anywhere);
        script({{Step::Press, 208, c.pressY}, {Step::Move, 208, c.toY}, {Step::Release}});
        EXPECT_NEAR(slider->getValue(), early() ? c.earlier : c.current, 1e-5)
            << nameOf(build) << " " << c.pressY << " to " << c.toY;
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkit, PlugBuilds,
                         testing::Values(PlugToolkitBuild::kb3, PlugToolkitBuild::kd4, PlugToolkitBuild::zeph),
                         [](const testing::TestParamInfo<PlugToolkitBuild>& info) { return nameOf(info.param); });

}  // namespace
