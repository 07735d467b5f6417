#pragma once
// UTransform2D: the mapping of a draw port's coordinates into its device's. A point maps as
// x * scaleX + offsetX, y * scaleY + offsetY; a rectangle maps both corners as points. The
// reverse mapping divides, truncating toward zero. Arithmetic wraps in 32 bits as the
// toolkit's coordinate sums do.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UTransform2D : public CmObject {
    CM_DECLARE_CLASS(UTransform2D, CmObject)
public:
    // Offset 0,0, scale 1,1.
    UTransform2D();
    // The point as offset, scale 1,1.
    explicit UTransform2D(const UPoint& offset);
    UTransform2D(const UTransform2D& other);
    UTransform2D& operator=(const UTransform2D& other);
    ~UTransform2D() override;

    // Offset 0,0 and scale 1,1.
    void reset();
    void setOffset(int32_t x, int32_t y);
    void moveOffset(int32_t dx, int32_t dy);
    void setScale(int32_t x, int32_t y);
    // Multiplies the factors.
    void scaleBy(int32_t x, int32_t y);
    bool isUnscaled() const { return scaleX == 1 && scaleY == 1; }

    // Each maps in place and returns its argument.
    UPoint& map(UPoint& point) const;
    URect& map(URect& rect) const;
    // The distance scaled; the offset is not added.
    UPoint& scale(UPoint& distance) const;
    // Device coordinates back to the port's; a zero factor maps back to 0.
    URect& unmap(URect& rect) const;

    int32_t offsetX;  // added after scaling, pixels
    int32_t offsetY;
    int32_t scaleX;   // 1: no scaling
    int32_t scaleY;
};
