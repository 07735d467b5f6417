#pragma once
// UPoint: a point of the toolkit's integer geometry, a registered value type copied by value.
// Coordinates are signed 32-bit pixels, x growing to the right and y downward. Value
// comparison goes through the operators; isEqual stays the root's identity test.

#include <cstdint>
#include "framework/core/object.h"
#include "platform/win/types.h"

class FStream;
class URect;

// Coordinate sums and differences wrap in 32 bits, as the machine's integers do, instead of
// overflowing.
inline int32_t uAddWrapped(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t uSubWrapped(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

class UPoint : public CmObject {
    CM_DECLARE_CLASS(UPoint, CmObject)
public:
    UPoint();
    UPoint(int x, int y);
    UPoint(const UPoint& other);
    ~UPoint() override;

    UPoint& operator=(const UPoint& other);
    UPoint& set(int x, int y);
    int getX() const { return x; }
    int getY() const { return y; }

    bool operator==(const UPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const UPoint& other) const { return !(*this == other); }
    UPoint& operator+=(const UPoint& other);
    UPoint& operator-=(const UPoint& other);

    // Field for field from and to the platform's point.
    void setFromPOINT(const plat::win::Point& point);
    plat::win::Point getPOINT() const;

    // The rectangle's closed containment test for this point.
    bool isInside(const URect& rect) const;
    // Clamps x into left..right and y into top..bottom (left, then right; top, then bottom).
    bool constrainTo(const URect& rect);

    // x then y as 32-bit integers in the stream's byte order. A read that cannot get both
    // leaves the point as it was and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    bool readFrom(FStream& stream);
    bool writeTo(FStream& stream) const;

    int32_t x;  // pixels
    int32_t y;  // pixels
};
