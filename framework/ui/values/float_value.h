#pragma once
// UFloatValue: a single-precision value with a range and a number of decimals for its text
// (0: automatic, at most two). setFloat clamps and notifies when the stored float changes;
// the integer operations see the float truncated toward zero. NaN is never stored: it counts
// as the minimum, and NaN range ends are refused.

#include <cstdint>
#include "framework/ui/values/value.h"

class UFloatValue : public UValue {
    CM_DECLARE_CLASS(UFloatValue, UValue)
public:
    static constexpr int32_t kDefaultDecimals = 4;

    // value = min, 4 decimals; the factory makes 0.0..1.0.
    UFloatValue(float min = 0.0f, float max = 1.0f);
    UFloatValue(const UFloatValue& other);
    ~UFloatValue() override;

    // A 32-bit IEEE float in the stream's byte order. Reading calls setFloat; a read that gets
    // no float changes nothing and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    void setValue(int32_t value) override;
    int32_t getValue() const override;
    int32_t getMin() const override;
    void setMin(int32_t min) override;
    int32_t getMax() const override;
    void setMax(int32_t max) override;
    float getNormalized() const override;
    // value := min + (max - min) x fraction, unclamped, and changed(1) every time; a NaN
    // fraction does nothing.
    void setNormalized(float fraction) override;
    void decrement() override;
    void increment() override;
    // A float value's float, a rational's quotient in floating point, else the integer.
    void copyFrom(const UValue* other) override;
    // "%f", cut to the decimals (see the class comment).
    void getText(CmString& out) const override;
    // As the integer value's text rule, in floating point: a text without a number reads as 0;
    // false for a null text, "nan" and "inf".
    bool setText(const char* text) override;

    virtual float getFloat() const;
    virtual void setFloat(float value);
    virtual float getMinFloat() const;
    // Nothing when equal; else min := m, max raised to m when below it, and the value raised
    // to m when below it.
    virtual void setMinFloat(float m);
    virtual float getMaxFloat() const;
    // Nothing when equal; else max := m and the value lowered to m when above it.
    virtual void setMaxFloat(float m);
    virtual float clampFloat(float value) const;
    // setFloat, then owner.update(this, 1).
    virtual void setFloatByUser(float value);

    void setDecimals(int32_t decimals) { decimals_ = decimals; }
    int32_t getDecimals() const { return decimals_; }

private:
    float value_;
    float min_;
    float max_;
    int32_t decimals_;  // digits behind the point in the text; 0 automatic
};
