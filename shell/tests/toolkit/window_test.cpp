// Toolkit windows over the shell's classic layer: document windows and panels made, placed,
// shown, minimised, maximised, moved, sized, arranged and closed; owned windows; focus views;
// window messages; painting and tool tips.

#include <algorithm>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/windows/window_proc.h"
#include "framework/ui/tests/view_test_support.h"
#include "platform/gfx/gfx.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/tooltip.h"
#include "platform/win/input/focus.h"
#include "platform/win/menus/menu.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/windows/window_pos.h"
#include "shell/start/pending_services.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace toolkittest {

using WindowTest = ToolkitTest;

// A document window of its own class that logs what happens to it and may refuse to close.
class TestDocWindow : public UDocWindow {
    CM_DECLARE_CLASS(TestDocWindow, UDocWindow)
public:
    TestDocWindow() = default;
    // The log and the flag are borrowed, not owned, and the destructor writes to both. A window
    // can outlive the test body that made it, so the tests pass log_ and flags_ from the fixture
    // and not locals. Null is accepted for either and switches that report off.
    TestDocWindow(const URect& frame, int style, const char* name, std::vector<std::string>* log,
                  bool* destroyed = nullptr)
        : UDocWindow(frame, style, name), log_(log), destroyed_(destroyed)
    {
    }
    // A copy takes over both pointers, so it writes to the same log, and its destruction sets the
    // same flag as the original's would.
    TestDocWindow(const TestDocWindow& other) = default;
    ~TestDocWindow() override
    {
        // The name can still be read here, because the base part of the object is destroyed after
        // this body has run.
        note("destroyed");
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    // Accepting means asking the base class, so its own grounds for refusing, such as a running
    // modal loop, still apply when refuse is false.
    bool canClose() override { return refuse ? false : UDocWindow::canClose(); }
    void close() override
    {
        // Noted before the base class acts, so the entry comes ahead of whatever the close sets
        // off, for example "A close" ahead of "A lost" and "A destroyed".
        note("close");
        UDocWindow::close();
    }
    bool setHilited(bool hilited) override
    {
        note(hilited ? "hilite" : "unhilite");
        return UDocWindow::setHilited(hilited);
    }
    // The two focus notes replace the base class's handling, unlike setHilited and activated,
    // which pass the call on after noting it.
    void focusGained() override { note("gained"); }
    void focusLost() override { note("lost"); }
    bool activated() override
    {
        note("activated");
        return UDocWindow::activated();
    }
    bool keyDown(const UKeyStroke& key) override
    {
        // The three values are written as decimal numbers: character 65, code 0 and modifiers 2 in
        // window "A" give the entry "A keyDown 65 0 2". The base class is not asked, so takesKeys
        // alone decides the answer.
        note("keyDown " + std::to_string(int(key.character)) + " " + std::to_string(int(key.code)) + " " +
             std::to_string(int(key.modifiers)));
        return takesKeys;
    }
    bool keyUp(const UKeyStroke& key) override
    {
        note("keyUp " + std::to_string(int(key.character)) + " " + std::to_string(int(key.code)) + " " +
             std::to_string(int(key.modifiers)));
        return takesKeys;
    }

    // Set by a test to make canClose refuse; it is read at each call, so a test can change its
    // mind between two close attempts on the same window.
    bool refuse = false;
    bool takesKeys = false;

private:
    // Each entry starts with the window's current name, which lets several windows share one log
    // and still be told apart: "lost" from window A becomes "A lost". A rename changes the prefix
    // of later entries.
    void note(const std::string& what)
    {
        if (log_ != nullptr)
            log_->push_back(std::string(getName().getText()) + " " + what);
    }
    std::vector<std::string>* log_ = nullptr;
    bool* destroyed_ = nullptr;
};

CM_DEFINE_CLASS(TestDocWindow, 0);

// A "MenuItem" of a menu command.
class TestMenuItem : public FShared, public UMenuItemLink {
public:
    // The target is kept as a plain pointer. The tests put these items on the stack and declare
    // each one before the message that carries it, so the message is destroyed first and does not
    // outlast its item.
    TestMenuItem(int32_t tag, CmObject* target) : tag_(tag), target_(target) {}
    int32_t menuTag() const override { return tag_; }
    CmObject* menuTarget() const override { return target_; }

private:
    int32_t tag_;
    CmObject* target_;
};

namespace {

// The whole entry has to match, window name included. It tells whether an entry occurred, not how
// often or in what order; tests that depend on those compare or count the log itself.
bool contains(const std::vector<std::string>& log, const std::string& entry)
{
    for (const std::string& e : log) {
        if (e == entry)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(WindowTest, DocumentWindowWithEmptyFrameIsPlacedAt50And50Hidden)
{
    auto* w = new UDocWindow(URect(), UWindow::kResizable | UWindow::kCaptionSysMenu, "Doc");
    ChildWindow* record = record_of(w);
    ASSERT_NE(record, nullptr);
    // The open event answered the frame 50,50,500,400: place and size + 1.
    EXPECT_EQ(record->x, 50);
    EXPECT_EQ(record->y, 50);
    // The frame's last column and row belong to the window, so the width is 500 - 50 + 1 = 451 and
    // the height 400 - 50 + 1 = 351.
    EXPECT_EQ(record->width, 451);
    EXPECT_EQ(record->height, 351);
    EXPECT_EQ(record->kind, ChildWindow::kToolkitDocument);
    EXPECT_EQ(object_from_args(record->args), w);
    EXPECT_EQ(w->getHWND(), record->window);
    // Bounds: the client area measured from the outer corner.
    const Rect client = plat::win::client_rect(w->getHWND());
    // The outer corner lies above and to the left of the client area, so in client coordinates it
    // is zero or negative. Negating it gives the client area's offset inside the window: a corner
    // at -4,-23 would make the bounds start at 4,23.
    const Point corner = plat::win::screen_to_client(
        w->getHWND(), {plat::win::window_rect(w->getHWND()).left, plat::win::window_rect(w->getHWND()).top});
    EXPECT_EQ(w->getBounds(), URect(-corner.x, -corner.y, -corner.x + client.width(), -corner.y + client.height()));
    EXPECT_EQ(gDesktop->getFrontDocWindow(), w);
    URect limits;
    w->getSizeLimits(limits);
    // A limits rectangle is not a place: left and top hold the smallest width and height, right
    // and bottom the largest. A new window may thus be 80 by 20 at the least and 2000 by 2000 at
    // the most.
    EXPECT_EQ(limits, URect(80, 20, 2000, 2000));
    // Invisible until shown: the layer keeps a new toolkit window far outside the document
    // area; showing goes through the layer, which puts it at its place.
    EXPECT_FALSE(w->isShown());
    const Rect area = plat::win::client_rect(client_);
    // A new window's system place is checked to be beyond both the right and the bottom edge of
    // the document area, although its record already says 50,50. The two agree only after show.
    EXPECT_GE(place(w->getHWND()).left, area.right);
    EXPECT_GE(place(w->getHWND()).top, area.bottom);
    w->show();
    EXPECT_TRUE(w->isShown());
    EXPECT_TRUE(plat::win::is_visible(w->getHWND()));
    EXPECT_EQ(place(w->getHWND()).left, 50);
    EXPECT_EQ(place(w->getHWND()).top, 50);
    EXPECT_EQ(w->getFrame().left, 50);
    EXPECT_EQ(w->getFrame().top, 50);
    w->hide();
    EXPECT_FALSE(w->isShown());
    // One record, the front of the shell's document windows, found by its system window.
    EXPECT_EQ(live_records(), 1u);
    EXPECT_EQ(document_windows, record);
    EXPECT_EQ(find_window(w->getHWND()), record);
}

TEST_F(WindowTest, StyleWordBecomesTheClassicStyleBits)
{
    struct Case {
        int style;
        int16_t classic;
    };
    // One row for each of the seven low style bits, then a row of bits that have no classic
    // counterpart and must add nothing, then the seven together: 0x20 + 0x8 + 0x4 + 0x80 + 0x2 +
    // 0x10 + 0x1 = 0xBF.
    const Case cases[] = {
        {0x1, 0x20}, {0x2, 0x8}, {0x4, 0x4}, {0x8, 0x80}, {0x10, 0x2}, {0x20, 0x10}, {0x40, 0x1},
        {0x80 | 0x100 | 0x400, 0}, {0x7F, 0xBF},
    };
    for (const Case& c : cases) {
        auto* w = new UDocWindow(URect(10, 10, 200, 150), c.style, "S");
        ChildWindow* record = record_of(w);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->style, c.classic) << std::hex << c.style;
        // The close is posted by the layer, so the queue is run before the next round; otherwise
        // the window of this case would still be there when the next one is made.
        w->close();
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
}

TEST_F(WindowTest, DocumentPlaneOrderFollowsCreationAndActivation)
{
    std::vector<std::string>& log = log_;
    auto* a = new TestDocWindow(URect(0, 0, 200, 150), 0, "A", &log);
    auto* b = new TestDocWindow(URect(20, 20, 220, 170), 0, "B", &log);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), b);
    // The plane lists its windows front to back, so the newest window is the front one and the
    // oldest the last subview.
    EXPECT_EQ(gDesktop->getDocumentPlane()->getLastSubview(), a);
    // The layer tells A of its deactivation when B's system window becomes the active one;
    // then the desktop takes A's highlight and focus for B. (B's own focus calls while it is
    // being made reach the base class.)
    EXPECT_EQ(log, (std::vector<std::string>{"A lost", "A unhilite", "A lost"}));
    // The classic layer's activate event brings A to the front of its plane.
    log.clear();
    // The handler is called directly with the record of A and event 2. The log must then hold A's
    // focus call and nothing else; B reports neither a loss of focus nor a change of highlight at
    // this step.
    doc_window_event_handler(record_of(a), 2);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), a);
    EXPECT_EQ(log, (std::vector<std::string>{"A gained"}));
    // Destroying the front window gives the next one its highlight back.
    const WinId aWindow = a->getHWND();
    // The first close notes "A close" too, but the log is cleared straight after it. The "A close"
    // expected below is therefore a second call, made while the posted close is delivered.
    a->close();
    log.clear();
    deliver_posted_close(aWindow);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), b);
    // The posted close (argument 256) closes the window for good; once it is gone the desktop
    // gives B its highlight and focus, and the layer then activates B, its new front window.
    EXPECT_EQ(log, (std::vector<std::string>{"A close", "A lost", "A destroyed", "B hilite", "B gained",
                                             "B gained"}));
    // Activation of a window already in front leaves the plane alone.
    log.clear();
    EXPECT_TRUE(b->activated());
    EXPECT_EQ(gDesktop->getFrontDocWindow(), b);
}

