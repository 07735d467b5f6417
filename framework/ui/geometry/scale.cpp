/*
 * Maps between element numbers and pixel positions when most elements share a default size and a
 * few have their own, and keeps a zoom factor tied to an adjustable value. The exceptions are
 * pairs sorted by element number, counted from 1, and both lookups walk them in that order. Zoom
 * travels both ways: setZoom places the value, and update turns the value's place back into a
 * zoom. The value is reference counted and can be shared between copies of a scale.
 */
#include "framework/ui/geometry/scale.h"

#include <algorithm>
#include <cmath>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/values/int_value.h"

CM_DEFINE_CLASS(UScale, 0);

namespace {

constexpr std::size_t kSizeGrowth = 10;  // pairs

}  // namespace

UScale::UScale()
    : notify_(true),
      valueA_(0),
      valueB_(0),
      defaultSize_(kDefaultSize),
      zoom_(1.0),
      minZoom_(1.0),
      maxZoom_(1.0),
      zoomValue_(new (std::nothrow) UIntValue(0, 10000))
{
    sizes_.reserve(kSizeGrowth);
}

UScale::UScale(const UScale& other)
    : FShared(other),
      sizes_(other.sizes_),
      notify_(other.notify_),
      valueA_(other.valueA_),
      valueB_(other.valueB_),
      defaultSize_(other.defaultSize_),
      zoom_(other.zoom_),
      minZoom_(other.minZoom_),
      maxZoom_(other.maxZoom_),
      zoomValue_(other.zoomValue_)
{
    // The copy shares the source's value object, so it needs a reference of its own to match the
    // release in the destructor. The value's owner does not change here, which is why the
    // destructor clears the owner only when it is this scale.
    if (zoomValue_ != nullptr)
        zoomValue_->addRef();
}

UScale::~UScale()
{
    if (zoomValue_ == nullptr)
        return;
    // The owner pointer holds no reference: a value that outlives this scale must not call it.
    if (zoomValue_->getOwner() == this)
        zoomValue_->setOwner(nullptr, 0);
    zoomValue_->release();
}

void UScale::notifyChange()
{
    if (notify_)
        changed(1);
}

void UScale::setZoom(double zoom)
{
    // The zoom is stored as given; only the value's place is held within the limits.
    zoom_ = zoom;
    if (zoomValue_ != nullptr) {
        const double limited = std::min(std::max(zoom, minZoom_), maxZoom_);
        const double span = maxZoom_ - minZoom_;
        // Equal limits, as after construction, would divide by zero, so the place is then 0.
        const double place = span != 0.0 ? (limited - minZoom_) / span : 0.0;
        // The root undoes the square in update. With limits 1 and 5, zoom 2 has place 0.25 and is
        // stored as 0.5; update computes 1 + 4 * 0.5 * 0.5 = 2.
        zoomValue_->setNormalized(float(std::sqrt(std::max(place, 0.0))));
    }
    notifyChange();
}

UIntValue* UScale::getZoomValue()
{
    // Among scales sharing the value, the last one to hand it out becomes its owner.
    if (zoomValue_ != nullptr)
        zoomValue_->setOwner(this, 0);
    return zoomValue_;
}

void UScale::setMaxZoom(double zoom)
{
    // Neither the current zoom nor the value's place is recomputed; the new limit counts from the
    // next setZoom or update.
    maxZoom_ = zoom;
    notifyChange();
}

void UScale::setMinZoom(double zoom)
{
    minZoom_ = zoom;
    notifyChange();
}

void UScale::update(CmObject* subject, int32_t code)
{
    (void)code;
    // The null test also covers a scale without a value, where null would match null and be
    // dereferenced below.
    if (subject == nullptr || subject != zoomValue_)
        return;
    const double n = zoomValue_->getNormalized();
    const double zoom = minZoom_ + (maxZoom_ - minZoom_) * n * n;
    // An equal zoom is not set again, which spares a needless change notice.
    if (zoom != zoom_)
        setZoom(zoom);
}

