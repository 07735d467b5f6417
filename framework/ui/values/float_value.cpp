/*
 * Holds a clamped float and answers the integer and the text interface of a value from it.
 * Programmatic changes end in setFloat, which clamps and notifies only on a difference; user
 * changes go through setFloatByUser, which adds the message to the owner. setNormalized bypasses
 * both and writes the value directly.
 */
#include "framework/ui/values/float_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"
#include "framework/core/string.h"
#include "framework/ui/values/rational_value.h"

CM_DEFINE_CLASS(UFloatValue, 0);

UFloatValue::UFloatValue(float min, float max)
    : UValue(uint16_t(kValueEnabled | kValueKindNumeric)), value_(min), min_(min), max_(max),
      decimals_(kDefaultDecimals)
{
}

UFloatValue::UFloatValue(const UFloatValue& other)
    : UValue(other), value_(other.value_), min_(other.min_), max_(other.max_),
      decimals_(other.decimals_)
{
}

UFloatValue::~UFloatValue()
{
    // Called here and not left to the base destructor, where virtual calls would no longer reach
    // this class.
    announceGoingAway();
}

bool UFloatValue::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    float value = 0.0f;
    if (stream == nullptr || !stream->getFloat(value))
        return false;
    // The archive holds only the value, so it is clamped to the range this object has at the time
    // of reading.
    setFloat(value);
    return true;
}

bool UFloatValue::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && stream->putFloat(value_) && !archive.hasError();
}

void UFloatValue::setValue(int32_t value)
{
    // A float holds integers exactly only up to 16777216; 16777217 is stored as 16777216.
    setFloat(float(value));
}

int32_t UFloatValue::getValue() const
{
    return toInt(value_);
}

int32_t UFloatValue::getMin() const
{
    return toInt(min_);
}

void UFloatValue::setMin(int32_t min)
{
    setMinFloat(float(min));
}

int32_t UFloatValue::getMax() const
{
    return toInt(max_);
}

void UFloatValue::setMax(int32_t max)
{
    setMaxFloat(float(max));
}

float UFloatValue::getNormalized() const
{
    // An empty range would divide by zero below.
    if (max_ == min_)
        return 0.0f;
    return (value_ - min_) / (max_ - min_);
}

void UFloatValue::setNormalized(float fraction)
{
    if (std::isnan(fraction))
        return;
    // Not clamped: 1.5 on a range of 0 to 10 stores 15.
    value_ = min_ + (max_ - min_) * fraction;
    changed(kChanged);
}

void UFloatValue::decrement()
{
    setFloatByUser(value_ - 1.0f);
}

void UFloatValue::increment()
{
    setFloatByUser(value_ + 1.0f);
}

void UFloatValue::copyFrom(const UValue* other)
{
    if (other == nullptr)
        return;
    // The float and rational cases come before the integer fallback, which would lose the
    // fraction: 7/2 arrives as 3.5.
    if (const auto* number = dynamic_cast<const UFloatValue*>(other)) {
        setFloatByUser(number->getFloat());
    } else if (const auto* rational = dynamic_cast<const URationalValue*>(other)) {
        setFloatByUser(float(double(rational->getNumerator()) / rational->getDenominator()));
    } else {
        setValueByUser(other->getValue());
    }
}

void UFloatValue::getText(CmString& out) const
{
    char text[64];  // "%f" of the largest float is 46 characters
    std::snprintf(text, sizeof text, "%f", double(value_));
    char* point = std::strchr(text, '.');
    if (point != nullptr) {
        if (decimals_ > 0) {
            // The digits are cut, not rounded again; "%f" gives six.
            const int32_t keep = decimals_ < 6 ? decimals_ : 6;
            // With 2 decimals, 1.239 prints as "1.239000" and is cut to "1.23".
            point[1 + keep] = '\0';
        } else if (point[1] == '0' && point[2] == '0') {
            point[0] = '\0';
        } else {
            // Automatic: 2.5 gives "2.5", 2.05 gives "2.05", and 2.001 has already become "2"
            // above.
            point[point[2] != '0' ? 3 : 2] = '\0';
        }
    }
    out.assign(text);
}

bool UFloatValue::setText(const char* text)
{
    double result = 0;
    if (!evaluateText(text, value_, false, result))
        return false;
    const auto number = float(result);
    // A finite double such as 1e39 is too large for a float, so the test follows the conversion.
    if (!std::isfinite(number))
        return false;
    setFloatByUser(number);
    return true;
}

float UFloatValue::getFloat() const
{
    return value_;
}

void UFloatValue::setFloat(float value)
{
    value = clampFloat(value);
    if (value == value_)
        return;
    value_ = value;
    changed(kChanged);
}

float UFloatValue::getMinFloat() const
{
    return min_;
}

void UFloatValue::setMinFloat(float m)
{
    if (std::isnan(m) || m == min_)
        return;
    min_ = m;
    // The maximum is raised before setFloat, whose clamp would otherwise pull the value back to
    // the old maximum.
    if (!(m <= max_))
        max_ = m;
    if (m <= value_)
        changed(kChanged);
    else
        setFloat(m);
}

float UFloatValue::getMaxFloat() const
{
    return max_;
}

void UFloatValue::setMaxFloat(float m)
{
    if (std::isnan(m) || m == max_)
        return;
    max_ = m;
    if (m < value_)
        setFloat(m);
    else
        changed(kChanged);
}

float UFloatValue::clampFloat(float value) const
{
    // NaN fails both comparisons below and would pass through unchanged.
    if (std::isnan(value))
        return min_;
    if (value < min_)
        value = min_;
    // Tested last, so the maximum wins when it lies below the minimum.
    if (value > max_)
        value = max_;
    return value;
}

void UFloatValue::setFloatByUser(float value)
{
    setFloat(value);
    // Runs even when setFloat found nothing to change.
    tellOwner();
}
