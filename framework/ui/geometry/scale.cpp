#include "framework/ui/geometry/scale.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/values/int_value.h"

CM_DEFINE_CLASS(UScale, 0);

UScale::UScale()
    : notify_(true), unitSize_(kDefaultUnitSize), position_(new (std::nothrow) UIntValue(0, 10000))
{
    sizes_.reserve(10);
}

UScale::UScale(const UScale& other)
    : FShared(other),
      sizes_(other.sizes_),
      notify_(other.notify_),
      unitSize_(other.unitSize_),
      position_(other.position_)
{
    if (position_ != nullptr)
        position_->addRef();
}

UScale::~UScale()
{
    if (position_ != nullptr)
        position_->release();
}

void UScale::notifyChange()
{
    if (notify_)
        changed(1);
}

void UScale::setUnitSize(int32_t size)
{
    unitSize_ = size;
    notifyChange();
}

void UScale::setSize(int32_t item, int32_t size)
{
    auto at = std::lower_bound(sizes_.begin(), sizes_.end(), item,
                               [](const Pair& pair, int32_t n) { return pair.item < n; });
    if (at != sizes_.end() && at->item == item) {
        if (at->size != size) {
            at->size = size;
            notifyChange();
        }
        return;
    }
    for (auto later = at; later != sizes_.end(); ++later)
        ++later->item;
    sizes_.insert(at, Pair{item, size});
    notifyChange();
}

void UScale::removeElement(int32_t item)
{
    auto at = std::find_if(sizes_.begin(), sizes_.end(),
                           [item](const Pair& pair) { return pair.item == item; });
    if (at != sizes_.end())
        at = sizes_.erase(at);
    for (Pair& pair : sizes_) {
        if (pair.item > item)
            --pair.item;
    }
}

void UScale::clearSizes()
{
    sizes_.clear();
    notifyChange();
}

bool UScale::positionOf(int32_t n, int32_t& position) const
{
    int64_t total = 0;
    int32_t previous = 0;
    for (const Pair& pair : sizes_) {
        if (pair.item > n)
            break;
        total += int64_t(unitSize_) * (int64_t(pair.item) - previous - 1) + pair.size;
        previous = pair.item;
    }
    if (previous < n)
        total += int64_t(unitSize_) * (int64_t(n) - previous);
    position = int32_t(total);
    return true;
}

bool UScale::indexAt(int32_t pixel, int32_t& count) const
{
    int64_t position = 0;
    int64_t items = 0;
    int32_t previous = 0;
    for (const Pair& pair : sizes_) {
        const int64_t plain = int64_t(pair.item) - previous - 1;
        const int64_t spanEnd = position + int64_t(unitSize_) * plain;
        if (pixel < spanEnd) {
            // Inside the items of default size before the pair.
            items += unitSize_ > 0 ? (pixel - position) / unitSize_ : 0;
            count = int32_t(items);
            return true;
        }
        items += plain;
        position = spanEnd;
        if (pixel < position + pair.size) {
            count = int32_t(items);
            return true;
        }
        ++items;
        position += pair.size;
        previous = pair.item;
    }
    // A unit size of 0 or less cannot divide; the pixel counts as within the last item.
    if (unitSize_ > 0)
        items += (pixel - position) / unitSize_;
    count = int32_t(items);
    return sizes_.empty();
}
