// Popup, modal and plain dialog windows: their system windows, showing, the popup's end on
// deactivation, the modal loop and its close, default buttons, and the document plane.

#include <algorithm>
#include <string>
#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/core/message.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/windows/modal_dialog.h"
#include "framework/ui/windows/popup_window.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/controls/text_button.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace controltest {
namespace {

namespace Style = plat::win::Style;
namespace ExStyle = plat::win::ExStyle;

// Follows popup, modal and plain dialogs from creation to destruction and checks their system
// styles, their place among the windows and the order of their hook calls. Logging subclasses
// write to one list shared by the windows of a test, so the handover between two windows reads as
// a single sequence. Opening a window produces entries of its own, which is why the list is
// usually cleared just before the step under test. A modal run comes back only when something ends
// it, so closes and timed clicks are queued before it starts.
const UKeyStroke kDialogReturn(0, 4, 0);
const UKeyStroke kEscape(0, 6, 0);

// Logs the window hooks it gets.
template <class W>
class Logged : public W {
public:
    // Hooks that the base constructor calls on this window go to the base class's versions, as C++
    // does not yet dispatch to this class. The log therefore starts only once construction is
    // over.
    Logged(const URect& frame, int style, const char* title, std::vector<std::string>* log)
        : W(frame, style, title), log_(log)
    {
    }
    // The two focus hooks only write their entry, whereas setHilited, close and mouseDown go on to
    // the base class.
    void focusGained() override { note("gained"); }
    void focusLost() override { note("lost"); }
    bool setHilited(bool on) override
    {
        note(on ? "hilited" : "unhilited");
        return W::setHilited(on);
    }
    void close() override
    {
        // The entry is made before the base class acts, so it stands ahead of whatever the close
        // sets off, such as "modal lost" after "modal close".
        note("close");
        W::close();
    }
    bool mouseDown(const UPoint& point) override
    {
        note("press");
        return W::mouseDown(point);
    }

protected:
    // The explicit this is needed because getName comes from a base that depends on the template
    // parameter; an unqualified name would not be looked up there.
    void note(const char* what) { log_->push_back(std::string(this->getName().getText()) + " " + what); }
    // Borrowed from the test, which must keep the list alive for as long as the window can still
    // get hooks.
    std::vector<std::string>* log_;
};

// A dialog that closes when the button tagged 1 is pressed and logs every press with the
// tag of its default button at that moment.
class ChoiceDialog : public Logged<UModalDialog> {
public:
    using Logged::Logged;
    void update(CmObject* subject, int32_t code) override
    {
        const int32_t tag = static_cast<UValue*>(subject)->getTag();
        // Read at the moment of the press, which shows whether the pressed button became the
        // default before its owner was told. A dialog without a default button logs -1.
        const UControl* button = getDefaultButton();
        note(("press " + std::to_string(tag) + " default " +
              std::to_string(button != nullptr ? button->getTag() : -1))
                 .c_str());
        // Both numbers count: tag 1 picks the OK button, code 1 the press. Other buttons are
        // logged and leave the dialog open.
        if (tag == 1 && code == 1)
            close();
    }
};

class DialogWindowTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    // The button is made without a value of its caller's; setOwner then directs its reports to the
    // window under the given tag. The window keeps the button after addSubview, so tests do not
    // release it.
    UTextButton* button(UWindow* window, const URect& frame, int32_t tag, const char* title)
    {
        auto* b = new UTextButton(frame, 0, nullptr, title);
        b->setOwner(window, tag);
        window->addSubview(b);
        return b;
    }
    // A shown dialog with two buttons, tags 2 and 1 in its bottom left.
    ChoiceDialog* choiceDialog(UTextButton*& first, UTextButton*& second)
    {
        auto* dialog = new ChoiceDialog(URect(100, 100, 400, 250), 0, "choice", &log_);
        first = button(dialog, URect(10, 10, 90, 32), 2, "Other");
        second = button(dialog, URect(100, 10, 180, 32), 1, "OK");
        dialog->centerOnScreen();
        dialog->show();
        // An EXPECT because this helper returns a value, and the ASSERT macros work only in
        // functions that return void.
        EXPECT_TRUE(plat::win::pump_until_idle());
        // Drops the entries made by opening the dialog, so a test starts from an empty log.
        log_.clear();
        return dialog;
    }
    static Point centreOf(WinId w)
    {
        const Rect r = plat::win::client_rect(w);
        return screenOf(w, r.width() / 2, r.height() / 2);
    }
    std::vector<std::string> log_;
};

