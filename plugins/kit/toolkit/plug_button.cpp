/*
 * Turns left clicks into value changes for four controls drawn from bitmaps. The two buttons share
 * trackPress, which follows the mouse until release, and show one of two stacked images by whether
 * value is 0. The animation uses value as a pixel offset into its strip and draws only while open.
 * The splash uses value as a shown flag and takes on the picture's rectangle as its size while
 * modal.
 */
#include "plugins/kit/toolkit/plug_button.h"

#include <algorithm>
#include <cmath>

#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_frame.h"

PlugFilmstripButton::PlugFilmstripButton(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                         int32_t imageHeight, PlugBitmap* strip, PlugPoint offset)
    : PlugControl(size, listener, tag), strip(strip), offset(offset), imageHeight(imageHeight) {}

void PlugFilmstripButton::draw(PlugDrawContext* context) {
    value = std::clamp(value, 0.0f, 1.0f);
    drawBitmap(strip, context, size, {0, value != 0.0f ? imageHeight : 0});
    lastValue = value;
    setDirty(false);
}

// Both outcomes are fixed from the value at the press, so crossing the edge repeatedly cannot
// toggle it further: from 0 the value is 1 inside and 0 outside, however often the mouse goes in
// and out. If the button is already up, the point is not tested and the listener is told directly.
void PlugFilmstripButton::trackPress(PlugDrawContext* context, PlugPoint where) {
    const float pressValue = value;
    const float flipped = pressValue == 0.0f ? 1.0f : 0.0f;
    if (context->getMouseButtons() & kAnyButton) {
        track(context, where, [&](PlugPoint p) { return size.pointInside(p) ? flipped : pressValue; });
    } else {
        value = flipped;
        tell(context);
    }
}

void PlugFilmstripButton::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!leftPressed(context)) return;
    trackPress(context, where);
    lastValue = value;
}

void PlugMomentaryButton::draw(PlugDrawContext* context) {
    value = std::clamp(value, 0.0f, 1.0f);
    drawBitmap(strip, context, size, {offset.x, offset.y + (value != 0.0f ? imageHeight : 0)});
    setDirty(false);
}

void PlugMomentaryButton::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!leftPressed(context)) return;
    trackPress(context, where);
    // Taken before the reset, so getLastValue still answers how the press ended: from 0, that is 1
    // for a release inside and 0 outside. This class's draw leaves lastValue alone, so redraws
    // keep the answer.
    lastValue = value;
    value = 0.0f;
    tell(context);
}

PlugAnimation::PlugAnimation(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageCount,
                             int32_t imageHeight, PlugBitmap* strip, PlugPoint offset)
    : PlugControl(size, listener, tag), strip(strip), offset(offset), imageCount(imageCount),
      imageHeight(imageHeight), totalHeight(imageCount * imageHeight) {}

void PlugAnimation::draw(PlugDrawContext* context) {
    if (!isOpen) return;
    drawBitmap(strip, context, size, {offset.x, offset.y + int32_t(std::trunc(value))});
    setDirty(false);
}

void PlugAnimation::mouse(PlugDrawContext* context, PlugPoint) {
    if (!leftPressed(context)) return;
    value = 0.0f;
    if (isOpen) {
        // Has to come before close(), since draw does nothing once isOpen is false; value is
        // already 0, so the strip's first image is left showing.
        draw(context);
        close();
    } else {
        open();
        setDirty(true);
        tell(context);
    }
}

void PlugAnimation::nextFrame() {
    // Changing value is enough to get the frame redrawn, because isDirty compares it with the
    // value last drawn.
    value += float(imageHeight);
    if (value >= float((imageCount - 1) * imageHeight)) value = 0.0f;
}

void PlugAnimation::previousFrame() {
    value -= float(imageHeight);
    if (value < 0.0f) value = float(totalHeight - imageHeight - 1);
}

PlugSplash::PlugSplash(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* bitmap,
                       const PlugRect& splashRect, PlugPoint offset)
    : PlugControl(size, listener, tag), splashRect(splashRect), savedSize(size), bitmap(bitmap), offset(offset) {}

void PlugSplash::draw(PlugDrawContext* context) {
    if (value != 0.0f) drawBitmap(bitmap, context, splashRect, offset);
}

void PlugSplash::mouse(PlugDrawContext* context, PlugPoint) {
    if (!leftPressed(context)) return;
    value = value == 0.0f ? 1.0f : 0.0f;
    if (value == 1.0f) {
        if (!frame || !frame->setModalView(this)) return;
        savedSize = size;
        size = splashRect;
        draw(context);
        tell(context);
    } else {
        // The value is 0 and the old size is back before the frame redraws, so this control's own
        // draw paints no picture then.
        size = savedSize;
        if (frame) {
            frame->setModalView(nullptr);
            frame->draw(context);
        }
        tell(context);
    }
}
