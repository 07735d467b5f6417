// Menus on the headless desktop: building entries (mnemonics, key texts, columns), the menu
// bar of the frame window opened by mouse and keys, commands reaching their targets with
// "MenuItem" and "Tag", the state query before the bar opens, popup menus, the Window menu
// of owned windows and the lock of a modal loop.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "framework/core/message.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "platform/base/system.h"
#include "platform/win/codes.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"

namespace controltest {
namespace {

namespace win = plat::win;
namespace Vk = plat::win::Vk;

// What a menu item's target was told and what it answers to the state query.
class MenuTarget : public CmObject {
public:
    struct Command {
        int32_t tag;
        UMenuItem* item;
        friend bool operator==(const Command&, const Command&) = default;
    };
    CmObject* clone() const override { return nullptr; }
    int32_t handleMessage(FMessage& message) override
    {
        auto* item = dynamic_cast<UMenuItem*>(message.getObject("MenuItem"));
        const int32_t tag = message.getInt("Tag");
        if (message.hasId(1001)) {
            commands.push_back({tag, item});
            return 1;
        }
        if (message.hasId(1002)) {
            queried.push_back(tag);
            if (item != nullptr && tag == checkTag)
                item->setChecked(true);
            return tag == disabledTag ? 0 : 1;
        }
        return 0;
    }
    std::vector<Command> commands;
    std::vector<int32_t> queried;
    int32_t disabledTag = 0;
    int32_t checkTag = 0;
};

// The frame window hands its menu messages to the controller's menu bar, as the shell's
// frame does; while a popup waits for input a test may act on it as a user.
class MenuTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    void SetUp() override
    {
        ControlWindowTestOn::SetUp();
        the = this;
        frameProc_ = win::set_window_proc(frame_, &menuFrameProc);
    }
    void TearDown() override
    {
        controller_->setMenuBar(nullptr);
        onIdle_ = nullptr;
        the = nullptr;
        ControlWindowTestOn::TearDown();
    }

    static intptr_t menuFrameProc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        if (msg == win::Msg::EnterIdle && the->onIdle_) {
            auto call = std::move(the->onIdle_);
            the->onIdle_ = nullptr;
            call(WinId{uint32_t(lp)});
        }
        if (msg == kProbe && the->probe_ != nullptr) {
            (*the->probe_)();
            return 0;
        }
        if (frame_menu_message(msg, wp, lp))
            return 0;
        return win::call_window_proc(the->frameProc_, w, msg, wp, lp);
    }

