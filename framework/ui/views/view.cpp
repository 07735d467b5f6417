/*
 * Keeps a tree of views in which subviews_ lists the children and parent_ leads up towards the
 * window. Painting, clicks, resizing and window attachment are passed down, while invalidation,
 * window lookup and coordinate offsets go up through parent_. frame_ is the view's place in its
 * parent's content and bounds_ the content area within that frame, so conversions deal with both
 * corners. Painting walks the list forward and clicks walk it backward, so a later subview lies
 * above an earlier one. Walks that call handlers use a counted snapshot of the list, whereas
 * findDirect reads the list itself.
 */
#include "framework/ui/views/view.h"

#include <algorithm>
#include <climits>
#include <new>
#include <ostream>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/dependencies.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/windows/tool_tip_collection.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/window.h"

namespace {

// The subviews as they stand, each with a reference held for the walk, so that a handler that
// removes or adds views cannot pull a view away under the loop.
class SubviewSnapshot {
public:
    // The order is fixed here: a view removed during the walk is still visited, and one added is
    // not. A null list gives an empty snapshot.
    SubviewSnapshot(const CmLinkedList* list, bool backward)
    {
        if (list == nullptr)
            return;
        CmIteratorRef it(list->makeIterator());
        if (!it)
            return;
        while (!it->isDone())
            views_.push_back(static_cast<UView*>(it->next()));
        if (backward)
            views_ = std::vector<UView*>(views_.rbegin(), views_.rend());
        for (UView* view : views_)
            view->addRef();
    }
    // A copy would release the same references a second time.
    SubviewSnapshot(const SubviewSnapshot&) = delete;
    SubviewSnapshot& operator=(const SubviewSnapshot&) = delete;
    ~SubviewSnapshot()
    {
        for (UView* view : views_)
            view->release();
    }

    bool empty() const { return views_.empty(); }
    std::vector<UView*>::const_iterator begin() const { return views_.begin(); }
    std::vector<UView*>::const_iterator end() const { return views_.end(); }

private:
    std::vector<UView*> views_;
};

UPoint topLeftOf(const URect& rect)
{
    return UPoint(rect.left, rect.top);
}

}  // namespace

CM_DEFINE_CLASS(UView, 0);

// Starts with no flags, so unlike a view made with a frame it stays hidden until show() or
// setFlag.
UView::UView()
    : parent_(nullptr), subviews_(nullptr), flags_(0), drawDevice_(nullptr), idleLink_(*this)
{
}

UView::UView(const URect& frame, const char* name)
    : parent_(nullptr),
      subviews_(nullptr),
      flags_(kVisible),
      drawDevice_(nullptr),
      bounds_(frame.width(), frame.height()),
      frame_(frame),
      name_(name),
      idleLink_(*this)
{
}

// The copy keeps flags, geometry and name but stands outside the tree, with no parent, subviews or
// draw device. Its idleLink_ is bound to the copy itself, not to the source.
UView::UView(const UView& other)
    : FShared(other),
      parent_(nullptr),
      subviews_(nullptr),
      flags_(other.flags_),
      drawDevice_(nullptr),
      bounds_(other.bounds_),
      frame_(other.frame_),
      name_(other.name_),
      idleLink_(*this)
{
}

UView::~UView()
{
    if (subviews_ != nullptr) {
        // parent_ is cleared before the release because a subview referenced elsewhere outlives
        // this view and would be left with a dangling parent.
        while (CmObject* element = subviews_->removeFirst()) {
            auto* view = static_cast<UView*>(element);
            view->parent_ = nullptr;
            view->release();
        }
        subviews_->release();
        subviews_ = nullptr;
    }
    if (UDrawDevice* device = drawDevice_) {
        drawDevice_ = nullptr;
        device->release();
    }
    // addToIdleViews hands the controller the address of idleLink_, so that has to be forgotten
    // along with the view before the member is destroyed.
    if (the_controller != nullptr) {
        the_controller->forgetObject(this);
        the_controller->forgetView(&idleLink_);
    }
    changed(2);
}

std::ostream& UView::printOn(std::ostream& stream) const
{
    stream << className() << " - " << name_.getText() << " ";
    if ((flags_ & kVisible) != 0)
        stream << "Visible ";
    if ((flags_ & kHilited) != 0)
        stream << "Hilited ";
    if ((flags_ & kWantsFocus) != 0)
        stream << "WantFocus ";
    frame_.printOn(stream);
    if (subviews_ != nullptr && subviews_->count() > 0) {
        stream << '\n';
        subviews_->printOn(stream);
    }
    return stream;
}

void UView::setFlag(uint32_t bit, bool on)
{
    flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
}

