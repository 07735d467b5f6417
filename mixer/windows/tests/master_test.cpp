// The master strip: its controls bound to the mixer device, the faders and clip lamps of the
// pair and the automation switches.
#include <gtest/gtest.h>

#include "devices/automation.h"
#include "framework/ui/controls/control.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/master_strip.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

namespace Vk = plat::win::Vk;

// Controls are looked up by the value object they are bound to, so a test depends on what a
// control drives and not on where it sits. Each test gets a new strip over a device that already
// has an automation attached.
class MasterTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        auto* automation = new PAutomation();
        device->setAutomation(automation);
        // The tests still reach the automation through the device, so only the reference from its
        // creation is given up here.
        automation->release();
        strip = add(new ORBLumiselAutomationStrip(URect(0, 0, 80, 330), device));
    }
    // Walks the strip's direct subviews and returns the first control holding this very value
    // object, or null. Value boxes are passed over because one may share its value with another
    // control and would then be found in its place.
    UView* bound(UValue* v) const
    {
        for (UView* sub = strip->getFirstSubview(); sub != nullptr; sub = strip->subviewAfter(sub)) {
            auto* c = dynamic_cast<UControl*>(sub);
            if (c != nullptr && c->getValue() == v && !sub->isKindOf("UValueBox")) return sub;
        }
        return nullptr;
    }
    UValue& param(int32_t id) { return *device->getParameter(id); }

    ORBLumiselAutomationStrip* strip = nullptr;
};

TEST_F(MasterTest, TheControlsSitOnTheirDeviceValues)
{
    EXPECT_EQ(strip->getCurrent(), mixer_picture(18020));
    struct Place {
        UValue* value;
        URect frame;
    };
    const Place places[] = {
        {device->getAutomationWriteSwitch(), URect(4, 21, 38, 34)},
        {device->getAutomationReadSwitch(), URect(41, 21, 75, 34)},
        {&param(kAnySoloId), URect(23, 43, 53, 52)},
        {&param(kShowMessageId), URect(13, 80, 68, 95)},
        {&param(kMasterFlagId), URect(12, 289, 67, 305)},
        {&param(kBusLevelId), URect(12, 116, 27, 272)},
        {&param(kBusLevelId + 1), URect(53, 116, 68, 272)},
        {&param(kBusPeakId), URect(8, 103, 25, 112)},
        {&param(kBusPeakId + 1), URect(56, 103, 73, 112)},
        {&param(kBusClipId), URect(28, 104, 38, 114)},
        {&param(kBusClipId + 1), URect(42, 104, 52, 114)},
        {&param(kBusMeterId), URect(26, 120, 39, 272)},
        {&param(kBusMeterId + 1), URect(41, 120, 54, 272)},
        {&param(kBusPairPortId), URect(15, 312, 67, 323)},
    };
    for (const Place& p : places) {
        // A null value would match a control that has no value, so it is ruled out before the
        // lookup.
        ASSERT_NE(p.value, nullptr);
        UView* v = bound(p.value);
        ASSERT_NE(v, nullptr) << p.frame.left << "," << p.frame.top;
        EXPECT_EQ(v->getFrame(), p.frame);
    }
    // Two more than the fourteen places in the table, so a subview added or dropped elsewhere is
    // noticed too.
    EXPECT_EQ(strip->subviewCount(), 16);
}

TEST_F(MasterTest, TheLeftFaderMovesBothSidesUnlessAltIsHeld)
{
    param(kBusLevelId).setValueByUser(1000);
    param(kBusLevelId + 1).setValueByUser(1000);
    windowtest::press_key(Vk::Menu, true);
    param(kBusLevelId).setValueByUser(9000);
    // Alt is up again before the flush, so a right side still at 1000 shows that the key counts
    // when the value changes, not at the flush.
    windowtest::press_key(Vk::Menu, false);
    flush();
    EXPECT_EQ(param(kBusLevelId).getValue(), 9000);
    EXPECT_EQ(param(kBusLevelId + 1).getValue(), 1000) << "Alt keeps the fader to one side";
    param(kBusLevelId).setValueByUser(20000);
    flush();
    // The right side takes the left's value, not its movement: keeping the old gap of 8000 would
    // have given 12000.
    EXPECT_EQ(param(kBusLevelId + 1).getValue(), 20000);
}

TEST_F(MasterTest, APressOnAClipLampClearsBothSidesUnlessAltIsHeld)
{
    struct Case {
        std::initializer_list<uint16_t> keys;
        int32_t rightAfter;
    };
    for (const Case& c : {Case{{}, 0}, Case{{Vk::Menu}, 1}}) {
        // Both lamps are lit anew for each case, because the case without keys clears them.
        param(kBusClipId).setValue(1);
        param(kBusClipId + 1).setValue(1);
        flush();
        pressWith(bound(&param(kBusClipId)), c.keys, 4, 4);
        EXPECT_EQ(param(kBusClipId).getValue(), 0);
        EXPECT_EQ(param(kBusClipId + 1).getValue(), c.rightAfter);
    }
}

TEST_F(MasterTest, TheWriteSwitchIsTheAutomationsOwn)
{
    PAutomation* automation = device->getAutomation();
    ASSERT_NE(automation, nullptr);
    UView* write = bound(device->getAutomationWriteSwitch());
    ASSERT_NE(write, nullptr);
    pressWith(write, {}, 4, 4);
    // The automation itself is asked, so the press must have gone from the control through its
    // value to that object.
    EXPECT_TRUE(automation->isWriting());
    pressWith(write, {}, 4, 4);
    EXPECT_FALSE(automation->isWriting());
    pressWith(bound(device->getAutomationReadSwitch()), {}, 4, 4);
    EXPECT_TRUE(automation->isReading());
}

}  // namespace
}  // namespace mixerwindowtest
