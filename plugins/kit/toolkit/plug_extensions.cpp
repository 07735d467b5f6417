/*
 * Turns control values into pictures, lines and digits, and pointer positions back into values.
 * Apart from the text field, which hands over to its base, each draw ends by clearing the dirty
 * flag. The two mouse methods stay in a loop while a button is held: they compute a value within 0
 * to 1, report it through tellIfDirty, read the pointer again and wait. The text field instead
 * exchanges text with the plug-in, which has the last word on the value.
 */
#include "plugins/kit/toolkit/plug_extensions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/toolkit/plug_bitmap.h"

void PlugLineKnob::valueToPoint(PlugPoint& point) {
    // The diameter is the width less the inset on both sides: width 100 with inset 10 gives radius
    // 40. The resulting point is relative to the control's corner, so draw adds size.left and
    // size.top.
    const double radius = ((size.right - size.left) - 2 * inset) * 0.5;
    point = plug_knob_value_to_point(value, vmin, vmax, radius, inset, 4.712389, 3.926991);
}

void PlugLineKnob::draw(PlugDrawContext* context) {
    if (background) background->draw(context, size, offset);
    const PlugPoint centre{size.left + size.width() / 2, size.top + size.height() / 2};
    const int32_t ownInset = inset;
    // valueToPoint reads the inset member, so it is lowered for one call to let the line reach
    // further out than the handle: at width 100 the radius is 48. It must be restored before the
    // handle is placed.
    inset = 2;
    PlugPoint p;
    valueToPoint(p);
    inset = ownInset;
    p = {p.x + size.left, p.y + size.top};
    if (value >= 0.49f && value <= 0.51f) p.x = centre.x;  // upright around the middle
    const struct {
        int32_t width;
        PlugColor color;
    } strokes[] = {{3, kPlugWhite}, {2, kPlugBlack}};
    // White goes first and one pixel wider, so a light edge remains beside the black line drawn
    // over it.
    for (const auto& s : strokes) {
        context->setLineWidth(s.width);
        context->setFrameColor(s.color);
        context->moveTo(centre);
        context->lineTo(p);
    }
    if (handle) {
        PlugPoint q;
        valueToPoint(q);
        // Takes the inset as half the handle's size: the handle is centred on the point when it is
        // twice the inset wide and high.
        const int32_t left = size.left + q.x - inset, top = size.top + q.y - inset;
        handle->drawTransparent(context, {left, top, left + handle->width(), top + handle->height()});
    }
    setDirty(false);
}

PlugBitmapView::PlugBitmapView(const PlugRect& size, PlugBitmap* bitmap, PlugPoint offset)
    : PlugControl(size, nullptr, 0), bitmap(bitmap), offset(offset) {
    // The listener is a member and does not exist yet while the base is constructed, so the base
    // gets null and the pointer is set here. Value changes then reach an object that does nothing.
    listener = &ignoring;
}

void PlugBitmapView::draw(PlugDrawContext* context) {
    if (bitmap) bitmap->draw(context, size, offset);
    setDirty(false);
}

PlugParamTextEdit::PlugParamTextEdit(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                     PlugBitmap* background, PlugPoint backgroundOffset, OrbPlugin* plugin,
                                     int32_t maxCharacters)
    : PlugTextEdit(size, listener, tag, nullptr, background, 0), plugin(plugin), maxCharacters(maxCharacters) {
    setBackgroundOffset(backgroundOffset);
}

void PlugParamTextEdit::draw(PlugDrawContext* context) {
    if (plugin) {
        char display[kPlugTextSize] = {};
        plugin->getParamDisplay(tag, display);
        // Ends the text after maxCharacters: with 4, "12.345" becomes "12.3". The clamp keeps the
        // terminator inside the buffer; zero or less shows nothing.
        display[std::clamp(maxCharacters, 0, kPlugTextSize - 1)] = 0;
        setText(display);
    }
    PlugTextEdit::draw(context);
}

