#pragma once
// UBitmapScale: a level meter that shows its value as the lit part of a picture. The lit
// picture shows the scale fully lit (its size is the scale's size), the unlit picture the
// scale dark; the value's normalised position decides how much is lit: from the bottom when
// the orientation has kVertical, else from the left. An optional second value, the peak,
// is marked by a 2-pixel line taken from the lit picture; the scale is the peak value's
// dependent and redraws when it changes. Neither picture nor the peak value is counted.

#include <cstdint>
#include "framework/ui/controls/control.h"
#include "framework/ui/geometry/point.h"

class UBitmap;

class UBitmapScale : public UControl {
    CM_DECLARE_CLASS(UBitmapScale, UControl)
public:
    static constexpr int32_t kVertical = 0x2;
    static constexpr int32_t kPeakLine = 2;  // pixels

    // No pictures, horizontal, no peak (the class factory).
    UBitmapScale();
    UBitmapScale(const URect& frame, UValue* value, int orientation, UBitmap* lit, UBitmap* unlit,
                 const UPoint& unlitOffset);
    // The same with a peak value (null for none), of which the scale becomes a dependent.
    UBitmapScale(const URect& frame, UValue* value, UValue* peak, int orientation, UBitmap* lit,
                 UBitmap* unlit, const UPoint& unlitOffset);
    // Shares the pictures and the peak value, of which it becomes one more dependent.
    UBitmapScale(const UBitmapScale& other);
    // Leaves the peak value's dependents.
    ~UBitmapScale() override;

    // The control's update; then, from the peak value, 1 redraws the scale and 2 (the value
    // goes away) forgets it.
    void update(CmObject* subject, int32_t code) override;
    // The lit part, the unlit part and the peak line. True.
    bool draw(const URect& rect) override;
    // Draws the whole scale at once; false when not shown.
    bool refresh(const URect& rect) override;

    UValue* getPeak() const { return peak_; }
    int32_t getOrientation() const { return orientation_; }

private:
    UBitmap* lit_;        // not counted; may be null
    UBitmap* unlit_;      // not counted; may be null
    UPoint unlitOffset_;  // added to source rectangles of the unlit picture
    int32_t orientation_;
    UValue* peak_;        // not counted; the scale is its dependent
};
