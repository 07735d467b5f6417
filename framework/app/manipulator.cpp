/*
 * Runs mouse drags inside a viewer: direct manipulation of a target, selection with a rubber band,
 * and dragging a selection to another place or view. track() loops on keepTracking() until the
 * button goes up, reports each step to the viewer and marks the phase in state_, which moves on to
 * kMove and then kEnd. apply() then acts on what track() left behind, such as the band's rectangle
 * or the view under the pointer, so it has to come second. The base class tracks nothing and
 * applies nothing.
 */
#include "framework/app/manipulator.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include "framework/app/action.h"
#include "framework/app/drag_pack.h"
#include "framework/app/rubber_band.h"
#include "framework/app/selection.h"
#include "framework/app/viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/linked_list.h"
#include "framework/core/message.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"

CM_DEFINE_CLASS(GManipulator, 0);
CM_DEFINE_CLASS(GDirectManipulator, 0);
CM_DEFINE_CLASS(GSelectManipulator, 0);
CM_DEFINE_CLASS(GDragManipulator, 0);

// ---- GManipulator

GManipulator::GManipulator() = default;

GManipulator::GManipulator(GViewer* viewer, const UPoint& point, CmObject* object)
    : viewer_(viewer), object_(object), start_(point)
{
}

GManipulator::GManipulator(const GManipulator& other)
    : FShared(other), viewer_(other.viewer_), object_(other.object_), start_(other.start_),
      state_(other.state_)
{
}

GManipulator::~GManipulator() = default;

bool GManipulator::track()
{
    return true;
}

bool GManipulator::apply()
{
    return false;
}

bool GManipulator::keepTracking()
{
    // The button is tested first, so no further event is processed once it is up. A missing
    // controller or a false answer from processNextEvent() ends the drag as well.
    return UView::getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent();
}

int32_t GManipulator::modifiers()
{
    return UController::modifierKeys();
}

// Uses up the caller's reference to the action on each path, so the caller must not touch the
// action afterwards. True means that the viewer got the message; what it answered is not passed
// on.
bool GManipulator::sendAction(GAction* action)
{
    if (action == nullptr)
        return false;
    if (viewer_ == nullptr) {
        action->release();
        return false;
    }
    FMessage message(GAction::kPerform);
    message.addObject("Action", action);
    viewer_->handleMessage(message);
    action->release();
    return true;
}

URect GManipulator::visibleArea() const
{
    URect visible;
    if (viewer_ != nullptr)
        viewer_->getVisibleRect(visible);
    return visible;
}

// ---- GDirectManipulator

GDirectManipulator::GDirectManipulator() = default;

GDirectManipulator::GDirectManipulator(GViewer* viewer, const UPoint& point, int32_t flags, CmObject* target)
    : GManipulator(viewer, point, nullptr), target_(target), flags_(flags)
{
}

GDirectManipulator::GDirectManipulator(const GDirectManipulator& other)
    : GManipulator(other), target_(other.target_), flags_(other.flags_), offset_(other.offset_)
{
}

bool GDirectManipulator::track()
{
    if (viewer_ == nullptr)
        return false;
    URect visible = visibleArea();
    UPoint last(start_);
    last += offset_;
    if ((flags_ & kConstrain) != 0)
        viewer_->constrainPoint(last, this);
    // This first report is made before state_ becomes kMove, which lets the viewer tell the start
    // from the moves.
    viewer_->directManipulate(this, last);
    state_ = kMove;
    enum class Lock { None, Horizontal, Vertical } lock = Lock::None;
    while (keepTracking()) {
        UPoint p = viewer_->getMouseLocal();
        p += offset_;
        if ((flags_ & kConstrain) != 0)
            viewer_->constrainPoint(p, this);
        if ((flags_ & kShiftLocksAxis) != 0) {
            const bool shift = (modifiers() & kShift) != 0;
            // The axis is chosen once, when Shift is first seen, and holds until Shift is let go.
            // From (10, 10) to (40, 20) the distances are 30 and 10, so the lock is horizontal and
            // the point becomes (40, 10). Equal distances lock vertically. The 64-bit difference
            // cannot overflow for points far apart.
            if (lock == Lock::None && shift) {
                const int64_t dx = std::llabs(int64_t(start_.x) - p.x);
                const int64_t dy = std::llabs(int64_t(start_.y) - p.y);
                lock = dx > dy ? Lock::Horizontal : Lock::Vertical;
            } else if (lock != Lock::None && !shift) {
                lock = Lock::None;
            }
            if (lock == Lock::Horizontal)
                p.y = start_.y;
            else if (lock == Lock::Vertical)
                p.x = start_.x;
        }
        // Scrolling is tried before the clamps below, which would pull the point back inside and
        // hide that it had left. The visible area is read again only after a scroll took place.
        if ((flags_ & kAutoScroll) != 0 && !visible.contains(p) && viewer_->autoScroll(p))
            visible = visibleArea();
        if ((flags_ & kFreeX) == 0)
            p.x = std::clamp(p.x, visible.left, std::max(visible.left, visible.right));
        if ((flags_ & kFreeY) == 0)
            p.y = std::clamp(p.y, visible.top, std::max(visible.top, visible.bottom));
        if (p != last) {
            viewer_->directManipulate(this, p);
            last = p;
        }
    }
    state_ = kEnd;
    // The end is reported with the last point the viewer was told, so it matches the latest
    // feedback.
    viewer_->directManipulate(this, last);
    return true;
}