void UScale::setDefaultSize(int32_t size)
{
    defaultSize_ = size;
    notifyChange();
}

void UScale::setSize(int32_t element, int32_t size)
{
    // The search relies on the pairs being sorted, and inserting at the place it finds keeps them
    // so.
    auto at = std::lower_bound(sizes_.begin(), sizes_.end(), element,
                               [](const Pair& pair, int32_t n) { return pair.element < n; });
    if (at != sizes_.end() && at->element == element) {
        if (at->size != size) {
            at->size = size;
            notifyChange();
        }
        return;
    }
    // A new pair counts as an inserted element, so later ones move up: with pairs at 3 and 7,
    // setting 5 leaves 3, 5 and 8.
    for (auto later = at; later != sizes_.end(); ++later)
        ++later->element;
    if (sizes_.size() == sizes_.capacity()) {
        // Reserving moves the storage and invalidates the iterator, so its index is carried
        // across.
        const std::ptrdiff_t index = at - sizes_.begin();
        sizes_.reserve(sizes_.size() + kSizeGrowth);
        at = sizes_.begin() + index;
    }
    sizes_.insert(at, Pair{element, size});
    notifyChange();
}

void UScale::removeElement(int32_t element)
{
    auto at = std::find_if(sizes_.begin(), sizes_.end(), [element](const Pair& pair) { return pair.element == element; });
    if (at != sizes_.end())
        sizes_.erase(at);
    // Later elements move down even when the removed one had no pair: removing 5 from 3, 5 and 8
    // leaves 3 and 7.
    for (Pair& pair : sizes_) {
        if (pair.element > element)
            --pair.element;
    }
}

void UScale::clearSizes()
{
    sizes_.clear();
    notifyChange();
}

bool UScale::positionOf(int32_t n, int32_t& position, int32_t unused) const
{
    (void)unused;
    int64_t total = 0;
    int32_t previous = 0;
    for (const Pair& pair : sizes_) {
        if (pair.element > n)
            break;
        // Adds the default-size elements between two pairs, then the pair itself. With default 20
        // and element 3 sized 50, the end of element 4 is 20 * 2 + 50 + 20 = 110.
        total += int64_t(defaultSize_) * (int64_t(pair.element) - previous - 1) + pair.size;
        previous = pair.element;
    }
    if (previous < n)
        total += int64_t(defaultSize_) * (int64_t(n) - previous);
    position = int32_t(total);
    return true;
}

bool UScale::positionOf(int32_t n, int32_t& position) const { return positionOf(n, position, 0); }

// Counts the whole elements before the pixel. With default 20 and element 3 sized 50, pixel 25
// gives 1, pixel 45 gives 2, and pixel 95 gives 3 with the answer false, as it lies past the last
// pair.
bool UScale::indexAt(int32_t pixel, int32_t& count) const
{
    int64_t position = 0;
    int64_t elements = 0;
    int32_t previous = 0;
    bool within = sizes_.empty();
    for (const Pair& pair : sizes_) {
        const int64_t plain = int64_t(pair.element) - previous - 1;
        const int64_t spanEnd = position + int64_t(defaultSize_) * plain;
        if (pixel < spanEnd) {
            within = true;  // among the elements of default size before the pair
            break;
        }
        elements += plain;
        position = spanEnd;
        if (pixel < position + pair.size) {
            count = int32_t(elements);
            return true;
        }
        ++elements;
        position += pair.size;
        previous = pair.element;
    }
    // A default size of 0 or less cannot divide; the pixel counts as within the element reached.
    if (defaultSize_ > 0)
        elements += (pixel - position) / defaultSize_;
    count = int32_t(elements);
    return within;
}

int32_t UScale::unzoomed(double length) const { return UValue::toInt(length / zoom_); }

int32_t UScale::unzoomed(int32_t length) const { return unzoomed(double(length)); }

// Results become whole numbers, so zooming and unzooming a length need not return it exactly.
int32_t UScale::zoomed(double length) const { return UValue::toInt(length * zoom_); }

int32_t UScale::zoomed(int32_t length) const { return zoomed(double(length)); }
