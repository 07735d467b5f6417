/*
 * Moves a rectangle or line with the pointer and keeps its outline on the screen. moveTo() does
 * the work for each new position: it erases the old outline, changes rect_ as mode_ directs and
 * draws again. drawn_ records whether an outline is showing, and erase() relies on rect_ still
 * being the one that was drawn. Dragging an edge past its opposite can change mode_ itself, so the
 * bits may differ from those given at construction.
 */
#include "framework/app/rubber_band.h"

#include <algorithm>
#include <utility>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/windows/desktop.h"

CM_DEFINE_CLASS(URubberBand, 0);

namespace {

// Means no limit. Its width does not fit an int, so the limit is compared edge by edge and not
// through width().
const URect kNoLimit(-2147483647, -2147483647, 2147483647, 2147483647);

}  // namespace

URubberBand::URubberBand() : limit_(kNoLimit) {}

URubberBand::URubberBand(UView* view, const URect& rect, const UPoint& position, int mode)
    : view_(view), rect_(rect), limit_(kNoLimit), offset_(position.x - rect.left, position.y - rect.top),
      mode_(int16_t(mode))
{
}

URubberBand::URubberBand(const URect& rect, const UPoint& position, int mode)
    : rect_(rect), limit_(kNoLimit), mode_(int16_t(mode))
{
    if ((mode_ & kMove) != 0)
        offset_ = UPoint(position.x - rect.left, position.y - rect.top);
}

// The outline on the screen belongs to the original, so the copy starts undrawn; with drawn_
// copied as true, its erase() would toggle the original's pixels.
URubberBand::URubberBand(const URubberBand& other)
    : FShared(other), view_(other.view_), rect_(other.rect_), limit_(other.limit_), offset_(other.offset_),
      last_(other.last_), mode_(other.mode_), drawn_(false)
{
}

URubberBand::~URubberBand() = default;

// Takes effect at the next moveTo(); rect_ is not adjusted here. The edges must be in order,
// because followEdges() passes them to std::clamp.
void URubberBand::setLimit(const URect& limit)
{
    limit_ = limit;
}

void URubberBand::getRect(URect& rect) const
{
    rect = rect_;
}

void URubberBand::moveTo(const UPoint& point)
{
    if (point.x == last_.x && point.y == last_.y) {
        if (!drawn_)
            draw();
        return;
    }
    last_ = point;
    // Must come before rect_ changes, since the old outline only disappears when redrawn at the
    // same coordinates.
    erase();
    // Here rect_ holds the start and end of a line, so right may be less than left. The limit is
    // not applied.
    if ((mode_ & kLine) != 0) {
        rect_.right = point.x;
        rect_.bottom = point.y;
    } else if ((mode_ & kMove) != 0) {
        const int width = rect_.width();
        const int height = rect_.height();
        int x = point.x - offset_.x;
        int y = point.y - offset_.y;
        // The right-hand (bottom) test comes last: a limit smaller than the band pins it there.
        if (x < limit_.left)
            x = limit_.left;
        // With a limit of 0 to 100 and a width of 30, x = 90 would end at 120 and becomes 70. The
        // 64-bit sum keeps a large x from overflowing.
        if (int64_t(x) + width > limit_.right)
            x = limit_.right - width;
        if (y < limit_.top)
            y = limit_.top;
        if (int64_t(y) + height > limit_.bottom)
            y = limit_.bottom - height;
        rect_.set(x, y, x + width, y + height);
    } else {
        followEdges(point);
    }
    draw();
}

void URubberBand::followEdges(const UPoint& point)
{
    const bool mayCross = (mode_ & kEdgesCross) != 0;
    bool crossedH = false;
    bool crossedV = false;
    if ((mode_ & kLeftEdge) != 0) {
        rect_.left = point.x;
        if (rect_.left > rect_.right) {
            if (mayCross)
                crossedH = true;
            else
                rect_.left = rect_.right;
        }
    }
    if ((mode_ & kRightEdge) != 0) {
        rect_.right = point.x;
        if (rect_.right < rect_.left) {
            if (mayCross)
                crossedH = true;
            else
                rect_.right = rect_.left;
        }
    }
    if ((mode_ & kTopEdge) != 0) {
        rect_.top = point.y;
        if (rect_.top > rect_.bottom) {
            if (mayCross)
                crossedV = true;
            else
                rect_.top = rect_.bottom;
        }
    }
    if ((mode_ & kBottomEdge) != 0) {
        rect_.bottom = point.y;
        if (rect_.bottom < rect_.top) {
            if (mayCross)
                crossedV = true;
            else
                rect_.bottom = rect_.top;
        }
    }
    // A crossing edge becomes the other one: the other edge follows from now on.
    const auto exchange = [this](int16_t a, int16_t b) {
        // Example in kSelectionMode: left is 50, right 80 and the pointer goes to 30. held is 0x8,
        // swapped 0x4, and mode_ turns from 0x8028 into 0x8024; swapping the edges then gives 30
        // to 50, and the next move drags the left one.
        const int16_t both = int16_t(a | b);
        const int16_t held = int16_t(mode_ & both);
        int16_t swapped = 0;
        if ((held & a) != 0)
            swapped = int16_t(swapped | b);
        if ((held & b) != 0)
            swapped = int16_t(swapped | a);
        mode_ = int16_t((mode_ & ~both) | swapped);
    };
    if (crossedH) {
        exchange(kLeftEdge, kRightEdge);
        std::swap(rect_.left, rect_.right);
    }
    if (crossedV) {
        exchange(kTopEdge, kBottomEdge);
        std::swap(rect_.top, rect_.bottom);
    }
    // Inside the limit; an emptied side collapses onto its first edge.
    rect_.left = std::clamp(rect_.left, limit_.left, limit_.right);
    rect_.right = std::clamp(rect_.right, limit_.left, limit_.right);
    rect_.top = std::clamp(rect_.top, limit_.top, limit_.bottom);
    rect_.bottom = std::clamp(rect_.bottom, limit_.top, limit_.bottom);
    // Clamping keeps ordered edges ordered, so this matters only for a rectangle that came in
    // reversed and whose edges on that axis are not being dragged.
    if (rect_.right < rect_.left)
        rect_.right = rect_.left;
    if (rect_.bottom < rect_.top)
        rect_.bottom = rect_.top;
}

// Each call toggles the pixels but sets drawn_ regardless, so call it only while nothing is drawn;
// erase() is the exception and resets the flag itself.
void URubberBand::draw()
{
    {
        UDrawPort port = view_ != nullptr ? UDrawPort(view_) : UDrawPort(gDesktop);
        UPen pen(0);
        pen.setMode(UPen::kModeNotXor);
        pen.setWidth(1);
        port.setPen(pen);
        port.setFillColor(1);
        if ((mode_ & kLine) != 0) {
            port.moveTo(UPoint(rect_.left, rect_.top));
            port.lineTo(UPoint(rect_.right, rect_.bottom));
        } else {
            port.frameRect(rect_);
        }
    }
    drawn_ = true;
}

void URubberBand::erase()
{
    if (!drawn_)
        return;
    draw();
    drawn_ = false;
}