// Replaces the flags above the low byte and keeps the low eight: flags 0x05 with bits 0x0300
// become 0x0305. A negative argument is sign-extended and sets the upper sixteen bits too. Bits in
// the argument's own low byte can only switch flags on.
void UView::setSizing(int16_t bits)
{
    flags_ = (flags_ & 0xFFu) | uint32_t(int32_t(bits));
}

// ---- drawing

bool UView::draw(const URect& rect)
{
    // Paints the subviews only; the view's own drawContent is called from its parent's
    // drawSubview. False means there was nothing to paint, not a failure.
    const SubviewSnapshot subviews(subviews_, false);
    if (subviews.empty())
        return false;
    UDrawPort port(this);
    for (UView* subview : subviews) {
        if (!subview->isVisible())
            continue;
        URect r(rect);
        if (r.intersectWith(subview->frame_)) {
            // The overlap becomes relative to the subview's frame corner. A frame of 10,20,100,100
            // and a rect of 0,0,50,50 meet in 10,20,50,50, which is passed on as 0,0,40,30.
            r.offset(-subview->frame_.left, -subview->frame_.top);
            drawSubview(subview, r);
        }
    }
    return true;
}

bool UView::drawSubview(UView* subview, const URect& frameRect)
{
    if (subview == nullptr)
        return false;
    // The content comes first, then the subviews on top of it, and the focus mark last so that
    // neither paints over it. drawContent gets frame coordinates; draw gets the same area cut to
    // the bounds and made relative to their corner.
    subview->drawContent(frameRect);
    URect r(frameRect);
    r.intersectWith(subview->bounds_);
    r.offset(-subview->bounds_.left, -subview->bounds_.top);
    subview->draw(r);
    if (subview->wantsFocus())
        subview->showFocus(subview->isFocusView());
    return true;
}

bool UView::drawContent(const URect&)
{
    return true;
}

// Answers the state asked for, whether or not it changed, and repaints only on a change.
bool UView::setHilited(bool hilited)
{
    if (isHilited() != hilited) {
        setFlag(kHilited, hilited);
        invalidateAll();
    }
    return hilited;
}

// A disabled view stops the call for its whole branch. True only tells that there were subviews to
// pass it to, whatever they answered.
bool UView::propagateToSubviews(bool active)
{
    if (!isEnabled())
        return false;
    const SubviewSnapshot subviews(subviews_, true);
    if (subviews.empty())
        return false;
    for (UView* subview : subviews)
        subview->propagateToSubviews(active);
    return true;
}

bool UView::invalidate(const URect& rect)
{
    UView* window = getWindow();
    // A window marks its system window itself; one that does not would only call itself.
    if (window == nullptr || window == this)
        return false;
    // The cut uses local coordinates, so it has to come before the shift into the window's.
    URect r(rect);
    URect visible;
    getVisibleRect(visible);
    r.intersectWith(visible);
    UPoint origin(0, 0);
    r.offset(getWindowOffset(origin));
    return window->invalidate(r);
}

bool UView::validate(const URect& rect)
{
    UView* window = getWindow();
    if (window == nullptr || window == this)
        return false;
    // Unlike invalidate, this passes the rectangle on without cutting it to the visible part.
    URect r(rect);
    UPoint origin(0, 0);
    r.offset(getWindowOffset(origin));
    return window->validate(r);
}

bool UView::refresh(const URect& rect)
{
    // A view that is not shown has nothing to paint and counts as done. With deferred drawing the
    // area is only marked; otherwise it is erased and painted before the call returns.
    if (!isShown())
        return true;
    if (isDeferredDraw()) {
        invalidate(rect);
        return true;
    }
    UDrawPort port(this);
    port.eraseRect(rect);
    draw(rect);
    return true;
}

void UView::setDeferredDraw(bool deferred)
{
    setFlag(kDeferredDraw, deferred);
}

// Asks up the tree, so one hidden ancestor hides the whole branch. In this class a view without a
// parent is not shown, even with kVisible set.
bool UView::isShown() const
{
    return isVisible() && parent_ != nullptr && parent_->isShown();
}

void UView::show()
{
    if (isVisible())
        return;
    setFlag(kVisible, true);
    if (isAttached())
        attachToWindow(parent_);
    invalidateAll();
}

void UView::hide()
{
    if (!isVisible())
        return;
    setFlag(kVisible, false);
    if (isAttached())
        detachFromWindow(parent_);
    // invalidate goes by geometry and does not test kVisible, so the area the view leaves is still
    // marked after the flag has been cleared.
    invalidateAll();
}

bool UView::redraw()
{
    URect visible;
    // A view wholly cut off by its ancestors has nothing to paint, which counts as success.
    if (!getVisibleRect(visible))
        return true;
    return refresh(visible);
}

