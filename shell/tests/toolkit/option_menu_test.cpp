// Text displays and option menus: the box inside the frame, the shown text, redraws of the
// text alone, the popup of the value's texts with choosing, cancelling and separators, and
// option menus over the entries of a menu they own, chosen by a press on the box or on the
// arrow button in the margin.

#include <vector>
#include "framework/ui/values/int_value.h"
#include "framework/ui/controls/option_menu.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/values/string_list_value.h"
#include "framework/ui/values/string_value.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/controls/text_display.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"

namespace controltest {
namespace {

namespace Vk = plat::win::Vk;

// An integer value whose text at 2 is a single minus sign.
class DashValue : public UIntValue {
public:
    DashValue() : UIntValue(0, 3) {}
    void getText(CmString& out) const override
    {
        if (getValue() == 2)
            out.assign("-");
        else
            UIntValue::getText(out);
    }
};

class TextDisplayTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    // Key strokes for the popup that the next press opens.
    static void keys(std::initializer_list<uint16_t> vks)
    {
        uint32_t t = soon(5);
        for (uint16_t vk : vks) {
            plat::win::script_key(t, vk, true);
            plat::win::script_key(t + 1, vk, false);
            t += 5;
        }
    }
    UStringListValue* choices(int32_t tag)
    {
        const char* texts[] = {"One", "Two", "Three", nullptr};
        auto* value = new UStringListValue(texts);
        value->setOwner(&owner_, tag);
        return value;
    }
    RecordingOwner owner_;
};

TEST_F(TextDisplayTest, TheBoxSitsInsideTheBevelAtTheBoxWidth)
{
    struct Case {
        int style;
        const char* label;
        int frameWidth;
        int boxWidth;
        URect bounds;
        int wantBoxWidth;
        int alignment;
    };
    const Case cases[] = {
        {1, "Label", 80, -1, URect(2, 2, 62, 18), 60, 1},
        {1, "Label", 300, -1, URect(2, 2, 102, 18), 100, 1},
        {1 | 4, "Label", 300, -1, URect(198, 2, 298, 18), 100, 1},
        {1, "", 80, -1, URect(2, 2, 78, 18), -1, 0},
        {0, "Label", 80, 30, URect(0, 0, 30, 20), 30, 0},
        {4, nullptr, 80, 30, URect(50, 0, 80, 20), 30, 0},
    };
    for (const Case& c : cases) {
        UTextDisplay display(URect(0, 0, c.frameWidth, 20), c.style, nullptr, c.label, c.boxWidth);
        EXPECT_EQ(display.getBounds(), c.bounds) << c.style << " " << c.frameWidth;
        EXPECT_EQ(display.getBoxWidth(), c.wantBoxWidth);
        EXPECT_EQ(display.getAlignment(), c.alignment);
    }
    UTextDisplay display(URect(0, 0, 80, 20), 0, nullptr, "x", 0);
    display.setBoxWidth(500);
    EXPECT_EQ(display.getBoxWidth(), 80);
}

TEST_F(TextDisplayTest, ShowsTheValueTextWhileEnabled)
{
    UTextDisplay empty(URect(0, 0, 80, 20), 0, nullptr, nullptr, 0);
    EXPECT_TRUE(empty.getValue()->isA("UStringValue"));
    EXPECT_EQ(empty.getValue()->refCount(), 1);

    auto* value = new UIntValue(0, 100);
    value->setValue(42);
    UTextDisplay display(URect(0, 0, 80, 20), 0, value, nullptr, 0);
    CmString text;
    display.getDisplayText(text);
    EXPECT_STREQ(text.getText(), "42");
    display.setDisplayText("7");
    EXPECT_EQ(value->getValue(), 7);
    value->setEnabled(false);
    display.getDisplayText(text);
    EXPECT_STREQ(text.getText(), "");
    display.setDisplayText("9");
    EXPECT_EQ(value->getValue(), 7);
    value->release();
}

TEST_F(TextDisplayTest, AShorterTextLeavesNoRemainsOfTheLongerOne)
{
    auto* changing = new UIntValue(0, 10000);
    changing->setValue(1000);
    auto* fixed = new UIntValue(0, 10000);
    fixed->setValue(5);
    auto* a = add(new UTextDisplay(URect(10, 10, 110, 30), 0, changing, nullptr, 0));
    auto* b = add(new UTextDisplay(URect(10, 40, 110, 60), 0, fixed, nullptr, 0));
    a->setAlignment(2);
    b->setAlignment(2);
    a->redraw();
    b->redraw();
    int aFirst = 0, aLast = 0, bFirst = 0, bLast = 0;
    ASSERT_TRUE(inkedColumns(a, a->getLocalBounds(), aFirst, aLast));
    const int longWidth = aLast - aFirst;
    changing->setValue(5);
    flushDeferred();
    ASSERT_TRUE(inkedColumns(a, a->getLocalBounds(), aFirst, aLast));
    ASSERT_TRUE(inkedColumns(b, b->getLocalBounds(), bFirst, bLast));
    EXPECT_LT(aLast - aFirst, longWidth);
    EXPECT_EQ(aFirst, bFirst);
    EXPECT_EQ(aLast, bLast);
    EXPECT_GT(aLast, 90);  // flush right
    changing->release();
    fixed->release();
}

TEST_F(TextDisplayTest, ThePopupSetsTheChosenTextAsAUserChange)
{
    UStringListValue* value = choices(3);
    auto* menu = add(new UOptionMenu(URect(10, 10, 160, 30), 1, value, "Pick", 80));
    EXPECT_EQ(menu->getBounds(), URect(2, 2, 82 - UOptionMenu::kArrowWidth, 18));
    keys({Vk::Down, Vk::Down, Vk::Return});
    EXPECT_TRUE(menu->mouseDown(UPoint(3, 3)));
    EXPECT_EQ(value->getValue(), 1);
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{3, 1, 1}}));
    EXPECT_FALSE(menu->isHilited());
    value->setOwner(nullptr, 0);
    value->release();
}

