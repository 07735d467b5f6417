/*
 * Turns a mouse drag in a viewer into an "Edit" action, in two steps. track() runs the drag loop:
 * while keepTracking() holds, it reads the pointer, adjusts it, moves the rubber bands and reports
 * positions through the viewer's manipulationFeedback(). apply() then packs the result into a
 * GAction for sendAction(); it reads the members that track() left behind, so it has to come
 * second. A track() that returns false found no viewer or, for moves and lines, could not allocate
 * its band.
 */
#include "framework/app/edit_manipulators.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include "framework/app/action.h"
#include "framework/app/rubber_band.h"
#include "framework/app/selection.h"
#include "framework/app/viewer.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/draw_port.h"

CM_DEFINE_CLASS(GMoveManipulator, 0);
CM_DEFINE_CLASS(GSizeManipulator, 0);
CM_DEFINE_CLASS(GLineManipulator, 0);

namespace {

GAction* editAction(const char* name)
{
    return new (std::nothrow) GAction("Edit", name);
}

void addPoint(GAction* action, const char* name, const UPoint& point)
{
    // The action gets a heap copy, so later changes to the manipulator's own point do not reach
    // it.
    action->addAttribute(name, new (std::nothrow) UPoint(point), true);
}

void addRect(GAction* action, const char* name, const URect& rect)
{
    action->addAttribute(name, new (std::nothrow) URect(rect), true);
}

}  // namespace

// ---- GMoveManipulator

GMoveManipulator::GMoveManipulator() = default;

GMoveManipulator::GMoveManipulator(GViewer* viewer, const UPoint& point, CmObject* object)
    : GManipulator(viewer, point, object), current_(point)
{
}

GMoveManipulator::GMoveManipulator(GViewer* viewer, const UPoint& point, int32_t useRect, const URect& rect)
    : GManipulator(viewer, point, nullptr), current_(point), useRect_(useRect), rect_(rect)
{
}

GMoveManipulator::GMoveManipulator(const GMoveManipulator& other)
    : GManipulator(other), current_(other.current_), direction_(other.direction_), useRect_(other.useRect_),
      rect_(other.rect_)
{
}

GMoveManipulator::~GMoveManipulator()
{
    if (band_ != nullptr)
        band_->release();
}

