/*
 * Draws values as pictures: an image chosen from a strip, a row of decimal digits, or a meter
 * split into lit and unlit parts. Each draw turns value into pixel offsets, hands them to
 * drawBitmap and finishes with drawnValue equal to value, which clears the dirty state. The meter
 * also reads the previous drawnValue to limit how fast it falls.
 */
#include "plugins/kit/toolkit/plug_display.h"

#include <algorithm>
#include <cmath>

#include "plugins/kit/toolkit/plug_bitmap.h"

PlugFilmstripView::PlugFilmstripView(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                     int32_t imageCount, int32_t imageHeight, PlugBitmap* strip, PlugPoint offset)
    : PlugControl(size, listener, tag), strip(strip), offset(offset), imageCount(imageCount),
      imageHeight(imageHeight) {}

void PlugFilmstripView::draw(PlugDrawContext* context) {
    if (value > 1.0f) value = 1.0f;
    int32_t down = 0;
    // Rounds to the nearest image: with 5 images of 20 pixels, 0.7 gives 2.8 + 0.5 = 3.3, so image
    // 3 at offset 60. Zero and negative values keep the first image.
    if (value > 0.0f) down = int32_t(std::trunc(double(value) * (imageCount - 1) + 0.5)) * imageHeight;
    drawBitmap(strip, context, size, {offset.x, offset.y + down});
    setDirty(false);
}

PlugDigitDisplay::PlugDigitDisplay(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t number,
                                   int32_t count, const int32_t* xs, const int32_t* ys, int32_t digitWidth,
                                   int32_t digitHeight, PlugBitmap* digits)
    : PlugControl(size, listener, tag), digits(digits), digitCount(std::max(count, 0)), digitWidth(digitWidth),
      digitHeight(digitHeight) {
    value = float(number);
    for (int32_t i = 0; i < std::min(digitCount, kMaxDigits); ++i) {
        x[i] = xs ? xs[i] : 0;
        y[i] = ys ? ys[i] : 0;
    }
    // The largest number the digits can show becomes the maximum: three digits give 1000 - 1 =
    // 999.
    int32_t top = 1;
    for (int32_t i = 0; i < std::min(digitCount, kMaxDigits); ++i) top *= 10;
    vmin = 0.0f;
    vmax = float(top - 1);
}

void PlugDigitDisplay::draw(PlugDrawContext* context) {
    const int32_t highest = int32_t(std::trunc(vmax)), lowest = int32_t(std::trunc(vmin));
    int32_t v = std::max(std::min(int32_t(std::trunc(value)), highest), lowest);
    int32_t divisor = (highest + 1) / 10;
    for (int32_t i = 0; i < std::min(digitCount, kMaxDigits); ++i) {
        // Digits come off from the left: 427 with a maximum of 999 gives 4, 2 and 7 through
        // divisors 100, 10 and 1. A smaller maximum can run the divisor down to 0 early, and the
        // remaining digits then show 0.
        const int32_t d = divisor > 0 ? v / divisor : 0;
        if (divisor > 0) v %= divisor;
        divisor /= 10;
        drawBitmap(digits, context, {x[i], y[i], x[i] + digitWidth, y[i] + digitHeight}, {0, std::min(d, 9) * digitHeight});
    }
    setDirty(false);
}

// With no digits vmax is 0, and the test avoids dividing by it.
float PlugDigitDisplay::normalizedValue() { return vmax != 0.0f ? std::clamp(value / vmax, 0.0f, 1.0f) : 0.0f; }

PlugMeter::PlugMeter(const PlugRect& size, PlugBitmap* onBitmap, PlugBitmap* offBitmap, int32_t segments, int32_t style)
    : PlugControl(size, nullptr, 0), onBitmap(onBitmap), offBitmap(offBitmap), segments(segments), style(style),
      onRect(size), offRect(size) {}

void PlugMeter::draw(PlugDrawContext* context) {
    if (!onBitmap) return;
    float v = std::clamp(value, std::min(vmin, vmax), std::max(vmin, vmax));
    // A rise shows at once, but a fall is at most fallStep a draw: from 0.8 to 0.2 with a step of
    // 0.1 it shows 0.7. That result replaces value, so the lower level must be set again to fall
    // further.
    const float floor = std::max(drawnValue - fallStep, vmin);
    if (v < floor) v = floor;
    value = v;
    drawnValue = v;
    const int32_t n = std::max(segments, 1);
    if (style & kPlugMeterHorizontal) {
        const int32_t k = int32_t(std::trunc(double(v) * n + 0.5));
        const int32_t d = int32_t(std::trunc(double(k) / n * onBitmap->width()));
        onRect = {size.left, size.top, size.left + d, size.bottom};
        offRect = {size.left + d, size.top, size.right, size.bottom};
        drawBitmap(offBitmap, context, offRect, {d, 0});
        drawBitmap(onBitmap, context, onRect, {0, 0});
    } else {
        // Counts unlit segments from the top: a maximum of 1, a value of 0.75 and 4 segments give
        // 1, or 20 pixels of an 80-pixel bitmap. The lit part is read from the same offset, so the
        // picture stays aligned.
        const int32_t k = int32_t(std::trunc((double(vmax) - v) * n + 0.5));
        const int32_t d = int32_t(std::trunc(double(k) / n * onBitmap->height()));
        offRect = {size.left, size.top, size.right, size.top + d};
        onRect = {size.left, size.top + d, size.right, size.bottom};
        drawBitmap(offBitmap, context, offRect, {0, 0});
        drawBitmap(onBitmap, context, onRect, {0, d});
    }
}
