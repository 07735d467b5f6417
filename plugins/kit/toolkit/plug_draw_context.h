#pragma once
// The drawing context of the editor toolkit: one device context wrapped for the length of
// one paint, click or idle redraw, with the pen, brush, text colour and font the toolkit
// draws with. The context never owns the device: whoever got it releases it. What the
// context creates it deletes, and the device gets its previous pen, brush and font back.
// PlugOffscreen is a context over a memory device with a bitmap of its own.

#include <cstdint>

#include "platform/gfx/font.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "plugins/kit/toolkit/plug_geometry.h"

class PlugBitmap;
class PlugFrame;

// The fonts a context can select, by font id 0 to 6.
struct PlugFontEntry {
    const char* face;
    int32_t size;    // character height in pixels
    int32_t weight;
    uint8_t pitchAndFamily;
};
inline constexpr int32_t kPlugFontCount = 7;
extern const PlugFontEntry fontTable[kPlugFontCount];
// The logical font of a table entry at a character height.
plat::gfx::FontDesc plug_font_desc(const PlugFontEntry& entry, int32_t size);

// Bits of getMouseButtons.
enum PlugMouseBits : int32_t {
    kPlugLeftButton = 1,
    kPlugMiddleButton = 2,
    kPlugRightButton = 4,
    kPlugShift = 8,
    kPlugControl = 16,
    kPlugAlt = 32,
};

// Handles of the window layer passed around as the plug-in protocol's window pointers.
inline plat::win::WinId plug_window_of(void* window) {
    return plat::win::WinId{uint32_t(reinterpret_cast<uintptr_t>(window))};
}
inline void* plug_pointer_of(plat::win::WinId window) { return reinterpret_cast<void*>(uintptr_t(window.v)); }

class PlugDrawContext {
public:
    PlugDrawContext(PlugFrame* frame, plat::gfx::DcId device, plat::win::WinId window);
    virtual ~PlugDrawContext();
    PlugDrawContext(const PlugDrawContext&) = delete;
    PlugDrawContext& operator=(const PlugDrawContext&) = delete;

    void moveTo(PlugPoint point);
    void lineTo(PlugPoint point);
    // Outline through the four corners, edges included.
    void drawRect(const PlugRect& rect);
    // The inside of that outline: (left + 1, top + 1) to (right, bottom) exclusive.
    void fillRect(const PlugRect& rect);
    void setLineStyle(int32_t style);  // 1 dotted, other solid
    void setLineWidth(int32_t width);
    void setFrameColor(PlugColor color);
    // Answers 0, or the last error when the brush cannot be made (nothing else changes then).
    int32_t setFillColor(PlugColor color);
    void setFontColor(PlugColor color);
    // Ids outside 0..6 count as 0; size 0 takes the table's size.
    void setFont(int32_t fontId, int32_t size = 0);
    // One line, centred vertically; alignment 1 centre, 2 right, other left one pixel in.
    void drawString(const char* text, const PlugRect& rect, bool opaque = false, int32_t alignment = 1);
    // Buttons and modifiers at the moment of the call (PlugMouseBits).
    int32_t getMouseButtons();
    // The cursor in the context's window.
    void getMouseLocation(PlugPoint& point);

    plat::gfx::DcId device() const { return device_; }
    plat::win::WinId window() const { return window_; }
    PlugFrame* frame() const { return frame_; }
    int32_t fontSize() const { return fontSize_; }
    PlugColor frameColor() const { return frameColor_; }
    PlugColor fillColor() const { return fillColor_; }
    PlugColor fontColor() const { return fontColor_; }
    int32_t lineWidth() const { return lineWidth_; }
    int32_t lineStyle() const { return lineStyle_; }

protected:
    // Remembers the device's objects and selects the context's own; for a device given later.
    void attach(plat::gfx::DcId device);
    void makePen();
    // Puts the device's objects back and deletes the context's own; the device stays.
    void detach();

    plat::gfx::DcId device_;
    plat::win::WinId window_;
    PlugFrame* frame_;
    int32_t fontSize_ = 0;
    PlugColor fontColor_ = kPlugWhite;
    int32_t lineWidth_ = 1;
    PlugColor frameColor_ = kPlugWhite;
    PlugColor fillColor_ = kPlugBlack;
    int32_t lineStyle_ = 0;
    plat::gfx::GdiId brush, pen, font;
    plat::gfx::GdiId oldBrush, oldPen, oldFont;
};

class PlugOffscreen : public PlugDrawContext {
public:
    // A surface of width x height compatible with the frame's window, owned, filled and
    // outlined in the background colour.
    PlugOffscreen(PlugFrame* frame, int32_t width, int32_t height, PlugColor background);
    // A surface of the bitmap's size (20 x 20 without one), compatible with the context's
    // device, holding a copy of the bitmap or black.
    PlugOffscreen(PlugDrawContext* context, PlugBitmap* bitmap);
    ~PlugOffscreen() override;

    // Copies destRect's size from srcOffset of the surface to destRect.
    void copyTo(PlugDrawContext* destination, const PlugRect& destRect, PlugPoint srcOffset = {});

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    plat::gfx::GdiId surfaceBitmap() const { return memoryBitmap; }

private:
    void openSurface(plat::gfx::DcId compatible);

    PlugBitmap* bitmap = nullptr;
    int32_t height_;
    int32_t width_;
    PlugColor background;
    bool ownsBitmap = false;
    plat::gfx::GdiId memoryBitmap, oldBitmap;
};
