#pragma once
// Progress dialogs: a panel with a text line, a progress bar and, when the caller gives an
// abort flag, an "Abort" button whose press only sets the flag, which the working code polls
// between pieces of work. The working code shows, drives, closes and releases the dialog
// itself: the window's close command is refused. The multi-step dialog adds a second text line
// and bar. User-interface thread only.

#include <cstdint>
#include "framework/ui/windows/window.h"

class UProgressBar;
class UTextView;

class UProgressDialog : public UPanel {
    CM_DECLARE_CLASS(UProgressDialog, UPanel)
public:
    static constexpr int32_t kAbortTag = 100;

    UProgressDialog();
    // A 400 x 140 panel (title null: "Progress") with the text line, the bar (the bar flags
    // with the bevel added, maximum 100), the "Abort" button when abort is given, centred on
    // the screen. The abort flag is set to 0.
    UProgressDialog(const char* title, char* abort, int barFlags);
    // The bare panel for derived dialogs: no text line and no bar yet.
    UProgressDialog(const URect& frame, const char* title, char* abort);
    UProgressDialog(const UProgressDialog& other);
    ~UProgressDialog() override;

    // A press of "Abort" sets the abort flag to 1; the dialog stays open.
    void update(CmObject* subject, int32_t code) override;
    // Shows the panel, then calls the refresh hook when the bar's refresh switch is on.
    void show() override;
    // Always false.
    bool canClose() override;

    // The text line's text; answers the bar's refresh switch (the hook is called when on).
    bool setText(const char* text);
    void setMinimum(int32_t value);
    void setMaximum(int32_t value);
    void setValue(int32_t value);
    void setBarFlags(int32_t flags);
    // True clears the bar's no-refresh flag, false sets it.
    void setRefresh(bool refresh);

    UProgressBar* getBar() const { return bar_; }
    UTextView* getTextLine() const { return text_; }

protected:
    // A text line and a bar at the given top (the bar 20 pixels below it), across the panel
    // a margin from its sides.
    void addLine(int32_t top, int32_t barFlags, UTextView*& text, UProgressBar*& bar);
    // The "Abort" button in the bottom right corner when there is an abort flag.
    void addAbortButton();
    // Sets a text line and calls the refresh hook when the bar's refresh switch is on.
    static bool setLineText(UTextView* text, UProgressBar* bar, const char* line);

    UProgressBar* bar_;  // subviews owned by the view tree
    UTextView* text_;
    char* abort_;        // the caller's; may be null
};

class UMultiStepProgressDialog : public UProgressDialog {
    CM_DECLARE_CLASS(UMultiStepProgressDialog, UProgressDialog)
public:
    UMultiStepProgressDialog();
    // A 400 x 210 panel with two text lines and bars (bevelled, maximum 100) and the "Abort"
    // button when abort is given, centred on the screen.
    UMultiStepProgressDialog(const char* title, char* abort);
    UMultiStepProgressDialog(const UMultiStepProgressDialog& other);
    ~UMultiStepProgressDialog() override;

    bool setSecondText(const char* text);
    void setSecondMinimum(int32_t value);
    void setSecondMaximum(int32_t value);
    void setSecondValue(int32_t value);
    int32_t getSecondValue() const;

    UProgressBar* getSecondBar() const { return secondBar_; }
    UTextView* getSecondTextLine() const { return secondText_; }

private:
    UProgressBar* secondBar_;
    UTextView* secondText_;
};
