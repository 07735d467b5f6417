// Separator views: the gap they open between two views, the bar, the cursors, moving the
// boundary, and scripted drags that resize the views only at the release, within the limits.

#include "framework/ui/drawing/cursor.h"
#include "framework/ui/tests/bitmap_control_test_support.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/views/separator_view.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace controltest {
namespace {

// One row of the gap table: the frames the two views start with, then the frames expected for them
// and for the separator once it stands between them. With flags 0 the views lie side by side and
// the bar is upright; with flags 1 they lie one above the other and the bar runs across.
struct GapCase {
    int flags;
    URect first, second;
    URect firstAfter, secondAfter, separator;
};

TEST(SeparatorView, OpensAGapOfAtLeastFourPixelsBetweenTheViews)
{
    // Along the bar the separator covers the extent of both views together, so in the first row it
    // is 200 high although the second view ends at 150. In the row with a gap of 3, the one
    // missing pixel comes wholly from the second view, whose left edge goes from 103 to 104.
    const GapCase cases[] = {
        // Touching: 4 pixels centred on the common edge.
        {0, URect(0, 0, 100, 200), URect(100, 0, 200, 150), URect(0, 0, 98, 200), URect(102, 0, 200, 150),
         URect(98, 0, 102, 200)},
        // Overlapping by 6: each gives up 3, then the gap opens.
        {0, URect(0, 0, 103, 200), URect(97, 0, 200, 200), URect(0, 0, 98, 200), URect(102, 0, 200, 200),
         URect(98, 0, 102, 200)},
        // Overlapping by 5: the halves truncate toward zero.
        {0, URect(0, 0, 102, 100), URect(97, 0, 200, 100), URect(0, 0, 97, 100), URect(101, 0, 200, 100),
         URect(97, 0, 101, 100)},
        {0, URect(0, 0, 100, 100), URect(103, 0, 200, 100), URect(0, 0, 100, 100), URect(104, 0, 200, 100),
         URect(100, 0, 104, 100)},
        // 10 apart: the views stay, the separator fills the gap.
        {0, URect(0, 0, 100, 100), URect(110, 20, 200, 120), URect(0, 0, 100, 100), URect(110, 20, 200, 120),
         URect(100, 0, 110, 120)},
        {1, URect(0, 0, 100, 50), URect(10, 50, 120, 100), URect(0, 0, 100, 48), URect(10, 52, 120, 100),
         URect(0, 48, 120, 52)},
    };
    for (const GapCase& c : cases) {
        UView parent(URect(0, 0, 400, 400), "parent");
        auto* first = new UView(c.first, "first");
        auto* second = new UView(c.second, "second");
        parent.addSubview(first);
        parent.addSubview(second);
        auto* separator = new USeparatorView(first, second, c.flags, 3);
        parent.addSubview(separator);
        EXPECT_EQ(first->getFrame(), c.firstAfter) << c.first.left << "," << c.second.left;
        EXPECT_EQ(second->getFrame(), c.secondAfter) << c.first.left << "," << c.second.left;
        EXPECT_EQ(separator->getFrame(), c.separator) << c.first.left << "," << c.second.left;
        // The first view and the separator share one sizing value, which lacks a single bit of the
        // second view's 0xF00: 0x400 for flags 0, 0x800 for flags 1.
        const uint32_t firstSizing = c.flags == 0 ? 0xB00 : 0x700;
        EXPECT_EQ(first->getSizing(), firstSizing);
        EXPECT_EQ(separator->getSizing(), firstSizing);
        EXPECT_EQ(second->getSizing(), 0xF00u);
        auto* bar = dynamic_cast<UFrame*>(separator->getFirstSubview());
        // Ends the whole test, later rows included, because the checks below dereference the bar.
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->getStyle(), 3);
        EXPECT_EQ(bar->getSizing(), 0xF00u);
        const int32_t w = c.separator.width();
        const int32_t h = c.separator.height();
        // In the separator's own coordinates the bar starts one pixel in across its thickness and
        // runs one pixel past the far end. A separator of 4 x 200 gives (1, 0, 4, 201), one of 120
        // x 4 gives (0, 1, 121, 4).
        EXPECT_EQ(bar->getFrame(), c.flags == 0 ? URect(1, 0, w, h + 1) : URect(0, 1, w + 1, h));
        EXPECT_EQ(separator->getFirstSideView(0), first);
        EXPECT_EQ(separator->getSecondSideView(0), second);
        // Only one view was given for this side, so index 1 yields null.
        EXPECT_EQ(separator->getSecondSideView(1), nullptr);
    }
}

TEST(SeparatorView, MovesTheBoundaryOfBothSidesAndTheMovingViews)
{
    UView parent(URect(0, 0, 400, 400), "parent");
    auto* top = new UView(URect(0, 0, 200, 100), "top");
    auto* bottom = new UView(URect(0, 110, 200, 300), "bottom");
    auto* alsoTop = new UView(URect(210, 0, 300, 100), "alsoTop");
    auto* label = new UView(URect(0, 102, 20, 108), "label");
    for (UView* v : {top, bottom, alsoTop, label})
        parent.addSubview(v);
    // The views are already 10 apart, so they keep their frames and the separator starts at (0,
    // 100, 200, 110).
    auto* separator = new USeparatorView(top, bottom, 1, 3);
    parent.addSubview(separator);
    separator->addFirstSideView(alsoTop);
    // A moving view is shifted whole, while a side view only has its edge at the boundary moved.
    separator->addMovingView(label);
    EXPECT_EQ(separator->getFirstMinimum(), 35);
    EXPECT_EQ(separator->getSecondMinimum(), 35);

    // The edges at the boundary go up by 30: 100 becomes 70 and 110 becomes 80, while the outer
    // edges at 0 and 300 stay. The label keeps its height of 6, and the separator stays 200 wide
    // even though alsoTop reaches to 300.
    separator->moveBy(-30);
    EXPECT_EQ(top->getFrame(), URect(0, 0, 200, 70));
    EXPECT_EQ(alsoTop->getFrame(), URect(210, 0, 300, 70));
    EXPECT_EQ(bottom->getFrame(), URect(0, 80, 200, 300));
    EXPECT_EQ(label->getFrame(), URect(0, 72, 20, 78));
    EXPECT_EQ(separator->getFrame(), URect(0, 70, 200, 80));

    // The clone refers to the same side views, not to copies of them. It is never added to the
    // parent, so the test releases it itself.
    auto* copy = static_cast<USeparatorView*>(separator->clone());
    EXPECT_EQ(copy->getFirstSideView(1), alsoTop);
    EXPECT_TRUE(copy->isHorizontal());
    copy->release();

    // In no window the press is not taken.
    EXPECT_FALSE(separator->mouseDown(UPoint(2, 2)));
    EXPECT_FALSE(separator->isDragging());
}

