#include "framework/ui/geometry/transform_2d.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UTransform2D, 0);

namespace {

int32_t mulWrapped(int32_t value, int32_t factor)
{
    return int32_t(uint32_t(value) * uint32_t(factor));
}

int32_t forward(int32_t value, int32_t factor, int32_t offset)
{
    return uAddWrapped(factor == 1 ? value : mulWrapped(value, factor), offset);
}

// Truncates toward zero; wide so that the most negative value over -1 does not trap.
int32_t backward(int32_t value, int32_t factor, int32_t offset)
{
    if (factor == 0)
        return 0;
    return int32_t(int64_t(uSubWrapped(value, offset)) / factor);
}

}  // namespace

UTransform2D::UTransform2D() : offsetX(0), offsetY(0), scaleX(1), scaleY(1) {}

UTransform2D::UTransform2D(const UPoint& offset)
    : offsetX(offset.x), offsetY(offset.y), scaleX(1), scaleY(1)
{
}

UTransform2D::UTransform2D(const UTransform2D& other)
    : CmObject(other),
      offsetX(other.offsetX),
      offsetY(other.offsetY),
      scaleX(other.scaleX),
      scaleY(other.scaleY)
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

void UTransform2D::reset()
{
    setOffset(0, 0);
    setScale(1, 1);
}

void UTransform2D::setOffset(int32_t x, int32_t y)
{
    offsetX = x;
    offsetY = y;
}

void UTransform2D::moveOffset(int32_t dx, int32_t dy)
{
    offsetX = uAddWrapped(offsetX, dx);
    offsetY = uAddWrapped(offsetY, dy);
}

void UTransform2D::setScale(int32_t x, int32_t y)
{
    scaleX = x;
    scaleY = y;
}

void UTransform2D::scaleBy(int32_t x, int32_t y)
{
    scaleX = mulWrapped(scaleX, x);
    scaleY = mulWrapped(scaleY, y);
}

UPoint& UTransform2D::map(UPoint& point) const
{
    return point.set(forward(point.x, scaleX, offsetX), forward(point.y, scaleY, offsetY));
}

URect& UTransform2D::map(URect& rect) const
{
    return rect.set(forward(rect.left, scaleX, offsetX), forward(rect.top, scaleY, offsetY),
                    forward(rect.right, scaleX, offsetX), forward(rect.bottom, scaleY, offsetY));
}

UPoint& UTransform2D::scale(UPoint& distance) const
{
    return distance.set(forward(distance.x, scaleX, 0), forward(distance.y, scaleY, 0));
}

URect& UTransform2D::unmap(URect& rect) const
{
    return rect.set(backward(rect.left, scaleX, offsetX), backward(rect.top, scaleY, offsetY),
                    backward(rect.right, scaleX, offsetX),
                    backward(rect.bottom, scaleY, offsetY));
}
