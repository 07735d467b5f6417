/*
 * Draws image-strip switches and turns clicks into values. Drawing selects one image by offsetting
 * into a bitmap according to the current value, while a press computes a value and reports it to
 * the listener. The vertical and horizontal switches share one mouse handler, which passes the
 * virtual valueAt to the tracking call, so only the band arithmetic differs. The toggle changes
 * once per press without tracking, and the rocker falls back to 0 once tracking is over.
 */
#include "plugins/kit/toolkit/plug_switch.h"

#include <cmath>

#include "plugins/kit/toolkit/plug_bitmap.h"

PlugToggleButton::PlugToggleButton(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                   PlugBitmap* bitmap)
    : PlugControl(size, listener, tag), bitmap(bitmap) {}

void PlugToggleButton::draw(PlugDrawContext* context) {
    // The null test keeps height() from being called without a bitmap; the offset then stays 0.
    const int32_t top = value != 0.0f && bitmap ? bitmap->height() / 2 : 0;
    drawBitmap(bitmap, context, size, {0, top});
    setDirty(false);
}

void PlugToggleButton::mouse(PlugDrawContext* context, PlugPoint) {
    // Zeph's build flips on any button.
    const int32_t buttons = toolkitBuild() == PlugToolkitBuild::zeph ? kAnyButton : kPlugLeftButton;
    if (!mouseEnabled || !(context->getMouseButtons() & buttons)) return;
    value = int32_t(value) != 0 ? 0.0f : 1.0f;
    draw(context);
    tell(context);
}

PlugVerticalSwitch::PlugVerticalSwitch(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                       int32_t imageCount, int32_t imageHeight, int32_t positionCount,
                                       PlugBitmap* strip, PlugPoint offset)
    : PlugControl(size, listener, tag), strip(strip), offset(offset), imageCount(imageCount),
      imageHeight(imageHeight), positionCount(positionCount) {
    defaultValue = 0.0f;
}

int32_t PlugVerticalSwitch::imageIndex() const {
    // With a single position the step below would divide by zero.
    if (positionCount <= 1) return 0;
    // With 4 positions the step is 1/3: a value of 0.5 is not below 1/3 but is below 2/3, giving
    // image 1, while 1.0 is below none and gives image 3.
    const double step = 1.0 / (positionCount - 1);
    for (int32_t k = 0; k < positionCount - 1; ++k)
        if (value < step * (k + 1)) return k;
    return positionCount - 1;
}

void PlugVerticalSwitch::draw(PlugDrawContext* context) {
    drawBitmap(strip, context, size, {0, imageIndex() * imageHeight});
    setDirty(false);
}

float PlugVerticalSwitch::valueAt(PlugPoint where) {
    // Edges are cut to whole pixels. An image height of 50 over 3 positions puts them at 16 and
    // 33, so a point 16 below the top is already in the second band, value 0.5.
    const double band = double(imageHeight) / positionCount;
    for (int32_t i = 1; i < positionCount; ++i)
        if (where.y - size.top < int32_t(std::trunc(band * i))) return float(i - 1) / float(positionCount - 1);
    return 1.0f;
}

float PlugHorizontalSwitch::valueAt(PlugPoint where) {
    // Without a strip every edge is 0, leaving only the values 0 and 1.
    const double band = double(strip ? strip->width() : 0) / positionCount;
    for (int32_t i = 1; i < positionCount; ++i)
        if (int32_t(std::trunc(band * i)) >= where.x - size.left) return float(i - 1) / float(positionCount - 1);
    return 1.0f;
}

void PlugVerticalSwitch::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!mouseEnabled) return;
    const int32_t buttons = context->getMouseButtons();
    // When takeAltDefault returns true the press ends here, before any tracking.
    if (!(buttons & kPlugLeftButton) || takeAltDefault(context, buttons)) return;
    track(context, where, [&](PlugPoint p) { return valueAt(p); });
}

PlugRockerSwitch::PlugRockerSwitch(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                   int32_t imageHeight, PlugBitmap* strip, PlugPoint offset)
    : PlugControl(size, listener, tag), strip(strip), offset(offset), imageHeight(imageHeight) {}

void PlugRockerSwitch::draw(PlugDrawContext* context) {
    // The image for -1 lies at the top of the strip, so a value other than exactly 0 or 1 shows
    // it.
    int32_t down = 0;
    if (value == 1.0f) down = 2 * imageHeight;
    else if (value == 0.0f) down = imageHeight;
    drawBitmap(strip, context, size, {offset.x, offset.y + down});
    setDirty(false);
}

void PlugRockerSwitch::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!leftPressed(context)) return;
    // Kept from before tracking, because it is the value used while the pointer is outside both
    // halves.
    const float pressValue = value;
    const int32_t half = size.width() / 2;
    track(context, where, [&](PlugPoint p) {
        if (PlugRect(size.left, size.top, size.left + half, size.bottom).pointInside(p)) return -1.0f;
        if (PlugRect(size.left + half, size.top, size.right, size.bottom).pointInside(p)) return 1.0f;
        return pressValue;
    });
    value = 0.0f;
    tell(context);
}
