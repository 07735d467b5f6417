#pragma once
// UAlert: the ready-made message dialog. A modal dialog with a sign ("?" when the caller's
// result integer holds a nonzero value at construction, "!" when it holds 0), a message of
// one or more lines and up to three push buttons; it sizes itself to the message and the
// button titles and places itself over the front modal window, else the front document
// window. A press writes the button's number (1, 2, 3) into the caller's integer and closes
// the alert; Return presses the first button; Esc closes it and leaves the integer as it was.
//
// The usual use: put the initial value into the integer, construct, runModal, release, read
// the integer. The caller keeps the integer and the texts alive while the alert runs.
// User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/modal_dialog.h"

class UTextButton;

class UAlert : public UModalDialog {
    CM_DECLARE_CLASS(UAlert, UModalDialog)
public:
    static constexpr int32_t kSignSize = 48;
    static constexpr int32_t kMaxTextWidth = 450;
    static constexpr int32_t kScreenBorder = 40;
    static constexpr int32_t kMeasuredChars = 1023;  // of the message, for its width

    UAlert();
    // A null first title is "OK"; a null second or third title leaves that button out.
    UAlert(int* result, const char* message, const char* first, const char* second, const char* third);
    UAlert(const UAlert& other);
    ~UAlert() override;

    // A press of a button (its value's change) writes the value's tag into the result and
    // closes the alert.
    void update(CmObject* subject, int32_t code) override;
    // The alert keeps its own place when the modal run would centre it.
    void centerOnScreen() override;

    // Title width plus 20 pixels, rounded up to a multiple of the margin, at least the
    // standard button width; 0 for an absent title.
    static int32_t buttonWidth(const char* title);
    // The three button widths from the titles.
    void measureButtons();
    // A rectangle of the dialog's size centred on the front modal window, else the front
    // document window, then kept inside the usable screen less the border when it fits;
    // 150, 150 with neither window. The dialog moves there.
    void placeOnScreen();

    int32_t getButtonWidth(int index) const { return index >= 0 && index < 3 ? widths_[index] : 0; }
    UTextButton* getButton(int index) const { return index >= 0 && index < 3 ? buttons_[index] : nullptr; }

private:
    // The widest line of the message in the scheme's font 0 (at most kMeasuredChars of it).
    int32_t widestLine();

    int* result_;
    const char* message_;
    const char* titles_[3];
    int32_t widths_[3];
    UTextButton* buttons_[3];  // subviews owned by the view tree
};

// The framework's question through an alert run modally: the button chosen, 1 to 3; Esc
// answers 1, the first button. The program sets it as the question handler at its start.
int32_t alert_question(const char* text, const char* firstButton, const char* secondButton,
                       const char* thirdButton);