bool UView::invalidateAll()
{
    return invalidate(getLocalBounds());
}

// Uses frame_, so a border lying outside the bounds is marked too, which invalidateAll does not
// cover.
bool UView::invalidateInParent()
{
    return parent_ != nullptr && parent_->invalidate(frame_);
}

// ---- mouse

bool UView::mouseDown(const UPoint& point)
{
    if (!isEnabled())
        return false;
    // Backward order offers the click to the topmost subview first. One that answers false does
    // not end the search, so an overlapped sibling below it can still take the click.
    const SubviewSnapshot subviews(subviews_, true);
    for (UView* subview : subviews) {
        if (!subview->isShown() || !subview->isEnabled() || !subview->frame_.contains(point))
            continue;
        UPoint local(point);
        subview->parentToLocal(local);
        // The focus moves before the click is delivered, so the subview's handler already runs
        // with it. This happens only when the controller reports button value 1.
        if (subview->wantsFocus() && the_controller != nullptr &&
            the_controller->getMessageButtons() == 1)
            focus_window_of(subview);
        if (subview->contentContains(local)) {
            if (subview->mouseDown(local))
                return true;
        } else {
            // The point lies in the frame but outside the content, on the border. A false answer
            // from frameClicked ends the search with false; the default true lets it go on to the
            // next subview.
            UPoint framePoint(point);
            subview->parentToFrame(framePoint);
            if (!subview->frameClicked(framePoint))
                return false;
        }
    }
    return false;
}

bool UView::mouseUp(const UPoint& point)
{
    if (!isEnabled())
        return false;
    const SubviewSnapshot subviews(subviews_, true);
    for (UView* subview : subviews) {
        if (!subview->isShown() || !subview->isEnabled())
            continue;
        UPoint local(point);
        subview->parentToLocal(local);
        // Only the content area counts here; a release over a border is not passed on.
        if (subview->contentContains(local) && subview->mouseUp(local))
            return true;
    }
    return false;
}

bool UView::mouseMoved(const UPoint&)
{
    return false;
}

bool UView::mouseEntered(const UPoint&)
{
    return false;
}

bool UView::mouseExited(const UPoint&)
{
    return true;
}

void UView::setEnabled(bool enabled)
{
    setFlag(kDisabled, !enabled);
}

bool UView::frameClicked(const UPoint&)
{
    return true;
}

// Answers this view itself when no subview is hit, so a deep search ends at the innermost view
// under the point. Disabled subviews are found as well, unlike in mouseDown.
UView* UView::findSubviewAt(const UPoint& point, bool deep)
{
    const SubviewSnapshot subviews(subviews_, true);
    for (UView* subview : subviews) {
        if (!subview->isShown())
            continue;
        UPoint local(point);
        subview->parentToLocal(local);
        if (subview->contentContains(local))
            return deep ? subview->findSubviewAt(local, true) : subview;
    }
    return this;
}

// ---- keyboard, focus, idle, drag

bool UView::keyDown(const UKeyStroke&)
{
    return false;
}

bool UView::keyUp(const UKeyStroke&)
{
    return false;
}

void UView::setWantsFocus(bool wants)
{
    setFlag(kWantsFocus, wants);
}

void UView::focusGained() {}

void UView::focusLost() {}

// The mark is shown by the enclosing scroll host, not by the view; without such a host nothing is
// shown.
void UView::showFocus(bool show)
{
    if (UScrollHost* host = enclosingScrollHost())
        host->showFocusFrame(show);
}

UScrollHost* UView::enclosingScrollHost() const
{
    for (UView* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
        // The search ends at the nearest UScrollView. Should that one be no UScrollHost, the cast
        // gives null and hosts farther out are not tried.
        if (ancestor->isKindOf("UScrollView"))
            return dynamic_cast<UScrollHost*>(ancestor);
    }
    return nullptr;
}

bool UView::idle()
{
    return false;
}

bool UView::acceptsDrag(const UPoint&, UDragPack*)
{
    return false;
}

bool UView::dragExited(const UPoint&, UDragPack*)
{
    return false;
}

bool UView::dragMoved(const UPoint&, UDragPack*)
{
    return true;
}

int32_t UView::drop(const UPoint&, UDragPack*)
{
    return 0;
}

bool UView::isFocusView() const
{
    return the_controller != nullptr && the_controller->getFocusView() == this;
}

UPoint UView::getMouseLocal()
{
    UPoint point(0, 0);
    UController::mouseLocation(point);
    return screenToLocal(point);
}

int32_t UView::getMouseButtons()
{
    return UController::heldMouseButtons();
}

