/*
 * Implements the two-state value and the change and owner machinery that the other value classes
 * inherit. setValue stores and queues a notice through changed; the by-user operations call the
 * virtual setValue and then tell the owner, so a deriving class that overrides setValue keeps both
 * paths. The state word carries the kind, on/off, enabled, lock and notification bits, and setFlag
 * reports whether a bit really moved. The static helpers turn user text and doubles into numbers
 * within range.
 */
#include "framework/ui/values/value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "framework/core/stream.h"
#include "framework/core/string.h"

CM_DEFINE_CLASS(UValue, 0);

UValue::UValue() : UValue(uint16_t(kValueEnabled | kValueKindTwoState)) {}

UValue::UValue(uint16_t state) : tag_(0), owner_(nullptr), state_(state), announced_(false) {}

UValue::UValue(const UValue& other)
    : FShared(other), tag_(other.tag_), owner_(other.owner_), state_(other.state_),
      announced_(false)
{
}

UValue::~UValue()
{
    // Does nothing when a deriving destructor has announced already; at this point virtual calls
    // reach only UValue's own methods.
    announceGoingAway();
    // What is left of this value in the table and the queue would dangle.
    if (gDependencies != nullptr) {
        gDependencies->purge(this);
        gDependencies->remove(this, nullptr);
    }
}

void UValue::announceGoingAway()
{
    if (announced_)
        return;
    // Set before notifying, so that a call arriving from a dependent meanwhile cannot send the
    // message twice.
    announced_ = true;
    if (gDependencies != nullptr)
        gDependencies->notify(this, kGoingAway);
}

std::ostream& UValue::printOn(std::ostream& stream) const
{
    return stream << className() << " Val:" << getValue() << " Min:" << getMin()
                  << " Max:" << getMax();
}

void UValue::changed(int32_t code)
{
    if (!hasFlag(kValueNotifyOff) && gDependencies != nullptr)
        gDependencies->changedLater(this, code);
}

bool UValue::read(FArchive& archive)
{
    FStream* stream = archive.stream();
    int32_t value = 0;
    if (stream == nullptr || !stream->getLong(value))
        return false;
    // The virtual call lets a deriving class apply its own rule to the number read.
    setValue(value);
    return true;
}

bool UValue::write(FArchive& archive)
{
    FStream* stream = archive.stream();
    return stream != nullptr && stream->putLong(getValue()) && !archive.hasError();
}

void UValue::setOwner(CmObject* owner, int32_t tag)
{
    owner_ = owner;
    tag_ = tag;
}

void UValue::setTag(int32_t tag)
{
    tag_ = tag;
}

int32_t UValue::getTag() const
{
    return tag_;
}

void UValue::setValue(int32_t value)
{
    // Any nonzero value means on, so 5 over 1 moves no bit and queues nothing.
    if (setFlag(kValueOn, value != 0))
        changed(kChanged);
}

int32_t UValue::getValue() const
{
    return hasFlag(kValueOn) ? 1 : 0;
}

int32_t UValue::getMin() const
{
    return 0;
}

void UValue::setMin(int32_t) {}

int32_t UValue::getMax() const
{
    return 1;
}

void UValue::setMax(int32_t) {}

int32_t UValue::clamp(int32_t value) const
{
    const int32_t min = getMin();
    const int32_t max = getMax();
    if (value < min)
        value = min;
    if (value > max)
        value = max;
    return value;
}

float UValue::getNormalized() const
{
    const int32_t min = getMin();
    const int32_t max = getMax();
    if (max == min)
        return 0.0f;
    // Subtracted as doubles, since max - min can pass the 32-bit range.
    return float((double(getValue()) - min) / (double(max) - min));
}

void UValue::setNormalized(float fraction)
{
    if (std::isnan(fraction))
        return;
    const int32_t min = getMin();
    const double span = double(getMax()) - min;
    // In a range of 0..10000 a fraction of 0.12345 gives 1234. Fractions outside 0..1 are passed
    // on as they are, leaving any limit to setValue.
    setValue(toInt(double(min) + std::trunc(span * fraction)));
}

