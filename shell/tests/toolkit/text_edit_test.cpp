// Text displays and edit fields: a click on a display reaching the value's owner, the edit
// from the click that gives the focus through the shell's text entry to Return and to Esc,
// what the value makes of the typed text, the keys that pass the focus on, and the drawing.

#include <string>
#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/string_value.h"
#include "framework/ui/windows/popup_window.h"
#include "shell/tests/toolkit/entry_fixture.h"

namespace controltest {
namespace {

namespace Vk = plat::win::Vk;

// Drives text displays and edit fields with scripted clicks and typing, then compares the value,
// the recorded owner calls, the listener's notes and the probe's log. Each value is tied to a
// control, and most also to the recording owner under a tag, so a user change can be followed from
// the screen to whoever holds the value. The probe's log shows whether an entry opened at all, and
// with which rectangle, limit and starting text. The key tests use a derived fixture with a
// disabled value, so that gaining the focus opens no entry and the keys reach the field itself.
class TextEditTest : public toolkittest::EntryControlTest {
protected:
    // The pointer also goes into values_, so a test reads the value through it after the control
    // has changed it and does not release it itself.
    UStringValue* keptText(const char* text, int32_t tag)
    {
        auto* value = new UStringValue(text);
        value->setOwner(&owner_, tag);
        values_.push_back(value);
        return value;
    }
    // Returns a std::string because the CmString ends with this call, and because comparing
    // std::string is exact about case whatever CmString::setCaseSensitive says.
    static std::string textOf(const UValue* value)
    {
        CmString text;
        value->getText(text);
        return text.getText();
    }

    // One recorder serves all owned values of a test; the tag, first in each recorded call, tells
    // them apart.
    RecordingOwner owner_;
};

TEST_F(TextEditTest, AClickOnADisplayTellsTheOwnerWithoutChangingTheValue)
{
    UIntValue* value = keptValue(0, 100, 42, &owner_, 5);
    auto* display = add(new UTextDisplay(URect(10, 10, 110, 30), 0, value, nullptr, 0));
    click(screenOf(display, 5, 5));
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{5, 42, 1}}));
    EXPECT_EQ(value->getValue(), 42);
    value->setEnabled(false);
    // Cleared so that the check below sees the second click alone; the first click's call would
    // otherwise still be listed.
    owner_.calls.clear();
    click(screenOf(display, 5, 5));
    EXPECT_TRUE(owner_.calls.empty());
}

TEST_F(TextEditTest, TheClickOpensTheEntryOverTheFieldAndReturnHandsTheTextOver)
{
    UStringValue* value = keptText("old", 9);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 0, value, nullptr, 0));
    EXPECT_TRUE(field->wantsFocus());
    EXPECT_STREQ(field->getEditText().getText(), "old");
    Listener listener;
    field->addDependent(&listener);
    clickAndType(field, "new name", Vk::Return);
    // The listener lives on this test's stack while the field stays in its window, so it is
    // detached here, before the ASSERT below can leave the test early.
    field->removeDependent(&listener);

    // The entry ran over the field in its window's coordinates, with the limit of 50.
    ASSERT_FALSE(probe_->log.empty());
    EXPECT_EQ(probe_->log.back(), "edit 30,40,130,60 50 old");
    EXPECT_EQ(textOf(value), "new name");
    EXPECT_STREQ(field->getEditText().getText(), "new name");
    EXPECT_EQ(owner_.calls.size(), 1u) << "the owner hears the user change once";
    EXPECT_EQ(listener.heard, (std::vector<std::pair<CmObject*, int32_t>>{{field, 1}}));
    EXPECT_EQ(the_controller->getFocusView(), nullptr) << "the edit gives the focus back";
    // Still a single log line: giving the focus back did not open a second entry.
    EXPECT_EQ(probe_->log.size(), 1u);
}

TEST_F(TextEditTest, EscInTheEntryKeepsTheTextAndTellsNobody)
{
    UStringValue* value = keptText("kept", 9);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 0, value, nullptr, 0));
    // The text is typed in full before Esc, so the checks show that the entry's text is dropped
    // and not that nothing was typed.
    clickAndType(field, "lost", Vk::Escape);
    EXPECT_EQ(textOf(value), "kept");
    EXPECT_TRUE(owner_.calls.empty());
    EXPECT_EQ(the_controller->getFocusView(), nullptr);
}

