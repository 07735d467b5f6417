#pragma once
// Extension controls of the toolkit, each changing how a base control draws or follows the
// mouse: a knob drawn as a line, a plain picture, a text field showing the plug-in's own
// rendering of a parameter, a switch redrawn over a backdrop, a strip slider that follows
// the pointer absolutely, a slider that draws only its handle (and takes clicks only there
// inside a view container) and a dial of digits dragged per digit.

#include "plugins/kit/toolkit/plug_knob.h"
#include "plugins/kit/toolkit/plug_slider.h"
#include "plugins/kit/toolkit/plug_switch.h"
#include "plugins/kit/toolkit/plug_text_edit.h"

class OrbPlugin;

class PlugLineKnob : public PlugKnob {
public:
    using PlugKnob::PlugKnob;
    void draw(PlugDrawContext* context) override;
    void valueToPoint(PlugPoint& point) override;
};

class PlugBitmapView : public PlugControl {
public:
    // The bitmap is kept as given, not retained.
    PlugBitmapView(const PlugRect& size, PlugBitmap* bitmap, PlugPoint offset);
    void draw(PlugDrawContext* context) override;

private:
    class IgnoringListener : public PlugControlListener {
    public:
        void valueChanged(PlugDrawContext*, PlugControl*) override {}
    };
    IgnoringListener ignoring;
    PlugBitmap* bitmap;
    PlugPoint offset;
};

class PlugParamTextEdit : public PlugTextEdit {
public:
    PlugParamTextEdit(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* background,
                      PlugPoint backgroundOffset, OrbPlugin* plugin, int32_t maxCharacters);
    // Shows the plug-in's text of the parameter, cut after the maximum characters.
    void draw(PlugDrawContext* context) override;

protected:
    // The typed text goes to the plug-in; when it takes it, the value follows the parameter.
    void textEntered() override;

private:
    OrbPlugin* plugin;
    int32_t maxCharacters;
};

class PlugBackdropSwitch : public PlugVerticalSwitch {
public:
    PlugBackdropSwitch(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageCount,
                       int32_t imageHeight, int32_t positionCount, PlugBitmap* strip, PlugPoint offset,
                       PlugBitmap* backdrop);
    void draw(PlugDrawContext* context) override;
    virtual void setSpareSetting(int32_t v) { spareSetting = v; }
    virtual int32_t getSpareSetting() { return spareSetting; }

private:
    PlugBitmapRef backdrop;
    PlugBitmapRef stripAgain;
    int32_t spareSetting = 0;
};

class PlugStripSlider : public PlugControl {
public:
    PlugStripSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t imageHeight,
                    int32_t imageCount, PlugBitmap* strip, PlugPoint offset, int32_t horizontal, bool invert,
                    bool useOffscreen);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    virtual void setSpareSetting(int32_t v) { spareSetting = v; }
    virtual int32_t getSpareSetting() { return spareSetting; }

private:
    PlugBitmapRef strip;
    PlugPoint offset;
    int32_t imageHeight;
    int32_t imageCount;
    int32_t horizontal;
    bool invert;
    bool useOffscreen;
    int32_t spareSetting = 0;
};

class PlugHandleSlider : public PlugHorizontalSlider {
public:
    PlugHandleSlider(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minPosition,
                     int32_t maxPosition, PlugBitmap* handle, PlugPoint backgroundOffset, int32_t style);
    void draw(PlugDrawContext* context) override;
    virtual void setCompanionView(PlugView* view) { companion = view; }
    virtual PlugView* companionView() { return companion; }

private:
    PlugView* companion = nullptr;
};

class PlugDigitDial : public PlugControl {
public:
    // Digits side by side in the strip; digit i is drawn at left + i * spacing.
    PlugDigitDial(const PlugRect& size, PlugControlListener* listener, int32_t tag, int32_t minimum, int32_t maximum,
                  int32_t digitCount, int32_t digitSpacing, int32_t digitWidth, int32_t digitHeight,
                  PlugBitmap* digits);
    void draw(PlugDrawContext* context) override;
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    // A click only tells the listener.
    virtual void setNotifyOnly(bool flag) { notifyOnly = flag; }

    // The number the value stands for.
    int32_t number() const;

private:
    int32_t minimum;
    int32_t maximum;
    int32_t digitCount;
    int32_t digitSpacing;
    int32_t digitWidth;
    int32_t digitHeight;
    PlugBitmapRef digits;
    bool notifyOnly = false;
};
