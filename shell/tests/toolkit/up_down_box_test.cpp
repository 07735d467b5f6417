// Up-down boxes and frames: steps of held arrow buttons with their repeat delays, the
// single-button push, the arrows drawn and the look of every kind; a frame's content area and drawing.

#include <vector>
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/controls/up_down_box.h"
#include "platform/base/clock.h"

namespace controltest {
namespace {

// An owner that also records when it was told.
class TimedOwner : public RecordingOwner {
public:
    // The base class records the call first, so after a fresh start times[i] belongs to calls[i].
    void update(CmObject* subject, int32_t code) override
    {
        RecordingOwner::update(subject, code);
        times.push_back(plat::clock_ms());
    }
    // Clearing calls leaves these times in place, so a test has to check them before it clears
    // calls and presses again.
    std::vector<uint32_t> times;
};

class UpDownBoxTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    // The value runs from 0 to 100 and reports to owner_ under tag 6, the first number in the
    // expected owner calls. The default frame is 12 wide and 32 high, which the press points below
    // rely on.
    UUpDownBox* box(int kind, int32_t start, const URect& frame = URect(50, 50, 62, 82))
    {
        return add(new UUpDownBox(frame, kind, keptValue(0, 100, start, &owner_, 6)));
    }
    // The point is local to the view and holdMs is the time from press to release. Pumping until
    // idle plays the whole script, so the steps are done on return. A failed ASSERT leaves just
    // this helper; the calling test goes on.
    void press(UView* view, int x, int y, uint32_t holdMs)
    {
        plat::win::script_click(soon(5), screenOf(view, x, y), 1, holdMs);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    TimedOwner owner_;
};

TEST_F(UpDownBoxTest, AClickStepsOnceInTheDirectionOfTheButton)
{
    struct Case {
        int kind;
        int x, y;
        int32_t expected;
    };
    // In the 12 by 32 box, y 3 and y 28 fall in the upper and lower button, x 2 and x 10 in the
    // left and right one. Upper and right step up from 10 to 11, lower and left down to 9.
    const Case cases[] = {
        {UUpDownBox::kStacked, 6, 3, 11},     {UUpDownBox::kStacked, 6, 28, 9},
        {UUpDownBox::kSideBySide, 2, 10, 9},  {UUpDownBox::kSideBySide, 10, 10, 11},
    };
    for (const Case& c : cases) {
        UUpDownBox* b = box(c.kind, 10);
        owner_.calls.clear();
        press(b, c.x, c.y, 10);
        EXPECT_EQ(b->getCurrent(), c.expected) << "kind " << c.kind << " at " << c.x << "," << c.y;
        // Exactly one call is expected, because the 10 ms hold ends long before the first repeat
        // at 500 ms.
        EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{6, c.expected, 1}}));
        // The next case puts its box at the same place, so this one has to leave the window first.
        host_->removeSubview(b);
        b->release();
    }
}

TEST_F(UpDownBoxTest, AHeldButtonRepeatsSoonerAndSoonerAndAStepBeyondTheRangeStillTellsTheOwner)
{
    UUpDownBox* b = box(UUpDownBox::kStacked, 50);
    // Steps fall at 0, 500, 980 and 1440 ms. The next would come 440 ms later, at 1880, after the
    // release at 1500, so four steps take 50 to 46.
    press(b, 6, 28, 1500);
    EXPECT_EQ(b->getCurrent(), 46);
    ASSERT_EQ(owner_.times.size(), 4u);
    const int gaps[] = {500, 480, 460};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(int(owner_.times[i + 1] - owner_.times[i]), gaps[i], 3) << "step " << i + 1;

    // The first box is still in the window, so this one stands beside it.
    UUpDownBox* top = box(UUpDownBox::kStacked, 100, URect(80, 50, 92, 82));
    owner_.calls.clear();
    press(top, 6, 3, 10);
    EXPECT_EQ(top->getCurrent(), 100);
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{6, 100, 1}}));
}