TEST_F(TextDisplayTest, CancellingChangesNothingAndBuildingTheListNotifiesNobody)
{
    UStringListValue* value = choices(3);
    value->setValue(2);
    auto* menu = add(new UOptionMenu(URect(10, 10, 160, 30), 0, value, nullptr, 0));
    RecordingOwner dependent;
    value->addDependent(&dependent);
    keys({Vk::Escape});
    EXPECT_TRUE(menu->mouseDown(UPoint(3, 3)));
    flushDeferred();
    EXPECT_EQ(value->getValue(), 2);
    EXPECT_TRUE(owner_.calls.empty());
    EXPECT_TRUE(dependent.calls.empty());
    value->removeDependent(&dependent);
    value->setOwner(nullptr, 0);
    value->release();
}

TEST_F(TextDisplayTest, SeparatorsCountAsItemsAndADisabledValueOpensNothing)
{
    auto* value = new DashValue;
    value->setOwner(&owner_, 8);
    auto* menu = add(new UOptionMenu(URect(10, 10, 160, 30), 1, value, nullptr, 60));
    // Three items and a separator in the third place, which the keys step over.
    keys({Vk::Down, Vk::Down, Vk::Down, Vk::Return});
    menu->mouseDown(UPoint(3, 3));
    EXPECT_EQ(value->getValue(), 3);

    // A press on the arrow button right of the box opens the popup and is taken; a press
    // elsewhere in the margin is not.
    keys({Vk::Down, Vk::Return});
    EXPECT_FALSE(menu->frameClicked(UPoint(menu->getBounds().right + 5, 8)));
    EXPECT_EQ(value->getValue(), 0);
    EXPECT_TRUE(menu->frameClicked(UPoint(menu->getFrame().width() - 1, 1)));

    value->setEnabled(false);
    owner_.calls.clear();
    keys({Vk::Down, Vk::Return});
    const size_t pending = plat::win::script_pending();
    EXPECT_TRUE(menu->mouseDown(UPoint(3, 3)));
    EXPECT_EQ(plat::win::script_pending(), pending);  // no popup took the keys
    EXPECT_TRUE(owner_.calls.empty());
    plat::win::script_clear();
    value->setOwner(nullptr, 0);
    value->release();
}

TEST_F(TextDisplayTest, AFramedOptionMenuShowsItsArrowButtonAndAnUnframedOneNone)
{
    UStringListValue* value = choices(0);
    auto* framed = add(new UOptionMenu(URect(10, 10, 110, 30), 1, value, nullptr, 60));
    auto* plain = add(new UOptionMenu(URect(10, 40, 110, 60), 0, value, nullptr, 60));
    // The arrow's widest line lies one pixel above the centre of the button right of the box.
    const URect box(framed->getBounds());
    const int cx = box.right + 5 + 1, cy = 10 - 1;
    EXPECT_NE(pixel(screenOf(framed, cx - box.left, cy - box.top)),
              pixel(screenOf(framed, cx - box.left - 4, cy - box.top)));
    int first = 0, last = 0;
    // Right of the unframed box nothing is drawn.
    EXPECT_FALSE(inkedColumns(plain, URect(61, 0, 100, 20), first, last));
    value->setOwner(nullptr, 0);
    value->release();
}

