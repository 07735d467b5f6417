// Switches: the size taken from the strip, the frame shown for each state, the press of push
// buttons, toggles and set-to-maximum switches with and without tracking, what the owner is
// told and when, and the icon and texts drawn over the frame.

#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/tests/bitmap_control_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/values/int_value.h"

namespace controltest {
namespace {

constexpr ColorRef kRest = rgb(255, 0, 0);
constexpr ColorRef kRestPressed = rgb(0, 255, 0);
constexpr ColorRef kOn = rgb(0, 0, 255);
constexpr ColorRef kOnPressed = rgb(255, 255, 0);

// A switch that notes the colour at its centre after every drawing.
class TracingSwitch : public USwitch {
public:
    using USwitch::USwitch;
    bool draw(const URect& rect) override
    {
        const bool answer = USwitch::draw(rect);
        if (isShown())
            shown.push_back(pixel(screenOf(this, getWidth() / 2, getHeight() / 2)));
        return answer;
    }
    std::vector<ColorRef> shown;

private:
    static ColorRef pixel(plat::win::Point at) { return colourOfPixel(plat::gfx::screen_surface().rgb(at.x, at.y)); }
    static plat::win::Point screenOf(UView* view, int x, int y)
    {
        UPoint p(x, y);
        view->localToScreen(p);
        return {p.x, p.y};
    }
};

class SwitchTest : public BitmapControlTestOn<toolkittest::ToolkitTest> {
protected:
    // Four frames 20 x 15: off, off pressed, on, on pressed (a push button uses the first two).
    UBitmap* strip() { return keptBitmap(20, 15, {kRest, kRestPressed, kOn, kOnPressed}); }
    UBitmap* pushStrip() { return keptBitmap(20, 15, {kRest, kRestPressed}); }
    TracingSwitch* addSwitch(int mode, UValue* value, int x = 30, int y = 30)
    {
        UBitmap* bitmap = (mode & USwitch::kKindMask) == USwitch::kPushButton ? pushStrip() : strip();
        return add(new TracingSwitch(URect(x, y, x + 5, y + 5), value, bitmap, mode));
    }
    ColorRef centre(UView* view) { return colourAt(view, 10, 7); }