    // A File menu (New 7, Open 8, Close 9) and the Window menu on the frame's bar.
    UMenuBar* frameBar()
    {
        auto* bar = new UMenuBar;
        file_ = new UMenu("File");
        file_->addItem("New", 7, &target_);
        file_->addItem("Open", 8, &target_);
        file_->addItem("Close", 9, &target_);
        bar->addMenu(file_);
        bar->addWindowMenu();
        controller_->setMenuBar(bar);
        bar->release();
        return bar;
    }
    // The screen centre of a bar entry or of an open popup's entry.
    Point centreOf(WinId window, win::MenuId menu, int position)
    {
        Rect r;
        EXPECT_TRUE(win::get_menu_item_rect(window, menu, position, &r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static void keys(std::initializer_list<uint16_t> vks, uint32_t from = 5)
    {
        uint32_t t = soon(from);
        for (uint16_t vk : vks) {
            win::script_key(t, vk, true);
            win::script_key(t + 1, vk, false);
            t += 5;
        }
    }
    static std::string entryText(win::MenuId menu, uint32_t id)
    {
        std::string text;
        win::get_menu_string(menu, id, &text, win::Mf::ByCommand);
        return text;
    }
    static bool greyed(win::MenuId menu, uint32_t id)
    {
        return (win::get_menu_state(menu, id, win::Mf::ByCommand) & win::Mf::Grayed) != 0;
    }

    static constexpr uint32_t kProbe = win::Msg::User + 7;  // the test looks while a loop runs
    static inline MenuTest* the = nullptr;
    std::function<void()>* probe_ = nullptr;
    win::WndProc frameProc_ = nullptr;
    std::function<void(WinId popup)> onIdle_;
    MenuTarget target_;
    UMenu* file_ = nullptr;
};

TEST_F(MenuTest, EntriesGetTheFirstFreeLetterAndShowTheirKeys)
{
    UMenu menu("Edit");
    UMenuItem* file = menu.addItem("File", 1, &target_);
    UMenuItem* find = menu.addItem("Find", 2, &target_);
    UMenuItem* format = menu.addItem("Format", 3, &target_);
    UMenuItem* number = menu.addItem("123", 4, &target_);
    UMenuItem* line = menu.addItem(nullptr);
    EXPECT_EQ(file->getMnemonic(), 'F');
    EXPECT_EQ(find->getMnemonic(), 'i');
    EXPECT_EQ(format->getMnemonic(), 'o');
    EXPECT_EQ(number->getMnemonic(), 0);
    EXPECT_EQ(line->getMnemonic(), 0);
    EXPECT_EQ(entryText(menu.getHandle(), uint32_t(find->getMenuId())), "F&ind");
    EXPECT_EQ(entryText(menu.getHandle(), uint32_t(number->getMenuId())), "123");
    EXPECT_TRUE(line->getText().equalsText("-"));
    EXPECT_GE(file->getMenuId(), 10000);
    EXPECT_EQ(find->getMenuId(), file->getMenuId() + 1);

    // A second menu counts afresh.
    UMenu other("Other");
    EXPECT_EQ(other.addItem("Find")->getMnemonic(), 'F');

    // Ctrl+n is shown after a tab; the pressed key compares without case, modifiers exactly.
    format->setKey(UKeyStroke('n', 0, UKeyStroke::kCtrl));
    EXPECT_EQ(entryText(menu.getHandle(), uint32_t(format->getMenuId())), "F&ormat\tCtrl+N");
    EXPECT_FALSE(menu.dispatchKey(UKeyStroke('N', 0, 0)));
    EXPECT_TRUE(menu.dispatchKey(UKeyStroke('N', 0, UKeyStroke::kCtrl)));
    number->setKey(UKeyStroke(0, 5, 0));
    EXPECT_FALSE(menu.dispatchKey(UKeyStroke(0, 5, 0)));  // a special key alone never matches
    EXPECT_EQ(target_.commands, (std::vector<MenuTarget::Command>{{3, format}}));

    // Removing renumbers and reassigns: Find takes the F.
    EXPECT_TRUE(menu.removeItem(file));
    EXPECT_FALSE(menu.removeItem(file));
    EXPECT_EQ(find->getIndex(), 0);
    EXPECT_EQ(find->getMnemonic(), 'F');
    EXPECT_EQ(menu.findItemByText("Format"), format);
    EXPECT_EQ(menu.findItemByTag(4), number);
    EXPECT_EQ(menu.findItemByTag(1), nullptr);
    file->release();
}

TEST_F(MenuTest, SubmenusAreSearchedAndTheirEntriesFollowTheTitle)
{
    UMenu menu("Top");
    auto* sub = new UMenu("Recent");
    UMenuItem* deep = sub->addItem("song.lum", 21, &target_);
    const int32_t deepId = deep->getMenuId();
    UMenuItem* opener = menu.addSubmenu(sub);
    UMenuItem* plain = menu.insertItem(0, "Save", 22, &target_);
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(sub->getParent(), opener);
    EXPECT_EQ(opener->getIndex(), 1);
    EXPECT_EQ(plain->getIndex(), 0);
    EXPECT_EQ(menu.findItemById(deep->getMenuId()), deep);
    EXPECT_EQ(menu.findItemByTag(21), nullptr);  // not in the submenus
    EXPECT_TRUE(menu.dispatchCommand(0, deep->getMenuId()));
    EXPECT_FALSE(menu.dispatchCommand(0, 9));
    EXPECT_EQ(target_.commands, (std::vector<MenuTarget::Command>{{21, deep}}));
    EXPECT_EQ(win::get_sub_menu(menu.getHandle(), 1), sub->getHandle());

    EXPECT_EQ(opener->getMnemonic(), 'R');
    EXPECT_EQ(entryText(menu.getHandle(), uint32_t(sub->getMenuId())), "&Recent");
    // The submenu's title is written into its entry; disabling greys it.
    sub->setTitle("Last");
    EXPECT_EQ(entryText(menu.getHandle(), uint32_t(sub->getMenuId())), "Last");
    EXPECT_TRUE(sub->setEnabled(false));
    EXPECT_FALSE(opener->isEnabled());
    EXPECT_TRUE(greyed(menu.getHandle(), uint32_t(sub->getMenuId())));
    sub->setAlwaysEnabled(true);
    EXPECT_TRUE(sub->setEnabled(true));
    EXPECT_FALSE(sub->setEnabled(false));
    EXPECT_TRUE(sub->isEnabled());

    // A new submenu takes the entry over; the old one goes with its platform menu.
    const win::MenuId oldHandle = sub->getHandle();
    auto* next = new UMenu("Next");
    UMenuItem* song = next->addItem("Song", 23, &target_);
    opener->setSubmenu(next);
    EXPECT_FALSE(win::is_menu(oldHandle));
    EXPECT_EQ(win::get_sub_menu(menu.getHandle(), 1), next->getHandle());
    EXPECT_TRUE(opener->getText().equalsText("Next"));
    EXPECT_EQ(entryText(menu.getHandle(), uint32_t(next->getMenuId())), "Next");
    EXPECT_EQ(menu.findItemById(song->getMenuId()), song);
    EXPECT_EQ(menu.findItemById(deepId), nullptr);
}

TEST_F(MenuTest, BarTitlesTakeTheirLettersInBarOrder)
{
    UMenuBar bar;
    auto* file = new UMenu("File");
    auto* edit = new UMenu("Edit");
    auto* fader = new UMenu("Fader");
    EXPECT_TRUE(bar.addMenu(file));
    EXPECT_TRUE(bar.addFixedMenu(edit));
    EXPECT_TRUE(edit->isNoAutoUpdate());
    EXPECT_TRUE(bar.insertMenu(fader, edit));
    auto title = [&](int position) {
        std::string text;
        win::get_menu_string(bar.getHandle(), uint32_t(position), &text, win::Mf::ByPosition);
        return text;
    };
    EXPECT_EQ(title(0), "&File");
    EXPECT_EQ(title(1), "F&ader");
    EXPECT_EQ(title(2), "&Edit");
    EXPECT_EQ(win::get_sub_menu(bar.getHandle(), 1), fader->getHandle());
    EXPECT_EQ(bar.findMenuById(fader->getMenuId()), fader);
    EXPECT_EQ(fader->getParent(), &bar);

    // Taken out, the menu is the caller's and keeps its platform menu.
    EXPECT_TRUE(bar.removeMenu(fader));
    EXPECT_FALSE(bar.removeMenu(fader));
    EXPECT_EQ(fader->getParent(), nullptr);
    EXPECT_EQ(bar.getMenus().count(), 2);
    EXPECT_TRUE(win::is_menu(fader->getHandle()));
    EXPECT_EQ(title(1), "&Edit");
    fader->release();

    // A Japanese interface shows item entries without the marker, titles with it.
    UFont::recordInterfaceLanguage(17);
    UMenuItem* open = file->addItem("Open", 1, &target_);
    auto* recent = new UMenu("Recent");
    file->addSubmenu(recent);
    UFont::recordInterfaceLanguage(uint8_t(plat::sys::thread_locale() & 0xFF));
    EXPECT_EQ(entryText(file->getHandle(), uint32_t(open->getMenuId())), "Open");
    recent->setMnemonic('R');
    EXPECT_EQ(entryText(file->getHandle(), uint32_t(recent->getMenuId())), "&Recent");
}

TEST_F(MenuTest, CopiesHaveMenusAndItemsOfTheirOwn)
{
    auto* bitmap = new UBitmap(UPoint(8, 8));
    UMenu menu("Source");
    UMenuItem* picture = menu.addItem("Picture", 1, &target_, bitmap, 42);
    EXPECT_EQ(bitmap->refCount(), 2);
    auto* sub = new UMenu("Sub");
    sub->addItem("Inner", 2, &target_);
    menu.addSubmenu(sub);
    auto* copy = static_cast<UMenu*>(menu.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getHandle(), menu.getHandle());
    ASSERT_EQ(copy->getItemCount(), 2);
    EXPECT_NE(copy->getItem(0)->getMenuId(), picture->getMenuId());
    EXPECT_EQ(copy->getItem(0)->getUserData(), 42);
    EXPECT_EQ(bitmap->refCount(), 3);
    UMenu* copiedSub = copy->getItem(1)->getSubmenu();
    ASSERT_NE(copiedSub, nullptr);
    EXPECT_NE(copiedSub, sub);
    EXPECT_TRUE(copiedSub->getItem(0)->getText().equalsText("Inner"));
    copy->release();
    EXPECT_EQ(bitmap->refCount(), 2);
    EXPECT_TRUE(win::is_menu(sub->getHandle()));

    // A copied bar's Window menu commands reach the copy.
    UMenuBar bar;
    bar.addWindowMenu();
    auto* twin = static_cast<UMenuBar*>(bar.clone());
    ASSERT_NE(twin->getWindowMenu(), nullptr);
    EXPECT_NE(twin->getWindowMenu(), bar.getWindowMenu());
    EXPECT_EQ(twin->getWindowMenu()->findItemByTag(UWindowMenu::kCascade)->getTarget(), twin);
    EXPECT_EQ(twin->getWindowMenu()->getFixedCount(), 9);
    twin->release();
    bitmap->release();
}

TEST_F(MenuTest, LongMenusStayInOneColumnOnLaterSystems)
{
    UMenu menu("Long");
    // Entries are at least as high as a bar row; separators half of it.
    const int menuHeight = win::menu_metrics().menu_height;
    ASSERT_GT(menuHeight, 0);
    EXPECT_GE(UMenu::itemHeight(), menuHeight);
    EXPECT_EQ(UMenu::separatorHeight(), menuHeight / 2);
    EXPECT_EQ(UMenu::screenHeight(), win::metric(win::Metric::CyFullScreen));
    const int32_t fit = UMenu::screenHeight() / UMenu::itemHeight();
    for (int i = 0; i < 40; ++i)
        menu.addItem(("Item " + std::to_string(i)).c_str());
    ASSERT_LT(fit, 40);
    // The height restarts at the entry that went past the screen, that entry not counted.
    int32_t height = 0;
    for (int i = 0; i < 40; ++i) {
        height += UMenu::itemHeight();
        if (height > UMenu::screenHeight())
            height = 0;
    }
    EXPECT_EQ(menu.getColumnHeight(), height);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(win::get_menu_state(menu.getHandle(), uint32_t(i), win::Mf::ByPosition) & win::Mf::MenuBarBreak, 0u);
}

TEST_F(MenuTest, ABarItemOpenedAndChosenByMouseSendsItsCommand)
{
    UMenuBar* bar = frameBar();
    EXPECT_EQ(win::get_menu(frame_), bar->getHandle());
    EXPECT_TRUE(bar->isAttached());
    const Point fileTitle = centreOf(frame_, bar->getHandle(), 0);
    onIdle_ = [this](WinId) { win::script_click(soon(5), centreOf(WinId{}, file_->getHandle(), 1)); };
    click(fileTitle);
    ASSERT_EQ(target_.commands.size(), 1u);
    EXPECT_EQ(target_.commands[0].tag, 8);
    EXPECT_EQ(target_.commands[0].item, file_->getItem(1));
    // The Window menu is there, greyed until a window is listed.
    EXPECT_TRUE(bar->getWindowMenu()->getTitle().equalsText("Window"));
    EXPECT_TRUE(greyed(bar->getHandle(), uint32_t(bar->getWindowMenu()->getMenuId())));
}

TEST_F(MenuTest, KeysOpenTheBarAndTheStateQueryRunsBeforeItShows)
{
    frameBar();
    UMenuItem* close = file_->getItem(2);
    close->setManual(true);
    close->setEnabled(false);
    target_.disabledTag = 8;
    target_.checkTag = 7;
    bool openWasGreyed = false;
    bool newWasChecked = false;
    onIdle_ = [&](WinId) {
        openWasGreyed = greyed(file_->getHandle(), uint32_t(file_->getItem(1)->getMenuId()));
        newWasChecked = (win::get_menu_state(file_->getHandle(), uint32_t(file_->getItem(0)->getMenuId()),
                                             win::Mf::ByCommand) & win::Mf::Checked) != 0;
        // Return on the greyed Open chooses nothing; back up to New and take it.
        keys({Vk::Down, Vk::Return, Vk::Up, Vk::Return});
    };
    // Alt selects the bar, Down opens File with New selected.
    win::set_focus(frame_);
    keys({Vk::Menu, Vk::Down});
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_TRUE(openWasGreyed);
    EXPECT_TRUE(newWasChecked);
    EXPECT_FALSE(file_->getItem(1)->isEnabled());
    EXPECT_TRUE(file_->getItem(0)->isChecked());
    // The manual item was not asked and keeps its state; the Window menu is never asked.
    EXPECT_EQ(target_.queried, (std::vector<int32_t>{7, 8}));
    EXPECT_FALSE(close->isEnabled());
    EXPECT_EQ(target_.commands, (std::vector<MenuTarget::Command>{{7, file_->getItem(0)}}));
}

TEST_F(MenuTest, APopupAnswersTheIndexTheIdOrMinusOne)
{
    UMenu menu("Pop");
    menu.addItem("One", 1, &target_);
    menu.addItem("-");
    UMenuItem* three = menu.addItem("Three", 3, &target_);
    UPoint at(200, 200);
    struct Case {
        std::initializer_list<uint16_t> keys;
        int16_t returnIds;
        int32_t want;
    };
    const Case cases[] = {
        {{Vk::Escape}, 0, -1},
        {{Vk::Down, Vk::Down, Vk::Return}, 0, 2},
        {{Vk::Down, Vk::Down, Vk::Return}, 1, three->getMenuId()},
    };
    for (const Case& c : cases) {
        keys(c.keys);
        EXPECT_EQ(menu.track(at, 0, c.returnIds), c.want);
    }
    // Both choices sent the command; nothing is left queued for the frame.
    EXPECT_EQ(target_.commands, (std::vector<MenuTarget::Command>{{3, three}, {3, three}}));
    win::Message left;
    EXPECT_FALSE(win::peek_message(left, frame_, win::Msg::Command, win::Msg::Command, win::Pm::NoRemove));

    // A click on an entry chooses it.
    onIdle_ = [&](WinId) { win::script_click(soon(5), centreOf(WinId{}, menu.getHandle(), 0)); };
    EXPECT_EQ(menu.track(at, 0, 0), 0);
    EXPECT_EQ(target_.commands.back().tag, 1);
}

// A document window that can refuse to close.
class StubbornWindow : public UDocWindow {
public:
    StubbornWindow(const char* name, bool refuses) : UDocWindow(URect(10, 10, 200, 150), 0x10, name), refuses_(refuses) {}
    bool canClose() override { return !refuses_ && UDocWindow::canClose(); }

private:
    bool refuses_;
};

class WindowMenuTest : public MenuTest {
protected:
    // The texts of the window entries in menu order.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        UWindowMenu* menu = bar_->getWindowMenu();
        for (int32_t i = menu->getFixedCount(); i < menu->getItemCount(); ++i)
            out.push_back(menu->getItem(i)->getText().getText());
        return out;
    }
    UDocWindow* window(const char* name, UWindow* owner, bool refuses = false)
    {
        auto* w = new StubbornWindow(name, refuses);
        owner->addOwnedWindow(w);
        EXPECT_TRUE(win::pump_until_idle());
        return w;
    }
    void SetUp() override
    {
        MenuTest::SetUp();
        bar_ = frameBar();
    }
    UMenuBar* bar_ = nullptr;
};

TEST_F(WindowMenuTest, OwnedWindowsAreListedUnderTheirOwnersAndChosenOnesActivate)
{
    UWindowMenu* menu = bar_->getWindowMenu();
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_EQ(menu->getFixedCount(), 9);
    UDocWindow* song = window("Song", gDesktop);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_FALSE(greyed(bar_->getHandle(), uint32_t(menu->getMenuId())));
    UDocWindow* score = window("Score", song);
    window("Mixer", gDesktop);
    window("Keys", score);
    window("List", song);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Song", "  Score", "    Keys", "  List", "Mixer"}));
    score->setName("Notes");
    EXPECT_EQ(entries()[1], "  Notes");

    // Choosing an entry through the bar activates its window.
    UMenuItem* entry = menu->getItem(menu->getFixedCount());
    EXPECT_EQ(entry->getTarget(), song);
    EXPECT_EQ(entry->getTag(), UWindowMenu::kWindowEntry);
    ASSERT_NE(document_windows, song->getClassicWindow());
    EXPECT_TRUE(bar_->handleCommand(0, entry->getMenuId()));
    EXPECT_EQ(document_windows, song->getClassicWindow());

    // And by mouse: the Window menu's entry of Score.
    onIdle_ = [&](WinId) {
        win::script_click(soon(5), centreOf(WinId{}, menu->getHandle(), menu->getFixedCount() + 1));
    };
    click(centreOf(frame_, bar_->getHandle(), 1));
    EXPECT_EQ(document_windows, score->getClassicWindow());
}

TEST_F(WindowMenuTest, TheEleventhWindowWaitsAndMovesUpWhenAListedOneGoes)
{
    UWindowMenu* menu = bar_->getWindowMenu();
    std::vector<UDocWindow*> windows;
    for (int i = 0; i < 11; ++i)
        windows.push_back(window(("W" + std::to_string(i)).c_str(), gDesktop));
    EXPECT_EQ(menu->windowEntryCount(), 10);
    EXPECT_EQ(menu->getOverflow().count(), 1);
    EXPECT_EQ(menu->entryOf(windows[10]), nullptr);
    // Minimise All reaches the waiting window too.
    UMenuItem* minimizeAll = menu->findItemByTag(UWindowMenu::kMinimizeAll);
    EXPECT_TRUE(bar_->handleCommand(0, minimizeAll->getMenuId()));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_TRUE(windows[10]->isMinimized());
    EXPECT_TRUE(windows[0]->isMinimized());
    UMenuItem* restoreAll = menu->findItemByTag(UWindowMenu::kRestoreAll);
    EXPECT_TRUE(bar_->handleCommand(0, restoreAll->getMenuId()));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_FALSE(windows[10]->isMinimized());

    gDesktop->removeOwnedWindow(windows[3]);
    EXPECT_EQ(menu->getOverflow().count(), 0);
    EXPECT_NE(menu->entryOf(windows[10]), nullptr);
    EXPECT_EQ(menu->windowEntryCount(), 10);
    for (int i = 0; i < 11; ++i) {
        if (i != 3)
            gDesktop->removeOwnedWindow(windows[i]);
    }
    EXPECT_EQ(menu->windowEntryCount(), 0);
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_TRUE(greyed(bar_->getHandle(), uint32_t(menu->getMenuId())));
}

TEST_F(WindowMenuTest, CloseAllStepsOverAWindowThatRefuses)
{
    window("A", gDesktop);
    UDocWindow* stubborn = window("B", gDesktop, true);
    window("C", gDesktop);
    UMenuItem* closeAll = bar_->getWindowMenu()->findItemByTag(UWindowMenu::kCloseAll);
    EXPECT_TRUE(bar_->handleCommand(0, closeAll->getMenuId()));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(entries(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(bar_->getWindowMenu()->entryOf(stubborn)->getTarget(), stubborn);
}

TEST_F(WindowMenuTest, AModalLoopLocksTheBarAndGivesEveryEntryItsStateBack)
{
    window("Song", gDesktop);
    UMenuItem* open = file_->getItem(1);
    open->setEnabled(false);
    auto* dialog = new UDialog(URect(100, 100, 300, 200), 0x10, "Modal");
    std::vector<bool> during;
    // A message to the frame that looks at the bar while the loop runs and ends it.
    std::function<void()> probe = [&] {
        during = {greyed(file_->getHandle(), uint32_t(file_->getItem(0)->getMenuId())),
                  greyed(bar_->getWindowMenu()->getHandle(),
                         uint32_t(bar_->getWindowMenu()->findItemByTag(UWindowMenu::kCloseAll)->getMenuId()))};
        controller_->stopModal(0);
    };
    onIdle_ = nullptr;
    probe_ = &probe;
    win::post_message(frame_, kProbe, 0, 0);
    controller_->runModal(dialog);
    probe_ = nullptr;
    EXPECT_EQ(during, (std::vector<bool>{true, true}));
    EXPECT_FALSE(greyed(file_->getHandle(), uint32_t(file_->getItem(0)->getMenuId())));
    EXPECT_TRUE(greyed(file_->getHandle(), uint32_t(open->getMenuId())));
    dialog->release();
}

}  // namespace
}  // namespace controltest
