#pragma once
// UTextButton: a push button with a title, shown by a system "BUTTON" child window while the
// control is attached to a window. A press (the system button's click, or Return while the
// button has the focus) sets its value to the maximum as a user change, so the value's owner
// is told update(value, 1) at once and tells its buttons apart by the value's tag. The value
// is left at its maximum; the owner decides what follows. A default button (the one Return
// triggers in a modal dialog) is drawn with the heavy border of a default push button.

#include <cstdint>
#include "framework/ui/controls/system_control.h"

class UTextButton : public USystemControl {
    CM_DECLARE_CLASS(UTextButton, UControl)
public:
    UTextButton();
    // The int is not used (callers pass 0); a null value gives the button a new 0..100
    // integer value. The title is the view's name; the button wants the keyboard focus.
    UTextButton(const URect& frame, int unused, UValue* value, const char* title);
    // The control and the default flag; no system window of its own yet.
    UTextButton(const UTextButton& other);
    ~UTextButton() override;

    // The system window paints itself.
    bool drawContent(const URect& rect) override;
    bool refresh(const URect& rect) override;
    // The maximum as a user change when the value is enabled; true also when it is not.
    bool mouseDown(const UPoint& point) override;
    // Return sets the maximum (whether or not the value is enabled); other keys are not
    // handled.
    bool keyDown(const UKeyStroke& key) override;
    // In a modal dialog the button becomes its default button; the system button takes the
    // keyboard focus.
    void focusGained() override;
    // The keyboard focus goes back to the foreground window.
    void focusLost() override;
    // The system button follows the view's place and size.
    bool windowMoved();
    bool parentResized(const URect& oldBounds) override;
    void setName(const char* name) override;
    // Makes the system button in the window's system window.
    bool attachToWindow(UView* parent) override;
    // Stores the flag; the system button takes or loses the default style and repaints.
    void setDefault(bool isDefault) override;
    void setValueEnabled(bool enabled) override;

    bool isDefault() const { return default_; }

private:
    bool default_;
};
