#pragma once
// Buttons: the filmstrip button (flips while pressed inside, keeps the value at release), the
// momentary button (1 while pressed inside, 0 after), the animation (a strip shown frame by
// frame while open) and the splash (a picture shown as the frame's modal view until clicked).

#include "plugins/kit/toolkit/plug_control.h"

class PlugFilmstripButton : public PlugControl {
public:
    // Two images of imageHeight: off, then on.
    PlugFilmstripButton(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageHeight,
                        PlugBitmap* strip, PlugPoint offset);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;

    float getLastValue() const { return lastValue; }

protected:
    // While a button is held the value is the opposite of the press value inside the control
    // and the press value outside; a click already released flips it once.
    void trackPress(PlugDrawContext* context, PlugPoint where);

    PlugBitmapRef strip;
    PlugPoint offset;
    int32_t imageHeight;
    float lastValue = 0.0f;
};

class PlugMomentaryButton : public PlugFilmstripButton {
public:
    using PlugFilmstripButton::PlugFilmstripButton;
    void draw(PlugDrawContext* context) override;
    // As the filmstrip button, then back to 0, told in any case.
    void mouse(PlugDrawContext* context, PlugPoint where) override;
};

class PlugAnimation : public PlugControl {
public:
    // The value is the vertical pixel offset into the strip of imageCount images.
    PlugAnimation(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageCount,
                  int32_t imageHeight, PlugBitmap* strip, PlugPoint offset);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    virtual void open() { isOpen = true; }
    virtual void close() { isOpen = false; }
    virtual void nextFrame();
    virtual void previousFrame();

    bool opened() const { return isOpen; }

protected:
    PlugBitmapRef strip;
    PlugPoint offset;
    int32_t imageCount;
    int32_t imageHeight;
    bool isOpen = false;
    int32_t totalHeight;
};

class PlugSplash : public PlugControl {
public:
    PlugSplash(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* bitmap,
               const PlugRect& splashRect, PlugPoint offset);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;

protected:
    PlugRect splashRect;
    PlugRect savedSize;
    PlugBitmapRef bitmap;
    PlugPoint offset;
};
