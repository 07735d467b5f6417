#pragma once
// UPhysicalDrawDevice: the draw device that carries out every drawing operation on a device
// context of the platform's graphics layer; the base of the screen and offscreen devices.
//
// The device keeps its drawing state (position, clip, pen, brush, font) on its own side and
// puts it into the context only when it differs from what the context was last given (the
// selection cache), so that repeated settings cost nothing. It never deletes the context: the
// subclass that got it gives it back. deselectObjects puts back what the context held before
// the device selected its own and deletes what the device made.
//
// Drawing modes of pens and brushes: 0 copy, 1 merge (or-ed into the picture), 2 not-xor
// (drawing twice restores the picture); other values draw as copy. A dotted pen sets every
// second pixel of its lines, starting with the first of each line. Text is placed by its
// baseline. With an empty clip every operation returns without drawing.

#include <cstdint>
#include <string>
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "platform/gfx/types.h"

class UView;

class UPhysicalDrawDevice : public UDrawDevice {
    CM_DECLARE_CLASS(UPhysicalDrawDevice, UDrawDevice)
public:
    static constexpr int32_t kClipLimit = 30000;     // pixels; the open clip is +-30000
    static constexpr int32_t kPolygonLimit = 32000;  // fillPolygon draws nothing beyond
    static constexpr int32_t kTextLimit = 32767;     // drawString draws nothing beyond +-

    // No context, no owner, the starting state of every device.
    UPhysicalDrawDevice();
    // The context and owner with a copy of the drawing state; the copy selects its own
    // objects and deletes only what it made.
    UPhysicalDrawDevice(const UPhysicalDrawDevice& other);
    UPhysicalDrawDevice& operator=(const UPhysicalDrawDevice&) = delete;
    // Deletes what the device made; the context itself stays.
    ~UPhysicalDrawDevice() override;

    void lineTo(const UPoint& point) override;
    void moveTo(const UPoint& point) override;
    void moveBy(const UPoint& distance) override;
    void polyline(int32_t* coordinates, int32_t count) override;
    // White.
    void eraseRect(const URect& rect) override;
    void frameRect(const URect& rect) override;
    void fillRect(const URect& rect) override;
    void fillRectNotXor(const URect& rect) override;
    void frameOval(const URect& rect) override;
    void paintRect(const URect& rect) override;
    void framePolygon(const UPolygon& polygon) override;
    void fillPolygon(const UPolygon& polygon) override;
    void setPenColor(int32_t index) override;
    void setPen(const UPen& pen) override;
    void setFillColor(int32_t index) override;
    void setBrush(const UBrush& brush) override;
    void setFont(const UFont& font) override;
    void drawString(const char* text, const UPoint& point) override;
    void drawStringInRect(const char* text, const URect& rect, int32_t alignment,
                          int32_t margin) override;
    void drawChar(int32_t character, const UPoint& point) override;
    int32_t stringWidth(const char* text) override;
    void stringRect(const char* text, URect& out) override;
    void getFontMetrics(UFontMetrics& out) override;
    void drawBitmap(UBitmap& bitmap, const URect& source, const URect& destination,
                    int32_t mode) override;
    void drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode) override;
    void scrollRect(const URect& rect, const UPoint& distance) override;
    void setClipRect(const URect& rect) override;
    void getClipRect(URect& out) override;

    // Back to the defaults: brush entry 1, mode 0, style 0, no pattern; pen entry 0, solid,
    // width 1, mode 0; the open clip; font face code 0. The selection cache is forgotten so
    // that the next selection reaches the context.
    void resetState();
    // Text colour, background colour and mode, the font, baseline alignment, the palette and
    // the clip into the context; whether the clip is not empty.
    bool selectFont();
    // A solid brush of the brush's colour, the mix mode of its drawing mode, the palette and
    // the clip; whether the clip is not empty.
    bool selectBrush();
    // The clip as the context's clip region when it differs from the one selected; whether
    // the clip is not empty.
    bool selectClip();
    // Forgets which clip the context was given, so that the next selectClip puts it in again
    // (a paint of the window changed the context's clip meanwhile).
    void forgetSelectedClip() { clipSelected_ = false; }
    // Puts back the font, brush, pen and palette the context held before and deletes those
    // the device made.
    void deselectObjects();

    plat::gfx::DcId getHDC() const { return dc_; }
    // A new context: what the old one was given is put back first.
    void setHDC(plat::gfx::DcId dc);
    UView* getOwner() const { return owner_; }
    void setOwner(UView* owner) { owner_ = owner; }
    // Makes this the owner's draw device, keeping the one it replaces.
    void bindToOwner();
    // Gives the owner back the device it had before, when this is still its device.
    void unbindFromOwner();
    const UPoint& getPosition() const { return position_; }
    const UPen& getPen() const { return pen_; }
    const UBrush& getBrush() const { return brush_; }
    const UFont& getFont() const { return font_; }

private:
    // The pen and its mix mode into the context; whether the clip is not empty.
    bool selectPen();
    // The palette of the colour space, once per device, on displays of 256 colours or fewer.
    void selectPalette();
    void selectRop2(int16_t mode);
    // Puts a new object in, keeping the first one it replaced and deleting the last one the
    // device made.
    void replaceSelected(plat::gfx::GdiId object, plat::gfx::GdiId& created,
                         plat::gfx::GdiId& previous);
    // The rectangle in the brush's colour and mode, without pattern.
    void paintSolid(const URect& rect);
    // A line from a to b with the current pen; the end pixel stays out.
    void drawLine(const UPoint& from, const UPoint& to);
    void forgetSelection();

    plat::gfx::DcId dc_;       // none at construction; not owned
    UView* owner_;             // the view whose device this is; not counted
    bool bound_;                  // registered as the owner's draw device; never copied
    UDrawDevice* previousDevice_; // the owner's device before this one registered
    UPoint position_;          // pixels
    URect clip_;               // device coordinates
    UBrush brush_;
    UPen pen_;
    UFont font_;

    // Selection cache: what the context was last given.
    bool clipSelected_;
    URect selectedClip_;
    bool penSelected_;
    UPen selectedPen_;
    plat::gfx::ColorRef selectedBrushColor_;
    int32_t selectedRop2_;             // 0: unknown
    bool fontSelected_;
    int32_t selectedFontSize_;
    int16_t selectedFontStyle_;
    int16_t selectedFaceCode_;
    std::string selectedFace_;         // the face name, or the bytes of the font record
    plat::gfx::ColorRef selectedTextColor_;
    plat::gfx::ColorRef selectedBackColor_;
    int32_t selectedBackMode_;         // 0: unknown
    bool alignSelected_;
    bool paletteSelected_;

    // Made by the device and deleted by it; what the context held before.
    plat::gfx::GdiId createdPen_;
    plat::gfx::GdiId createdBrush_;
    plat::gfx::GdiId createdFont_;
    plat::gfx::GdiId previousPen_;
    plat::gfx::GdiId previousBrush_;
    plat::gfx::GdiId previousFont_;
    plat::gfx::GdiId previousPalette_;
};
