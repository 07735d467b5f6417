#pragma once
// USystemControl: what the push button and the check box share. Each is shown by a system
// "BUTTON" child window while it is attached; the child follows the view's moves and sizes,
// takes the scheme's font 1 and goes (with its font) when the control is detached or
// destroyed. Not a class of the class registry: its subclasses name UControl as their base.

#include <cstdint>
#include "framework/ui/controls/control.h"

class USystemControl : public UControl {
public:
    using UControl::UControl;
    USystemControl() = default;
    // The control; no system window or font of its own yet.
    USystemControl(const USystemControl& other);
    ~USystemControl() override;

    // The system window takes the keyboard focus.
    void focusGained() override;
    // The keyboard focus goes back to the foreground window.
    void focusLost() override;
    // The view or an ancestor moved: the system window follows (windowMoved).
    void moved() override;
    bool windowMoved();
    bool parentResized(const URect& oldBounds) override;
    bool detachFromWindow(UView* parent) override;

    plat::win::WinId getHWND() const { return hwnd_; }

protected:
    // Makes the system child of the class with the style and the view's name when there is
    // none, and gives it the scheme's font; whether there is one now.
    bool makeSystemChild(const char* className, uint32_t style);

    plat::win::WinId hwnd_;  // while attached
    plat::gfx::GdiId font_;  // made with the system window
};
