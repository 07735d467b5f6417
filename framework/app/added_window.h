#pragma once
// UAddedWindow: a framework view living inside a window the framework did not make (a file
// dialog, for one). Its system window, of the class "AddedWindow", is a visible child of the
// foreign window; its procedure hands mouse, control, colour, size, paint, cursor, palette
// and wheel messages to the view tree as the shared window procedure does. Messages sent to
// the window go to the hosted view first. The system window goes with its foreign parent:
// destroying the object leaves it in place. User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/window.h"
#include "platform/win/types.h"

class UAddedWindow : public UWindow {
    CM_DECLARE_CLASS(UAddedWindow, UWindow)
public:
    static constexpr const char* kClassName = "AddedWindow";

    // No view (the class factory).
    UAddedWindow();
    // The window's frame is the view's; the view (retained) stretches with the window as its
    // only subview. No system window yet.
    explicit UAddedWindow(UView* view);
    UAddedWindow(const UAddedWindow& other);
    UAddedWindow& operator=(const UAddedWindow&) = delete;
    // Detaches the views and unregisters the class; the system window stays.
    ~UAddedWindow() override;

    // The hosted view first; when it does not answer 1, the window's own handling.
    int32_t handleMessage(FMessage& message) override;
    // Marks the window visible and reads its geometry from the system window (which is made
    // visible); nothing without a system window.
    void show() override;
    // Registers the class (again is harmless) and makes the visible child window of the
    // parent at 0, 0 with the window's size; true when it was made.
    bool createSystemWindow(plat::win::WinId parent);

    UView* getHostedView() const { return view_; }

private:
    UView* view_ = nullptr;  // retained; also the only subview
};

// The window procedure of the class "AddedWindow".
intptr_t added_window_proc(plat::win::WinId hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Puts the view below a system file dialog: the view gets the dialog's outer width - 8, an
// added window around it is made inside the hook's child dialog and shown, and the child
// dialog is moved to the dialog's bottom edge with the view's height. The window (one
// reference for the caller, who closes and releases it when the dialog has ended) or null.
UAddedWindow* attach_view_to_dialog(UView* view, plat::win::WinId hookWindow);
