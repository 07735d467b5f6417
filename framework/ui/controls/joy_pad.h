#pragma once
// UJoyPad: a two-dimensional control. A square handle moves over the pad's area, its
// horizontal place set by one value and its vertical place by another (the minimum at the
// left and at the top). A press anywhere on the pad and the drag that follows put the
// handle's centre under the pointer; the values are locked meanwhile and sent once at the
// press (the touch) and once at the release. UBitmapJoyPad copies its area from a background
// picture and draws its handle from a picture.
//
// The pad holds one reference to each of its two values and is a dependent of each; a change
// of either redraws only the places the handle left and reached. The UControl value is the
// 0..100 integer value made when none is given; it plays no part in the pad.

#include <cstdint>
#include "framework/ui/controls/control.h"
#include "framework/ui/geometry/point.h"

class UBitmap;
class UDrawDevice;

class UJoyPad : public UControl {
    CM_DECLARE_CLASS(UJoyPad, UControl)
public:
    // Style bit: a 2-pixel border with a sunken frame around the pad.
    static constexpr int32_t kFramed = 0x8000;

    // No values (the class factory).
    UJoyPad();
    // Takes a reference to each value and becomes its dependent; then initialize.
    UJoyPad(const URect& frame, UValue* xValue, UValue* yValue, int style);
    UJoyPad(const UJoyPad& other);
    UJoyPad& operator=(const UJoyPad&) = delete;
    // Leaves both values' dependents and releases them.
    ~UJoyPad() override;

    // UControl's update; a change of the x or y value refreshes the pad.
    void update(CmObject* subject, int32_t code) override;
    // Handle size 16, the bounds laid out, the pad wants the focus; true.
    bool initialize() override;
    // Background over the rectangle, the handle at the values' place; true.
    bool draw(const URect& rect) override;
    // The framed style's border and frame around the whole area; true.
    bool drawContent(const URect& rect) override;
    // Redraws the old and the new handle places only, and nothing when they are the same.
    bool refresh(const URect& rect) override;
    // The drag (see above); false without values.
    bool mouseDown(const UPoint& point) override;
    // Bounds inset by 2 with the framed style, else the whole frame.
    void boundsFromFrame() override;

    virtual int32_t getHandleSize() const;
    // Neither lays out nor redraws.
    virtual void setHandleSize(int32_t size);
    // partial: a refresh of the places the handle left and reached, not a whole draw.
    virtual void drawBackground(UDrawDevice& port, const URect& rect, bool partial);
    virtual void drawHandle(UDrawDevice& port, const URect& rect, bool partial);
    // The handle at the normalised place (0..1 each), one pixel larger than the handle size
    // each way, in content coordinates.
    virtual void handleRect(URect& out, float nx, float ny);

    UValue* getXValue() const { return xValue_; }
    UValue* getYValue() const { return yValue_; }
    int32_t getStyle() const { return style_; }

protected:
    void setHandleSizeField(int32_t size) { handleSize_ = size; }

private:
    void bindValues(UValue* xValue, UValue* yValue);
    // The normalised places of the two values now.
    void currentPlace(float& nx, float& ny) const;

    int32_t style_;       // kFramed
    int32_t handleSize_;  // pixels
    float lastX_;         // normalised place where the handle was last drawn
    float lastY_;
    UValue* xValue_;      // one reference each; null only in a factory pad
    UValue* yValue_;
};

class UBitmapJoyPad : public UJoyPad {
    CM_DECLARE_CLASS(UBitmapJoyPad, UJoyPad)
public:
    // No values and no pictures (the class factory).
    UBitmapJoyPad();
    // Style 0; a reference to each picture (either may be null); the handle size is the
    // handle picture's width. offset: where the pad lies in the background's coordinates.
    UBitmapJoyPad(const URect& frame, UValue* xValue, UValue* yValue, UBitmap* handle,
                  UBitmap* background, const UPoint& offset);
    UBitmapJoyPad(const UBitmapJoyPad& other);
    ~UBitmapJoyPad() override;

    // The background's part under the rectangle; nothing on a whole draw when the view's
    // flag 0x100 says the panel behind shows the same picture.
    void drawBackground(UDrawDevice& port, const URect& rect, bool partial) override;
    // The handle picture, transparent, at the rectangle's corner.
    void drawHandle(UDrawDevice& port, const URect& rect, bool partial) override;

    UBitmap* getHandleBitmap() const { return handle_; }
    UBitmap* getBackgroundBitmap() const { return background_; }

private:
    UBitmap* handle_;      // one reference; may be null
    UBitmap* background_;  // one reference; may be null
    UPoint offset_;        // pixels
};
