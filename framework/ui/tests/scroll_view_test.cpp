// Scroll views: the bars' range, page and steps, the layout, moving the content when a
// position changes (pixels copied or redrawn whole), the wheel, the hand drag with the middle
// button, the header that follows, and scrolling at the client's edge during a drag.

#include <vector>
#include "framework/core/message.h"
#include "framework/ui/controls/scroll_bar.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/tests/draw_test_support.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/views/scroll_view.h"
#include "platform/base/clock.h"
#include "platform/win/input/focus.h"

namespace controltest {
namespace {

constexpr int kCell = 20;  // pixels of a checker square

// A checker board of black and white squares that notes every rectangle it is asked to draw.
class Checker : public UView {
public:
    Checker(int width, int height) : UView(URect(0, 0, width, height), "checker") {}

    // Works in content coordinates: (0, 0) is black, (20, 0) gives 1 + 0 and is white, (20, 20)
    // gives 1 + 1 and is black again.
    static bool blackAt(int x, int y) { return ((x / kCell) + (y / kCell)) % 2 == 0; }

    // Starts at the square that contains the rectangle's corner, so a left edge of 530 begins at
    // 520. Squares may reach past the rectangle; this does no harm, because a pixel's colour
    // depends only on its place on the board.
    bool draw(const URect& rect) override
    {
        drawn.push_back(rect);
        UDrawPort port(this);
        for (int y = rect.top / kCell * kCell; y < rect.bottom; y += kCell) {
            for (int x = rect.left / kCell * kCell; x < rect.right; x += kCell) {
                port.setFillColor(blackAt(x, y) ? drawtest::kEntryBlack : drawtest::kEntryWhite);
                port.fillRect(URect(x, y, x + kCell, y + kCell));
            }
        }
        return true;
    }

    // Rectangles in content coordinates, in the order drawn. Tests clear it before a scroll to see
    // just what that scroll had redrawn.
    std::vector<URect> drawn;
};

// Builds scroll views around a checker board, whose pixels show how far the content has really
// moved on the screen.
class ScrollViewTest : public ControlWindowTest {
protected:
    UScrollView* scroller(const URect& frame, int style, int width, int height)
    {
        // Each call replaces content_, so it means the board of the newest view. A test with
        // several views must check an earlier board before it makes the next one.
        content_ = new Checker(width, height);
        return add(new UScrollView(frame, style, content_));
    }

    // Whether every pixel of the client shows the board at the content's offset.
    static bool showsBoardAt(UScrollView* view, int offsetX, int offsetY)
    {
        UScrollClient* client = view->getClient();
        // Every third pixel is enough to notice a shift of one pixel: 3 and 20 share no factor, so
        // within 60 pixels the samples meet each position inside a square.
        for (int y = 0; y < client->getHeight(); y += 3) {
            for (int x = 0; x < client->getWidth(); x += 3) {
                const uint32_t want = Checker::blackAt(x + offsetX, y + offsetY) ? 0x000000 : 0xFFFFFF;
                if (pixel(screenOf(client, x, y)) != want) {
                    // Stops at the first wrong pixel, so a misplaced board gives one message and
                    // not thousands.
                    ADD_FAILURE() << "client pixel " << x << "," << y;
                    return false;
                }
            }
        }
        return true;
    }