TEST_F(UpDownBoxTest, MovingOntoTheOtherButtonReversesWithoutResettingTheDelay)
{
    UUpDownBox* b = box(UUpDownBox::kStacked, 50);
    // Press the lower button, move onto the upper one after 700 ms, let go at 1200 ms.
    const uint32_t t = soon(5);
    // The move shares the press's time but is scripted first, so that the pointer is on the lower
    // button when it goes down.
    plat::win::script_move(t, screenOf(b, 6, 28));
    plat::win::script_button(t, 1, true);
    plat::win::script_move(t + 700, screenOf(b, 6, 3));
    // After the step at 980 ms the next delay is 460 ms, which would end at 1440, so the release
    // at 1200 allows no fourth step.
    plat::win::script_button(t + 1200, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Down at the press and at 500 ms, up at 980 ms: the third interval is 480 ms, not 500.
    std::vector<int32_t> values;
    for (const OwnerCall& call : owner_.calls)
        values.push_back(call.value);
    EXPECT_EQ(values, (std::vector<int32_t>{49, 48, 49}));
    ASSERT_EQ(owner_.times.size(), 3u);
    EXPECT_NEAR(int(owner_.times[2] - owner_.times[1]), 480, 3);

    // Held outside both buttons: the step at the press, then none.
    owner_.calls.clear();
    const uint32_t u = soon(5);
    plat::win::script_move(u, screenOf(b, 6, 28));
    plat::win::script_button(u, 1, true);
    // x 40 lies outside the 12 pixel wide box, and the pointer gets there well before the first
    // repeat at 500 ms. The hold of 1200 ms would otherwise have room for repeats at 500 and 980
    // ms.
    plat::win::script_move(u + 10, screenOf(b, 40, 28));
    plat::win::script_button(u + 1200, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{6, 48, 1}}));
}

TEST_F(UpDownBoxTest, ASingleButtonSendsTheMaximumAtThePressAndTheMinimumAtTheRelease)
{
    UUpDownBox* b = box(UUpDownBox::kSingleUp, 0);
    press(b, 6, 10, 200);
    EXPECT_EQ(b->getCurrent(), 0);
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{6, 100, 1}, {6, 0, 1}}));
    ASSERT_EQ(owner_.times.size(), 2u);
    // The hold is 200 ms; 10 ms of slack is left for timing.
    EXPECT_GE(owner_.times[1] - owner_.times[0], 190u);
}

TEST_F(UpDownBoxTest, StackedButtonsShowArrowsAndSideBySideButtonsNone)
{
    UUpDownBox* stacked = box(UUpDownBox::kStacked, 0, URect(50, 50, 70, 90));
    UUpDownBox* side = box(UUpDownBox::kSideBySide, 0, URect(100, 50, 140, 70));
    // The up arrow's tip in the upper half, the down arrow's in the lower half.
    const int cx = 20 / 2 - 1;
    EXPECT_NE(pixel(screenOf(stacked, cx, 10 - 1)), pixel(screenOf(stacked, cx - 4, 10 - 1)));
    EXPECT_NE(pixel(screenOf(stacked, cx, 30 + 1)), pixel(screenOf(stacked, cx - 4, 30 + 1)));
    EXPECT_EQ(pixel(screenOf(side, 9, 10)), pixel(screenOf(side, 5, 10)));
    EXPECT_EQ(pixel(screenOf(side, 29, 10)), pixel(screenOf(side, 25, 10)));
}

