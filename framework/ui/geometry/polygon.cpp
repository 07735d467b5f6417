#include "framework/ui/geometry/polygon.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UPolygon, 0);

UPolygon::UPolygon()
    : coordinates_(new (std::nothrow) int32_t[kGrowth]), count_(0), capacity_(coordinates_ ? kGrowth : 0)
{
}

UPolygon::UPolygon(const UPolygon& other)
    : CmObject(other), count_(0), capacity_(0), bounds_(other.bounds_)
{
    if (other.capacity_ <= 0)
        return;
    coordinates_.reset(new (std::nothrow) int32_t[std::size_t(other.capacity_)]);
    if (!coordinates_) {
        bounds_.set(0, 0, 0, 0);
        return;
    }
    std::copy_n(other.coordinates_.get(), other.count_, coordinates_.get());
    count_ = other.count_;
    capacity_ = other.capacity_;
}

UPolygon::~UPolygon() = default;

void UPolygon::include(const UPoint& point)
{
    if (count_ == 2) {
        bounds_.set(point.x, point.y, point.x, point.y);
        return;
    }
    bounds_.set(std::min(bounds_.left, point.x), std::min(bounds_.top, point.y),
                std::max(bounds_.right, point.x), std::max(bounds_.bottom, point.y));
}

void UPolygon::setFirstPoint(const UPoint& point)
{
    count_ = 0;
    addPoint(point);
}

bool UPolygon::addPoint(const UPoint& point)
{
    if (count_ + 2 > capacity_) {
        const int32_t capacity = capacity_ + kGrowth;
        std::unique_ptr<int32_t[]> grown(new (std::nothrow) int32_t[std::size_t(capacity)]);
        if (!grown)
            return false;
        if (coordinates_)
            std::copy_n(coordinates_.get(), count_, grown.get());
        coordinates_ = std::move(grown);
        capacity_ = capacity;
    }
    coordinates_[std::size_t(count_)] = point.x;
    coordinates_[std::size_t(count_) + 1] = point.y;
    count_ += 2;
    include(point);
    return true;
}

void UPolygon::setRect(const URect& rect)
{
    setFirstPoint(UPoint(rect.left, rect.top));
    addPoint(UPoint(rect.right, rect.top));
    addPoint(UPoint(rect.right, rect.bottom));
    addPoint(UPoint(rect.left, rect.bottom));
    addPoint(UPoint(rect.left, rect.top));
}

void UPolygon::offset(int dx, int dy)
{
    for (int32_t i = 0; i + 1 < count_; i += 2) {
        coordinates_[std::size_t(i)] = uAddWrapped(coordinates_[std::size_t(i)], dx);
        coordinates_[std::size_t(i) + 1] = uAddWrapped(coordinates_[std::size_t(i) + 1], dy);
    }
    if (count_ > 0)
        bounds_.offset(dx, dy);
}

void UPolygon::offset(const UPoint& delta)
{
    offset(delta.x, delta.y);
}

UPoint UPolygon::pointAt(int32_t index) const
{
    if (index < 0 || index >= pointCount())
        return UPoint(0, 0);
    return UPoint(coordinates_[std::size_t(index) * 2], coordinates_[std::size_t(index) * 2 + 1]);
}
