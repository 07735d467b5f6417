#pragma once
// UTransform: the minimal base of value transforms, an identity mapping of integers, with a
// float form that truncates its argument toward zero first. Nothing in the toolkit derives
// from it; it is made only through its class record.

#include <cstdint>
#include "framework/core/object.h"

class UTransform : public CmObject {
    CM_DECLARE_CLASS(UTransform, CmObject)
public:
    UTransform() = default;
    UTransform(const UTransform& other) = default;
    ~UTransform() override;

    // The value truncated toward zero, transformed, as a float.
    virtual float transformFloat(float value);
    // The value unchanged.
    virtual int32_t transform(int32_t value);
};