TEST_F(WindowTest, MinimiseWithoutMinimiseBoxHidesAndRecordsIt)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), UWindow::kCaption, "M");
    w->show();
    // With only a caption there is no minimised form for the system window to take, so the window
    // is hidden and the minimised state is kept in the object. Restoring has to undo both.
    w->minimize(true);
    EXPECT_FALSE(w->isShown());
    EXPECT_TRUE(w->isMinimized());
    EXPECT_FALSE(plat::win::is_visible(w->getHWND()));
    w->minimize(false);
    EXPECT_TRUE(w->isShown());
    EXPECT_FALSE(w->isMinimized());
    // With a minimise box the system window is minimised instead.
    auto* boxed = new UDocWindow(URect(0, 0, 200, 150), UWindow::kMinimizeBox | UWindow::kCaptionSysMenu, "B");
    boxed->show();
    boxed->minimize(true);
    // The minimised system window still counts as shown, unlike the window without the box above,
    // which is hidden. Code that asks isShown gets a different answer for the two kinds.
    EXPECT_TRUE(plat::win::is_iconic(boxed->getHWND()));
    EXPECT_TRUE(boxed->isShown());
}

TEST_F(WindowTest, MinimisedStateCarriesOwnedWindowsAlongAsTheRulesSay)
{
    auto* owner = new UDocWindow(URect(0, 0, 200, 150), 0, "O");
    auto* plain = new UDocWindow(URect(0, 0, 200, 150), 0, "P");
    auto* boxed = new UDocWindow(URect(0, 0, 200, 150), UWindow::kMinimizeBox, "B");
    for (UWindow* w : {owner, plain, boxed})
        w->show();
    owner->addOwnedWindow(plain);
    owner->addOwnedWindow(boxed);
    // The bit is set on its own, without maximising the system window, so that the next step can
    // show minimising clear it. The end of the test checks the opposite direction: the two states
    // exclude each other.
    owner->setMaximizedBit(true);
    // Without the switch, minimising leaves owned windows alone.
    EXPECT_TRUE(owner->setMinimizedState(true));
    EXPECT_TRUE(owner->isMinimized());
    EXPECT_FALSE(owner->isMaximized());
    EXPECT_TRUE(plain->isShown());
    // Restoring restores the owned windows without a minimise box.
    plain->minimize(true);
    owner->setMinimizedState(false);
    EXPECT_TRUE(plain->isShown());
    EXPECT_FALSE(plain->isMinimized());
    // With the switch every owned window follows.
    set_owned_windows_follow(true);
    owner->setMinimizedState(true);
    // The two owned windows follow in different ways: the one without a minimise box is hidden,
    // the one with it becomes an icon, just as when minimize is called on them directly.
    EXPECT_FALSE(plain->isShown());
    EXPECT_TRUE(plat::win::is_iconic(boxed->getHWND()));
    owner->setMaximizedState(true);
    EXPECT_TRUE(owner->isMaximized());
    EXPECT_FALSE(owner->isMinimized());
}

TEST_F(WindowTest, MoveToAndClientSizeOfAMaximisedWindowChangeOnlyTheRestoredPlace)
{
    auto* w = new UDocWindow(URect(10, 10, 300, 200), UWindow::kMaximizeBox | UWindow::kResizable, "Z");
    w->show();
    // The first paint gives the layer the window's size limits (until then the layer's own
    // smallest size holds).
    ASSERT_TRUE(plat::win::pump_until_idle());
    plat::win::Placement before;
    ASSERT_TRUE(plat::win::get_placement(w->getHWND(), &before));
    w->maximize(true);
    ASSERT_TRUE(plat::win::is_zoomed(w->getHWND()));
    const Rect zoomed = plat::win::window_rect(w->getHWND());
    w->moveTo(UPoint(40, 60));
    plat::win::Placement after;
    ASSERT_TRUE(plat::win::get_placement(w->getHWND(), &after));
    // Moving changes the corner and keeps the restored size, so the right edge is 40 plus the old
    // width and the bottom edge 60 plus the old height. The zoomed rectangle on the screen must
    // not change.
    EXPECT_EQ(after.normal, (Rect{40, 60, 40 + before.normal.width(), 60 + before.normal.height()}));
    EXPECT_EQ(plat::win::window_rect(w->getHWND()), zoomed);
    w->setClientSize(UPoint(150, 90));
    ASSERT_TRUE(plat::win::get_placement(w->getHWND(), &after));
    // While maximised, the size asked for is used as the restored rectangle's own width and
    // height, with nothing added for the window's border: 40 + 150 = 190 and 60 + 90 = 150.
    EXPECT_EQ(after.normal, (Rect{40, 60, 190, 150}));
    // Restored, the window moves and sizes itself.
    w->maximize(false);
    w->moveTo(UPoint(5, 7));
    EXPECT_EQ(place(w->getHWND()).left, 5);
    EXPECT_EQ(place(w->getHWND()).top, 7);
    EXPECT_EQ(w->getFrame().left, 5);
    w->setClientSize(UPoint(220, 130));
    // Once restored, the same call is exact for the client area instead: it measures 220 by 130
    // whatever the border around it takes.
    EXPECT_EQ(plat::win::client_rect(w->getHWND()), (Rect{0, 0, 220, 130}));
    UPoint size;
    w->getClientSize(size);
    EXPECT_EQ(size, UPoint(220, 130));
    UPoint position;
    w->getPosition(position);
    EXPECT_EQ(position, UPoint(5, 7));
}

