/*
 * Keeps an ordered list of menus and the platform bar in step: a menu's index in the list is also
 * its position in the bar, which insertion and removal both rely on. A chosen entry comes in as a
 * command id through frame_menu_message or a window and goes from menu to menu until one holds it;
 * that item then sends message 1001 to its target. For the Window menu's fixed entries the target
 * is the bar itself, so these end in handleMessage, which arranges or closes the windows. Window
 * entries and the overflow list together record the listed windows, and a window stands in one of
 * the two at a time.
 */
#include "framework/ui/menus/menu_bar.h"

#include <new>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "platform/win/codes.h"

namespace win = plat::win;

namespace {

constexpr const char* kBrowserClass = "GWindowsBrowserWindow";

// Null until a factory is installed, so handleMessage tests it before each call.
UWindowsBrowserFactory gBrowserFactory = nullptr;

// Without a controller the mode reads as 0, so the Window menu then starts greyed and its entries
// are indented.
int32_t windowMode()
{
    return the_controller != nullptr ? the_controller->windowMode() : 0;
}

// UMenu::setEnabled leaves the redrawing to its caller; the Window menu code calls this after
// switching the menu on or off.
void drawFrameBar()
{
    if (const win::WinId frame = menu_frame_window())
        win::draw_menu_bar(frame);
}

// Whether up is in the window's owner chain.
bool ownedBelow(const UWindow* window, const UWindow* up)
{
    for (const UWindow* o = window->getOwner(); o != nullptr; o = o->getOwner()) {
        if (o == up)
            return true;
    }
    return false;
}

// Detaching comes first: the release may destroy the bar, and the frame window must have let go of
// its handle by then.
void releaseControllerBar(UMenuBar* bar)
{
    bar->detach();
    bar->release();
}

// The comma expression registers the function during static initialization; the constant exists
// for that side effect and its value is not read.
[[maybe_unused]] const bool kReleaseInstalled = (set_menu_bar_release(&releaseControllerBar), true);

}  // namespace

void set_windows_browser_factory(UWindowsBrowserFactory factory)
{
    gBrowserFactory = factory;
}

// ---- UWindowMenu

UWindowMenu::UWindowMenu(const char* title) : UMenu(title) {}

UWindowMenu::UWindowMenu(const UWindowMenu& other) : UMenu(other), fixedCount_(other.fixedCount_)
{
    // The copy's window entries are its own; the windows waiting stay the source's.
}

UWindowMenu::~UWindowMenu() = default;

// The bar's copy constructor casts the clone of its Window menu to UWindowMenu, so a plain UMenu
// here would break it. Null when memory runs out; the copied bar then goes without this menu.
CmObject* UWindowMenu::clone() const
{
    return new (std::nothrow) UWindowMenu(*this);
}

// Entries are told apart by tag, not by position, because fixed and window entries share one item
// list.
int32_t UWindowMenu::windowEntryCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < getItemCount(); ++i) {
        if (getItem(i)->getTag() == kWindowEntry)
            ++count;
    }
    return count;
}

UMenuItem* UWindowMenu::entryOf(const UWindow* window) const
{
    for (int32_t i = 0; i < getItemCount(); ++i) {
        UMenuItem* item = getItem(i);
        // The tag test matters as well as the target: separators have a null target and would
        // otherwise match a null window.
        if (item->getTag() == kWindowEntry && item->getTarget() == window)
            return item;
    }
    return nullptr;
}

// ---- UMenuBar

CM_DEFINE_CLASS(UMenuBar, 0);

UMenuBar::UMenuBar() : menus_(10, 5), handle_(win::create_menu()) {}