TEST_F(TextDisplayTest, TheTitleStyleShowsNoValueText)
{
    UStringListValue* value = choices(0);
    UOptionMenu menu(URect(0, 0, 100, 20), UOptionMenu::kTitleText, value, nullptr, 0);
    CmString text;
    menu.getDisplayText(text);
    EXPECT_STREQ(text.getText(), "");
    UOptionMenu plain(URect(0, 0, 100, 20), 0, value, nullptr, 0);
    plain.getDisplayText(text);
    EXPECT_STREQ(text.getText(), "One");
    value->setOwner(nullptr, 0);
    value->release();
}

TEST_F(TextDisplayTest, AToggleStepsThroughTheRangeAndWrapsEvenWhenDisabled)
{
    auto* value = new UIntValue(0, 2);
    value->setOwner(&owner_, 4);
    UOptionToggle toggle(URect(0, 0, 100, 20), 0, value, nullptr, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(toggle.mouseDown(UPoint(5, 5)));
    value->setEnabled(false);
    EXPECT_TRUE(toggle.mouseDown(UPoint(5, 5)));
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{4, 1, 1}, {4, 2, 1}, {4, 0, 1}, {4, 1, 1}}));
    value->setOwner(nullptr, 0);
    value->release();

    // Without a value the toggle switches a two-state value of its own on and off.
    UOptionToggle own(URect(0, 0, 100, 20), 0, nullptr, nullptr, 0);
    UValue* twoState = own.getValue();
    EXPECT_EQ(twoState->getKind(), kValueKindTwoState);
    EXPECT_EQ(twoState->refCount(), 1);
    EXPECT_EQ(twoState->getValue(), 0);
    own.mouseDown(UPoint(5, 5));
    EXPECT_EQ(twoState->getValue(), 1);
    own.mouseDown(UPoint(5, 5));
    EXPECT_EQ(twoState->getValue(), 0);
}


// An option menu over the entries of a menu, on the host dialog.
class MenuOptionTest : public TextDisplayTest {
protected:
    UMenu* entries()
    {
        const char* texts[] = {"Alpha", "~", "Gamma", nullptr};
        return new UMenu("Ports", texts);
    }
    // The screen point of a point in the view's frame coordinates.
    Point screenOfFrame(UView* view, int x, int y)
    {
        UPoint p(view->getFrame().left + x, view->getFrame().top + y);
        view->getParent()->localToScreen(p);
        return {p.x, p.y};
    }
    // A scripted press at a screen point, with the keys for the popup it opens.
    void pressThenKeys(Point at, std::initializer_list<uint16_t> vks)
    {
        plat::win::script_click(soon(5), at);
        uint32_t t = soon(40);
        for (uint16_t vk : vks) {
            plat::win::script_key(t, vk, true);
            plat::win::script_key(t + 1, vk, false);
            t += 5;
        }
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
};

TEST_F(MenuOptionTest, TheBoxShowsTheChosenEntryOfItsMenu)
{
    UMenu* menu = entries();
    auto* option = add(new UOptionMenu(URect(10, 10, 160, 30), 1, menu, "Pick", 80));
    EXPECT_EQ(option->getMenu(), menu);
    UValue* value = option->getValue();
    ASSERT_NE(dynamic_cast<UOptionMenuValue*>(value), nullptr);
    EXPECT_TRUE(value->isA("UIntValue"));
    EXPECT_EQ(value->getMin(), 0);
    EXPECT_EQ(value->getMax(), 2);
    value->setOwner(&owner_, 5);
    CmString text;
    option->getDisplayText(text);
    EXPECT_STREQ(text.getText(), "Alpha");

    // A press on the box and two steps down choose the second entry, shown as " - ".
    pressThenKeys(screenOf(option, 3, 3), {Vk::Down, Vk::Down, Vk::Return});
    EXPECT_EQ(value->getValue(), 1);
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{5, 1, 1}}));
    option->getDisplayText(text);
    EXPECT_STREQ(text.getText(), " - ");
    EXPECT_FALSE(option->isHilited());

    // Escape changes nothing and tells nobody.
    pressThenKeys(screenOf(option, 3, 3), {Vk::Escape});
    EXPECT_EQ(value->getValue(), 1);
    EXPECT_EQ(owner_.calls.size(), 1u);

    // An entry added later can be chosen: the range follows the menu before each popup.
    menu->addItem("Delta");
    pressThenKeys(screenOf(option, 3, 3), {Vk::Up, Vk::Return});
    EXPECT_EQ(value->getValue(), 3);
    value->setOwner(nullptr, 0);
}