bool GMoveManipulator::track()
{
    if (viewer_ == nullptr)
        return false;
    // start_ is overwritten below with the anchor of the move, so the real press point is kept
    // here for the Shift decision.
    const UPoint pressed(start_);
    GSelection* selection = viewer_->getSelection();
    URect r(rect_);
    if (useRect_ == 0)
        viewer_->selectionBounds(selection, r);
    // The pointer keeps its distance from the moved rectangle's left edge (and anchor).
    const int32_t dx = current_.x - (r.left + viewer_->anchorOffset(r.left, selection));
    UPoint p(current_);
    UPoint c(current_);
    viewer_->constrainPoint(c, this);
    // With a press at x 130, a left edge at 100 and an anchor offset of 0, dx is 30 and p.x
    // becomes 100: the edge, not the pointer.
    p.x -= dx;
    // A horizontal-only move leaves start_.y at the press height, and the loop pins p.y to it.
    if (!isHorizontalOnly()) {
        start_.y = c.y;
        p.y = c.y;
    }
    start_.x = p.x;
    // An earlier track() only erased its band and still holds it, so it is released before the
    // pointer is overwritten.
    if (band_ != nullptr)
        band_->release();
    band_ = new (std::nothrow) URubberBand(viewer_, r, p, URubberBand::kMove);
    if (band_ == nullptr)
        return false;

    UPoint m(pressed);
    URect visible = visibleArea();
    viewer_->manipulationFeedback(this, p);
    state_ = kMove;
    band_->draw();
    bool shiftLock = false;
    // Saved so that letting go of Shift during the drag brings back the direction set beforehand.
    const int32_t directions = direction_;
    while (keepTracking()) {
        const bool shift = (modifiers() & kShift) != 0;
        // The direction is chosen only when Shift goes down, from the drag so far, and then stays
        // while the key is held. From a press at (50, 50) with the pointer last at (80, 60), 30
        // beats 10 and the move becomes horizontal; equal distances give vertical.
        if (!shiftLock && shift) {
            shiftLock = true;
            // Widened before subtracting, as the difference of two 32-bit coordinates may not fit
            // in 32 bits.
            const int64_t dx2 = std::llabs(int64_t(pressed.x) - m.x);
            const int64_t dy2 = std::llabs(int64_t(pressed.y) - m.y);
            direction_ = dx2 > dy2 ? kHorizontalOnly : kVerticalOnly;
        } else if (shiftLock && !shift) {
            shiftLock = false;
            direction_ = directions;
        }
        m = viewer_->getMouseLocal();
        p = m;
        // The offset comes off before constrainPoint(), so the constraint acts on the anchor's
        // position. m stays the raw pointer for the visibility test and the Shift decision.
        p.x -= dx;
        viewer_->constrainPoint(p, this);
        // The locks follow the constraint, which could otherwise shift the locked coordinate.
        if (isHorizontalOnly())
            p.y = start_.y;
        // With r.left 40 and start_.x 45, an unlocked p.x stops at 5, since 40 + (5 - 45) is 0.
        if (isVerticalOnly())
            p.x = start_.x;
        // Wherever x moves, the moved rectangle stops at the left edge 0.
        else if (int64_t(r.left) + (int64_t(p.x) - start_.x) < 0)
            p.x = start_.x - r.left;
        // The band leaves the screen before the view scrolls or feedback is drawn. A scroll
        // changes the visible area, which is then read again.
        if (!visible.contains(m)) {
            band_->erase();
            if (viewer_->autoScroll(m))
                visible = visibleArea();
        } else {
            band_->erase();
            viewer_->manipulationFeedback(this, p);
        }
        band_->moveTo(p);
    }
    band_->erase();
    // state_ changes first, so the viewer can tell the final feedback from the calls made during
    // the drag.
    state_ = kEnd;
    viewer_->manipulationFeedback(this, p);
    current_ = p;
    return true;
}

bool GMoveManipulator::apply()
{
    const int32_t keys = modifiers();
    GAction* action = editAction((keys & (kAlt | kCtrl)) != 0 ? "Duplicate" : "Move");
    if (action == nullptr)
        return false;
    // Both points are anchor positions with the pointer's offset taken off, so their difference is
    // the distance to move: x from 100 to 160 means 60 to the right.
    addPoint(action, "Origin", start_);
    addPoint(action, "Destination", current_);
    if ((keys & kCtrl) != 0)
        action->addIntAttribute("LightCopy", 1);
    return sendAction(action);
}

// ---- GSizeManipulator

GSizeManipulator::GSizeManipulator() : bands_(0, 0)
{
    bands_.setOwnsObjects(true);
}

// The base is given no object. primary_ is a bare pointer, so the object has to stay alive until
// apply() has used it.
GSizeManipulator::GSizeManipulator(GViewer* viewer, const UPoint& point, int32_t flags, const URect& rect,
                                   const URect& limit, CmObject* object)
    : GManipulator(viewer, point, nullptr), bands_(5, 5), flags_(flags), press_(point), rect_(rect),
      limit_(limit), primary_(object)
{
    bands_.setOwnsObjects(true);
}

GSizeManipulator::GSizeManipulator(const GSizeManipulator& other)
    : GManipulator(other), bands_(5, 5), flags_(other.flags_), offset_(other.offset_), press_(other.press_),
      rect_(other.rect_), limit_(other.limit_), primary_(other.primary_)
{
    bands_.setOwnsObjects(true);
}

GSizeManipulator::~GSizeManipulator() = default;

// The bands outlast track(), which only erases them from the screen, so apply() can still read the
// final rectangle here.
bool GSizeManipulator::getNewRect(URect& rect) const
{
    auto* band = static_cast<URubberBand*>(bands_.at(0));
    if (band == nullptr)
        return false;
    band->getRect(rect);
    return true;
}

