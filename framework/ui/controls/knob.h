#pragma once
// UKnob: a rotary control over an integer value. The direction of the pointer from the knob's
// centre picks the value over a sweep of 270 degrees: the minimum at the lower left, the
// middle of the range straight up, the maximum at the lower right; the quarter below the
// centre is a dead zone that snaps to the nearer end. A press locks the value, tells the
// owner once (the touch), follows the pointer in a nested event loop until the buttons are
// let go, unlocks and tells the owner once more (the release). Ctrl-click returns the knob to
// its default value (the middle of the range at construction) without tracking. The wheel
// works through UControl; the knob takes no keys.
//
// The plain knob draws a framed ellipse on the scheme's face colour with a two-tone line from
// the centre as indicator. A value change repaints the indicator only.
//
// UBitmapKnob copies its face from a panel background picture (the knob's own part of it,
// by the background offset) and moves a small indicator picture on a circle; without an
// indicator picture it draws the plain knob's line.

#include <cstdint>
#include "framework/ui/controls/control.h"
#include "framework/ui/geometry/point.h"

class UBitmap;
class UDrawDevice;

class UKnob : public UControl {
    CM_DECLARE_CLASS(UKnob, UControl)
public:
    // Modifier bit of UController::modifierKeys that asks for the default value.
    static constexpr int32_t kCtrlKey = 4;

    // On UControl's default value; radius, default value and style 0 (the class factory).
    UKnob();
    // On a new UIntValue (min, max) set to start.
    UKnob(const URect& frame, int style, int start, int min, int max);
    // On the value (a new 0..100 integer value when null).
    UKnob(const URect& frame, int style, UValue* value);
    UKnob(const UKnob& other);
    ~UKnob() override;

    // The body and the indicator whole; true.
    bool draw(const URect& rect) override;
    // The indicator only: erased and drawn at the value's place; with deferred drawing only
    // an invalidation; nothing while not shown. True.
    bool refresh(const URect& rect) override;
    // Ctrl-click to the default value, else the tracking loop; true.
    bool mouseDown(const UPoint& point) override;

    // Repaints what the indicator covered.
    virtual void eraseIndicator(UDrawDevice& port);
    // The knob's face over its whole frame.
    virtual void drawBody(UDrawDevice& port, bool partial);
    // The indicator at the point (from indicatorPoint); remembers where it drew.
    virtual void drawIndicator(UDrawDevice& port, const UPoint& point, bool partial);

    // The indicator's place for the current value: on the circle of the radius around
    // (radius, radius); (0, 0) for an empty range.
    void indicatorPoint(UPoint& out) const;
    // The value that a pointer at the local point selects.
    int32_t valueAtPoint(const UPoint& point) const;

    int32_t getRadius() const { return radius_; }
    int32_t getDefaultValue() const { return defaultValue_; }
    // What a Ctrl-click sets (the middle of the range unless set).
    void setDefaultValue(int32_t value) { defaultValue_ = value; }
    const UPoint& getLastIndicatorPoint() const { return lastIndicator_; }
    int16_t getKnobStyle() const { return style_; }

protected:
    void setRadius(int32_t radius) { radius_ = radius; }
    void setLastIndicatorPoint(const UPoint& point) { lastIndicator_ = point; }
    // The plain knob's two-tone line from the centre to the point.
    void drawLineIndicator(UDrawDevice& port, const UPoint& point);

private:
    void takeDefaults();

    int32_t radius_;
    UPoint lastIndicator_;  // (-1, -1) until an indicator was drawn
    int32_t defaultValue_;  // what a Ctrl-click sets
    int16_t style_;         // kept and copied; not read
};

class UBitmapKnob : public UKnob {
    CM_DECLARE_CLASS(UBitmapKnob, UKnob)
public:
    UBitmapKnob();
    // The background picture is counted (may be null); the indicator picture is not (may be
    // null). With an indicator the radius is (frame width - indicator width) / 2, so that the
    // indicator's corner runs on the circle and the picture stays inside the knob.
    UBitmapKnob(const URect& frame, int style, UValue* value, UBitmap* indicator,
                UBitmap* background, const UPoint& backgroundOffset);
    UBitmapKnob(const URect& frame, int style, int start, int min, int max, UBitmap* indicator,
                UBitmap* background, const UPoint& backgroundOffset);
    // Holds its own reference on the background.
    UBitmapKnob(const UBitmapKnob& other);
    ~UBitmapKnob() override;

    // The indicator's last rectangle from the background; the whole face when there is no
    // indicator picture or none was drawn yet.
    void eraseIndicator(UDrawDevice& port) override;
    // The knob's part of the background; nothing on a full draw while the view's flag 0x100
    // says that the panel behind shows it already.
    void drawBody(UDrawDevice& port, bool partial) override;
    // The indicator picture at the point in transparent mode, else the line.
    void drawIndicator(UDrawDevice& port, const UPoint& point, bool partial) override;

    UBitmap* getIndicator() const { return indicator_; }
    UBitmap* getBackground() const { return background_; }
    const UPoint& getBackgroundOffset() const { return backgroundOffset_; }

private:
    void fitIndicator();

    UBitmap* indicator_;       // not owned; may be null
    UBitmap* background_;      // counted; may be null
    UPoint backgroundOffset_;  // where the knob lies in the background picture
};