TEST_F(WindowTest, OperationsWithoutSystemWindowDoNothing)
{
    // The layer has to be taken out before the window is made, because the constructor is what
    // asks it for a system window. With no layer the object exists but has no handle.
    install_classic_layer(false);
    auto* w = new UDocWindow(URect(0, 0, 100, 100), UWindow::kMinimizeBox, "N");
    EXPECT_FALSE(w->getHWND());
    EXPECT_FALSE(w->invalidate(URect(0, 0, 10, 10)));
    EXPECT_FALSE(w->validate(URect(0, 0, 10, 10)));
    EXPECT_FALSE(w->setHilited(true));
    EXPECT_FALSE(w->drawContent(URect(0, 0, 10, 10)));
    w->moveTo(UPoint(30, 30));
    w->setClientSize(UPoint(30, 30));
    w->minimize(true);
    w->maximize(true);
    EXPECT_FALSE(w->paint(false));
    // The frame and the minimised state are checked as well as the return values: a call that
    // cannot reach a system window must not leave the object claiming a change that did not
    // happen.
    EXPECT_EQ(w->getFrame(), URect(0, 0, 100, 100));
    EXPECT_FALSE(w->isMinimized());
    // No system window means that no close will ever arrive to release the object, so the test
    // releases it itself. The layer is then put back, ahead of whatever the fixture does next.
    w->release();
    install_classic_layer(true);
}

TEST_F(WindowTest, FocusViewIsForgottenOnceItLeavesTheWindow)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "F");
    auto* group = new UView(URect(0, 0, 100, 100), "group");
    auto* field = new UView(URect(10, 10, 50, 30), "field");
    w->addSubview(group);
    group->addSubview(field);
    w->setFocusView(field);
    EXPECT_EQ(w->getFocusView(), field);
    group->removeSubview(field);
    EXPECT_EQ(w->getFocusView(), nullptr);
    // Attaching the same view again tells two designs apart. If the window kept the pointer and
    // merely checked membership at each read, the field would come back as the focus view here.
    group->addSubview(field);
    EXPECT_EQ(w->getFocusView(), nullptr);  // forgotten, not found again
}

TEST_F(WindowTest, RequestCloseStopsAtTheFirstRefusingOwnedWindow)
{
    std::vector<std::string>& log = log_;
    bool& firstGone = flags_[1];
    auto* owner = new TestDocWindow(URect(0, 0, 200, 150), 0, "Owner", &log);
    auto* first = new TestDocWindow(URect(0, 0, 200, 150), 0, "First", &log, &firstGone);
    auto* second = new TestDocWindow(URect(0, 0, 200, 150), 0, "Second", &log);
    owner->addOwnedWindow(first);
    owner->addOwnedWindow(second);
    // The second window refuses while the first agrees, so the request gets part of the way: the
    // first is closed, the second stops it, and the owner's own close is not reached.
    second->refuse = true;
    log.clear();
    EXPECT_FALSE(owner->requestClose());
    EXPECT_TRUE(contains(log, "First close"));
    EXPECT_FALSE(contains(log, "Owner close"));
    // The first one's posted close arrives and the classic layer lets it go.
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Closing is not undone when a later window refuses. The first window was only waiting for its
    // posted message, and after the queue has run it is gone and the owner is left with one owned
    // window.
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(owner->getOwnedWindows().count(), 1);
    EXPECT_FALSE(owner->requestClose());
    second->refuse = false;
    EXPECT_TRUE(owner->requestClose());
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(gDesktop->countWindows(), 0);
    EXPECT_EQ(live_records(), 0u);
}

TEST_F(WindowTest, RefusedUserCloseKeepsTheWindowBound)
{
    std::vector<std::string>& log = log_;
    auto* w = new TestDocWindow(URect(0, 0, 200, 150), 0, "Stay", &log);
    w->show();
    w->refuse = true;
    const WinId hwnd = w->getHWND();
    // The user's close: the system menu's Close command.
    plat::win::send_message(hwnd, plat::win::Msg::SysCommand, plat::win::Sc::Close, 0);
    // A refusal must leave both links intact: the object's handle and its classic record. Losing
    // either would leave a visible window that the toolkit can no longer reach.
    EXPECT_EQ(w->getHWND(), hwnd);
    EXPECT_NE(w->getClassicWindow(), nullptr);
    EXPECT_TRUE(plat::win::is_window(hwnd));
    // Accepted, the layer closes it and releases the object.
    w->refuse = false;
    plat::win::send_message(hwnd, plat::win::Msg::SysCommand, plat::win::Sc::Close, 0);
    // The command is sent, not posted, and the window is gone when the call returns, so no queue
    // run is needed here. The object is gone with it, so only the saved handle and the log may be
    // used from now on.
    EXPECT_FALSE(plat::win::is_window(hwnd));
    EXPECT_TRUE(contains(log, "Stay destroyed"));
}

TEST_F(WindowTest, CanCloseRefusesDuringAModalLoopUnlessAllowed)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "C");
    auto* modal = new UDocWindow(URect(0, 0, 100, 100), 0, "Modal");
    bool during = true;
    bool allowed = false;
    const WinId helper = top("Helper", 0, 0, 50, 50, plat::win::Style::Popup);
    constexpr uint32_t kCheck = 0x8000 + 9;
    // The message waits in the queue until runModal starts to take messages, which is how the
    // check gets to run inside the loop. The handler may be set after posting, as nothing is
    // dispatched in between.
    plat::win::post_message(helper, kCheck, 0, 0);
    on(helper, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        // An empty result means the message was not handled here and takes its normal course; a
        // value ends the handling with that value as the answer.
        if (msg != kCheck)
            return std::nullopt;
        during = w->canClose();
        set_allow_window_close(true);
        allowed = w->canClose();
        set_allow_window_close(false);
        // The number given to stopModal is what runModal returns, so the 5 expected below also
        // shows that the loop ended through this handler and not for some other reason.
        the_controller->stopModal(5);
        return 0;
    });
    EXPECT_EQ(the_controller->runModal(modal), 5);
    EXPECT_FALSE(during);
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(w->canClose());
}