TEST_F(DialogWindowTest, APopupIsATopMostToolWindowWithoutParent)
{
    auto* popup = new UPopupWindow(URect(), 0, "Pop");
    const WinId hwnd = popup->getHWND();
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(plat::win::class_name(hwnd), kPopupWindowClass);
    // The system window leads back to its object, which messages arriving by handle depend on.
    EXPECT_EQ(window_of_handle(hwnd), popup);
    const uint32_t style = plat::win::window_style(hwnd);
    // Both border bits are masked because a caption is made of the two together; Border alone
    // means a thin edge and no title bar.
    EXPECT_EQ(style & (Style::Popup | Style::Border | Style::DlgFrame), Style::Popup | Style::Border);
    EXPECT_EQ(plat::win::window_ex_style(hwnd) & (ExStyle::ToolWindow | ExStyle::Topmost),
              ExStyle::ToolWindow | ExStyle::Topmost);
    EXPECT_FALSE(plat::win::parent(hwnd));
    // The empty frame became 50,50,100,100, grown by the border around it.
    EXPECT_EQ(plat::win::client_to_screen(hwnd, {0, 0}), (Point{50, 50}));
    EXPECT_EQ(plat::win::client_rect(hwnd), (Rect{0, 0, 50, 50}));
    EXPECT_EQ(popup->getBounds().width(), 50);
    // Construction makes the system window but leaves it hidden until show.
    EXPECT_FALSE(plat::win::is_visible(hwnd));
    popup->release();
    EXPECT_FALSE(plat::win::is_window(hwnd));

    // A frame with its edges crossed is empty too.
    auto* crossed = new UPopupWindow(URect(120, 80, 60, 40), 0, "Crossed");
    // The right edge 60 lies left of 120 and the bottom 40 above 80, so the frame is replaced by
    // the same default as the empty one.
    EXPECT_EQ(plat::win::client_to_screen(crossed->getHWND(), {0, 0}), (Point{50, 50}));
    EXPECT_EQ(plat::win::client_rect(crossed->getHWND()), (Rect{0, 0, 50, 50}));
    crossed->release();

    auto* framed = new UPopupWindow(URect(10, 10, 110, 60), 0x80 | 0x1, "Framed");
    const uint32_t framedStyle = plat::win::window_style(framed->getHWND());
    // With these two style bits the thin border gives way to a dialog frame, and the window can be
    // sized.
    EXPECT_EQ(framedStyle & (Style::Border | Style::DlgFrame), Style::DlgFrame);
    EXPECT_EQ(framedStyle & Style::ThickFrame, Style::ThickFrame);
    framed->release();
}

TEST_F(DialogWindowTest, APopupAttachesItsViewsWhenShownAndGoesAwayWhenDeactivated)
{
    auto* popup = new UPopupWindow(URect(200, 200, 300, 260), 0, "Pop");
    UTextButton* inside = button(popup, URect(5, 5, 60, 25), 2, "In");
    // Adding a view to a popup that has not been shown makes no system button yet; show does that.
    EXPECT_FALSE(inside->getHWND());
    popup->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    const WinId hwnd = popup->getHWND();
    EXPECT_TRUE(plat::win::is_visible(hwnd));
    // Showing the popup also activates it. Losing that activation again is what ends it below.
    EXPECT_EQ(plat::win::active_window(), hwnd);
    ASSERT_TRUE(inside->getHWND());
    EXPECT_EQ(plat::win::parent(inside->getHWND()), hwnd);

    // Another window becomes active: the popup's system window is destroyed at once.
    plat::win::set_active_window(frame_);
    // Checked without pumping first, as the window has to go during the change of activation and
    // not through a posted message.
    EXPECT_FALSE(plat::win::is_window(hwnd));
    // Works off what is still queued while the object has already lost its system window.
    ASSERT_TRUE(plat::win::pump_until_idle());

    // Releasing the object later touches no other window.
    const WinId hostWindow = host_->getHWND();
    popup->release();
    EXPECT_TRUE(plat::win::is_window(hostWindow));
    EXPECT_TRUE(plat::win::is_window(frame_));
}

