#pragma once
// What windows and the shared window procedure ask of toolkit classes that sit above them:
// menu bars and menu items, scroll bars, edit fields and controls. Each of those classes
// implements its interface here, as the scroll view implements UScrollHost.

#include <cstdint>
#include "platform/gfx/types.h"

class CmObject;
class UWindow;

// A menu bar as a window holds it: counted, bound to one window, and the Window-menu entries
// of owned windows.
class UMenuBarLink {
public:
    virtual void retainBar() = 0;
    virtual void releaseBar() = 0;
    // Binds the bar to the window's system window (null: detaches it).
    virtual void bindToWindow(UWindow* window) = 0;
    // A menu command by its identifier; whether the bar handled it.
    virtual bool handleCommand(int32_t commandId) = 0;
    virtual void addWindowEntry(UWindow* window) = 0;
    virtual void removeWindowEntry(UWindow* window) = 0;
    // The window's entry shows its name again.
    virtual void renameWindowEntry(UWindow*) {}
    // Before the bar opens: its items ask their targets whether they are enabled.
    virtual void updateBar() {}

protected:
    ~UMenuBarLink() = default;
};

// The "MenuItem" object of a menu command: its tag and target.
class UMenuItemLink {
public:
    virtual int32_t menuTag() const = 0;
    virtual CmObject* menuTarget() const = 0;

protected:
    ~UMenuItemLink() = default;
};

// A scroll bar's answer to WM_HSCROLL and WM_VSCROLL: the scroll code (low word of wParam)
// and the message's 16-bit position (high word, 0 to 65535).
class UScrollBarLink {
public:
    virtual bool scroll(int32_t code, int32_t position) = 0;

protected:
    ~UScrollBarLink() = default;
};

// An edit field's colours, asked by WM_CTLCOLOREDIT.
class UEditColorsLink {
public:
    virtual plat::gfx::ColorRef editTextColor() const = 0;
    virtual plat::gfx::ColorRef editBackColor() const = 0;

protected:
    ~UEditColorsLink() = default;
};
