#pragma once
// UPopupWindow: a borderless (or dialog-framed) top-most tool window without parent that
// goes away as soon as it loses activation: its class procedure destroys the system window
// on deactivation. The object lives on until its user releases it; its destructor then
// leaves alone a system window that is already gone.

#include "framework/ui/windows/window.h"

class UPopupWindow : public UWindow {
    CM_DECLARE_CLASS(UPopupWindow, UWindow)
public:
    // Only the window part, no system window (the class factory).
    UPopupWindow();
    // An empty frame becomes 50,50,100,100. The system window is made at once on the popup
    // class: a popup with a dialog frame for style bit 0x80, else a thin border, plus the
    // style-word mapping, as a top-most tool window.
    UPopupWindow(const URect& frame, int style, const char* title);
    UPopupWindow(const UPopupWindow& other);
    // Detaches the view tree, clears the system window's user data and destroys it.
    ~UPopupWindow() override;

    // Shown active (which a later deactivation ends) or hidden.
    void show() override;
    void hide() override;

private:
    void createSystemWindow();
};