TEST_F(DialogWindowTest, AModalDialogForcesCaptionAndFrameAndIsOwnedByTheDocumentArea)
{
    auto* dialog = new UModalDialog(URect(100, 100, 300, 200), 0, "Modal");
    // A style of 0 was passed in, so these bits come from the dialog itself.
    EXPECT_EQ(dialog->getStyle(), uint32_t(UModalDialog::kForcedStyle));
    const WinId hwnd = dialog->getHWND();
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(plat::win::class_name(hwnd), kModalWindowClass);
    EXPECT_EQ(plat::win::window_style(hwnd) & (Style::Popup | Style::Caption | Style::SysMenu),
              Style::Popup | Style::Caption | Style::SysMenu);
    EXPECT_EQ(plat::win::window_style(hwnd) & 0x84u, 0x84u);
    EXPECT_EQ(plat::win::window_ex_style(hwnd) & ExStyle::DlgModalFrame, ExStyle::DlgModalFrame);
    // Made with the document area as parent, it is owned by the area's top-level window.
    EXPECT_EQ(plat::win::parent(hwnd), frame_);
    EXPECT_TRUE(dialog->canClose());
    dialog->release();
    EXPECT_FALSE(plat::win::is_window(hwnd));

    // Without a system window no loop is run that nothing could end.
    UModalDialog unmade;
    EXPECT_EQ(unmade.runModal(), 0);
    EXPECT_FALSE(controller_->inModalLoop());
}

TEST_F(DialogWindowTest, TheModalLoopEndsOnCloseAndTheWindowBeforeItIsActiveAgain)
{
    auto* before = new Logged<UDialog>(URect(10, 10, 200, 100), 0x10, "doc", &log_);
    auto* dialog = new Logged<UModalDialog>(URect(100, 100, 300, 200), 0, "modal", &log_);
    // Making the two windows has already moved the highlight and focus about; only the run itself
    // is to be logged.
    log_.clear();
    // Queued before the run, which would otherwise wait for a close that nothing sends.
    plat::win::post_message(dialog->getHWND(), plat::win::Msg::Close, 0, 0);
    EXPECT_EQ(dialog->runModal(), 0);
    EXPECT_FALSE(controller_->inModalLoop());
    EXPECT_EQ(gDesktop->getModalWindow(), nullptr);
    // The second half mirrors the first: the document window loses highlight and focus before the
    // dialog gains the focus, and gets both back after the dialog has lost it.
    EXPECT_EQ(log_, (std::vector<std::string>{"doc unhilited", "doc lost", "modal gained", "modal close",
                                              "modal lost", "doc hilited", "doc gained"}));
    // Centred on the screen, and still there after the run.
    const URect screen = UDesktop::screenRect();
    const Rect outer = plat::win::window_rect(dialog->getHWND());
    // Both centres come from integer halves, so rounding may put them a pixel or two apart.
    EXPECT_NEAR((outer.left + outer.right) / 2, screen.width() / 2, 2);
    // Closing a dialog during its run ends the loop but destroys neither the window nor the
    // object; the release does that.
    EXPECT_TRUE(plat::win::is_window(dialog->getHWND()));
    EXPECT_TRUE(plat::win::is_visible(dialog->getHWND()));
    dialog->release();
    before->release();
}

TEST_F(DialogWindowTest, ButtonsOfTheModalDialogBecomeItsDefaultAndAPressCloses)
{
    UTextButton* other = nullptr;
    UTextButton* ok = nullptr;
    ChoiceDialog* dialog = choiceDialog(other, ok);
    // Scheduled ahead of the run and in this order, because the press on OK ends the loop and a
    // later click would miss the dialog.
    plat::win::script_click(soon(10), centreOf(other->getHWND()));
    plat::win::script_click(soon(60), centreOf(ok->getHWND()));
    dialog->runModal();
    // In both press entries the default is the pressed button itself: the change happens before
    // the owner hears of the press.
    EXPECT_EQ(log_, (std::vector<std::string>{"choice gained", "choice press 2 default 2", "choice press 1 default 1",
                                              "choice close", "choice lost"}));
    EXPECT_EQ(dialog->getDefaultButton(), ok);
    // The default look has moved along with the role, so the other button is back to the plain
    // push style.
    EXPECT_EQ(plat::win::window_style(ok->getHWND()) & plat::win::Bs::TypeMask, plat::win::Bs::DefPushButton);
    EXPECT_EQ(plat::win::window_style(other->getHWND()) & plat::win::Bs::TypeMask, plat::win::Bs::PushButton);
    dialog->release();
}

