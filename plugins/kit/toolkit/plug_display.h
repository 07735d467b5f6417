#pragma once
// Controls that only show their value: the filmstrip view (one image of a strip, rounded),
// the digit display (an integer drawn digit by digit from a strip of ten) and the meter (an
// on and an off picture split at the level, falling at most one fall step per redraw).

#include "plugins/kit/toolkit/plug_control.h"

class PlugFilmstripView : public PlugControl {
public:
    PlugFilmstripView(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageCount,
                      int32_t imageHeight, PlugBitmap* strip, PlugPoint offset);
    void draw(PlugDrawContext* context) override;

protected:
    PlugBitmapRef strip;
    PlugPoint offset;
    int32_t imageCount;
    int32_t imageHeight;
};

class PlugDigitDisplay : public PlugControl {
public:
    static constexpr int32_t kMaxDigits = 7;
    // Digit i lies at (x[i], y[i]); at most seven digits are kept and drawn.
    PlugDigitDisplay(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t value,
                     int32_t digitCount, const int32_t* x, const int32_t* y, int32_t digitWidth, int32_t digitHeight,
                     PlugBitmap* digits);
    void draw(PlugDrawContext* context) override;
    // value / maximum within 0..1.
    virtual float normalizedValue();

protected:
    PlugBitmapRef digits;
    int32_t digitCount;
    int32_t x[kMaxDigits] = {};
    int32_t y[kMaxDigits] = {};
    int32_t digitWidth;
    int32_t digitHeight;
};

enum PlugMeterStyle : int32_t { kPlugMeterVertical = 0, kPlugMeterHorizontal = 1 };

class PlugMeter : public PlugControl {
public:
    PlugMeter(const PlugRect& size, PlugBitmap* onBitmap, PlugBitmap* offBitmap, int32_t segments, int32_t style);
    void draw(PlugDrawContext* context) override;
    virtual void setFallStep(float step) { fallStep = step; }

protected:
    PlugBitmapRef onBitmap;
    PlugBitmapRef offBitmap;
    int32_t segments;
    int32_t style;
    float fallStep = 1.0f;
    PlugRect onRect;
    PlugRect offRect;
};
