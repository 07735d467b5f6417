/*
 * Keeps a system check box window and a bound value in step. Clicks and Space write the value as a
 * user change, and update() carries the value back to the window as check mark and enabled state.
 * The window exists only while the control is attached, so update() does nothing for the mark
 * before that, and attaching has to bring a new window up to date. Painting is left to the system,
 * hence the empty draw and refresh.
 */
#include "framework/ui/controls/check_box.h"

#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/values/value.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace win = plat::win;

namespace {

constexpr char kSpaceKey = 7;  // special-key code

}  // namespace

CM_DEFINE_CLASS(UCheckBox, 0);

UCheckBox::UCheckBox() = default;

UCheckBox::UCheckBox(const URect& frame, int, UValue* value, const char* title)
    : USystemControl(frame, title, value)
{
    setWantsFocus(true);
}

UCheckBox::UCheckBox(const UCheckBox& other) = default;

UCheckBox::~UCheckBox() = default;

void UCheckBox::update(CmObject* subject, int32_t code)
{
    // The base swaps the dying value for a fresh one, so nothing below may read the old one.
    if (code == UValue::kGoingAway) {
        UControl::update(subject, code);
        return;
    }
    if (!hwnd_ || subject != getValue())
        return;
    win::send_message(hwnd_, win::Bm::SetCheck,
                      getValue()->getValue() != 0 ? win::Bst::Checked : win::Bst::Unchecked, 0);
    win::enable_window(hwnd_, getValue()->isEnabled());
}

bool UCheckBox::draw(const URect&)
{
    return true;
}

bool UCheckBox::refresh(const URect&)
{
    return true;
}

bool UCheckBox::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    if (!value->isEnabled())
        return false;
    value->setValueByUser(value->getValue() != 0 ? value->getMin() : value->getMax());
    // Sets the mark now instead of waiting for the deferred notification of the change.
    update(value, UValue::kChanged);
    return true;
}

bool UCheckBox::keyDown(const UKeyStroke& key)
{
    if (key.code != kSpaceKey)
        return false;
    UValue* value = getValue();
    value->setValueByUser(value->getValue() == value->getMin() ? value->getMax() : value->getMin());
    return true;
}

bool UCheckBox::attachToWindow(UView* parent)
{
    // A new window starts unchecked, so the value is pushed into it directly.
    if (makeSystemChild(win::kButtonClass,
                        win::Style::Child | win::Style::Visible | win::Bs::AutoCheckBox))
        update(getValue(), UValue::kChanged);
    return UControl::attachToWindow(parent);
}

void UCheckBox::focusGained()
{
    USystemControl::focusGained();
}

void UCheckBox::focusLost()
{
    USystemControl::focusLost();
}

bool UCheckBox::windowMoved()
{
    return USystemControl::windowMoved();
}

bool UCheckBox::parentResized(const URect& oldBounds)
{
    return USystemControl::parentResized(oldBounds);
}

bool UCheckBox::detachFromWindow(UView* parent)
{
    return USystemControl::detachFromWindow(parent);
}