// ---- GSelectManipulator

GSelectManipulator::GSelectManipulator() = default;

GSelectManipulator::GSelectManipulator(GViewer* viewer, const UPoint& point, CmObject* object)
    : GManipulator(viewer, point, object),
      band_(new (std::nothrow) URubberBand(viewer, URect(point.x, point.y, point.x + 5, point.y + 5), point,
                                           URubberBand::kSelectionMode))
{
}

// The copy gets a band of its own, because each destructor releases the band it holds.
GSelectManipulator::GSelectManipulator(const GSelectManipulator& other)
    : GManipulator(other),
      band_(other.band_ != nullptr ? new (std::nothrow) URubberBand(*other.band_) : nullptr)
{
}

GSelectManipulator::~GSelectManipulator()
{
    if (band_ != nullptr)
        band_->release();
}

void GSelectManipulator::getBandRect(URect& rect) const
{
    if (band_ != nullptr)
        band_->getRect(rect);
    else
        rect.set(0, 0, 0, 0);
}

bool GSelectManipulator::track()
{
    if (band_ == nullptr || viewer_ == nullptr)
        return false;
    URect visible = visibleArea();
    band_->draw();
    viewer_->manipulationFeedback(this, start_);
    state_ = kMove;
    // Starting from the press point gives the closing feedback a valid point even if the button
    // goes up before the first pass.
    UPoint p(start_);
    while (keepTracking()) {
        p = viewer_->getMouseLocal();
        // Ctrl keeps the horizontal position of the press, so the band grows only up or down.
        if ((modifiers() & kCtrl) != 0)
            p.x = start_.x;
        if (!visible.contains(p)) {
            // The band is taken off the view before it scrolls and drawn again afterwards, so that
            // no old outline is moved along with the contents.
            band_->erase();
            if (viewer_->autoScroll(p))
                visible = visibleArea();
            band_->draw();
        }
        band_->moveTo(p);
        viewer_->manipulationFeedback(this, p);
    }
    band_->erase();
    state_ = kEnd;
    viewer_->manipulationFeedback(this, p);
    return true;
}

bool GSelectManipulator::apply()
{
    if (viewer_ == nullptr)
        return true;
    GSelection* selection = viewer_->getSelection();
    URect rect;
    getBandRect(rect);
    CmLinkedList items;
    // The items found join the present selection instead of replacing it. If there is no selection
    // object or itemsInRect() answers false, nothing changes, and the answer is still true.
    if (selection != nullptr && viewer_->itemsInRect(rect, &items)) {
        selection->addAll(items);
        viewer_->hiliteSelection(selection);
    }
    return true;
}

// ---- GDragManipulator

GDragManipulator::GDragManipulator() = default;

GDragManipulator::GDragManipulator(GViewer* viewer, const UPoint& point, CmObject* object)
    : GManipulator(viewer, point, object), press_(point), current_(point), target_(viewer)
{
    if (viewer != nullptr)
        viewer->selectionBounds(dynamic_cast<CmContainer*>(object), rect_);
    // Must run once, after rect_ is set: it shifts the press point, the current point and the
    // rectangle to screen positions, while start_ stays in the viewer's own coordinates.
    toScreen();
}

GDragManipulator::GDragManipulator(GViewer* viewer, const UPoint& point, const URect& rect)
    : GManipulator(viewer, point, viewer != nullptr ? viewer->getSelection() : nullptr), press_(point),
      current_(point), rect_(rect), target_(viewer)
{
    toScreen();
}

GDragManipulator::GDragManipulator(const GDragManipulator& other)
    : GManipulator(other), press_(other.press_), current_(other.current_), rect_(other.rect_),
      target_(other.target_)
{
}

GDragManipulator::~GDragManipulator()
{
    if (band_ != nullptr)
        band_->release();
}

void GDragManipulator::toScreen()
{
    if (viewer_ == nullptr)
        return;
    // The viewer's origin on the screen serves as the offset: with it at (100, 50), the local
    // point (10, 20) becomes (110, 70).
    UPoint origin(0, 0);
    viewer_->localToScreen(origin);
    press_ += origin;
    current_ += origin;
    rect_.offset(origin);
}

void GDragManipulator::getOrigin(UPoint& point)
{
    point = press_;
    if (viewer_ != nullptr)
        viewer_->screenToLocal(point);
}

// The point is given in the coordinates of the view under the pointer, while getOrigin() uses
// those of the source viewer. The two compare directly only when both are the same view.
void GDragManipulator::getDestination(UPoint& point)
{
    point = current_;
    if (target_ != nullptr)
        target_->screenToLocal(point);
}

