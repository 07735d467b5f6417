#pragma once
// The older revision's controls that no editor of the system places: every one drawn plainly
// from a strip of images (x offset 0), tracking the mouse as the revision's knob does.

#include "plugins/kit/revision1/plug_rev1.h"

namespace rev1 {

// A control drawing image `k` of a strip of images of height h at its rectangle; `count` is
// its image count or position count where it has one.
class PlugStripControl : public PlugControl {
public:
    PlugStripControl(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* strip,
                     int32_t imageHeight, int32_t count = 0)
        : PlugControl(size, listener, tag), strip(strip), imageHeight(imageHeight), count(count) {}

protected:
    void drawImage(PlugDrawContext* context, int32_t k);

    PlugBitmap* strip;
    int32_t imageHeight;
    int32_t count;
};

class PlugToggleButton : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
    // Flips the value, draws at once and tells the listener.
    void mouse(PlugDrawContext* context, PlugPoint where) override;
};

// The count is its image count.
class PlugFilmstripKnob : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
    // By angle, the circle filling the control's width.
    void mouse(PlugDrawContext* context, PlugPoint where) override;
};

// Two or three positions (the count); other counts ignore the mouse.
class PlugVerticalSwitch : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
};

// Two to five positions (the count).
class PlugHorizontalSwitch : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
};

// The count is its image count.
class PlugFilmstripView : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
};

// Two images; while pressed inside it shows the opposite of its value at the press.
class PlugTwoImageButton : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;

protected:
    void trackPress(PlugDrawContext* context, PlugPoint where);
};

// As the two-image button, then back to 0, told in any case.
class PlugMomentaryButton : public PlugTwoImageButton {
public:
    using PlugTwoImageButton::PlugTwoImageButton;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
};

// Shown while its flag is set; a click hides it, adds 0.1 to the value and tells.
class PlugStepButton : public PlugStripControl {
public:
    using PlugStripControl::PlugStripControl;
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    void setShown(bool flag) { shown = flag ? 1.0f : 0.0f; }
    bool isShown() const { return shown == 1.0f; }

private:
    float shown = 1.0f;
};

// A handle over a background picture; the handle's top runs from minPosition (value 1) to
// maxPosition (value 0) and keeps its distance to the pointer while dragged.
class PlugVerticalSlider : public PlugControl {
public:
    PlugVerticalSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minPosition,
                       int32_t maxPosition, PlugBitmap* handle, PlugBitmap* background)
        : PlugControl(size, listener, tag), minPosition(minPosition), maxPosition(maxPosition), handle(handle),
          background(background) {}
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    int32_t handleTop() const;

private:
    int32_t minPosition;
    int32_t maxPosition;
    PlugBitmap* handle;
    PlugBitmap* background;
};

// Places that draw nothing and take no clicks; the second keeps a bitmap.
class PlugPlaceholder : public PlugControl {
public:
    using PlugControl::PlugControl;
    void draw(PlugDrawContext*) override { drawn(); }
};

class PlugBitmapPlaceholder : public PlugPlaceholder {
public:
    PlugBitmapPlaceholder(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* bitmap)
        : PlugPlaceholder(size, listener, tag), bitmap(bitmap) {}
    PlugBitmap* getBitmap() const { return bitmap; }

private:
    PlugBitmap* bitmap;
};

// A number of 50000 to 250000 shown digit by digit from the hundred thousands down.
class PlugDigitDisplay : public PlugControl {
public:
    static constexpr int32_t kMaxDigits = 6;
    PlugDigitDisplay(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t digitCount,
                     const int32_t* x, const int32_t* y, int32_t digitWidth, int32_t digitHeight, PlugBitmap* digits);
    void draw(PlugDrawContext* context) override;

private:
    int32_t digitCount;
    int32_t x[kMaxDigits] = {};
    int32_t y[kMaxDigits] = {};
    int32_t digitWidth;
    int32_t digitHeight;
    PlugBitmap* digits;
};

}  // namespace rev1