    LockRecordingOwner owner_;
};

TEST_F(SwitchTest, TheSwitchTakesTheSizeOfOneFrameAndHoldsTheStrip)
{
    UBitmap* bitmap = strip();  // 20 x 60
    struct Case {
        int mode;
        URect frame;
    };
    const Case cases[] = {
        {USwitch::kPushButton, URect(7, 9, 27, 39)},
        {USwitch::kToggle, URect(7, 9, 27, 24)},
        {USwitch::kSetToMaximum | USwitch::kActAtPress, URect(7, 9, 27, 24)},
        {7, URect(7, 9, 27, 24)},
    };
    for (const Case& c : cases) {
        USwitch s(URect(7, 9, 107, 109), bitmap, c.mode);
        EXPECT_EQ(s.getFrame(), c.frame) << c.mode;
        EXPECT_EQ(s.getBounds(), URect(0, 0, 20, c.frame.height()));
        EXPECT_EQ(s.getMode(), USwitchMode(c.mode));
        EXPECT_EQ(bitmap->refCount(), 2);
        // A switch of its own value: a two-state value that only it holds.
        EXPECT_EQ(s.getValue()->getKind(), kValueKindTwoState);
        EXPECT_EQ(s.getValue()->refCount(), 1);
        auto* copy = static_cast<USwitch*>(s.clone());
        EXPECT_EQ(bitmap->refCount(), 3);
        copy->release();
    }
    EXPECT_EQ(bitmap->refCount(), 1);

    UBitmap* icon = keptBitmap(4, 4, {kOn});
    auto* iconSwitch = new UIconSwitch(URect(0, 0, 1, 1), bitmap, icon, USwitch::kToggle);
    EXPECT_EQ(icon->refCount(), 2);
    EXPECT_STREQ(iconSwitch->classRecord()->baseName(), "USwitch");
    iconSwitch->release();
    EXPECT_EQ(icon->refCount(), 1);
    EXPECT_EQ(bitmap->refCount(), 1);

    UStateTextSwitch state(URect(0, 0, 1, 1), bitmap, "Rest", "Held");
    EXPECT_EQ(state.getKind(), USwitch::kPushButton);
    EXPECT_EQ(state.getFrame(), URect(0, 0, 20, 30));
    UTextSwitch text(URect(0, 0, 1, 1), bitmap, "Go", USwitch::kToggle);
    EXPECT_STREQ(text.getText().getText(), "Go");
    EXPECT_EQ(text.getFont().getSize(), control_scheme().font(6).getSize());
}

TEST_F(SwitchTest, EachStateShowsItsFrameOfTheStrip)
{
    UValue* value = keptValue(0, 127, 0, nullptr, 0);
    TracingSwitch* toggle = addSwitch(USwitch::kToggle, value);
    TracingSwitch* push = addSwitch(USwitch::kPushButton, value, 60, 30);
    EXPECT_EQ(centre(toggle), kRest);
    EXPECT_EQ(centre(push), kRest);
    value->setValue(127);
    flushDeferred();
    EXPECT_EQ(centre(toggle), kOn);
    EXPECT_EQ(centre(push), kRestPressed);  // a push button at its maximum is held down
    value->setValue(64);
    flushDeferred();
    EXPECT_EQ(centre(toggle), kRest);  // on only at the maximum
}

TEST_F(SwitchTest, AToggleDraggedOffBeforeTheReleaseChangesNothing)
{
    UValue* value = keptSwitchValue(&owner_);
    TracingSwitch* s = addSwitch(USwitch::kToggle, value);
    s->shown.clear();
    drag(s, UPoint(10, 7), {UPoint(12, 8), UPoint(40, 8), UPoint(45, 9)});
    EXPECT_EQ(value->getValue(), 0);
    EXPECT_TRUE(owner_.calls.empty());
    // Pressed while over it, released look once the pointer left, and it stays so.
    EXPECT_EQ(s->shown, (std::vector<ColorRef>{kRestPressed, kRest, kRest}));
    EXPECT_FALSE(s->isHilited());

    // Back over the switch before the release: it toggles on and shows it.
    s->shown.clear();
    drag(s, UPoint(10, 7), {UPoint(40, 8), UPoint(5, 5)});
    EXPECT_EQ(value->getValue(), 1);
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{1, false}}));
    EXPECT_EQ(s->shown, (std::vector<ColorRef>{kRestPressed, kRest, kRestPressed, kOn}));
    EXPECT_EQ(centre(s), kOn);

    // A push button let go beside it sends nothing either.
    owner_.calls.clear();
    TracingSwitch* push = addSwitch(USwitch::kPushButton, keptSwitchValue(&owner_), 60, 30);
    drag(push, UPoint(10, 7), {UPoint(-5, 7)});
    EXPECT_TRUE(owner_.calls.empty());
    EXPECT_EQ(centre(push), kRest);
}

