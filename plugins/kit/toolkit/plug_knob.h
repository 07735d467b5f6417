#pragma once
// Knobs: a handle circling over a background through a 270-degree sweep with the gap at the
// bottom (minimum at the lower left, middle at the top, maximum at the lower right), turned
// by angle, or with Control linearly by vertical movement (100 pixels for the range, 300
// with Shift as well); and the filmstrip knob, which shows one image of a strip per value.

#include "plugins/kit/toolkit/plug_control.h"

// The angle rules of the knob, shared with the older toolkit revision and the line knob.
// Points are relative to the control's top left; radius = width / 2 - inset; the sweep
// starts at `start` radians and runs `sweep` radians clockwise on the screen.
PlugPoint plug_knob_value_to_point(float value, float vmin, float vmax, double radius, int32_t inset,
                                   double sweep = 3.0 * 3.14159265358979323846 / 2.0,
                                   double start = 5.0 * 3.14159265358979323846 / 4.0);
float plug_knob_value_from_point(PlugPoint p, float vmin, float vmax, double radius, int32_t inset);

class PlugKnob : public PlugControl {
public:
    PlugKnob(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* background,
             PlugBitmap* handle, PlugPoint backgroundOffset);

    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    // The handle's place for the value, relative to the control's top left.
    virtual void valueToPoint(PlugPoint& point);
    // p relative to the control's top left plus the inset.
    virtual float valueFromPoint(PlugPoint p);
    virtual void setBackground(PlugBitmap* bitmap) { background.reset(bitmap); }
    virtual PlugBitmap* getBackground() { return background; }

    int32_t getInset() const { return inset; }

protected:
    int32_t inset;
    PlugBitmapRef background;
    PlugBitmapRef handle;
    PlugPoint offset;
};

class PlugFilmstripKnob : public PlugKnob {
public:
    // imageCount images of imageHeight in the strip; the offset is kept but not drawn from.
    PlugFilmstripKnob(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageCount,
                      int32_t imageHeight, PlugBitmap* strip, PlugPoint offset);

    void draw(PlugDrawContext* context) override;

protected:
    int32_t imageCount;
    int32_t imageHeight;
};
