/*
 * Keeps points as coordinate pairs in one array that grows by a fixed step, and archives them
 * behind their count. Every append goes through addPoint, which makes room before it stores, so
 * count_ stays even and within capacity_. Allocation does not throw: a failure leaves the polygon
 * usable with what it already held.
 */
#include "framework/ui/geometry/polygon.h"

#include <algorithm>
#include <new>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"

CM_DEFINE_CLASS(UPolygon, 0);

// If the allocation fails, the capacity is 0 and the first addPoint tries again.
UPolygon::UPolygon()
    : coordinates_(new (std::nothrow) int32_t[kGrowth]), count_(0), capacity_(coordinates_ ? kGrowth : 0)
{
}

UPolygon::UPolygon(const UPolygon& other)
    : CmObject(other), count_(0), capacity_(0)
{
    if (other.capacity_ <= 0)
        return;
    coordinates_.reset(new (std::nothrow) int32_t[std::size_t(other.capacity_)]);
    if (!coordinates_)
        return;
    // The counts are set only once the array exists, so a failed copy stays a valid empty polygon.
    std::copy_n(other.coordinates_.get(), other.count_, coordinates_.get());
    count_ = other.count_;
    capacity_ = other.capacity_;
}

UPolygon::~UPolygon() = default;

void UPolygon::setFirstPoint(const UPoint& point)
{
    count_ = 0;
    // With the count at 0 the point lands in the first pair. If there is no array and none can be
    // had, the polygon stays empty.
    addPoint(point);
}

bool UPolygon::addPoint(const UPoint& point)
{
    // A point needs two slots: with 48 of 48 in use, 50 exceeds the capacity and the array grows
    // to 96.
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
}

void UPolygon::offset(const UPoint& delta)
{
    offset(delta.x, delta.y);
}

UPoint UPolygon::pointAt(int32_t index) const
{
    // An index out of range answers the origin, which a stored point can equal, so callers tell
    // them apart by pointCount.
    if (index < 0 || index >= pointCount())
        return UPoint(0, 0);
    return UPoint(coordinates_[std::size_t(index) * 2], coordinates_[std::size_t(index) * 2 + 1]);
}

bool UPolygon::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    int32_t count = 0;
    if (stream == nullptr || !stream->getLong(count) || count < 0 || count % 2 != 0)
        return false;
    // Read in pieces, so that a damaged count cannot make room for more than the stream holds.
    constexpr int32_t kPiece = 4096;
    std::vector<int32_t> stored;
    for (int32_t done = 0; done < count;) {
        // A count of 10000 is read as 4096, 4096 and 1808; a huge false count fails at the first
        // piece the stream cannot fill.
        const int32_t piece = std::min(kPiece, count - done);
        stored.resize(std::size_t(done + piece));
        if (!stream->getInts(stored.data() + done, uint32_t(piece)))
            return false;
        done += piece;
    }
    if (archive.hasError())
        return false;
    // Nothing in the polygon has changed up to here. The old coordinates are not carried over
    // because the copy below replaces them, and a larger array is kept.
    if (count > capacity_) {
        std::unique_ptr<int32_t[]> room(new (std::nothrow) int32_t[std::size_t(count)]);
        if (!room)
            return false;
        coordinates_ = std::move(room);
        capacity_ = count;
    }
    std::copy(stored.begin(), stored.end(), coordinates_.get());
    count_ = count;
    return true;
}

bool UPolygon::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    if (stream == nullptr || !stream->putLong(count_))
        return false;
    // A failure here leaves the count and part of the coordinates in the stream.
    for (int32_t i = 0; i < count_; ++i) {
        if (!stream->putLong(coordinates_[std::size_t(i)]))
            return false;
    }
    return !archive.hasError();
}