void PlugParamTextEdit::textEntered() {
    auto* versionTwo = dynamic_cast<OrbPlugin2*>(plugin);
    char typed[kPlugTextSize];
    getText(typed);
    // The value is read back from the plug-in, not parsed here, so it matches what the plug-in
    // made of the text. If the cast gives null or the text is refused, the value stays, and the
    // next draw shows the plug-in's text again.
    if (versionTwo && versionTwo->paramFromText(tag, typed)) value = versionTwo->getParameter(tag);
}

PlugBackdropSwitch::PlugBackdropSwitch(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                       int32_t imageCount, int32_t imageHeight, int32_t positionCount,
                                       PlugBitmap* strip, PlugPoint offset, PlugBitmap* backdrop)
    : PlugVerticalSwitch(size, listener, tag, imageCount, imageHeight, positionCount, strip, offset),
      backdrop(backdrop), stripAgain(strip) {}

void PlugBackdropSwitch::draw(PlugDrawContext* context) {
    const PlugRect r{size.left, size.top, size.right, size.top + imageHeight};
    // The offset equals the control's position, so the part of the backdrop lying at the same
    // coordinates is shown behind the switch.
    if (backdrop) backdrop->draw(context, r, {size.left, size.top});
    int32_t k = 0;
    // Looks for the highest position whose threshold the value reaches. Four positions have
    // thresholds 1, 2/3 and 1/3, so 0.5 picks image 1, and below 1/3 it stays 0. With a single
    // position the loop does not run and nothing is divided by zero.
    for (int32_t i = positionCount - 1; i > 0; --i)
        if (value >= float(i) / float(positionCount - 1)) {
            k = i;
            break;
        }
    if (strip) strip->drawTransparent(context, r, {0, k * imageHeight});
    setDirty(false);
}

PlugStripSlider::PlugStripSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageHeight,
                                 int32_t imageCount, PlugBitmap* strip, PlugPoint offset, int32_t horizontal,
                                 bool invert, bool useOffscreen)
    : PlugControl(size, listener, tag), strip(strip), offset(offset), imageHeight(imageHeight),
      imageCount(imageCount), horizontal(horizontal), invert(invert), useOffscreen(useOffscreen) {}

void PlugStripSlider::draw(PlugDrawContext* context) {
    value = std::clamp(value, 0.0f, 1.0f);
    // Splits the range into equal parts: with 10 images 0.57 gives image 5. A value of 1 would
    // give 10, one past the end, hence the limit.
    const int32_t k = std::min(int32_t(std::trunc(double(value) * imageCount)), imageCount - 1);
    if (strip) {
        if (useOffscreen) {
            // The surface has its own origin, so the image is drawn at 0, 0 and reaches the screen
            // in a single copy.
            PlugOffscreen surface(frame, size.width(), size.height(), kPlugBlack);
            strip->draw(&surface, {0, 0, size.width(), size.height()}, {0, k * imageHeight});
            surface.copyTo(context, size);
        } else {
            strip->draw(context, size, {0, k * imageHeight});
        }
    }
    setDirty(false);
}

void PlugStripSlider::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!mouseEnabled) return;
    while (context->getMouseButtons() & kAnyButton) {
        // The value comes from where the pointer is, not from how far it moved, so a press jumps
        // straight there: left 20, width 100 and x 70 give 0.5. Pointers outside the control are
        // clamped to the ends.
        float v = horizontal == 1 ? float(where.x - size.left) / float(size.width())
                                  : float(where.y - size.top) / float(size.height());
        v = std::clamp(v, 0.0f, 1.0f);
        value = invert ? 1.0f - v : v;
        tellIfDirty(context);
        context->getMouseLocation(where);
        waitIdle();
    }
}

PlugHandleSlider::PlugHandleSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag,
                                   int32_t minPosition, int32_t maxPosition, PlugBitmap* handle,
                                   PlugPoint backgroundOffset, int32_t style)
    : PlugHorizontalSlider(size, listener, tag, minPosition, maxPosition, handle, nullptr, backgroundOffset, style) {}