// Starts with state 0 and no window, so the copy is shown nowhere until attached. Each clone
// brings one reference, which addMenu takes over.
UMenuBar::UMenuBar(const UMenuBar& other) : FShared(other), menus_(10, 5), handle_(win::create_menu())
{
    for (int32_t i = 0; i < other.menus_.getCount(); ++i) {
        auto* source = static_cast<UMenu*>(other.menus_.at(i));
        auto* copy = static_cast<UMenu*>(source->clone());
        if (copy == nullptr)
            continue;
        // The Window menu's own entries aim at the copy.
        if (source == other.windowMenu_) {
            windowMenu_ = static_cast<UWindowMenu*>(copy);
            // Copied items keep the source's targets. Those aimed at the source bar are turned to
            // this one, or choosing Cascade in the copy would send its command to the other bar;
            // window entries keep their windows.
            for (int32_t k = 0; k < copy->getItemCount(); ++k) {
                if (copy->getItem(k)->getTarget() == &other)
                    copy->getItem(k)->setTarget(this);
            }
        }
        addMenu(copy);
    }
}

UMenuBar::~UMenuBar()
{
    // The window must give up the handle before it is destroyed below.
    detach();
    // The titles leave the bar first, so that destroying it leaves each menu its own.
    for (int32_t pos = win::get_menu_item_count(handle_); pos-- > 0;)
        win::remove_menu(handle_, uint32_t(pos), win::Mf::ByPosition);
    win::destroy_menu(handle_);
    for (int32_t i = 0; i < menus_.getCount(); ++i) {
        auto* menu = static_cast<UMenu*>(menus_.at(i));
        // The parent is a plain pointer, and a menu that someone else still references outlives
        // the bar, so it must not keep pointing here.
        menu->setParent(nullptr);
        menu->release();
    }
    menus_.removeAll();
}

CmIterator* UMenuBar::makeIterator() const
{
    return menus_.makeIterator();
}

win::WinId UMenuBar::shownIn() const
{
    // May be null when there is neither a window nor a controller; redraw, attach and detach test
    // for that before drawing or clearing.
    return window_ != nullptr ? window_->getHWND() : menu_frame_window();
}

void UMenuBar::redraw() const
{
    if (isAttached()) {
        if (const win::WinId shown = shownIn())
            win::draw_menu_bar(shown);
    }
}

// False means that the list did not take the menu, and the caller still holds its reference.
bool UMenuBar::addMenu(UMenu* menu)
{
    if (menu == nullptr || !menus_.add(menu))
        return false;
    showMenuAt(menu, menus_.getCount() - 1);
    return true;
}

bool UMenuBar::addFixedMenu(UMenu* menu)
{
    if (menu == nullptr)
        return false;
    // With this bit UMenu::update asks no targets and just answers the menu's enabled bit, so
    // updateMenus sees no change.
    menu->setNoAutoUpdate(true);
    return addMenu(menu);
}

bool UMenuBar::insertMenu(UMenu* menu, UMenu* next)
{
    if (menu == nullptr)
        return false;
    const int32_t at = menus_.indexOfPtr(next);
    if (at < 0)
        return addMenu(menu);
    // The list goes first: if it refuses, the platform bar is untouched and both still agree on
    // positions.
    if (!menus_.insertAt(at, menu))
        return false;
    showMenuAt(menu, at);
    return true;
}

void UMenuBar::showMenuAt(UMenu* menu, int32_t position)
{
    // The parent and the platform entry must both be in place before assignMnemonics, since a
    // changed mnemonic makes the menu rewrite its title in the parent's entry.
    menu->setParent(this);
    // The whole entry, so that it answers to the menu's id and shows its title and state
    // whatever the mnemonics do.
    CmString title;
    UMenu::markMnemonic(menu->getTitle(), menu->getMnemonic(), title);
    win::MenuItemInfo info;
    info.mask = win::Miim::State | win::Miim::Id | win::Miim::SubMenu | win::Miim::Type | win::Miim::Data;
    info.type = win::Mft::String;
    info.state = menu->isEnabled() ? win::Mfs::Enabled : win::Mfs::Grayed;
    // The entry carries the menu's id, so it can be addressed without knowing its position, which
    // shifts as menus come and go.
    info.id = uint32_t(menu->getMenuId());
    info.sub_menu = menu->getHandle();
    info.text = title.getText();
    win::insert_menu_item(handle_, uint32_t(position), true, info);
    redraw();
    assignMnemonics();
}