TEST_F(SwitchTest, TheModeDecidesWhenAndHowOftenTheOwnerIsTold)
{
    struct Case {
        int mode;
        std::vector<LockedCall> calls;
        std::vector<bool> atRelease;  // per call: told at the release (else at the press)
    };
    const Case cases[] = {
        {USwitch::kToggle, {{1, false}}, {true}},
        {USwitch::kToggle | USwitch::kActAtPress, {{1, false}}, {false}},
        {USwitch::kToggle | USwitch::kActAtPress | USwitch::kReportPress,
         {{0, true}, {1, true}, {1, false}},
         {false, false, true}},
        {USwitch::kToggle | USwitch::kReportPress, {{0, true}, {1, true}, {1, false}}, {true, true, true}},
        {USwitch::kPushButton, {{1, true}, {0, false}}, {true, true}},
        {USwitch::kPushButton | USwitch::kActAtPress, {{1, true}, {0, false}}, {false, true}},
        {USwitch::kSetToMaximum, {{1, false}}, {true}},
        {5, {{1, true}, {0, false}}, {true, true}},  // an unknown kind acts as a push button
    };
    for (const Case& c : cases) {
        UValue* value = keptSwitchValue(&owner_);
        TracingSwitch* s = addSwitch(c.mode, value);
        owner_.calls.clear();
        owner_.times.clear();
        const uint32_t pressed = drag(s, UPoint(10, 7), {UPoint(11, 7)}, 300);
        EXPECT_EQ(owner_.calls, c.calls) << "mode " << c.mode;
        ASSERT_EQ(owner_.times.size(), c.atRelease.size()) << "mode " << c.mode;
        for (size_t i = 0; i < c.atRelease.size(); ++i)
            EXPECT_EQ(owner_.times[i] - pressed >= 300, c.atRelease[i]) << "mode " << c.mode << " call " << i;
        EXPECT_FALSE(value->isLocked());
        EXPECT_FALSE(s->isHilited());
        host_->removeSubview(s);
        s->release();
    }
}

TEST_F(SwitchTest, ATogglePassesBetweenTheEndsOfTheRange)
{
    UValue* value = keptValue(0, 127, 64, &owner_, 3);
    TracingSwitch* toggle = addSwitch(USwitch::kToggle | USwitch::kActAtPress, value);
    const int32_t expected[] = {127, 0, 127};
    for (int32_t want : expected) {
        click(screenOf(toggle, 10, 7));
        EXPECT_EQ(value->getValue(), want);
    }
    EXPECT_EQ(owner_.calls, (std::vector<LockedCall>{{127, false}, {0, false}, {127, false}}));

    // A set-to-maximum switch stays at the maximum.
    value->setValue(5);
    TracingSwitch* set = addSwitch(USwitch::kSetToMaximum, value, 60, 30);
    click(screenOf(set, 10, 7));
    click(screenOf(set, 10, 7));
    EXPECT_EQ(value->getValue(), 127);
    EXPECT_EQ(centre(set), kOn);
}

TEST_F(SwitchTest, ADisabledValueMakesTheSwitchInertAndHidesItsText)
{
    UValue* value = keptSwitchValue(&owner_);
    value->setEnabled(false);
    UBitmap* bitmap = strip();
    UBitmap* icon = keptBitmap(6, 5, {rgb(0, 0, 0)});
    auto* iconSwitch = add(new UIconSwitch(URect(30, 30, 31, 31), bitmap, icon, USwitch::kToggle, value));
    auto* text = add(new UTextSwitch(URect(60, 30, 61, 31), bitmap, "WWWW", USwitch::kToggle, value));
    EXPECT_TRUE(iconSwitch->mouseDown(UPoint(10, 7)));
    click(screenOf(text, 10, 7));
    EXPECT_EQ(value->getValue(), 0);
    EXPECT_TRUE(owner_.calls.empty());
    // The strip alone.
    int first = 0, last = 0;
    EXPECT_FALSE(inkedColumns(iconSwitch, iconSwitch->getLocalBounds(), first, last));
    EXPECT_FALSE(inkedColumns(text, text->getLocalBounds(), first, last));
    EXPECT_EQ(centre(text), kRest);

    value->setEnabled(true);
    flushDeferred();
    ASSERT_TRUE(inkedColumns(iconSwitch, iconSwitch->getLocalBounds(), first, last));
    EXPECT_EQ(first, 7);  // (20 - 6) / 2
    EXPECT_EQ(last, 12);
    ASSERT_TRUE(inkedColumns(text, text->getLocalBounds(), first, last));
}

