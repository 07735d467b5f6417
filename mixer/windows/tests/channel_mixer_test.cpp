// The channel mixer window: opened by the mixer device once, its width on whole strips within
// the strip count and the screen, the fixed height, the keys and its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include "audio/system/audio_open.h"
#include "audio/audio_system_links.h"
#include "audio/pool/setup_block.h"

#include "devices/automation.h"
#include "devices/mixer_set.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_sets.h"
#include "mixer/windows/channel_mixer.h"
#include "mixer/windows/channel_strip.h"
#include "mixer/windows/master_strip.h"
#include "mixer/windows/mixer_windows.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

// The channel count the engine reports through SM_getNumChannels. It outlives each test, so SetUp
// sets it back to 32.
int32_t engine_channels = 32;

// The window is opened through the device's openEditor and then looked up on the desktop by class
// name. To change what it shows, a test edits the mixer set and then tells the window with update.
class ChannelMixerTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        // The remembered place, width and set are static and outlive a window, so a width dragged
        // in one test would otherwise be the opening width of the next.
        OrbLumMixer::resetRemembered();
        engine_channels = 32;
        audio_engine.SM_getNumChannels = []() -> int32_t { return engine_channels; };
        auto* automation = new PAutomation();
        device->setAutomation(automation);
        automation->release();
        install_mixer_windows();
    }
    OrbLumMixer* open()
    {
        EXPECT_EQ(device->openEditor(kChannelMixerWindow), 1);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return static_cast<OrbLumMixer*>(gDesktop->findWindowOfClass("OrbLumMixer"));
    }
    static int32_t clientWidth(OrbLumMixer* w)
    {
        UPoint client;
        w->getClientSize(client);
        return client.x;
    }
    // Shows only the first n channels of the shown set.
    void showChannels(OrbLumMixer* w, int32_t n)
    {
        PMixerSet* set = w->shownSet();
        // Every folder is walked, as a channel left visible in another folder would add a strip.
        // With n = 3 only slots 0, 1 and 2 of folder 0 stay; with n = 0 none do.
        for (int32_t f = 0; f < set->getFolderCount(); ++f)
            for (int32_t i = 0; i < set->getFolderSize(f); ++i) set->setChannelVisible(f, i, f == 0 && i < n);
        w->update(set, 1);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
};

// Boundaries count from the origin: origin 5 and step 40 give 5, 45 and 85. The value 64 is 19
// past 45 and 21 short of 85, so the nearest is 45, while 65 lies 20 from both and goes up to 85.
// Without nearest the value drops to the boundary below, as 119 does to 80.
TEST(SnapToStep, EndsOnAStepBoundaryAndHalfWayGoesToTheWiderOne)
{
    struct Case {
        int32_t value, origin, step;
        bool nearest;
        int32_t want;
    };
    const Case cases[] = {
        {95, 0, 40, false, 80}, {119, 0, 40, false, 80}, {99, 0, 40, true, 80}, {100, 0, 40, true, 120},
        {101, 0, 40, true, 120}, {50, 5, 40, false, 45}, {64, 5, 40, true, 45}, {65, 5, 40, true, 85},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapToStep(c.value, c.origin, c.step, c.nearest), c.want) << c.value << " " << c.origin;
}

TEST_F(ChannelMixerTest, TheDeviceOpensOneWindowWithAStripPerVisibleChannelAndTheMaster)
{
    OrbLumMixer* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->getName().getText(), "ORB Channel Mixer");
    EXPECT_EQ(w->variant(), 0);
    EXPECT_EQ(w->shownSet(), device->mixerSets().setAt(0));
    ASSERT_NE(w->setView(), nullptr);
    const int32_t strips = device->mixerSets().stripCount(w->shownSet());
    EXPECT_EQ(w->setView()->shownChannels().size(), strips);
    // The remembered width of 360 ends on a whole strip beside the master.
    EXPECT_EQ(clientWidth(w), 360);
    EXPECT_EQ(OrbLumMixer::rememberedSize(0).x, 360);

    // A second request only brings the window forward.
    EXPECT_EQ(device->openEditor(kChannelMixerWindow), 1);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // findWindowOfClass hands back a single window and cannot show a second one, so the windows
    // are counted on planes 0 to 4. Plane 2 is counted first and skipped in the loop, or its
    // window would count twice.
    int32_t windows = 0;
    for (UView* v = gDesktop->planeAt(2)->getFirstSubview(); v != nullptr; v = gDesktop->planeAt(2)->subviewAfter(v))
        if (v->isA("OrbLumMixer")) ++windows;
    for (int32_t p = 0; p < 5; ++p)
        if (p != 2)
            for (UView* v = gDesktop->planeAt(p)->getFirstSubview(); v != nullptr; v = gDesktop->planeAt(p)->subviewAfter(v))
                if (v->isA("OrbLumMixer")) ++windows;
    EXPECT_EQ(windows, 1);
}

