/*
 * Places a bar in the gap between two neighbouring views and lets the user shift that boundary
 * with the mouse. The constructor settles the gap, the frames and how each part follows its
 * parent's size. A press runs an event loop of its own inside mouseDown: only a sprite moves
 * there, and the summed offset goes to moveBy once, after the loop. The drag bit in flags_ is set
 * for that whole time, because mouseExited can be called from within the loop.
 */
#include "framework/ui/views/separator_view.h"

#include <algorithm>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/views/sprite.h"

namespace {

constexpr int32_t kSeparatorMinimum = 35;          // pixels
constexpr int32_t kSeparatorGap = 4;               // pixels: the narrowest gap the bar fills
constexpr int16_t kSeparatorSizingBeside = 0xB00;  // keep left and top, follow the bottom
constexpr int16_t kSeparatorSizingAbove = 0x700;   // keep left and top, follow the right
constexpr int16_t kSeparatorSizingBoth = 0xF00;    // follow both edges
constexpr int kSeparatorCursorVertical = 8;        // toolkit cursors: resize left and right
constexpr int kSeparatorCursorHorizontal = 9;      // resize up and down
constexpr int32_t kSeparatorDragColour = 8;        // system colour entry: mid grey

// Pulls the facing edges of two views apart to leave a gap of at least 4 pixels; an overlap
// is first shared out half to each side.
void openSeparatorGap(int32_t& firstEdge, int32_t& secondEdge)
{
    // Edges 110 and 100 overlap by 10: both become 105, and the step below opens them to 103 and
    // 107. An odd overlap leaves one pixel here, which does no harm since both edges are then set
    // anew from mid.
    int32_t gap = secondEdge - firstEdge;
    if (gap < 0) {
        firstEdge += gap / 2;
        secondEdge -= gap / 2;
        gap = 0;
    }
    if (gap < kSeparatorGap) {
        // Widens the gap around its middle: edges 100 and 103 give mid 102, hence 100 and 104.
        const int32_t mid = secondEdge - gap / 2;
        firstEdge = mid - kSeparatorGap / 2;
        secondEdge = mid + kSeparatorGap / 2;
    }
}

UView* separatorListAt(const CmLinkedList& list, int32_t index)
{
    if (index < 0 || index >= list.size())
        return nullptr;
    return static_cast<UView*>(list.at(index));
}

}  // namespace

CM_DEFINE_CLASS(USeparatorView, 0);

USeparatorView::USeparatorView()
    : flags_(0), firstMinimum_(kSeparatorMinimum), secondMinimum_(kSeparatorMinimum)
{
}

USeparatorView::USeparatorView(UView* first, UView* second, int flags, int frameStyle)
    : UView(URect(), nullptr), flags_(flags), firstMinimum_(kSeparatorMinimum), secondMinimum_(kSeparatorMinimum)
{
    firstViews_.append(first);
    secondViews_.append(second);
    URect s(first->getFrame());
    URect r(second->getFrame());
    URect frame;
    if (!isHorizontal()) {
        first->setSizing(kSeparatorSizingBeside);
        setSizing(kSeparatorSizingBeside);
        // The edges are changed in the copies s and r first, since the separator's own frame is
        // built from the adjusted values. Views meeting at 100 end at 98 and start at 102, and the
        // bar takes 98 to 102, as tall as both views together.
        openSeparatorGap(s.right, r.left);
        frame.set(s.right, std::min(s.top, r.top), r.left, std::max(s.bottom, r.bottom));
    } else {
        first->setSizing(kSeparatorSizingAbove);
        setSizing(kSeparatorSizingAbove);
        openSeparatorGap(s.bottom, r.top);
        frame.set(std::min(s.left, r.left), s.bottom, std::max(s.right, r.right), r.top);
    }
    first->setFrame(s, true);
    second->setFrame(r, true);
    second->setSizing(kSeparatorSizingBoth);
    setFrame(frame, false);

    const int32_t w = frame.width();
    const int32_t h = frame.height();
    // The bar starts one pixel inside the separator across its thickness and reaches one pixel
    // past its far end: a separator of 4 by 100 gets the rectangle 1, 0, 4, 101.
    auto* bar = new UFrame(isHorizontal() ? URect(0, 1, w + 1, h) : URect(1, 0, w, h + 1), frameStyle, nullptr);
    bar->setSizing(kSeparatorSizingBoth);
    addSubview(bar);
}

USeparatorView::USeparatorView(const USeparatorView& other)
    : UView(other),
      firstViews_(other.firstViews_),
      secondViews_(other.secondViews_),
      movingViews_(other.movingViews_),
      flags_(other.flags_),
      firstMinimum_(other.firstMinimum_),
      secondMinimum_(other.secondMinimum_)
{
}

USeparatorView::~USeparatorView() = default;

UView* USeparatorView::getFirstSideView(int32_t index) const
{
    return separatorListAt(firstViews_, index);
}

UView* USeparatorView::getSecondSideView(int32_t index) const
{
    return separatorListAt(secondViews_, index);
}

void USeparatorView::addFirstSideView(UView* view)
{
    firstViews_.append(view);
}

void USeparatorView::addSecondSideView(UView* view)
{
    secondViews_.append(view);
}

void USeparatorView::addMovingView(UView* view)
{
    movingViews_.append(view);
}

bool USeparatorView::draw(const URect& rect)
{
    {
        // The inner scope destroys this port before UView::draw starts on the subviews, so the
        // erase comes first and two ports are not held here at once.
        UDrawPort port(this);
        port.eraseRect(rect);
    }
    UView::draw(rect);
    return true;
}

