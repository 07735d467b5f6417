/*
 * Holds one pair of coordinates and does its arithmetic, clamping and archiving. The archive entry
 * points fetch the stream and hand over to readFrom and writeTo, then add the archive's error
 * state to the answer. Containment is left to the rectangle, while clamping is done here and
 * URect::pin calls it.
 */
#include "framework/ui/geometry/point.h"

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"
#include "framework/ui/geometry/rect.h"

CM_DEFINE_CLASS(UPoint, 0);

UPoint::UPoint() : x(0), y(0) {}

UPoint::UPoint(int x, int y) : x(x), y(y) {}

UPoint::UPoint(const UPoint& other) : CmObject(other), x(other.x), y(other.y) {}

UPoint::~UPoint() = default;

UPoint& UPoint::operator=(const UPoint& other)
{
    x = other.x;
    y = other.y;
    return *this;
}

UPoint& UPoint::set(int newX, int newY)
{
    x = newX;
    y = newY;
    return *this;
}

UPoint& UPoint::operator+=(const UPoint& other)
{
    // The sum wraps: 2147483647 plus 1 gives -2147483648.
    x = uAddWrapped(x, other.x);
    y = uAddWrapped(y, other.y);
    return *this;
}

UPoint& UPoint::operator-=(const UPoint& other)
{
    x = uSubWrapped(x, other.x);
    y = uSubWrapped(y, other.y);
    return *this;
}

void UPoint::setFromPOINT(const plat::win::Point& point)
{
    x = point.x;
    y = point.y;
}

plat::win::Point UPoint::getPOINT() const
{
    return {x, y};
}

bool UPoint::isInside(const URect& rect) const
{
    return rect.contains(*this);
}

bool UPoint::constrainTo(const URect& rect)
{
    // Two separate steps, so that for a rectangle built with right < left the right edge wins.
    if (x < rect.left)
        x = rect.left;
    // With left 10 and right 5, an x of 7 is first raised to 10, then lowered to 5.
    if (x > rect.right)
        x = rect.right;
    if (y < rect.top)
        y = rect.top;
    if (y > rect.bottom)
        y = rect.bottom;
    // True whether or not the point moved, so the answer does not tell if clamping took place.
    return true;
}

bool UPoint::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && readFrom(*stream) && !archive.hasError();
}

bool UPoint::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && writeTo(*stream) && !archive.hasError();
}

bool UPoint::readFrom(FStream& stream)
{
    // Locals take both values first, so a stream that ends after x cannot leave a half-read point.
    int32_t newX = 0;
    int32_t newY = 0;
    if (!stream.getLong(newX) || !stream.getLong(newY))
        return false;
    x = newX;
    y = newY;
    return true;
}

bool UPoint::writeTo(FStream& stream) const
{
    return stream.putLong(x) && stream.putLong(y);
}