TEST_F(ChannelMixerTest, TheSongsAudioSettingsCarryThePlaceTheWidthAndTheShownSets)
{
    const SmOpenRecord record = audio_open_record;
    ASSERT_EQ(setup_mixer_windows, mixer_setup_entries());
    ASSERT_GE(device->mixerSets().count(), 3);
    // The place and width differ from the start values 20 and 360, so a reset cannot pass for a
    // restored setting. 440 is nine strips and the master, a width that needs no snapping.
    OrbLumMixer::rememberedPosition(0) = UPoint(60, 80);
    OrbLumMixer::rememberedSize(0).x = 440;
    OrbLumMixer::rememberedSet(0) = 2;
    OrbLumMixer::rememberedSet(1) = 0;
    std::vector<uint8_t> block(kSetupBlockBytes);
    fill_setup_block(block.data());
    // Forgetting everything between writing and reading the block leaves the block as the only
    // source of the values checked below.
    OrbLumMixer::resetRemembered();
    apply_setup_block(block.data());
    EXPECT_EQ(OrbLumMixer::rememberedPosition(0).x, 60);
    EXPECT_EQ(OrbLumMixer::rememberedPosition(0).y, 80);
    EXPECT_EQ(OrbLumMixer::rememberedSize(0).x, 440);
    EXPECT_EQ(OrbLumMixer::rememberedSet(0), 2);
    EXPECT_EQ(OrbLumMixer::rememberedSet(1), 0);
    OrbLumMixer* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(clientWidth(w), 440);
    EXPECT_EQ(w->shownSet(), device->mixerSets().setAt(2));
    w->requestClose();
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_EQ(gDesktop->findWindowOfClass("OrbLumMixer"), nullptr);

    // A damaged place (narrower than the master strip) gives the start place and width; a
    // set index naming no set shows set 0.
    struct Case {
        int16_t left, right;
        uint8_t set;
        int32_t wantX, wantWidth;
    };
    // The widths are right minus left: 50 and -60 are below the master's 80 and fall back to place
    // 20 and width 360, while 320 is six strips and the master and is kept along with its negative
    // left edge.
    for (const Case& c : {Case{100, 150, 0x7F, 20, 360}, Case{100, 40, 0xFF, 20, 360}, Case{-8, 312, 40, -8, 320}}) {
        OrbLumMixer::resetRemembered();
        fill_setup_block(block.data());
        const size_t at = 72 + 4616;
        // The left edge is stored high byte first: -8 is 0xFFF8 and goes in as 0xFF, 0xF8. The
        // right edge starts four bytes after it and the set index fifty bytes after it.
        block[at] = uint8_t(c.left >> 8), block[at + 1] = uint8_t(c.left);   // big-endian
        std::memcpy(&block[at + 4], &c.right, sizeof c.right);                  // machine order
        block[72 + 4666] = c.set;
        apply_setup_block(block.data());
        EXPECT_EQ(OrbLumMixer::rememberedPosition(0).x, c.wantX) << c.left << " " << c.right;
        EXPECT_EQ(OrbLumMixer::rememberedSize(0).x, c.wantWidth) << c.left << " " << c.right;
        w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->shownSet(), device->mixerSets().setAt(0)) << int(c.set);
        // The window has to be gone before the next case, because openEditor only brings an open
        // one forward.
        w->requestClose();
        ASSERT_TRUE(plat::win::pump_until_idle());
        ASSERT_EQ(gDesktop->findWindowOfClass("OrbLumMixer"), nullptr);
    }
    audio_open_record = record;
}

TEST_F(ChannelMixerTest, TheWidthStaysOnWholeStripsWithinTheStripsAndTheScreen)
{
    OrbLumMixer* w = open();
    ASSERT_NE(w, nullptr);
    URect limits;
    w->getSizeLimits(limits);
    const int32_t height = w->setView()->getFrame().height();
    EXPECT_EQ(limits.top, height);
    EXPECT_EQ(limits.bottom, height) << "the height cannot change";
    // 32 strips and the master are wider than the 1024-pixel screen: the widest window ends on
    // the last whole strip that fits.
    const int32_t screen = gDesktop->getScreenRect().width();
    ASSERT_LT(screen, 32 * 40 + 80);
    // The master is as wide as two strips, so whole-strip widths are multiples of 40 and the
    // integer division finds the widest: 1024 / 40 is 25, giving 1000, which is 23 strips and the
    // master.
    EXPECT_EQ(limits.right, screen / 40 * 40);

    // Dragged between two boundaries the width goes to the nearer one, half way to the wider.
    struct Case {
        int32_t drag, want;
    };
    // 299 is 19 from 280 and 21 from 320 and goes down; 300 is 20 from both and goes up.
    for (const Case& c : {Case{299, 280}, Case{300, 320}, Case{339, 320}, Case{340, 360}}) {
        w->setClientSize(UPoint(c.drag, height));
        ASSERT_TRUE(plat::win::pump_until_idle());
        EXPECT_EQ(clientWidth(w), c.want) << c.drag;
        EXPECT_EQ(OrbLumMixer::rememberedSize(0).x, c.want);
    }
}

