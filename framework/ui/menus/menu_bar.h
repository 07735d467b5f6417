#pragma once
// UMenuBar: a window's menu bar of menus (UMenu), the main frame window's when attached to no
// window; and its standard Window menu (UWindowMenu), which lists owned windows and
// arranges, minimises, restores and closes them.
//
// The bar takes over the creator's reference of each menu it is given. Menu commands reach
// the bar as command ids (the controller is offered each first) and go to the first menu
// that holds the id. Window entries (tag -995) target their window, which activates itself
// when chosen; the Window menu's own entries target the bar. At most ten windows have an
// entry; the others wait in the overflow list, front first, and move up as entries go.
// User-interface thread only.

#include <cstdint>
#include "framework/core/array.h"
#include "framework/core/linked_list.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/windows/window_links.h"

class UWindow;

// The Window menu: its fixed entries, then one entry per listed window.
class UWindowMenu : public UMenu {
public:
    // Tags of the entries.
    static constexpr int32_t kWindowEntry = -995;
    static constexpr int32_t kCloseAll = -998;
    static constexpr int32_t kMinimizeAll = -1000;
    static constexpr int32_t kRestoreAll = -999;
    static constexpr int32_t kTileHorizontal = -994;
    static constexpr int32_t kTileVertical = -993;
    static constexpr int32_t kCascade = -992;
    static constexpr int32_t kWindowsBrowser = -996;
    static constexpr int32_t kMaxEntries = 10;

    explicit UWindowMenu(const char* title);
    UWindowMenu(const UWindowMenu& other);
    ~UWindowMenu() override;
    // A Window menu again (the class record is the menu's).
    CmObject* clone() const override;

    CmLinkedList& getOverflow() { return overflow_; }
    int32_t getFixedCount() const { return fixedCount_; }
    void setFixedCount(int32_t count) { fixedCount_ = count; }
    // The number of window entries.
    int32_t windowEntryCount() const;
    // The entry of the window, null when it has none.
    UMenuItem* entryOf(const UWindow* window) const;

private:
    CmLinkedList overflow_;  // windows without entry, not owned
    int32_t fixedCount_ = 0;
};

// Makes the windows browser of the application framework: its document window of class
// "GWindowsBrowserWindow" (dialog false), which lives on the desktop as document windows do,
// or its modal dialog (true), which the caller runs and releases; null when none can be
// made. The application framework installs it; without one the Window menu's "Windows..."
// does nothing.
using UWindowsBrowserFactory = UWindow* (*)(bool dialog);
void set_windows_browser_factory(UWindowsBrowserFactory factory);

class UMenuBar : public FShared, public UMenuBarLink {
    CM_DECLARE_CLASS(UMenuBar, FShared)
public:
    static constexpr uint32_t kAttached = 0x1;

    // An empty bar.
    UMenuBar();
    // A bar with copies of the source's menus and a platform menu of its own; not attached.
    UMenuBar(const UMenuBar& other);
    UMenuBar& operator=(const UMenuBar&) = delete;
    // Releases every menu; the platform menu goes too.
    ~UMenuBar() override;

    // The Window menu's commands (message 1001 from its own entries).
    int32_t handleMessage(FMessage& message) override;
    // A new iterator over the menus; the caller deletes it.
    virtual CmIterator* makeIterator() const;

    // Appends the menu, taking over the caller's reference; true.
    bool addMenu(UMenu* menu);
    // The same for a menu that the update leaves alone.
    bool addFixedMenu(UMenu* menu);
    // In front of the next menu; at the end when that is not in the bar.
    bool insertMenu(UMenu* menu, UMenu* next);
    // Takes the menu out without releasing it (the caller holds the reference then); false
    // when it is not in the bar.
    bool removeMenu(UMenu* menu);
    UMenu* findMenuById(int32_t menuId) const;
    const CmArray& getMenus() const { return menus_; }
    plat::win::MenuId getHandle() const { return handle_; }
    UWindow* getWindow() const { return window_; }
    UWindowMenu* getWindowMenu() const { return windowMenu_; }
    bool isAttached() const { return (state_ & kAttached) != 0; }

    // Shows the bar in the window (null: the main frame window).
    void attach(UWindow* window);
    void detach();

    // A menu command: offered to the controller first, then to each menu in turn; whether
    // one took it.
    bool handleCommand(intptr_t parameter, int32_t commandId);
    // The first menu whose item matches the key sends its command: true.
    bool dispatchKey(const UKeyStroke& key);
    void setLocked(bool locked);
    // Every menu asks its items' targets whether they are enabled.
    void updateMenus();
    // The titles' mnemonics in bar order.
    void assignMnemonics();

    // The Window menu: false when the bar has one already.
    bool addWindowMenu();
    void addWindowEntry(UWindow* window) override;
    void removeWindowEntry(UWindow* window) override;
    void renameWindowEntry(UWindow* window) override;

    // ---- what windows ask of their menu bar
    void retainBar() override { addRef(); }
    void releaseBar() override { release(); }
    void bindToWindow(UWindow* window) override;
    bool handleCommand(int32_t commandId) override { return handleCommand(0, commandId); }
    void updateBar() override { updateMenus(); }

private:
    // Where the bar is shown: its window's system window, or the frame window.
    plat::win::WinId shownIn() const;
    void redraw() const;
    // The menu's entry at the position of the platform bar, then the titles' mnemonics.
    void showMenuAt(UMenu* menu, int32_t position);
    // Window entries are indented by their level (in window mode 1 only in a bar of a
    // window-menu root).
    bool indentsEntries() const;
    // The windows in the owner chain before the desktop or the bar's window-menu root.
    int32_t levelOf(const UWindow* window) const;
    void entryText(const UWindow* window, CmString& out) const;
    void closeAll();

    CmArray menus_;
    UWindowMenu* windowMenu_ = nullptr;  // one of menus_
    uint32_t state_ = 0;
    plat::win::MenuId handle_;
    UWindow* window_ = nullptr;          // not counted
};

// What the main frame window's procedure hands the controller's menu bar: WM_INITMENU (the
// items ask their targets) and menu commands (WM_COMMAND with a zero high word and no
// control). Whether a bar took the message.
bool frame_menu_message(uint32_t message, uintptr_t wParam, intptr_t lParam);
