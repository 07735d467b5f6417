/*
 * Keeps an integer inside a range and converts it to and from decimal text. Changes to the value
 * meet in setValue, which clamps and notifies; moving a range end notifies once, either through
 * setValue or directly.
 */
#include "framework/ui/values/int_value.h"

#include <cstdio>
#include "framework/core/class_registry.h"
#include "framework/core/string.h"

CM_DEFINE_CLASS(UIntValue, 0);

UIntValue::UIntValue(int32_t min, int32_t max)
    : UIntValue(min, max, uint16_t(kValueEnabled | kValueKindNumeric))
{
}

UIntValue::UIntValue(int32_t min, int32_t max, uint16_t state)
    : UValue(state), value_(min), min_(min), max_(max)
{
}

UIntValue::UIntValue(const UIntValue& other)
    : UValue(other), value_(other.value_), min_(other.min_), max_(other.max_)
{
}

UIntValue::~UIntValue()
{
    announceGoingAway();
}

void UIntValue::setValue(int32_t value)
{
    value = clamp(value);
    if (value == value_)
        return;
    value_ = value;
    changed(kChanged);
}

int32_t UIntValue::getValue() const
{
    return value_;
}

int32_t UIntValue::getMin() const
{
    return min_;
}

void UIntValue::setMin(int32_t m)
{
    if (m == min_)
        return;
    min_ = m;
    // Must precede setValue, which clamps against max_: setMin(5) on 0 to 1 gives 5 to 5 and the
    // value 5.
    if (max_ < m)
        max_ = m;
    if (value_ < m)
        setValue(m);
    else
        changed(kChanged);
}

int32_t UIntValue::getMax() const
{
    return max_;
}

void UIntValue::setMax(int32_t m)
{
    if (m == max_)
        return;
    max_ = m;
    if (m < value_)
        setValue(m);
    else
        changed(kChanged);
}

void UIntValue::getText(CmString& out) const
{
    // The longest text, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%ld", long(value_));
    out.assign(text);
}

bool UIntValue::setText(const char* text)
{
    double result = 0;
    if (!evaluateText(text, value_, true, result))
        return false;
    setValueByUser(toInt(result));
    return true;
}
