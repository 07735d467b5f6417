// Push buttons and check boxes: the system buttons they make, clicks and keys reaching the
// value's owner, the default-button style, renaming, enabling and the system window's life.

#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/check_box.h"
#include "framework/ui/controls/scroll_bar.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/controls/text_button.h"
#include "platform/win/controls/button.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace controltest {
namespace {

namespace Bs = plat::win::Bs;
namespace Bm = plat::win::Bm;

// Drives push buttons and check boxes with mouse clicks on their system windows and with direct
// key and press calls. After a step the tests compare the value behind the control, the style or
// mark of the system button, and the calls the value's owner recorded. The fixture's values share
// one recording owner, so tags and click order can be read from a single list. The last test puts
// the controls in panels and ends with an owner that closes the panel in the middle of a press.
const UKeyStroke kReturn(0, 4, 0);
const UKeyStroke kSpace(' ', 7, 0);

class ButtonTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    UValue* value(int32_t min, int32_t max, int32_t start, int32_t tag)
    {
        return keptValue(min, max, start, &owner_, tag);
    }
    // Halves the client area and converts the point to screen coordinates, since clicks are aimed
    // at the screen: a client area of 80 by 22 gives the offset (40, 11).
    static Point centreOf(WinId w)
    {
        const Rect r = plat::win::client_rect(w);
        return screenOf(w, r.width() / 2, r.height() / 2);
    }
    // The kind of a button is one number in the low style bits, not a set of flags, so it is
    // masked out and compared whole. Testing single bits would confuse an auto check box (3) with
    // a default push button (1).
    static uint32_t buttonType(WinId w) { return plat::win::window_style(w) & Bs::TypeMask; }

    // Calls pile up here for the whole test; a step that needs a fresh list has to clear it first.
    RecordingOwner owner_;
};

TEST_F(ButtonTest, AClickOnThePushButtonSetsTheMaximumAndTellsTheOwnerWithTheTag)
{
    auto* ok = add(new UTextButton(URect(20, 20, 100, 42), 0, value(0, 1, 0, 11), "OK"));
    auto* other = add(new UTextButton(URect(120, 20, 200, 42), 0, value(0, 1, 0, 12), "Other"));
    ASSERT_TRUE(ok->getHWND());
    EXPECT_EQ(plat::win::class_name(ok->getHWND()), "BUTTON");
    EXPECT_EQ(plat::win::window_text(ok->getHWND()), "OK");
    EXPECT_EQ(buttonType(ok->getHWND()), Bs::PushButton);
    EXPECT_TRUE(ok->wantsFocus());

    // The button made second is clicked first, so the recorded order can only come from the
    // clicks, and the focus check at the end shows that the focus moved on to the button clicked
    // last.
    click(centreOf(other->getHWND()));
    click(centreOf(ok->getHWND()));
    // A recorded call starts with the tag and the value at that moment: {12, 1, 1} is the value
    // tagged 12 arriving at its maximum of 1.
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{12, 1, 1}, {11, 1, 1}}));
    EXPECT_EQ(ok->getCurrent(), 1);  // left at the maximum
    EXPECT_TRUE(ok->isFocusView());
}

TEST_F(ButtonTest, ADisabledPushButtonTakesThePressButOnlyReturnSetsIt)
{
    UValue* v = value(0, 5, 0, 3);
    // Disabled before the button exists, so the system button must pick the state up when it is
    // made; no flush follows that could correct it.
    v->setEnabled(false);
    auto* button = add(new UTextButton(URect(20, 20, 100, 42), 0, v, "Off"));
    EXPECT_FALSE(plat::win::is_enabled(button->getHWND()));
    // Called directly because the system sends no mouse input to a disabled window. The press
    // counts as taken, yet the value stays at 0.
    EXPECT_TRUE(button->mouseDown(UPoint(5, 5)));
    EXPECT_EQ(v->getValue(), 0);
    EXPECT_TRUE(owner_.calls.empty());
    // Return works in spite of the disabled state and sets the value to the top of its range 0 to
    // 5, hence {3, 5, 1}. Space is handed back as not taken.
    EXPECT_TRUE(button->keyDown(kReturn));
    EXPECT_FALSE(button->keyDown(kSpace));
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{3, 5, 1}}));

    // Enabling through the control must reach both sides, the system button and the shared value.
    button->setValueEnabled(true);
    EXPECT_TRUE(plat::win::is_enabled(button->getHWND()));
    EXPECT_TRUE(v->isEnabled());

    // Without a value of the caller's the button still has a range, whose maximum is 100.
    UTextButton loose(URect(0, 0, 10, 10), 0, nullptr, "x");
    EXPECT_EQ(loose.getMax(), 100);
}

