#pragma once
// UPolygon: a growable list of integer points, built by drawing code and handed to a draw port
// or device to frame or fill. The points are kept as one array of coordinates (x, y, x, y ...)
// with the number in use and the capacity; the array grows by 48 coordinates (24 points) when
// full. Archived as the count of coordinates followed by the coordinates, 32 bits each in the
// stream's byte order.

#include <cstdint>
#include <memory>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UPolygon : public CmObject {
    CM_DECLARE_CLASS(UPolygon, CmObject)
public:
    static constexpr int32_t kGrowth = 48;  // coordinates

    // Room for 48 coordinates, none used.
    UPolygon();
    // An array of the source's capacity holding its coordinates; empty (both counts 0) when
    // there is no memory for it.
    UPolygon(const UPolygon& other);
    UPolygon& operator=(const UPolygon&) = delete;
    ~UPolygon() override;

    // The point becomes the only one; the capacity stays.
    void setFirstPoint(const UPoint& point);
    // Appends the point, growing the array when it is full; false (the point dropped) when
    // there is no room.
    bool addPoint(const UPoint& point);
    // A closed outline of five points: left-top, right-top, right-bottom, left-bottom,
    // left-top.
    void setRect(const URect& rect);
    void offset(int dx, int dy);
    void offset(const UPoint& delta);

    // The count, then the coordinates. Reading makes room for every stored coordinate first;
    // a damaged record (odd or negative count, or fewer coordinates than it claims) answers
    // false and leaves the polygon as it was.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    int32_t getCount() const { return count_; }          // coordinates in use
    int32_t getCapacity() const { return capacity_; }    // coordinates
    int32_t pointCount() const { return count_ / 2; }
    UPoint pointAt(int32_t index) const;
    const int32_t* coordinates() const { return coordinates_.get(); }
    int32_t* coordinates() { return coordinates_.get(); }

private:
    std::unique_ptr<int32_t[]> coordinates_;
    int32_t count_;     // coordinates in use, two per point
    int32_t capacity_;  // coordinates the array holds
};
