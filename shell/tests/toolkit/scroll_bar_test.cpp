// Scroll bars: steps and thickness, the system bar's range, page and position, the scroll
// codes, clicks, keys and thumb drags on the system bar, a disabled bar, and the system
// window's life with the attachment.

#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/controls/scroll_bar.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "platform/win/codes.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/message.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace controltest {
namespace {

namespace Sb = plat::win::Sb;

// Checks a scroll bar from both sides: the view with its value, and the system window that shows
// it. Values made by bar() report to owner_ under tag 7, so the recorded calls show what each
// action sent. Input travels from the system bar as a scroll message to the host window, from
// there to handleScroll and into the value. The way back is deferred when the value changes, so
// the tests flush before they read the system bar's position.
class ScrollBarTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    // The default frame is 10 wide on purpose: the bar replaces the width with its own thickness.
    // The bar is added to the host window, which gives it a system window.
    UScrollBar* bar(int32_t min, int32_t max, int32_t value, int orientation = 1,
                    URect frame = URect(300, 20, 310, 220))
    {
        return add(new UScrollBar(frame, orientation, keptValue(min, max, value, &owner_, 7)));
    }
    // The mask says which fields the system fills in, so it has to be set before the call.
    static plat::win::ScrollInfo infoOf(UScrollBar* bar)
    {
        plat::win::ScrollInfo info;
        info.mask = plat::win::Sif::All;
        EXPECT_TRUE(plat::win::get_scroll_info(bar->getHWND(), Sb::Ctl, &info));
        return info;
    }

    RecordingOwner owner_;
};

TEST_F(ScrollBarTest, StepsFollowTheRangeOverTheHeightAndTheThicknessTheScheme)
{
    UScrollBar* vertical = bar(0, 1000, 0);
    EXPECT_TRUE(vertical->isVertical());
    EXPECT_EQ(vertical->getFrame(), URect(300, 20, 318, 220));
    EXPECT_EQ(vertical->getPageSize(), 1);
    // The line step is the range over the frame's height, 1000 / 200 = 5, and the page step is
    // five line steps.
    EXPECT_EQ(vertical->getLineStep(), 5);
    EXPECT_EQ(vertical->getPageStep(), 25);

    // Without a value the bar has a range of 100. The steps come from the height of 50 as it was
    // given, before the thickness cuts it to 18, and not from the length of 300.
    UScrollBar horizontal(URect(0, 0, 300, 50), 0, nullptr);
    EXPECT_FALSE(horizontal.isVertical());
    EXPECT_EQ(horizontal.getFrame(), URect(0, 0, 300, 18));
    EXPECT_EQ(horizontal.getLineStep(), 2);  // 100 over the given height of 50
    EXPECT_EQ(horizontal.getPageStep(), 10);

    // A frame without height still steps by one.
    UScrollBar flat(URect(0, 0, 18, 0), 1, nullptr);
    EXPECT_EQ(flat.getLineStep(), 1);
    EXPECT_EQ(flat.getPageStep(), 5);

    // Steps below 1 are raised to 1, since a step of 0 would not move and a negative one would
    // turn the direction round.
    for (int32_t step : {0, -5}) {
        horizontal.setLineStep(step);
        horizontal.setPageStep(step);
        EXPECT_EQ(horizontal.getLineStep(), 1);
        EXPECT_EQ(horizontal.getPageStep(), 1);
    }
    horizontal.setLineStep(7);
    EXPECT_EQ(horizontal.getLineStep(), 7);

    UScrollBar factory;
    EXPECT_EQ(factory.getLineStep(), 1);
    EXPECT_EQ(factory.getPageStep(), 1);
    EXPECT_EQ(factory.getPageSize(), 1);
}

TEST_F(ScrollBarTest, ABarOverItsOwnValueStepsAndShowsAsOneGivenAValue)
{
    // The last three arguments are the value, the minimum and the maximum.
    auto* own = add(new UScrollBar(URect(300, 20, 310, 220), 1, 40, 0, 1000));
    EXPECT_EQ(own->getFrame(), URect(300, 20, 318, 220));
    EXPECT_EQ(own->getCurrent(), 40);
    EXPECT_EQ(own->getMax(), 1000);
    EXPECT_EQ(own->getLineStep(), 5);
    EXPECT_EQ(own->getPageStep(), 25);
    ASSERT_TRUE(own->getHWND());
    const plat::win::ScrollInfo info = infoOf(own);
    // With a page size of 1 the system bar's maximum equals the value's: 1000 + 1 - 1.
    EXPECT_EQ(info.max, 1000);
    EXPECT_EQ(info.pos, 40);
}

