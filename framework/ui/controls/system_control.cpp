/*
 * Ties a native child window to a control: makeSystemChild creates the window and its font once,
 * the move and resize hooks keep it placed, and detaching or destruction tears both down.
 */
#include "framework/ui/controls/system_control.h"

#include "platform/win/input/focus.h"

namespace win = plat::win;

// Copies only the UControl part. If hwnd_ were shared, two destructors would destroy the same
// window.
USystemControl::USystemControl(const USystemControl& other) : UControl(other) {}

USystemControl::~USystemControl()
{
    destroySystemControl(hwnd_, &font_);
}

void USystemControl::focusGained()
{
    // Before makeSystemChild has succeeded there is no window to focus.
    if (hwnd_)
        win::set_focus(hwnd_);
}

void USystemControl::focusLost()
{
    win::set_focus(win::foreground_window());
}

void USystemControl::moved()
{
    windowMoved();
}

bool USystemControl::windowMoved()
{
    placeSystemControl(hwnd_, true);
    UControl::moved();
    return true;
}

bool USystemControl::parentResized(const URect& oldBounds)
{
    placeSystemControl(hwnd_, true);
    return UControl::parentResized(oldBounds);
}

bool USystemControl::detachFromWindow(UView* parent)
{
    destroySystemControl(hwnd_, &font_);
    return UControl::detachFromWindow(parent);
}

bool USystemControl::makeSystemChild(const char* className, uint32_t style)
{
    if (!hwnd_)
        hwnd_ = createSystemControl(className, style, getName().getText());
    if (hwnd_ && !font_)
        font_ = giveSchemeFont(hwnd_);
    return bool(hwnd_);
}
