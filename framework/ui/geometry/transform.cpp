#include "framework/ui/geometry/transform.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UTransform, 0);

UTransform::~UTransform() = default;

float UTransform::transformFloat(float value)
{
    // Out of the integer range the conversion would be undefined: the value saturates.
    int32_t whole;
    if (!(value > -2147483648.0f))
        whole = value != value ? 0 : INT32_MIN;
    else if (value >= 2147483648.0f)
        whole = INT32_MAX;
    else
        whole = int32_t(value);
    return float(transform(whole));
}

int32_t UTransform::transform(int32_t value) { return value; }
