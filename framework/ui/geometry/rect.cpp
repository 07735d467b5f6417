/*
 * Does the edge arithmetic of closed integer rectangles: combining, moving, subtracting, clipping
 * segments and archiving. Most changes compute new edges and store them through set, whose
 * arguments are evaluated before any edge is overwritten. Sizes are derived from the edges on
 * demand, so operations that keep a size must measure it before they move an edge. Segment
 * clipping rests on outcode, and subtract on containsRect and intersectWith.
 */
#include "framework/ui/geometry/rect.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"

CM_DEFINE_CLASS(URect, 0);

URect::URect() : left(0), top(0), right(0), bottom(0) {}

URect::URect(int left, int top, int right, int bottom)
    : left(left), top(top), right(right), bottom(bottom)
{
}

URect::URect(int width, int height) : left(0), top(0), right(width), bottom(height) {}

URect::URect(const URect& other)
    : CmObject(other), left(other.left), top(other.top), right(other.right), bottom(other.bottom)
{
}

URect::~URect() = default;

URect& URect::operator=(const URect& other)
{
    return set(other.left, other.top, other.right, other.bottom);
}

URect& URect::set(int newLeft, int newTop, int newRight, int newBottom)
{
    left = newLeft;
    top = newTop;
    right = newRight;
    bottom = newBottom;
    return *this;
}

void URect::setFromRECT(const plat::win::Rect& rect)
{
    set(rect.left, rect.top, rect.right, rect.bottom);
}

plat::win::Rect URect::getRECT() const
{
    return {left, top, right, bottom};
}

int URect::width() const
{
    // Very wide rectangles wrap: left -2147483648 with right 2147483647 gives a width of -1.
    return uSubWrapped(right, left);
}

int URect::height() const
{
    return uSubWrapped(bottom, top);
}

void URect::setWidth(int w)
{
    right = uAddWrapped(left, w);
}

void URect::setHeight(int h)
{
    bottom = uAddWrapped(top, h);
}

UPoint& URect::topLeft(UPoint& point) const
{
    return point.set(left, top);
}

bool URect::operator==(const URect& other) const
{
    return left == other.left && top == other.top && right == other.right &&
           bottom == other.bottom;
}

bool URect::contains(const UPoint& point) const
{
    // When right < left or bottom < top no point can pass.
    return left <= point.x && point.x <= right && top <= point.y && point.y <= bottom;
}

bool URect::containsRect(const URect& r) const
{
    return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
}

bool URect::containsSegment(const UPoint& p, const UPoint& q) const
{
    return contains(p) && contains(q);
}

bool URect::intersects(const URect& r) const
{
    // Spans 0..10 and 10..20 share the line at 10: the larger left, 10, is not above the smaller
    // right, 10.
    return std::max(left, r.left) <= std::min(right, r.right) &&
           std::max(top, r.top) <= std::min(bottom, r.bottom);
}

bool URect::intersection(const URect& r, URect& out) const
{
    // The edges are passed by value, so out may be the same object as r.
    out.set(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
            std::min(bottom, r.bottom));
    if (out.left <= out.right && out.top <= out.bottom)
        return true;
    out.set(0, 0, 0, 0);
    return false;
}

bool URect::intersectWith(const URect& r)
{
    set(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
        std::min(bottom, r.bottom));
    // Disjoint spans come out reversed and collapse to zero size: 0..10 with 20..30 gives left 20
    // and right 10, raised to 20. The rectangle is changed even when the answer is false.
    if (bottom < top)
        bottom = top;
    if (right < left)
        right = left;
    // Stricter than intersects: rectangles that only touch leave a line or a corner, which counts
    // as empty.
    return left < right && top < bottom;
}

bool URect::unionWith(const URect& r)
{
    set(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
        std::max(bottom, r.bottom));
    // Empty rectangles pull the union too: 0,0,0,0 with 5,5,9,9 gives 0,0,9,9.
    return !isEmpty();
}

void URect::offset(int dx, int dy)
{
    set(uAddWrapped(left, dx), uAddWrapped(top, dy), uAddWrapped(right, dx),
        uAddWrapped(bottom, dy));
}

void URect::offset(const UPoint& delta)
{
    offset(delta.x, delta.y);
}

void URect::moveTo(const UPoint& point)
{
    // Both edges of an axis shift by the same wrapped distance, so the corner lands exactly on
    // point and the size is unchanged.
    offset(uSubWrapped(point.x, left), uSubWrapped(point.y, top));
}

void URect::moveToOrigin()
{
    set(0, 0, width(), height());
}

void URect::inset(int n)
{
    inset(n, n);
}

void URect::inset(int dx, int dy)
{
    set(uAddWrapped(left, dx), uAddWrapped(top, dy), uSubWrapped(right, dx),
        uSubWrapped(bottom, dy));
}

bool URect::moveInside(const URect& r)
{
    // Measured before any edge moves, since the far edge is rebuilt from the near one below.
    const int w = width();
    const int h = height();
    if (r.width() < w || r.height() < h)
        return false;
    // A span 5..15 in 10..40 becomes 10..20. As r is at least as wide, aligning one edge does not
    // push the other out, so one branch for each axis is enough, provided the sizes do not wrap.
    if (left < r.left) {
        left = r.left;
        right = uAddWrapped(left, w);
    } else if (r.right < right) {
        right = r.right;
        left = uSubWrapped(right, w);
    }
    if (top < r.top) {
        top = r.top;
        bottom = uAddWrapped(top, h);
    } else if (r.bottom < bottom) {
        bottom = r.bottom;
        top = uSubWrapped(bottom, h);
    }
    return true;
}