TEST_F(MenuOptionTest, APressOnTheArrowButtonInTheMarginOpensTheMenu)
{
    UMenu* menu = entries();
    RecordingOwner itemTarget;
    auto* option = add(new UOptionMenu(URect(10, 10, 160, 30), 1, menu, nullptr, 80));
    const URect box(option->getBounds());
    const UPoint arrow(box.right + 5, (box.top + box.bottom) / 2);
    ASSERT_FALSE(option->contentContains(UPoint(arrow.x - box.left, arrow.y - box.top)));
    pressThenKeys(screenOfFrame(option, arrow.x, arrow.y), {Vk::Down, Vk::Down, Vk::Down, Vk::Return});
    EXPECT_EQ(option->getValue()->getValue(), 2);

    // Called as the margin press it is, it answers true; outside the button nothing opens.
    keys({Vk::Down, Vk::Return});
    EXPECT_TRUE(option->mouseDownInMargin(arrow));
    EXPECT_EQ(option->getValue()->getValue(), 0);
    const size_t pending = plat::win::script_pending();
    keys({Vk::Down, Vk::Return});
    EXPECT_TRUE(option->mouseDownInMargin(UPoint(option->getFrame().width() - 1, 0)));
    EXPECT_EQ(plat::win::script_pending(), pending + 4);
    plat::win::script_clear();
}

TEST_F(MenuOptionTest, AReplacedMenuGoesAndACopySharesTheMenuWithoutOwningIt)
{
    UMenu* first = entries();
    first->addRef();  // kept to see it let go
    UOptionMenu option(URect(0, 0, 150, 20), UOptionMenu::kTitleText, first, nullptr, 80);
    CmString text;
    option.getDisplayText(text);
    EXPECT_STREQ(text.getText(), "Ports");  // the title, whatever the value
    UValue* firstValue = option.getValue();
    firstValue->addRef();

    auto* second = new UMenu("Outputs");
    second->addItem("Out 1");
    option.setMenu(second);
    EXPECT_EQ(first->refCount(), 1);  // only the test holds it now
    EXPECT_NE(option.getValue(), firstValue);
    EXPECT_EQ(option.getValue()->getMax(), 0);
    option.getDisplayText(text);
    EXPECT_STREQ(text.getText(), "Outputs");
    // The old value no longer reads a menu.
    firstValue->getText(text);
    EXPECT_STREQ(text.getText(), "");
    firstValue->release();
    first->release();

    option.setMenu(second);  // the same menu stays
    EXPECT_EQ(second->refCount(), 1);
    {
        UOptionMenu copy(option);
        EXPECT_EQ(copy.getMenu(), second);
    }
    EXPECT_EQ(second->refCount(), 1);
    EXPECT_TRUE(second->getTitle().equalsText("Outputs"));
}

TEST_F(MenuOptionTest, TheArrowIsATriangleOfSixFourAndTwoPixels)
{
    auto* option = add(new UOptionMenu(URect(10, 10, 160, 30), 1, entries(), nullptr, 80));
    URect field(option->getBounds());
    field.right += 12;
    field.inset(-control_scheme().metric(UTextDisplay::kBevelMetric));
    URect a(field);
    a.inset(1);
    a.top += 1;
    a.right -= 1;
    a.left = a.right - 12;
    const int cx = a.left + a.width() / 2 - 1, cy = a.top + a.height() / 2;
    const uint32_t ink = pixel(screenOfFrame(option, cx, cy));
    const uint32_t face = pixel(screenOfFrame(option, cx - 3, cy));
    ASSERT_NE(ink, face);
    for (int dy = -2; dy <= 2; ++dy) {
        const int half = dy == -1 ? 2 : dy == 0 ? 1 : dy == 1 ? 0 : -1;
        // Each line keeps both ends: cx - 2 .. cx + 3, cx - 1 .. cx + 2, cx .. cx + 1.
        for (int dx = -4; dx <= 5; ++dx) {
            const bool inked = half >= 0 && dx >= -half && dx <= half + 1;
            EXPECT_EQ(pixel(screenOfFrame(option, cx + dx, cy + dy)) == ink, inked) << dx << "," << dy;
        }
    }
}

TEST_F(MenuOptionTest, OptionMenusLookAsDrawn)
{
    add(new UOptionMenu(URect(10, 10, 200, 30), 1, entries(), "Caption", 80));
    add(new UOptionMenu(URect(10, 40, 200, 60), 1 | 4, entries(), "Left", 80));
    add(new UOptionMenu(URect(10, 70, 200, 90), 0, entries(), "Plain", 80));
    // As while its popup is open: the arrow button pressed.
    struct Hilited : UOptionMenu {
        using UOptionMenu::UOptionMenu;
        void hilite() { setFlag(kHilited, true); }
    };
    auto* hilited = add(new Hilited(URect(10, 100, 200, 120), 1, entries(), nullptr, 80));
    hilited->hilite();
    hilited->getParent()->drawSubview(hilited, hilited->getFrameSize());
    const Point o = screenOf(host_, 0, 0);
    wintest::expect_golden({o.x, o.y, o.x + 210, o.y + 130}, "option_menus.png");
}

}  // namespace
}  // namespace controltest
