#pragma once
// Sliders: a handle over a background, drawn together through an offscreen surface. The
// minimum and maximum positions are the handle's top (left) edge in frame coordinates for
// value 1 and value 0 of an upward (leftward) slider. Style bits per axis: vertical 0x20
// draws the value growing downward and 0x40 makes the mouse grow it upward; horizontal 8
// draws it growing to the right and 16 makes the mouse grow it to the left. A drag starts on
// the handle (anywhere with click-anywhere set); Shift drags ten times finer from where the
// handle was when it was pressed.

#include "plugins/kit/toolkit/plug_control.h"

enum PlugSliderStyle : int32_t {
    kPlugSliderRight = 8,
    kPlugSliderLeft = 16,
    kPlugSliderDown = 0x20,
    kPlugSliderUp = 0x40,
};

class PlugSlider : public PlugControl {
public:
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    virtual void setHandleTransparent(bool flag) { handleTransparent = flag ? 1 : 0; }
    virtual void setClickAnywhere(bool flag) { clickAnywhere = flag; }
    virtual bool isClickAnywhere() { return clickAnywhere; }
    virtual void setHandleOffset(PlugPoint point) { handleOffset = point; }

    int32_t getHandlePosition() const { return handlePosition; }

protected:
    PlugSlider(bool vertical, const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minPosition,
               int32_t maxPosition, PlugBitmap* handle, PlugBitmap* background, PlugPoint backgroundOffset,
               int32_t style);
    // The handle's rectangle in the control's own coordinates for the value.
    PlugRect handleRect() const;
    void drawHandle(PlugDrawContext* context, const PlugRect& r);

    bool vertical;
    PlugBitmapRef handle;
    PlugBitmapRef background;
    int32_t handleWidth;
    int32_t handleHeight;
    PlugPoint backgroundOffset;
    PlugPoint handleOffset{0, 0};
    int32_t minPosition;
    int32_t maxPosition;
    int32_t style;
    int32_t handlePosition;  // the handle's top (left) edge in frame coordinates
    // Unset (-1): transparent in the current build, plain in the earlier one.
    int8_t handleTransparent = -1;
    bool clickAnywhere = false;
    int32_t controlWidth;
    int32_t controlHeight;
    int32_t lowerLimit;
    int32_t upperLimit;
};

class PlugVerticalSlider : public PlugSlider {
public:
    PlugVerticalSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minPosition,
                       int32_t maxPosition, PlugBitmap* handle, PlugBitmap* background, PlugPoint backgroundOffset,
                       int32_t style = kPlugSliderUp)
        : PlugSlider(true, size, listener, tag, minPosition, maxPosition, handle, background, backgroundOffset, style) {}
};

class PlugHorizontalSlider : public PlugSlider {
public:
    PlugHorizontalSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minPosition,
                         int32_t maxPosition, PlugBitmap* handle, PlugBitmap* background, PlugPoint backgroundOffset,
                         int32_t style = kPlugSliderRight)
        : PlugSlider(false, size, listener, tag, minPosition, maxPosition, handle, background, backgroundOffset, style) {}
};