TEST_F(DialogWindowTest, OtherWindowsTakeNoClicksDuringTheLoopAndTakeThemAgainAfter)
{
    auto* before = new Logged<UDialog>(URect(10, 10, 200, 100), 0x10, "doc", &log_);
    before->show();
    UTextButton* other = nullptr;
    UTextButton* ok = nullptr;
    ChoiceDialog* dialog = choiceDialog(other, ok);
    const Point inBefore = screenOf(before, 20, 20);
    // Aimed at the document window while the dialog runs, followed by a click on OK to end the
    // loop.
    plat::win::script_click(soon(10), inBefore);
    plat::win::script_click(soon(60), centreOf(ok->getHWND()));
    dialog->runModal();
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "doc press"), 0);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "choice close"), 1);
    log_.clear();
    // The same point now gets through. This shows that the count of 0 above was due to the modal
    // loop and not to a click that missed the window.
    click(inBefore);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "doc press"), 1);
    dialog->release();
    before->release();
}

TEST_F(DialogWindowTest, TheDefaultButtonIsCountedAndReturnPressesIt)
{
    UTextButton* a = nullptr;
    UTextButton* b = nullptr;
    ChoiceDialog* dialog = choiceDialog(a, b);

    // Return without a default button does nothing, but is taken.
    EXPECT_TRUE(dialog->keyDown(kDialogReturn));
    // No press and no close, though the key was reported as taken.
    EXPECT_TRUE(log_.empty());

    dialog->setDefaultButton(a);
    // One reference is the window's hold on its subview, the second the dialog's hold on its
    // default button.
    EXPECT_EQ(a->refCount(), 2);
    EXPECT_TRUE(a->isDefault());
    // Changing the default gives up the old button's extra reference and its style together, so
    // its count falls from 2 to 1.
    dialog->setDefaultButton(b);
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_FALSE(a->isDefault());
    EXPECT_EQ(b->refCount(), 2);
    EXPECT_TRUE(b->isDefault());

    // Return: the button's value to its maximum as a press, then back to the minimum.
    EXPECT_TRUE(dialog->keyDown(kDialogReturn));
    // The press runs the same path as a click: the value goes to its maximum, the owner hears tag
    // 1 with code 1 and closes the dialog.
    EXPECT_EQ(log_, (std::vector<std::string>{"choice press 1 default 1", "choice close"}));
    // The value is back at its minimum, ready for the next press. The log holds no second press
    // entry, so the owner is not told of the way back.
    EXPECT_EQ(b->getCurrent(), 0);
    // A key the dialog has no use for is still reported as taken.
    EXPECT_TRUE(dialog->keyDown(UKeyStroke('x', 0, 0)));

    // Null is a valid argument and leaves the dialog with no default button, the old one released
    // and restyled.
    dialog->setDefaultButton(nullptr);
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_FALSE(b->isDefault());
    EXPECT_EQ(dialog->getDefaultButton(), nullptr);

    // Esc asks the dialog to close.
    log_.clear();
    EXPECT_TRUE(dialog->keyDown(kEscape));
    // There is no press entry: Esc closes the dialog directly and does not go through a button.
    EXPECT_EQ(log_, std::vector<std::string>{"choice close"});

    // The dialog holds its default button to the end.
    dialog->setDefaultButton(a);
    // The count is now 3: window, default button and test. Releasing the dialog must give up the
    // first two, which leaves the test's own 1.
    a->addRef();
    dialog->release();
    EXPECT_EQ(a->refCount(), 1);
    a->release();
}

