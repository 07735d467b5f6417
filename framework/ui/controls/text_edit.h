#pragma once
// UTextEdit: a text display that edits its value's text. When the field gets the key focus
// it opens the shell's modal in-place text entry over itself; the typed text goes to the
// value as a user change when it differs from what was shown, and the field then gives the
// focus back. The field never owns a system edit window, so there is nothing to select or to
// close when it loses the focus. A disabled value makes it a plain, empty display.
// User-interface thread only.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/controls/text_display.h"

class UTextEdit : public UTextDisplay {
    CM_DECLARE_CLASS(UTextEdit, UTextDisplay)
public:
    static constexpr int32_t kBufferSize = 200;  // characters copied into the entry's buffer
    static constexpr int16_t kEditLimit = 50;    // characters the entry keeps
    // Special-key codes of the keys that end an edit.
    static constexpr uint8_t kReturnKey = 4;
    static constexpr uint8_t kEscapeKey = 6;
    static constexpr uint8_t kEnterKey = 19;

    UTextEdit();
    // On a new UStringValue with the text, which the field alone holds.
    UTextEdit(const URect& frame, int style, const char* text, const char* label, int boxWidth);
    // On the value (null: a new empty UStringValue).
    UTextEdit(const URect& frame, int style, UValue* value, const char* label, int boxWidth);
    UTextEdit(const UTextEdit& other);
    ~UTextEdit() override;

    // The display's drawing and refresh.
    bool draw(const URect& rect) override;
    bool refresh(const URect& rect) override;
    // True: the press has moved the key focus here, which starts the edit.
    bool mouseDown(const UPoint& point) override;
    // Return and Enter pass the focus on; Esc passes it on with the value disabled and its
    // notification off, so that nothing is handed over. Other keys travel on (false).
    bool keyDown(const UKeyStroke& key) override;
    // True for every key.
    bool keyUp(const UKeyStroke& key) override;
    // The edit: runs the shell's text entry over the field and hands the text to the value.
    void focusGained() override;
    // Nothing: there is no system edit window to close.
    void focusLost() override;
    bool detachFromWindow(UView* parent) override;
    bool attachToWindow(UView* parent) override;

    // Edit text := text, then the display text (a user change of the value).
    virtual void setEditText(const char* text);
    // The edit text itself: the text as it was when the last edit began or ended.
    virtual const CmString& getEditText() const;
    // Nothing: there is no system edit window to select in.
    virtual void setSelection(int start, int end);

protected:
    // In a dialog the next focusable view gets the focus; elsewhere the nearest ancestor that
    // takes the focus, or nobody.
    void passFocusOn();

private:
    CmString editText_;
};