    Checker* content_ = nullptr;
};

// One bar set-up and the values expected from it. A unit of -1 scrolls by pixels; with any other
// unit, the steps, page size and maximum count units of that many pixels.
struct BarCase {
    int style;
    int content;      // pixels along the bar
    int unit;
    int lineStep, pageStep, pageSize, max;
};

TEST_F(ScrollViewTest, TheBarsTakeRangePageAndStepsFromTheExtents)
{
    // The maximum is the content less one page: 1000 - 200 = 800 in pixels, or with a unit of 40,
    // 1000 / 40 - 200 / 40 = 25 - 5 = 20. In the third case the page size shrinks to the 120
    // pixels of content, while the line and page steps still follow the client's 200.
    const BarCase cases[] = {
        {UScrollView::kHorizontalBar, 1000, -1, 40, 180, 200, 800},
        {UScrollView::kHorizontalBar, 1000, 40, 1, 5, 5, 20},
        {UScrollView::kHorizontalBar, 120, -1, 40, 180, 120, 0},  // content smaller than the client
        {UScrollView::kVerticalBar, 1000, -1, 40, 180, 200, 800},
        {UScrollView::kVerticalBar, 10, 40, 1, 5, 1, 0},  // rounds to 0 steps, then raised to 1
    };
    for (const BarCase& c : cases) {
        const bool horizontal = c.style == UScrollView::kHorizontalBar;
        // The client is 200 pixels along the bar.
        const URect frame = horizontal ? URect(0, 0, 200, 100) : URect(0, 0, 100, 200);
        UScrollView* view = scroller(frame, c.style, horizontal ? c.content : 50,
                                     horizontal ? 50 : c.content);
        // The unit is set only along the tested bar; the other direction stays at pixels.
        view->setScrollUnits(horizontal ? c.unit : -1, horizontal ? -1 : c.unit);
        UScrollBar* bar = horizontal ? view->getHorizontalBar() : view->getVerticalBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(horizontal ? view->getVerticalBar() : view->getHorizontalBar(), nullptr);
        EXPECT_EQ(bar->getLineStep(), c.lineStep) << c.content << " unit " << c.unit;
        EXPECT_EQ(bar->getPageStep(), c.pageStep) << c.content << " unit " << c.unit;
        EXPECT_EQ(bar->getPageSize(), c.pageSize) << c.content << " unit " << c.unit;
        EXPECT_EQ(bar->getMax(), c.max) << c.content << " unit " << c.unit;
    }
}

TEST_F(ScrollViewTest, LaysOutClientBarsHeaderStripAndBorder)
{
    // The scheme's bars are 18 pixels thick.
    UScrollView* view = scroller(URect(10, 10, 210, 160),
                                 UScrollView::kHorizontalBar | UScrollView::kVerticalBar |
                                     UScrollView::kHeaderStrip | UScrollView::kBorder,
                                 500, 500);
    // The border takes 2 pixels on each side of the 200 by 150 frame, leaving 196 by 146. The
    // frames below count from inside the border: the bars leave 196 - 18 = 178 across and 146 - 18
    // = 128 down, and the header strip takes the top 16.
    EXPECT_EQ(view->getBounds(), URect(2, 2, 198, 148));
    EXPECT_EQ(view->getClient()->getFrame(), URect(0, 16, 178, 128));
    EXPECT_EQ(view->getHorizontalBar()->getFrame(), URect(0, 128, 178, 146));
    EXPECT_EQ(view->getVerticalBar()->getFrame(), URect(178, 16, 196, 128));
    EXPECT_EQ(view->cornerRect(), URect(178, 128, 196, 146));

    view->setHorizontalBarMargins(30, 5);
    view->setVerticalBarMargins(-1, 10);
    // The horizontal bar loses 30 pixels at its start and 5 at its end, 178 - 5 = 173. The
    // vertical bar's -1 leaves its top at 16, and its end moves up to 128 - 10 = 118.
    EXPECT_EQ(view->getHorizontalBar()->getFrame(), URect(30, 128, 173, 146));
    EXPECT_EQ(view->getVerticalBar()->getFrame(), URect(178, 16, 196, 118));

    // Growing the view stretches client and bars and refits the bars.
    view->setFrame(URect(10, 10, 310, 160), true);
    EXPECT_EQ(view->getClient()->getFrame(), URect(0, 16, 278, 128));
    // The view grew by 100, so the bar ends at 278 - 5 = 273: the margin survives the new layout.
    // The page size follows the client's new width.
    EXPECT_EQ(view->getHorizontalBar()->getFrame().right, 273);
    EXPECT_EQ(view->getHorizontalBar()->getPageSize(), 278);

    // A corner box alone shortens the single bar.
    UScrollView* single = scroller(URect(0, 0, 100, 100),
                                   UScrollView::kVerticalBar | UScrollView::kCornerBox, 50, 500);
    // The bar gives up 18 pixels for the corner, 100 - 18 = 82, but the client beside it keeps the
    // full height.
    EXPECT_EQ(single->getVerticalBar()->getFrame(), URect(82, 0, 100, 82));
    EXPECT_EQ(single->getClient()->getFrame(), URect(0, 0, 82, 100));
}

TEST_F(ScrollViewTest, HeadersAndStepsRefuseWhatTheStyleLacks)
{
    UScrollView* plain = scroller(URect(0, 0, 200, 200), UScrollView::kVerticalBar, 100, 1000);
    UView* header = new UView(URect(0, 0, 200, 16), "header");
    EXPECT_FALSE(plain->setHeader(header));
    EXPECT_EQ(plain->getHeader(), nullptr);
    // A refused header still belongs to the caller, who has to release it. Where a header is
    // accepted, in the test further down, the test does not release it.
    header->release();

    for (int direction : {0, 3, -3, 1, -1})
        EXPECT_FALSE(plain->scrollByPage(direction)) << direction;
    // Direction 2 goes forward and -2 back along the vertical bar. 1 and -1 are horizontal and
    // fail above for want of that bar, while 0 and 3 name no direction. From 0 a page leads to
    // 180, a line of 40 back to 140, and a page back would be -40, so it stops at 0.
    EXPECT_TRUE(plain->scrollByPage(2));
    EXPECT_EQ(plain->getVerticalPosition(), 180);
    EXPECT_TRUE(plain->scrollByLine(-2));
    EXPECT_EQ(plain->getVerticalPosition(), 140);
    EXPECT_TRUE(plain->scrollByPage(-2));
    EXPECT_EQ(plain->getVerticalPosition(), 0);  // clamped at the start
    // What a viewer inside asks through its scroll host pages the same way.
    UScrollHost* host = plain;
    EXPECT_FALSE(host->scrollPage(1));
    EXPECT_TRUE(host->scrollPage(2));
    EXPECT_EQ(plain->getVerticalPosition(), 180);
}

TEST_F(ScrollViewTest, AUnitPositionMovesTheContentByWholeSteps)
{
    UScrollView* view = scroller(URect(0, 0, 200, 100), UScrollView::kHorizontalBar, 1000, 50);
    view->setScrollUnits(40, -1);
    view->setHorizontalPosition(3);
    // Setting a position changes the value at once, but the content is moved by a deferred
    // notification. Without the flush its frame would still be the old one.
    flushDeferred();
    EXPECT_EQ(content_->getFrame().left, -120);
    // 3 steps is 120 pixels; a position of 120 steps is not "unchanged".
    view->getHorizontalValue()->setMax(200);
    // The position went from 3 steps, or 120 pixels, to 120 steps, or 4800 pixels. Comparing the
    // new step count with the old pixel offset would find them equal and move nothing. The maximum
    // was raised first because the fitted one is only 20.
    view->setHorizontalPosition(120);
    flushDeferred();
    EXPECT_EQ(content_->getFrame().left, -4800);
}

TEST_F(ScrollViewTest, ANearScrollCopiesThePixelsAndAJumpRedrawsTheClientWhole)
{
    // The shared bitmap is made before the first paint, so that it is there for the view's drawing
    // in this test.
    ASSERT_TRUE(UOffscreen::createSharedBitmap());
    UScrollView* view = scroller(URect(10, 10, 210, 160), UScrollView::kHorizontalBar, 1200, 132);
    // The first paint must be complete, since a near scroll reuses the pixels already on the
    // screen. Its rectangles are then cleared from the list.
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(showsBoardAt(view, 0, 0));

    content_->drawn.clear();
    // Of the 200 pixels across, 170 can be copied, and only the 30 that come into view need
    // drawing.
    view->setHorizontalPosition(30);
    flushDeferred();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(content_->getFrame().left, -30);
    EXPECT_TRUE(showsBoardAt(view, 30, 0));
    ASSERT_FALSE(content_->drawn.empty());
    for (const URect& r : content_->drawn)
        EXPECT_LE(r.width(), 30) << "only the uncovered strip is drawn";

    content_->drawn.clear();
    // A jump of 500 pixels is wider than the client, so no old pixel can be used again. The board
    // is asked once for the whole visible part, x 530 to 730 in content coordinates.
    view->setHorizontalPosition(530);
    flushDeferred();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(showsBoardAt(view, 530, 0));
    ASSERT_EQ(content_->drawn.size(), 1u);
    EXPECT_EQ(content_->drawn[0], URect(530, 0, 730, 132));
    UOffscreen::destroySharedBitmap();
}

TEST_F(ScrollViewTest, TheWheelMovesTheVerticalPositionByAFifthOfTheClient)
{
    UScrollView* view = scroller(URect(10, 10, 110, 260), UScrollView::kVerticalBar, 82, 2000);
    view->setVerticalPosition(100);
    flushDeferred();
    rest_cursor(screenOf(view->getClient(), 40, 40));
    plat::win::set_focus(host_->getHWND());  // the wheel goes to the focus window
    // The client is 250 pixels high, so one notch of 120 moves by 50, from 100 to 50. The later
    // -240 is two notches the other way, from 50 to 150.
    plat::win::script_wheel(soon(1), 120);  // one notch away from the user
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(view->getVerticalPosition(), 50);
    plat::win::script_wheel(soon(1), -240);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(view->getVerticalPosition(), 150);
    flushDeferred();
    // Checked before the second view is made, because that replaces content_.
    EXPECT_EQ(content_->getFrame().top, -150);

    // Without a vertical bar the wheel scrolls sideways.
    UScrollView* wide = scroller(URect(150, 10, 350, 110), UScrollView::kHorizontalBar, 2000, 82);
    wide->setHorizontalPosition(100);
    FMessage wheel("Wheel");
    // The message goes straight to the view, with the distance in notches. One notch is a fifth of
    // the 200 pixel width, so the position drops from 100 to 60. The result is 1 for a handled
    // message and 0 for an unknown one.
    wheel.addInt("Distance", 1);
    EXPECT_EQ(wide->handleMessage(wheel), 1);
    EXPECT_EQ(wide->getHorizontalPosition(), 60);
    FMessage other("Other");
    EXPECT_EQ(wide->handleMessage(other), 0);
}

TEST_F(ScrollViewTest, TheMiddleButtonDragsTheContentByHand)
{
    UScrollView* view = scroller(URect(10, 10, 210, 210),
                                 UScrollView::kHorizontalBar | UScrollView::kVerticalBar, 1000, 1000);
    view->setHorizontalPosition(100);
    view->setVerticalPosition(100);
    flushDeferred();
    const uint32_t t = soon(5);
    plat::win::script_move(t, screenOf(view, 100, 100));
    // The button goes down at (100, 100) and the last move is to (60, 70). The content follows the
    // hand 40 pixels left and 30 up, so the positions grow to 140 and 130. The stop at (80, 90)
    // must not be counted twice.
    plat::win::script_button(t + 5, 3, true);
    plat::win::script_move(t + 20, screenOf(view, 80, 90));
    plat::win::script_move(t + 30, screenOf(view, 60, 70));
    plat::win::script_button(t + 40, 3, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(view->getHorizontalPosition(), 140);
    EXPECT_EQ(view->getVerticalPosition(), 130);
    flushDeferred();
    EXPECT_EQ(content_->getFrame().left, -140);
    EXPECT_EQ(content_->getFrame().top, -130);

    // The left button goes to the content instead.
    const uint32_t u = soon(5);
    plat::win::script_click(u, screenOf(view, 100, 100));
    plat::win::script_move(u + 30, screenOf(view, 50, 50));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(view->getHorizontalPosition(), 140);
}

TEST_F(ScrollViewTest, AHeaderFollowsHorizontalScrollingWithItsStyle)
{
    UScrollView* view = scroller(URect(10, 10, 210, 210),
                                 UScrollView::kHorizontalBar | UScrollView::kHeaderStrip |
                                     UScrollView::kHeaderFollows,
                                 1000, 100);
    auto* header = new UView(URect(0, 0, 1000, 16), "header");
    ASSERT_TRUE(view->setHeader(header));
    view->setHorizontalPosition(70);
    flushDeferred();
    // Only the left edge follows the position while the right one stays at 1000, so the header is
    // 1070 pixels wide here and 1020 after the next scroll. The edge is set from the position
    // itself and does not add up over several scrolls.
    EXPECT_EQ(header->getFrame(), URect(-70, 0, 1000, 16));
    view->setHorizontalPosition(20);
    flushDeferred();
    EXPECT_EQ(header->getFrame(), URect(-20, 0, 1000, 16));
}

TEST_F(ScrollViewTest, AReplacedValueNoLongerMovesTheContent)
{
    UScrollView* view = scroller(URect(10, 10, 210, 210), UScrollView::kVerticalBar, 100, 1000);
    UIntValue* old = view->getVerticalValue();
    // Keeps the old value alive after the view has let go of it, so the test can still change it.
    old->addRef();
    auto* shared = new UIntValue(0, 0);
    view->setVerticalValue(shared);
    EXPECT_EQ(view->getVerticalBar()->getValue(), shared);
    EXPECT_EQ(shared->getMax(), 800);  // refitted on the new value
    // Both the range and the value of the old object change, and neither may reach the content,
    // whose top stays at 0.
    old->setMax(500);
    old->setValue(300);
    flushDeferred();
    EXPECT_EQ(content_->getFrame().top, 0);
    shared->setValue(250);
    flushDeferred();
    EXPECT_EQ(content_->getFrame().top, -250);
    // The test's own reference from creating the value; the view goes on using the value until
    // then.
    shared->release();
    old->release();
}

TEST_F(ScrollViewTest, ADragNearTheClientEdgeScrollsAfterTheDelay)
{
    UScrollView* view = scroller(URect(10, 10, 210, 210),
                                 UScrollView::kHorizontalBar | UScrollView::kVerticalBar, 1000, 1000);
    view->setHorizontalPosition(100);
    view->setVerticalPosition(100);
    flushDeferred();
    // The scroller works as a timer: the first check near an edge only arms it, and later checks
    // say yes once the delay has passed.
    UScroller scroller;
    scroller.reset();
    UScrollClient* client = view->getClient();

    rest_cursor(screenOf(client, 4, 80));  // 4 pixels right of the left edge
    EXPECT_FALSE(scroller.shouldScroll(content_));
    EXPECT_NE(scroller.getNextTime(), UScroller::kNotArmed);
    // The scroller was given only the content and found the scroll view around it.
    EXPECT_EQ(scroller.getView(), view);
    plat::sleep_ms(250);
    EXPECT_FALSE(scroller.shouldScroll(content_));
    // A check after 250 ms still says no and one after another 60 ms says yes, so the delay must
    // lie between these two.
    plat::sleep_ms(60);
    ASSERT_TRUE(scroller.shouldScroll(content_));
    // The speed is the depth inside a margin of 10 pixels: 4 - 10 = -6. The vertical position 80
    // is in neither margin, so that part is 0.
    EXPECT_EQ(scroller.getDx(), -6);
    EXPECT_EQ(scroller.getDy(), 0);
    scroller.scroll();
    EXPECT_EQ(view->getHorizontalPosition(), 94);
    EXPECT_EQ(content_->getFrame().left, -94);  // delivered at once

    rest_cursor(screenOf(client, -6, 80));
    // The delay has already passed and the cursor is still near the edge, so no new wait is
    // needed. Outside the client the speed keeps growing: -6 - 10 = -16.
    ASSERT_TRUE(scroller.shouldScroll(content_));
    EXPECT_EQ(scroller.getDx(), -16);
    // The client is 200 - 18 = 182 pixels each way, so the far margin starts at 172. The cursor at
    // (180, 183) gives 180 - 172 = 8 and 183 - 172 = 11, and both directions scroll together.
    rest_cursor(screenOf(client, client->getWidth() - 2, client->getHeight() + 1));
    ASSERT_TRUE(scroller.shouldScroll(content_));
    EXPECT_EQ(scroller.getDx(), 8);
    EXPECT_EQ(scroller.getDy(), 11);

    // Leaving the margin disarms the timer.
    rest_cursor(screenOf(client, 80, 80));
    EXPECT_FALSE(scroller.shouldScroll(content_));
    EXPECT_EQ(scroller.getNextTime(), UScroller::kNotArmed);

    // A view that is wholly visible needs no scrolling.
    auto* small = new UView(URect(150, 150, 160, 160), "small");
    content_->addSubview(small);
    // With the content at positions 94 and 100, the small view appears at (56, 50) to (66, 60),
    // well inside the client. The cursor is back in the margin that made the content scroll.
    rest_cursor(screenOf(client, 4, 80));
    EXPECT_FALSE(scroller.shouldScroll(small));
}

}  // namespace
}  // namespace controltest