TEST_F(DialogWindowTest, OkAndCancelSitInTheBottomRightCornerAndReportTheirTags)
{
    auto* dialog = new ChoiceDialog(URect(100, 100, 400, 250), 0, "buttons", &log_);
    // The expected frames are worked out from the dialog's inner size, which the system frame
    // makes differ from the rectangle passed in.
    const int32_t w = dialog->getWidth();
    const int32_t h = dialog->getHeight();
    dialog->addOkCancelButtons(1, 3);
    ASSERT_EQ(dialog->subviewCount(), 2);
    auto* ok = dynamic_cast<UTextButton*>(dialog->getFirstSubview());
    auto* cancel = dynamic_cast<UTextButton*>(dialog->getLastSubview());
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_STREQ(ok->getName().getText(), "OK");
    // The button is 80 wide and 22 high, 8 away from the edges. For a width of 300 it spans 212 to
    // 292.
    EXPECT_EQ(ok->getFrame(), URect(w - 88, h - 30, w - 8, h - 8));
    EXPECT_EQ(ok->getTag(), 1);
    EXPECT_EQ(dialog->getDefaultButton(), ok);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_STREQ(cancel->getName().getText(), "Cancel");
    // One step of 88 further left, the button's 80 plus a gap of 8: for a width of 300 it spans
    // 124 to 204.
    EXPECT_EQ(cancel->getFrame(), URect(w - 176, h - 30, w - 96, h - 8));
    EXPECT_EQ(cancel->getTag(), 3);
    EXPECT_FALSE(cancel->isDefault());

    dialog->centerOnScreen();
    dialog->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    log_.clear();
    // Cancel has tag 3, which ChoiceDialog does not close on, so the loop is still running for the
    // click on OK.
    plat::win::script_click(soon(10), centreOf(cancel->getHWND()));
    plat::win::script_click(soon(60), centreOf(ok->getHWND()));
    dialog->runModal();
    // OK was the default when the dialog opened, so the 3 shows that the pressed Cancel button
    // took over the role.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "buttons press 3 default 3"), 1);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "buttons close"), 1);
    dialog->release();

    // Only the cancel tag kNoCancel leaves the Cancel button out.
    for (int32_t cancelTag : {0, -1, UModalDialog::kNoCancel}) {
        auto* d = new UModalDialog(URect(100, 100, 400, 250), 0, "pair");
        d->addOkCancelButtons(1, cancelTag);
        EXPECT_EQ(d->subviewCount(), cancelTag == UModalDialog::kNoCancel ? 1 : 2) << cancelTag;
        EXPECT_STREQ(d->getFirstSubview()->getName().getText(), "OK") << cancelTag;
        d->release();
    }
}

TEST_F(DialogWindowTest, APlainDialogIsADocumentChildAndTheFrontDocumentWindow)
{
    auto* first = new Logged<UDialog>(URect(10, 10, 200, 100), 0x10 | 0x1, "first", &log_);
    const WinId hwnd = first->getHWND();
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(plat::win::class_name(hwnd), kDocWindowClass);
    // The parent is the document area itself, unlike a modal dialog, which ends up owned by the
    // frame.
    EXPECT_EQ(plat::win::parent(hwnd), client_);
    EXPECT_EQ(plat::win::window_ex_style(hwnd) & ExStyle::MdiChild, ExStyle::MdiChild);
    EXPECT_EQ(plat::win::window_style(hwnd) & (Style::Child | Style::Caption | Style::ThickFrame),
              Style::Child | Style::Caption | Style::ThickFrame);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), first);
    EXPECT_EQ(gDesktop->findWindowByHWND(hwnd), first);
    // The frame is held in the document area's client coordinates.
    EXPECT_EQ(first->getFrame().left, place(hwnd).left);

    first->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_TRUE(plat::win::is_visible(hwnd));
    log_.clear();
    auto* second = new UDialog(URect(40, 40, 240, 140), 0x10, "second");
    EXPECT_EQ(gDesktop->getFrontDocWindow(), second);
    // Making the second dialog is enough to take highlight and focus from the first; it has not
    // been shown.
    EXPECT_EQ(log_, (std::vector<std::string>{"first unhilited", "first lost"}));
    log_.clear();
    second->release();
    // With the front window gone, the next one in the plane moves up and gets highlight and focus
    // back without any call by the test.
    EXPECT_EQ(gDesktop->getFrontDocWindow(), first);
    EXPECT_EQ(log_, (std::vector<std::string>{"first hilited", "first gained"}));

    first->hide();
    EXPECT_FALSE(plat::win::is_visible(hwnd));
    EXPECT_FALSE(first->isVisible());
    first->release();
    EXPECT_FALSE(plat::win::is_window(hwnd));
    // Only the pointer is compared, as the object must not be used after its release.
    EXPECT_NE(gDesktop->getFrontDocWindow(), first);
}

