#pragma once
// UCheckBox: a check box with a title, shown by a system "BUTTON" child window (an automatic
// check box) while the control is attached. A click or Space flips the value between its
// minimum and its maximum as a user change; every change of the value sets the system check
// mark and enabled state.

#include <cstdint>
#include "framework/ui/controls/system_control.h"

class UCheckBox : public USystemControl {
    CM_DECLARE_CLASS(UCheckBox, UControl)
public:
    UCheckBox();
    // The int is not read (callers pass 0); the title is the view's name; the box wants the
    // keyboard focus.
    UCheckBox(const URect& frame, int unused, UValue* value, const char* title);
    UCheckBox(const UCheckBox& other);
    ~UCheckBox() override;

    // Any change of the value: the check mark (checked when the value is not 0) and the
    // enabled state of the system window.
    void update(CmObject* subject, int32_t code) override;
    // The system window paints itself.
    bool draw(const URect& rect) override;
    bool refresh(const URect& rect) override;
    // False with a disabled value; else the minimum when the value is not 0, the maximum
    // when it is 0, as a user change.
    bool mouseDown(const UPoint& point) override;
    // Space: the maximum at the minimum, else the minimum.
    bool keyDown(const UKeyStroke& key) override;
    // Makes the system check box, which shows the value at once.
    bool attachToWindow(UView* parent) override;
    // The system check box follows the view, takes and gives back the keyboard focus, and
    // goes with the detach (as every system button does).
    void focusGained() override;
    void focusLost() override;
    bool windowMoved();
    bool parentResized(const URect& oldBounds) override;
    bool detachFromWindow(UView* parent) override;
};
