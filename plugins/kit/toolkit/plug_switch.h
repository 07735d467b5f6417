#pragma once
// Switches: the two-image toggle button, the vertical and horizontal switches of P positions
// (one image per position, bands of the control chosen by the pointer) and the rocker, which
// reports -1 or +1 while a half is held and 0 on release.

#include "plugins/kit/toolkit/plug_control.h"

class PlugToggleButton : public PlugControl {
public:
    // The bitmap holds two images one below the other: off, then on.
    PlugToggleButton(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* bitmap);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;

protected:
    PlugBitmapRef bitmap;
};

class PlugVerticalSwitch : public PlugControl {
public:
    PlugVerticalSwitch(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageCount,
                       int32_t imageHeight, int32_t positionCount, PlugBitmap* strip, PlugPoint offset);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;

protected:
    // The image for the value: the first step above it, the last image at the top.
    int32_t imageIndex() const;
    // The value of the band under the pointer.
    virtual float valueAt(PlugPoint where);

    PlugBitmapRef strip;
    PlugPoint offset;
    int32_t imageCount;
    int32_t imageHeight;
    int32_t positionCount;
};

class PlugHorizontalSwitch : public PlugVerticalSwitch {
public:
    using PlugVerticalSwitch::PlugVerticalSwitch;

protected:
    // Bands across the strip's width; a point on a band edge belongs to the band left of it.
    float valueAt(PlugPoint where) override;
};

class PlugRockerSwitch : public PlugControl {
public:
    // Three images: -1, 0, +1.
    PlugRockerSwitch(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageHeight,
                     PlugBitmap* strip, PlugPoint offset);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;

protected:
    PlugBitmapRef strip;
    PlugPoint offset;
    int32_t imageHeight;
};
