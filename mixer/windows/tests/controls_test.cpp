// The strips' text fields, input switch, meters and the mixer-set value.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "devices/mixer_set.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/values/string_value.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_sets.h"
#include "mixer/windows/mixer_controls.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

namespace Vk = plat::win::Vk;
using Items = std::vector<std::string>;

class ControlsTest : public MixerWindowTest {
protected:
    std::string nameOf(int32_t n) { return textOf(value(n, kNameId)); }
    ORBChannelNameEdit* nameField(int32_t n)
    {
        return add(new ORBChannelNameEdit(URect(10, 10, 110, 24), &value(n, kNameId), nullptr, UPoint(0, 0),
                                          device->channel(n)));
    }
};

TEST_F(ControlsTest, ANewNameOfAStereoChannelNamesBothChannelsOfThePair)
{
    // Switching stereo on from channel 1 pairs it with channel 0, which the two checks below
    // confirm before any name is typed.
    value(1, kStereoId).setValueByUser(1);
    flush();
    ASSERT_TRUE(ch(0).isStereo());
    ASSERT_TRUE(ch(1).isStereo());
    ORBChannelNameEdit* field = nameField(1);   // the right channel's field names the pair too
    clickAndType(field, "Drums", Vk::Return);
    EXPECT_EQ(nameOf(0), "Drums L");
    EXPECT_EQ(nameOf(1), "Drums R");

    // Confirming the name as it stands renames nothing.
    ORBChannelNameEdit* left = nameField(0);
    // The typed text is the name already there. Taken as a new pair name it would gain the
    // suffixes again and become "Drums L L" and "Drums L R".
    clickAndType(left, "Drums L", Vk::Return);
    EXPECT_EQ(nameOf(0), "Drums L");
    EXPECT_EQ(nameOf(1), "Drums R");
}

TEST_F(ControlsTest, AMonoChannelKeepsTheNameAsTyped)
{
    ASSERT_FALSE(ch(2).isStereo());
    // Channel 3 would be the other half if channel 2 were stereo, so its name must come through
    // unchanged.
    const std::string neighbour = nameOf(3);
    clickAndType(nameField(2), "Bass", Vk::Return);
    EXPECT_EQ(nameOf(2), "Bass");
    EXPECT_EQ(nameOf(3), neighbour);
}

TEST_F(ControlsTest, APlainPressTogglesTheInputSwitchAndCtrlOpensOnlyTheBusMenu)
{
    UBitmap* strip = picture(18001);
    UValue& monitor = *keptValue(0, 1, 0, nullptr, 0);
    UValue& input = value(0, kInputId);
    auto* control = add(new ORBInputControl(URect(5, 4, 38, 18), strip, &monitor, &input));
    ASSERT_NE(control->busMenu(), nullptr);
    // The control is 33 by 14, so the menu covers 29 by 12 from its top left corner, in the
    // control's own coordinates.
    EXPECT_EQ(control->busMenu()->getFrame(), URect(0, 0, control->getWidth() - 4, control->getHeight() - 2));
    EXPECT_TRUE(control->busMenu()->noDoubleClick());
    const int32_t before = monitor.getValue();

    pressWith(control, {});
    EXPECT_NE(monitor.getValue(), before);
    EXPECT_TRUE(menu_script.shown.empty());

    pressWith(control, {Vk::Control});
    // The first press has already moved the value away from before, so still differing shows that
    // the Ctrl press did not toggle it back.
    EXPECT_NE(monitor.getValue(), before) << "the switch keeps its value under Ctrl";
    ASSERT_EQ(menu_script.shown.size(), 1u);
    Items inputs;
    // The expected menu lines are the texts the input value shows at each step of its range.
    // Notification is off while the value is stepped, so that nothing follows the passing inputs,
    // and the kept value is back before it is turned on again.
    for (int32_t i = input.getMin(); i <= input.getMax(); ++i) {
        input.setNotify(false);
        const int32_t keep = input.getValue();
        input.setValue(i);
        inputs.push_back(textOf(input));
        input.setValue(keep);
        input.setNotify(true);
    }
    EXPECT_EQ(menu_script.shown[0], inputs);
}

TEST_F(ControlsTest, PressesOnMetersToggleThePeakResetAndClearThePeakMarksAtZero)
{
    UBitmap* lit = picture(18008);
    UBitmap* back = picture(18000);
    auto* meter = add(new ORBMeterControl(URect(24, 20, 35, 170), &value(0, kMeterId), &value(0, kMeterMaxId), 2,
                                          lit, back, UPoint(24, 121)));
    auto* other = add(new ORBMeterControl(URect(60, 20, 71, 170), &value(1, kMeterId), &value(1, kMeterMaxId), 2,
                                          lit, back, UPoint(24, 121)));
    UValue& reset = *device->getParameter(kPeakHoldId);
    const int32_t start = reset.getValue();
    value(3, kMeterMaxId).setValue(20000);
    struct Step {
        UView* meter;
        int32_t want;
    };
    // Both meters toggle the one shared parameter: from a start of 0 the presses give 1, 0, 1, 0,
    // whichever meter is hit.
    for (const Step& s : {Step{meter, start == 0 ? 1 : 0}, Step{other, start}, Step{meter, start == 0 ? 1 : 0},
                          Step{other, start}}) {
        // Channel 3 belongs to neither meter, so its mark shows that clearing reaches other
        // channels. It is set again for each step because a press that ends at 0 has cleared it.
        value(3, kMeterMaxId).setValue(20000);
        flush();
        pressWith(s.meter, {}, 3, 60);
        EXPECT_EQ(reset.getValue(), s.want);
        EXPECT_EQ(value(3, kMeterMaxId).getValue(), s.want == 0 ? 0 : 20000);
    }
}

TEST_F(ControlsTest, TheMixerSetValueNamesTheSetsOfTheDevice)
{
    auto* v = new OrbMixerSetValue();
    const OrbMixerSets& sets = device->mixerSets();
    EXPECT_EQ(v->getMin(), 0);
    EXPECT_EQ(v->getMax(), sets.count() - 1);
    for (int32_t i : {0, sets.count() - 1}) {
        v->setValue(i);
        EXPECT_EQ(textOf(*v), sets.setAt(i)->getName());
    }
    v->release();
    // Without a device there is no set to name.
    mixer_device = nullptr;
    auto* alone = new OrbMixerSetValue();
    EXPECT_EQ(textOf(*alone), "???");
    alone->release();
    // The value finds its sets through the global mixer_device, so the global is put back once the
    // check is done.
    mixer_device = device;
}

}  // namespace
}  // namespace mixerwindowtest
