#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "plugins/kit/tests/editor_host_fixture.h"

namespace win = plat::win;

namespace {

// The three displays' text pixels: (left, top) of each, text green on black.
struct Display {
    int left, top;
};
constexpr Display kSizeDisplay{49, 18}, kDecayDisplay{130, 18}, kDampDisplay{211, 18};

class RoomshineEditor : public kittest::EditorHostTest {
protected:
    // The display's pixels as one signature, to tell whether its text changed.
    static uint64_t signature(Display d) {
        uint64_t sum = 0;
        for (int y = d.top; y < d.top + 14; ++y)
            for (int x = d.left; x < d.left + 46; ++x) sum = sum * 31 + screenPixel(x, y);
        return sum;
    }
};

TEST_F(RoomshineEditor, RectangleIsZeroUntilOpenThenTheBackgroundsSize) {
    std::string reason;
    plugin = load_plugin(ROOMSHINE_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    PlugEditorRect* rect = nullptr;
    ASSERT_EQ(plugin.dispatch(plugOpEditorGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->top | rect->left | rect->bottom | rect->right, 0);
    ASSERT_EQ(plugin.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host)), 1);
    EXPECT_EQ(rect->bottom, 88);
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(rect->top | rect->left, 0);
    // Opened a second time after a close, it builds a new frame.
    plugin.dispatch(plugOpEditorClose);
    EXPECT_TRUE(win::z_order(host).empty());
    plugin.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(host));
    EXPECT_EQ(win::z_order(host).size(), 1u);
}

TEST_F(RoomshineEditor, FirstPaintAndADragMatchTheirPictures) {
    const PlugEditorRect rect = openEditor(ROOMSHINE_MODULE);
    idle();
    expectGolden(rect, "roomshine_first_paint.png");
    drag({149, 62}, {{160, 62}, {149, 40}});
    expectGolden(rect, "roomshine_after_drag.png");
}

TEST_F(RoomshineEditor, EachKnobSendsItsParameterAsAutomation) {
    openEditor(ROOMSHINE_MODULE);
    idle();
    const struct {
        int x, y;  // the knob's rectangle's top left; 24 x 24, radius 9
        int32_t index;
    } knobs[] = {{82, 38, 0}, {137, 50, 1}, {190, 38, 2}};
    for (const auto& k : knobs) {
        testHost.calls.clear();
        // From the knob's right to straight up from its centre: the middle of the sweep.
        drag({k.x + 20, k.y + 12}, {{k.x + 9, k.y - 4}});
        const auto sent = automation();
        ASSERT_FALSE(sent.empty()) << k.index;
        for (const HostCall& c : sent) EXPECT_EQ(c.index, k.index);
        EXPECT_NEAR(sent.back().opt, 0.5f, 0.02f);
        EXPECT_EQ(parameter(k.index), sent.back().opt);
    }
}

TEST_F(RoomshineEditor, DisplaysShowTheParametersAtIdleOrWithinTheFramesTimer) {
    openEditor(ROOMSHINE_MODULE);
    idle();
    const uint64_t hallSize = signature(kSizeDisplay);
    // "Hall" has Size 0.544: the same picture as a display set to 0.54 by the host.
    hostSets(0, 0.54f);
    EXPECT_EQ(signature(kSizeDisplay), hallSize);
    hostSets(0, 0.9f);
    EXPECT_NE(signature(kSizeDisplay), hallSize);
    // The host's change shows once the next idle has run the update...
    const uint64_t damp = signature(kDampDisplay);
    record()->setParameter(record(), 2, 0.1f);
    EXPECT_EQ(signature(kDampDisplay), damp);
    idle();
    EXPECT_NE(signature(kDampDisplay), damp);
    // ...and a knob's move reaches its display through the frame's own 50 ms redraw.
    const uint64_t decay = signature(kDecayDisplay);
    drag({157, 62}, {{146, 46}}, {}, 1, false);
    win::pump_for(60);
    EXPECT_NE(signature(kDecayDisplay), decay);
}

}  // namespace