void UValue::setEnabled(bool enabled)
{
    if (setFlag(kValueEnabled, enabled))
        changed(kChanged);
}

bool UValue::isEnabled() const
{
    return hasFlag(kValueEnabled);
}

void UValue::lock()
{
    setFlag(kValueLocked, true);
}

void UValue::unlock()
{
    setFlag(kValueLocked, false);
}

void UValue::setNotify(bool notify)
{
    setFlag(kValueNotifyOff, !notify);
}

void UValue::decrement()
{
    setValueByUser(toInt(double(getValue()) - 1));
}

void UValue::increment()
{
    // The sum is taken as a double, so toInt holds it at the limit where an integer would
    // overflow.
    setValueByUser(toInt(double(getValue()) + 1));
}

void UValue::copyFrom(const UValue* other)
{
    if (other != nullptr)
        setValueByUser(other->getValue());
}

// The lock is not looked at here; setValueByUserUnlessLocked makes that test.
void UValue::setValueByUser(int32_t value)
{
    setValue(value);
    tellOwner();
}

void UValue::setValueByUserUnlessLocked(int32_t value)
{
    if (!isLocked())
        setValueByUser(value);
}

bool UValue::isLocked() const
{
    return hasFlag(kValueLocked);
}

void UValue::getText(CmString& out) const
{
    out.assign(hasFlag(kValueOn) ? "On" : "Off");
}

bool UValue::setText(const char* text)
{
    setValueByUser(text != nullptr && std::strcmp(text, "On") == 0 ? 1 : 0);
    return true;
}

void UValue::setKind(int32_t kind)
{
    state_ = uint16_t((state_ & ~kValueKindMask) | (kind & kValueKindMask));
}

void UValue::tellOwner()
{
    if (owner_ != nullptr)
        owner_->update(this, kChanged);
}

bool UValue::setFlag(uint16_t flag, bool on)
{
    const uint16_t next = on ? uint16_t(state_ | flag) : uint16_t(state_ & ~flag);
    if (next == state_)
        return false;
    state_ = next;
    return true;
}

bool UValue::evaluateText(const char* text, double current, bool integral, double& result)
{
    if (text == nullptr)
        return false;
    double n = 0;
    if (!scanNumber(text, n))
        return false;
    const size_t length = std::strlen(text);
    const char last = length > 0 ? text[length - 1] : '\0';
    double r;
    // The operator stands last, so "5-" takes 5 from current while "-5" replaces it by -5. With
    // current 10 and integral, "2.7+" adds 2 and gives 12, and "2.7*" gives 27.
    switch (last) {
    case '*':
        r = current * n;
        break;
    case '+':
        r = current + (integral ? std::trunc(n) : n);
        break;
    case '-':
        r = current - (integral ? std::trunc(n) : n);
        break;
    case '/':
        r = n == 0 ? current : current / n;
        break;
    default:
        r = n;
        break;
    }
    if (integral)
        r = std::trunc(r);
    if (!std::isfinite(r))
        return false;
    result = r;
    return true;
}

bool UValue::scanNumber(const char* text, double& number)
{
    float scanned = 0.0f;
    // Null or a text without a number is no failure: the caller's preset number stands, as a
    // rational's denominator of 1 does.
    if (text == nullptr || std::sscanf(text, "%f", &scanned) != 1)
        return true;
    if (!std::isfinite(scanned))
        return false;
    number = scanned;
    return true;
}

int32_t UValue::toInt(double number)
{
    if (std::isnan(number))
        return 0;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // The limits are tested before the cast, because converting a double beyond the 32-bit range
    // is undefined.
    if (number <= lowest)
        return std::numeric_limits<int32_t>::min();
    if (number >= highest)
        return std::numeric_limits<int32_t>::max();
    return int32_t(number);
}