TEST_F(ScrollBarTest, TheBarConsumesKeysAndClicksAndHandsTheFocusToItsSystemWindow)
{
    UScrollBar* b = bar(0, 100, 30);
    // The view reports the key and the click as handled but leaves the value at 30; scrolling by
    // keyboard and mouse is the work of the system window, which is why focusGained passes the
    // focus on.
    const UKeyStroke home('\0', char(plat::win::Vk::Home), 0);
    EXPECT_TRUE(b->keyDown(home));
    EXPECT_TRUE(b->keyUp(home));
    EXPECT_TRUE(b->mouseDown(UPoint(2, 2)));
    EXPECT_TRUE(b->propagateToSubviews(false));
    EXPECT_EQ(b->getCurrent(), 30);

    b->focusGained();
    EXPECT_EQ(plat::win::focus_window(), b->getHWND());
    b->focusLost();
    EXPECT_NE(plat::win::focus_window(), b->getHWND());
}

TEST_F(ScrollBarTest, TheSystemBarShowsRangePageAndPositionAndFollowsTheValue)
{
    UScrollBar* b = bar(0, 100, 30);
    ASSERT_TRUE(b->getHWND());
    EXPECT_EQ(plat::win::class_name(b->getHWND()), "SCROLLBAR");
    EXPECT_EQ(plat::win::window_style(b->getHWND()) & plat::win::Sbs::Vert, plat::win::Sbs::Vert);
    EXPECT_EQ(plat::win::parent(b->getHWND()), host_->getHWND());
    b->setPageSize(10);
    plat::win::ScrollInfo info = infoOf(b);
    EXPECT_EQ(info.min, 0);
    // The system bar's last thumb position is its maximum - page + 1, so the bar sets 100 + 10 - 1
    // = 109.
    EXPECT_EQ(info.max, 109);  // the thumb reaches the end exactly at 100
    EXPECT_EQ(info.page, 10u);
    EXPECT_EQ(info.pos, 30);

    b->getValue()->setValue(100);
    EXPECT_EQ(infoOf(b).pos, 30);  // on the next flush
    flushDeferred();
    EXPECT_EQ(infoOf(b).pos, 100);

    // Unlike a change of the value, a new range shows at once, without a flush. The value of 100
    // is cut to 50, and the system maximum becomes 50 + 10 - 1 = 59.
    b->setMax(50);
    info = infoOf(b);
    EXPECT_EQ(info.max, 59);
    EXPECT_EQ(info.pos, 50);
    b->setMin(50);
    EXPECT_EQ(infoOf(b).min, 50);
}

TEST_F(ScrollBarTest, ScrollCodesMoveTheValueClampedAndAlwaysTellTheOwner)
{
    struct Case {
        int32_t start;
        int32_t code;
        int32_t expected;
    };
    // The value stops at the ends: 2 - 3 gives 0 and 98 + 15 gives 100. EndScroll, and LineUp at
    // 0, change nothing, yet the owner still gets one call.
    const Case cases[] = {
        {50, Sb::LineUp, 47},  {50, Sb::LineDown, 53},  {50, Sb::PageUp, 35},
        {50, Sb::PageDown, 65}, {50, Sb::Top, 0},        {50, Sb::Bottom, 100},
        {50, Sb::EndScroll, 50}, {2, Sb::LineUp, 0},     {0, Sb::LineUp, 0},
        {98, Sb::PageDown, 100},
    };
    UScrollBar* b = bar(0, 100, 0);
    b->setLineStep(3);
    b->setPageStep(15);
    for (const Case& c : cases) {
        b->getValue()->setValue(c.start);
        // Clearing after setValue leaves just the calls that handleScroll causes.
        owner_.calls.clear();
        // The position 12345 is there to be ignored, as these codes do not use it.
        EXPECT_TRUE(b->handleScroll(c.code, 12345));
        EXPECT_EQ(b->getCurrent(), c.expected) << "code " << c.code << " from " << c.start;
        EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{7, c.expected, 1}}));
    }
    // The thumb codes take the position tracked by the system bar, not the message's.
    flushDeferred();
    // The system bar says 40 and the message says 3, so the result shows which one is used. The
    // flush before it leaves no pending update that could put the old position back over 40.
    plat::win::set_scroll_pos(b->getHWND(), Sb::Ctl, 40);
    EXPECT_TRUE(b->handleScroll(Sb::ThumbPosition, 3));
    EXPECT_EQ(b->getCurrent(), 40);

    // A range of one position: every action gives the minimum.
    b->setMin(20);
    b->setMax(20);
    for (int32_t code : {Sb::LineDown, Sb::PageUp, Sb::Bottom}) {
        b->handleScroll(code, 0);
        EXPECT_EQ(b->getCurrent(), 20);
    }
}

