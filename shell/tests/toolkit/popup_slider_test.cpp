// The popup slider: where it opens for the value, the drag it takes over from a held press,
// and the close that a value of tag 1 asks for.

#include <algorithm>
#include <vector>
#include "framework/ui/controls/popup_slider.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/tests/controls_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace controltest {
namespace {

// Builds popup sliders over kept integer values and checks them through their window rectangles,
// the owner's recorded calls and a listener. A kept value carries an owner and a tag, so a change
// made in the slider comes back to owner_ under that tag. Input is scripted ahead of time and
// consumed afterwards, by the pump or inside trackMouse. The popup is released at the end of its
// test.
class PopupSliderTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    static plat::win::Rect outer(UWindow* window) { return plat::win::window_rect(window->getHWND()); }
    RecordingOwner owner_;
};

TEST_F(PopupSliderTest, ThePointLiesOnTheTrackWhereTheKnobStandsForTheValue)
{
    const UPoint p(500, 400);
    // The popup's top lies 3 + 194 * (100 - value) / 100 above the point: 197 for 0, 3 for 100 and
    // 97 + 3 = 100 for 50. The maximum is at the top of the track, so a low value opens the popup
    // higher up.
    struct Case {
        int32_t start;
        int expectedTop;
    } cases[] = {{0, p.y - 197}, {100, p.y - 3}, {50, p.y - (97 + 3)}};
    for (const Case& c : cases) {
        UIntValue* value = keptValue(0, 100, c.start, nullptr, 0);
        auto* popup = new UPopupSlider(p, value, "Level");
        USlider* slider = popup->getSlider();
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->getValue(), value);
        EXPECT_TRUE(slider->isVertical());
        EXPECT_EQ(slider->getKnobSize(), 16);
        EXPECT_EQ(slider->getHeight(), 194);
        EXPECT_EQ(outer(popup).left, p.x - 12) << c.start;
        EXPECT_EQ(outer(popup).top, c.expectedTop) << c.start;
        popup->release();
    }
}

TEST_F(PopupSliderTest, TrackMouseHandsTheHeldPressToTheSliderUntilTheRelease)
{
    UIntValue* value = keptValue(0, 100, 0, &owner_, 2);
    const plat::win::Point start{600, 500};
    plat::win::script_move(soon(1), start);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // The button goes down before the popup exists, so the slider can only learn of this press
    // from trackMouse.
    windowtest::press_button(1, true);
    auto* popup = new UPopupSlider(UPoint(start.x, start.y), value, "Level");
    popup->show();
    // The moves and the release are queued first because trackMouse works through them itself and
    // returns after the button is up.
    const uint32_t t = soon(5);
    plat::win::script_move(t, {start.x, start.y - 400});  // far above the track: the maximum
    plat::win::script_move(t + 20, {start.x + 300, start.y + 300});  // far below: the minimum
    plat::win::script_move(t + 40, {start.x, start.y - 400});
    plat::win::script_button(t + 60, 1, false);
    popup->trackMouse();
    EXPECT_EQ(value->getValue(), 100);
    ASSERT_GE(owner_.calls.size(), 4u);
    EXPECT_EQ(owner_.calls.front(), (OwnerCall{2, 0, 1})) << "the press";
    std::vector<int32_t> seen;
    for (const OwnerCall& call : owner_.calls)
        seen.push_back(call.value);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0), seen.end());
    EXPECT_EQ(seen.back(), 100) << "the release";
    EXPECT_FALSE(value->isLocked());
    popup->release();
}

TEST_F(PopupSliderTest, AValueOfTag1ClosesThePopupAfterItsDependentsHeardCode2)
{
    UIntValue* other = keptValue(0, 100, 0, nullptr, 5);
    UIntValue* closer = keptValue(0, 100, 0, nullptr, UPopupSlider::kCloseTag);
    auto* popup = new UPopupSlider(UPoint(500, 400), other, "Level");
    popup->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_TRUE(plat::win::is_visible(popup->getHWND()));
    Listener listener;
    popup->addDependent(&listener);
    popup->update(other, 1);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_TRUE(plat::win::is_visible(popup->getHWND()));
    // The popup is the value's owner just for this one change, and is taken out again so that the
    // kept value does not point at a released popup.
    closer->setOwner(popup, UPopupSlider::kCloseTag);
    closer->setValueByUser(40);
    closer->setOwner(nullptr, 0);
    EXPECT_EQ(listener.heard, (std::vector<std::pair<CmObject*, int32_t>>{{popup, 2}}));
    // Closed may mean that the window is gone or merely hidden; both pass.
    EXPECT_FALSE(popup->getHWND() && plat::win::is_visible(popup->getHWND()));
    popup->removeDependent(&listener);
    popup->release();
}

}  // namespace
}  // namespace controltest
