// The channel settings window: one strip or both halves of a stereo pair, the width by
// content, one window per channel, Alt pointing an open window at another channel, the place
// kept per channel, and its keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/knob.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_window_links.h"
#include "mixer/windows/channel_settings.h"
#include "mixer/windows/channel_strip.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

class ChannelSettingsTest : public MixerWindowTest {
protected:
    ORBEQWindow* settingsOf(int32_t n) { return dynamic_cast<ORBEQWindow*>(ch(n).eqWindow()); }
    ORBEQWindow* press(int32_t n, bool alt = false)
    {
        if (alt) windowtest::press_key(plat::win::Vk::Menu, true);
        value(n, kEqActiveId).setValueByUser(value(n, kEqActiveId).getValue() != 0 ? 0 : 1);
        if (alt) {
            // Another key between, so that releasing Alt does not enter the menu bar.
            windowtest::press_key(plat::win::Vk::Shift, true);
            windowtest::press_key(plat::win::Vk::Shift, false);
            windowtest::press_key(plat::win::Vk::Menu, false);
        }
        flush();
        return settingsOf(n);
    }
    static UPoint client(UWindow* w)
    {
        UPoint size;
        w->getClientSize(size);
        return size;
    }
    // The channels whose strips the window shows, left to right, and the hidden band strips.
    static std::vector<int32_t> strips(ORBEQWindow* w, int32_t* hiddenBands)
    {
        std::vector<int32_t> out;
        *hiddenBands = 0;
        for (UView* v = w->getFirstSubview(); v != nullptr; v = w->subviewAfter(v)) {
            if (auto* s = dynamic_cast<ORBLumPChannelView*>(v)) out.push_back(s->getFrame().left);
            if (auto* b = dynamic_cast<ORBEqualizerStrip*>(v)) *hiddenBands += b->isVisible() ? 0 : 1;
        }
        return out;
    }
    void closeAll()
    {
        for (int32_t n = 0; n < 8; ++n)
            if (ORBEQWindow* w = settingsOf(n)) w->close();
        ASSERT_TRUE(plat::win::pump_until_idle());
        flush();
    }
};

TEST_F(ChannelSettingsTest, AMonoChannelAndAStereoPairGetTheirStripsAndWidth)
{
    ORBEQWindow* w = press(3);
    ASSERT_NE(w, nullptr);
    int32_t hidden = 0;
    EXPECT_EQ(strips(w, &hidden), (std::vector<int32_t>{0}));
    EXPECT_EQ(hidden, 2);
    EXPECT_EQ(w->sendStripLeft(), 40);
    EXPECT_EQ(client(w), UPoint(40 + 59 + 118, 330));
    EXPECT_EQ(w->bandCount(), 2);
    char name[64] = {};
    device->channelName(3, name, sizeof name);
    EXPECT_EQ(std::string(w->getName().getText()), "ORB Channel Settings - " + std::string(name));
    device->setChannelName(3, "Bass");
    EXPECT_STREQ(w->getName().getText(), "ORB Channel Settings - Bass");
    closeAll();

    // Either half of a stereo pair shows both halves.
    value(4, kStereoId).setValueByUser(1);
    flush();
    for (int32_t n : {5, 4}) {
        ORBEQWindow* pair = press(n);
        ASSERT_NE(pair, nullptr) << n;
        EXPECT_EQ(strips(pair, &hidden), (std::vector<int32_t>{0, 40})) << n;
        EXPECT_EQ(pair->sendStripLeft(), 80);
        EXPECT_EQ(client(pair), UPoint(80 + 59 + 118, 330)) << n;
        closeAll();
    }
}

TEST_F(ChannelSettingsTest, OneWindowPerChannelAltSwitchesAnOpenOneAndThePlaceIsKept)
{
    ORBEQWindow* w = press(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(press(1), w);   // activated, not made again
    UView* first = w->getFirstSubview();
    w->setChannel(&ch(1));
    EXPECT_EQ(w->getFirstSubview(), first);   // the channel shown: nothing rebuilt

    w->moveTo(UPoint(300, 120));
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Alt on a channel without a window: the open one moves over, at its own place.
    ORBEQWindow* switched = press(6, true);
    EXPECT_EQ(switched, w);
    EXPECT_EQ(w->channel(), &ch(6));
    EXPECT_EQ(ch(1).eqWindow(), nullptr);
    UPoint at;
    w->getPosition(at);
    EXPECT_EQ(at, UPoint(300, 120));

    w->moveTo(UPoint(250, 90));
    ASSERT_TRUE(plat::win::pump_until_idle());
    closeAll();
    ORBEQWindow* again = press(6);
    ASSERT_NE(again, nullptr);
    again->getPosition(at);
    EXPECT_EQ(at, UPoint(250, 90));
    closeAll();
}

TEST_F(ChannelSettingsTest, ReturnClosesCtrlKeysCopyAndPasteAndOtherKeysDoNothing)
{
    ORBEQWindow* w = press(2);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->keyDown(UKeyStroke('x', 0, 0)));
    EXPECT_FALSE(w->keyDown(UKeyStroke('c', 0, UKeyStroke::kShift)));
    device->selectChannel(2);
    value(2, kVolumeId).setValueByUser(7000);
    flush();
    EXPECT_TRUE(w->keyDown(UKeyStroke('c', 0, UKeyStroke::kCtrl)));
    device->selectChannel(3);
    EXPECT_TRUE(w->keyDown(UKeyStroke('v', 0, UKeyStroke::kCtrl)));
    flush();
    EXPECT_EQ(value(3, kVolumeId).getValue(), 7000);
    EXPECT_TRUE(w->keyDown(UKeyStroke(0, 4, 0)));
    ASSERT_TRUE(plat::win::pump_until_idle());
    flush();
    EXPECT_EQ(ch(2).eqWindow(), nullptr);
    EXPECT_EQ(find_mixer_window("ORBEQWindow"), nullptr);
}

}  // namespace
}  // namespace mixerwindowtest