void URect::centerIn(const URect& r)
{
    // The halves are taken in 64 bits so that extreme sizes cannot overflow.
    const int64_t dx = (int64_t(r.width()) - width()) / 2;
    const int64_t dy = (int64_t(r.height()) - height()) / 2;
    // A width of 10 in 0..25 gives (25 - 10) / 2 = 7, so left becomes 7. A width of 13 in 0..10
    // gives -3 / 2 = -1, so a larger rectangle sticks out on both sides.
    moveTo(UPoint(int32_t(int64_t(r.left) + dx), int32_t(int64_t(r.top) + dy)));
}

UPoint& URect::pin(UPoint& point) const
{
    point.constrainTo(*this);
    return point;
}

bool URect::subtract(const URect& r)
{
    const URect before(*this);
    if (r.containsRect(*this)) {
        set(0, 0, 0, 0);
        // False when the rectangle was 0,0,0,0 to begin with.
        return *this != before;
    }
    URect covered(*this);
    // An r that merely touches an edge covers no area and takes nothing away.
    if (!covered.intersectWith(r))
        return false;
    // The covered part spans the full width, so a horizontal band can go: 0,0,100,100 less
    // 0,0,100,30 leaves 0,30,100,100.
    if (covered.width() >= width()) {
        if (top < covered.top)
            bottom = covered.top;
        else if (covered.bottom < bottom)
            top = covered.bottom;
    }
    // Measured against the height the first step left.
    if (covered.height() >= height()) {
        // If the step above already cut a band, covered has the same left and right as this
        // rectangle and neither branch applies.
        if (left < covered.left)
            right = covered.left;
        else if (covered.right < right)
            left = covered.right;
    }
    return *this != before;
}

uint16_t URect::outcode(const UPoint& point) const
{
    // Each axis sets at most one bit, so a point below and to the right gets 1 + 4 = 5.
    uint16_t code = 0;
    if (point.y > bottom)
        code |= kBelow;
    else if (point.y < top)
        code |= kAbove;
    if (point.x > right)
        code |= kRight;
    else if (point.x < left)
        code |= kLeft;
    return code;
}

bool URect::clipSegment(UPoint& p, UPoint& q) const
{
    uint16_t codeP = outcode(p);
    uint16_t codeQ = outcode(q);
    if ((codeP | codeQ) == 0)
        return true;
    // Both ends beyond the same edge: wholly outside. This also settles every segment whose
    // ends share an x beyond a side edge, so a vertical segment only ever crosses top or bottom.
    const bool vertical = p.x == q.x;
    const double m = vertical ? 0.0 : (double(q.y) - p.y) / (double(q.x) - p.x);
    // Slope and intercept come from the original ends and are never recomputed, so rounding of a
    // moved end does not tilt the line for later passes.
    const double b = p.y - p.x * m;
    // Each pass moves one end onto an edge line; rounding can at worst make an end cross back
    // over an edge it was moved to, so the passes are bounded instead of trusted to settle.
    for (int pass = 0; pass < 16 && (codeP & codeQ) == 0; ++pass) {
        // p is moved until it has no bits left, then q.
        const bool takeP = codeP != 0;
        UPoint& end = takeP ? p : q;
        const uint16_t code = takeP ? codeP : codeQ;
        if (code & (kBelow | kAbove)) {
            // In 0,0,10,10 the segment (0,-10)-(10,10) has m = 2 and b = -10. Its first end is
            // above, so y becomes 0 and x becomes (0 + 10) / 2 = 5.
            end.y = (code & kBelow) ? bottom : top;
            // A horizontal segment never gets here: its ends share the vertical bit.
            if (!vertical)
                end.x = int32_t(std::trunc((end.y - b) / m));
        } else {
            end.x = (code & kRight) ? right : left;
            end.y = int32_t(std::trunc(b + m * end.x));
        }
        (takeP ? codeP : codeQ) = outcode(end);
        if ((codeP | codeQ) == 0)
            return true;
    }
    // Reached when both ends lie beyond one edge or the passes run out. The ends may have been
    // moved by then, which is why crossesSegment works on copies.
    return false;
}

bool URect::crossesSegment(const UPoint& p, const UPoint& q) const
{
    UPoint a(p);
    UPoint c(q);
    return clipSegment(a, c);
}

bool URect::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    int32_t values[4] = {};  // top, left, bottom, right
    // The values go into a local array, so a short read leaves the edges alone.
    if (stream == nullptr || !stream->getLongs(values, 4))
        return false;
    set(values[1], values[0], values[3], values[2]);
    return !archive.hasError();
}

bool URect::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    const int32_t values[4] = {top, left, bottom, right};
    return stream != nullptr && stream->putLongs(values, 4) && !archive.hasError();
}

std::ostream& URect::printOn(std::ostream& stream) const
{
    const char fill = stream.fill(' ');
    // A stream's width lasts for one output only, so just the first number is padded; the fill
    // character persists and is put back afterwards.
    stream.width(4);
    stream << float(left);
    stream.fill(fill);
    stream << ' ' << float(top) << ' ' << float(right) << ' ' << float(bottom) << '\n';
    return stream;
}
