#pragma once
// USlider: the fader of the toolkit, a knob that moves along a track and maps its position
// linearly onto the bound value's range. Vertical sliders put the minimum at the bottom,
// horizontal ones at the left. Style bits: the low four bits hold the orientation (1 or 2
// vertical, anything else horizontal); 0x2 or 0x4 make the knob 10 pixels long instead of
// 16; kFramed draws a background and a sunken 2-pixel bevel around the slider, inside a
// 2-pixel margin of the frame.
//
// A press moves the knob in a nested event loop until the buttons are let go: a press beside
// the knob makes it jump under the pointer, a press on it keeps the offset; Shift moves a
// tenth as fast, measured from where the press began. The value is locked during the drag
// and the owner is told at the press, at every step that changes the value and at the
// release. A Ctrl-click sets the reset position and does not drag.
//
// The slider remembers where it last drew its knob, so that a refresh repaints only the track
// the knob leaves and the knob at its new place.
//
// UBitmapSlider draws the same fader from a background picture and a knob picture.

#include <cstdint>
#include "framework/ui/controls/control.h"
#include "framework/ui/geometry/point.h"

class UBitmap;
class UDrawDevice;

class USlider : public UControl {
    CM_DECLARE_CLASS(USlider, UControl)
public:
    static constexpr int32_t kOrientationMask = 0xF;
    static constexpr int32_t kShortKnob = 0x2 | 0x4;
    static constexpr int32_t kFramed = 0x8000;
    static constexpr int32_t kFrameMargin = 2;
    static constexpr int32_t kKnobLength = 16;
    static constexpr int32_t kShortKnobLength = 10;
    // Modifier bits of UController::modifierKeys.
    static constexpr int32_t kShiftKey = 1;
    static constexpr int32_t kCtrlKey = 4;

    // Style 0, knob 16, reset position 0 (the class factory).
    USlider();
    // On a new UIntValue (min, max) at start; then initialize.
    USlider(const URect& frame, int style, int start, int min, int max);
    // On the value (a new 0..100 integer value when null); then initialize.
    USlider(const URect& frame, int style, UValue* value);
    USlider(const USlider& other);
    ~USlider() override;

    // Knob length from the style, drawn position 0, the bounds, the wish for the key focus,
    // and the reset position in the middle of the range. True.
    bool initialize() override;
    // The track over the rectangle, then the knob at the value's position. True.
    bool draw(const URect& rect) override;
    // With kFramed the background and the sunken bevel around the slider; true.
    bool drawContent(const URect& rect) override;
    // The track where the knob was and the knob where it is now, at once; nothing when the
    // knob has not moved; only an invalidation with deferred drawing.
    bool refresh(const URect& rect) override;
    // The drag; true.
    bool mouseDown(const UPoint& point) override;
    // With kFramed the bevel again; the flag goes no further.
    void showFocus(bool focused) override;
    // The frame less the margin of a framed slider.
    void boundsFromFrame() override;

    virtual int32_t getKnobSize() const;
    // Nothing is redrawn.
    virtual void setKnobSize(int32_t size);
    // The rectangle filled with the scheme's colour 12 and, clipped to it, the sunken groove
    // in the middle of the track.
    virtual void drawTrack(UDrawDevice& port, const URect& rect, bool refreshing);
    // The knob: the scheme's face with a raised edge.
    virtual void drawKnob(UDrawDevice& port, const URect& rect, bool refreshing);
    // The knob's rectangle at the normalised position (0..1) in content coordinates.
    virtual void knobRect(URect& out, float position);

    void setResetPosition(int32_t position);
    int32_t getResetPosition() const { return resetPosition_; }
    bool isVertical() const;
    int32_t getStyle() const { return style_; }
    float getDrawnPosition() const { return drawnPosition_; }

private:
    // The value offset from the minimum (0..range) that the pointer at p asks for; travel t
    // is above 0.
    int32_t offsetAt(const UPoint& p, int32_t grab, int32_t travel, int32_t range) const;
    void drawFrameBevel(bool focused);

    int32_t style_;
    int32_t knobSize_;       // pixels along the track
    int32_t resetPosition_;  // what a Ctrl-click sets
    float drawnPosition_;    // normalised position of the knob last drawn
};

class UBitmapSlider : public USlider {
    CM_DECLARE_CLASS(UBitmapSlider, USlider)
public:
    UBitmapSlider();
    // The slider without style bit 0x100; the knob's length along the track is the knob
    // picture's. Both pictures are counted (either may be null).
    UBitmapSlider(const URect& frame, int style, UValue* value, UBitmap* knob, UBitmap* background,
                  const UPoint& backgroundOffset);
    UBitmapSlider(const URect& frame, int style, int start, int min, int max, UBitmap* knob,
                  UBitmap* background, const UPoint& backgroundOffset);
    // Shares the pictures with its own references.
    UBitmapSlider(const UBitmapSlider& other);
    ~UBitmapSlider() override;

    // The background's part under the rectangle (moved by the offset); nothing on a full draw
    // while the view's sizing flag 0x100 is set.
    void drawTrack(UDrawDevice& port, const URect& rect, bool refreshing) override;
    // The knob picture whole at the rectangle's corner.
    void drawKnob(UDrawDevice& port, const URect& rect, bool refreshing) override;

    UBitmap* getKnob() const { return knob_; }
    UBitmap* getBackground() const { return background_; }
    const UPoint& getBackgroundOffset() const { return backgroundOffset_; }

private:
    void takePictures();

    UBitmap* background_;     // counted; may be null
    UPoint backgroundOffset_; // where the bounds lie in the background picture
    UBitmap* knob_;           // counted; may be null
};
