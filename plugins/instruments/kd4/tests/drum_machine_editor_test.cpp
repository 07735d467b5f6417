/*
 * Drives the built plug-in through its editor with simulated clicks and drags, then judges the
 * result from screen pixels, parameter values, the automation calls the host received and the peak
 * of the rendered sound. SetUp opens the editor before each test; tests that need a kit then call
 * resume. Input acts in two steps: a pad click is heard only in the next block, and a sounding
 * lamp or a host-moved fader shows only after an idle. Pixel checks therefore depend on the order
 * of block, idle and lamp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win/win.h"
#include "plugins/kit/tests/editor_host_fixture.h"

namespace win = plat::win;

namespace {

// Selection and sound are independent: selecting changes the hue, and sounding raises the same
// channel from 0x80 to 0xFF.
constexpr uint32_t kOff = 0x800000, kSounding = 0xFF0000, kSelected = 0x008000, kSelectedSounding = 0x00FF00;

class Kd4Editor : public kittest::EditorHostTest {
protected:
    void SetUp() override {
        EditorHostTest::SetUp();
        rect = openEditor(KD4_MODULE);
    }
    // Switches the plug-in on, which loads the program's kit and updates the editor.
    void resume() {
        plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin.dispatch(plugOpSetBlockSize, 0, 256);
        plugin.dispatch(plugOpSetActive, 0, 1);
    }
    // One block; answers its peak.
    float block() {
        // 256 frames match the block size given in resume. The peak covers both channels, so
        // exactly 0 means that neither made a sound.
        std::vector<float> l(256), r(256);
        float* outputs[2] = {l.data(), r.data()};
        record()->processReplace(record(), nullptr, outputs, 256);
        float peak = 0.0f;
        for (size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        return peak;
    }
    // Slots count from 0 and lie 48 pixels apart: slot 2 is sampled at x 32 + 96 + 6 = 134, y 118.
    static uint32_t lamp(int slot) { return screenPixel(32 + 48 * slot + 6, 113 + 5); }
    static plat::win::Point pad(int slot) { return {21 + 48 * slot + 17, 129 + 17}; }
    // The fader's handle centre for the value: its top runs from 66 (0) up to 22 (1).
    static plat::win::Point fader(int slot, float value) {
        // For slot 0 at 0.75 the handle has come down trunc(44 * 0.25) = 11 pixels, which gives
        // the point (38, 41).
        return {35 + 48 * slot + 3, 22 + int(std::trunc(44.0 * (1.0 - value))) + 8};
    }
    PlugEditorRect rect{};
};

TEST_F(Kd4Editor, ASecondOpenBuildsAnewAndACloseLeavesNoFrame) { expectSecondOpenBuildsAnew(rect); }

TEST_F(Kd4Editor, IsTheBackgroundsSizeAndMatchesItsPictures) {
    EXPECT_EQ(rect.bottom, 242);
    EXPECT_EQ(rect.right, 548);
    EXPECT_NE(record()->flags & hasEditor, 0);
    idle();
    expectGolden(rect, "kd4_first_paint.png");
    // Slot volumes start at parameter 1, so slot 2 is parameter 3. The press must start from the
    // current value, as only the handle can be grabbed.
    const plat::win::Point from = fader(2, parameter(3));
    drag(from, {{from.x, from.y - 20}});
    expectGolden(rect, "kd4_after_drag.png");
}

TEST_F(Kd4Editor, PadsPlaySelectAndLightTheirSlotAndThePanKnobFollows) {
    resume();
    // The wanted values follow from the knob's range: 50 of 100 pixels is 0.5, 150 of 300 with
    // Shift is also 0.5, and 200 of 100 stops at 1.
    const struct {
        int slot;
        bool shift;
        int up;  // pixels of a Control-drag upward on the pan knob
        float want;
    } cases[] = {{2, false, 50, 0.5f}, {8, true, 150, 0.5f}, {0, false, 200, 1.0f}};
    for (const auto& c : cases) {
        const int32_t pan = 10 + c.slot;
        // The slot under test starts at 0 and the others at 0.9, so a knob still tied to another
        // slot would start from the wrong value and move the wrong parameter.
        for (int32_t i = 10; i < 19; ++i) hostSets(i, i == pan ? 0.0f : 0.9f);
        // Hits from the case before play to their end; without this wait the lamp could already
        // show sounding when the pad is clicked.
        while (block() != 0.0f) {
        }
        idle();
        clickOn(pad(c.slot).x, pad(c.slot).y);
        EXPECT_EQ(lamp(c.slot), kSelected) << c.slot;  // picked, not yet sounding
        EXPECT_GT(block(), 0.0f) << "slot " << c.slot << " plays its first zone";
        idle();
        EXPECT_EQ(lamp(c.slot), kSelectedSounding);
        for (int other = 0; other < 9; ++other)
            if (other != c.slot) EXPECT_TRUE(lamp(other) == kOff || lamp(other) == kSounding) << other;
        // The pan knob shows the slot's pan (0) and moves it linearly: 100 pixels for the
        // range, 300 with Shift.
        testHost.calls.clear();
        std::vector<uint16_t> keys{win::Vk::Control};
        if (c.shift) keys.push_back(win::Vk::Shift);
        drag({502, 150}, {{502, 150 - c.up}}, keys);
        const auto sent = automation();
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(sent.empty());
        for (const HostCall& call : sent) EXPECT_EQ(call.index, pan);
        EXPECT_NEAR(parameter(pan), c.want, 1e-4) << c.slot;
        for (int32_t i = 10; i < 19; ++i)
            if (i != pan) EXPECT_EQ(parameter(i), 0.9f) << i;
    }
}

TEST_F(Kd4Editor, APadWithoutZonesSelectsAndStaysSilent) {
    char missing[] = "No Such Kit";
    // The name must be set before resume, which loads the kit named after the program.
    plugin.dispatch(plugOpSetProgramName, 0, 0, missing);
    resume();
    idle();
    clickOn(pad(4).x, pad(4).y);
    EXPECT_EQ(lamp(4), kSelected);
    // Slot 0 is selected at the start, so its lamp going off shows that the selection moved.
    EXPECT_EQ(lamp(0), kOff);
    EXPECT_EQ(block(), 0.0f);
    idle();
    EXPECT_EQ(lamp(4), kSelected);
}

TEST_F(Kd4Editor, FadersFollowThePointerAndTheHost) {
    const plat::win::Point from = fader(0, parameter(1));
    testHost.calls.clear();
    // From the default 0.75 only 11 pixels remain to the top, so both moves overshoot and the
    // value must stop at 1.
    drag(from, {{from.x, from.y - 30}, {from.x, 0}});
    ASSERT_FALSE(automation().empty());
    EXPECT_EQ(automation().back().index, 1);
    EXPECT_EQ(parameter(1), 1.0f);
    // A press beside the handle does nothing.
    testHost.calls.clear();
    drag({from.x, 75}, {{from.x, 40}});
    EXPECT_TRUE(automation().empty());
    EXPECT_EQ(parameter(1), 1.0f);
    // The host's automation moves the fader at the next idle.
    const uint32_t top = screenPixel(fader(0, 1.0f).x, fader(0, 1.0f).y);
    record()->setParameter(record(), 1, 0.0f);
    EXPECT_EQ(screenPixel(fader(0, 1.0f).x, fader(0, 1.0f).y), top);
    idle();
    EXPECT_NE(screenPixel(fader(0, 1.0f).x, fader(0, 1.0f).y), top);
    EXPECT_EQ(screenPixel(fader(0, 0.0f).x, fader(0, 0.0f).y), top);
}

TEST_F(Kd4Editor, ALampClickDoesNothing) {
    resume();
    idle();
    testHost.calls.clear();
    clickOn(32 + 48 * 5 + 6, 113 + 5);
    EXPECT_TRUE(automation().empty());
    EXPECT_EQ(block(), 0.0f);
    idle();
    EXPECT_EQ(lamp(5), kOff);
    // Slot 0 keeps the selection it had before the click.
    EXPECT_EQ(lamp(0), kSelected);
}

}  // namespace