TEST_F(ButtonTest, TheDefaultStyleRenamingAndANewSystemButtonOnEachAttach)
{
    auto* button = add(new UTextButton(URect(20, 20, 100, 42), 0, nullptr, "One"));
    const WinId first = button->getHWND();
    // The style is changed on the existing system button: the handle fetched before is still the
    // one being checked.
    button->setDefault(true);
    EXPECT_TRUE(button->isDefault());
    EXPECT_EQ(buttonType(first), Bs::DefPushButton);
    button->setDefault(false);
    EXPECT_EQ(buttonType(first), Bs::PushButton);

    button->setName("Two");
    EXPECT_EQ(plat::win::window_text(first), "Two");

    button->setDefault(true);
    // Keeps the view alive across the removal, which could otherwise drop the last reference and
    // leave the lines below with a dead object. The release at the end of the test balances it.
    button->addRef();
    host_->removeSubview(button);
    EXPECT_FALSE(plat::win::is_window(first));
    button->setName("Three");  // only the view's name while detached
    EXPECT_STREQ(button->getName().getText(), "Three");
    host_->addSubview(button);
    const WinId second = button->getHWND();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(plat::win::window_text(second), "Three");
    EXPECT_EQ(buttonType(second), Bs::DefPushButton);  // the flag outlives the system button
    EXPECT_NE(plat::win::window_long(second, plat::win::Gwl::Id),
              plat::win::window_long(first, plat::win::Gwl::Id));

    // A copy takes over the default flag but no system button, as it has not been added to any
    // window.
    auto* copy = static_cast<UTextButton*>(button->clone());
    EXPECT_TRUE(copy->isDefault());
    EXPECT_FALSE(copy->getHWND());
    copy->release();
    button->release();
}

TEST_F(ButtonTest, TheCheckBoxFlipsBetweenMinimumAndMaximumAndShowsTheValue)
{
    UValue* flag = value(0, 1, 0, 21);
    auto* box = add(new UCheckBox(URect(20, 60, 160, 80), 0, flag, "Flag"));
    ASSERT_TRUE(box->getHWND());
    EXPECT_EQ(buttonType(box->getHWND()), Bs::AutoCheckBox);
    EXPECT_EQ(plat::win::send_message(box->getHWND(), Bm::GetCheck, 0, 0), 0);
    // The system box flips its own mark on a click, so value and mark are compared after both
    // clicks: 0 to 1, then back to 0.
    click(centreOf(box->getHWND()));
    EXPECT_EQ(flag->getValue(), 1);
    EXPECT_EQ(plat::win::send_message(box->getHWND(), Bm::GetCheck, 0, 0), 1);
    click(centreOf(box->getHWND()));
    EXPECT_EQ(flag->getValue(), 0);
    EXPECT_EQ(plat::win::send_message(box->getHWND(), Bm::GetCheck, 0, 0), 0);
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{21, 1, 1}, {21, 0, 1}}));

    // Changes made elsewhere show on the next flush, the enabled state too.
    flag->setValue(1);
    flag->setEnabled(false);
    flushDeferred();
    EXPECT_EQ(plat::win::send_message(box->getHWND(), Bm::GetCheck, 0, 0), 1);
    EXPECT_FALSE(plat::win::is_enabled(box->getHWND()));
    // Emptied so that the check below sees only what the refused press does.
    owner_.calls.clear();
    // Unlike a disabled push button, which takes the press without acting on it, a disabled check
    // box does not take it.
    EXPECT_FALSE(box->mouseDown(UPoint(1, 1)));
    EXPECT_TRUE(owner_.calls.empty());
}

TEST_F(ButtonTest, ACheckBoxOverOneToFiveGoesToTheMinimumOnAClickAndSpaceSetsTheMaximum)
{
    UValue* v = value(1, 5, 1, 4);
    auto* box = add(new UCheckBox(URect(20, 60, 160, 80), 0, v, "Range"));
    // The value 1 is the minimum but still shows as a mark. The click removes that mark, which
    // means "go to the minimum", so the value is set to the 1 it already has and the owner is told
    // all the same.
    click(centreOf(box->getHWND()));
    EXPECT_EQ(v->getValue(), 1);
    // The system box unchecked itself on the click; the value puts the mark back.
    EXPECT_EQ(plat::win::send_message(box->getHWND(), Bm::GetCheck, 0, 0), 1);
    // Space goes by the value instead of the mark: from the minimum 1 to the maximum 5, and from
    // there back to 1. Return is left alone, the reverse of a push button.
    EXPECT_TRUE(box->keyDown(kSpace));
    EXPECT_EQ(v->getValue(), 5);
    EXPECT_TRUE(box->keyDown(kSpace));
    EXPECT_EQ(v->getValue(), 1);
    EXPECT_FALSE(box->keyDown(kReturn));
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{4, 1, 1}, {4, 5, 1}, {4, 1, 1}}));
}