bool UMenuBar::removeMenu(UMenu* menu)
{
    const int32_t at = menus_.indexOfPtr(menu);
    if (at < 0)
        return false;
    // The list index serves as the platform position, so it is used before the list changes.
    win::remove_menu(handle_, uint32_t(at), win::Mf::ByPosition);
    redraw();
    menu->setParent(nullptr);
    menus_.removeAt(at);
    if (menu == windowMenu_)
        windowMenu_ = nullptr;
    // The leaving title frees its letter, which a later title may now take.
    assignMnemonics();
    return true;
}

// Compares the menus of the bar themselves; ids of items and submenus are not found here.
UMenu* UMenuBar::findMenuById(int32_t menuId) const
{
    for (int32_t i = 0; i < menus_.getCount(); ++i) {
        auto* menu = static_cast<UMenu*>(menus_.at(i));
        if (menu->getMenuId() == menuId)
            return menu;
    }
    return nullptr;
}

void UMenuBar::assignMnemonics()
{
    // Letters taken so far, shared by all titles. For File, Format, Edit: File takes F, Format
    // finds F used and takes o, Edit takes E.
    CmString used("");
    for (int32_t i = 0; i < menus_.getCount(); ++i) {
        auto* menu = static_cast<UMenu*>(menus_.at(i));
        menu->setMnemonic(UMenu::takeFreeLetter(menu->getTitle(), used));
    }
}

void UMenuBar::attach(UWindow* window)
{
    // Set before shownIn is called, which reads it to choose between this window and the frame
    // window.
    window_ = window;
    const win::WinId shown = shownIn();
    win::set_menu(shown, handle_);
    if (shown)
        win::draw_menu_bar(shown);
    state_ |= kAttached;
}

void UMenuBar::detach()
{
    if (isAttached()) {
        // Only the bar's own place is cleared: another bar shown there stays.
        const win::WinId shown = shownIn();
        if (shown && win::get_menu(shown) == handle_)
            win::set_menu(shown, win::MenuId{});
    }
    state_ &= ~kAttached;
    // Cleared last, because shownIn above needs it; without it the bar would be looked for in the
    // frame window.
    window_ = nullptr;
}

void UMenuBar::bindToWindow(UWindow* window)
{
    if (window != nullptr)
        attach(window);
    else
        detach();
}

bool UMenuBar::handleCommand(intptr_t parameter, int32_t commandId)
{
    // A command that the controller takes stops here and reaches no menu.
    if (the_controller != nullptr && the_controller->commandHook(parameter, commandId))
        return true;
    addRef();  // a command may let the bar go
    bool handled = false;
    for (int32_t i = 0; !handled && i < menus_.getCount(); ++i)
        handled = static_cast<UMenu*>(menus_.at(i))->dispatchCommand(0, commandId);
    release();
    return handled;
}

bool UMenuBar::dispatchKey(const UKeyStroke& key)
{
    for (int32_t i = 0; i < menus_.getCount(); ++i) {
        if (static_cast<UMenu*>(menus_.at(i))->dispatchKey(key))
            return true;
    }
    return false;
}

// Locking greys entries without touching their enabled bits, so unlocking brings back the earlier
// state.
void UMenuBar::setLocked(bool locked)
{
    for (int32_t i = 0; i < menus_.getCount(); ++i)
        static_cast<UMenu*>(menus_.at(i))->setLocked(locked);
}

void UMenuBar::updateMenus()
{
    bool changed = false;
    for (int32_t i = 0; i < menus_.getCount(); ++i) {
        auto* menu = static_cast<UMenu*>(menus_.at(i));
        // Read before the update, which may change the bit; the bar is drawn at most once, after
        // all menus have been asked.
        const bool before = menu->isEnabled();
        if (menu->update() != before)
            changed = true;
    }
    if (changed)
        drawFrameBar();
}

// ---- the Window menu

