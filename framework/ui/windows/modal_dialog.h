#pragma once
// UModalDialog: a dialog window with its own modal loop. runModal centres it on the screen,
// shows it and runs the controller's modal loop until the dialog closes; a close (the close
// box, Esc, or a button whose owner closes the dialog) ends the loop. The object survives the
// run; the caller reads what a derived dialog stored and releases it.
//
// The dialog may hold a default button (counted), the control that Return presses: a push
// button that gets the focus inside the dialog makes itself the default.

#include <cstdint>
#include "framework/ui/windows/window.h"

class UControl;

class UModalDialog : public UWindow {
    CM_DECLARE_CLASS(UModalDialog, UWindow)
public:
    // Style bits forced on: the caption and frame bits 0x02, 0x10, 0x20, 0x40 and 0x80.
    static constexpr int kForcedStyle = 0xF2;
    // The cancel tag of addOkCancelButtons that asks for no "Cancel" button.
    static constexpr int32_t kNoCancel = -2;

    // Only the window part, no system window (the class factory).
    UModalDialog();
    // The style with 0xF2 added; the system window is made at once on the modal class, owned
    // by the document area, with a modal dialog frame; frame and bounds are read back.
    UModalDialog(const URect& frame, int style, const char* caption);
    // No system window and no default button of its own.
    UModalDialog(const UModalDialog& other);
    // Detaches its views, releases the default button and destroys the system window.
    ~UModalDialog() override;

    // Return presses the default button (its value goes to the maximum as a user change and
    // back to the minimum); Esc asks the dialog to close. Every key is taken.
    bool keyDown(const UKeyStroke& key) override;
    void show() override;
    void hide() override;
    // A modal dialog may close during its own loop.
    bool canClose() override;
    // Ends the modal loop; the system window stays.
    void close() override;

    // Centres, shows and runs the modal loop; answers the loop's result (0 at once without
    // system window).
    virtual int32_t runModal();
    // The old default button loses its mark and is released; the new one is retained and
    // marked. Null leaves the dialog without default button.
    void setDefaultButton(UControl* button);
    UControl* getDefaultButton() const { return defaultButton_; }
    // An "OK" button in the bottom right corner, the scheme's margin from both edges, with
    // the scheme's button size, owned by the dialog under okTag and made the default button;
    // left of it, a margin apart, a "Cancel" button under cancelTag unless that is kNoCancel.
    // A press reaches the dialog as update(value, 1) with the button's tag.
    void addOkCancelButtons(int32_t okTag, int32_t cancelTag);

private:
    void createSystemWindow();

    UControl* defaultButton_;  // counted
};