TEST_F(ScrollBarTest, AClickOnTheArrowReachesTheValueThroughTheWindowProcedure)
{
    UScrollBar* b = bar(0, 100, 10);
    b->setLineStep(4);
    owner_.calls.clear();
    const Rect client = plat::win::client_rect(b->getHWND());
    // Four pixels above the lower end lies on the down arrow, so the value goes from 10 to 10 + 4
    // = 14.
    click(screenOf(b->getHWND(), client.width() / 2, client.height() - 4));
    EXPECT_EQ(b->getCurrent(), 14);
    // The line step, then the end of the action with the value unchanged.
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{7, 14, 1}, {7, 14, 1}}));
    flushDeferred();
    EXPECT_EQ(infoOf(b).pos, 14);

    // The message as the window procedure gets it from a horizontal bar.
    UScrollBar* h = bar(0, 10, 5, 0, URect(20, 250, 220, 260));
    // The message goes to the host, the parent of the system bar, which finds the bar by the
    // window handle in the last argument. The frame is 10 high for a range of 10, so the line step
    // is 1 and the page step 5, and 5 - 5 gives 0.
    plat::win::send_message(host_->getHWND(), plat::win::Msg::HScroll, Sb::PageUp,
                            intptr_t(h->getHWND().v));
    EXPECT_EQ(h->getCurrent(), 0);
}

TEST_F(ScrollBarTest, HomeAndEndOnTheFocusedBarGoToTheEnds)
{
    UScrollBar* b = bar(0, 100, 40);
    b->focusGained();
    ASSERT_EQ(plat::win::focus_window(), b->getHWND());
    struct Case {
        uint16_t vk;
        int32_t expected;
    };
    // The cases build on each other: Up starts from the 100 that End left, and Prior from where Up
    // stopped, so their order matters.
    const Case cases[] = {{plat::win::Vk::Home, 0}, {plat::win::Vk::End, 100},
                          {plat::win::Vk::Up, 100 - b->getLineStep()},
                          {plat::win::Vk::Prior, 100 - b->getLineStep() - b->getPageStep()}};
    for (const Case& c : cases) {
        owner_.calls.clear();
        plat::win::script_key(soon(5), c.vk, true);
        plat::win::script_key(soon(10), c.vk, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_EQ(b->getCurrent(), c.expected) << "key " << c.vk;
        // The key's action, then the end of the action: both reach the owner.
        EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{7, c.expected, 1}, {7, c.expected, 1}}))
            << "key " << c.vk;
        // The system bar gets the new position on the flush, before the next key acts on it.
        flushDeferred();
        EXPECT_EQ(infoOf(b).pos, c.expected);
    }
}