TEST_F(TextEditTest, TheValueShapesTheTypedTextAndTheEntryKeepsFiftyCharacters)
{
    UIntValue* number = keptValue(0, 127, 64, &owner_, 3);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 0, number, nullptr, 0));
    // Typing 2* over 64 ends at 127, the top of the range 0 to 127; twice 64 would be 128, one
    // above it.
    clickAndType(field, "2*", Vk::Return);
    EXPECT_EQ(number->getValue(), 127);
    EXPECT_STREQ(field->getEditText().getText(), "127") << "the text as the value shows it";
    // The owner hears one call with tag 3 and the value already held to its range.
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{3, 127, 1}}));

    UStringValue* text = keptText("", 4);
    auto* wide = add(new UTextEdit(URect(30, 80, 380, 100), 0, text, nullptr, 0));
    // Sixty characters are ten more than the entry's limit of 50, so the last ten never reach the
    // value.
    const std::string sixty(60, 'x');
    clickAndType(wide, sixty.c_str(), Vk::Return);
    EXPECT_EQ(textOf(text), std::string(50, 'x'));
}

TEST_F(TextEditTest, ATextDifferingOnlyInCaseIsNotHandedOverWhenCaseIsIgnored)
{
    UStringValue* value = keptText("Name", 9);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 0, value, nullptr, 0));
    // This setting is static and holds for all CmString comparisons, so it is switched back right
    // after the typing, before the checks and before other tests run.
    CmString::setCaseSensitive(false);
    clickAndType(field, "NAME", Vk::Return);
    CmString::setCaseSensitive(true);
    EXPECT_EQ(textOf(value), "Name");
    EXPECT_TRUE(owner_.calls.empty());
    // The same typing is handed over once case counts again, which shows that the setting alone
    // held it back the first time.
    clickAndType(field, "NAME", Vk::Return);
    EXPECT_EQ(textOf(value), "NAME");
    EXPECT_EQ(owner_.calls.size(), 1u);
}

TEST_F(TextEditTest, ADisabledValueStartsNoEditAndIsShownEmpty)
{
    UStringValue* value = keptText("hidden", 9);
    value->setEnabled(false);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 0, value, nullptr, 0));
    // An enabled value with an empty text, for comparison: the disabled field must leave as little
    // ink as this display.
    auto* blank = add(new UTextDisplay(URect(30, 70, 130, 90), 0, keptText("", 1), nullptr, 0));
    clickAndType(field, "typed", Vk::Return);
    EXPECT_TRUE(probe_->log.empty());
    EXPECT_EQ(textOf(value), "hidden");
    EXPECT_TRUE(owner_.calls.empty());
    int first = 0, last = 0;
    EXPECT_FALSE(inkedColumns(field, field->getLocalBounds(), first, last));
    EXPECT_FALSE(inkedColumns(blank, blank->getLocalBounds(), first, last));
    // The unit is still shown after the empty text.
    field->setUnit("ms");
    field->redraw();
    EXPECT_TRUE(inkedColumns(field, field->getLocalBounds(), first, last));
}

TEST_F(TextEditTest, AnEditFieldDrawsAsADisplayOfTheSameValue)
{
    UIntValue* value = keptValue(0, 1000, 715, nullptr, 0);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 1, value, "Len", 60));
    // Takes the same arguments as the field except for a rectangle 40 pixels lower, so a differing
    // pixel can only come from the control's type or place.
    auto* display = add(new UTextDisplay(URect(30, 80, 130, 100), 1, value, "Len", 60));
    field->setUnit("ms");
    display->setUnit("ms");
    field->redraw();
    display->redraw();
    field->drawContent(URect());
    display->drawContent(URect());
    int inked = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            const uint32_t a = pixel(screenOf(field, x - field->getBounds().left, y - field->getBounds().top));
            const uint32_t b = pixel(screenOf(display, x - display->getBounds().left, y - display->getBounds().top));
            ASSERT_EQ(a, b) << x << "," << y;
            inked += a != pixel(screenOf(field, 0, 0)) ? 1 : 0;
        }
    }
    // Two controls that drew nothing would also match pixel for pixel; at least one pixel unlike
    // the one at the field's 0,0 rules that out.
    EXPECT_GT(inked, 0);
}

// Keys reach a field that has the focus without an edit running: its value is disabled.
class TextEditKeysTest : public TextEditTest {
protected:
    // An ASSERT that fails here leaves only this helper; the failure is recorded, but the calling
    // test goes on.
    void focus(UView* view)
    {
        ASSERT_TRUE(the_controller->focusWindowOf(view));
        ASSERT_EQ(the_controller->getFocusView(), view);
    }
    // A key through the controller's two key passes, as the shell's keyboard hook hands it
    // on; whether the first pass took it.
    static bool type(uint8_t code, char character = 0)
    {
        // The up pass follows whatever the down pass answered, and its own answer is not reported.
        const bool taken = the_controller->dispatchKeyDown(UKeyStroke(character, char(code), 0));
        the_controller->dispatchKeyUp(UKeyStroke(character, char(code), 0));
        return taken;
    }
};