TEST(ButtonClasses, RecordsNameTheControlAsBaseAndCopiesHaveNoSystemWindow)
{
    // Runs without the toolkit fixture, so the controls are made and copied with no window to sit
    // in.
    UControl* buttons[] = {new UTextButton(URect(0, 0, 80, 20), 0, nullptr, "OK"),
                           new UCheckBox(URect(0, 0, 80, 20), 0, nullptr, "Check")};
    const char* names[] = {"UTextButton", "UCheckBox"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(buttons[i]->className(), names[i]);
        // The record names UControl as the base although the cast below goes through
        // USystemControl: the recorded chain need not match the C++ one.
        EXPECT_STREQ(buttons[i]->classRecord()->baseName(), "UControl");
        EXPECT_TRUE(buttons[i]->isKindOf("UControl"));
        EXPECT_TRUE(buttons[i]->isKindOf("UView"));
        CmObject* copy = buttons[i]->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->className(), names[i]);
        EXPECT_FALSE(static_cast<USystemControl*>(copy)->getHWND());
        EXPECT_EQ(static_cast<UControl*>(copy)->getValue(), buttons[i]->getValue());
        copy->release();
        buttons[i]->release();
    }
}

// A panel's system controls send their commands and scrolls to the panel's own dialog window,
// whichever template it comes from.
TEST_F(ButtonTest, ClicksOnTheSystemControlsOfAPanelReachTheirValues)
{
    for (const int style : {242, UPanel::kTransportStyle}) {
        SCOPED_TRACE(style);
        // Both rounds use the tags 21 and 22, so calls left from the first style would satisfy the
        // checks of the second.
        owner_.calls.clear();
        auto* panel = new UPanel(URect(0, 0, 200, 120), style, "Tools");
        auto* button = new UTextButton(URect(10, 10, 90, 32), 0, value(0, 1, 0, 21), "Go");
        auto* bar = new UScrollBar(URect(120, 10, 130, 100), 1, value(0, 100, 10, 22));
        panel->addSubview(button);
        panel->addSubview(bar);
        panel->show();
        // The controls' system windows are needed from here on, so the messages set off by showing
        // the panel are worked through first.
        ASSERT_TRUE(plat::win::pump_until_idle());
        ASSERT_EQ(plat::win::parent(button->getHWND()), panel->getHWND());
        click(centreOf(button->getHWND()));
        EXPECT_EQ(button->getCurrent(), 1);
        const Rect arrow = plat::win::client_rect(bar->getHWND());
        // Four pixels above the lower end hits the bar's end arrow: on a client area of 10 by 90
        // that is the point (5, 86).
        click(screenOf(bar->getHWND(), arrow.width() / 2, arrow.height() - 4));
        EXPECT_GT(bar->getCurrent(), 10);
        ASSERT_FALSE(owner_.calls.empty());
        EXPECT_EQ(owner_.calls.front(), (OwnerCall{21, 1, 1}));
        // Only the tag of the last call is checked, because the number of scroll steps and their
        // size are left open.
        EXPECT_EQ(owner_.calls.back().tag, 22);
        panel->close();
        EXPECT_EQ(gDesktop->getFrontPanel(), nullptr);
    }

    // A press whose owner closes the panel ends with the panel gone.
    struct Closer : CmObject {
        CmObject* clone() const override { return nullptr; }
        // Runs while the press of the panel's own button is still being handled, so the code that
        // reported the press must cope with its window closing underneath.
        void update(CmObject*, int32_t) override { panel->close(); }
        // Must be set before the button can be pressed, as update uses it unchecked.
        UPanel* panel = nullptr;
    } closer;
    closer.panel = new UPanel(URect(0, 0, 200, 120), 242, "Closing");
    auto* close = new UTextButton(URect(10, 10, 90, 32), 0, keptValue(0, 1, 0, &closer, 1), "Close");
    closer.panel->addSubview(close);
    closer.panel->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Counted once the panel is up, so that the drop by exactly one after the click comes from
    // closing it.
    const size_t records = toolkittest::live_records();
    // Fetched beforehand because the panel object cannot be asked once the click has closed it.
    const WinId panelWindow = closer.panel->getHWND();
    click(centreOf(close->getHWND()));
    EXPECT_FALSE(plat::win::is_window(panelWindow));
    EXPECT_EQ(toolkittest::live_records(), records - 1);
    EXPECT_EQ(gDesktop->getFrontPanel(), nullptr);
}

}  // namespace
}  // namespace controltest