void UView::setCursor(CmObject* cursor)
{
    if (the_controller != nullptr)
        the_controller->setCursor(cursor, this);
}

void UView::addToIdleViews()
{
    if (the_controller != nullptr)
        the_controller->addIdleView(&idleLink_);
}

// ---- the tree

bool UView::addSubview(UView* view)
{
    if (view == nullptr)
        return false;
    if (subviews_ == nullptr) {
        subviews_ = new (std::nothrow) CmLinkedList;
        if (subviews_ == nullptr)
            return false;
    }
    if (!subviews_->append(view))
        return false;
    // The parent has to be set before attaching and invalidating, since both may look for the
    // window through it. No reference is taken in this method, yet the destructor releases each
    // view still listed.
    view->parent_ = this;
    view->boundsFromFrame();
    if (isShown()) {
        view->attachToWindow(this);
        invalidate(view->frame_);
    }
    return true;
}

bool UView::removeSubview(UView* view)
{
    if (subviews_ == nullptr)
        return false;
    // A view that is not ours keeps its own parent and window.
    if (view == nullptr || !subviews_->containsPtr(view))
        return true;
    // Detaching and marking the area come before parent_ is cleared, while the view can still
    // reach its window.
    if (isShown()) {
        view->detachFromWindow(this);
        invalidate(view->frame_);
    }
    subviews_->remove(view);
    view->parent_ = nullptr;
    return true;
}

// Lists the view without setting its parent_ or attaching it. A null view only makes sure that the
// list exists, and false means that the list could not be made.
bool UView::prependUnowned(UView* view)
{
    if (subviews_ == nullptr) {
        subviews_ = new (std::nothrow) CmLinkedList;
        if (subviews_ == nullptr)
            return false;
    }
    if (view != nullptr)
        subviews_->prepend(view);
    return true;
}

// Empties the whole list, not just what prependUnowned put in, and leaves the views' parent_
// alone. It has to run before the destructor, which would otherwise release the unowned views.
void UView::dropUnowned()
{
    if (subviews_ != nullptr)
        subviews_->removeAll();
}

bool UView::moveSubviewTo(UView* view, int32_t index)
{
    // The range is checked before the removal, and index is the place in the shortened list.
    // Moving a in a, b, c to 2 leaves b, c and inserts at the end: b, c, a. An index equal to the
    // size is refused because it would lie past that end.
    if (subviews_ == nullptr || view == nullptr || index < 0 || index >= subviews_->size() ||
        !subviews_->remove(view))
        return false;
    return subviews_->insertAt(index, view);
}

bool UView::bringToFront(UView* view)
{
    if (subviews_ == nullptr)
        return false;
    // The head of the list is the place draw visits first and mouseDown last. A view that is not
    // in the list is left out, and the answer is still true.
    if (view != nullptr && subviews_->remove(view))
        subviews_->prepend(view);
    return true;
}

void UView::setName(const char* name)
{
    name_.assign(name != nullptr ? name : "");
}

bool UView::attachToWindow(UView*)
{
    // Passes the call down with this view as the parent. False only says that there are no
    // subviews.
    const SubviewSnapshot subviews(subviews_, false);
    if (subviews.empty())
        return false;
    for (UView* subview : subviews)
        subview->attachToWindow(this);
    return true;
}

bool UView::detachFromWindow(UView*)
{
    // Done ahead of the early return, so that a view without subviews gives up its tool tips too.
    if (gToolTipCollection != nullptr)
        gToolTipCollection->removeView(this);
    const SubviewSnapshot subviews(subviews_, false);
    if (subviews.empty())
        return false;
    for (UView* subview : subviews) {
        if (subview->isShown())
            subview->detachFromWindow(this);
    }
    return true;
}

CmIterator* UView::makeSubviewIterator() const
{
    return subviews_ != nullptr ? subviews_->makeIterator() : nullptr;
}

UView* UView::getFirstSubview() const
{
    return subviews_ != nullptr ? static_cast<UView*>(subviews_->first()) : nullptr;
}

UView* UView::getLastSubview() const
{
    return subviews_ != nullptr ? static_cast<UView*>(subviews_->last()) : nullptr;
}

int32_t UView::subviewCount() const
{
    return subviews_ != nullptr ? subviews_->count() : 0;
}

namespace {

// Accepts whatever it is given, which turns the searches below into plain steps to the next or
// previous subview.
bool anyView(UView*, void*)
{
    return true;
}

}  // namespace

UView* UView::subviewAfter(const UView* view) const
{
    return findSubviewAfter(&anyView, nullptr, view);
}

UView* UView::subviewBefore(const UView* view) const
{
    return findSubviewBefore(&anyView, nullptr, view);
}