TEST_F(TextEditKeysTest, ReturnAndEscInADialogMoveTheFocusToTheNextViewAndEscLeavesTheValueEnabled)
{
    UStringValue* value = keptText("a", 9);
    value->setEnabled(false);
    auto* field = add(new UTextEdit(URect(30, 40, 130, 60), 0, value, nullptr, 0));
    auto* next = new UView(URect(30, 80, 130, 100), "next");
    next->setWantsFocus(true);
    add(next);
    Listener listener;
    value->addDependent(&listener);

    focus(field);
    EXPECT_TRUE(type(UTextEdit::kEscapeKey));
    EXPECT_EQ(the_controller->getFocusView(), next);
    EXPECT_TRUE(value->isEnabled()) << "Esc leaves the value enabled";
    // Delivers what was put off, so that an empty list means no notification was made and not that
    // one is still waiting.
    flushDeferred();
    EXPECT_TRUE(listener.heard.empty()) << "nothing was said while the notification was off";
    EXPECT_TRUE(owner_.calls.empty());

    // Esc has just enabled the value; unless it is disabled again, the next focus would start an
    // entry instead of leaving the field to receive Return.
    value->setEnabled(false);
    focus(field);
    EXPECT_TRUE(type(UTextEdit::kReturnKey));
    EXPECT_EQ(the_controller->getFocusView(), next);
    focus(field);
    EXPECT_TRUE(type(UTextEdit::kEnterKey));
    EXPECT_EQ(the_controller->getFocusView(), next);
    value->removeDependent(&listener);

    focus(field);
    // Calls the field directly rather than through type(), so that the answer is the field's own
    // and not that of another view the key passes on to.
    EXPECT_FALSE(field->keyDown(UKeyStroke('a', 0, 0))) << "other keys travel on";
    EXPECT_FALSE(field->keyDown(UKeyStroke(0, 1, 0)));
    EXPECT_EQ(the_controller->getFocusView(), field);
    // The release of a letter is taken although its press was refused.
    EXPECT_TRUE(field->keyUp(UKeyStroke('a', 0, 0)));
}

TEST_F(TextEditKeysTest, OutsideADialogTheFocusGoesToTheNearestFocusableAncestorOrNowhere)
{
    auto* popup = new UPopupWindow(URect(500, 300, 700, 400), 0, "Pop");
    popup->show();
    auto* group = new UView(URect(10, 10, 190, 90), "group");
    group->setWantsFocus(true);
    popup->addSubview(group);
    // Both fields share this value, so disabling it once keeps either from starting an entry.
    UStringValue* value = keptText("a", 9);
    value->setEnabled(false);
    auto* field = new UTextEdit(URect(10, 10, 110, 30), 0, value, nullptr, 0);
    group->addSubview(field);
    // Sits directly in the popup, with no focusable view above it, whereas the other field has the
    // group as its parent.
    auto* lone = new UTextEdit(URect(10, 50, 110, 70), 0, value, nullptr, 0);
    popup->addSubview(lone);
    ASSERT_TRUE(plat::win::pump_until_idle());

    focus(field);
    EXPECT_TRUE(field->keyDown(UKeyStroke(0, UTextEdit::kReturnKey, 0)));
    EXPECT_EQ(the_controller->getFocusView(), group);
    focus(lone);
    EXPECT_TRUE(lone->keyDown(UKeyStroke(0, UTextEdit::kReturnKey, 0)));
    EXPECT_EQ(the_controller->getFocusView(), nullptr);
    // The popup was created here and not through add(), so the test lets go of it itself.
    popup->release();
}

TEST_F(TextEditTest, TheTextConstructorMakesAValueThatTheFieldAloneHolds)
{
    UTextEdit field(URect(0, 0, 100, 20), 0, "start", nullptr, 0);
    EXPECT_EQ(textOf(field.getValue()), "start");
    // The single reference is the field's own; reading the value through getValue() adds none.
    EXPECT_EQ(field.getValue()->refCount(), 1);
    EXPECT_STREQ(field.getEditText().getText(), "start");
    // Setting the text writes through to the value, so both ways of reading agree.
    field.setEditText("other");
    EXPECT_STREQ(field.getEditText().getText(), "other");
    EXPECT_EQ(textOf(field.getValue()), "other");
    // The cast picks the constructor that takes a value; given null, the field makes a string
    // value of its own.
    UTextEdit empty(URect(0, 0, 100, 20), 0, static_cast<UValue*>(nullptr), nullptr, 0);
    EXPECT_TRUE(empty.getValue()->isA("UStringValue"));
    EXPECT_TRUE(empty.wantsFocus());
}

}  // namespace
}  // namespace controltest