UView* GDragManipulator::viewAt(UWindow* window, const UPoint& screen) const
{
    UPoint local(screen);
    window->screenToLocal(local);
    UView* found = window->findSubviewAt(local, true);
    // A view nested in the source viewer counts as that viewer, so a drag across its subviews
    // stays a move within it and does not become a drop on a subview.
    for (UView* up = found; up != nullptr; up = up->getParent()) {
        if (up == viewer_)
            return viewer_;
    }
    return found;
}

void GDragManipulator::follow(GViewer* viewer, UPoint& local, const UPoint& grab)
{
    local = viewer->getMouseLocal();
    // The constrained point, not the raw mouse position, goes back into current_, so
    // getDestination() later gives the place that the feedback showed.
    viewer->constrainPoint(local, this);
    current_ = local;
    viewer->localToScreen(current_);
    UPoint q(current_);
    if (viewer != viewer_)
        q += grab;
    if (state_ == kMove)
        band_->erase();
    viewer->manipulationFeedback(this, local);
    band_->moveTo(q);
}

bool GDragManipulator::track()
{
    if (viewer_ == nullptr)
        return false;
    // The distance from the rectangle's corner to the press point: a press at (110, 70) in a
    // rectangle that begins at (100, 60) gives (10, 10).
    const UPoint grab(press_.x - rect_.left, press_.y - rect_.top);
    band_ = new (std::nothrow) URubberBand(rect_, press_, URubberBand::kMove);
    if (band_ == nullptr)
        return false;
    UPoint r(start_);
    // The viewer that is getting feedback at the moment, or null over anything else. It lets each
    // viewer that was entered also hear the end.
    GViewer* told = viewer_;
    told->manipulationFeedback(this, r);
    state_ = kMove;
    band_->draw();
    while (keepTracking()) {
        UController::mouseLocation(current_);
        // When no window lies under the pointer, target_ keeps the view found last, and a release
        // there still counts for that view.
        if (UWindow* window = gDesktop != nullptr ? gDesktop->findWindowAt(current_) : nullptr)
            target_ = viewAt(window, current_);
        if (target_ != nullptr && target_ == told) {
            follow(told, r, grab);
            continue;
        }
        if (told != nullptr) {
            // The old viewer hears kEnd with the last point in its own coordinates, before r is
            // overwritten for a new one.
            state_ = kEnd;
            band_->erase();
            told->manipulationFeedback(this, r);
            told = nullptr;
        }
        if (target_ != nullptr && target_->isKindOf("GViewer")) {
            told = static_cast<GViewer*>(target_);
            // A viewer just entered hears kStart first; the later passes reach it as kMove through
            // the branch above.
            state_ = kStart;
            follow(told, r, grab);
            state_ = kMove;
        } else {
            UPoint q(current_);
            q += grab;
            band_->moveTo(q);
        }
    }
    band_->erase();
    state_ = kEnd;
    if (told != nullptr)
        told->manipulationFeedback(this, r);
    return true;
}

bool GDragManipulator::apply()
{
    if (viewer_ == nullptr || target_ == nullptr)
        return true;
    if (target_ == viewer_) {
        // Alt is read after the drag, so the keys held at the release choose between copying and
        // moving.
        auto* action = new (std::nothrow) GAction("Edit", (modifiers() & kAlt) != 0 ? "Duplicate" : "Move");
        if (action == nullptr)
            return true;
        UPoint origin;
        UPoint destination;
        getOrigin(origin);
        getDestination(destination);
        action->addAttribute("Origin", new (std::nothrow) UPoint(origin), true);
        action->addAttribute("Destination", new (std::nothrow) UPoint(destination), true);
        sendAction(action);
        return true;
    }
    CmLinkedList objects;
    auto* selection = dynamic_cast<GSelection*>(object_);
    if (selection != nullptr && selection->getKind() == GSelection::kRange) {
        auto* container = new (std::nothrow) CmLinkedList;
        if (container != nullptr) {
            // For a range selection the source viewer is asked to put the objects into the
            // container; they are used only when it answers 1.
            FMessage request("CreateRangeObjects");
            request.addObject("Container", container);
            if (viewer_->handleMessage(request) == 1)
                objects.addAll(*container);
            container->release();
        }
    } else if (auto* items = dynamic_cast<CmContainer*>(object_)) {
        objects.addAll(*items);
    }
    if (objects.count() == 0)
        return true;
    auto* pack = new (std::nothrow) UDragPack(nullptr, viewer_, 0);
    if (pack == nullptr)
        return true;
    CmIteratorRef it(objects.makeIterator());
    while (it && !it->isDone())
        pack->addObject(it->next());
    UPoint destination;
    // The drop point is worked out in the target's coordinates. The target need not be a GViewer,
    // as drop() is called on whatever view was found.
    getDestination(destination);
    target_->drop(destination, pack);
    pack->release();
    return true;
}
