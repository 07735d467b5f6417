/*
 * Runs a text field's edit from gaining the key focus to handing over the text. focusGained opens
 * a blocking text entry over the field, passes changed text to the value through setEditText, and
 * then clears the focus. editText_ holds the text the edit began with and is read back from the
 * value afterwards, so it shows what the value made of the input. Keys that end an edit go through
 * passFocusOn.
 */
#include "framework/ui/controls/text_edit.h"

#include <cstring>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/values/string_value.h"
#include "framework/ui/windows/window_proc.h"

namespace {

// A new string value with the text, whose one reference the caller hands on.
UValue* newStringValue(const char* text)
{
    return new UStringValue(text);
}

// Holds one reference for a scope, so that what runs inside may release the object.
class KeepAlive {
public:
    explicit KeepAlive(CmObject* object) : object_(object) { object_->addRef(); }
    ~KeepAlive() { object_->release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    CmObject* object_;
};

}  // namespace

CM_DEFINE_CLASS(UTextEdit, 0);

UTextEdit::UTextEdit() = default;

UTextEdit::UTextEdit(const URect& frame, int style, const char* text, const char* label,
                     int boxWidth)
    : UTextDisplay(frame, style, newStringValue(text), label, boxWidth),
      editText_(text != nullptr ? text : "")
{
    // The display took its own reference on the value made above.
    getValue()->release();
    setWantsFocus(true);
}

UTextEdit::UTextEdit(const URect& frame, int style, UValue* value, const char* label,
                     int boxWidth)
    : UTextDisplay(frame, style, value, label, boxWidth)
{
    setWantsFocus(true);
    // Read through getDisplayText, so a field on a disabled value starts with an empty edit text.
    getDisplayText(editText_);
}

UTextEdit::UTextEdit(const UTextEdit& other) = default;

UTextEdit::~UTextEdit() = default;

bool UTextEdit::draw(const URect& rect)
{
    return UTextDisplay::draw(rect);
}

bool UTextEdit::refresh(const URect& rect)
{
    return UTextDisplay::refresh(rect);
}

bool UTextEdit::mouseDown(const UPoint&)
{
    // The display's own handling is bypassed, so a press on the field does not send the value's
    // owner an update.
    return true;
}

bool UTextEdit::keyDown(const UKeyStroke& key)
{
    if (key.code == kReturnKey || key.code == kEnterKey) {
        focusLost();
        passFocusOn();
        return true;
    }
    if (key.code == kEscapeKey) {
        // Disabled and silent while the focus moves, so that nothing reaches the value.
        KeepAlive self(this);
        UValue* value = getValue();
        KeepAlive held(value);
        // The order matters: notification stops before the value is disabled and resumes after it
        // is enabled again, so neither switch is announced. Both calls after the focus move go to
        // the remembered value, even if the field has been bound to another one meanwhile.
        value->setNotify(false);
        value->setEnabled(false);
        focusLost();
        passFocusOn();
        value->setEnabled(true);
        value->setNotify(true);
        return true;
    }
    return false;
}

bool UTextEdit::keyUp(const UKeyStroke&)
{
    return true;
}

void UTextEdit::focusGained()
{
    if (!getValue()->isEnabled() || getWindow() == nullptr)
        return;
    // The field and its value must outlive the modal entry, whatever its loop runs.
    KeepAlive self(this);
    UValue* value = getValue();
    KeepAlive held(value);
    UPoint offset(0, 0);
    getWindowOffset(offset);
    URect rect(getWidth(), getHeight());
    // The entry works in window coordinates: a field of 80 by 16 at window offset (30, 50) gives
    // the rectangle 30, 50 to 110, 66.
    rect.offset(offset.x, offset.y);

    getDisplayText(editText_);
    // strncpy writes no terminator when the text has 200 characters or more; the extra zeroed
    // element keeps the buffer terminated.
    char buffer[kBufferSize + 1] = {};
    std::strncpy(buffer, editText_.getText(), kBufferSize);
    edit_text_in_rect(buffer, rect, kEditLimit);

    // The entry's loop may have rebound or disabled the value; the typed text is then dropped
    // instead of reaching the wrong value. With the same value still enabled, changed(1) follows
    // even when the text is unchanged.
    if (value == getValue() && value->isEnabled()) {
        if (editText_.compare(buffer) != 0)
            setEditText(buffer);
        // The value may have clamped or reshaped the text.
        getDisplayText(editText_);
        changed(1);
    }
    if (the_controller != nullptr)
        the_controller->clearFocus();
    invalidateAll();
}

void UTextEdit::focusLost() {}

bool UTextEdit::detachFromWindow(UView* parent)
{
    focusLost();
    return UTextDisplay::detachFromWindow(parent);
}

bool UTextEdit::attachToWindow(UView* parent)
{
    return UTextDisplay::attachToWindow(parent);
}

void UTextEdit::setEditText(const char* text)
{
    editText_.assign(text != nullptr ? text : "");
    // On a disabled value setDisplayText does nothing, so only editText_ takes the new text.
    setDisplayText(text != nullptr ? text : "");
}

const CmString& UTextEdit::getEditText() const
{
    return editText_;
}

void UTextEdit::setSelection(int, int) {}

void UTextEdit::passFocusOn()
{
    if (the_controller == nullptr)
        return;
    UView* window = getWindow();
    if (window != nullptr && (window->isKindOf("UModalDialog") || window->isKindOf("UDialog"))) {
        the_controller->focusNextView(true, false);
        return;
    }
    // The search starts at the parent, so the field cannot hand the focus back to itself.
    for (UView* view = getParent(); view != nullptr; view = view->getParent()) {
        if (view->wantsFocus()) {
            the_controller->focusWindowOf(view);
            return;
        }
    }
    the_controller->clearFocus();
}