bool GSizeManipulator::getOldRect(URect& rect) const
{
    rect = rect_;
    return true;
}

// The copy starts as rect_, so without a band the result is 0. A left edge dragged from 100 to 80
// gives -20. The left flag wins over the right one, as in track().
int32_t GSizeManipulator::deltaX() const
{
    URect now(rect_);
    getNewRect(now);
    if ((flags_ & kLeftEdge) != 0)
        return now.left - rect_.left;
    if ((flags_ & kRightEdge) != 0)
        return now.right - rect_.right;
    return 0;
}

int32_t GSizeManipulator::deltaY() const
{
    URect now(rect_);
    getNewRect(now);
    if ((flags_ & kTopEdge) != 0)
        return now.top - rect_.top;
    if ((flags_ & kBottomEdge) != 0)
        return now.bottom - rect_.bottom;
    return 0;
}

bool GSizeManipulator::addBand(const URect& rect, int16_t mode)
{
    auto* band = new (std::nothrow) URubberBand(viewer_, rect, press_, mode);
    if (band == nullptr)
        return false;
    // bands_ takes over the band only when add() succeeds; after a failure it is still ours to
    // release.
    if (!bands_.add(band)) {
        band->release();
        return false;
    }
    return true;
}

void GSizeManipulator::eraseBands()
{
    for (int32_t i = 0; i < bands_.count(); ++i)
        static_cast<URubberBand*>(bands_.at(i))->erase();
}

void GSizeManipulator::drawBands()
{
    for (int32_t i = 0; i < bands_.count(); ++i)
        static_cast<URubberBand*>(bands_.at(i))->draw();
}

bool GSizeManipulator::track()
{
    if (viewer_ == nullptr)
        return false;
    // Only the left and the right edge follow the pointer.
    const int16_t mode = (flags_ & kLeftEdge) != 0    ? URubberBand::kLeftEdge
                         : (flags_ & kRightEdge) != 0 ? URubberBand::kRightEdge
                                                      : int16_t(0);
    press_ += offset_;
    bands_.removeAll();
    GSelection* selection = (flags_ & kSizeSelection) != 0 ? viewer_->getSelection() : nullptr;
    if (selection != nullptr) {
        // The primary's band goes in first, because getNewRect() reads index 0 and apply() sends
        // that rectangle as "NewSize".
        if (primary_ != nullptr)
            addBand(rect_, mode);
        CmIteratorRef it(selection->makeIterator());
        while (it && !it->isDone()) {
            CmObject* item = it->next();
            URect itemRect;
            // The primary already has its band. An item without a rectangle or a band is left out
            // and the others go on.
            if (item == primary_ || !viewer_->getItemRect(item, itemRect) || !addBand(itemRect, mode))
                continue;
            // Each further band remembers how far its edge lies from the primary's. With right
            // edges at 200 and 230 the offset is 30, so a drag to 210 sends this band to 240.
            auto* band = static_cast<URubberBand*>(bands_.at(bands_.count() - 1));
            if (mode == URubberBand::kLeftEdge)
                band->offset().x = itemRect.left - rect_.left;
            else if (mode == URubberBand::kRightEdge)
                band->offset().x = itemRect.right - rect_.right;
        }
    } else {
        addBand(rect_, mode);
    }

    UPoint p(start_);
    p += offset_;
    UPoint last(p);
    URect visible = visibleArea();
    drawBands();
    viewer_->manipulationFeedback(this, p);
    state_ = kMove;
    while (keepTracking()) {
        p = viewer_->getMouseLocal();
        p += offset_;
        UPoint constrained(p);
        viewer_->constrainPoint(constrained, this);
        p.x = constrained.x;
        if (!visible.contains(p)) {
            eraseBands();
            if (viewer_->autoScroll(p))
                visible = visibleArea();
            drawBands();
        }
        UPoint r(p);
        // With a limit from 50 to 300, a pointer at 320 gives 300. Only x is limited.
        if (!limit_.isEmpty()) {
            r.x = std::min(r.x, limit_.right);
            r.x = std::max(r.x, limit_.left);
        }
        if (r == last)
            continue;
        {
            // One port on the viewer holds its device for all the bands of the pass.
            UDrawPort port(viewer_);
            for (int32_t i = 0; i < bands_.count(); ++i) {
                auto* band = static_cast<URubberBand*>(bands_.at(i));
                UPoint to(r);
                if (i > 0)
                    to.x += band->offset().x;
                band->moveTo(to);
            }
        }
        if (visible.contains(r))
            viewer_->manipulationFeedback(this, r);
        last = r;
    }
    eraseBands();
    state_ = kEnd;
    viewer_->manipulationFeedback(this, p);
    return true;
}

