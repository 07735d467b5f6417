/*
 * Shows a value from 0 to 1 as the place of a handle and changes it while the handle is dragged.
 * Drawing works relative to the control on an offscreen surface, the mouse in frame coordinates.
 * The two meet in handlePosition, which draw stores and mouse uses to tell whether the press hit
 * the handle, so a changed value must be drawn before the hit test can match it.
 */
#include "plugins/kit/toolkit/plug_slider.h"

#include <algorithm>
#include <cmath>

#include "plugins/kit/toolkit/plug_bitmap.h"

PlugSlider::PlugSlider(bool vertical, const PlugRect& size, PlugControlListener* listener, int32_t tag,
                       int32_t minPosition, int32_t maxPosition, PlugBitmap* handle, PlugBitmap* background,
                       PlugPoint backgroundOffset, int32_t style)
    : PlugControl(size, listener, tag), vertical(vertical), handle(handle), background(background),
      handleWidth(handle ? handle->width() : 0), handleHeight(handle ? handle->height() : 0),
      backgroundOffset(backgroundOffset), minPosition(minPosition), maxPosition(maxPosition), style(style),
      handlePosition(maxPosition), controlWidth(size.width()), controlHeight(size.height()) {
    // The positions are frame coordinates of the handle's top or left edge, the limits are
    // relative to the control and include the handle. A vertical slider at top 10 with positions
    // 20 to 120 and a handle 15 high gets 10 and 125.
    lowerLimit = vertical ? minPosition - size.top : minPosition - size.left;
    upperLimit = vertical ? maxPosition + handleHeight - size.top : maxPosition + handleWidth - size.left;
}

PlugRect PlugSlider::handleRect() const {
    const bool grows = vertical ? (style & kPlugSliderDown) : (style & kPlugSliderRight);
    // Without the matching style flag the value grows toward the top or left: over 100 pixels of
    // travel, 0.25 places the handle 75 pixels along.
    const double v = grows ? value : 1.0 - value;
    const int32_t travel = int32_t(std::trunc((maxPosition - minPosition) * v));
    if (vertical) {
        PlugRect r(handleOffset.x, handleOffset.y + travel, handleOffset.x + handleWidth, 0);
        r.top = std::max(r.top, lowerLimit);
        r.bottom = std::min(r.top + handleHeight, upperLimit);
        return r;
    }
    PlugRect r(handleOffset.x + travel, handleOffset.y, 0, handleOffset.y + handleHeight);
    r.left = std::max(r.left, lowerLimit);
    r.right = std::min(r.left + handleWidth, upperLimit);
    return r;
}

void PlugSlider::drawHandle(PlugDrawContext* context, const PlugRect& r) {
    if (!handle) return;
    // 1 forces transparent drawing and a negative setting leaves the choice to the build; other
    // settings draw the handle opaque.
    if (handleTransparent == 1 || (handleTransparent < 0 && !earlyBuild())) handle->drawTransparent(context, r);
    else handle->draw(context, r);
}

void PlugSlider::draw(PlugDrawContext* context) {
    // Background and handle are put together offscreen and copied at once, so the window never
    // shows the background without its handle.
    PlugOffscreen surface(frame, controlWidth, controlHeight, kPlugBlack);
    drawBitmap(background, &surface, {0, 0, controlWidth, controlHeight}, backgroundOffset);
    const PlugRect r = handleRect();
    drawHandle(&surface, r);
    surface.copyTo(context, size);
    handlePosition = vertical ? r.top + size.top : r.left + size.left;
    setDirty(false);
}

void PlugSlider::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!mouseEnabled) return;
    // The buttons are compared whole, so a further button or modifier prevents a drag or ends a
    // running one.
    constexpr int32_t kDrag = kPlugLeftButton, kFineDrag = kPlugLeftButton | kPlugShift;
    int32_t buttons = context->getMouseButtons();
    if (takeAltDefault(context, buttons) || (buttons != kDrag && buttons != kFineDrag)) return;
    // The earlier build starts a drag on the handle only and without the half handle, so the
    // handle keeps its distance to the pointer.
    const bool early = earlyBuild();
    const int32_t extent = vertical ? handleHeight : handleWidth;
    // The pointer minus grab is the handle's travel. A click beside the handle centres it there:
    // minimum 20 and extent 16 give grab 27, so a click at 77 means travel 50 and a handle from 70
    // to 86.
    int32_t grab = early ? minPosition : minPosition + extent / 2 - 1;
    const bool hit = vertical ? where.x >= size.left && where.x <= size.left + handleWidth &&
                                    where.y >= handlePosition && where.y <= handlePosition + handleHeight
                              : where.x >= handlePosition && where.x <= handlePosition + handleWidth &&
                                    where.y >= size.top && where.y <= size.top + handleHeight;
    if (!hit && (early || !clickAnywhere)) return;
    if (hit) grab += (vertical ? where.y : where.x) - handlePosition;
    // The two end positions must differ, because their distance is the divisor in the loop.
    const float range = float(maxPosition - minPosition);
    const bool towardOrigin = vertical ? (style & kPlugSliderUp) : (style & kPlugSliderLeft);
    int32_t remembered = buttons;
    float anchor = value;
    while (true) {
        float v = float((vertical ? where.y : where.x) - grab) * (1.0f / range);
        if (towardOrigin) v = 1.0f - v;
        // Shift reduces the distance from the anchor to a tenth: with anchor 0.5, a pointer at 0.8
        // gives 0.53.
        if (buttons & kPlugShift) v = anchor + (v - anchor) * 0.1f;
        value = std::clamp(v, 0.0f, 1.0f);
        tellIfDirty(context);
        context->getMouseLocation(where);
        waitIdle();
        buttons = context->getMouseButtons();
        if (buttons != kDrag && buttons != kFineDrag) break;
        // When Shift first joins a drag begun without it, the anchor moves to the value reached,
        // so the fine steps count from there and not from the value at the press.
        if (buttons != remembered && (buttons & kPlugShift)) {
            remembered = buttons;
            anchor = value;
        }
    }
}
