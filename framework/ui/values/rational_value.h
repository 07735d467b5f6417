#pragma once
// URationalValue: a fraction numerator / denominator, kept as given (no reduction, no sign
// rule); the denominator is never 0 after a change. Its integer view is the quotient
// truncated toward zero, in the range 0..100000; its text is "n/d" with one leading '-' when
// exactly one of the two is negative.

#include <cstdint>
#include "framework/ui/values/value.h"

class URationalValue : public UValue {
    CM_DECLARE_CLASS(URationalValue, UValue)
public:
    static constexpr int32_t kMax = 100000;  // the range of the integer view: 0..kMax

    // 1/1.
    URationalValue();
    URationalValue(const URationalValue& other);
    ~URationalValue() override;

    // setRational(value, 1).
    void setValue(int32_t value) override;
    // numerator / denominator, truncated toward zero.
    int32_t getValue() const override;
    int32_t getMin() const override;
    void setMin(int32_t min) override;
    int32_t getMax() const override;
    void setMax(int32_t max) override;
    // One whole lower or higher, the denominator kept; the owner is not told.
    void decrement() override;
    void increment() override;
    // Another rational's fraction by user; anything else by the base rule.
    void copyFrom(const UValue* other) override;
    void getText(CmString& out) const override;
    // "n/d" or "n", each number truncated toward zero; a part without a number leaves the
    // numerator at 0 or the denominator at 1 ("/8" gives 0/8). False, and nothing changes,
    // for a null text or a part that reads as "nan" or "inf".
    bool setText(const char* text) override;

    virtual void setNumerator(int32_t n);
    virtual void setDenominator(int32_t d);
    virtual int32_t getNumerator() const;
    virtual int32_t getDenominator() const;
    // Stores n / d (a zero d becomes 1); changed(1) when either part differs.
    virtual void setRational(int32_t n, int32_t d);
    virtual void getRational(int32_t& n, int32_t& d) const;
    // setRational, then owner.update(this, 1).
    virtual void setRationalByUser(int32_t n, int32_t d);
    // A zero denominator becomes 1; nothing else changes.
    virtual void normalize(int32_t& n, int32_t& d) const;

private:
    // n + steps x d, held in the 32-bit range.
    int32_t stepped(int32_t steps) const;

    int32_t numerator_;
    int32_t denominator_;  // never 0
};
