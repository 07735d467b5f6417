#pragma once
// UPhysicalDrawDevice: the draw device that carries out drawing on a device context of the
// platform's graphics layer; the base of the screen and offscreen devices.
//
// The device keeps its drawing state (position, clip, brush colour) on its own side and puts
// it into the context only when it differs from what the context was last given (the
// selection cache), so that repeated calls with the same state cost nothing. It never deletes
// the context: the subclass that got it gives it back. deselectObjects puts back what the
// context held before the device selected its own and deletes what the device made.

#include <cstdint>
#include "framework/ui/draw_device.h"
#include "framework/ui/point.h"
#include "framework/ui/rect.h"
#include "platform/gfx/types.h"

class UView;

class UPhysicalDrawDevice : public UDrawDevice {
    CM_DECLARE_CLASS(UPhysicalDrawDevice, UDrawDevice)
public:
    static constexpr int32_t kClipLimit = 30000;  // pixels; the open clip is +-30000

    UPhysicalDrawDevice();
    // A fresh device on the same context and owner, with default drawing state.
    UPhysicalDrawDevice(const UPhysicalDrawDevice& other);
    UPhysicalDrawDevice& operator=(const UPhysicalDrawDevice&) = delete;
    // Deletes what the device made; the context itself stays.
    ~UPhysicalDrawDevice() override;

    void lineTo(const UPoint& point) override;
    void moveTo(const UPoint& point) override;
    void moveBy(const UPoint& distance) override;
    void polyline(int32_t* coordinates, int32_t count) override;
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

    // Back to the defaults: brush colour white, background white, position 0,0, the open
    // clip; the selection cache is forgotten so that the next selection reaches the context.
    void resetState();
    // A solid brush of the brush colour and the clip into the context; whether the clip is
    // not empty.
    bool selectBrush();
    // The font, text colours, background mode and clip into the context; whether the clip is
    // not empty.
    bool selectFont();
    // The clip as the context's clip region when it differs from the one selected; whether
    // the clip is not empty.
    bool selectClip();
    // Puts back the brush the context held before and deletes the one the device made.
    void deselectObjects();

    plat::gfx::DcId getHDC() const { return dc_; }
    void setHDC(plat::gfx::DcId dc);
    UView* getOwner() const { return owner_; }
    void setOwner(UView* owner) { owner_ = owner; }
    const UPoint& getPosition() const { return position_; }
    void setBrushColor(plat::gfx::ColorRef color) { brushColor_ = color; }
    plat::gfx::ColorRef getBrushColor() const { return brushColor_; }
    // The colour eraseRect fills with, until windows give their own background brush.
    void setBackgroundColor(plat::gfx::ColorRef color) { backgroundColor_ = color; }

private:
    bool fillWith(const URect& rect, plat::gfx::ColorRef color);

    plat::gfx::DcId dc_;                   // none at construction; not owned
    UView* owner_;                         // the view whose device this is; not counted
    UPoint position_;                      // pixels
    URect clip_;                           // device coordinates
    plat::gfx::ColorRef brushColor_;
    plat::gfx::ColorRef backgroundColor_;
    // Selection cache: what the context was last given.
    bool clipSelected_;
    URect selectedClip_;
    plat::gfx::ColorRef selectedBrushColor_;
    plat::gfx::GdiId createdBrush_;        // made by the device, deleted by it
    plat::gfx::GdiId previousBrush_;       // what the context held before
};
