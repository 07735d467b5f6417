#pragma once
// USwitch: a button drawn from a vertical strip of bitmap frames, bound to a value whose
// minimum and maximum are its two positions. The kind in the mode's low bits decides what a
// click does: a push button (strip of 2 frames: at rest, pressed) sends the maximum while it
// is held and the minimum when it is let go; a toggle (4 frames: off, off pressed, on, on
// pressed) flips between minimum and maximum; a set-to-maximum switch (4 frames) only sets
// the maximum. The switch is on when its value is at the maximum.
//
// A press normally tracks the pointer in a nested event loop and acts at the release, only
// when the pointer is let go over the switch; mode bit kActAtPress acts at once instead. A
// toggle with kReportPress also tells the owner of the press and of the release, with the
// value locked between them. A disabled value makes the switch inert.
//
// UIconSwitch draws an icon centred over the frame, UTextSwitch a centred text, and
// UStateTextSwitch a push button whose text and font change while it is held. The strip and
// the icon are shared bitmaps: each switch holds one reference on them.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/font.h"

class UBitmap;
class UDrawDevice;

// Kind and flags of a switch.
using USwitchMode = uint16_t;

class USwitch : public UControl {
    CM_DECLARE_CLASS(USwitch, UControl)
public:
    static constexpr USwitchMode kKindMask = 0x3FFF;
    static constexpr USwitchMode kPushButton = 0;
    static constexpr USwitchMode kToggle = 1;
    static constexpr USwitchMode kSetToMaximum = 2;
    // A toggle tells the owner at the press and at the release, with the value locked while
    // the button is held.
    static constexpr USwitchMode kReportPress = 0x4000;
    // Act at the press, without tracking the pointer.
    static constexpr USwitchMode kActAtPress = 0x8000;

    // No strip, a push button on a new two-state value (the class factory).
    USwitch();
    // On a new two-state value that the switch alone holds; then initialize.
    USwitch(const URect& frame, UBitmap* strip, int mode);
    // On the value (a new two-state value when null); then initialize.
    USwitch(const URect& frame, UValue* value, UBitmap* strip, int mode);
    // Shares the strip and takes its own reference on it.
    USwitch(const USwitch& other);
    // Releases the strip.
    ~USwitch() override;

    // Takes the reference on the strip (once); the frame keeps its corner and takes the size
    // of one frame of the strip: its width, and half (push button) or a quarter (the other
    // kinds) of its height. True.
    bool initialize() override;
    // The frame of the strip for the state: pressed when hilited (or, for a push button, at
    // the maximum), on at the maximum. True.
    bool draw(const URect& rect) override;
    // Nothing; true.
    bool drawContent(const URect& rect) override;
    // Draws the whole switch at once, never deferred; false when not shown.
    bool refresh(const URect& rect) override;
    // Tracks and acts as the mode says; swallows every press, also with a disabled value.
    bool mouseDown(const UPoint& point) override;

    virtual void setMode(USwitchMode mode);
    virtual USwitchMode getMode() const;

    UBitmap* getStrip() const { return strip_; }
    int32_t getKind() const { return mode_ & kKindMask; }

protected:
    // The scheme's font 6 in the colour of system colour table entry 0: the font of texts
    // drawn over a switch.
    static UFont textFont();
    // The text centred over the whole switch in the font, with a transparent background.
    void drawText(UDrawDevice& port, UFont& font, const CmString& text);

private:
    // Hilites the switch while the pointer is over it until the buttons are let go; whether
    // they were let go over it. The hilite is off afterwards.
    bool track();
    void act();
    // Runs the controller's events until no mouse button is held.
    static void waitForRelease();
    void redrawNow() { refresh(getLocalBounds()); }

    USwitchMode mode_;
    UBitmap* strip_;   // counted from initialize on; may be null
    bool holdsStrip_;  // the reference on the strip is taken
};

class UIconSwitch : public USwitch {
    CM_DECLARE_CLASS(UIconSwitch, USwitch)
public:
    UIconSwitch();
    // The switch, then a reference on the icon when there is one.
    UIconSwitch(const URect& frame, UBitmap* strip, UBitmap* icon, int mode);
    UIconSwitch(const URect& frame, UBitmap* strip, UBitmap* icon, int mode, UValue* value);
    UIconSwitch(const UIconSwitch& other);
    ~UIconSwitch() override;

    // The switch, then, with an enabled value, the icon centred and drawn transparently.
    bool draw(const URect& rect) override;

    UBitmap* getIcon() const { return icon_; }

private:
    UBitmap* icon_;  // counted; may be null
};

class UTextSwitch : public USwitch {
    CM_DECLARE_CLASS(UTextSwitch, USwitch)
public:
    UTextSwitch();
    // The text is copied; the font is the scheme's font 6 in colour entry 0.
    UTextSwitch(const URect& frame, UBitmap* strip, const char* text, int mode);
    UTextSwitch(const URect& frame, UBitmap* strip, const char* text, int mode, UValue* value);
    UTextSwitch(const UTextSwitch& other);
    ~UTextSwitch() override;

    // The switch, then, with an enabled value, the text centred over it.
    bool draw(const URect& rect) override;

    const CmString& getText() const { return text_; }
    const UFont& getFont() const { return font_; }
    // Copies the font the text is drawn in.
    void setFont(const UFont& font) { font_.assign(font); }

private:
    UFont font_;
    CmString text_;
};

class UStateTextSwitch : public USwitch {
    CM_DECLARE_CLASS(UStateTextSwitch, USwitch)
public:
    UStateTextSwitch();
    // A push button; both texts copied, both fonts the scheme's font 6 in colour entry 0.
    UStateTextSwitch(const URect& frame, UBitmap* strip, const char* restText,
                     const char* pressedText);
    UStateTextSwitch(const URect& frame, UBitmap* strip, const char* restText,
                     const char* pressedText, UValue* value);
    UStateTextSwitch(const UStateTextSwitch& other);
    ~UStateTextSwitch() override;

    // The switch, then, with an enabled value, the pressed text while hilited, else the rest
    // text, each in its font, centred.
    bool draw(const URect& rect) override;

    const CmString& getRestText() const { return restText_; }
    const CmString& getPressedText() const { return pressedText_; }

private:
    UFont pressedFont_;
    UFont restFont_;
    CmString pressedText_;
    CmString restText_;
};