// ---- searches

bool UView::isSameView(UView* view, void* other)
{
    return view == other;
}

bool UView::canTakeFocus(UView* view, void*)
{
    // Both flags are required, and some part of the view must be left after clipping by its
    // ancestors. kDisabled is not tested.
    if (view == nullptr || (view->flags_ & (kWantsFocus | kVisible)) != (kWantsFocus | kVisible))
        return false;
    URect visible;
    return view->getVisibleRect(visible);
}

UView* UView::findDirect(Predicate test, void* value, const UView* start,
                         Direction direction) const
{
    if (subviews_ == nullptr || test == nullptr)
        return nullptr;
    // This walks the live list, so test must not add or remove subviews.
    CmIteratorRef it(subviews_->makeIterator());
    if (!it)
        return nullptr;
    const bool forward = direction == Direction::Forward;
    if (!forward)
        it->last();
    // Testing begins only after start has gone by, and start itself is not tested. If start is not
    // a direct subview, passed stays false and the result is null.
    bool passed = start == nullptr;
    while (!it->isDone()) {
        auto* view = static_cast<UView*>(forward ? it->next() : it->previous());
        if (!passed) {
            passed = view == start;
            continue;
        }
        if (test(view, value))
            return view;
    }
    return nullptr;
}

UView* UView::findSubview(Predicate test, void* value) const
{
    return findDirect(test, value, nullptr, Direction::Forward);
}

UView* UView::findSubviewBackward(Predicate test, void* value) const
{
    return findDirect(test, value, nullptr, Direction::Backward);
}

UView* UView::findSubviewAfter(Predicate test, void* value, const UView* start) const
{
    return start != nullptr ? findDirect(test, value, start, Direction::Forward) : nullptr;
}

UView* UView::findSubviewBefore(Predicate test, void* value, const UView* start) const
{
    return start != nullptr ? findDirect(test, value, start, Direction::Backward) : nullptr;
}

// Tests the subviews of a view before the view itself, in both directions. For A holding a1 and
// a2, followed by B, forward gives a1, a2, A, B and backward gives B, a2, a1, A. start is shared
// by reference across the recursion: once met it becomes null, and that switches testing on at
// each level. After a1, the forward search goes on with a2; after A, with B.
UView* UView::walkDeep(Predicate test, void* value, const UView*& start,
                       Direction direction) const
{
    const SubviewSnapshot subviews(subviews_, direction == Direction::Backward);
    for (UView* subview : subviews) {
        if (start != nullptr && subview == start) {
            start = nullptr;  // start and its subtree are skipped
            continue;
        }
        if (UView* found = subview->walkDeep(test, value, start, direction))
            return found;
        if (start == nullptr && test(subview, value))
            return subview;
    }
    return nullptr;
}

UView* UView::findDeep(Predicate test, void* value) const
{
    const UView* start = nullptr;
    return test != nullptr ? walkDeep(test, value, start, Direction::Forward) : nullptr;
}

UView* UView::findDeepBackward(Predicate test, void* value) const
{
    const UView* start = nullptr;
    return test != nullptr ? walkDeep(test, value, start, Direction::Backward) : nullptr;
}

UView* UView::findDeepAfter(Predicate test, void* value, const UView* start) const
{
    if (test == nullptr || start == nullptr)
        return nullptr;
    // walkDeep clears only this method's own copy of start; the caller's pointer is untouched.
    return walkDeep(test, value, start, Direction::Forward);
}

UView* UView::findDeepBefore(Predicate test, void* value, const UView* start) const
{
    if (test == nullptr || start == nullptr)
        return nullptr;
    return walkDeep(test, value, start, Direction::Backward);
}

// ---- geometry and layout

bool UView::setFrame(const URect& frame, bool redraw)
{
    if (frame == frame_)
        return true;
    const URect oldBounds(bounds_);
    const URect oldFrame(frame_);
    const bool movedCorner = oldFrame.left != frame.left || oldFrame.top != frame.top;
    // The parent is told while frame_ still holds the old place. A moved corner shifts the whole
    // picture, so both frames are marked; with the corner fixed, only the strips gained or lost at
    // the right and bottom need paint.
    if (parent_ != nullptr && redraw) {
        if (movedCorner) {
            parent_->invalidate(oldFrame);
            parent_->invalidate(frame);
        } else {
            invalidateStrips(oldFrame, frame, oldBounds);
        }
    }
    // The order matters: parentResized compares the old bounds with the new ones, so these must be
    // in place before it runs.
    frame_ = frame;
    boundsFromFrame();
    parentResized(oldBounds);
    if (movedCorner)
        moved();
    return true;
}