bool UMenuBar::addWindowMenu()
{
    if (windowMenu_ != nullptr)
        return false;
    auto* menu = new (std::nothrow) UWindowMenu("Window");
    if (menu == nullptr)
        return false;
    menu->setNoAutoUpdate(true);
    struct Entry {
        const char* text;
        int32_t tag;
    };
    static constexpr Entry kEntries[] = {
        {"Close All", UWindowMenu::kCloseAll},     {"Minimize All", UWindowMenu::kMinimizeAll},
        {"Restore All", UWindowMenu::kRestoreAll}, {"-", 0},
        {"Tile Horizontal", UWindowMenu::kTileHorizontal}, {"Tile Vertical", UWindowMenu::kTileVertical},
        {"Cascade", UWindowMenu::kCascade},        {"Windows...", UWindowMenu::kWindowsBrowser},
        {"-", 0},
    };
    // The bar is the target of the commands; separators have tag 0 and no target, as they send
    // nothing.
    for (const Entry& entry : kEntries)
        menu->addItem(entry.text, entry.tag, entry.tag != 0 ? this : nullptr, nullptr, 0);
    // In other modes the menu starts greyed and addWindowEntry enables it with the first window.
    // Done before addMenu, so the platform entry is made with the right state.
    if (windowMode() != 1)
        menu->setEnabled(false);
    menu->setFixedCount(menu->getItemCount());
    windowMenu_ = menu;
    addMenu(menu);
    return true;
}

// Also decides placement: when false, addWindowEntry puts new windows at the end instead of beside
// their owner.
bool UMenuBar::indentsEntries() const
{
    return windowMode() != 1 || (window_ != nullptr && window_->isWindowMenuRoot());
}

int32_t UMenuBar::levelOf(const UWindow* window) const
{
    const UWindow* root = window_ != nullptr && window_->isWindowMenuRoot() ? window_ : nullptr;
    int32_t level = 0;
    // Neither the desktop nor the root is counted: a window owned directly by either has level 0,
    // and one owned by that window has level 1.
    for (const UWindow* o = window->getOwner(); o != nullptr && o != gDesktop && o != root; o = o->getOwner())
        ++level;
    return level;
}

void UMenuBar::entryText(const UWindow* window, CmString& out) const
{
    out.assign("");
    if (indentsEntries())
        out.appendFill(' ', 2 * levelOf(window));
    out.append(const_cast<UWindow*>(window)->getName());
}

void UMenuBar::addWindowEntry(UWindow* window)
{
    // A window already listed or waiting is ignored, which keeps it from appearing twice.
    if (windowMenu_ == nullptr || window == nullptr || windowMenu_->entryOf(window) != nullptr ||
        windowMenu_->getOverflow().containsPtr(window))
        return;
    if (!windowMenu_->isEnabled()) {
        windowMenu_->setEnabled(true);
        drawFrameBar();
    }
    const bool full = windowMenu_->windowEntryCount() >= UWindowMenu::kMaxEntries;
    const int32_t end = windowMenu_->getItemCount();
    int32_t position = end;
    UWindow* owner = window->getOwner();
    if (owner != nullptr && owner != gDesktop && indentsEntries()) {
        for (int32_t i = 0; i < windowMenu_->getItemCount(); ++i) {
            UMenuItem* item = windowMenu_->getItem(i);
            if (item->getTag() != UWindowMenu::kWindowEntry)
                continue;
            auto* listed = static_cast<UWindow*>(item->getTarget());
            // The last match wins, so the window goes behind its owner's whole group. With the
            // owner at 9, a window it owns at 10 and an unrelated one at 11, the position is 11.
            // If no relative is listed, it stays at the end.
            if (listed == owner || ownedBelow(listed, owner))
                position = i + 1;
        }
    }
    CmString text;
    entryText(window, text);
    if (full) {
        // A full menu is not reordered for a window that would come last; it joins the back of the
        // queue.
        if (position >= end) {
            windowMenu_->getOverflow().append(window);
            return;
        }
        // The last listed window makes room and waits at the front of the overflow.
        UMenuItem* last = nullptr;
        for (int32_t i = windowMenu_->getItemCount(); i-- > 0;) {
            if (windowMenu_->getItem(i)->getTag() == UWindowMenu::kWindowEntry) {
                last = windowMenu_->getItem(i);
                break;
            }
        }
        if (last != nullptr) {
            // The target is read while the item is surely alive. At the front of the queue, this
            // window is the first to return when an entry goes.
            windowMenu_->getOverflow().prepend(last->getTarget());
            // removeItem does not release, so the bar gives up the reference itself. With 9 fixed
            // and 10 window entries, position 18 was the last entry's place; after the removal 18
            // items remain and the new entry is appended.
            windowMenu_->removeItem(last);
            last->release();
        }
        if (position > windowMenu_->getItemCount())
            position = windowMenu_->getItemCount();
    }
    if (position >= windowMenu_->getItemCount())
        windowMenu_->addItem(text.getText(), UWindowMenu::kWindowEntry, window, nullptr, 0);
    else
        windowMenu_->insertItem(position, text.getText(), UWindowMenu::kWindowEntry, window, nullptr, 0);
}