TEST_F(WindowTest, AWindowClosedDuringAModalLoopIsNotGivenTheFocusBackAfterIt)
{
    std::vector<std::string>& log = log_;
    bool& gone = flags_[0];
    auto* front = new TestDocWindow(URect(0, 0, 200, 150), 0, "Front", &log, &gone);
    auto* modal = new UPanel(URect(0, 0, 100, 50), 242, "Modal");
    const WinId helper = top("Helper", 0, 0, 50, 50, plat::win::Style::Popup);
    constexpr uint32_t kClose = 0x8000 + 9;
    constexpr uint32_t kStop = 0x8000 + 10;
    // The work is split over two messages because requestClose only posts the close. The stop is
    // posted after it, so the queue delivers the close first and the window is destroyed while the
    // loop is still running.
    on(helper, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == kClose) {
            // canClose refuses during a modal loop, so the switch has to be on for the request to
            // succeed. It is turned off again at once to keep the exception to this one call.
            set_allow_window_close(true);
            EXPECT_TRUE(front->requestClose());
            set_allow_window_close(false);
            // Behind the close the layer has posted to the window.
            plat::win::post_message(helper, kStop, 0, 0);
            return 0;
        }
        if (msg == kStop) {
            the_controller->stopModal(0);
            return 0;
        }
        return std::nullopt;
    });
    plat::win::post_message(helper, kClose, 0, 0);
    the_controller->runModal(modal);
    EXPECT_TRUE(gone);
    EXPECT_EQ(desktop_->getFrontDocWindow(), nullptr);
    ASSERT_FALSE(log.empty());
    // The end of the loop hands the focus back, and a focus call to the closed window would have
    // added an entry after this one. That the destruction comes last shows that no such call was
    // made.
    EXPECT_EQ(log.back(), "Front destroyed");
}

TEST_F(WindowTest, MessagesActivateCloseAndMenuCommands)
{
    std::vector<std::string>& log = log_;
    bool& gone = flags_[0];
    auto* w = new TestDocWindow(URect(0, 0, 200, 150), 0, "Msg", &log, &gone);
    w->setName("Msg");
    auto* behind = new UDocWindow(URect(0, 0, 200, 150), 0, "Other");
    behind->show();
    w->show();
    // The other window is put in front first, so that bringing the tested window forward would
    // show at the head of the layer's list.
    show_window_front(record_of(behind));
    ASSERT_EQ(document_windows, record_of(behind));
    TestMenuItem positive(3, w);
    FMessage command(1001);
    command.addObject("MenuItem", &positive);
    // Three commands are turned down with -1: tag 3 with the right target, tag -2 without a
    // target, and a message with no item at all. Both the tag -2 and the window itself as target
    // are needed for the entry to count.
    EXPECT_EQ(w->handleMessage(command), -1);
    TestMenuItem other(-2, nullptr);
    FMessage otherTarget(1001);
    otherTarget.addObject("MenuItem", &other);
    EXPECT_EQ(w->handleMessage(otherTarget), -1);
    FMessage empty(1001);
    EXPECT_EQ(w->handleMessage(empty), -1);
    EXPECT_EQ(document_windows, record_of(behind)) << "none of these brought the window to the front";
    TestMenuItem mine(-2, w);
    FMessage entry(1001);
    entry.addObject("MenuItem", &mine);
    EXPECT_EQ(w->handleMessage(entry), 1);
    EXPECT_EQ(document_windows, record_of(w));
    FMessage activate("Activate");
    EXPECT_EQ(w->handleMessage(activate), 1);
    FMessage unknown("Unknown");
    // The answers differ in meaning: 1 is handled, -1 is a menu command turned down, and 0 is a
    // message the window does not know.
    EXPECT_EQ(w->handleMessage(unknown), 0);
    FMessage close("closeWindow");
    EXPECT_EQ(w->handleMessage(close), 1);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(gone);
}

TEST_F(WindowTest, OwnedWindowsMoveBetweenOwnersAndGoWithTheirOwner)
{
    // Counts the desktop's change notices with code 1. In this test they come from owned windows
    // being added and removed, so the count shows how many real changes took place.
    struct Counter : CmObject {
        void update(CmObject* subject, int32_t code) override
        {
            if (subject == gDesktop && code == 1)
                ++count;
        }
        CmObject* clone() const override { return nullptr; }
        int count = 0;
    } counter;
    // The counter lives on the stack, so it is taken off the desktop again at the end of the test.
    // Left registered, it would be called after it had gone out of scope.
    gDesktop->addDependent(&counter);
    bool& gone = flags_[0];
    std::vector<std::string>& log = log_;
    auto* first = new UDocWindow(URect(0, 0, 100, 100), 0, "1");
    auto* second = new UDocWindow(URect(0, 0, 100, 100), 0, "2");
    auto* owned = new TestDocWindow(URect(0, 0, 100, 100), 0, "owned", &log, &gone);
    first->addOwnedWindow(owned);
    EXPECT_EQ(owned->getOwner(), first);
    first->addOwnedWindow(owned);  // already there: nothing
    EXPECT_EQ(counter.count, 1);
    second->addOwnedWindow(owned);
    EXPECT_EQ(owned->getOwner(), second);
    EXPECT_EQ(first->getOwnedWindows().count(), 0);
    EXPECT_EQ(second->getOwnedWindows().count(), 1);
    // The move counts twice: one notice for the first add, one for leaving the first owner and one
    // for joining the second, which makes three. The repeated add in between gave none.
    EXPECT_EQ(counter.count, 3);  // removed from the first, added to the second
    EXPECT_FALSE(first->removeOwnedWindow(owned));
    // The owner going closes the owned window, which goes once the layer's close arrives.
    const WinId secondWindow = second->getHWND();
    second->close();
    deliver_posted_close(secondWindow);
    // Reading the owned window is still allowed at this point, since its own close is only waiting
    // in the queue. It must already have lost its pointer to the owner, which has been destroyed.
    EXPECT_EQ(owned->getOwner(), nullptr);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(contains(log, "owned close"));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(gone);
    EXPECT_EQ(gDesktop->countWindows(), 1);
    gDesktop->removeDependent(&counter);
}

TEST_F(WindowTest, OwnedWindowsOfTheClassicLayerCloseWithTheirOwnerAndGoWhenTheLayerLetsGo)
{
    std::vector<std::string>& log = log_;
    bool& ownerGone = flags_[0];
    bool& ownedGone = flags_[1];
    // The owned window is made before its owner, so that the owner ends up in front and closes
    // first, which is the order this test is about.
    auto* owned = new TestDocWindow(URect(0, 0, 100, 100), 0, "Owned", &log, &ownedGone);
    auto* owner = new TestDocWindow(URect(0, 0, 100, 100), 0, "Owner", &log, &ownerGone);
    owner->addOwnedWindow(owned);
    const WinId ownedHwnd = owned->getHWND();
    // The owner in front closes first; its owned window, still open, is closed with it and
    // stays alive until the layer's close of its own system window has arrived.
    ASSERT_EQ(gDesktop->getFrontDocWindow(), owner);
    owner->close();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(ownerGone);
    EXPECT_TRUE(ownedGone);
    EXPECT_TRUE(contains(log, "Owned close"));
    EXPECT_FALSE(plat::win::is_window(ownedHwnd));
    EXPECT_EQ(gDesktop->countWindows(), 0);

    // Both closed at once, the owner first: each goes once, when its own close arrives.
    log.clear();
    // The flags still hold true from the first half and have to be reset, or the second pair would
    // seem to be gone before it was closed.
    ownerGone = ownedGone = false;
    owned = new TestDocWindow(URect(0, 0, 100, 100), 0, "Owned", &log, &ownedGone);
    owner = new TestDocWindow(URect(0, 0, 100, 100), 0, "Owner", &log, &ownerGone);
    owner->addOwnedWindow(owned);
    EXPECT_TRUE(gDesktop->closeAll());
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(ownerGone);
    EXPECT_TRUE(ownedGone);
    // Counted and not just looked up, because the owned window is closed both by its owner and by
    // closeAll, and two close calls must still lead to one destruction.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Owned destroyed"), 1);
    EXPECT_EQ(gDesktop->countWindows(), 0);
}

