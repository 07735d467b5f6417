/*
 * Shows a value as text over a bitmap or a filled box and holds the settings for it. draw turns
 * the value into text and passes it to drawText, which lays down background, border, shadow and
 * text as the style bits ask and then clears the dirty flag. The setters here raise that flag only
 * when a setting really changes, so repeating a setting asks for no redraw.
 */
#include "plugins/kit/toolkit/plug_value_display.h"

#include <cstdio>

#include "plugins/kit/toolkit/plug_bitmap.h"

PlugValueDisplay::PlugValueDisplay(const PlugRect& size, PlugBitmap* background, int32_t style)
    : PlugControl(size, nullptr, 0), style(style), background(background) {}

void PlugValueDisplay::draw(PlugDrawContext* context) {
    char text[kPlugTextSize] = {};
    if (valueToText) valueToText(value, text);
    else std::snprintf(text, sizeof text, "%2.2f", double(value));
    // Guards against a callback that writes all the bytes and leaves no terminator.
    text[kPlugTextSize - 1] = 0;
    drawText(context, text, nullptr);
}

void PlugValueDisplay::drawText(PlugDrawContext* context, const char* text, PlugBitmap* bitmap) {
    if (style & kPlugNoDraw) return;
    PlugBitmap* picture = bitmap ? bitmap : background.get();
    const bool bordered = style & (kPlugBorder | kPlugBorderInverted);
    if (picture) {
        drawBitmap(picture, context, size, backgroundOffset);
    } else {
        context->setFillColor(backColor);
        context->fillRect(size);
        // The plain frame would run along the same edges as the border, so it is drawn only
        // without one.
        if (!bordered) {
            context->setFrameColor(frameColor);
            context->drawRect(size);
        }
    }
    if (bordered) {
        // With both border bits set, kPlugBorder decides the colours.
        const bool lit = style & kPlugBorder;
        context->setFrameColor(lit ? backColor : frameColor);
        context->moveTo({size.left, size.bottom});
        context->lineTo({size.left, size.top});
        context->lineTo({size.right + 1, size.top});
        context->setFrameColor(lit ? frameColor : backColor);
        // Starting one below the top leaves the top right corner in the first colour.
        context->moveTo({size.right, size.top + 1});
        context->lineTo({size.right, size.bottom});
        context->lineTo({size.left, size.bottom});
    }
    if (!(style & kPlugNoText)) {
        context->setFont(fontId);
        if (style & kPlugShadowText) {
            context->setFontColor(shadowColor);
            // The shadow goes first, one pixel right and down, so that the text lies over it.
            context->drawString(text, size.offsetBy(1, 1), false, textAlign);
        }
        context->setFontColor(fontColor);
        context->drawString(text, size, false, textAlign);
    }
    setDirty(false);
}

void PlugValueDisplay::changeColor(PlugColor& field, PlugColor color) {
    // The comparison has to come before the assignment, or no change would ever be seen.
    if (!field.sameAs(color)) setDirty(true);
    field = color;
}

void PlugValueDisplay::setFont(int32_t id) {
    if (id != fontId) setDirty(true);
    fontId = id;
}

void PlugValueDisplay::setFontColor(PlugColor color) { changeColor(fontColor, color); }
void PlugValueDisplay::setBackColor(PlugColor color) { changeColor(backColor, color); }
void PlugValueDisplay::setFrameColor(PlugColor color) { changeColor(frameColor, color); }
void PlugValueDisplay::setShadowColor(PlugColor color) { changeColor(shadowColor, color); }

void PlugValueDisplay::setTextAlign(int32_t alignment) {
    if (alignment != textAlign) setDirty(true);
    textAlign = alignment;
}

void PlugValueDisplay::setStyle(int32_t newStyle) {
    if (newStyle != style) setDirty(true);
    style = newStyle;
}
