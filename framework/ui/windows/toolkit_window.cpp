/*
 * Creates, shows and destroys system windows for UWindow objects directly, without a classic-layer
 * record. Creation links both ways, the handle in the object and the object in the system window's
 * user data, and destruction goes ahead only while the two links still agree.
 */
#include "framework/ui/windows/toolkit_window.h"

#include "framework/ui/windows/window.h"
#include "platform/win/codes.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace win = plat::win;

uint32_t toolkit_window_style(uint32_t styleWord)
{
    uint32_t style = 0;
    if ((styleWord & (UWindow::kCaptionSysMenu | UWindow::kCaptionSysMenu2)) != 0)
        style |= win::Style::Caption | win::Style::SysMenu;
    if ((styleWord & UWindow::kCaption) != 0)
        style |= win::Style::Caption;
    if ((styleWord & UWindow::kResizable) != 0)
        style |= win::Style::ThickFrame;
    if ((styleWord & UWindow::kMaximizeBox) != 0)
        style |= win::Style::MaximizeBox;
    if ((styleWord & UWindow::kMinimizeBox) != 0)
        style |= win::Style::MinimizeBox;
    return style;
}

win::WinId create_toolkit_window(UWindow& window, const char* className, uint32_t style,
                                 uint32_t exStyle, win::WinId parent)
{
    const uintptr_t instance = the_controller != nullptr ? the_controller->instanceHandle() : 0;
    // Has to come before create_window, which finds the class by name; repeated calls are fine,
    // since a class that exists already counts as registered.
    register_window_classes(instance);
    const win::Rect outer = win::adjust_window_rect(window.getFrame().getRECT(), style, exStyle, false);
    win::CreateInfo info;
    info.ex_style = exStyle;
    info.class_name = className;
    info.title = window.getName().getText();
    info.style = style;
    info.x = outer.left;
    info.y = outer.top;
    info.width = outer.width();
    info.height = outer.height();
    info.parent = parent;
    info.instance = instance;
    const win::WinId hwnd = win::create_window(info);
    window.setHWND(hwnd);
    // Messages delivered while create_window runs come before this link, so window_of_handle
    // answers null for them.
    if (hwnd)
        win::set_window_long_ptr(hwnd, win::Gwl::UserData, reinterpret_cast<intptr_t>(&window));
    return hwnd;
}

void show_toolkit_window(UWindow& window, bool show)
{
    const win::WinId hwnd = window.getHWND();
    if (!hwnd)
        return;
    if (show) {
        // Called on UView by name because UWindow::show returns at once for a window without a
        // classic record.
        window.UView::show();
        win::show_window(hwnd, win::Show::Show);
    } else {
        win::show_window(hwnd, win::Show::Hide);
    }
    window.boundsFromFrame();
    window.updateFrame();
    if (!show)
        window.UView::hide();
}

void destroy_toolkit_window(UWindow& window)
{
    const win::WinId hwnd = window.getHWND();
    // Cleared first, so a second call, or one arriving from the messages of the destruction, finds
    // no handle and returns.
    window.setHWND(win::WinId{});
    if (!hwnd || window_of_handle(hwnd) != &window)
        return;
    // With the user data emptied first, messages sent during destroy_window no longer lead to the
    // object.
    win::set_window_long_ptr(hwnd, win::Gwl::UserData, 0);
    win::destroy_window(hwnd);
}