TEST_F(ScrollBarTest, DraggingTheThumbFollowsTheTrackedPositionAndEndsThere)
{
    UScrollBar* b = bar(0, 100, 0);
    b->setPageSize(10);
    const Rect client = plat::win::client_rect(b->getHWND());
    // The thumb's place is worked out from the system bar's current range, page and position, so
    // the press hits it whatever the sizes are.
    const plat::win::ScrollBarParts parts =
        plat::win::scroll_bar_parts(client, true, infoOf(b), true);
    ASSERT_GT(parts.thumb.height(), 0);
    const int x = client.width() / 2;
    const int grab = parts.thumb.top + parts.thumb.height() / 2;
    const Point from = screenOf(b->getHWND(), x, grab);
    // Half the track down: about half the range.
    const int travel = (parts.page_down.bottom - parts.up.bottom - parts.thumb.height()) / 2;
    owner_.calls.clear();
    uint32_t t = soon(5);
    plat::win::script_move(t, from);
    plat::win::script_button(t, 1, true);
    plat::win::script_move(t + 20, {from.x, from.y + travel / 2});
    plat::win::script_move(t + 40, {from.x, from.y + travel});
    plat::win::script_button(t + 60, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_GE(owner_.calls.size(), 3u) << "track moves, the thumb's last position, the end";
    EXPECT_NEAR(b->getCurrent(), 50, 3);
    EXPECT_GT(owner_.calls.front().value, 0);
    // The stop at half the way must have been reported before the final position, so the first
    // call carries a smaller value than the last.
    EXPECT_LT(owner_.calls.front().value, b->getCurrent()) << "the value follows the drag";
    for (const OwnerCall& call : owner_.calls)
        EXPECT_LE(call.value, b->getCurrent());
    EXPECT_EQ(owner_.calls.back().value, b->getCurrent());
    flushDeferred();
    EXPECT_EQ(infoOf(b).pos, b->getCurrent());

    // Past the end of the track the value stops at the maximum, not at maximum + page.
    t = soon(5);
    // The first drag has moved the thumb, so its place is worked out again before the second
    // press.
    const plat::win::ScrollBarParts now =
        plat::win::scroll_bar_parts(client, true, infoOf(b), true);
    const Point at = screenOf(b->getHWND(), x, now.thumb.top + now.thumb.height() / 2);
    plat::win::script_move(t, at);
    plat::win::script_button(t, 1, true);
    // This point is 4 pixels below the bar itself, so the drag goes on outside the window.
    const Point below = screenOf(b->getHWND(), x, client.height() + 4);
    plat::win::script_move(t + 20, below);
    plat::win::script_button(t + 40, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(b->getCurrent(), 100);
}

TEST_F(ScrollBarTest, ABarWithoutRangeIsDisabledAndItsArrowsSendNothing)
{
    // Minimum and maximum are both 20, so there is nowhere to scroll to and clicks on either arrow
    // bring no call, not even one for the end of an action.
    UScrollBar* b = bar(20, 20, 20);
    const Rect client = plat::win::client_rect(b->getHWND());
    owner_.calls.clear();
    click(screenOf(b->getHWND(), client.width() / 2, client.height() - 4));
    click(screenOf(b->getHWND(), client.width() / 2, 4));
    EXPECT_TRUE(owner_.calls.empty());
    EXPECT_EQ(b->getCurrent(), 20);

    // Given a range, the same bar is enabled again and the arrow steps.
    b->setMax(40);
    click(screenOf(b->getHWND(), client.width() / 2, client.height() - 4));
    EXPECT_EQ(b->getCurrent(), 20 + b->getLineStep());
    EXPECT_FALSE(owner_.calls.empty());
}

TEST_F(ScrollBarTest, TheSystemBarLivesWhileAttachedAndFollowsTheView)
{
    UScrollBar* b = bar(0, 100, 0);
    const WinId first = b->getHWND();
    // The frame is relative to the host, so the expected place is the host's point (200, 30)
    // turned into screen coordinates.
    b->setFrame(URect(200, 30, 218, 130), true);
    const Rect placed = plat::win::window_rect(first);
    const Point origin = screenOf(host_->getHWND(), 200, 30);
    EXPECT_EQ(placed.left, origin.x);
    EXPECT_EQ(placed.top, origin.y);
    EXPECT_EQ(placed.height(), 100);

    // The extra reference keeps the bar alive while it belongs to no window; the release at the
    // end of the test gives it back.
    b->addRef();
    host_->removeSubview(b);
    EXPECT_FALSE(b->getHWND());
    EXPECT_FALSE(plat::win::is_window(first));
    host_->addSubview(b);
    // Adding the bar again makes a new system window, because removing it destroyed the first one.
    ASSERT_TRUE(b->getHWND());
    EXPECT_NE(plat::win::window_long(b->getHWND(), plat::win::Gwl::Id),
              plat::win::window_long(first, plat::win::Gwl::Id));

    // Detached, the bar keeps its settings and makes no system window.
    UScrollBar loose(URect(0, 0, 18, 100), 1, nullptr);
    EXPECT_FALSE(loose.attachToWindow(nullptr));
    // The page size is held by the view, so it can be set and read without a system window.
    loose.setPageSize(5);
    EXPECT_EQ(loose.getPageSize(), 5);
    b->release();
}

}  // namespace
}  // namespace controltest