void UView::invalidateStrips(const URect& o, const URect& n, const URect& oldBounds)
{
    // The border between frame and bounds, so that the old border is repainted too.
    const int bw = o.width() - oldBounds.right;
    const int bh = o.height() - oldBounds.bottom;
    // Each edge may grow or shrink, which makes four cases. From 0,0,100,50 to 0,0,80,70 the third
    // applies: right is 80,0,100,50 and bottom is 0,50,80,70. With an equal edge more than one
    // case applies, but the strips agree and the one for that edge is empty.
    URect right(0, o.top, 0, 0);
    URect bottom(o.left, 0, 0, 0);
    if (o.right >= n.right && o.bottom >= n.bottom) {
        right.set(n.right, o.top, o.right, o.bottom);
        bottom.set(o.left, n.bottom, n.right, o.bottom);
    }
    if (n.right >= o.right && n.bottom >= o.bottom) {
        right.set(o.right, o.top, n.right, n.bottom);
        bottom.set(o.left, o.bottom, o.right, n.bottom);
    }
    if (o.right >= n.right && n.bottom >= o.bottom) {
        right.set(n.right, o.top, o.right, o.bottom);
        bottom.set(o.left, o.bottom, n.right, n.bottom);
    }
    if (n.right >= o.right && o.bottom >= n.bottom) {
        right.set(o.right, o.top, n.right, n.bottom);
        bottom.set(o.left, n.bottom, o.right, o.bottom);
    }
    if (!right.isEmpty()) {
        // Widened to take in the old border: with a border of 2, growing from 100 to 120 marks
        // from 98 on, so the former edge is painted over.
        right.left = uSubWrapped(right.left, bw);
        parent_->invalidate(right);
    }
    if (!bottom.isEmpty()) {
        bottom.top = uSubWrapped(bottom.top, bh);
        parent_->invalidate(bottom);
    }
}

void UView::moved()
{
    if (gToolTipCollection != nullptr)
        gToolTipCollection->viewMoved(this);
    // The subviews keep their frames but shift within the window along with this view, so they
    // have to hear of it as well.
    const SubviewSnapshot subviews(subviews_, false);
    for (UView* subview : subviews)
        subview->moved();
}

bool UView::parentResized(const URect& oldBounds)
{
    // kNoLayout keeps the change from the whole branch, not just from the direct subviews.
    if ((flags_ & kNoLayout) != 0)
        return true;
    const SubviewSnapshot subviews(subviews_, false);
    const int dx = uSubWrapped(bounds_.width(), oldBounds.width());
    const int dy = uSubWrapped(bounds_.height(), oldBounds.height());
    for (UView* subview : subviews) {
        const uint32_t flags = subview->flags_;
        if ((flags & (kPassResize | kKeepLeft | kKeepTop | kFollowRight | kFollowBottom)) == 0)
            continue;
        URect r(subview->frame_);
        // If the width grows from 200 to 250, dx is 50. A subview from 10 to 60 with kFollowRight
        // alone moves to 60 to 110; with kKeepLeft as well it stretches to 10 to 110. kKeepLeft
        // without kFollowRight changes nothing. The vertical pair works the same way.
        if ((flags & kFollowRight) != 0) {
            r.right = uAddWrapped(r.right, dx);
            if ((flags & kKeepLeft) == 0)
                r.left = uAddWrapped(r.left, dx);
        }
        if ((flags & kFollowBottom) != 0) {
            r.bottom = uAddWrapped(r.bottom, dy);
            if ((flags & kKeepTop) == 0)
                r.top = uAddWrapped(r.top, dy);
        }
        // A changed frame passes the resize down through setFrame. An unchanged one does so only
        // with kPassResize, and with its current bounds as the old ones: dx and dy are then 0, so
        // in this class the call merely travels further down. The bounds are copied because the
        // parameter is a reference and bounds_ may change meanwhile.
        if (r != subview->frame_)
            subview->setFrame(r, subview->isShown());
        else if ((flags & kPassResize) != 0)
            subview->parentResized(URect(subview->bounds_));
    }
    return true;
}

bool UView::setSubviewFrame(UView* view, const URect& rect, bool redraw)
{
    if (view == nullptr)
        return false;
    view->setFrame(rect, redraw);
    return true;
}

void UView::updateFrame() {}

void UView::boundsFromFrame()
{
    // Any corner that bounds_ had is lost: the content fills the frame again from 0,0.
    bounds_.set(0, 0, frame_.width(), frame_.height());
}

UView* UView::getWindow()
{
    // A plain view never answers itself, so a tree with no window at its top gives null.
    return parent_ != nullptr ? parent_->getWindow() : nullptr;
}

