#pragma once
// UIntValue: an integer value with a range. setValue clamps into min..max (max wins when the
// range is inverted) and notifies only when the stored integer changes; moving an end of the
// range pulls the value along. Its text is the decimal integer, and a user's text may also be
// an operation on the current value ("2*", "10-", "3/").

#include <cstdint>
#include "framework/ui/values/value.h"

class UIntValue : public UValue {
    CM_DECLARE_CLASS(UIntValue, UValue)
public:
    // value = min; the factory makes 0..1.
    UIntValue(int32_t min = 0, int32_t max = 1);
    UIntValue(const UIntValue& other);
    ~UIntValue() override;

    void setValue(int32_t value) override;
    int32_t getValue() const override;
    int32_t getMin() const override;
    // Nothing when equal; else min := m, max raised to m when below it, and the value raised
    // to m when below it.
    void setMin(int32_t m) override;
    int32_t getMax() const override;
    // Nothing when equal; else max := m (min stays, so max may fall below min) and the value
    // lowered to m when above it.
    void setMax(int32_t m) override;
    void getText(CmString& out) const override;
    // A text without a number reads as 0. False, and nothing changes, for a null text and for
    // "nan" and "inf".
    bool setText(const char* text) override;

protected:
    UIntValue(int32_t min, int32_t max, uint16_t state);

    int32_t value_;
    int32_t min_;
    int32_t max_;
};
