/*
 * Checks which calls a tool tip collection makes on a window as tips are shown, moved and removed.
 * The test window logs each call as text in toolCalls, and the tests compare that log with the
 * expected lines, often clearing it first so that a check covers one step. Most tests use a
 * collection of their own; one goes through the program-wide collection, which views inform by
 * themselves when they move or leave, and has to leave it empty again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/ui/tests/view_test_support.h"
#include "framework/ui/windows/tool_tip_collection.h"

namespace {

using Calls = std::vector<std::string>;

// window > a 0,0,50,50, b 20,20,80,80 (overlapping a, in front of it)
struct ToolTips : ::testing::Test {
    // Declared before the window, so it is destroyed after the window and the views that the
    // window owns.
    UToolTipCollection tips;
    TestWindow window{URect(0, 0, 200, 200)};
    UView* a = new UView(URect(0, 0, 50, 50), "a");
    UView* b = new UView(URect(20, 20, 80, 80), "b");

    ToolTips()
    {
        window.addSubview(a);
        window.addSubview(b);
    }
};

TEST(ToolTipCollectionGlobal, TheProgramCollectionExistsBeforeMainAndStartsEmpty)
{
    ASSERT_NE(gToolTipCollection, nullptr);
    EXPECT_EQ(gToolTipCollection->count(), 0);
    EXPECT_EQ(gToolTipCollection->refCount(), 1);
    EXPECT_TRUE(gToolTipCollection->isKindOf("FShared"));
}

TEST_F(ToolTips, ShowAtRegistersTheFirstAddedTipUnderThePointOnce)
{
    tips.add(a, "tip a");
    tips.add(b, "tip b");
    // Both views lie under 30,30; b is in front, but a's tip was added first.
    EXPECT_TRUE(tips.showAt(&window, UPoint(30, 30)));
    EXPECT_EQ(window.toolCalls, (Calls{"add a tip a"}));
    EXPECT_EQ(tips.currentView(), a);
    // Asking again at the same point must not register the tip a second time, so the count stays
    // at one.
    tips.showAt(&window, UPoint(30, 30));
    EXPECT_EQ(window.toolCalls.size(), 1u);
    // Nothing under the point: nothing registered.
    tips.showAt(&window, UPoint(150, 150));
    EXPECT_EQ(window.toolCalls.size(), 1u);
}

TEST_F(ToolTips, RemoveViewTakesEveryTipAndTellsTheWindowOnlyForRegisteredOnes)
{
    tips.add(a, "first");
    tips.add(a, "second");
    tips.add(b, "other");
    tips.removeView(b);  // not registered: the window hears nothing
    EXPECT_TRUE(window.toolCalls.empty());
    EXPECT_EQ(tips.count(), 2);

    tips.showAt(&window, UPoint(5, 5));
    window.toolCalls.clear();
    // Both tips of a go, but the window hears a single "remove a", because showAt had registered
    // just one of them.
    EXPECT_TRUE(tips.removeView(a));
    EXPECT_EQ(window.toolCalls, (Calls{"remove a"}));
    EXPECT_EQ(tips.count(), 0);
    EXPECT_EQ(tips.currentView(), nullptr);
}

TEST_F(ToolTips, ViewMovedUpdatesOnlyTheFirstRegisteredTipOfTheView)
{
    tips.add(a, "first");
    tips.add(a, "second");
    tips.viewMoved(a);  // not registered yet
    EXPECT_TRUE(window.toolCalls.empty());
    tips.showAt(&window, UPoint(5, 5));
    window.toolCalls.clear();
    tips.viewMoved(a);
    EXPECT_EQ(window.toolCalls, (Calls{"update a first"}));

    tips.unregisterAll();
    EXPECT_EQ(window.toolCalls.back(), "remove a");
    window.toolCalls.clear();
    tips.viewMoved(a);
    EXPECT_TRUE(window.toolCalls.empty());
    tips.removeView(a);
}

TEST_F(ToolTips, ViewsReachTheProgramCollectionWhenTheyMoveOrLeave)
{
    ASSERT_NE(gToolTipCollection, nullptr);
    gToolTipCollection->add(a, "global");
    gToolTipCollection->showAt(&window, UPoint(5, 5));
    window.toolCalls.clear();
    // The false only suppresses redrawing; the tip is still updated because the corner moved.
    a->setFrame(URect(1, 1, 51, 51), false);
    EXPECT_EQ(window.toolCalls, (Calls{"update a global"}));
    window.removeSubview(a);  // detaches a from the shown window
    EXPECT_EQ(window.toolCalls, (Calls{"update a global", "remove a"}));
    EXPECT_EQ(gToolTipCollection->count(), 0);
    // removeSubview handed the reference back, so the window no longer releases a and the test has
    // to.
    a->release();
}

TEST_F(ToolTips, CopiesHoldTheirOwnTips)
{
    tips.add(a, "x");
    UToolTipCollection copy(tips);
    EXPECT_EQ(copy.count(), 1);
    tips.removeView(a);
    EXPECT_EQ(copy.count(), 1);
    copy.removeView(a);
}

}  // namespace