TEST_F(WindowTest, ACopyOfAWindowOwnsNoWindows)
{
    bool& gone = flags_[0];
    auto* owner = new UDocWindow(URect(0, 0, 100, 100), 0, "Owner");
    auto* owned = new TestDocWindow(URect(0, 0, 100, 100), 0, "Owned", nullptr, &gone);
    owner->addOwnedWindow(owned);
    // The copy shares the original's system window but starts with an empty list of owned windows.
    // If it shared the list too, releasing it would take down windows that belong to the original.
    auto* copy = static_cast<UDocWindow*>(owner->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getHWND(), owner->getHWND());
    EXPECT_EQ(copy->getOwnedWindows().count(), 0);
    copy->release();
    EXPECT_FALSE(gone);
    EXPECT_EQ(owned->getOwner(), owner);
    EXPECT_TRUE(owner->getOwnedWindows().containsPtr(owned));
}

TEST_F(WindowTest, TilingAndCascadingTheOwnedWindows)
{
    auto* owner = new UDocWindow(URect(0, 0, 700, 500), 0, "Owner");
    auto* a = new UDocWindow(URect(0, 0, 200, 150), 0, "A");
    auto* b = new UDocWindow(URect(0, 0, 200, 150), 0, "B");
    auto* c = new UDocWindow(URect(0, 0, 200, 150), 0, "C");
    for (UWindow* w : {owner, a, b, c})
        w->show();
    owner->addOwnedWindow(a);
    owner->addOwnedWindow(b);
    owner->addOwnedWindow(c);
    // Tiled over the owner's own content area, placed at its client origin.
    const Point origin = plat::win::screen_to_client(client_, plat::win::client_to_screen(owner->getHWND(), {0, 0}));
    // The third window is put on the exclusion list, so the owner's area is divided between two
    // windows and not three, and the excluded one must stay exactly where it was.
    CmLinkedList excluded;
    excluded.append(c);
    const Rect cBefore = place(c->getHWND());
    owner->tileWindows(false, nullptr, &excluded);
    const int w = owner->getBounds().width();
    const int h = owner->getBounds().height();
    // The windows stand side by side at full height, split at half the width in whole numbers. At
    // a width of 700 the split is at 350; at 701 the first gets 350 columns and the second the
    // remaining 351.
    EXPECT_EQ(place(a->getHWND()), (Rect{origin.x, origin.y, origin.x + w / 2, origin.y + h}));
    EXPECT_EQ(place(b->getHWND()), (Rect{origin.x + w / 2, origin.y, origin.x + w, origin.y + h}));
    EXPECT_EQ(place(c->getHWND()), cBefore);
    // Cascading uses the document area.
    owner->cascadeWindows(nullptr, nullptr);
    // The first of the list on top and furthest in, the last at the corner.
    EXPECT_EQ(place(c->getHWND()).left, 0);
    EXPECT_EQ(place(c->getHWND()).top, 0);
    EXPECT_GT(place(a->getHWND()).left, place(b->getHWND()).left);
    // More than 128 windows: nothing at all.
    CmLinkedList many;
    // The list holds 129 entries but only two different windows, so the limit applies to the
    // length of the list. Removing one entry leaves 128, which is still accepted, and the tiling
    // then moves the windows.
    for (int i = 0; i < 129; ++i)
        many.append(i % 2 == 0 ? a : b);
    const Rect aBefore = place(a->getHWND());
    owner->tileWindows(true, &many, nullptr);
    owner->cascadeWindows(&many, nullptr);
    EXPECT_EQ(place(a->getHWND()), aBefore);
    many.removeFirst();
    owner->tileWindows(true, &many, nullptr);
    EXPECT_NE(place(a->getHWND()), aBefore);
}

TEST_F(WindowTest, NameSizeLimitsAndCentring)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "");
    w->setName("Editor");
    EXPECT_EQ(plat::win::window_text(w->getHWND()), "Editor");
    ChildWindow* record = record_of(w);
    EXPECT_STREQ(record->title, "Editor");
    EXPECT_EQ(record->windowMenuId, 4501);
    // The title in the record has limited room: of the 400 characters given, the first 305 are
    // kept and the rest is dropped.
    w->setName(std::string(400, 'x').c_str());
    EXPECT_EQ(std::string(record->title), std::string(305, 'x'));
    // The entry of the Window menu was given once: the rename kept its identifier.
    EXPECT_EQ(record->windowMenuId, 4501);
    auto* second = new UDocWindow(URect(0, 0, 200, 150), 0, "");
    second->setName("Second");
    // The second window gets the next number, 4502, which also confirms that renaming the first
    // one did not use up an identifier.
    EXPECT_EQ(record_of(second)->windowMenuId, 4502);
    w->setSizeLimits(URect(100, 50, 600, 400));
    EXPECT_EQ(record->minWidth, 100);
    EXPECT_EQ(record->minHeight, 50);
    EXPECT_EQ(record->maxWidth, 600);
    EXPECT_EQ(record->maxHeight, 400);
    w->setZoomRect(URect(0, 0, 300, 200));
    URect zoom;
    w->getZoomRect(zoom);
    EXPECT_EQ(zoom, URect(0, 0, 300, 200));
    w->centerOnScreen();
    // The expected place is worked out from a copy of the frame after centring. Centring keeps the
    // size, so doing it again to the copy must give the same corner.
    URect want(w->getFrame());
    want.centerIn(gDesktop->getScreenRect());
    EXPECT_EQ(w->getFrame().left, want.left);
    EXPECT_EQ(w->getFrame().top, want.top);
    EXPECT_EQ(w->getFixedValue(), 20);
    EXPECT_TRUE(w->isOfClass("UDocWindow"));
    // The class test is for the exact class: a document window does not answer to the name of its
    // base class.
    EXPECT_FALSE(w->isOfClass("UWindow"));
    // The corner at right and bottom counts as inside the frame, in line with the extra column and
    // row in the window's size.
    EXPECT_TRUE(w->frameContains(UPoint(w->getFrame().right, w->getFrame().bottom)));
}

TEST_F(WindowTest, PanelsComeFromTheirTemplatesIntoThePanelPlane)
{
    // Made with an empty name on purpose: the panel must then supply the name "Panel" itself.
    auto* transport = new UPanel(URect(0, 0, 100, 50), UPanel::kTransportStyle, "");
    auto* palette = new UPanel(URect(0, 0, 100, 50), 242, "Palette");
    EXPECT_STREQ(transport->getName().getText(), "Panel");
    ChildWindow* t = record_of(transport);
    ChildWindow* p = record_of(palette);
    ASSERT_TRUE(t != nullptr && p != nullptr);
    EXPECT_EQ(t->style, 0);
    EXPECT_EQ(t->type, 0x10);
    EXPECT_EQ(p->style, 16400);
    // The type field is compared as an unsigned number because this value is the top bit alone,
    // which a signed 32-bit field would show as negative.
    EXPECT_EQ(uint32_t(p->type), 0x80000000u);
    EXPECT_EQ(t->kind, ChildWindow::kToolkitDialog);
    // The transport panel from template 1200, every other panel from 1201.
    const plat::res::ResName dialogType(uint16_t(5));
    // The pointers are compared, not the bytes: the record refers to the resource data where it
    // lies and does not hold a copy of it.
    EXPECT_EQ(t->dialogTemplate,
              plat::win::find_resource(language_module(), plat::res::ResName(uint16_t(1200)), dialogType).data());
    EXPECT_EQ(p->dialogTemplate,
              plat::win::find_resource(language_module(), plat::res::ResName(uint16_t(1201)), dialogType).data());
    EXPECT_EQ(live_records(), 2u);
    EXPECT_EQ(modeless_dialogs, p);
    EXPECT_EQ(gDesktop->getFrontPanel(), palette);
    EXPECT_EQ(gDesktop->getLastPanel(), transport);
    UPoint position;
    palette->getPosition(position);
    EXPECT_EQ(position, UPoint(plat::win::window_rect(palette->getHWND()).left,
                               plat::win::window_rect(palette->getHWND()).top));
    palette->setClientSize(UPoint(150, 80));
    EXPECT_EQ(plat::win::client_rect(palette->getHWND()), (Rect{0, 0, 150, 80}));
    // Control 100 brings the main window to the front before its own Alt keys.
    const WinId control = plat::win::dlg_item(palette->getHWND(), 100);
    ASSERT_TRUE(control);
    // The panel is made the foreground window first, so that the key message has something to
    // change; the check after it makes sure that the frame window is not in front already.
    plat::win::set_foreground_window(palette->getHWND());
    ASSERT_NE(plat::win::foreground_window(), frame_window);
    plat::win::send_message(control, plat::win::Msg::SysKeyDown, 'X', 0);
    EXPECT_EQ(plat::win::foreground_window(), frame_window);
    // Closing destroys the dialog through the layer, which releases the panel.
    palette->close();
    // No queue run stands between the close and these checks. A panel goes at once, while a
    // document window waits for its posted close.
    EXPECT_EQ(gDesktop->getFrontPanel(), transport);
    EXPECT_EQ(live_records(), 1u);
    EXPECT_EQ(modeless_dialogs, t);
}

