#pragma once
// UZoomValue: an integer value 0..10000 that stands for a zoom factor between two limits. The
// relation is quadratic: the factor is minimum + (maximum - minimum) x f^2 for the value's
// fraction f of its range, so that a slider bound to it gives fine steps at small factors.
// Setting either side moves the other; both notify as a program change (code 1, queued).

#include <cstdint>
#include "framework/ui/values/int_value.h"

class UZoomValue : public UIntValue {
    CM_DECLARE_CLASS(UZoomValue, UIntValue)
public:
    // Limits 1 and 10 (the factory's).
    UZoomValue();
    // Range 0..10000 with the value at 0, zoom 1.0.
    UZoomValue(double minZoom, int32_t maxZoom);
    UZoomValue(const UZoomValue& other);
    ~UZoomValue() override;

    // Clamped to the range; the zoom follows the value's fraction of the range squared.
    void setValue(int32_t value) override;
    // Limited to the zoom limits; the value follows the square root of the zoom's place
    // between them (0 when the limits are equal).
    void setZoom(double zoom);
    double getZoom() const { return zoom_; }
    // A zoom beyond the new limit is pulled to it; otherwise the value does not move.
    void setMaxZoom(double zoom);
    void setMinZoom(double zoom);

private:
    double zoom_;
    double minZoom_;
    double maxZoom_;
};
