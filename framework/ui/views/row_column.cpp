/*
 * Lays subviews out by walking the subview list once, adding up a position along the layout axis,
 * and then sets its own frame to fit them. List order is screen order, so the insert methods
 * append through UView first, move the new view to its place and only then lay out. Subviews keep
 * their width and height; just their position changes.
 */
#include "framework/ui/views/row_column.h"

#include <algorithm>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(URowColumn, 0);

URowColumn::URowColumn() : spacingX_(0), spacingY_(0), vertical_(0), suspended_(0) {}

URowColumn::URowColumn(const URect& frame, int vertical)
    : UView(frame, nullptr), spacingX_(0), spacingY_(0), vertical_(vertical), suspended_(0)
{
}

URowColumn::URowColumn(const URowColumn& other) = default;

URowColumn::~URowColumn() = default;

bool URowColumn::addSubview(UView* view)
{
    UView::addSubview(view);
    layout();
    return true;
}

bool URowColumn::removeSubview(UView* view)
{
    // UView answers true for a view that is not ours; only a real removal lays out.
    if (view == nullptr || view->getParent() != this)
        return false;
    if (!UView::removeSubview(view))
        return false;
    layout();
    return true;
}

bool URowColumn::moveLastBefore(UView* before)
{
    int32_t index = 0;
    for (UView* v = getFirstSubview(); v != nullptr; v = subviewAfter(v), ++index) {
        if (v == before)
            return moveSubviewTo(getLastSubview(), index);
    }
    return false;
}

bool URowColumn::insertSubviewBefore(UView* view, UView* other)
{
    if (!UView::addSubview(view))
        return false;
    if (other != nullptr && other != view)
        moveLastBefore(other);
    layout();
    return true;
}

bool URowColumn::insertSubviewAt(UView* view, int32_t index)
{
    if (!UView::addSubview(view))
        return false;
    // The count already includes the new view: of 3 subviews, index 1 needs a move, while index 2
    // is the last place, where the view already is.
    if (index >= 0 && index + 1 < subviewCount())
        moveSubviewTo(view, index);
    layout();
    return true;
}

void URowColumn::setSpacing(int32_t x, int32_t y)
{
    spacingX_ = x;
    spacingY_ = y;
    layout();
}

void URowColumn::layout()
{
    if (getFirstSubview() == nullptr || isLayoutSuspended())
        return;
    int32_t pos = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    for (UView* view = getFirstSubview(); view != nullptr; view = subviewAfter(view)) {
        URect frame(view->getFrame());
        const int32_t w = frame.width();
        const int32_t h = frame.height();
        if (isVertical())
            frame.set(spacingX_, pos + spacingY_, spacingX_ + w, pos + spacingY_ + h);
        else
            frame.set(pos + spacingX_, spacingY_, pos + spacingX_ + w, spacingY_ + h);
        // A column with spacing 4 and 3 puts views of 50 x 20 and 30 x 10 at (4, 3, 54, 23) and
        // (4, 26, 34, 36), and itself becomes 58 x 39.
        pos = isVertical() ? frame.bottom : frame.right;
        right = std::max(right, frame.right);
        bottom = std::max(bottom, frame.bottom);
        view->setFrame(frame, true);
    }
    const URect& old = getFrame();
    const URect own(old.left, old.top, old.left + right + spacingX_, old.top + bottom + spacingY_);
    // Going through the parent lets it react to the new size, as UScrollClient does by refitting
    // the scroll bars.
    if (getParent() != nullptr)
        getParent()->setSubviewFrame(this, own, true);
    else
        setFrame(own, true);
}