TEST_F(WindowTest, PaintFillsAndDrawsTheTreeAndFocusesOnTheFirstPaint)
{
    std::vector<std::string>& log = log_;
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "P");
    auto* view = new LoggingView(URect(10, 10, 60, 40), "v", &log);
    view->setWantsFocus(true);
    w->addSubview(view);
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(w->isDrawn());
    // The paint came from the classic layer's paint event.
    EXPECT_TRUE(contains(log, "v.draw"));
    // WM_PAINT through the window's own paint: first paint of a front window focuses.
    auto* second = new UDocWindow(URect(0, 0, 200, 150), 0, "Q");
    auto* field = new LoggingView(URect(10, 10, 60, 40), "f", &log);
    field->setWantsFocus(true);
    second->addSubview(field);
    second->show();
    // Entries from earlier are dropped, and paint is called directly without running the queue, so
    // the focus and draw entries looked for below come from this one call, the window's first
    // paint.
    log.clear();
    plat::win::invalidate_rect(second->getHWND(), nullptr, false);
    EXPECT_TRUE(second->paint(false));
    EXPECT_EQ(second->getFocusView(), field);
    // The focus has to arrive in two places: the window remembers its focus view, and the
    // controller takes the same view as the current one.
    EXPECT_EQ(the_controller->getFocusView(), field);
    EXPECT_TRUE(contains(log, "f.gained"));
    EXPECT_TRUE(contains(log, "f.draw"));
    Rect left;
    // Nothing is left to repaint, so the paint has validated the whole invalidated area. If it had
    // not, the system would go on asking for paints.
    EXPECT_FALSE(plat::win::update_rect(second->getHWND(), &left, false));
    // Deferred drawing paints nothing.
    log.clear();
    second->setDeferredDraw(true);
    plat::win::invalidate_rect(second->getHWND(), nullptr, false);
    EXPECT_FALSE(second->paint(false));
    EXPECT_FALSE(contains(log, "f.draw"));
}

TEST_F(WindowTest, ToolTipsGoToTheWindowsToolTipControl)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "T");
    auto* view = new UView(URect(10, 20, 60, 40), "v");
    w->addSubview(view);
    plat::win::CreateInfo info;
    info.class_name = plat::win::kToolTipClass;
    info.style = plat::win::Style::Popup;
    const WinId control = plat::win::create_window(info);
    ASSERT_TRUE(control);
    // Without a control there is nothing to register with, so the call fails and stores nothing;
    // it has to be repeated once the control is known.
    EXPECT_FALSE(w->updateToolTip(view, "tip", false));  // no control yet
    w->setToolTipControl(control);
    EXPECT_TRUE(w->updateToolTip(view, "tip", false));
    EXPECT_EQ(plat::win::send_message(control, plat::win::Ttm::GetToolCount, 0, 0), 1);
    plat::win::ToolInfo got;
    // The control finds a tool by owner window and identifier together. The identifier is the
    // address of the view, so the same pair leads to the entry again after the view has moved.
    got.owner = w->getHWND();
    got.id = reinterpret_cast<uintptr_t>(view);
    ASSERT_TRUE(plat::win::send_message(control, plat::win::Ttm::GetToolInfo, 0, reinterpret_cast<intptr_t>(&got)));
    EXPECT_EQ(got.rect, (Rect{10, 20, 60, 40}));
    // Moving the view does not need to be noticed by the control; the update that follows carries
    // the new frame over, and the tool's rectangle is read back to confirm it.
    view->setFrame(URect(30, 20, 80, 40), false);
    EXPECT_TRUE(w->updateToolTip(view, "tip", true));
    ASSERT_TRUE(plat::win::send_message(control, plat::win::Ttm::GetToolInfo, 0, reinterpret_cast<intptr_t>(&got)));
    EXPECT_EQ(got.rect, (Rect{30, 20, 80, 40}));
    w->activateToolTips(false);
    EXPECT_TRUE(w->removeToolTip(view));
    EXPECT_EQ(plat::win::send_message(control, plat::win::Ttm::GetToolCount, 0, 0), 0);
    // A view of another window is not served.
    auto* other = new UDocWindow(URect(0, 0, 100, 100), 0, "O");
    auto* stranger = new UView(URect(0, 0, 10, 10), "s");
    other->addSubview(stranger);
    EXPECT_FALSE(w->updateToolTip(stranger, "x", false));
}

TEST_F(WindowTest, ToolkitClassesAndTheirProcedures)
{
    for (const char* name : {kPopupWindowClass, kModalWindowClass, kDocWindowClass}) {
        plat::win::ClassInfo info;
        EXPECT_TRUE(plat::win::class_info(name, 0, &info)) << name;
    }
    EXPECT_TRUE(register_window_classes(0));  // again: harmless
    // A popup destroys itself when it is deactivated.
    plat::win::CreateInfo popup;
    popup.class_name = kPopupWindowClass;
    popup.style = plat::win::Style::Popup | plat::win::Style::Visible;
    popup.width = popup.height = 50;
    const WinId p = plat::win::create_window(popup);
    ASSERT_TRUE(p);
    // The popup is made active first, because it is the change from active to inactive that makes
    // it destroy itself.
    plat::win::set_active_window(p);
    plat::win::set_active_window(frame_);
    EXPECT_FALSE(plat::win::is_window(p));
    // The modal class turns a close into requestClose of the window found on the desktop,
    // and keeps its window on WM_DESTROY.
    plat::win::CreateInfo modal;
    modal.class_name = kModalWindowClass;
    modal.style = plat::win::Style::Popup;
    modal.width = modal.height = 50;
    // This window is made straight from the class, with no toolkit object behind it. The close
    // finds no window to ask, answers 0 and leaves the system window standing.
    const WinId m = plat::win::create_window(modal);
    ASSERT_TRUE(m);
    EXPECT_EQ(plat::win::send_message(m, plat::win::Msg::Close, 0, 0), 0);
    EXPECT_TRUE(plat::win::is_window(m));
    EXPECT_EQ(window_of_handle(m), nullptr);
}

}  // namespace toolkittest