void UMenuBar::removeWindowEntry(UWindow* window)
{
    if (windowMenu_ == nullptr || window == nullptr)
        return;
    CmLinkedList& overflow = windowMenu_->getOverflow();
    // A waiting window has no entry, so dropping it from the queue is enough and no place becomes
    // free.
    if (overflow.remove(window))
        return;
    UMenuItem* entry = windowMenu_->entryOf(window);
    if (entry == nullptr)
        return;
    windowMenu_->removeItem(entry);
    entry->release();
    // The window leaves the queue before addWindowEntry is called, which would otherwise find it
    // waiting and do nothing. With ten listed and two waiting, one removal leaves ten listed and
    // one waiting.
    if (CmObject* waiting = overflow.removeFirst())
        addWindowEntry(static_cast<UWindow*>(waiting));
    if (windowMenu_->windowEntryCount() == 0) {
        windowMenu_->setEnabled(false);
        drawFrameBar();
    }
}

void UMenuBar::renameWindowEntry(UWindow* window)
{
    if (windowMenu_ == nullptr)
        return;
    // A waiting window is skipped; its name is read when it gets an entry.
    if (UMenuItem* entry = windowMenu_->entryOf(window)) {
        CmString text;
        entryText(window, text);
        entry->setText(text.getText());
    }
}

void UMenuBar::closeAll()
{
    // The index moves on only past items that stay. With windows at 9, 10 and 11, closing the
    // first brings the second to 9, so 9 is visited again. Windows moving up from the overflow
    // land in the menu and are reached too.
    int32_t i = 0;
    while (windowMenu_ != nullptr && i < windowMenu_->getItemCount()) {
        UMenuItem* item = windowMenu_->getItem(i);
        if (item->getTag() != UWindowMenu::kWindowEntry) {
            ++i;
            continue;
        }
        // The reference keeps the item's address from being reused while the window closes, so the
        // pointer comparison below cannot mistake a new item for this one.
        item->addRef();
        const bool closed = static_cast<UWindow*>(item->getTarget())->requestClose();
        // A closed window's entry has gone, and the next one stands at this place; a window
        // whose close is still on its way keeps its entry, which is stepped over.
        const bool gone = i >= windowMenu_->getItemCount() || windowMenu_->getItem(i) != item;
        item->release();
        if (!(closed && gone))
            ++i;
    }
}