bool USeparatorView::mouseEntered(const UPoint&)
{
    if (the_controller != nullptr) {
        auto* cursor = new UCursor(isHorizontal() ? kSeparatorCursorHorizontal : kSeparatorCursorVertical);
        the_controller->setCursor(cursor, this);
        // Drops the reference from creation once the cursor has been handed over.
        cursor->release();
    }
    return true;
}

bool USeparatorView::mouseExited(const UPoint&)
{
    // During a drag the separator stays where it was while the pointer leaves it, so the resize
    // cursor has to survive the exit.
    if (!isDragging() && the_controller != nullptr)
        the_controller->setCursor(nullptr, this);
    return true;
}

bool USeparatorView::parentResized(const URect& oldBounds)
{
    UView::parentResized(oldBounds);
    invalidateAll();
    return true;
}

void USeparatorView::placeView(UView* view, const URect& frame)
{
    // Going through the parent lets an overriding setSubviewFrame react, as UScrollClient does by
    // updating the scroll bars.
    if (view->getParent() != nullptr)
        view->getParent()->setSubviewFrame(view, frame, true);
    else
        view->setFrame(frame, true);
}

void USeparatorView::moveBy(int32_t delta)
{
    // With a delta of 10, a first view ending at 98 ends at 108, a second view starting at 102
    // starts at 112, and the separator moves from 98 to 108. The delta is applied as given:
    // mouseDown has already limited it by the minima, and other callers must choose a fitting one.
    const bool horizontal = isHorizontal();
    for (int32_t i = 0; i < firstViews_.size(); ++i) {
        UView* view = separatorListAt(firstViews_, i);
        URect frame(view->getFrame());
        (horizontal ? frame.bottom : frame.right) += delta;
        placeView(view, frame);
    }
    for (int32_t i = 0; i < secondViews_.size(); ++i) {
        UView* view = separatorListAt(secondViews_, i);
        URect frame(view->getFrame());
        (horizontal ? frame.top : frame.left) += delta;
        placeView(view, frame);
    }
    const UPoint shift = horizontal ? UPoint(0, delta) : UPoint(delta, 0);
    for (int32_t i = 0; i < movingViews_.size(); ++i) {
        UView* view = separatorListAt(movingViews_, i);
        URect frame(view->getFrame());
        frame.offset(shift);
        placeView(view, frame);
    }
    URect frame(getFrame());
    frame.offset(shift);
    placeView(this, frame);
}

URect USeparatorView::windowRectOf(UView* view)
{
    if (view == nullptr)
        return URect();
    URect rect(view->getLocalBounds());
    UPoint corner(0, 0);
    // Mapping the local origin yields the shift between the two coordinate systems, so bounds that
    // do not start at 0 are placed correctly too.
    view->localToWindow(corner);
    rect.offset(corner);
    return rect;
}

void USeparatorView::drawDragBar(UDrawPort& port, USprite& sprite)
{
    port.setFillColor(kSeparatorDragColour);
    port.fillRect(sprite.getRect());
}

bool USeparatorView::mouseDown(const UPoint& point)
{
    UView* window = getWindow();
    if (window == nullptr)
        return false;
    // Events processed in the loop may drop other references to the separator or its window; these
    // two keep both alive until the end of the method.
    addRef();
    window->addRef();
    flags_ |= kDragging;
    const bool horizontal = isHorizontal();

    UPoint a(point);
    localToWindow(a);
    // Only the first view of each list sets the limits. Views spanning 0 to 98 and 102 to 300 with
    // minima of 35 let the pointer move between 35 and 265.
    URect limits(windowRectOf(getFirstSideView(0)));
    limits.unionWith(windowRectOf(getSecondSideView(0)));
    limits.left += firstMinimum_;
    limits.top += firstMinimum_;
    limits.right -= secondMinimum_;
    limits.bottom -= secondMinimum_;

    UPoint offset(0, 0);
    {
        UDrawPort port(window);
        URect bar(getFrameSize());
        UPoint corner(0, 0);
        frameToWindow(corner);
        bar.offset(corner);
        // The grab point 0, 0 makes moveTo take a distance from the starting place instead of a
        // pointer position: a bar at 98 given offset 10 lands at 108.
        auto* sprite = new USprite(bar, &USeparatorView::drawDragBar, UPoint(0, 0), 0);
        sprite->show(port, bar);
        while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent()) {
            const UPoint previous = a;
            a = window->getMouseLocal();
            if (!horizontal) {
                // The inner max keeps the upper bound from falling below the lower one, which
                // std::clamp requires. Views only 60 pixels wide together give 35 and 25, and the
                // pointer is then held at 35.
                a.x = std::clamp(a.x, limits.left, std::max(limits.left, limits.right));
                // Pinning the other axis means that a differs from previous only by movement along
                // the drag.
                a.y = previous.y;
            } else {
                a.y = std::clamp(a.y, limits.top, std::max(limits.top, limits.bottom));
                a.x = previous.x;
            }
            if (a != previous) {
                if (!horizontal)
                    offset.x += a.x - previous.x;
                else
                    offset.y += a.y - previous.y;
                sprite->moveTo(port, offset);
            }
        }
        // Releasing a sprite does not restore the pixels under it, so it is hidden first, while
        // the port is still open and before moveBy changes the layout.
        sprite->hide(port);
        sprite->release();
    }
    const int32_t delta = horizontal ? offset.y : offset.x;
    if (delta != 0)
        moveBy(delta);
    flags_ &= ~kDragging;
    window->release();
    // Comes last because it may destroy the separator; no member may be touched after it.
    release();
    return true;
}