void PlugHandleSlider::draw(PlugDrawContext* context) {
    // With the right style the handle moves right as the value grows, otherwise left. Over a
    // travel of 100, value 0.25 lies at 25 or at 75.
    const double v = (style & kPlugSliderRight) ? value : 1.0 - value;
    const int32_t left = size.left + handleOffset.x + int32_t(std::trunc(v * (maxPosition - minPosition)));
    const int32_t top = size.top + handleOffset.y;
    const PlugRect r{left, top, left + handleWidth, top + handleHeight};
    drawHandle(context, r);
    handlePosition = r.left;
    // The clickable area moves with the handle, so it has to be set again on each draw.
    setMouseArea(r);
    setDirty(false);
}

PlugDigitDial::PlugDigitDial(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minimum,
                             int32_t maximum, int32_t digitCount, int32_t digitSpacing, int32_t digitWidth,
                             int32_t digitHeight, PlugBitmap* digits)
    : PlugControl(size, listener, tag), minimum(minimum), maximum(maximum), digitCount(digitCount),
      digitSpacing(digitSpacing), digitWidth(digitWidth), digitHeight(digitHeight), digits(digits) {}

int32_t PlugDigitDial::number() const {
    if (value >= 1.0f) return maximum;
    // Rounds up, except for a fraction below about 0.00001, which absorbs float error: over 0 to
    // 100, a stored 0.07 is slightly more than 7 once multiplied and still gives 7, while 0.001
    // gives 1.
    return minimum + int32_t(std::floor(double(value) * (maximum - minimum) + 0.99999));
}

void PlugDigitDial::draw(PlugDrawContext* context) {
    int32_t n = number();
    int32_t unit = 1;
    for (int32_t i = 1; i < digitCount; ++i) unit *= 10;
    for (int32_t i = 0; i < digitCount; ++i) {
        // Takes digits from the left: with three digits 47 is drawn as 0, 4, 7. The clamp keeps
        // the picture within the strip when the number has too many digits, so 1234 shows 9, 3, 4;
        // a negative number shows zeros.
        const int32_t d = std::clamp(n / unit, 0, 9);
        n %= unit;
        unit /= 10;
        const int32_t left = size.left + i * digitSpacing;
        if (digits) digits->draw(context, {left, size.top, left + digitWidth, size.top + digitHeight}, {d * digitWidth, 0});
    }
    setDirty(false);
}

void PlugDigitDial::mouse(PlugDrawContext* context, PlugPoint where) {
    if (!mouseEnabled) return;
    if (notifyOnly) {
        tell(context);
        return;
    }
    const int32_t buttons = context->getMouseButtons();
    if (takeAltDefault(context, buttons)) return;
    if (buttons != kPlugLeftButton && buttons != (kPlugLeftButton | kPlugShift)) return;
    int32_t step = 1;
    // Counts digit cells from the right edge to find the power of ten to drag: with spacing 10, a
    // press 25 pixels from the edge is cell 2 and moves by 100. The limit of 9 below keeps the
    // step within 32 bits.
    const int32_t cell = digitSpacing > 0 ? (size.right - where.x) / digitSpacing : 0;
    for (int32_t i = 0; i < std::min(cell, 9); ++i) step *= 10;
    const int32_t pressNumber = number(), pressY = where.y;
    // Half the control's height is one step of the drag; at least 1, as it is a divisor.
    const int32_t half = std::max(size.height() / 2, 1);
    const int32_t span = maximum - minimum;
    while (context->getMouseButtons() & kPlugLeftButton) {
        // Always counts from the number at the press, so moving back to the start restores it. At
        // height 20, dragging up 25 pixels in the hundreds adds 200.
        const int32_t n = std::clamp(pressNumber + step * ((pressY - where.y) / half), minimum, maximum);
        value = span != 0 ? std::clamp(float(n - minimum) / float(span), 0.0f, 1.0f) : 0.0f;
        tellIfDirty(context);
        context->getMouseLocation(where);
        waitIdle();
    }
}
