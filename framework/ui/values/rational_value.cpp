/*
 * Keeps a whole-number fraction as a value object whose integer view is the truncated quotient.
 * The setters funnel into setRational, which normalizes, compares and queues the notice; copying
 * from a rational and text entry pass through setRationalByUser, which adds the call to the owner.
 * Steps change only the numerator, by whole denominators.
 */
#include "framework/ui/values/rational_value.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include "framework/core/class_registry.h"
#include "framework/core/string.h"

CM_DEFINE_CLASS(URationalValue, 0);

URationalValue::URationalValue()
    : UValue(uint16_t(kValueEnabled | kValueKindNumeric)), numerator_(1), denominator_(1)
{
}

URationalValue::URationalValue(const URationalValue& other)
    : UValue(other), numerator_(other.numerator_), denominator_(other.denominator_)
{
}

URationalValue::~URationalValue()
{
    announceGoingAway();
}

void URationalValue::setValue(int32_t value)
{
    setRational(value, 1);
}

int32_t URationalValue::getValue() const
{
    // In 64 bits: the smallest integer over -1 has no 32-bit quotient.
    return toInt(double(int64_t(numerator_) / int64_t(denominator_)));
}

int32_t URationalValue::getMin() const
{
    return 0;
}

void URationalValue::setMin(int32_t) {}

int32_t URationalValue::getMax() const
{
    return kMax;
}

void URationalValue::setMax(int32_t) {}

void URationalValue::decrement()
{
    setRational(stepped(-1), denominator_);
}

void URationalValue::increment()
{
    setRational(stepped(1), denominator_);
}

void URationalValue::copyFrom(const UValue* other)
{
    // A null other fails the cast as well and reaches the base method, which ignores it.
    if (const auto* rational = dynamic_cast<const URationalValue*>(other))
        setRationalByUser(rational->getNumerator(), rational->getDenominator());
    else
        UValue::copyFrom(other);
}

void URationalValue::getText(CmString& out) const
{
    // Widened before negating, because the magnitude of the smallest 32-bit integer does not fit
    // in 32 bits.
    const auto magnitude = [](int32_t v) { return v < 0 ? -int64_t(v) : int64_t(v); };
    const bool negative = (numerator_ < 0) != (denominator_ < 0);
    char text[32];
    std::snprintf(text, sizeof text, negative ? "-%" PRId64 "/%" PRId64 : "%" PRId64 "/%" PRId64,
                  magnitude(numerator_), magnitude(denominator_));
    out.assign(text);
}

bool URationalValue::setText(const char* text)
{
    if (text == nullptr)
        return false;
    // Both parts are scanned before anything is stored, so a refused denominator leaves the
    // fraction as it was. "2.7/0" scans as 2.7 and 0, is truncated to 2 and 0, and is stored as
    // 2/1.
    double n = 0;
    double d = 1;
    const char* slash = std::strchr(text, '/');
    const CmString front(text, slash != nullptr ? int32_t(slash - text) : -1);
    if (!scanNumber(front.getText(), n))
        return false;
    if (slash != nullptr && !scanNumber(slash + 1, d))
        return false;
    setRationalByUser(toInt(n), toInt(d));
    return true;
}

void URationalValue::setNumerator(int32_t n)
{
    setRational(n, denominator_);
}

void URationalValue::setDenominator(int32_t d)
{
    setRational(numerator_, d);
}

int32_t URationalValue::getNumerator() const
{
    return numerator_;
}

int32_t URationalValue::getDenominator() const
{
    return denominator_;
}

void URationalValue::setRational(int32_t n, int32_t d)
{
    // Normalized first, so that 5/0 set on 5/1 compares equal and sends nothing. The parts are
    // compared as they stand: 2/4 over 1/2 counts as a change.
    normalize(n, d);
    if (n == numerator_ && d == denominator_)
        return;
    numerator_ = n;
    denominator_ = d;
    changed(kChanged);
}

void URationalValue::getRational(int32_t& n, int32_t& d) const
{
    n = numerator_;
    d = denominator_;
}

void URationalValue::setRationalByUser(int32_t n, int32_t d)
{
    setRational(n, d);
    tellOwner();
}

void URationalValue::normalize(int32_t&, int32_t& d) const
{
    if (d == 0)
        d = 1;
}

// Works in 64 bits and lets toInt hold the result at the 32-bit limits. From 3/4 a step of 1 gives
// 3 + 1 x 4 = 7, so 7/4.
int32_t URationalValue::stepped(int32_t steps) const
{
    return toInt(double(int64_t(numerator_) + int64_t(steps) * denominator_));
}