TEST_F(ChannelMixerTest, FewerStripsShrinkTheWindowAndAnEmptySetLeavesTheMasterAlone)
{
    OrbLumMixer* w = open();
    ASSERT_NE(w, nullptr);
    // The window limits itself to the new strip count at once and is no wider than that.
    for (int32_t n : {3, 0}) {
        SCOPED_TRACE(n);
        showChannels(w, n);
        EXPECT_EQ(w->setView()->shownChannels().size(), n);
        URect limits, zoom;
        w->getSizeLimits(limits);
        w->getZoomRect(zoom);
        EXPECT_EQ(limits.right, n * 40 + 80);
        EXPECT_EQ(zoom.width(), n * 40 + 80);
        EXPECT_LE(clientWidth(w), n * 40 + 80);
        EXPECT_GT(clientWidth(w), n * 40 + 80 - 40);
    }
}

TEST_F(ChannelMixerTest, TheSetViewMapsFoldersToMixerChannels)
{
    // The four channels come after the 32 engine channels, at indices 32 to 35. The cases expect
    // 35 in folder 2, and 32 and 33 behind the one slot of folder 3, told apart by sub.
    ASSERT_NE(host_busses->addSubMixerChannel(0, "G1", false, false, false), nullptr);
    ASSERT_NE(host_busses->addSubMixerChannel(1, "G2", false, false, false), nullptr);
    ASSERT_NE(host_busses->addSubMixerChannel(2, "Tap", false, true, false), nullptr);
    ASSERT_NE(host_busses->addSubMixerChannel(3, "Inst", false, false, true), nullptr);
    auto* view = new OrbLumMixerSetView(URect(0, 0, 200, 348), device->mixerSets().setAt(0), device);
    struct Case {
        int32_t folder, slot, sub;
        int32_t index;   // -1: no channel
        bool again;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false},   {0, 31, 0, 31, false}, {0, 32, 0, -1, false}, {1, 0, 0, -1, false},
        {2, 0, 0, 35, false},  {2, 1, 0, -1, false},  {3, 0, 0, 32, true},   {3, 0, 1, 33, false},
        {3, 1, 0, -1, false},
    };
    for (const Case& c : cases) {
        // Both outputs start from known values in each case, so an answer left from the case
        // before cannot pass. again is expected true only for sub 0 of folder 3, where sub 1 has a
        // further channel.
        int32_t index = -1;
        bool again = false;
        PChannel* ch = view->channelForSlot(c.folder, c.slot, c.sub, index, again);
        SCOPED_TRACE(testing::Message() << c.folder << "/" << c.slot << "/" << c.sub);
        if (c.index < 0) {
            EXPECT_EQ(ch, nullptr);
        } else {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(ch, device->getChannel(c.index));
        }
        EXPECT_EQ(again, c.again);
    }
    view->release();
}

TEST_F(ChannelMixerTest, CtrlCAndCtrlVNeedExactlyCtrlAndReturnCloses)
{
    OrbLumMixer* w = open();
    ASSERT_NE(w, nullptr);
    // The listeners live on the stack and have to be taken off the parameters before the test
    // ends.
    controltest::Listener copies, pastes;
    device->getParameter(kCopyId)->addDependent(&copies);
    device->getParameter(kPasteId)->addDependent(&pastes);
    w->keyDown(UKeyStroke('c', 0, UKeyStroke::kCtrl | UKeyStroke::kShift));
    flush();
    EXPECT_TRUE(copies.heard.empty()) << "Shift with Ctrl does not copy";
    EXPECT_TRUE(w->keyDown(UKeyStroke('c', 0, UKeyStroke::kCtrl)));
    EXPECT_TRUE(w->keyDown(UKeyStroke('v', 0, UKeyStroke::kCtrl)));
    flush();
    EXPECT_FALSE(copies.heard.empty());
    EXPECT_FALSE(pastes.heard.empty());
    device->getParameter(kCopyId)->removeDependent(&copies);
    device->getParameter(kPasteId)->removeDependent(&pastes);

    // Closing the window ends automation writing.
    device->getAutomationWriteSwitch()->setValueByUser(1);
    ASSERT_TRUE(device->getAutomation()->isWriting());
    // The window may be destroyed once the messages are pumped, so w is not used past this key and
    // the checks go to the desktop and the device.
    EXPECT_TRUE(w->keyDown(UKeyStroke(0, 4, 0)));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(gDesktop->findWindowOfClass("OrbLumMixer"), nullptr);
    EXPECT_FALSE(device->getAutomation()->isWriting());
}

}  // namespace
}  // namespace mixerwindowtest
