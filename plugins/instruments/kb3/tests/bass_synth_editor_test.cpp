#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/kit/tests/editor_host_fixture.h"
#include "plugins/kit/tests/instrument_io.h"

namespace {

enum : int32_t { kDecay, kPickUp, kPick, kReleas, kHarmon, kVolume };

class Kb3Editor : public kittest::EditorHostTest {
protected:
    void SetUp() override {
        EditorHostTest::SetUp();
        rect = openEditor(KB3_MODULE);
        idle();
    }
    // The pick slider's handle centre: 39 wide over a range of 84 to 299.
    static plat::win::Point pickHandle(float value) { return {84 + int(std::trunc(value * 215.0)) + 19, 62}; }
    // One note of key 48 from a fresh start, 2048 frames of the left output.
    static std::vector<float> playNote(OrbPluginRecord* r) {
        r->dispatch(r, plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
        r->dispatch(r, plugOpSetBlockSize, 0, 512, nullptr, 0.0f);
        r->dispatch(r, plugOpSetActive, 0, 1, nullptr, 0.0f);
        MidiList notes({{0x90, 48, 100, 0}});
        r->dispatch(r, plugOpProcessEvents, 0, 0, notes.list(), 0.0f);
        std::vector<float> left, l(512), rr(512);
        for (int block = 0; block < 4; ++block) {
            float* outputs[2] = {l.data(), rr.data()};
            r->processReplace(r, nullptr, outputs, 512);
            left.insert(left.end(), l.begin(), l.end());
        }
        return left;
    }
    PlugEditorRect rect{};
};

TEST_F(Kb3Editor, ASecondOpenBuildsAnewAndACloseLeavesNoFrame) { expectSecondOpenBuildsAnew(rect); }

TEST_F(Kb3Editor, IsTheBackgroundsSizeAndMatchesItsPictures) {
    EXPECT_EQ(rect.bottom, 250);
    EXPECT_EQ(rect.right, 340);
    expectGolden(rect, "kb3_first_paint.png");
    const plat::win::Point from = pickHandle(parameter(kPick));
    drag(from, {{from.x + 60, from.y}});
    expectGolden(rect, "kb3_after_drag.png");
}

TEST_F(Kb3Editor, PickSliderSendsItsParameterAndTheNextNotePlaysIt) {
    const float before = parameter(kPick);
    testHost.calls.clear();
    const plat::win::Point from = pickHandle(before);
    drag(from, {{from.x + 50, from.y}});
    const auto sent = automation();
    ASSERT_FALSE(sent.empty());
    for (const HostCall& c : sent) EXPECT_EQ(c.index, kPick);
    // Taken at its centre the handle jumps by its half width less one (18), then follows.
    EXPECT_NEAR(parameter(kPick), before + (50.0f - 18.0f) / 215.0f, 1.0f / 215.0f);
    EXPECT_EQ(sent.back().opt, parameter(kPick));
    // The note sounds as from a plug-in whose host set the same pick, not as the old one.
    std::string reason;
    LoadedPlugin same = load_plugin(KB3_MODULE, &reason), old = load_plugin(KB3_MODULE, &reason);
    ASSERT_TRUE(same && old) << reason;
    same.record()->setParameter(same.record(), kPick, parameter(kPick));
    const std::vector<float> played = playNote(record());
    EXPECT_EQ(played, playNote(same.record()));
    EXPECT_NE(played, playNote(old.record()));
}

TEST_F(Kb3Editor, ControlsFollowThePointerAndTheHost) {
    const struct {
        plat::win::Point from, to;
        int32_t index;
        float want, tolerance;
    } cases[] = {
        {{37, 90}, {37, 90}, kDecay, 1.0f, 0.0f},     // the strip's left edge: inverted
        {{125, 90}, {125, 90}, kDecay, 0.0f, 0.0f},  // its right edge
        {{81, 90}, {81, 90}, kDecay, 0.5f, 0.0f},
        {{79, 203}, {76, 185}, kHarmon, 0.5f, 0.02f},  // straight above the knob's turning centre
    };
    for (const auto& c : cases) {
        testHost.calls.clear();
        drag(c.from, {c.to});
        const auto sent = automation();
        ASSERT_FALSE(sent.empty()) << c.from.x;
        EXPECT_EQ(sent.back().index, c.index);
        EXPECT_NEAR(parameter(c.index), c.want, c.tolerance + 1e-6f) << c.from.x;
    }
    // Alt-click gives Volume's knob its default.
    drag({133, 179}, {}, {plat::win::Vk::Menu});
    EXPECT_FLOAT_EQ(parameter(kVolume), 0.8f);
    // The host's change moves the pick handle at the next idle.
    hostSets(kPick, 0.0f);
    const uint32_t atZero = screenPixel(84 + 19, 62);
    hostSets(kPick, 1.0f);
    EXPECT_NE(screenPixel(84 + 19, 62), atZero);
}

TEST_F(Kb3Editor, InformationAreaShowsItsPictureAndReleasHasNoControl) {
    const uint32_t corner = screenPixel(3, 3);
    std::vector<float> values;
    for (int i = 0; i < 6; ++i) values.push_back(parameter(i));
    testHost.calls.clear();
    clickOn(250, 210);
    EXPECT_NE(screenPixel(3, 3), corner);
    EXPECT_EQ(screenPixel(3, 3), 0x000080u);  // the information picture over the whole window
    EXPECT_TRUE(automation().empty());
    clickOn(250, 210);  // and away again
    EXPECT_EQ(screenPixel(3, 3), corner);
    // Clicks over the whole window, away from the information area, never reach Releas.
    for (int y = 5; y < 250; y += 15)
        for (int x = 5; x < 340; x += 15)
            if (!(x >= 206 && x <= 310 && y >= 194 && y <= 228)) clickOn(x, y);
    for (const HostCall& c : automation()) EXPECT_NE(c.index, kReleas);
    EXPECT_EQ(parameter(kReleas), values[kReleas]);
}

}  // namespace
