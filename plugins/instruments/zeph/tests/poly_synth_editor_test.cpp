#include <gtest/gtest.h>

#include "platform/win/win.h"
#include "plugins/kit/tests/editor_host_fixture.h"

namespace win = plat::win;

namespace {

constexpr uint32_t kLit = 0xFF0000, kOut = 0x800000;
constexpr int kSwitchX[6] = {61, 80, 99, 123, 142, 161};
constexpr int kSwitchY = 44;

class ZephEditor : public kittest::EditorHostTest {
protected:
    void SetUp() override {
        EditorHostTest::SetUp();
        rect = openEditor(ZEPH_MODULE);
    }
    // Which of the six switch buttons show their lamp lit.
    std::vector<bool> lit() const {
        std::vector<bool> out;
        for (int x : kSwitchX) {
            const uint32_t pixel = screenPixel(x + 7, kSwitchY + 20);
            EXPECT_TRUE(pixel == kLit || pixel == kOut) << std::hex << pixel;
            out.push_back(pixel == kLit);
        }
        return out;
    }
    PlugEditorRect rect{};
};

TEST_F(ZephEditor, ASecondOpenBuildsAnewAndACloseLeavesNoFrame) { expectSecondOpenBuildsAnew(rect); }

TEST_F(ZephEditor, IsTheBackgroundsSizeAndMatchesItsPictures) {
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 170);
    EXPECT_EQ(rect.right, 500);
    EXPECT_NE(record()->flags & hasEditor, 0);
    expectGolden(rect, "zeph_first_paint.png");
    // VcfCut from its right edge to straight above its centre: the middle of the sweep.
    drag({228, 58}, {{212, 40}});
    expectGolden(rect, "zeph_after_drag.png");
}

TEST_F(ZephEditor, SwitchRowsFollowTheirParameter) {
    const struct {
        int32_t index;
        float value;
        std::vector<bool> want;
    } cases[] = {
        {0, 0.45f, {true, false, false}},  // plays the middle range, shows the low button
        {0, 0.5f, {false, true, false}},
        {0, 1.0f, {false, false, true}},
        {0, 0.0f, {true, false, false}},
        {1, 0.5f, {false, true, false}},
        {1, 0.8f, {false, false, false}},  // between the buttons' values: none lit
        {1, 1.0f, {false, false, true}},
    };
    for (const auto& c : cases) {
        hostSets(c.index, c.value);
        const std::vector<bool> all = lit();
        const std::vector<bool> row(all.begin() + 3 * c.index, all.begin() + 3 * c.index + 3);
        EXPECT_EQ(row, c.want) << "parameter " << c.index << " at " << c.value;
    }
}

TEST_F(ZephEditor, SwitchClicksSendTheRowsParameterAndLightOneButton) {
    const struct {
        int button;
        int mouseButton;
        int32_t index;
        float value;
    } cases[] = {
        {2, 1, 0, 1.0f}, {2, 1, 0, 1.0f},  // the lit button stays lit
        {1, 1, 0, 0.5f}, {0, 2, 0, 0.0f},  // the right button works too
        {3, 1, 1, 0.0f}, {5, 1, 1, 1.0f}, {4, 1, 1, 0.5f},
    };
    for (const auto& c : cases) {
        testHost.calls.clear();
        clickOn(kSwitchX[c.button] + 7, kSwitchY + 10, c.mouseButton);
        const auto sent = automation();
        ASSERT_EQ(sent.size(), 1u) << "button " << c.button;
        EXPECT_EQ(sent[0].index, c.index);
        EXPECT_EQ(sent[0].opt, c.value);
        EXPECT_EQ(parameter(c.index), c.value);
        idle();
        const std::vector<bool> all = lit();
        for (int b = 3 * c.index; b < 3 * c.index + 3; ++b) EXPECT_EQ(all[b], b == c.button) << "button " << b;
    }
}

TEST_F(ZephEditor, KnobsSendAutomationAndShowHostChanges) {
    hostSets(4, 0.0f);
    testHost.calls.clear();
    drag({215, 58}, {{228, 58}, {212, 40}});  // the pointer angle is taken around (left + radius, top + radius)
    const auto sent = automation();
    ASSERT_FALSE(sent.empty());
    for (const HostCall& c : sent) EXPECT_EQ(c.index, 4);
    EXPECT_NEAR(parameter(4), 0.5f, 0.02f);
    EXPECT_EQ(sent.back().opt, parameter(4));
    // With Control the knob still turns by angle: to its left edge is near the minimum.
    drag({215, 58}, {{202, 58}}, {win::Vk::Control});
    EXPECT_LT(parameter(4), 0.25f);
    EXPECT_GT(parameter(4), 0.05f);
    // A host change moves the handle at the next idle: the picture differs from before.
    const uint32_t before = screenPixel(215, 46);
    hostSets(4, 0.5f);
    EXPECT_NE(screenPixel(215, 46), before);
}

}  // namespace
