/*
 * Couples an integer position with a zoom factor through a square law. setValue computes the
 * factor from the position and setZoom the position from the factor, and each returns early when
 * its own side is unchanged. New limits call setZoom only when the current factor falls outside
 * them.
 */
#include "framework/ui/values/zoom_value.h"

#include <cmath>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UZoomValue, 0);

UZoomValue::UZoomValue() : UZoomValue(1.0, 10) {}

UZoomValue::UZoomValue(double minZoom, int32_t maxZoom)
    : UIntValue(0, 10000), zoom_(1.0), minZoom_(minZoom), maxZoom_(double(maxZoom))
{
}

UZoomValue::UZoomValue(const UZoomValue& other)
    : UIntValue(other), zoom_(other.zoom_), minZoom_(other.minZoom_), maxZoom_(other.maxZoom_)
{
}

UZoomValue::~UZoomValue() = default;

void UZoomValue::setValue(int32_t value)
{
    value = clamp(value);
    if (value == value_)
        return;
    value_ = value;
    const double span = double(max_) - double(min_);
    const double f = span != 0.0 ? (double(value) - double(min_)) / span : 0.0;
    // With limits 1 and 10, value 5000 has f = 0.5 and gives 1 + 9 x 0.25 = 3.25.
    zoom_ = minZoom_ + (maxZoom_ - minZoom_) * f * f;
    changed(kChanged);
}

void UZoomValue::setZoom(double zoom)
{
    if (zoom < minZoom_)
        zoom = minZoom_;
    if (zoom > maxZoom_)
        zoom = maxZoom_;
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    const double limits = maxZoom_ - minZoom_;
    const double place = limits != 0.0 ? (zoom - minZoom_) / limits : 0.0;
    const double f = std::sqrt(place > 0.0 ? place : 0.0);
    // Stored directly, because setValue would recompute the factor from the truncated position:
    // zoom 2 lands on 3333, which by itself stands for about 1.9998.
    value_ = toInt(double(min_) + std::trunc((double(max_) - double(min_)) * f));
    changed(kChanged);
}

void UZoomValue::setMaxZoom(double zoom)
{
    // Stored first, since setZoom limits against it.
    maxZoom_ = zoom;
    if (zoom_ > zoom)
        setZoom(zoom);
}

void UZoomValue::setMinZoom(double zoom)
{
    minZoom_ = zoom;
    if (zoom_ < zoom)
        setZoom(zoom);
}
