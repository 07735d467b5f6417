/*
 * Makes a parentless top-most popup in the constructor, shows or hides it on request, and detaches
 * the views before destroying the system window. The object and its system window have separate
 * lifetimes, so the window may be gone while the object still exists.
 */
#include "framework/ui/windows/popup_window.h"

#include "framework/core/class_registry.h"
#include "framework/ui/windows/toolkit_window.h"
#include "platform/win/codes.h"

namespace win = plat::win;

CM_DEFINE_CLASS(UPopupWindow, 0);

UPopupWindow::UPopupWindow() = default;

UPopupWindow::UPopupWindow(const URect& frame, int style, const char* title)
    : UWindow(frame.isEmpty() ? URect(50, 50, 100, 100) : frame, style, title)
{
    createSystemWindow();
    boundsFromFrame();
}

void UPopupWindow::createSystemWindow()
{
    const uint32_t system = win::Style::Popup |
                            ((getStyle() & kDialogFrame) != 0 ? win::Style::DlgFrame : win::Style::Border) |
                            toolkit_window_style(getStyle());
    create_toolkit_window(*this, kPopupWindowClass, system,
                          win::ExStyle::ToolWindow | win::ExStyle::Topmost, win::WinId{});
}

// A copy shares no system window: it has none of its own.
UPopupWindow::UPopupWindow(const UPopupWindow& other) : UWindow(other)
{
    setHWND(win::WinId{});
}

UPopupWindow::~UPopupWindow()
{
    detachFromWindow(this);
    destroy_toolkit_window(*this);
}

void UPopupWindow::show()
{
    show_toolkit_window(*this, true);
}

void UPopupWindow::hide()
{
    show_toolkit_window(*this, false);
}
