#pragma once
// The base of every editor element that holds a value: a float between a minimum and a
// maximum, the tag by which the editor knows its plug-in parameter, and the listener told
// when the user changed it. A control is dirty while its value differs from the value it
// last drew, which is what makes the next idle redraw draw it; no setter clamps, marks dirty
// or tells the listener.

#include <cstdint>

#include "plugins/kit/toolkit/plug_draw_context.h"
#include "plugins/kit/toolkit/plug_view.h"

class PlugBitmap;
class PlugControl;

class PlugControlListener {
public:
    virtual ~PlugControlListener() = default;
    virtual void valueChanged(PlugDrawContext* context, PlugControl* control) = 0;
};

class PlugControl : public PlugView {
public:
    PlugControl(const PlugRect& size, PlugControlListener* listener, int32_t tag);

    void draw(PlugDrawContext* context) override = 0;
    bool isDirty() override { return value != drawnValue; }
    // true makes the drawn value differ from the value; false takes the value as drawn.
    void setDirty(bool flag) override;
    // The editor's wait, so that the host keeps running while the control tracks the mouse.
    virtual void waitIdle();
    virtual void setValue(float v) { value = v; }
    virtual float getValue() { return value; }
    virtual void setMin(float v) { vmin = v; }
    virtual float getMin() { return vmin; }
    virtual void setMax(float v) { vmax = v; }
    virtual float getMax() { return vmax; }
    virtual void setDrawnValue(float v) { drawnValue = v; }
    virtual float getDrawnValue() { return drawnValue; }
    virtual void setDefault(float v) { defaultValue = v; }
    virtual float getDefault() { return defaultValue; }

    int32_t getTag() const { return tag; }
    PlugControlListener* getListener() const { return listener; }

protected:
    static constexpr int32_t kAnyButton = kPlugLeftButton | kPlugMiddleButton | kPlugRightButton;
    static constexpr int32_t kAltClick = kPlugLeftButton | kPlugAlt;  // and nothing else

    // Tells the listener when the value differs from the value last drawn.
    void tellIfDirty(PlugDrawContext* context);
    void tell(PlugDrawContext* context);
    // Mouse enabled and the left button down: whether a click may act at all.
    bool leftPressed(PlugDrawContext* context);
    // Alt with the left button alone sets the default; answers whether it did.
    bool takeAltDefault(PlugDrawContext* context, int32_t buttons);
    // The tracking loop: each pass takes the value for the point, tells the listener when
    // dirty, reads the cursor and waits, until no button is down. The mouse is polled, not
    // captured, so a drag goes on outside the window.
    template <class ValueAt>
    void track(PlugDrawContext* context, PlugPoint where, ValueAt&& valueAt) {
        do {
            value = valueAt(where);
            tellIfDirty(context);
            context->getMouseLocation(where);
            waitIdle();
        } while (context->getMouseButtons() & kAnyButton);
    }
    // A bitmap drawn plainly or, with the transparent flag, without its key colour.
    void drawBitmap(PlugBitmap* bitmap, PlugDrawContext* context, const PlugRect& rect, PlugPoint offset);

    PlugControlListener* listener;
    int32_t tag;
    float drawnValue = 1.0f;
    float defaultValue = 0.5f;
    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
};

// Keeps a bitmap retained for as long as the holder lives; null is allowed.
class PlugBitmapRef {
public:
    explicit PlugBitmapRef(PlugBitmap* bitmap = nullptr);
    ~PlugBitmapRef();
    PlugBitmapRef(const PlugBitmapRef&) = delete;
    PlugBitmapRef& operator=(const PlugBitmapRef&) = delete;
    void reset(PlugBitmap* bitmap);
    PlugBitmap* get() const { return bitmap; }
    operator PlugBitmap*() const { return bitmap; }
    PlugBitmap* operator->() const { return bitmap; }

private:
    PlugBitmap* bitmap;
};
