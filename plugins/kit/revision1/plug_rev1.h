#pragma once
// The older, smaller revision of the editor toolkit that the reverb's editor is built on:
// plain views (draw, mouse, redraw if dirty), a context that creates its pen, brush and font
// only when asked, bitmaps the editor owns outright, a frame window that redraws its dirty
// views every 50 ms on its own timer and hands a click to every view under the point, a
// value display and a knob without modifier keys. It lives in namespace rev1 beside the
// current toolkit, sharing its blits, knob angles and window class.

#include <cstdint>
#include <vector>

#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "plugins/kit/toolkit/plug_geometry.h"
#include "plugins/kit/toolkit/plug_mask.h"

namespace rev1 {

class PlugDrawContext;
class PlugFrame;

class PlugBitmap {
public:
    // Bitmap resource `resourceNumber` of the library; empty (0 x 0) when it cannot be loaded.
    explicit PlugBitmap(int32_t resourceNumber);
    ~PlugBitmap();
    PlugBitmap(const PlugBitmap&) = delete;
    PlugBitmap& operator=(const PlugBitmap&) = delete;
    void draw(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset = {});
    // Leaves out the white key colour, with the current toolkit's mask method.
    void drawTransparent(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset = {});
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    plat::gfx::GdiId bitmap;
    PlugMaskCache mask;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class PlugDrawContext {
public:
    PlugDrawContext(PlugFrame* frame, plat::gfx::DcId device, plat::win::WinId window);
    // Deletes what the context made, after putting the device's own objects back.
    ~PlugDrawContext();
    PlugDrawContext(const PlugDrawContext&) = delete;
    PlugDrawContext& operator=(const PlugDrawContext&) = delete;

    // Fills exactly the rectangle.
    void fillRect(const PlugRect& rect);
    void setFillColor(PlugColor color);
    void setFontColor(PlugColor color);
    // 0 bold Arial 13, 1 Arial 13, 2 Arial 10, other the system font.
    void setFont(int32_t fontId);
    // Centred by its measured width; the baseline at bottom + (height - text height) / 2.
    void drawString(const char* text, const PlugRect& rect, bool opaque = false);
    // Redraws the frame's dirty views first, then answers the buttons only (1, 2, 4).
    int32_t getMouseButtons();
    void getMouseLocation(PlugPoint& point);

    plat::gfx::DcId device() const { return device_; }
    int32_t fontSize() const { return fontSize_; }

private:
    void choose(plat::gfx::GdiId made, plat::gfx::GdiId& slot, plat::gfx::GdiId& original);

    plat::gfx::DcId device_;
    plat::win::WinId window_;
    PlugFrame* frame_;
    int32_t fontSize_ = 0;
    plat::gfx::GdiId brush, font;
    plat::gfx::GdiId oldBrush, oldFont;
};

class PlugView {
public:
    explicit PlugView(const PlugRect& size) : size(size) {}
    // Virtual, so that the frame destroys its views whole.
    virtual ~PlugView() = default;
    virtual void draw(PlugDrawContext*) {}
    virtual void mouse(PlugDrawContext*, PlugPoint) {}
    virtual void redrawIfDirty(PlugDrawContext*) {}
    const PlugRect& getViewSize() const { return size; }

protected:
    PlugRect size;
};

class PlugControl;

class PlugControlListener {
public:
    virtual ~PlugControlListener() = default;
    virtual void valueChanged(PlugControl* control) = 0;
};

class PlugControl : public PlugView {
public:
    PlugControl(const PlugRect& size, PlugControlListener* listener, int32_t tag)
        : PlugView(size), listener(listener), tag(tag) {}
    // Draws when the value differs from the drawn one.
    void redrawIfDirty(PlugDrawContext* context) override;
    void draw(PlugDrawContext* context) override = 0;

    void setValue(float v) { value = v; }
    float getValue() const { return value; }
    void setMin(float v) { vmin = v; }
    void setMax(float v) { vmax = v; }
    float getDrawnValue() const { return drawnValue; }
    int32_t getTag() const { return tag; }

protected:
    static constexpr int32_t kAnyButton = 1 | 2 | 4;

    void drawn() { drawnValue = value; }
    void tellIfChanged();
    void tell() {
        if (listener) listener->valueChanged(this);
    }
    // The revision's tracking loop: the value for the point, the listener when it differs from
    // the drawn value, then the cursor and the buttons (whose poll redraws the dirty views),
    // until no button is down.
    template <class ValueAt> void track(PlugDrawContext* context, PlugPoint where, ValueAt&& valueAt) {
        do {
            value = valueAt(where);
            tellIfChanged();
            context->getMouseLocation(where);
        } while (context->getMouseButtons() & kAnyButton);
    }

    PlugControlListener* listener;
    int32_t tag;
    float drawnValue = 1.0f;
    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float spare = 1.0f;  // carried, read by nothing
};

class PlugFrame : public PlugView {
public:
    // A child window at the rectangle's own place in the parent, redrawn every 50 ms.
    PlugFrame(const PlugRect& size, void* parentWindow);
    ~PlugFrame() override;
    void draw(PlugDrawContext* context) override;
    // Every view under the point reacts, in the order added.
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    void redrawIfDirty(PlugDrawContext* context) override;
    virtual bool addView(PlugView* view);
    virtual bool removeView(PlugView* view);
    // Kept as given: the editor owns its bitmaps.
    void setBackground(PlugBitmap* bitmap) { background = bitmap; }
    plat::win::WinId systemWindow() const { return childWindow; }

private:
    static intptr_t windowProc(plat::win::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);

    PlugBitmap* background = nullptr;
    plat::win::WinId parentWindow;
    std::vector<PlugView*> views;
    plat::win::WinId childWindow;
    bool classHeld = false;
};

class PlugValueDisplay : public PlugControl {
public:
    PlugValueDisplay(const PlugRect& size, PlugControlListener* listener = nullptr, int32_t tag = 0)
        : PlugControl(size, listener, tag) {}
    // The value as "%2.2f" over a box of the back colour.
    void draw(PlugDrawContext* context) override;
    void setFont(int32_t id) { fontId = id; }
    void setFontColor(PlugColor color) { fontColor = color; }
    void setBackColor(PlugColor color) { backColor = color; }

private:
    int32_t fontId = 0;
    PlugColor fontColor = kPlugWhite;
    PlugColor backColor = kPlugBlack;
};

class PlugKnob : public PlugControl {
public:
    PlugKnob(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* background,
             PlugBitmap* handle, PlugPoint backgroundOffset);
    void draw(PlugDrawContext* context) override;
    // Any button turns it by angle; modifier keys do nothing, and the loop neither pauses
    // nor idles the host (the button poll redraws the dirty views).
    void mouse(PlugDrawContext* context, PlugPoint where) override;
    void valueToPoint(PlugPoint& point) const;
    float valueFromPoint(PlugPoint p) const;

private:
    int32_t inset;
    PlugBitmap* background;
    PlugBitmap* handle;
    PlugPoint offset;
};

}  // namespace rev1
