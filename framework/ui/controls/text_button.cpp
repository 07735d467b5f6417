/*
 * Ties a push button's system window to its value: a press or Return raises the value to its
 * maximum, while the name, the enabled state and the default style are passed on to the window.
 * Painting is left to the system, so the drawing methods only report success. Settings made before
 * attachment stay in the view, and attachToWindow builds the window from them.
 */
#include "framework/ui/controls/text_button.h"

#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/windows/modal_dialog.h"
#include "framework/ui/values/value.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"

namespace win = plat::win;

namespace {

constexpr char kReturnKey = 4;  // special-key code

}  // namespace

CM_DEFINE_CLASS(UTextButton, 0);

UTextButton::UTextButton() : default_(false) {}

UTextButton::UTextButton(const URect& frame, int, UValue* value, const char* title)
    : USystemControl(frame, title, value), default_(false)
{
    setWantsFocus(true);
}

UTextButton::UTextButton(const UTextButton& other) = default;

UTextButton::~UTextButton() = default;

bool UTextButton::drawContent(const URect&)
{
    return true;
}

bool UTextButton::refresh(const URect&)
{
    return true;
}

bool UTextButton::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    if (value->isEnabled())
        value->setValueByUser(value->getMax());
    return true;
}

bool UTextButton::keyDown(const UKeyStroke& key)
{
    if (key.code != kReturnKey)
        return false;
    getValue()->setValueByUser(getValue()->getMax());
    return true;
}

void UTextButton::focusGained()
{
    if (!hwnd_)
        return;
    // The dialog learns of its new default button before the system window takes the focus; in a
    // window that is not a UModalDialog the default flag stays as it is.
    UView* window = getWindow();
    if (window != nullptr && window->isKindOf("UModalDialog"))
        static_cast<UModalDialog*>(window)->setDefaultButton(this);
    USystemControl::focusGained();
}

void UTextButton::focusLost()
{
    USystemControl::focusLost();
}

bool UTextButton::windowMoved()
{
    return USystemControl::windowMoved();
}

bool UTextButton::parentResized(const URect& oldBounds)
{
    return USystemControl::parentResized(oldBounds);
}

void UTextButton::setName(const char* name)
{
    UControl::setName(name);
    if (hwnd_)
        win::set_window_text(hwnd_, getName().getText());
}

bool UTextButton::attachToWindow(UView*)
{
    // A second attach keeps the existing system window instead of making another.
    if (hwnd_)
        return true;
    // The style follows default_ at this moment, so a setDefault made before attachment counts.
    // The child starts out enabled, which is why a disabled value needs the extra call.
    if (makeSystemChild(win::kButtonClass,
                        win::Style::Child | win::Style::Visible |
                            (default_ ? win::Bs::DefPushButton : win::Bs::PushButton)) &&
        !getValue()->isEnabled())
        win::enable_window(hwnd_, false);
    return true;
}

void UTextButton::setDefault(bool isDefault)
{
    default_ = isDefault;
    if (!hwnd_)
        return;
    // The final 1 asks the button to redraw itself; the two calls below repaint the whole window
    // at once rather than with a later paint message.
    win::send_message(hwnd_, win::Bm::SetStyle,
                      isDefault ? win::Bs::DefPushButton : win::Bs::PushButton, 1);
    win::invalidate_rect(hwnd_, nullptr, true);
    win::update_window(hwnd_);
}

void UTextButton::setValueEnabled(bool enabled)
{
    UControl::setValueEnabled(enabled);
    if (hwnd_)
        win::enable_window(hwnd_, enabled);
}