namespace toolkittest {

// Adds no behaviour of its own. In the effect window test it differs from the plain song window by
// its class and title, and it counts as an effect window but not as a plug-in editor.
class OrbLumMixer : public UDocWindow {
    CM_DECLARE_CLASS(OrbLumMixer, UDocWindow)
public:
    OrbLumMixer() = default;
    // The name goes to the base class and is then set once more, since setName is the call that is
    // seen to give a record its title and its Window menu identifier.
    explicit OrbLumMixer(const char* name) : UDocWindow(URect(0, 0, 200, 150), 0, name) { setName(name); }
    OrbLumMixer(const OrbLumMixer& other) = default;
};
CM_DEFINE_CLASS(OrbLumMixer, 0);

// Built like the mixer class above, but this one counts both as an effect window and as a plug-in
// editor window.
class ORBFXEditor : public UDocWindow {
    CM_DECLARE_CLASS(ORBFXEditor, UDocWindow)
public:
    ORBFXEditor() = default;
    explicit ORBFXEditor(const char* name) : UDocWindow(URect(0, 0, 200, 150), 0, name) { setName(name); }
    ORBFXEditor(const ORBFXEditor& other) = default;
};
CM_DEFINE_CLASS(ORBFXEditor, 0);

TEST_F(WindowTest, EffectWindowsAreShownAndHiddenAsOneGroup)
{
    auto* song = new UDocWindow(URect(0, 0, 200, 150), 0, "Song");
    song->setName("Song");
    auto* mixer = new OrbLumMixer("Mixer");
    auto* editor = new ORBFXEditor("Editor");
    for (UWindow* w : {static_cast<UWindow*>(song), static_cast<UWindow*>(mixer), static_cast<UWindow*>(editor)})
        w->show();
    // The layer's document list: editor (front), mixer, song.
    show_window_front(record_of(song));
    show_window_front(record_of(mixer));
    show_window_front(record_of(editor));
    ASSERT_EQ(document_windows, record_of(editor));
    ASSERT_EQ(document_windows->next, record_of(mixer));
    ASSERT_EQ(document_windows->next->next, record_of(song));
    EXPECT_EQ(count_effect_windows(), 2);
    EXPECT_FALSE(is_effect_window(record_of(song)));
    EXPECT_TRUE(is_plugin_editor_window(record_of(editor)));
    EXPECT_FALSE(is_plugin_editor_window(record_of(mixer)));
    // Made before the group is touched, so that it sees every change of the menu text from here
    // on. The single entry expected later means that hiding the group reported none to it.
    PendingServicesProbe probe;
    // Hiding: in reverse order of collection; the front one hands the top to the next window
    // of its list that is not in the group.
    EXPECT_FALSE(toggle_effect_windows());
    EXPECT_TRUE(effect_windows_hidden());
    EXPECT_FALSE(mixer->isShown());
    EXPECT_FALSE(editor->isShown());
    EXPECT_FALSE(plat::win::is_visible(mixer->getHWND()));
    EXPECT_FALSE(plat::win::is_visible(editor->getHWND()));
    EXPECT_TRUE(song->isShown());
    // The editor was in front, and the window behind it, the mixer, belongs to the group as well.
    // The top therefore passes over it to the song.
    EXPECT_EQ(document_windows, record_of(song));
    // Activating a window while the group is hidden shows it first.
    mixer->activate();
    EXPECT_TRUE(mixer->isShown());
    EXPECT_TRUE(plat::win::is_visible(mixer->getHWND()));
    EXPECT_EQ(document_windows, record_of(mixer));
    // Activating one member shows that member alone, so the group is now partly hidden, which is
    // the state the next step starts from.
    EXPECT_FALSE(editor->isShown());
    // Bringing the group to the top with a hidden member switches the menu text and shows it.
    bring_effect_windows_to_top();
    EXPECT_FALSE(effect_windows_hidden());
    EXPECT_TRUE(editor->isShown());
    EXPECT_TRUE(plat::win::is_visible(editor->getHWND()));
    EXPECT_EQ(probe.groupTexts, (std::vector<int16_t>{1}));
    // All shown: each is brought to the top, last collected first; the song stays behind.
    show_window_front(record_of(song));
    bring_effect_windows_to_top();
    ASSERT_NE(document_windows, nullptr);
    ASSERT_NE(document_windows->next, nullptr);
    // Only membership is checked for the first two places, not which of the two effect windows
    // comes first; what matters is that both stand ahead of the song.
    EXPECT_TRUE(is_effect_window(document_windows));
    EXPECT_TRUE(is_effect_window(document_windows->next));
    EXPECT_EQ(document_windows->next->next, record_of(song));
    EXPECT_EQ(probe.groupTexts.size(), 1u) << "no hidden member: the text stays";
    // Activation by Window-menu identifier.
    const int32_t id = record_of(song)->windowMenuId;
    ASSERT_NE(id, 0);
    EXPECT_TRUE(activate_window_by_menu_id(id));
    EXPECT_EQ(document_windows, record_of(song));
    // An identifier that no window has is answered with false and leaves the order of the list as
    // it was.
    EXPECT_FALSE(activate_window_by_menu_id(4999));
    EXPECT_EQ(document_windows, record_of(song));
}

TEST_F(WindowTest, MasterAndInputWindowsOpenThroughTheMainFrame)
{
    struct Case {
        const char* name;
        bool opens;
        uintptr_t command;
    };
    // The all lower-case name is accepted as well as the mixed-case one. A name without a command
    // of its own and a null name both answer false and post nothing.
    const Case cases[] = {
        {"ORBMasterWindow", true, 8012}, {"orbinputwindow", true, 8015}, {"ORBFXWindow", false, 0}, {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_effect_window_of_class(c.name), c.opens);
        plat::win::Message m;
        // The message is removed from the queue as it is read, so a command posted for one case
        // cannot be taken for the result of the next.
        const bool posted = plat::win::peek_message(m, frame_window, plat::win::Msg::Command, plat::win::Msg::Command, plat::win::Pm::Remove);
        EXPECT_EQ(posted, c.opens);
        if (posted) {
            EXPECT_EQ(m.wp, c.command);
        }
    }
}

}  // namespace toolkittest

namespace toolkittest {

TEST_F(WindowTest, HighlightDrawsTheCaptionAndReachesTheSubviews)
{
    // Records each value that reaches the view through the window's highlight, in order, so that
    // both the number of calls and their values can be compared.
    struct Propagated : UView {
        Propagated() : UView(URect(0, 0, 10, 10), "p") {}
        bool propagateToSubviews(bool active) override
        {
            seen.push_back(active);
            return true;
        }
        std::vector<bool> seen;
    };
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "H");
    auto* view = new Propagated;
    w->addSubview(view);
    // The trace starts after the window has been made and filled, which keeps the messages of its
    // creation out of the result.
    plat::win::MessageTrace trace;
    EXPECT_FALSE(w->setHilited(false));
    EXPECT_TRUE(w->setHilited(true));
    std::vector<uintptr_t> caption;
    for (const plat::win::TraceEntry& e : trace.entries()) {
        // Only messages to this window at the outermost level are taken. The message's first
        // parameter says whether the caption is drawn active, so unhighlighting and then
        // highlighting gives 0 and 1.
        if (e.win == w->getHWND() && e.msg == plat::win::Msg::NcActivate && e.depth == 0)
            caption.push_back(e.wp);
    }
    EXPECT_EQ(caption, (std::vector<uintptr_t>{0, 1}));
    EXPECT_EQ(view->seen, (std::vector<bool>{false, true}));
}

}  // namespace toolkittest


