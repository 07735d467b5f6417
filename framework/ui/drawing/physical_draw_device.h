#pragma once
// UPhysicalDrawDevice: the draw device that carries out every drawing operation on a device
// context of the platform's graphics layer; the base of the screen and offscreen devices.
//
// The device keeps the wanted pen, brush, font and clip on its own side, and in a UGdiState
// what the context holds now. A setting reaches the context (an object made and selected, a
// mode set) only when it differs from that record, so repeated settings cost nothing. The
// device never deletes the context: the subclass that got it gives it back, after
// releaseObjects has put back what the context held before and deleted what the device made.
//
// Drawing modes of pens and brushes: 0 copy, 1 merge (or-ed into the picture), 2 not-xor
// (drawing twice restores the picture); other values draw as copy. Solid lines follow the
// platform's rule (no end pixel) except horizontal and vertical lines of width 1, which keep
// both ends; a dotted pen's lines set every second pixel, both ends included. Text stands on
// its baseline. With an empty clip every drawing operation returns without drawing.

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

// What a device context holds now, as far as the device put it there; -1 (or the marks below)
// means unknown, so that the next selection puts the wanted value in.
struct UGdiState {
    static constexpr int32_t kUnknown = -1;
    // Different from every clip a device asks for, so that the first selection selects.
    static constexpr int32_t kUnknownClip = 299999;

    UGdiState() { reset(); }
    // Every member back to unknown: no pattern handle, palette not realised, the unknown clip.
    void reset();

    uint32_t backColor;
    uint32_t brushColor;
    uint32_t penColor;
    int32_t penWidth;
    int16_t penStyle;
    int16_t rop2;
    int16_t backMode;
    int16_t faceKind;
    // The face text of the selected font (for face kind -1 the bytes of the font record); a
    // copy, so that a caller's face text may go before the record forgets it.
    std::string face;
    int32_t fontSize;
    int16_t fontStyle;
    int16_t textAlign;
    uint32_t textColor;
    plat::gfx::GdiId patternHandle;  // the brush's pattern bitmap, not owned
    uint8_t paletteRealized;
    URect clip;
};

class UPhysicalDrawDevice : public UDrawDevice {
    CM_DECLARE_CLASS(UPhysicalDrawDevice, UDrawDevice)
public:
    static constexpr int32_t kClipLimit = 30000;     // pixels; the open clip and solid lines
    static constexpr int32_t kRectLimit = 32000;     // frameRect's edges, fillPolygon's points
    static constexpr int32_t kPolygonLimit = kRectLimit;
    static constexpr int32_t kTextLimit = 32767;     // drawString draws nothing beyond -32768..
    static constexpr int32_t kLineSquare = 10000;    // slanted solid lines are clipped to 0..

    // No context, no owner, the starting state of every device.
    UPhysicalDrawDevice();
    // The context and owner with a copy of the drawing settings; the copy makes and deletes
    // its own objects (its state record starts unknown).
    UPhysicalDrawDevice(const UPhysicalDrawDevice& other);
    UPhysicalDrawDevice& operator=(const UPhysicalDrawDevice&) = delete;
    // Deletes what the device made and still holds (the subclasses have released it already).
    ~UPhysicalDrawDevice() override;

    void lineTo(const UPoint& point) override;
    void moveTo(const UPoint& point) override;
    void moveBy(const UPoint& distance) override;
    void polyline(int32_t* coordinates, int32_t count) override;
    // White.
    void eraseRect(const URect& rect) override;
    void frameRect(const URect& rect) override;
    void fillRect(const URect& rect) override;
    void invertRect(const URect& rect) override;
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
    void getStringRect(const char* text, URect& out) override;
    void getFontMetrics(UFontMetrics& out) override;
    void drawBitmap(UBitmap& bitmap, const URect& source, const URect& destination,
                    int32_t mode) override;
    void drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode) override;
    void scrollRect(const URect& rect, const UPoint& distance) override;
    void setClipRect(const URect& rect) override;
    void getClipRect(URect& out) override;

    // Each select operation puts its part of the settings into the context, then realises
    // the palette and selects the clip; it answers whether the clip is not empty (false
    // without context).
    // Text colour, background colour and mode, the font and the alignment.
    virtual bool selectFont();
    // A solid brush of the brush colour, the brush mode's raster operation, the pattern.
    virtual bool selectBrush();
    // A pen of the pen's colour, width and style, opaque background, the pen mode's raster
    // operation.
    virtual bool selectPen();
    // Only the brush colour.
    virtual bool selectFillColor();
    // Nothing but palette and clip; the mode is not used.
    virtual bool selectForBitmap(int32_t mode);
    // The clip as the context's clip region when it differs from the one selected.
    virtual bool selectClip();
    // Default pen, brush and clip, face kind 0, the state record unknown; the objects stay
    // selected until the next selection replaces them.
    virtual void reset();
    virtual plat::gfx::DcId getHDC() const { return dc_; }

    // Once per device (and again after reset): on displays of 256 colours or fewer, the
    // colour space's palette into the context as a background palette, realised.
    void realizePalette();
    // Puts back the brush, pen, font and palette the context held before the device's first
    // selection of each, deletes the objects the device made, and forgets what is selected.
    void releaseObjects();
    // Forgets which clip the context was given, so that the next selectClip puts it in again
    // (a paint of the window changed the context's clip meanwhile).
    void forgetSelectedClip();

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
    const UGdiState& getState() const { return state_; }

private:
    // A new object into the context: the first one it replaces is kept, the one the device
    // made before is deleted.
    void replaceSelected(plat::gfx::GdiId object, plat::gfx::GdiId& created,
                         plat::gfx::GdiId& saved);
    // A solid brush of the brush colour when the context holds another (or none of ours).
    void selectBrushColor();
    void selectRop2(int16_t mode);
    void selectBackMode(int16_t mode);
    // The rectangle in the brush colour by the brush mode.
    void paintSolid(const URect& rect);
    // Solid and dotted lines of lineTo; whether the line was drawn.
    bool solidLine(UPoint from, UPoint to);
    void dottedLine(UPoint from, UPoint to);
    void segment(const UPoint& from, const UPoint& to);

    plat::gfx::DcId dc_;          // none at construction; not owned
    UView* owner_;                // the view whose device this is; not counted
    bool bound_;                  // registered as the owner's draw device; never copied
    UDrawDevice* previousDevice_; // the owner's device before this one registered
    UPoint position_;             // pixels
    URect clip_;                  // device coordinates
    UBrush brush_;
    UPen pen_;
    UFont font_;
    UGdiState state_;

    // What the context held before the device's first selection of each kind.
    plat::gfx::GdiId savedBrush_;
    plat::gfx::GdiId savedPen_;
    plat::gfx::GdiId savedFont_;
    plat::gfx::GdiId savedPalette_;
    // Made by the device, selected now, deleted by it.
    plat::gfx::GdiId createdBrush_;
    plat::gfx::GdiId createdPen_;
    plat::gfx::GdiId createdFont_;
};
