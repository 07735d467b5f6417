#pragma once
// UDialog: a non-modal dialog window among the document windows: a document child of the
// document area made on the toolkit's own class, entered in the desktop's document plane when
// it is made (it becomes the front document window) and taken out when it is destroyed.
// Messages it leaves unanswered go to its owner window, so that a dialog opened for a window
// acts for it.

#include "framework/ui/windows/window.h"

class UDialog : public UWindow {
    CM_DECLARE_CLASS(UDialog, UWindow)
public:
    // Only the window part, no system window (the class factory).
    UDialog();
    // The style word as given; the system window is made, brought to the top and drawn
    // active, and the controller enters the dialog in the document plane.
    UDialog(const URect& frame, int style, const char* title);
    // No system window of its own and in no plane.
    UDialog(const UDialog& other);
    // Detaches its views, leaves the document plane and destroys the system window.
    ~UDialog() override;

    // The window's own answer; when that is 0, the owner window's (not the desktop's).
    int32_t handleMessage(FMessage& message) override;
    // Not yet the front document window: goes to the front of the document plane and takes
    // the key focus. True.
    bool activated() override;
    void show() override;
    void hide() override;

private:
    void createSystemWindow();

    bool inPlane_;  // entered in the document plane by this object
};