bool UView::isAttached() const
{
    return parent_ != nullptr && parent_->isAttached();
}

// Adds to the point it is given instead of setting it, so callers start from 0,0 to get the pure
// offset. Each view on the way up contributes its frame corner and its bounds corner.
UPoint& UView::getWindowOffset(UPoint& point)
{
    if (parent_ != nullptr)
        parent_->getWindowOffset(point);
    point.x = uAddWrapped(point.x, uAddWrapped(frame_.left, bounds_.left));
    point.y = uAddWrapped(point.y, uAddWrapped(frame_.top, bounds_.top));
    return point;
}

UDrawDevice* UView::getDrawDevice()
{
    // The view's own device goes out with an added reference, which the caller has to release.
    // Without one, the nearest ancestor that has a device answers.
    if (drawDevice_ != nullptr) {
        drawDevice_->addRef();
        return drawDevice_;
    }
    return parent_ != nullptr ? parent_->getDrawDevice() : nullptr;
}

bool UView::clientToScreen(UPoint&)
{
    return false;
}

// ---- conversions

UPoint& UView::parentToLocal(UPoint& point) const
{
    // Local coordinates start at the bounds corner, frame coordinates at the frame corner. With
    // the frame at 10,20 and the bounds corner at 2,2, the parent's point 15,30 is 3,8 local and
    // 5,10 in the frame.
    point -= topLeftOf(frame_);
    point -= topLeftOf(bounds_);
    return point;
}

UPoint& UView::localToParent(UPoint& point) const
{
    point += topLeftOf(frame_);
    point += topLeftOf(bounds_);
    return point;
}

UPoint& UView::parentToFrame(UPoint& point) const
{
    point -= topLeftOf(frame_);
    return point;
}

UPoint& UView::frameToParent(UPoint& point) const
{
    point += topLeftOf(frame_);
    return point;
}

UPoint& UView::localToWindow(UPoint& point)
{
    UPoint offset(0, 0);
    point += getWindowOffset(offset);
    return point;
}

UPoint& UView::windowToLocal(UPoint& point)
{
    UPoint offset(0, 0);
    point -= getWindowOffset(offset);
    return point;
}

UPoint& UView::frameToWindow(UPoint& point)
{
    localToWindow(point);
    // localToWindow has added the bounds corner, which a frame point does not need, so it is taken
    // back.
    point -= topLeftOf(bounds_);
    return point;
}

UPoint& UView::windowToFrame(UPoint& point)
{
    // windowToLocal will subtract the bounds corner; adding it first leaves the result relative to
    // the frame.
    point += topLeftOf(bounds_);
    return windowToLocal(point);
}

UPoint& UView::localToScreen(UPoint& point)
{
    localToWindow(point);
    // Without a window the point stays relative to the top of the tree, and no error is reported.
    if (UView* window = getWindow())
        window->clientToScreen(point);
    return point;
}

UPoint& UView::screenToLocal(UPoint& point)
{
    // Finds where the local origin lies on the screen and subtracts that, so no inverse of
    // clientToScreen is needed. This relies on the mapping being a pure shift.
    UPoint origin(0, 0);
    point -= localToScreen(origin);
    return point;
}

UPoint& UView::frameToScreen(UPoint& point)
{
    localToScreen(point);
    point -= topLeftOf(bounds_);
    return point;
}

UPoint& UView::screenToFrame(UPoint& point)
{
    point += topLeftOf(bounds_);
    return screenToLocal(point);
}

bool UView::contentContains(const UPoint& point) const
{
    // Local points already start at the bounds corner, so only the size of the bounds is compared,
    // with its corner at 0,0.
    return URect(bounds_.width(), bounds_.height()).contains(point);
}

namespace {

// Cuts area (in the parent's content coordinates of view) by the bounds of every ancestor,
// moving it up to the top; answers the sum of the offsets passed, t.
UPoint clipByAncestors(const UView* view, URect& area)
{
    UPoint t(view->getFrame().left, view->getFrame().top);
    for (const UView* ancestor = view->getParent(); ancestor != nullptr;
         ancestor = ancestor->getParent()) {
        const URect& bounds = ancestor->getBounds();
        const URect& frame = ancestor->getFrame();
        // Adding the bounds corner turns content into frame coordinates, in which bounds are
        // expressed, so the cut has to come between the two shifts. The frame corner then leads to
        // the next ancestor's content.
        area.offset(bounds.left, bounds.top);
        t += UPoint(bounds.left, bounds.top);
        area.intersectWith(bounds);
        area.offset(frame.left, frame.top);
        t += UPoint(frame.left, frame.top);
    }
    return t;
}

}  // namespace

