/*
 * Converts between a knob's value and a point on its circle, and draws and turns the knob with the
 * results. Drawing goes from value to point to place the handle, while a press hands track a
 * function that gives the value for a pointer position, either by angle or by vertical distance.
 * The filmstrip knob keeps that mouse handling and replaces only the drawing.
 */
#include "plugins/kit/toolkit/plug_knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugins/kit/toolkit/plug_bitmap.h"

namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

PlugPoint plug_knob_value_to_point(float value, float vmin, float vmax, double radius, int32_t inset, double sweep,
                                   double start) {
    const double t = (double(value) - vmin) / (double(vmax) - vmin);
    // The angle runs clockwise from straight up. With radius 20 and inset 5 the minimum lies at
    // 225 degrees, which gives the point (10, 39) at the lower left. vmin and vmax must differ, as
    // their distance is the divisor.
    const double angle = t * sweep + start;
    return {inset + int32_t(std::trunc(radius + radius * std::sin(angle))),
            inset + int32_t(std::trunc(radius - radius * std::cos(angle)))};
}

float plug_knob_value_from_point(PlugPoint p, float vmin, float vmax, double radius, int32_t inset) {
    const double dx = (p.x - inset) - radius;
    const double up = radius - (p.y - inset);
    double g;
    // A point level with the centre would divide by zero, so it is decided by side; the centre
    // itself counts as left, a sixth of the range above vmin.
    if (up != 0.0) g = kPi / 2.0 - std::atan(dx / up);
    else g = dx > 0.0 ? 0.0 : kPi;
    // The arc tangent repeats every half turn, so points below the centre need the other half
    // added.
    if (up < 0.0) g += kPi;
    const double f = g / (2.0 * kPi);  // 0 right, 0.25 up, 0.5 left, 0.75 down
    double s;
    // s is the share of the sweep measured back from the maximum: 0 at the lower right, 1 at the
    // lower left. Straight up, f = 0.25 gives s = 0.5, the middle value.
    if (f <= 0.625) s = (f + 0.125) * 4.0 / 3.0;
    else if (f >= 0.875) s = (f - 0.875) * 4.0 / 3.0;
    else if (f < 0.75) return vmin;  // the gap at the bottom: its left half is the minimum
    else return vmax;
    const double v = vmin + (double(vmax) - vmin) * (1.0 - s);
    // The bounds are ordered first because clamp needs low before high, and vmin may be the larger
    // one.
    return float(std::clamp(v, double(std::min(vmin, vmax)), double(std::max(vmin, vmax))));
}

PlugKnob::PlugKnob(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* background,
                   PlugBitmap* handle, PlugPoint backgroundOffset)
    : PlugControl(size, listener, tag), inset(handle ? handle->width() / 2 : 5), background(background),
      handle(handle), offset(backgroundOffset) {}

void PlugKnob::valueToPoint(PlugPoint& point) {
    point = plug_knob_value_to_point(value, vmin, vmax, size.width() * 0.5 - inset, inset);
}

float PlugKnob::valueFromPoint(PlugPoint p) {
    return plug_knob_value_from_point(p, vmin, vmax, size.width() * 0.5 - inset, inset);
}

void PlugKnob::draw(PlugDrawContext* context) {
    drawBitmap(background, context, size, offset);
    if (handle) {
        PlugPoint p;
        valueToPoint(p);
        const int32_t left = size.left + p.x - inset, top = size.top + p.y - inset;
        handle->drawTransparent(context, {left, top, left + handle->width(), top + handle->height()});
    }
    setDirty(false);
}

void PlugKnob::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!mouseEnabled) return;
    const int32_t buttons = context->getMouseButtons();
    if (!(buttons & kPlugLeftButton) || takeAltDefault(context, buttons)) return;
    const bool linear = toolkitBuild() != PlugToolkitBuild::zeph;  // Zeph's build turns by angle only
    if (linear && (buttons & (kPlugLeftButton | kPlugControl)) == (kPlugLeftButton | kPlugControl)) {
        const int32_t startY = where.y;
        const float startValue = value;
        // For a range of 0 to 1, moving up 30 pixels from 0.5 gives 0.8, or 0.6 with Shift. Shift
        // counts as it was at the press.
        const float factor = (vmax - vmin) / ((buttons & kPlugShift) ? 300.0f : 100.0f);
        track(context, where, [&](PlugPoint p) {
            return std::clamp((startY - p.y) * factor + startValue, std::min(vmin, vmax), std::max(vmin, vmax));
        });
        return;
    }
    track(context, where, [&](PlugPoint p) { return valueFromPoint({p.x + inset - size.left, p.y + inset - size.top}); });
}

PlugFilmstripKnob::PlugFilmstripKnob(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                     int32_t imageCount, int32_t imageHeight, PlugBitmap* strip, PlugPoint offset)
    : PlugKnob(size, listener, tag, nullptr, strip, offset), imageCount(imageCount), imageHeight(imageHeight) {
    // The strip is passed as the handle, so the base took half its width as inset; zero lets the
    // turning radius be half the control's width.
    inset = 0;
}

void PlugFilmstripKnob::draw(PlugDrawContext* context) {
    int32_t top = 0;
    if (value > 0.0f && imageHeight > 0) {
        // Value 0.5 with 64 images of height 32 gives 1008, which is image 31 at top 992. The
        // limit below keeps values above 1 on the last image.
        const int32_t a = int32_t(std::trunc(double(value) * (imageCount - 1) * imageHeight));
        top = imageHeight * std::min(a / imageHeight, imageCount - 1);
    }
    drawBitmap(handle, context, size, {0, top});
    setDirty(false);
}
