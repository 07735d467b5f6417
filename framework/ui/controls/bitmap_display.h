#pragma once
// UBitmapDisplay: a control that shows one frame of a vertical strip of bitmap frames, the
// one its value selects: one frame per step of the value's range, the minimum at the top.
// The display does not count the strip: its creator keeps the strip alive.

#include "framework/ui/controls/control.h"

class UBitmap;

class UBitmapDisplay : public UControl {
    CM_DECLARE_CLASS(UBitmapDisplay, UControl)
public:
    // No strip (the class factory).
    UBitmapDisplay();
    UBitmapDisplay(const URect& frame, UValue* value, UBitmap* strip);
    UBitmapDisplay(const UBitmapDisplay& other);
    ~UBitmapDisplay() override;

    // The frame of the strip at value - min over the whole view. True.
    bool draw(const URect& rect) override;
    // Draws the whole display at once; false when not shown.
    bool refresh(const URect& rect) override;

    UBitmap* getStrip() const { return strip_; }

private:
    UBitmap* strip_;  // not counted; may be null
};