// A modal dialog whose button runs an inner modal dialog, closed by a posted close, and
// notes the loop's state once the inner run is over.
class NestingDialog : public UModalDialog {
public:
    using UModalDialog::UModalDialog;
    void update(CmObject*, int32_t code) override
    {
        // Other codes are ignored, so the inner dialog opens once for a press.
        if (code != 1)
            return;
        auto* inner = new UModalDialog(URect(150, 150, 300, 220), 0, "inner");
        // Queued before the inner run starts, since that call blocks; the inner loop then picks
        // the close up itself.
        plat::win::post_message(inner->getHWND(), plat::win::Msg::Close, 0, 0);
        inner->runModal();
        // Noted here, after the inner run but still inside the outer one. The test cannot look
        // before the outer loop is over, when the state has changed again.
        stillModal = the_controller->inModalLoop();
        modalWindow = gDesktop->getModalWindow();
        inner->release();
        // Posted rather than closed directly, so that the button press can finish before the outer
        // loop handles the close.
        plat::win::post_message(getHWND(), plat::win::Msg::Close, 0, 0);
    }
    // Both fields start with the values the test would reject, so it fails if the button's press
    // never arrives.
    bool stillModal = false;
    UWindow* modalWindow = nullptr;
};

TEST_F(DialogWindowTest, ClosingANestedModalDialogReturnsToTheOuterLoop)
{
    auto* outer = new NestingDialog(URect(100, 100, 400, 250), 0, "outer");
    UTextButton* open = button(outer, URect(10, 10, 90, 32), 4, "Open");
    outer->centerOnScreen();
    outer->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    plat::win::script_click(soon(10), centreOf(open->getHWND()));
    outer->runModal();
    EXPECT_TRUE(outer->stillModal);
    // The inner run must put the outer dialog back as the desktop's modal window and not merely
    // clear it.
    EXPECT_EQ(outer->modalWindow, outer);
    EXPECT_FALSE(controller_->inModalLoop());
    EXPECT_EQ(gDesktop->getModalWindow(), nullptr);
    outer->release();
}

// A dialog window that answers 7 to the message "Ping".
class PingDialog : public UDialog {
public:
    using UDialog::UDialog;
    int32_t handleMessage(FMessage& message) override
    {
        return message.isNamed("Ping") ? 7 : UDialog::handleMessage(message);
    }
};

TEST_F(DialogWindowTest, APlainDialogLeavesWhatItDoesNotAnswerToItsOwner)
{
    auto* owner = new PingDialog(URect(10, 10, 200, 100), 0x10, "owner");
    auto* dialog = new UDialog(URect(40, 40, 240, 140), 0x10, "dialog");
    auto* ping = new FMessage("Ping");
    auto* other = new FMessage("Other");
    auto* activate = new FMessage("Activate");
    // Nobody to pass the message on to, so the result is 0 for unanswered.
    EXPECT_EQ(dialog->handleMessage(*ping), 0);  // no owner yet
    owner->addOwnedWindow(dialog);
    ASSERT_EQ(dialog->getOwner(), owner);
    EXPECT_EQ(dialog->handleMessage(*ping), 7);
    // The message goes to the owner as well, but PingDialog answers only "Ping", so the 0 comes
    // back through both.
    EXPECT_EQ(dialog->handleMessage(*other), 0);
    EXPECT_EQ(dialog->handleMessage(*activate), 1);  // its own answer: the owner is not asked
    EXPECT_EQ(gDesktop->getFrontDocWindow(), dialog);
    for (FMessage* m : {ping, other, activate})
        m->release();
    owner->release();  // takes its owned dialog along
}

TEST_F(DialogWindowTest, AnActivatedPlainDialogComesToTheFrontAndTakesTheFocus)
{
    auto* first = new UDialog(URect(10, 10, 200, 100), 0x10, "first");
    auto* field = new UTextButton(URect(10, 10, 90, 32), 0, nullptr, "Field");
    first->addSubview(field);
    // Names the view to get the focus each time this window is activated; here it is chosen before
    // the window is even shown.
    first->setFocusView(field);
    first->show();
    auto* second = new UDialog(URect(40, 40, 240, 140), 0x10, "second");
    second->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_EQ(gDesktop->getFrontDocWindow(), second);

    // Sent and not posted, so the activation has been handled by the time the checks below run.
    plat::win::send_message(first->getHWND(), plat::win::Msg::Activate, plat::win::Wa::Active, 0);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), first);
    // The focus goes to the view chosen earlier, not to the window itself.
    EXPECT_EQ(the_controller->getFocusView(), field);
    // Already in front: nothing moves.
    EXPECT_TRUE(first->activated());
    EXPECT_EQ(gDesktop->getFrontDocWindow(), first);
    // A plane keeps its front window as its first subview, so this reads the same order from the
    // other side.
    EXPECT_EQ(gDesktop->getDocumentPlane()->getFirstSubview(), first);
    second->release();
    first->release();
}

}  // namespace
}  // namespace controltest