bool GSizeManipulator::apply()
{
    URect old;
    getOldRect(old);
    // Starting from the old rectangle makes a missing band count as no change.
    URect now(old);
    getNewRect(now);
    if (now == old)
        return true;
    GAction* action = editAction("Size");
    if (action == nullptr)
        return true;
    addRect(action, "NewSize", now);
    addRect(action, "OldSize", old);
    if ((modifiers() & kCtrl) != 0)
        action->addIntAttribute("Alternative", 1);
    // The rectangles above are fresh copies passed with true; primary_ is not the manipulator's
    // own and goes with false.
    if (primary_ != nullptr)
        action->addAttribute("Object", primary_, false);
    if ((flags_ & kSizeSelection) != 0)
        action->addIntAttribute("SizeSelection", 1);
    sendAction(action);
    return true;
}

// ---- GLineManipulator

GLineManipulator::GLineManipulator() = default;

GLineManipulator::GLineManipulator(GViewer* viewer, const UPoint& point)
    : GManipulator(viewer, point, nullptr), end_(point)
{
}

GLineManipulator::GLineManipulator(const GLineManipulator& other)
    : GManipulator(other), end_(other.end_), offset_(other.offset_), limit_(other.limit_)
{
}

// Both methods use the same strict comparison, so on equal x they still return different ends. A
// vertical line therefore passes the length test in apply().
UPoint GLineManipulator::leftPoint() const
{
    return end_.x < start_.x ? end_ : start_;
}

UPoint GLineManipulator::rightPoint() const
{
    return end_.x < start_.x ? start_ : end_;
}

bool GLineManipulator::track()
{
    if (viewer_ == nullptr)
        return false;
    URect visible = visibleArea();
    viewer_->manipulationFeedback(this, start_);
    state_ = kMove;
    auto* band = new (std::nothrow)
        URubberBand(viewer_, URect(end_.x, end_.y, end_.x + 2, end_.y + 2), UPoint(0, 0), URubberBand::kLine);
    if (band == nullptr)
        return false;
    band->draw();
    // The body runs once before keepTracking() is asked, so end_ is up to date even if the first
    // answer is false.
    do {
        end_ = viewer_->getMouseLocal();
        end_ += offset_;
        // The band goes to the unclamped point before the view scrolls; end_ is clamped
        // afterwards, to the area as it is after scrolling.
        if (!visible.contains(end_)) {
            band->moveTo(end_);
            if (viewer_->autoScroll(end_))
                visible = visibleArea();
        }
        // The limit comes last and so has the final word over the visible area. One non-zero side
        // is enough: width 200 with height 0 still counts as a limit.
        end_.constrainTo(visible);
        if (limit_.width() > 0 || limit_.height() > 0)
            end_.constrainTo(limit_);
        band->moveTo(end_);
        viewer_->manipulationFeedback(this, end_);
    } while (keepTracking());
    band->erase();
    band->release();
    state_ = kEnd;
    viewer_->manipulationFeedback(this, end_);
    return true;
}

bool GLineManipulator::apply()
{
    const UPoint left = leftPoint();
    const UPoint right = rightPoint();
    if (left == right)
        return true;
    GAction* action = editAction("LineManipulation");
    if (action == nullptr)
        return true;
    addPoint(action, "Start", left);
    addPoint(action, "End", right);
    sendAction(action);
    return true;
}