TEST_F(UpDownBoxTest, UpDownBoxesLookAsDrawn)
{
    box(UUpDownBox::kStacked, 0, URect(10, 10, 22, 42));
    box(UUpDownBox::kStacked, 0, URect(30, 10, 50, 50));
    box(UUpDownBox::kSideBySide, 0, URect(60, 10, 100, 26));
    box(UUpDownBox::kSingleUp, 0, URect(110, 10, 126, 26));
    box(UUpDownBox::kSingleDown, 0, URect(130, 10, 146, 26));
    box(UUpDownBox::kSingleDown, 1, URect(150, 10, 166, 26));  // held: pressed frame
    const Point o = screenOf(host_, 0, 0);
    // The picture is taken relative to the host's origin and covers every box with a 10 pixel
    // margin at the right and bottom, so moving or adding a box may mean a new size here.
    wintest::expect_golden({o.x, o.y, o.x + 176, o.y + 60}, "up_down_boxes.png");
}

class FrameTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {};

TEST_F(FrameTest, TheContentSitsInsideTheBorderAndBelowATitle)
{
    UFrame plain(URect(0, 0, 200, 100), 1, "");
    EXPECT_EQ(plain.getBounds(), URect(2, 2, 198, 98));
    // Kind 3 reserves no title row although it has a name.
    UFrame untitledKind(URect(0, 0, 200, 100), 3, "Name");
    EXPECT_EQ(untitledKind.getBounds(), URect(2, 2, 198, 98));

    auto* titled = add(new UFrame(URect(10, 10, 210, 110), 1, "Group"));
    UFontMetrics metrics;
    {
        // The title's height depends on the font, so the expected top is measured, not fixed: a
        // height of 12 would give 16. The block ends the port before the checks go on.
        UDrawPort port(titled);
        port.setFont(the_scheme->font(1));
        port.getFontMetrics(metrics);
    }
    ASSERT_GT(metrics.height, 0);
    EXPECT_EQ(titled->getBounds(), URect(2, metrics.height + 4, 198, 98));
    titled->setName("");
    EXPECT_EQ(titled->getBounds(), URect(2, 2, 198, 98));

    // A subview at 0,0 sits two pixels inside the border.
    auto* inner = new UView(URect(0, 0, 20, 20), "inner");
    titled->addSubview(inner);
    const Point frameAt = screenOf(titled, 0, 0);
    UPoint frameCorner(0, 0);
    titled->frameToScreen(frameCorner);
    EXPECT_EQ(frameAt.x, frameCorner.x + 2);
    EXPECT_EQ(screenOf(inner, 0, 0), frameAt);
}

TEST_F(FrameTest, FittingTheInnerSizeMovesOnlyTheBottomRightCorner)
{
    UFrame frame(URect(10, 20, 110, 70), 1, "");
    // The border adds 2 pixels on each side: 150 + 4 makes the right edge 10 + 154 = 164, and 30 +
    // 4 makes the bottom 20 + 34 = 54.
    frame.fitInnerSize(URect(0, 0, 150, 30), false);
    EXPECT_EQ(frame.getFrame(), URect(10, 20, 164, 54));
    EXPECT_EQ(frame.getBounds().width(), 150);
    EXPECT_EQ(frame.getBounds().height(), 30);

    // Only one side differs; then the size the bounds already have changes nothing.
    frame.fitInnerSize(URect(5, 5, 155, 65), false);
    EXPECT_EQ(frame.getFrame(), URect(10, 20, 164, 84));
    frame.fitInnerSize(frame.getBounds(), false);
    EXPECT_EQ(frame.getFrame(), URect(10, 20, 164, 84));
}

TEST_F(FrameTest, ANegativeStyleDrawsNothing)
{
    auto* none = add(new UFrame(URect(10, 10, 110, 60), -1, ""));
    auto* sunken = add(new UFrame(URect(10, 70, 110, 120), 5, ""));
    int first = 0, last = 0;
    URect whole(-2, -2, 98, 48);  // the frame in content coordinates
    EXPECT_FALSE(inkedColumns(none, whole, first, last));
    EXPECT_TRUE(inkedColumns(sunken, whole, first, last));
    // The 2 pixel inset stays even when no border is drawn.
    EXPECT_EQ(none->getBounds(), URect(2, 2, 98, 48));
}

}  // namespace
}  // namespace controltest
