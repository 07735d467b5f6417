// The window list on the headless desktop: the windows it shows and follows, its commands in
// each mode, the modal dialog form, the start values of its defaults and the first look.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "framework/app/tree.h"
#include "framework/app/tree_selection.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/app/window_list_browser.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/message.h"
#include "framework/core/messenger.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/values/string_list_value.h"
#include "framework/ui/windows/dialog.h"
#include "platform/win/tests/fixture.h"

namespace {

namespace Vk = plat::win::Vk;

// Each list keeps window names in call order, repeats included. The tests browse the open windows,
// click rows and press command buttons, then compare these lists, so both the order and the number
// of calls count. They outlive a single test, which is why SetUp empties them.
std::vector<std::string> gActivated;
std::vector<std::string> gClosed;

// A top-level window (or one owned by another) that notes its activations and, as the window
// layer does, goes away when it closes.
class ListedWindow : public UDialog {
public:
    // The window shows itself here, so it is already on screen when open hands it to its owner.
    ListedWindow(const char* title, int32_t x)
        : UDialog(URect(x, 330, x + 60, 380), int(kMinimizeBox | kCaption | kCaptionSysMenu), title)
    {
        show();
    }
    CmObject* clone() const override { return nullptr; }
    void activate() override
    {
        // Noted on entry, before the base class acts, so one call gives one entry whatever the
        // base does with it.
        gActivated.push_back(getName().getText());
        UDialog::activate();
    }
    void close() override
    {
        // The name is read before release, which may destroy the window. Closing gives up the
        // reference from creation, so a test must not use or release a window once a command has
        // closed it.
        UDialog::close();
        gClosed.push_back(getName().getText());
        release();
    }
};

class WindowListTest : public controltest::ControlWindowTest {
protected:
    void SetUp() override
    {
        controltest::ControlWindowTest::SetUp();
        gActivated.clear();
        gClosed.clear();
    }
    void TearDown() override
    {
        // The view leaves the host before its reference is dropped, and both happen before the
        // base TearDown. A test that disposes of the view itself must set view_ to null, or it
        // would be released a second time here.
        if (view_ != nullptr)
            host_->removeSubview(view_), view_->release();
        controltest::ControlWindowTest::TearDown();
    }
    // A window owned by the owner, or a top-level window of the desktop.
    ListedWindow* open(const char* title, UWindow* owner = nullptr)
    {
        // Each window is 60 wide and starts 70 further right, so none overlap: the third spans 160
        // to 220. The count runs on through the whole test, even after earlier windows are gone.
        auto* window = new ListedWindow(title, 20 + 70 * int32_t(opened_++));
        (owner != nullptr ? owner : gDesktop)->addOwnedWindow(window);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return window;
    }
    GWindowsBrowserView* browse()
    {
        // The view fills the host. Calling this again without first disposing of the old view
        // would lose the pointer that TearDown needs.
        view_ = add(new GWindowsBrowserView(host_->getLocalBounds()));
        return view_;
    }
    GTreeViewer* viewer() const { return view_->getTreeView()->getTreeViewer(); }
    // The rows, each name indented by its depth.
    std::vector<std::string> rows() const
    {
        // The row count is never asked for: the loop ends at the first index findRow rejects.
        // Top-level windows have depth 1 and get no indent, and an owned one at depth 2 gets one
        // space, as in " Effect". A depth of 0 would wrap around in the size_t subtraction.
        std::vector<std::string> out;
        for (int32_t i = 0;; ++i) {
            GTreeRow row(i);
            if (!viewer()->findRow(row))
                return out;
            out.push_back(std::string(size_t(row.depth) - 1, ' ') + viewer()->getTree()->nameOf(row.entry));
        }
    }
    void clickRow(int32_t index, std::initializer_list<uint16_t> keys = {})
    {
        // The keys go down before the click and come up after it, so the click is seen with them
        // held. A failed ASSERT leaves only this helper, and the calling test runs on.
        const uint32_t at = soon(5);
        for (uint16_t vk : keys)
            plat::win::script_key(at, vk, true);
        click(screenOf(viewer(), 60, viewer()->rowTop(index) + 9));
        for (uint16_t vk : keys)
            plat::win::script_key(soon(1), vk, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    void press(int32_t tag)
    {
        // Only direct subviews of the browser view are searched, and the first control whose value
        // carries the tag is clicked. A missing button fails the test without stopping it.
        for (UView* v = view_->getFirstSubview(); v != nullptr; v = view_->subviewAfter(v)) {
            auto* control = dynamic_cast<UControl*>(v);
            if (control != nullptr && control->getValue()->getTag() == tag) {
                click(screenOf(control, 10, 5));
                return;
            }
        }
        ADD_FAILURE() << "no button " << tag;
    }
    void setMode(int32_t mode) { view_->getModeValue()->setValue(mode); }
    size_t selectedCount() const { return size_t(viewer()->getTreeSelection()->entries().count()); }

    GWindowsBrowserView* view_ = nullptr;
    int opened_ = 0;
};

TEST_F(WindowListTest, ListsTheWindowsWithTheirOwnedOnesAndFollowsWindowsOpenedAndClosed)
{
    ListedWindow* song = open("Song");
    ListedWindow* mixer = open("Mixer");
    open("Effect", mixer);
    browse();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song", "Mixer", " Effect"}));
    EXPECT_EQ(view_->getInformer()->tree()->root()->object(), gDesktop);

    // A row is selected first, so that the later count of 0 shows a real clearing.
    clickRow(0);
    EXPECT_EQ(selectedCount(), 1u);
    open("Score");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song", "Mixer", " Effect", "Score"}));
    EXPECT_EQ(selectedCount(), 0u) << "a desktop change clears the selection";

    mixer->release();  // its owned window goes with it
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song", "Score"}));
    // The test announces the rename itself through the desktop, and the rows must show the new
    // name without a message pump in between.
    song->setName("Song 2");
    gDesktop->changed(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song 2", "Score"}));
}

// Mixer is always the selected window, with Effect owned by it and Song unrelated. Selected mode
// minimises Mixer alone, cascaded adds Effect, and all takes Song too.
TEST_F(WindowListTest, MinimizeAndRestoreActOnTheSelectionTheirOwnedWindowsOrAll)
{
    struct Case {
        int32_t mode;
        bool ownedFollow;  // the owned window of the selected one is minimised too
        bool otherToo;     // the window not selected is minimised too
    };
    for (const Case& c : {Case{GWindowsBrowserView::kSelected, false, false},
                          Case{GWindowsBrowserView::kCascaded, true, false},
                          Case{GWindowsBrowserView::kAll, true, true}}) {
        SCOPED_TRACE(c.mode);
        ListedWindow* mixer = open("Mixer");
        ListedWindow* effect = open("Effect", mixer);
        ListedWindow* song = open("Song");
        browse();
        clickRow(0);
        setMode(c.mode);
        press(GWindowsBrowserView::kMinimize);
        EXPECT_TRUE(mixer->isMinimized());
        EXPECT_EQ(effect->isMinimized(), c.ownedFollow);
        EXPECT_EQ(song->isMinimized(), c.otherToo);
        EXPECT_FALSE(owned_windows_follow()) << "the switch is put back";
        // Minimised windows stay in the list.
        EXPECT_EQ(rows().size(), 3u);

        // Mixer is selected again, so restoring does not depend on what minimising did to the
        // selection.
        clickRow(0);
        press(GWindowsBrowserView::kRestore);
        EXPECT_FALSE(mixer->isMinimized());
        EXPECT_FALSE(effect->isMinimized());
        EXPECT_FALSE(song->isMinimized());
        // Each round must leave an empty desktop, since the next one expects its new Mixer at row
        // 0. Releasing Mixer takes Effect along, and the null lets browse and TearDown start
        // clean.
        host_->removeSubview(view_), view_->release(), view_ = nullptr;
        mixer->release();
        song->release();
    }
}

// No row is clicked and the mode stays at its start value.
TEST_F(WindowListTest, WithNothingSelectedTheCommandsDoNothing)
{
    ListedWindow* song = open("Song");
    browse();
    for (int32_t tag : {GWindowsBrowserView::kMinimize, GWindowsBrowserView::kActivate,
                        GWindowsBrowserView::kCloseWindows})
        press(tag);
    EXPECT_FALSE(song->isMinimized());
    EXPECT_TRUE(gActivated.empty());
    EXPECT_TRUE(gClosed.empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song"}));
}

TEST_F(WindowListTest, ActivateTakesTheFirstInSelectionOrderAndRestoresAllSelected)
{
    ListedWindow* song = open("Song");
    ListedWindow* mixer = open("Mixer");
    ListedWindow* score = open("Score");
    browse();
    // All three start minimised, so a restored window can be told from an untouched one.
    for (ListedWindow* w : {song, mixer, score})
        w->minimize(true);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Score is clicked before Song although it is listed last. Activating Score therefore proves
    // selection order, as list order would give Song. Song is restored but must not appear in
    // gActivated.
    clickRow(2);
    clickRow(0, {Vk::Control});
    ASSERT_EQ(selectedCount(), 2u);
    press(GWindowsBrowserView::kActivate);
    EXPECT_EQ(gActivated, (std::vector<std::string>{"Score"}));
    EXPECT_FALSE(score->isMinimized());
    EXPECT_FALSE(song->isMinimized());
    EXPECT_TRUE(mixer->isMinimized()) << "not selected";
}

TEST_F(WindowListTest, CloseWindowsClosesTheSelectedOrEveryWindowOfTheDesktop)
{
    open("Song");
    ListedWindow* mixer = open("Mixer");
    open("Effect", mixer);
    open("Score");
    browse();
    clickRow(1);
    press(GWindowsBrowserView::kCloseWindows);
    EXPECT_EQ(gClosed, (std::vector<std::string>{"Effect", "Mixer"})) << "owned windows are asked first";
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song", "Score"}));

    setMode(GWindowsBrowserView::kAll);
    press(GWindowsBrowserView::kCloseWindows);
    // The list still holds the two names from the first press, so only Song and Score are new.
    // Mixer's row was the selected one before, and all mode needs no selection.
    EXPECT_EQ(gClosed, (std::vector<std::string>{"Effect", "Mixer", "Song", "Score"}));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(allow_window_close()) << "the close override is put back";
}

// What a modal run of the dialog form shows and does; the steps run from posted messages
// once the run has shown the dialog.
class DialogStep : public CmObject {
public:
    // Any message runs the step. The tests keep this object and the locals it captures on the
    // stack, which works because runModal returns before they go out of scope.
    explicit DialogStep(std::function<void()> step) : step_(std::move(step)) {}
    CmObject* clone() const override { return nullptr; }
    int32_t handleMessage(FMessage&) override
    {
        step_();
        return 1;
    }

private:
    std::function<void()> step_;
};

TEST_F(WindowListTest, TheDialogClosesWindowsWhileBusyAndADoubleClickActivatesAfterTheRun)
{
    open("Song");
    open("Mixer");
    open("Score");
    auto* dialog = new GWindowsBrowserDialog();
    ASSERT_NE(dialog->getHWND(), plat::win::WinId{});
    EXPECT_STREQ(dialog->getName().getText(), "Windows");
    GWindowsBrowserView* view = windows_browser_view_of(dialog);
    ASSERT_NE(view, nullptr);
    view_ = nullptr;
    GTreeViewer* v = view->getTreeView()->getTreeViewer();
    std::vector<std::string> seen;
    // All the input is scripted at once with rising times: the row at 5, the button at 700, the
    // double click at 1400 and 1430. Score is still at row 2 when its position is computed, so row
    // 1 is used, where it will be once Mixer has closed.
    DialogStep step([&] {
        EXPECT_TRUE(the_controller->inModalLoop());
        // Close Mixer from the list, although a modal run makes the program busy; presses
        // further apart than the double-click time.
        plat::win::script_click(soon(5), screenOf(v, 60, v->rowTop(1) + 9));
        for (UView* b = view->getFirstSubview(); b != nullptr; b = view->subviewAfter(b))
            if (auto* c = dynamic_cast<UControl*>(b); c != nullptr && c->getValue()->getTag() == 1002)
                plat::win::script_click(soon(700), screenOf(c, 10, 5));
        // Then a double click on Score, the second row now.
        const plat::win::Point score = screenOf(v, 60, v->rowTop(1) + 9);
        plat::win::script_click(soon(1400), score);
        plat::win::script_click(soon(1430), score);
    });
    // Posted before the run, because runModal does not return until the dialog has ended.
    FMessenger::post(&step, new FMessage("Step"));
    dialog->runModal();
    EXPECT_EQ(gClosed, (std::vector<std::string>{"Mixer"}));
    // The activation comes only after the run, so pending input and posted messages are worked off
    // before the check.
    ASSERT_TRUE(plat::win::pump_until_idle());
    FMessenger::deliverPosted();
    EXPECT_EQ(gActivated, (std::vector<std::string>{"Score"}));
    dialog->release();
}

TEST_F(WindowListTest, EscClosesTheDialogWithoutActivating)
{
    open("Song");
    auto* dialog = new GWindowsBrowserDialog();
    GTreeViewer* v = windows_browser_view_of(dialog)->getTreeView()->getTreeViewer();
    GTreeRow row(0);
    ASSERT_TRUE(v->findRow(row));
    // With Song selected, a missing activation is due to Esc and not to an empty selection.
    v->selectEntry(row.entry, false);
    // Esc through the key passes, the selected list having the focus.
    DialogStep step([&] {
        the_controller->focusWindowOf(v);
        the_controller->dispatchKeyDown(UKeyStroke(0, 6, 0));  // Esc
    });
    FMessenger::post(&step, new FMessage("Step"));
    dialog->runModal();
    // Anything still posted is delivered first, or a late activation would slip past the empty
    // checks.
    ASSERT_TRUE(plat::win::pump_until_idle());
    FMessenger::deliverPosted();
    EXPECT_TRUE(gActivated.empty());
    EXPECT_TRUE(gClosed.empty());
    dialog->release();
}

TEST_F(WindowListTest, StartValuesOfTheDefaultsAndTheFirstLook)
{
    // The initialisers run before the group is read, as the start values are expected from them.
    ASSERT_TRUE(FInitializer::runAll());
    FDefaults* group = gDefaultPool->getGroup("GWindowsBrowser", 0);
    EXPECT_EQ(group->getInt("Width"), 350);
    EXPECT_EQ(group->getInt("Height"), 350);
    EXPECT_EQ(group->getInt("XPos"), -1);
    EXPECT_EQ(group->getInt("YPos"), -1);

    ListedWindow* mixer = open("Mixer");
    open("Effect", mixer);
    open("Song");
    browse();
    // Row 1 is Effect, so the picture holds a selected, indented row between two top-level ones.
    clickRow(1);
    // The compared area is the view alone, in screen coordinates: its origin plus its width and
    // height.
    const plat::win::Point o = screenOf(view_, 0, 0);
    wintest::expect_golden({o.x, o.y, o.x + view_->getWidth(), o.y + view_->getHeight()}, "window_list.png");
}

}  // namespace
