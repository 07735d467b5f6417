/*
 * Checks the view tree: coordinate conversion, visibility, hit testing, drawing, layout, focus and
 * ownership. The fixtures build small trees under a test window that records the rectangles it is
 * asked to invalidate or validate, while logging views write what happens to them into a shared
 * log. A parent keeps its subviews in a list that is drawn from first to last and searched for a
 * press from last to first, which explains many of the expected orders. Tests often clear the
 * records between steps so that a check sees one action only.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/ui/tests/view_test_support.h"
#include "framework/ui/views/view.h"

namespace {

using Log = std::vector<std::string>;

// Rectangles are compared as "left,top,right,bottom" text, so that a failing check shows the
// actual numbers.
std::string str(const URect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

std::vector<std::string> strs(const std::vector<URect>& rects)
{
    std::vector<std::string> out;
    for (const URect& r : rects)
        out.push_back(str(r));
    return out;
}

// window 0,0,400,300 > outer (bordered) 10,20,210,220 > inner 5,6,105,86 > leaf 7,8,47,28
struct ThreeLevels : ::testing::Test {
    // The second argument is where the window lies on the screen; screen coordinates are window
    // coordinates plus 100,200.
    TestWindow window{URect(0, 0, 400, 300), UPoint(100, 200)};
    BorderedView* outer = new BorderedView(URect(10, 20, 210, 220), "outer");
    UView* inner = new UView(URect(5, 6, 105, 86), "inner");
    UView* leaf = new UView(URect(7, 8, 47, 28), "leaf");

    ThreeLevels()
    {
        window.addSubview(outer);
        outer->addSubview(inner);
        inner->addSubview(leaf);
    }
};

// Bounds start at 0,0 whatever the frame's position, so 10,10,110,60 gives 100 by 50. Being
// visible is the view's own flag, while being shown also needs a window. A view made without a
// frame starts invisible, empty and unnamed.
TEST(View, ConstructorsGiveVisibleViewWithLocalBoundsButNotShownAlone)
{
    UView view(URect(10, 10, 110, 60), "v");
    EXPECT_EQ(str(view.getBounds()), "0,0,100,50");
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.isShown());
    UView empty;
    EXPECT_FALSE(empty.isVisible());
    EXPECT_TRUE(empty.getFrame().isEmpty());
    EXPECT_EQ(empty.getName().length(), 0);
}

TEST_F(ThreeLevels, ConvertsPointsAcrossTheLevels)
{
    // The leaf's content origin in the window: 10+2 + 5 + 7, 20+3 + 6 + 8.
    UPoint origin(0, 0);
    EXPECT_EQ(leaf->getWindowOffset(origin), UPoint(24, 37));

    // The converters change the point they are given and also return it, so each call starts from
    // the previous result and the inverse brings back 1,2. With the offset 24,37 this gives 25,39
    // in the window and, with 100,200 added, 125,239 on the screen.
    UPoint p(1, 2);
    EXPECT_EQ(leaf->localToWindow(p), UPoint(25, 39));
    EXPECT_EQ(leaf->windowToLocal(p), UPoint(1, 2));
    EXPECT_EQ(leaf->localToScreen(p), UPoint(125, 239));
    EXPECT_EQ(leaf->screenToLocal(p), UPoint(1, 2));

    // The bordered view's frame-relative and content coordinates differ by its border.
    UPoint q(0, 0);
    // The frame starts at 10,20 and the content, behind a border of 2 and 3, at 12,23. The
    // parent's point 10,20 is therefore 0,0 to the frame but -2,-3 to the content.
    EXPECT_EQ(outer->frameToWindow(q), UPoint(10, 20));
    EXPECT_EQ(outer->windowToFrame(q), UPoint(0, 0));
    UPoint r(10, 20);
    EXPECT_EQ(outer->parentToLocal(r), UPoint(-2, -3));
    EXPECT_EQ(outer->localToParent(r), UPoint(10, 20));
    EXPECT_EQ(outer->parentToFrame(r), UPoint(0, 0));
    EXPECT_EQ(outer->frameToParent(r), UPoint(10, 20));
    UPoint s(0, 0);
    EXPECT_EQ(outer->frameToScreen(s), UPoint(110, 220));
    EXPECT_EQ(outer->screenToFrame(s), UPoint(0, 0));
}

TEST_F(ThreeLevels, VisibleRectIsCutByEveryAncestor)
{
    // The leaf reaches past the right edge of its parent: inner is 100 wide, leaf 7..47.
    leaf->setFrame(URect(80, 8, 140, 28), false);
    URect visible;
    EXPECT_TRUE(leaf->getVisibleRect(visible));
    // The result is in the leaf's own coordinates: of its 60 pixels, 80 to 100 lie inside the
    // parent. The visible frame below is the same because this view has no border.
    EXPECT_EQ(str(visible), "0,0,20,20");
    URect visibleFrame;
    EXPECT_TRUE(leaf->getVisibleFrame(visibleFrame));
    EXPECT_EQ(str(visibleFrame), "0,0,20,20");

    // A view moved outside its parent altogether is not visible.
    leaf->setFrame(URect(200, 8, 240, 28), false);
    EXPECT_FALSE(leaf->getVisibleRect(visible));
}

TEST_F(ThreeLevels, InvalidationReachesTheWindowInItsCoordinates)
{
    window.invalidated.clear();
    EXPECT_TRUE(leaf->invalidate(URect(0, 0, 10, 10)));
    // The local rectangle is shifted by the leaf's offset 24,37 on its way up.
    ASSERT_EQ(window.invalidated.size(), 1u);
    EXPECT_EQ(str(window.invalidated[0]), "24,37,34,47");

    // Clipped to the visible part first.
    window.invalidated.clear();
    leaf->invalidate(URect(-100, -100, 500, 500));
    // The request is first cut to the leaf's 40 by 20 content, then shifted by 24,37.
    EXPECT_EQ(str(window.invalidated[0]), "24,37,64,57");

    window.invalidated.clear();
    leaf->validate(URect(0, 0, 1, 1));
    EXPECT_EQ(strs(window.validated), std::vector<std::string>{"24,37,25,38"});

    // Without a window there is nobody to pass the rectangle to, and the result is false.
    UView detached(URect(0, 0, 10, 10), "d");
    EXPECT_FALSE(detached.invalidate(URect(0, 0, 5, 5)));
    EXPECT_FALSE(detached.validate(URect(0, 0, 5, 5)));
}

// Hiding a parent does not touch the flag of its subviews. The leaf stays visible but is not
// shown, and appears again as soon as the parent does.
TEST_F(ThreeLevels, ShownOnlyWhenTheWholeChainIsVisible)
{
    EXPECT_TRUE(leaf->isShown());
    inner->hide();
    EXPECT_FALSE(leaf->isShown());
    EXPECT_TRUE(leaf->isVisible());
    inner->show();
    EXPECT_TRUE(leaf->isShown());
}

// window > A 0,0,50,50 (holding A1 10,10,20,20), B 30,30,80,80, hidden H 0,0,100,100 on top
struct Overlap : ::testing::Test {
    // The views keep a pointer to this log, so it is declared before the window that owns them and
    // is destroyed after it.
    Log log;
    TestWindow window{URect(0, 0, 200, 200)};
    LoggingView* a = new LoggingView(URect(0, 0, 50, 50), "A", &log);
    LoggingView* a1 = new LoggingView(URect(10, 10, 20, 20), "A1", &log);
    LoggingView* b = new LoggingView(URect(30, 30, 80, 80), "B", &log);
    LoggingView* h = new LoggingView(URect(0, 0, 100, 100), "H", &log);

    Overlap()
    {
        window.addSubview(a);
        a->addSubview(a1);
        window.addSubview(b);
        // Added last, so it would be found first over most of the tested points if it were not
        // hidden.
        window.addSubview(h);
        h->hide();
    }
};

TEST_F(Overlap, HitTestingGoesFrontToBackAndSkipsHiddenViews)
{
    // The right and bottom edges count as inside: 80,80 still hits B, whose frame ends there, and
    // 81,81 does not. A deep search goes on into the subviews of the view it hits, so 15,15 yields
    // A1 instead of A. When no subview is hit, the window itself is returned.
    struct Case {
        UPoint point;
        bool deep;
        const char* expected;
    } cases[] = {
        {UPoint(40, 40), false, "B"},       // overlap: B is in front
        {UPoint(15, 15), false, "A"},
        {UPoint(15, 15), true, "A1"},
        {UPoint(50, 50), true, "B"},        // edges belong to the content
        {UPoint(29, 29), true, "A"},
        {UPoint(90, 90), true, "window"},   // only under the hidden view
        {UPoint(80, 80), false, "B"},
        {UPoint(81, 81), false, "window"},
    };
    for (const Case& c : cases) {
        UView* found = window.findSubviewAt(c.point, c.deep);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->getName().getText(), c.expected)
            << c.point.x << "," << c.point.y << " deep " << c.deep;
    }
    // The enabled flag plays no part in hit testing.
    b->setEnabled(false);
    EXPECT_EQ(window.findSubviewAt(UPoint(40, 40), false), b);
}

// The press is offered to the views under the point from front to back until one takes it. A1
// covers 10 to 20 only and is not asked at 40,40.
TEST_F(Overlap, PressGoesToTheFrontViewFirstAndOnWhenItDeclines)
{
    EXPECT_FALSE(window.mouseDown(UPoint(40, 40)));
    EXPECT_EQ(log, (Log{"B.down", "A.down"}));
    EXPECT_EQ(a->lastPoint, UPoint(40, 40));
    // Each view receives the point in its own coordinates: B starts at 30,30, so 40,40 becomes
    // 10,10.
    EXPECT_EQ(b->lastPoint, UPoint(10, 10));

    log.clear();
    b->handlesPress = true;
    EXPECT_TRUE(window.mouseDown(UPoint(40, 40)));
    EXPECT_EQ(log, (Log{"B.down"}));

    // After bringToFront B is first in the list: drawn first, pressed last.
    log.clear();
    EXPECT_TRUE(window.bringToFront(b));
    EXPECT_EQ(window.getFirstSubview(), b);
    a->handlesPress = true;
    EXPECT_TRUE(window.mouseDown(UPoint(40, 40)));
    EXPECT_EQ(log, (Log{"A.down"}));

    // A disabled view gets no press, and a disabled parent passes none on.
    log.clear();
    a->setEnabled(false);
    EXPECT_TRUE(window.mouseDown(UPoint(40, 40)));
    EXPECT_EQ(log, (Log{"B.down"}));
    window.setEnabled(false);
    log.clear();
    EXPECT_FALSE(window.mouseDown(UPoint(40, 40)));
    EXPECT_TRUE(log.empty());
}

// Two views of the same size lie on top of each other, the front one with a border of 2 and 3
// pixels. A press at 1,1 hits that border, so the probe inside is not asked. By default the
// bordered view lets the press go on to the view below.
TEST(View, PressOnTheFrameOutsideTheContentAsksFrameClicked)
{
    Log log;
    TestWindow window(URect(0, 0, 200, 200));
    auto* below = new LoggingView(URect(0, 0, 100, 100), "below", &log);
    below->handlesPress = true;
    auto* bordered = new BorderedView(URect(0, 0, 100, 100), "bordered");
    auto* probe = new LoggingView(URect(0, 0, 100, 100), "probe", &log);
    window.addSubview(below);
    window.addSubview(bordered);
    bordered->addSubview(probe);

    // 1,1 is in the bordered view's frame but left of and above its content area.
    EXPECT_TRUE(window.mouseDown(UPoint(1, 1)));
    EXPECT_EQ(log, (Log{"below.down"}));

    // A view that declines frame clicks stops the press: nothing below gets it.
    struct StoppingBorder : BorderedView {
        using BorderedView::BorderedView;
        bool frameClicked(const UPoint&) override { return false; }
    };
    log.clear();
    window.addSubview(new StoppingBorder(URect(0, 0, 100, 100), "stopper"));
    EXPECT_FALSE(window.mouseDown(UPoint(1, 1)));
    EXPECT_TRUE(log.empty());
}

// The list is painted from its start, a parent before its subviews, so later views cover earlier
// ones. Views that the given rectangle does not touch are left out, as is the hidden H.
TEST_F(Overlap, DrawingPaintsBackToFrontAndSkipsInvisibleViews)
{
    EXPECT_TRUE(window.draw(URect(0, 0, 200, 200)));
    EXPECT_EQ(log, (Log{"A.draw", "A1.draw", "B.draw"}));

    log.clear();
    window.draw(URect(60, 60, 70, 70));  // only B is touched
    EXPECT_EQ(log, (Log{"B.draw"}));

    // A view without subviews draws nothing of its own.
    EXPECT_FALSE(b->draw(URect(0, 0, 10, 10)));
}

TEST_F(Overlap, RefreshWithDeferredDrawingOnlyInvalidates)
{
    log.clear();
    b->setDeferredDraw(true);
    window.invalidated.clear();
    // With deferred drawing the rectangle is only reported to the window, shifted by B's position
    // 30,30; no draw call may show up in the log.
    EXPECT_TRUE(b->refresh(URect(0, 0, 10, 10)));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(strs(window.invalidated), std::vector<std::string>{"30,30,40,40"});

    // Without it the subviews are drawn at once.
    a->refresh(URect(0, 0, 50, 50));
    // A's own draw is not logged: refresh paints the subviews it contains, here only A1.
    EXPECT_EQ(log, (Log{"A1.draw"}));
}

// Growing from 100 by 50 to 120 by 70 uncovers a right strip over the full new height and a bottom
// strip that stops at the old width, so the two do not overlap.
TEST(View, GrowingAFrameInvalidatesTheNewStrips)
{
    TestWindow window(URect(0, 0, 300, 300));
    auto* view = new UView(URect(0, 0, 100, 50), "v");
    window.addSubview(view);
    window.invalidated.clear();
    view->setFrame(URect(0, 0, 120, 70), true);
    EXPECT_EQ(strs(window.invalidated), (std::vector<std::string>{"100,0,120,70", "0,50,100,70"}));

    // Shrinking: the strips given up, each widened by the border (here 2 and 3 pixels).
    auto* bordered = new BorderedView(URect(0, 100, 100, 150), "b");
    window.addSubview(bordered);
    window.invalidated.clear();
    bordered->setFrame(URect(0, 100, 80, 140), true);
    // The right strip starts at 80 - 2 = 78 and spans the old height; the bottom strip starts at
    // 140 - 3 = 137. The widening is needed because the border that moved inwards has to be
    // painted in its new place.
    EXPECT_EQ(strs(window.invalidated), (std::vector<std::string>{"78,100,100,150", "0,137,80,150"}));

    // Moving invalidates old and new frame.
    window.invalidated.clear();
    view->setFrame(URect(5, 5, 125, 75), true);
    EXPECT_EQ(strs(window.invalidated), (std::vector<std::string>{"0,0,120,70", "5,5,125,75"}));

    // Without redraw nothing is invalidated.
    window.invalidated.clear();
    view->setFrame(URect(5, 5, 10, 10), false);
    EXPECT_TRUE(window.invalidated.empty());
}

// An unchanged frame causes no calls, and a new size alone only resized. Moving the corner calls
// resized too, even with the size kept at 20 by 20, and then moved. The child gets moved although
// its own frame is unchanged, because its place in the window is different.
TEST(View, SetFrameCallsMovedOnlyWhenTheCornerMoves)
{
    Log log;
    UView root(URect(0, 0, 100, 100), "root");
    auto* view = new LoggingView(URect(0, 0, 10, 10), "v", &log);
    auto* child = new LoggingView(URect(0, 0, 5, 5), "c", &log);
    root.addSubview(view);
    view->addSubview(child);
    log.clear();
    view->setFrame(URect(0, 0, 10, 10), true);
    EXPECT_TRUE(log.empty());
    view->setFrame(URect(0, 0, 20, 20), true);
    EXPECT_EQ(log, (Log{"v.resized"}));
    log.clear();
    view->setFrame(URect(1, 0, 21, 20), true);
    EXPECT_EQ(log, (Log{"v.resized", "v.moved", "c.moved"}));
}

TEST(View, LayoutFollowsTheSizingRules)
{
    // 0x100 and 0x400 tie the left and right edges, 0x200 and 0x800 the top and bottom. The far
    // edge alone shifts the child by the growth, 20 across or 10 down; near and far together
    // stretch it. So 0x0E00 shifts horizontally and stretches vertically: 10,10,30,30 becomes
    // 30,10,50,40.
    struct Case {
        int16_t sizing;
        const char* expected;  // the child's frame after the parent grew by 20, 10
    } cases[] = {
        {0x0000, "10,10,30,30"},   // anchored at the left and top
        {0x0100, "10,10,30,30"},   // keep-left alone has no effect
        {0x0400, "30,10,50,30"},   // moves with the right edge
        {0x0500, "10,10,50,30"},   // stretches horizontally
        {0x0800, "10,20,30,40"},
        {0x0A00, "10,10,30,40"},
        {0x0C00, "30,20,50,40"},
        {0x0E00, "30,10,50,40"},
        {0x0700, "10,10,50,30"},
        {0x0F00, "10,10,50,40"},
        {0x0B00, "10,10,30,40"},
    };
    for (const Case& c : cases) {
        UView parent(URect(0, 0, 100, 100), "parent");
        auto* child = new UView(URect(10, 10, 30, 30), "child");
        child->setSizing(c.sizing);
        parent.addSubview(child);
        parent.setFrame(URect(0, 0, 120, 110), false);
        EXPECT_EQ(str(child->getFrame()), c.expected) << std::hex << c.sizing;
        EXPECT_EQ(child->getSizing(), uint32_t(uint16_t(c.sizing)));
    }
}

// Passing a resize on tells a view that its parent changed even when its own frame stays the same.
// That is a call to resized and not a new size, so views further down have no growth to follow.
TEST(View, PassResizeReachesGrandchildrenOnlyWhenSet)
{
    for (bool pass : {true, false}) {
        UView parent(URect(0, 0, 100, 100), "parent");
        auto* middle = new UView(URect(0, 0, 50, 50), "middle");
        auto* grandchild = new UView(URect(0, 0, 10, 10), "gc");
        // Would shift the grandchild to the right if its parent, the middle view, had grown.
        grandchild->setSizing(0x400);
        middle->setPassResize(pass);
        parent.addSubview(middle);
        middle->addSubview(grandchild);
        parent.setFrame(URect(0, 0, 150, 100), false);
        // The middle view's own size did not change, so its subviews see no difference either.
        EXPECT_EQ(str(middle->getFrame()), "0,0,50,50");
        EXPECT_EQ(str(grandchild->getFrame()), "0,0,10,10");
    }

    Log log;
    UView parent(URect(0, 0, 100, 100), "parent");
    auto* with = new LoggingView(URect(0, 0, 50, 50), "with", &log);
    auto* without = new LoggingView(URect(0, 0, 50, 50), "without", &log);
    with->setPassResize(true);
    parent.addSubview(with);
    parent.addSubview(without);
    parent.setFrame(URect(0, 0, 150, 100), false);
    // Both views keep their frames, but only the one that passes resizes on is told.
    EXPECT_EQ(log, (Log{"with.resized"}));

    // No layout: nothing moves.
    UView fixed(URect(0, 0, 100, 100), "fixed");
    auto* follower = new UView(URect(10, 10, 20, 20), "f");
    follower->setSizing(0xC00);
    fixed.addSubview(follower);
    // With the layout on, sizing 0xC00 would have shifted the follower by 100,100.
    fixed.setNoLayout(true);
    fixed.setFrame(URect(0, 0, 200, 200), false);
    EXPECT_EQ(str(follower->getFrame()), "10,10,20,20");
}

// The sizing shares one word with the other flags. Setting it replaces everything above the low
// byte, so 0x0C00 followed by 0x0300 leaves 0x0305 and not 0x0F05, and the flags in the low byte,
// 0x05 here, survive.
TEST(View, SetSizingKeepsOnlyTheLowByte)
{
    UView view(URect(0, 0, 10, 10), "v");
    view.setWantsFocus(true);
    view.setSizing(0x0C00);
    view.setSizing(0x0300);
    EXPECT_EQ(view.getFlags(), 0x0305u);
    view.setSizing(int16_t(-256));  // 0xFF00 widened with its sign
    EXPECT_EQ(view.getFlags(), 0xFFFFFF05u);
}

// window > A (A1), B (B1): every view wants the focus.
struct FocusTree : ::testing::Test {
    // Declared before the window and so destroyed after it: the views may still need the
    // controller while they are being destroyed, to be dropped as focus or hover view.
    UController controller;
    Log log;
    TestWindow window{URect(0, 0, 200, 200)};
    LoggingView* a = new LoggingView(URect(0, 0, 50, 50), "A", &log);
    LoggingView* a1 = new LoggingView(URect(0, 0, 10, 10), "A1", &log);
    LoggingView* b = new LoggingView(URect(60, 0, 110, 50), "B", &log);
    LoggingView* b1 = new LoggingView(URect(0, 0, 10, 10), "B1", &log);

    FocusTree()
    {
        window.addSubview(a);
        a->addSubview(a1);
        window.addSubview(b);
        b->addSubview(b1);
        for (UView* v : {static_cast<UView*>(a), static_cast<UView*>(a1),
                         static_cast<UView*>(b), static_cast<UView*>(b1)})
            v->setWantsFocus(true);
    }

    // Returns false so that the search goes on and visits all the views it would visit; true would
    // stop it at the first one.
    static bool record(UView* view, void* value)
    {
        static_cast<Log*>(value)->push_back(view->getName().getText());
        return false;
    }
};

// Searching backward reverses the siblings but still visits a subtree before its root, giving B1,
// B, A1, A. Starting after a view continues the same sequence behind it: after A1 come A, B1 and
// B.
TEST_F(FocusTree, DeepSearchesVisitSubtreesBeforeTheirRoot)
{
    Log order;
    EXPECT_EQ(window.findDeep(&record, &order), nullptr);
    EXPECT_EQ(order, (Log{"A1", "A", "B1", "B"}));
    order.clear();
    window.findDeepBackward(&record, &order);
    EXPECT_EQ(order, (Log{"B1", "B", "A1", "A"}));
    order.clear();
    window.findDeepAfter(&record, &order, a1);
    EXPECT_EQ(order, (Log{"A", "B1", "B"}));
    order.clear();
    window.findDeepAfter(&record, &order, a);  // A and its subtree are skipped
    EXPECT_EQ(order, (Log{"B1", "B"}));
    order.clear();
    // B's own subtree is skipped along with B, so B1 does not appear.
    window.findDeepBefore(&record, &order, b);
    EXPECT_EQ(order, (Log{"A1", "A"}));

    EXPECT_EQ(window.firstFocusable(), a1);
    EXPECT_EQ(window.lastFocusable(), b1);
    EXPECT_EQ(window.findDeepAfter(&UView::canTakeFocus, nullptr, a1), a);
    EXPECT_EQ(window.findDeepBefore(&UView::canTakeFocus, nullptr, b1), b);
    // The second argument is passed to the test function unchanged; here it is the view to compare
    // with.
    EXPECT_EQ(window.findDeep(&UView::isSameView, b1), b1);

    // Hidden or scrolled-out views cannot take the focus.
    a1->hide();
    b->setFrame(URect(500, 0, 550, 50), false);
    EXPECT_EQ(window.firstFocusable(), a);
    EXPECT_EQ(window.lastFocusable(), a);
}

// These searches look at direct subviews only, so they answer A and B, never A1 or B1. The ends of
// the list, and a view without subviews, give null.
TEST_F(FocusTree, DirectSearchesAndNeighbours)
{
    EXPECT_EQ(window.findSubview(&UView::canTakeFocus, nullptr), a);
    EXPECT_EQ(window.findSubviewBackward(&UView::canTakeFocus, nullptr), b);
    EXPECT_EQ(window.findSubviewAfter(&UView::canTakeFocus, nullptr, a), b);
    EXPECT_EQ(window.findSubviewBefore(&UView::canTakeFocus, nullptr, a), nullptr);
    EXPECT_EQ(window.subviewAfter(a), b);
    EXPECT_EQ(window.subviewAfter(b), nullptr);
    EXPECT_EQ(window.subviewBefore(b), a);
    EXPECT_EQ(window.subviewAfter(a1), nullptr);  // not a direct subview
    EXPECT_EQ(a1->findSubview(&UView::canTakeFocus, nullptr), nullptr);
}

TEST_F(FocusTree, LeftPressMovesTheFocus)
{
    a1->handlesPress = true;
    b1->handlesPress = true;
    // mouseDown carries only a point, so the view learns from the controller which button is
    // pressed. This has to be set before the press.
    controller.setMessageButtons(1);
    window.mouseDown(UPoint(5, 5));
    EXPECT_EQ(controller.getFocusView(), a1);
    EXPECT_TRUE(a1->isFocusView());
    // A wants the focus too and is pressed before A1 (outer first): it gains the focus and
    // loses it to A1 when the press reaches A1.
    EXPECT_EQ(log, (Log{"A.gained", "A.down", "A.lost", "A1.gained", "A1.down"}));

    log.clear();
    window.mouseDown(UPoint(65, 5));
    EXPECT_EQ(controller.getFocusView(), b1);
    // The focus went from A1 to B and only then to B1, so the previous view is B and not A1.
    EXPECT_EQ(controller.getPreviousFocusView(), b);

    // A right press leaves the focus where it is.
    log.clear();
    controller.setMessageButtons(4);
    window.mouseDown(UPoint(5, 5));
    EXPECT_EQ(controller.getFocusView(), b1);
    EXPECT_EQ(log, (Log{"A.down", "A1.down"}));
}

// The controller refers to the focus and hover views by pointer. Both must be cleared by the time
// a view is destroyed, or later events would reach a dead object.
TEST_F(FocusTree, DestroyedViewIsForgottenByTheController)
{
    focus_window_of(b1);
    EXPECT_EQ(controller.getFocusView(), b1);
    controller.setHoverView(b1);
    EXPECT_TRUE(b->removeSubview(b1));
    EXPECT_EQ(b1->getParent(), nullptr);
    b1->release();
    EXPECT_EQ(controller.getFocusView(), nullptr);
    EXPECT_EQ(controller.getHoverView(), nullptr);

    // Wanting the focus is not enough: a view outside a window cannot get it, and null is answered
    // with false.
    UView detached(URect(0, 0, 10, 10), "d");
    detached.setWantsFocus(true);
    EXPECT_FALSE(focus_window_of(&detached));
    EXPECT_FALSE(focus_window_of(nullptr));
}

// addSubview takes over the caller's reference, and the parent releases it when it dies.
// removeSubview gives it back, so the kept view survives the end of the block until the test
// releases it.
TEST(View, ParentOwnsItsSubviewsAndRemoveHandsTheReferenceBack)
{
    // Set by the views when they are destroyed. They are declared outside the block so that they
    // can be checked after the parent is gone.
    bool keptDestroyed = false;
    bool ownedDestroyed = false;
    auto* kept = new LoggingView(URect(0, 0, 10, 10), "kept", nullptr, &keptDestroyed);
    {
        UView parent(URect(0, 0, 100, 100), "p");
        parent.addSubview(kept);
        parent.addSubview(new LoggingView(URect(0, 0, 10, 10), "owned", nullptr, &ownedDestroyed));
        EXPECT_EQ(parent.subviewCount(), 2);
        EXPECT_TRUE(parent.removeSubview(kept));
        EXPECT_EQ(parent.subviewCount(), 1);

        // A view that is not a subview is left alone.
        UView other(URect(0, 0, 100, 100), "o");
        auto* foreign = new UView(URect(0, 0, 5, 5), "f");
        other.addSubview(foreign);
        // The result is true although nothing was removed, so it does not tell whether the view
        // was a subview. Its real parent keeps it.
        EXPECT_TRUE(parent.removeSubview(foreign));
        EXPECT_EQ(foreign->getParent(), &other);
        EXPECT_EQ(other.subviewCount(), 1);
    }
    EXPECT_TRUE(ownedDestroyed);
    EXPECT_FALSE(keptDestroyed);
    EXPECT_EQ(kept->getParent(), nullptr);
    kept->release();
    EXPECT_TRUE(keptDestroyed);
}

// A view that never got a subview answers these calls without a list to walk. makeSubviewIterator
// returns null in that case, so a caller must check before using it. findSubviewAt still returns
// the view itself, as no subview is hit.
TEST(View, OperationsWithoutSubviewListAnswerAtOnce)
{
    UView view(URect(0, 0, 10, 10), "v");
    EXPECT_FALSE(view.draw(URect(0, 0, 10, 10)));
    EXPECT_FALSE(view.mouseDown(UPoint(1, 1)));
    EXPECT_FALSE(view.mouseUp(UPoint(1, 1)));
    EXPECT_FALSE(view.propagateToSubviews(true));
    EXPECT_FALSE(view.attachToWindow(nullptr));
    EXPECT_FALSE(view.detachFromWindow(nullptr));
    EXPECT_FALSE(view.removeSubview(&view));
    EXPECT_FALSE(view.bringToFront(&view));
    EXPECT_FALSE(view.addSubview(nullptr));
    EXPECT_EQ(view.findSubviewAt(UPoint(1, 1), true), &view);
    EXPECT_EQ(view.findDeep(&UView::canTakeFocus, nullptr), nullptr);
    EXPECT_EQ(view.makeSubviewIterator(), nullptr);
    EXPECT_EQ(view.getFirstSubview(), nullptr);
}

TEST(View, PrintsNameFlagsFrameAndSubviews)
{
    UView view(URect(1, 2, 3, 4), "top");
    view.setWantsFocus(true);
    std::ostringstream alone;
    print_object(alone, view);
    std::ostringstream frame;
    // The expected frame text comes from the rectangle itself, so this test does not depend on how
    // rectangles are printed.
    URect(1, 2, 3, 4).printOn(frame);
    EXPECT_EQ(alone.str(), "UView - top Visible WantFocus " + frame.str());

    view.addSubview(new UView(URect(0, 0, 1, 1), "sub"));
    std::ostringstream withSub;
    view.printOn(withSub);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the parent's own line.
    EXPECT_EQ(withSub.str().rfind("UView - top Visible WantFocus " + frame.str() + "\n", 0), 0u);
    EXPECT_NE(withSub.str().find("UView - sub Visible"), std::string::npos);
}

// Setting the same state again must not cause another repaint, so the two calls leave one
// rectangle.
TEST(View, HilitingInvalidatesOnlyOnAChange)
{
    TestWindow window(URect(0, 0, 100, 100));
    auto* view = new UView(URect(10, 10, 20, 20), "v");
    window.addSubview(view);
    window.invalidated.clear();
    EXPECT_TRUE(view->setHilited(true));
    EXPECT_TRUE(view->isHilited());
    view->setHilited(true);
    EXPECT_EQ(strs(window.invalidated), std::vector<std::string>{"10,10,20,20"});
}

}  // namespace
