#pragma once
// UTransform2D: the mapping of a view's local coordinates onto its device's, with an integer
// scale and an offset per axis. A point maps as x * scaleX + offsetX, y * scaleY + offsetY
// (the multiplication skipped for a scale of 1); a rectangle maps both corners as points.
// Every draw port holds one and maps each point and rectangle through it before it calls its
// device. The reverse mapping divides, truncating toward zero. Arithmetic wraps in 32 bits as
// the toolkit's coordinate sums do.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UTransform2D : public CmObject {
    CM_DECLARE_CLASS(UTransform2D, CmObject)
public:
    // Offset 0,0, scale 1,1 (the factory's).
    UTransform2D();
    // The point as offset, scale 1,1.
    explicit UTransform2D(const UPoint& offset);
    UTransform2D(const UTransform2D& other);
    UTransform2D& operator=(const UTransform2D& other);
    ~UTransform2D() override;

    // Adds the point to the offset.
    void translate(const UPoint& delta);
    // Multiplies the scales by the point's coordinates.
    void scale(const UPoint& factors);
    // Scales 1,1 and offset 0,0.
    void reset();

    // Each maps in place and returns its argument.
    UPoint& mapPoint(UPoint& point) const;
    URect& mapRect(URect& rect) const;
    // Device coordinates back to local ones. A scale of 0, which has no inverse, maps back
    // to 0 rather than dividing by it.
    UPoint& unmapPoint(UPoint& point) const;
    URect& unmapRect(URect& rect) const;
    // A distance scaled; the offset is not added.
    UPoint& scaleDistance(UPoint& distance) const;

    int32_t offsetX;  // added after scaling, pixels
    int32_t offsetY;
    int32_t scaleX;   // 1: no scaling
    int32_t scaleY;
};