// Clips in the topmost coordinates and shifts back to local ones. Take a view of 80 by 80 at 10,10
// whose parent has bounds 0,0,50,50 and stands at 5,5: the area 10,10,90,90 is cut to 10,10,50,50
// and moved to 15,15,55,55, and taking back t of 15,15 gives 0,0,40,40. out is set even when the
// answer is false.
bool UView::getVisibleRect(URect& out) const
{
    out = bounds_;
    out.offset(frame_.left, frame_.top);
    UPoint t = clipByAncestors(this, out);
    t += topLeftOf(bounds_);
    out.offset(-t.x, -t.y);
    return !out.isEmpty();
}

bool UView::getVisibleFrame(URect& out) const
{
    // Taking back the offsets of the walk and the frame corner gives frame-relative
    // coordinates; the walk's sum already holds the corner.
    out = frame_;
    const UPoint t = clipByAncestors(this, out);
    out.offset(-t.x, -t.y);
    return !out.isEmpty();
}

// ---- automatic scrolling

namespace {

// Moves one scroll position toward coordinate when it lies outside low..high; whether the
// position changed.
bool scrollAxis(UScrollHost& host, int32_t orientation, int32_t coordinate, int32_t low,
                int32_t high)
{
    if (coordinate >= low && coordinate <= high)
        return false;
    UValue* position = host.scrollPosition(orientation);
    if (position == nullptr)
        return false;
    const int64_t unit = host.scrollUnit(orientation);
    const int32_t before = position->getValue();
    // The position counts in units when unit is positive, otherwise in pixels. At position 5 with
    // unit 16, a coordinate of 130 against high 100 gives 80 + 30 = 110, and 110 / 16 is 6. An
    // overshoot of 10 gives 90 / 16, still 5, so nothing scrolls. 64 bits keep the product and the
    // sum from overflowing.
    const int64_t current = unit > 0 ? int64_t(before) * unit : before;
    int64_t target = current + coordinate - (coordinate < low ? low : high);
    if (unit > 0)
        target /= unit;  // truncates toward zero
    // Brought into the 32-bit range before the cast; the position's own clamp then applies its
    // limits.
    target = std::clamp<int64_t>(target, INT32_MIN, INT32_MAX);
    position->setValue(position->clamp(int32_t(target)));
    // Read back because the limits may have held the position where it was.
    return position->getValue() != before;
}

}  // namespace

bool UView::autoScroll(const UPoint& point)
{
    UScrollHost* host = enclosingScrollHost();
    if (host == nullptr)
        return false;
    URect visible;
    getVisibleRect(visible);
    bool scrolled = scrollAxis(*host, 1, point.y, visible.top, visible.bottom);
    // scrollAxis stands to the left of the || so that the horizontal axis is handled even when the
    // vertical one has scrolled.
    scrolled = scrollAxis(*host, 0, point.x, visible.left, visible.right) || scrolled;
    if (scrolled && the_controller != nullptr)
        the_controller->flushChanges();
    return scrolled;
}

// ---- the plain record

CM_DEFINE_CLASS(USubView, 0);

USubView::USubView() : tag_(0) {}

USubView::USubView(int32_t tag, const URect& rect) : rect_(rect), tag_(tag) {}

USubView::USubView(const USubView& other) : CmObject(other), rect_(other.rect_), tag_(other.tag_) {}

USubView::~USubView() = default;

// ---- focus and printing

void show_cursor_number(UView& view, int32_t number)
{
    // The reference made here is given up once the cursor has been handed over. If the allocation
    // fails, setCursor receives null.
    auto* cursor = new (std::nothrow) UCursor(number);
    view.setCursor(cursor);
    if (cursor != nullptr)
        cursor->release();
}

void flush_deferred_changes()
{
    // The controller comes first; the dependencies are flushed directly only when there is no
    // controller.
    if (the_controller != nullptr)
        the_controller->flushChanges();
    else if (gDependencies != nullptr)
        gDependencies->flushChanges();
}

bool focus_window_of(UView* view)
{
    // False means that the view is null or has no window, or that there is no controller.
    if (view == nullptr || view->getWindow() == nullptr || the_controller == nullptr)
        return false;
    // A toolkit window keeps its focus view, and the controller moves the focus.
    if (dynamic_cast<UWindow*>(view->getWindow()) != nullptr)
        return the_controller->focusWindowOf(view);
    // In another kind of window the focus moves only to a view that wants it and does not hold it
    // yet. The answer is true even when nothing moved.
    if (view->wantsFocus() && the_controller->getFocusView() != view)
        the_controller->moveFocusTo(view);
    return true;
}

std::ostream& print_object(std::ostream& stream, const CmObject& object)
{
    return object.printOn(stream);
}