// Answers 0 for other messages, -1 without a Window menu and 1 otherwise, even for a tag that
// matches no case.
int32_t UMenuBar::handleMessage(FMessage& message)
{
    if (!message.hasId(UMenuItem::kCommandMessage))
        return 0;
    if (windowMenu_ == nullptr)
        return -1;
    const int32_t tag = message.getInt("Tag");
    // The windows browser is left out of tiling and cascading, but not out of closing, minimising
    // or restoring.
    CmLinkedList excluded;
    if (gDesktop != nullptr) {
        if (UWindow* browser = gDesktop->findWindowOfClass(kBrowserClass))
            excluded.append(browser);
    }
    switch (tag) {
    case UWindowMenu::kTileHorizontal:
    case UWindowMenu::kTileVertical:
        if (gDesktop != nullptr)
            gDesktop->tileWindows(tag == UWindowMenu::kTileHorizontal, nullptr, &excluded);
        break;
    case UWindowMenu::kCascade:
        if (gDesktop != nullptr)
            gDesktop->cascadeWindows(nullptr, &excluded);
        break;
    case UWindowMenu::kWindowsBrowser:
        // Outside mode 0 an open browser is brought forward instead of making a second one; in
        // mode 0 a modal dialog is made each time and released after its run.
        if (windowMode() != 0) {
            if (UWindow* browser = gDesktop != nullptr ? gDesktop->findWindowOfClass(kBrowserClass) : nullptr)
                browser->activate();
            else if (gBrowserFactory != nullptr)
                gBrowserFactory(false);
        } else if (gBrowserFactory != nullptr) {
            if (UWindow* dialog = gBrowserFactory(true)) {
                if (the_controller != nullptr)
                    the_controller->runModal(dialog);
                dialog->release();
            }
        }
        break;
    case UWindowMenu::kCloseAll:
        closeAll();
        break;
    case UWindowMenu::kMinimizeAll:
    case UWindowMenu::kRestoreAll: {
        // The windows are collected first, so that menu changes during the calls cannot disturb
        // the loop. The overflow is included, so windows beyond the ten listed are handled as
        // well.
        std::vector<UWindow*> windows;
        for (int32_t i = 0; i < windowMenu_->getItemCount(); ++i) {
            UMenuItem* item = windowMenu_->getItem(i);
            if (item->getTag() == UWindowMenu::kWindowEntry)
                windows.push_back(static_cast<UWindow*>(item->getTarget()));
        }
        CmIteratorRef it(windowMenu_->getOverflow().makeIterator());
        while (it && !it->isDone())
            windows.push_back(static_cast<UWindow*>(it->next()));
        for (UWindow* window : windows)
            window->minimize(tag == UWindowMenu::kMinimizeAll);
        break;
    }
    default:
        break;
    }
    return 1;
}

// ---- the controller's menu bar

void UController::setMenuBar(UMenuBar* bar)
{
    // Setting the current bar again changes nothing and takes no second reference.
    if (bar == menuBar_)
        return;
    if (UMenuBar* old = menuBar_) {
        // Cleared before the old bar is let go, so that code reached from the detach or release no
        // longer finds it through the controller.
        menuBar_ = nullptr;
        if (ownsMenuBar_) {
            ownsMenuBar_ = false;
            old->detach();
            old->release();
        }
    }
    if (bar != nullptr) {
        // The controller adds a reference of its own, and the caller keeps the one it had; menus
        // given to a bar are instead taken over.
        bar->addRef();
        menuBar_ = bar;
        ownsMenuBar_ = true;
        bar->attach(nullptr);
    }
}

bool frame_menu_message(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    UMenuBar* bar = the_controller != nullptr ? the_controller->getMenuBar() : nullptr;
    if (bar == nullptr)
        return false;
    if (message == win::Msg::InitMenu) {
        // The message also comes for other menus, such as popups, which are left to the caller.
        if (win::MenuId{uint32_t(wParam)} != bar->getHandle())
            return false;
        // A locked bar keeps every entry greyed until the modal loop ends.
        if (!the_controller->inModalLoop())
            bar->updateMenus();
        return true;
    }
    // A high word of 1 marks an accelerator and a nonzero lParam a control; neither is a menu
    // choice, so both are declined.
    if (message == win::Msg::Command && win::high_word(wParam) == 0 && lParam == 0)
        return bar->handleCommand(lParam, win::low_word(wParam));
    return false;
}
