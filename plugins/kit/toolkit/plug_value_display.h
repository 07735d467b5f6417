#pragma once
// A control that shows its value as text over a background bitmap or a filled box, with an
// optional border and shadow; the text edit and the popup menu share its drawing. Style
// bits: 4 shadowed text, 0x80 border lit at the top and left in the back colour, 0x100 the
// same border with the colours exchanged, 0x200 the popup opens at the top, 0x400 the popup
// checks the current entry, 0x800 no text, 0x1000 nothing drawn at all.

#include <cstdint>

#include "plugins/kit/toolkit/plug_control.h"

enum PlugDisplayStyle : int32_t {
    kPlugShadowText = 4,
    kPlugBorder = 0x80,
    kPlugBorderInverted = 0x100,
    kPlugPopupAtTop = 0x200,
    kPlugPopupCheckCurrent = 0x400,
    kPlugNoText = 0x800,
    kPlugNoDraw = 0x1000,
};

inline constexpr int32_t kPlugTextSize = 256;  // bytes of the controls' text buffers

// Writes the text to show for a value into a buffer of kPlugTextSize bytes.
using PlugValueToText = void (*)(float value, char* text);

class PlugValueDisplay : public PlugControl {
public:
    PlugValueDisplay(const PlugRect& size, PlugBitmap* background, int32_t style);

    // The callback's text, or the value printed with "%2.2f".
    void draw(PlugDrawContext* context) override;
    // The setters mark the control dirty when the setting changes; the last two only store.
    virtual void setFont(int32_t fontId);
    virtual void setFontColor(PlugColor color);
    virtual void setBackColor(PlugColor color);
    virtual void setFrameColor(PlugColor color);
    virtual void setShadowColor(PlugColor color);
    virtual void setTextAlign(int32_t alignment);
    virtual void setBackgroundOffset(PlugPoint point) { backgroundOffset = point; }
    virtual void setValueToText(PlugValueToText callback) { valueToText = callback; }
    virtual void setStyle(int32_t newStyle);
    virtual int32_t getStyle() { return style; }

protected:
    // Background (the given bitmap, else the control's own, else a box), border and text.
    void drawText(PlugDrawContext* context, const char* text, PlugBitmap* bitmap);
    void changeColor(PlugColor& field, PlugColor color);

    int32_t textAlign = 1;
    int32_t style;
    int32_t fontId = 3;
    PlugColor fontColor = kPlugWhite;
    PlugColor backColor = kPlugBlack;
    PlugColor frameColor = kPlugBlack;
    PlugColor shadowColor = kPlugRed;
    PlugPoint backgroundOffset{0, 0};
    PlugBitmapRef background;
    PlugValueToText valueToText = nullptr;
};
