/*
 * Draws each control by choosing an image from a strip, or by placing a handle or digits, and
 * turns presses into values. Most mouse handlers hand track a function from point to value, and
 * track repeats it until the buttons are up, telling the listener when the value differs from the
 * drawn one. Each draw ends by marking the value as drawn; otherwise the frame's timer would paint
 * the control again at every tick.
 */
#include "plugins/kit/revision1/plug_rev1_controls.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "plugins/kit/toolkit/plug_knob.h"

namespace rev1 {

namespace {
// The image for a value: how many of the thresholds it lies above.
int32_t stepAbove(float value, std::span<const float> thresholds) {
    // The comparison is strict, so with three images 0.33 still shows image 0, 0.5 shows image 1,
    // 0.66 still image 1 and 0.7 image 2.
    return int32_t(std::count_if(thresholds.begin(), thresholds.end(), [&](float t) { return value > t; }));
}

const float kHalf[] = {0.5f};
const float kThirds[] = {0.33f, 0.66f};
const float kQuarters[] = {0.25f, 0.5f, 0.75f};
const float kFifths[] = {0.2f, 0.4f, 0.6f, 0.8f};

// One threshold fewer than there are images. Any other count gives an empty list, with which a
// horizontal switch shows image 0 and ignores the mouse.
std::span<const float> thresholdsFor(int32_t count) {
    switch (count) {
    case 2: return kHalf;
    case 3: return kThirds;
    case 4: return kQuarters;
    case 5: return kFifths;
    default: return {};
    }
}
}  // namespace

void PlugStripControl::drawImage(PlugDrawContext* context, int32_t k) {
    // Image k begins k * imageHeight down the strip. Without a strip nothing is painted, but the
    // value still counts as drawn.
    if (strip) strip->draw(context, size, {0, k * imageHeight});
    drawn();
}

void PlugToggleButton::draw(PlugDrawContext* context) { drawImage(context, value != 0.0f ? 1 : 0); }

void PlugToggleButton::mouse(PlugDrawContext* context, PlugPoint) {
    value = int32_t(value) != 0 ? 0.0f : 1.0f;
    // Drawn before the listener is told, so the listener finds the drawn value already equal to
    // the new one.
    draw(context);
    tell();
}

void PlugFilmstripKnob::draw(PlugDrawContext* context) {
    int32_t k = 0;
    // The position in pixels is cut down to a whole image: value 0.5 with 61 images of height 40
    // gives 1200 / 40 = image 30. Values at or below 0 show the first image, and the limit keeps
    // those above 1 on the last.
    if (value > 0.0f && imageHeight > 0)
        k = std::min(int32_t(std::trunc(double(value) * (count - 1) * imageHeight)) / imageHeight, count - 1);
    drawImage(context, k);
}

void PlugFilmstripKnob::mouse(PlugDrawContext* context, PlugPoint where) {
    const double radius = size.width() / 2.0;
    track(context, where, [&](PlugPoint p) {
        return plug_knob_value_from_point({p.x - size.left, p.y - size.top}, vmin, vmax, radius, 0);
    });
}

void PlugVerticalSwitch::draw(PlugDrawContext* context) {
    int32_t k = 0;
    if (count == 3) k = value <= 0.33f ? 0 : value >= 0.66f ? 2 : 1;
    else if (count == 2) k = value > 0.5f ? 1 : 0;
    drawImage(context, k);
}

void PlugVerticalSwitch::mouse(PlugDrawContext* context, PlugPoint where) {
    if (count != 2 && count != 3) return;
    track(context, where, [&](PlugPoint p) {
        const int32_t down = p.y - size.top;
        if (count == 2) return down < imageHeight / 2 ? 0.0f : 1.0f;
        // The three answers lie inside the ranges that draw tests, so 0.3, 0.6 and 1 show images
        // 0, 1 and 2. With an image height of 60 the borders are at 19 and 39 pixels.
        if (down < int32_t(std::trunc(0.33 * imageHeight))) return 0.3f;
        if (down < int32_t(std::trunc(0.66 * imageHeight))) return 0.6f;
        return 1.0f;
    });
}

void PlugHorizontalSwitch::draw(PlugDrawContext* context) { drawImage(context, stepAbove(value, thresholdsFor(count))); }

void PlugHorizontalSwitch::mouse(PlugDrawContext* context, PlugPoint where) {
    const std::span<const float> thresholds = thresholdsFor(count);
    if (thresholds.empty()) return;
    const int32_t width = strip ? strip->width() : 0;
    track(context, where, [&](PlugPoint p) {
        const int32_t across = p.x - size.left;
        const int32_t k = int32_t(std::count_if(thresholds.begin(), thresholds.end(),
                                                [&](float t) { return across > int32_t(std::trunc(width * double(t))); }));
        // Two positions give 0 and 1; more give their thresholds and then 1 (3: 0.33, 0.66, 1).
        if (count == 2) return float(k);
        // A threshold does not lie above itself, so draw shows exactly image k for it. On a strip
        // 90 wide with three positions, 30 to 59 pixels across give 0.66 and image 1.
        return k < int32_t(thresholds.size()) ? thresholds[size_t(k)] : 1.0f;
    });
}

void PlugFilmstripView::draw(PlugDrawContext* context) {
    // The stored value itself is lowered, so getValue also answers at most 1 after a draw.
    value = std::min(value, 1.0f);
    int32_t k = 0;
    if (count == 2) {
        k = value >= 0.5f ? 1 : 0;
    } else if (value > 0.0f && imageHeight > 0) {
        const int32_t w = int32_t(std::trunc((count - 1) * double(value) * imageHeight));
        k = w == 0 ? 0 : (w + imageHeight - 1) / imageHeight - 1;
    }
    drawImage(context, k);
}

void PlugTwoImageButton::draw(PlugDrawContext* context) {
    value = std::clamp(value, 0.0f, 1.0f);
    drawImage(context, value != 0.0f ? 1 : 0);
}

// While a button is held the value is flipped inside the view and goes back outside it, so
// dragging out before the release cancels the press. The value at the press is saved first because
// track overwrites it. If the button is already up again, the press counts as a finished click and
// flips at once.
void PlugTwoImageButton::trackPress(PlugDrawContext* context, PlugPoint where) {
    const float pressValue = value, flipped = pressValue == 0.0f ? 1.0f : 0.0f;
    if (context->getMouseButtons() & kAnyButton) {
        track(context, where, [&](PlugPoint p) { return size.pointInside(p) ? flipped : pressValue; });
    } else {
        value = flipped;
        tell();
    }
}

void PlugTwoImageButton::mouse(PlugDrawContext* context, PlugPoint where) { trackPress(context, where); }

void PlugMomentaryButton::mouse(PlugDrawContext* context, PlugPoint where) {
    trackPress(context, where);
    // The button falls back to 0 after the release, and the listener is told without a comparison,
    // so it hears the 0 even after a press that was dragged out.
    value = 0.0f;
    tell();
}

void PlugStepButton::draw(PlugDrawContext* context) {
    if (shown == 1.0f && strip) strip->draw(context, size, {0, int32_t(std::trunc(double(value) * imageHeight))});
    drawn();
}

void PlugStepButton::mouse(PlugDrawContext*, PlugPoint) {
    // A click clears `shown`, so until that is 1 again further presses are ignored and draw paints
    // nothing.
    if (shown != 1.0f) return;
    shown = 0.0f;
    value += 0.1f;
    tell();
}

int32_t PlugVerticalSlider::handleTop() const {
    // Value 1 puts the handle at the top: with the view's top and minPosition at 20 and
    // maxPosition at 120, value 0.75 gives 45. The result is then kept between the two positions.
    int32_t top = size.top + int32_t(std::trunc((1.0 - value) * (maxPosition - minPosition)));
    const int32_t height = handle ? handle->height() : 0;
    top = std::max(top, minPosition);
    return std::min(top + height, maxPosition + height) - height;
}

void PlugVerticalSlider::draw(PlugDrawContext* context) {
    // The offset is the view's own place, so the bitmap must be laid out like the whole window and
    // the view shows its part of it.
    if (background) background->draw(context, size, {size.left, size.top});
    if (handle) {
        const int32_t top = handleTop();
        handle->drawTransparent(context, {size.left, top, size.left + handle->width(), top + handle->height()});
    }
    drawn();
}

void PlugVerticalSlider::mouse(PlugDrawContext* context, PlugPoint where) {
    // Equal positions would make the value's division below one by zero.
    if (!handle || maxPosition == minPosition) return;
    const int32_t top = handleTop();
    if (!PlugRect(size.left, top, size.left + handle->width(), top + handle->height()).pointInside(where)) return;
    // Remembers where on the handle the press fell, so it does not jump to the cursor. With the
    // handle at 45 and positions 20 to 120, a press at 50 gives 5, and moving to 75 gives 1 - 50 /
    // 100 = 0.5.
    const int32_t grab = where.y - top;
    track(context, where, [&](PlugPoint p) {
        const float v = 1.0f - float(p.y - grab - minPosition) / float(maxPosition - minPosition);
        return std::clamp(v, 0.0f, 1.0f);
    });
}

PlugDigitDisplay::PlugDigitDisplay(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t count,
                                   const int32_t* xs, const int32_t* ys, int32_t digitWidth, int32_t digitHeight,
                                   PlugBitmap* digits)
    : PlugControl(size, listener, tag), digitCount(std::clamp(count, 0, kMaxDigits)), digitWidth(digitWidth),
      digitHeight(digitHeight), digits(digits) {
    // Copies the positions, so the caller's arrays need not outlive the constructor. A missing
    // array leaves its coordinates at 0.
    for (int32_t i = 0; i < digitCount; ++i) {
        x[i] = xs ? xs[i] : 0;
        y[i] = ys ? ys[i] : 0;
    }
}

void PlugDigitDisplay::draw(PlugDrawContext* context) {
    // The stored value itself becomes a whole number from 50000 to 250000, so getValue changes
    // with the first draw.
    value = std::clamp(std::trunc(value), 50000.0f, 250000.0f);
    int32_t n = int32_t(value), divisor = 100000;
    for (int32_t i = 0; i < digitCount; ++i) {
        // Digits come out from the hundred thousands down, with leading zeros: 50000 shows 0 5 0 0
        // 0 0. Fewer than six places drop the lowest digits, and places past the sixth show 0
        // because the divisor stops at 1.
        const int32_t d = n / divisor;
        n %= divisor;
        divisor = std::max(divisor / 10, 1);
        if (digits) digits->draw(context, {x[i], y[i], x[i] + digitWidth, y[i] + digitHeight}, {0, std::min(d, 9) * digitHeight});
    }
    drawn();
}

}  // namespace rev1
