/*
 * Checks how a frame view splits its area into border, title strip and content, and that its
 * drawing is the scheme's own. The geometry tests compare bounds and frame rectangles without a
 * window, taking title heights from the scheme's font at run time. The drawing test puts frames in
 * the fixture's window, calls drawContent directly and compares the inked pixels with the same
 * frame drawn through a port.
 */
#include <gtest/gtest.h>

#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/tests/draw_test_support.h"
#include "framework/ui/views/frame.h"

namespace {

int32_t titleHeightOf(const char* title)
{
    URect box;
    UDrawDevice::textBounds(control_scheme().font(1), title, box);
    return box.height();
}

TEST(Frame, KeepsItsContentInsideTheBorderAndBelowATitle)
{
    const int32_t th = titleHeightOf("Group");
    ASSERT_GT(th, 0);
    struct Case {
        int style;
        const char* name;
        URect bounds;
    };
    const Case cases[] = {
        {1, "", URect(2, 2, 198, 98)},
        {1, "Group", URect(2, th + 4, 198, 98)},
        {2, "Group", URect(2, th + 4, 198, 98)},
        // The scheme is given the title of kind 3, but no room is kept for it.
        {3, "Group", URect(2, 2, 198, 98)},
        {-1, "Group", URect(2, 2, 198, 98)},
    };
    for (const Case& c : cases) {
        UFrame frame(URect(10, 10, 210, 110), c.style, c.name);
        EXPECT_EQ(frame.getBounds(), c.bounds) << c.style << " " << c.name;
    }

    // A subview at 0,0 sits inside the border, below the title.
    UFrame frame(URect(0, 0, 200, 100), 1, "");
    frame.setName("Group");
    EXPECT_EQ(frame.getBounds(), URect(2, th + 4, 198, 98));
    auto* child = new UView(URect(0, 0, 10, 10), "c");
    frame.addSubview(child);
    // The first call takes the child's origin into the frame's coordinates, the second into those
    // of the frame's parent.
    UPoint p(0, 0);
    child->localToParent(p);
    frame.localToParent(p);
    EXPECT_EQ(p, UPoint(2, th + 4));
    frame.setName("");
    EXPECT_EQ(frame.getBounds(), URect(2, 2, 198, 98));
}

TEST(Frame, FitsItsInnerAreaToASize)
{
    UFrame frame(URect(10, 20, 110, 70), 1, nullptr);
    frame.fitInnerSize(URect(0, 0, 96, 46), true);  // the bounds' size already
    EXPECT_EQ(frame.getFrame(), URect(10, 20, 110, 70));
    // Without a title the border takes 2 on each side, so an inner 50 by 100 needs a frame of 54
    // by 104: right 10 + 54 = 64, bottom 20 + 104 = 124. The argument's origin 5,5 plays no part.
    frame.fitInnerSize(URect(5, 5, 55, 105), true);
    EXPECT_EQ(frame.getFrame(), URect(10, 20, 64, 124));
    EXPECT_EQ(frame.getBounds().width(), 50);
    EXPECT_EQ(frame.getBounds().height(), 100);
}

class FrameCanvas : public drawtest::DeviceCanvas {
protected:
    FrameCanvas() : DeviceCanvas(80, 50) {}
};

TEST_F(FrameCanvas, DrawsTheSchemeFrameAroundItsWholeArea)
{
    auto* frame = new UFrame(URect(5, 4, 75, 46), 1, "Title");
    window.addSubview(frame);
    frame->drawContent(frame->getLocalBounds());
    const auto byFrame = inked();
    // Two blank canvases would compare equal below, so some ink is required first.
    ASSERT_FALSE(byFrame.empty());

    canvas.clear(drawtest::kWhite);
    {
        UDrawPort port(&window);
        control_scheme().drawFrame(port, URect(5, 4, 75, 46), 1, "Title");
    }
    EXPECT_EQ(inked(), byFrame);

    // A negative style draws nothing.
    canvas.clear(drawtest::kWhite);
    auto* none = new UFrame(URect(5, 4, 75, 46), -1, "Title");
    window.addSubview(none);
    none->drawContent(none->getLocalBounds());
    EXPECT_TRUE(inked().empty());
}

}  // namespace
