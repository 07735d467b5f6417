/*
 * Tests URowColumn, which lines its subviews up in a row or a column and then sizes itself around
 * them. Adding, inserting or removing a subview and changing the spacing lay out at once unless
 * layout is suspended. Changing the direction or the suspended flag moves nothing until layout()
 * is called.
 */
#include <gtest/gtest.h>

#include <vector>
#include "framework/ui/tests/view_test_support.h"
#include "framework/ui/views/row_column.h"

namespace {

// A parent that notes the frames its subviews ask for.
class PlacingParent : public UView {
public:
    using UView::UView;
    bool setSubviewFrame(UView* view, const URect& rect, bool redraw) override
    {
        // Noted before the base class applies it, so the request is recorded and the view still
        // gets its frame.
        placed.push_back(rect);
        return UView::setSubviewFrame(view, rect, redraw);
    }
    std::vector<URect> placed;
};

UView* rowBox(int w, int h)
{
    // Starts at 100, 100, away from any place a layout here gives, so a box still there was not
    // laid out.
    return new UView(URect(100, 100, 100 + w, 100 + h), "box");
}

std::vector<URect> subviewFramesOf(const UView& view)
{
    std::vector<URect> out;
    for (UView* v = view.getFirstSubview(); v != nullptr; v = view.subviewAfter(v))
        out.push_back(v->getFrame());
    return out;
}

TEST(RowColumn, PlacesAColumnAndSizesItselfAroundIt)
{
    PlacingParent parent(URect(0, 0, 500, 500), "parent");
    auto* column = new URowColumn(URect(7, 9, 8, 10), 1);
    parent.addSubview(column);
    column->setSpacing(4, 2);
    column->addSubview(rowBox(30, 10));
    column->addSubview(rowBox(50, 20));
    // In a column the first spacing number is the side margin and the second the gap above each
    // box: the second box starts at 12 + 2 = 14.
    EXPECT_EQ(subviewFramesOf(*column), (std::vector<URect>{URect(4, 2, 34, 12), URect(4, 14, 54, 34)}));
    // 54 + 4 wide, 34 + 2 high, the corner kept; the parent sets the frame.
    EXPECT_EQ(column->getFrame(), URect(7, 9, 65, 45));
    ASSERT_FALSE(parent.placed.empty());
    EXPECT_EQ(parent.placed.back(), URect(7, 9, 65, 45));
}

TEST(RowColumn, PlacesARowEdgeToEdge)
{
    URowColumn row(URect(0, 0, 1, 1), 0);
    EXPECT_FALSE(row.isVertical());
    row.addSubview(rowBox(10, 5));
    row.addSubview(rowBox(20, 15));
    row.addSubview(rowBox(5, 8));
    EXPECT_EQ(subviewFramesOf(row), (std::vector<URect>{URect(0, 0, 10, 5), URect(10, 0, 30, 15), URect(30, 0, 35, 8)}));
    EXPECT_EQ(row.getFrame(), URect(0, 0, 35, 15));

    // Spacing: the gap before every element along the row, the margin on both sides across.
    row.setSpacing(3, 1);
    EXPECT_EQ(subviewFramesOf(row), (std::vector<URect>{URect(3, 1, 13, 6), URect(16, 1, 36, 16), URect(39, 1, 44, 9)}));
    // The last box ends at 44 and the gap of 3 follows it too, giving 47; the tallest box, 15,
    // plus 1 above and below gives 17.
    EXPECT_EQ(row.getFrame(), URect(0, 0, 47, 17));

    // Turning it into a column waits for the next layout.
    row.setVertical(true);
    EXPECT_EQ(row.getFrame(), URect(0, 0, 47, 17));
    row.layout();
    // As a column: 3 + 20 + 3 = 26 wide, and heights 5 + 15 + 8 plus four gaps of 1 = 32 high.
    EXPECT_EQ(row.getFrame(), URect(0, 0, 26, 32));
}

TEST(RowColumn, WithoutSubviewsOrWhileSuspendedNothingMoves)
{
    URowColumn empty(URect(5, 5, 50, 60), 1);
    empty.setSpacing(4, 4);
    empty.layout();
    // With nothing to wrap, the frame stays as it was and does not shrink to the spacing.
    EXPECT_EQ(empty.getFrame(), URect(5, 5, 50, 60));

    URowColumn row(URect(0, 0, 1, 1), 0);
    row.setLayoutSuspended(true);
    EXPECT_TRUE(row.isLayoutSuspended());
    UView* a = rowBox(10, 10);
    row.addSubview(a);
    row.addSubview(rowBox(10, 10));
    UView* c = rowBox(10, 10);
    row.addSubview(c);
    EXPECT_TRUE(row.removeSubview(a));
    // Removal does not destroy the view; the test still holds a reference and gives it up here.
    a->release();
    EXPECT_EQ(c->getFrame(), URect(100, 100, 110, 110));
    // Clearing the flag does not lay out either.
    row.setLayoutSuspended(false);
    EXPECT_EQ(row.getFrame(), URect(0, 0, 1, 1));
    row.layout();
    EXPECT_EQ(subviewFramesOf(row), (std::vector<URect>{URect(0, 0, 10, 10), URect(10, 0, 20, 10)}));

    // Removing what is not a subview answers false and lays out nothing.
    UView stranger(URect(0, 0, 3, 3), "s");
    EXPECT_FALSE(row.removeSubview(&stranger));
    EXPECT_TRUE(row.removeSubview(c));
    c->release();
    EXPECT_EQ(row.getFrame(), URect(0, 0, 10, 10));
}

TEST(RowColumn, InsertsAtAPlaceOrBeforeAView)
{
    URowColumn row(URect(0, 0, 1, 1), 0);
    UView* a = rowBox(1, 1);
    UView* b = rowBox(2, 1);
    row.addSubview(a);
    row.addSubview(b);
    UView* c = rowBox(3, 1);
    // The order grows from a, b to c, a, b, then c, a, d, b; e, f and g follow at the end. The
    // widths 3, 1, 4, 2, 5, 6, 7 identify each box in the frames below.
    EXPECT_TRUE(row.insertSubviewAt(c, 0));
    UView* d = rowBox(4, 1);
    EXPECT_TRUE(row.insertSubviewBefore(d, b));
    // At or beyond the last place, and before a view that is none of ours: last.
    UView* e = rowBox(5, 1);
    // Four subviews occupy places 0 to 3, so place 4 is just past the last.
    EXPECT_TRUE(row.insertSubviewAt(e, 4));
    UView stranger(URect(0, 0, 3, 3), "s");
    UView* f = rowBox(6, 1);
    EXPECT_TRUE(row.insertSubviewBefore(f, &stranger));
    UView* g = rowBox(7, 1);
    EXPECT_TRUE(row.insertSubviewBefore(g, nullptr));
    EXPECT_EQ(subviewFramesOf(row), (std::vector<URect>{URect(0, 0, 3, 1), URect(3, 0, 4, 1), URect(4, 0, 8, 1),
                                                 URect(8, 0, 10, 1), URect(10, 0, 15, 1), URect(15, 0, 21, 1),
                                                 URect(21, 0, 28, 1)}));
    EXPECT_FALSE(row.insertSubviewAt(nullptr, 0));

    auto* copy = static_cast<URowColumn*>(row.clone());
    EXPECT_FALSE(copy->isVertical());
    copy->release();
}

}  // namespace