// Two views 10 pixels apart with an upright separator filling the gap, so building it moves
// neither view and each test starts from the frames set here.
class SeparatorDragTest : public BitmapControlTestOn<toolkittest::ToolkitTest> {
protected:
    void SetUp() override
    {
        BitmapControlTestOn::SetUp();
        left_ = add(new UView(URect(10, 10, 110, 210), "left"));
        right_ = add(new UView(URect(120, 10, 300, 210), "right"));
        separator_ = add(new USeparatorView(left_, right_, 0, 3));
    }

    UView* left_ = nullptr;
    UView* right_ = nullptr;
    USeparatorView* separator_ = nullptr;
};

TEST_F(SeparatorDragTest, TheReleaseMovesTheBoundaryByTheDrag)
{
    ASSERT_EQ(separator_->getFrame(), URect(110, 10, 120, 210));
    // Sampled in the separator's own coordinates, so the same point can be compared after the
    // separator has moved.
    const ColorRef barColour = colourAt(separator_, 5, 100);

    // A press and release without a move in between must leave the boundary where it is.
    drag(separator_, UPoint(5, 50), {});
    EXPECT_EQ(left_->getFrame(), URect(10, 10, 110, 210));
    EXPECT_EQ(separator_->getFrame(), URect(110, 10, 120, 210));

    // Up and down play no part for a vertical bar.
    drag(separator_, UPoint(5, 50), {UPoint(25, 80), UPoint(45, 20)});
    // Only the distance from the press to the last point counts: 45 - 5 = 40, which takes the
    // edges from 110 and 120 to 150 and 160.
    EXPECT_EQ(left_->getFrame(), URect(10, 10, 150, 210));
    EXPECT_EQ(right_->getFrame(), URect(160, 10, 300, 210));
    EXPECT_EQ(separator_->getFrame(), URect(150, 10, 160, 210));
    EXPECT_FALSE(separator_->isDragging());
    // No grey bar is left behind.
    EXPECT_EQ(colourAt(separator_, 5, 100), barColour);
}

TEST_F(SeparatorDragTest, TheBarStopsAtTheMinimaFromTheOuterEdges)
{
    separator_->setSecondMinimum(50);
    // The right view's right edge at 300: the pointer stops at 250.
    drag(separator_, UPoint(5, 50), {UPoint(100, 50), UPoint(400, 50)});
    // The limit holds for the pointer, not for the view's edge. The press was at 110 + 5 = 115, so
    // stopping at 250 allows a move of 135: 110 becomes 245 and 120 becomes 255, which leaves the
    // right view 45 wide.
    EXPECT_EQ(left_->getFrame(), URect(10, 10, 245, 210));
    EXPECT_EQ(right_->getFrame(), URect(255, 10, 300, 210));
    // The left view's left edge at 10: the pointer stops at 45.
    drag(separator_, UPoint(5, 50), {UPoint(-300, 50)});
    // The first minimum is still the default 35, hence 10 + 35 = 45. This press was at 245 + 5 =
    // 250, so the boundary moves by -205 and the left view's edge goes from 245 to 40.
    EXPECT_EQ(left_->getFrame(), URect(10, 10, 40, 210));
    EXPECT_EQ(separator_->getFrame(), URect(40, 10, 50, 210));
}

TEST_F(SeparatorDragTest, TheCursorFollowsTheBarsDirection)
{
    ASSERT_NE(the_controller, nullptr);
    // The enter and exit handlers are called directly, so the check does not depend on where the
    // pointer really is.
    EXPECT_TRUE(separator_->mouseEntered(UPoint(1, 1)));
    EXPECT_EQ(the_controller->getCursorOwner(), separator_);
    auto* cursor = dynamic_cast<UCursor*>(the_controller->getCursor());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->getResource().getId(), UCursor::kToolkitBase + 8);
    EXPECT_TRUE(separator_->mouseExited(UPoint(-1, 1)));
    EXPECT_EQ(the_controller->getCursor(), nullptr);

    // These views touch at 250, below the fixture's own, and the flags of 1 give a bar that runs
    // across and so the other cursor.
    UView* top = add(new UView(URect(10, 220, 100, 250), "top"));
    UView* bottom = add(new UView(URect(10, 250, 100, 280), "bottom"));
    auto* across = add(new USeparatorView(top, bottom, 1, 3));
    across->mouseEntered(UPoint(1, 1));
    cursor = dynamic_cast<UCursor*>(the_controller->getCursor());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->getResource().getId(), UCursor::kToolkitBase + 9);
    // Leaving clears the controller's cursor, as shown above, so the test does not end with this
    // one still set.
    across->mouseExited(UPoint(1, -1));
}

}  // namespace
}  // namespace controltest
