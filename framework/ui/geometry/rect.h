#pragma once
// URect: a rectangle of the toolkit's integer geometry, a registered value type copied by
// value. Every frame, bounds and update area is one.
//
// A rectangle is closed: a point lies inside when left <= x <= right and top <= y <= bottom,
// so the right and bottom edges belong to it (unlike the platform's half-open rectangles, into
// which it converts field for field). Width is right - left, height bottom - top; it is empty
// when left >= right or top >= bottom, and an empty rectangle still takes part in union and
// offset with its four values. Nothing normalises: no operation swaps edges, so right < left
// stays as a caller built it. Edge arithmetic wraps in 32 bits instead of overflowing.

#include <cstdint>
#include <iosfwd>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "platform/win/types.h"

class URect : public CmObject {
    CM_DECLARE_CLASS(URect, CmObject)
public:
    // Bits of outcode.
    static constexpr uint16_t kBelow = 1;    // y > bottom
    static constexpr uint16_t kAbove = 2;    // y < top
    static constexpr uint16_t kRight = 4;    // x > right
    static constexpr uint16_t kLeft = 8;     // x < left

    URect();
    URect(int left, int top, int right, int bottom);
    // 0, 0, width, height.
    URect(int width, int height);
    URect(const URect& other);
    ~URect() override;

    URect& operator=(const URect& other);
    URect& set(int left, int top, int right, int bottom);
    // Field for field from and to the platform's rectangle.
    void setFromRECT(const plat::win::Rect& rect);
    plat::win::Rect getRECT() const;

    int width() const;
    int height() const;
    void setWidth(int w);    // right = left + w
    void setHeight(int h);   // bottom = top + h
    // Stores left, top into point and returns it.
    UPoint& topLeft(UPoint& point) const;

    bool isEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const URect& other) const;
    bool operator!=(const URect& other) const { return !(*this == other); }

    // Closed tests: the edges belong to the rectangle.
    bool contains(const UPoint& point) const;
    // True when r lies within this rectangle; a rectangle contains itself.
    bool containsRect(const URect& r) const;
    bool containsSegment(const UPoint& p, const UPoint& q) const;
    // True when the closed areas share a point: rectangles that touch along an edge or at a
    // corner intersect.
    bool intersects(const URect& r) const;

    // The common area into out, true when it passes the intersects test; otherwise out
    // becomes 0,0,0,0 and the answer is false. This rectangle is unchanged.
    bool intersection(const URect& r, URect& out) const;
    // In place: the larger left and top, the smaller right and bottom, then right raised to
    // left and bottom to top where they fell below. True only when the result is non-empty.
    bool intersectWith(const URect& r);
    // In place: the smaller left and top, the larger right and bottom, empty or not. True
    // when the union is non-empty.
    bool unionWith(const URect& r);

    void offset(int dx, int dy);
    void offset(const UPoint& delta);
    // The left-top corner goes to point; the size is kept.
    void moveTo(const UPoint& point);
    // Left and top become 0; the size is kept.
    void moveToOrigin();
    // Moves each edge inwards by n (dx horizontally, dy vertically); negative values grow.
    void inset(int n);
    void inset(int dx, int dy);
    // Shifts the rectangle, size kept, so that it lies within r. False, and nothing
    // changes, when r is narrower or lower than this rectangle.
    bool moveInside(const URect& r);
    // Centres this rectangle in r, size kept (halves truncated toward zero).
    void centerIn(const URect& r);
    // Clamps point into the rectangle as UPoint::constrainTo does and returns it.
    UPoint& pin(UPoint& point) const;
    // Removes r where what is left is still one rectangle: all of it when r contains this
    // rectangle (0,0,0,0), a band across the full width or height, or nothing when the
    // covered area spans neither. True when the rectangle changed.
    bool subtract(const URect& r);

    // The outcode bits of a point; a point on an edge has no bit for it.
    uint16_t outcode(const UPoint& point) const;
    // Clips the segment p-q to the closed rectangle, moving its ends in place. True when
    // some part of the segment lies in the rectangle.
    bool clipSegment(UPoint& p, UPoint& q) const;
    // The verdict of clipSegment on copies of p and q.
    bool crossesSegment(const UPoint& p, const UPoint& q) const;

    // Four 32-bit integers in the order top, left, bottom, right. A read that cannot get all
    // four leaves the rectangle as it was and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    // "left top right bottom" as floats in the stream's number format, the first in a
    // blank-filled field of 4 characters, then a line end.
    std::ostream& printOn(std::ostream& stream) const override;

    int32_t left;    // pixels
    int32_t top;     // pixels
    int32_t right;   // pixels, inside the rectangle
    int32_t bottom;  // pixels, inside the rectangle
};