TEST_F(SwitchTest, TheIconIsDrawnCentredAndTransparently)
{
    // A 5 x 3 icon, black with a white middle column: white is the transparent colour.
    UBitmap* icon = bandedBitmap(5, 3, {rgb(0, 0, 0)});
    {
        const plat::gfx::DcId dc = plat::gfx::dc_memory();
        plat::gfx::select(dc, icon->getHandle());
        for (int y = 0; y < 3; ++y)
            plat::gfx::set_pixel(dc, {2, y}, rgb(255, 255, 255));
        plat::gfx::dc_delete(dc);
    }
    bitmaps_.push_back(icon);
    auto* s = add(new UIconSwitch(URect(30, 30, 31, 31), strip(), icon, USwitch::kToggle,
                                  keptSwitchValue(nullptr)));
    // Centred in 20 x 15: corner at 7, 6.
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool ink = x >= 7 && x < 12 && y >= 6 && y < 9 && x != 9;
            EXPECT_EQ(colourAt(s, x, y), ink ? rgb(0, 0, 0) : kRest) << x << "," << y;
        }
    }
}

TEST_F(SwitchTest, AStateTextSwitchShowsItsPressedTextWhileHeld)
{
    UValue* value = keptSwitchValue(&owner_);
    UBitmap* bitmap = keptBitmap(60, 20, {rgb(255, 255, 255), rgb(192, 192, 192)});
    auto* s = add(new UStateTextSwitch(URect(30, 30, 31, 31), bitmap, "i", "WWWWW", value));
    int first = 0, last = 0;
    ASSERT_TRUE(inkedColumns(s, s->getLocalBounds(), first, last));
    const int restWidth = last - first;
    // While the button is held the pressed text shows; a timer cannot look, so a dependent of
    // the value does at the press, which a push button acting at once tells the owner of.
    struct Peek : CmObject {
        CmObject* clone() const override { return nullptr; }
        void update(CmObject*, int32_t) override
        {
            int f = 0, l = 0;
            widths.push_back(test->inkedColumns(view, view->getLocalBounds(), f, l) ? l - f : -1);
        }
        SwitchTest* test = nullptr;
        UView* view = nullptr;
        std::vector<int> widths;
    } peek;
    peek.test = this;
    peek.view = s;
    value->setOwner(&peek, 0);
    s->setMode(USwitch::kActAtPress);
    drag(s, UPoint(30, 10), {UPoint(31, 10)}, 100);
    ASSERT_EQ(peek.widths.size(), 2u);
    EXPECT_GT(peek.widths[0], restWidth);  // at the press: "WWWWW"
    EXPECT_GT(peek.widths[1], restWidth);  // still held when the minimum is sent
    ASSERT_TRUE(inkedColumns(s, s->getLocalBounds(), first, last));
    EXPECT_EQ(last - first, restWidth);
    value->setOwner(nullptr, 0);
}

TEST_F(SwitchTest, SwitchesLookAsDrawn)
{
    UBitmap* bitmap = keptBitmap(40, 18, {rgb(224, 224, 224), rgb(160, 160, 160), rgb(128, 192, 255),
                                          rgb(64, 128, 224)});
    UBitmap* icon = keptBitmap(8, 8, {rgb(0, 0, 0)});
    UValue* on = keptSwitchValue(nullptr);
    on->setValue(1);
    UValue* disabled = keptSwitchValue(nullptr);
    disabled->setEnabled(false);
    add(new UTextSwitch(URect(10, 10, 11, 11), bitmap, "Mute", USwitch::kToggle, keptSwitchValue(nullptr)));
    add(new UTextSwitch(URect(60, 10, 61, 11), bitmap, "Solo", USwitch::kToggle, on));
    add(new UIconSwitch(URect(110, 10, 111, 11), bitmap, icon, USwitch::kToggle, on));
    UBitmap* pushStrip = keptBitmap(40, 18, {rgb(224, 224, 224), rgb(160, 160, 160)});
    add(new UStateTextSwitch(URect(160, 10, 161, 11), pushStrip, "Play", "Stop", keptSwitchValue(nullptr)));
    add(new UTextSwitch(URect(210, 10, 211, 11), bitmap, "Off", USwitch::kToggle, disabled));
    const Point o = screenOf(host_, 0, 0);
    wintest::expect_golden({o.x, o.y, o.x + 260, o.y + 40}, "switches.png");
}

}  // namespace
}  // namespace controltest