namespace toolkittest {

// Fills itself red and notes the class of the device it draws on.
class RedView : public UView {
public:
    RedView() : UView(URect(10, 10, 40, 30), "red") {}
    bool drawContent(const URect&) override
    {
        // Asking for the device also takes a hold on it, which must be given back, or the device
        // would stay bound to the window after the paint. Its class name is noted first, while it
        // is certain to exist.
        UDrawDevice* device = getDrawDevice();
        devices.push_back(device != nullptr ? device->className() : "none");
        if (device != nullptr)
            device->release();
        UDrawPort port(this);
        // Colour channels are 16 bits wide here, so 0xFFFF is full red and is read back from the
        // screen as 255.
        port.setBrush(UBrush(UColor(0xFFFF, 0, 0)));
        port.fillRect(getLocalBounds());
        return true;
    }
    std::vector<std::string> devices;
};

TEST_F(WindowTest, PaintThroughAnOffscreenBufferOrStraightToTheScreen)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), UWindow::kNoFirstFocus, "O");
    auto* view = new RedView;
    w->addSubview(view);
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Reads from the window itself and not from the device that was painted on, so with the
    // offscreen buffer it also proves that the buffer was copied to the screen.
    auto pixel = [&](int x, int y) {
        const plat::gfx::DcId dc = plat::win::get_dc(w->getHWND());
        const plat::gfx::ColorRef c = plat::gfx::get_pixel(dc, {x, y});
        plat::win::release_dc(w->getHWND(), dc);
        return c;
    };
    struct Case {
        bool shared;  // the shared offscreen bitmap exists
        const char* device;
    };
    // The case without the shared bitmap has to come first, because the bitmap stays once it has
    // been made. Both cases ask for buffered painting; without the bitmap the paint goes straight
    // to the screen.
    for (const Case c : {Case{false, "UScreen"}, Case{true, "UOffscreen"}}) {
        if (c.shared) {
            ASSERT_TRUE(UOffscreen::createSharedBitmap());
        }
        view->devices.clear();
        plat::win::invalidate_rect(w->getHWND(), nullptr, false);
        ASSERT_TRUE(w->paint(true));
        EXPECT_EQ(view->devices, (std::vector<std::string>{c.device}));
        // The view covers 10,10 to 40,30, so the point 20,20 lies inside it and must be red, while
        // 100,100 lies outside and must not be.
        EXPECT_EQ(pixel(20, 20), plat::gfx::rgb(255, 0, 0)) << c.device;
        EXPECT_NE(pixel(100, 100), plat::gfx::rgb(255, 0, 0)) << c.device;
        // The window is left without a bound device, as it was before the paint.
        EXPECT_EQ(w->boundDrawDevice(), nullptr);
    }
    UOffscreen::destroySharedBitmap();
    // Outside a paint the window draws on a new screen bound to it for as long as it is held.
    UDrawDevice* device = w->getDrawDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isA("UScreen"));
    EXPECT_EQ(w->boundDrawDevice(), device);
    // The second request returns the same device with one more hold on it, so two releases are
    // needed before the window lets go of its binding.
    UDrawDevice* again = w->getDrawDevice();
    EXPECT_EQ(again, device);
    again->release();
    device->release();
    EXPECT_EQ(w->boundDrawDevice(), nullptr);
}

TEST_F(WindowTest, ThePaintEventCoversTheWholeClientAreaToItsLastColumnAndRow)
{
    auto* w = new UDocWindow(URect(20, 20, 220, 170), UWindow::kNoFirstFocus, "E");
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    const Rect client = plat::win::client_rect(w->getHWND());
    ASSERT_FALSE(client.empty());
    // Stale pixels over the whole client area, then the whole of it invalidated: the paint
    // event the layer sends must leave none of them.
    const plat::gfx::ColorRef stale = plat::gfx::rgb(0, 255, 0);
    const plat::gfx::DcId dc = plat::win::get_dc(w->getHWND());
    const plat::gfx::GdiId brush = plat::gfx::brush_solid(stale);
    plat::gfx::fill_rect(dc, {0, 0, client.right, client.bottom}, brush);
    plat::gfx::object_delete(brush);
    plat::win::release_dc(w->getHWND(), dc);
    plat::win::invalidate_rect(w->getHWND(), nullptr, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // The client rectangle's right and bottom edges lie one past the last pixel, so the last
    // column and row are found by subtracting one. A client width of 200 has its last column at
    // 199.
    const int right = client.right - 1, bottom = client.bottom - 1;
    // The four corners and a point in the middle of the right and bottom edges are tried, since an
    // area that is one too small would leave stale pixels in just the last column or row.
    const plat::win::Point corners[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}, {right, bottom / 2},
                                        {right / 2, bottom}};
    const plat::gfx::DcId after = plat::win::get_dc(w->getHWND());
    for (const plat::win::Point p : corners)
        EXPECT_NE(plat::gfx::get_pixel(after, {p.x, p.y}), stale) << p.x << "," << p.y;
    plat::win::release_dc(w->getHWND(), after);
}

}  // namespace toolkittest

namespace toolkittest {

TEST_F(WindowTest, DocumentWindowsMapToTheScreenThroughTheirFrameInTheDocumentArea)
{
    auto* w = new UDocWindow(URect(30, 40, 230, 190), 0, "S");
    auto* view = new UView(URect(5, 6, 50, 50), "v");
    w->addSubview(view);
    const URect frame(w->getFrame());
    const URect bounds(w->getBounds());
    UPoint p(1, 2);
    view->localToScreen(p);
    // Each level adds its own offset: the point in the view, the view in the window, the window's
    // frame in the document area and the client area inside the frame. With the frame at 30,40
    // this gives 36 and 48, plus the bounds' left and top.
    const Point want = plat::win::client_to_screen(
        client_, {1 + 5 + frame.left + bounds.left, 2 + 6 + frame.top + bounds.top});
    EXPECT_EQ(p, UPoint(want.x, want.y));
    // A hidden window hears nothing of a move, and keeps mapping through its frame.
    plat::win::move_window(w->getHWND(), 300, 200, frame.width(), frame.height(), false);
    EXPECT_EQ(w->getFrame(), frame);
    UPoint q(1, 2);
    view->localToScreen(q);
    EXPECT_EQ(q, p);
    // Screen to local is the inverse.
    view->screenToLocal(q);
    EXPECT_EQ(q, UPoint(1, 2));
}

}  // namespace toolkittest

namespace toolkittest {

TEST_F(WindowTest, ADeviceHeldAcrossAPaintSelectsItsClipAgainAfterwards)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), UWindow::kNoFirstFocus, "C");
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // The cast is needed to reach the clip and the device context. The device stays bound to the
    // window until it is released at the end, so the paint below happens while it is held.
    auto* device = static_cast<UPhysicalDrawDevice*>(w->getDrawDevice());
    ASSERT_NE(device, nullptr);
    device->setClipRect(URect(10, 10, 50, 40));
    device->selectClip();
    // Something else takes the context's clip away; a paint happens meanwhile.
    plat::gfx::select_clip_rgn(device->getHDC(), plat::gfx::GdiId{});
    plat::win::invalidate_rect(w->getHWND(), nullptr, false);
    ASSERT_TRUE(w->paint(false));
    EXPECT_EQ(w->boundDrawDevice(), device);
    // The clip rectangle has not changed since it was last selected, so a device that merely
    // remembered having selected it would do nothing here, and the clip box would not come back as
    // 10,10,50,40.
    device->selectClip();
    Rect box;
    plat::gfx::clip_box(device->getHDC(), &box);
    EXPECT_EQ(box, (Rect{10, 10, 50, 40}));
    device->release();
}

}  // namespace toolkittest
