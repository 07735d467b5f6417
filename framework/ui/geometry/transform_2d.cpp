/*
 * Converts coordinates between a view's own space and its device's, one axis at a time: forward
 * multiplies and then adds the offset, backward subtracts it and then divides. The mapping methods
 * pass each coordinate to one of these two helpers with the scale and offset of its axis.
 * Translating and scaling do not act on each other's fields, so the order of those calls makes no
 * difference.
 */
#include "framework/ui/geometry/transform_2d.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UTransform2D, 0);

namespace {

int32_t mulWrapped(int32_t value, int32_t factor)
{
    // Signed overflow is undefined in C++, so the product is formed unsigned: 65536 times 65536
    // gives 0.
    return int32_t(uint32_t(value) * uint32_t(factor));
}

int32_t forward(int32_t value, int32_t factor, int32_t offset)
{
    return uAddWrapped(factor == 1 ? value : mulWrapped(value, factor), offset);
}

// Truncates toward zero; wide so that the most negative value over -1 does not trap.
int32_t backward(int32_t value, int32_t factor, int32_t offset)
{
    // Undoes forward in reverse order: with factor 3 and offset 10, 5 maps to 25 and 25 back to 5,
    // while 24 gives 14 / 3 = 4.
    const int32_t moved = uSubWrapped(value, offset);
    if (factor == 1)
        return moved;
    if (factor == 0)
        return 0;
    return int32_t(int64_t(moved) / factor);
}

}  // namespace

UTransform2D::UTransform2D() : offsetX(0), offsetY(0), scaleX(1), scaleY(1) {}

UTransform2D::UTransform2D(const UPoint& offset) : offsetX(offset.x), offsetY(offset.y), scaleX(1), scaleY(1) {}

UTransform2D::UTransform2D(const UTransform2D& other)
    : CmObject(other), offsetX(other.offsetX), offsetY(other.offsetY), scaleX(other.scaleX), scaleY(other.scaleY)
{
}

UTransform2D& UTransform2D::operator=(const UTransform2D& other)
{
    offsetX = other.offsetX;
    offsetY = other.offsetY;
    scaleX = other.scaleX;
    scaleY = other.scaleY;
    return *this;
}

UTransform2D::~UTransform2D() = default;

void UTransform2D::translate(const UPoint& delta)
{
    offsetX = uAddWrapped(offsetX, delta.x);
    offsetY = uAddWrapped(offsetY, delta.y);
}

void UTransform2D::scale(const UPoint& factors)
{
    scaleX = mulWrapped(scaleX, factors.x);
    scaleY = mulWrapped(scaleY, factors.y);
}

void UTransform2D::reset()
{
    offsetX = 0;
    offsetY = 0;
    scaleX = 1;
    scaleY = 1;
}

UPoint& UTransform2D::mapPoint(UPoint& point) const
{
    // Both coordinates are computed before set stores them, so the point can be source and result
    // at once.
    return point.set(forward(point.x, scaleX, offsetX), forward(point.y, scaleY, offsetY));
}

URect& UTransform2D::mapRect(URect& rect) const
{
    return rect.set(forward(rect.left, scaleX, offsetX), forward(rect.top, scaleY, offsetY),
                    forward(rect.right, scaleX, offsetX), forward(rect.bottom, scaleY, offsetY));
}

UPoint& UTransform2D::unmapPoint(UPoint& point) const
{
    return point.set(backward(point.x, scaleX, offsetX), backward(point.y, scaleY, offsetY));
}

URect& UTransform2D::unmapRect(URect& rect) const
{
    return rect.set(backward(rect.left, scaleX, offsetX), backward(rect.top, scaleY, offsetY),
                    backward(rect.right, scaleX, offsetX), backward(rect.bottom, scaleY, offsetY));
}

UPoint& UTransform2D::scaleDistance(UPoint& distance) const
{
    return distance.set(forward(distance.x, scaleX, 0), forward(distance.y, scaleY, 0));
}
