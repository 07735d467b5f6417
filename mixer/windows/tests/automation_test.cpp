// The mixer's automation: what a change writes into which lane while writing is on, and what
// playback puts back onto the mixer once the idle pass applies it.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "audio/audio_links.h"
#include "mixer/mix_automation.h"
#include "mixer/windows/mixer_windows.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

// The replacement lane functions capture nothing, so what they record has to live outside the
// fixture. Each entry is a call's name followed by its integer arguments.
std::vector<std::string> lane_calls;

// For example, call("touch", {2, 0, 1, 1}) gives "touch 2 0 1 1"; a bool argument shows as 0 or 1.
std::string call(const char* what, std::initializer_list<int32_t> args)
{
    std::string s = what;
    for (int32_t a : args) s += " " + std::to_string(a);
    return s;
}

// Swaps the lane functions for recorders, gives the device an automation of its own and puts the
// lanes back after the test. The recorders leave out the double argument, so no expectation
// depends on it.
class AutomationTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        lane_calls.clear();
        // Saved whole before an entry changes; the entries that are not replaced below stay as the
        // program set them.
        saved_lanes_ = mix_automation_lanes;
        MixAutomationLanes& l = mix_automation_lanes;
        l.begin_write = [] {
            lane_calls.push_back("begin");
            return 2;
        };
        l.end_write = [] { lane_calls.push_back("end"); };
        l.touch = [](int32_t c, int32_t s, int32_t lane, bool on) { lane_calls.push_back(call("touch", {c, s, lane, on})); };
        l.write_lane = [](int32_t lane, int32_t v, double) { lane_calls.push_back(call("lane", {lane, v})); };
        l.write_channel = [](int32_t c, int32_t i, int32_t v, double) { lane_calls.push_back(call("channel", {c, i, v})); };
        l.write_channel_plugin = [](int32_t c, int32_t o, int32_t v, double) {
            lane_calls.push_back(call("plugin", {c, o, v}));
        };
        l.write_master = [](int32_t lane, int32_t v, double) { lane_calls.push_back(call("master", {lane, v})); };
        automation = new ORBLumAutomation(device);
        device->setAutomation(automation);
        // The test gives up its own reference and relies on the device's to keep the automation
        // alive, so the raw pointer is good only while the device holds it.
        automation->release();
        flush();
        // Drops whatever the set-up itself caused, so that each test starts with an empty record.
        lane_calls.clear();
    }
    void TearDown() override
    {
        // Put back first, so that the base class's tear-down already runs with the original lanes.
        mix_automation_lanes = saved_lanes_;
        MixerWindowTest::TearDown();
    }
    MixAutomationLanes saved_lanes_{};
    void setWriting(bool on)
    {
        // Goes through the device's switch as a user would, so the tests cover the path from the
        // switch to the automation as well.
        device->getAutomationWriteSwitch()->setValueByUser(on ? 1 : 0);
        flush();
    }
    std::vector<std::string> taken()
    {
        // The swap empties the record as it is read, so a check sees only the calls since the last
        // one. Tests also call this without using the result, to drop the "begin" of switching
        // writing on.
        std::vector<std::string> out;
        out.swap(lane_calls);
        return out;
    }

    ORBLumAutomation* automation = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(AutomationTest, TheWriteSwitchOpensAndClosesTheLanes)
{
    setWriting(true);
    EXPECT_TRUE(automation->writing());
    setWriting(false);
    EXPECT_FALSE(automation->writing());
    EXPECT_EQ(taken(), (Calls{"begin", "end"}));
    device->getAutomationReadSwitch()->setValueByUser(1);
    flush();
    EXPECT_TRUE(automation->reading());
}

TEST_F(AutomationTest, MuteWritesTheSwitchLaneBetweenATouchAndARelease)
{
    // A held press writes code 0 plus 64 for on; nothing while writing is off.
    automation->recordParameter(-1, kMuteId, 1.0f, true);
    EXPECT_TRUE(taken().empty());
    setWriting(true);
    taken();
    // A channel of -1 stands for the last changed one, so the expected calls carry this number.
    const int32_t c = ORBChannel::lastChangedChannel();
    automation->recordParameter(-1, kMuteId, 1.0f, true);
    automation->recordParameter(-1, kMuteId, 0.0f, true);
    automation->recordParameter(-1, kMuteId, 1.0f, false);   // not held: not written
    // Each held press gives a touch, a write and a release, all on lane 2; the third change adds
    // nothing.
    EXPECT_EQ(taken(), (Calls{call("touch", {c, 0, 2, 1}), call("channel", {c, 2, 64}), call("touch", {c, 0, 2, 0}),
                              call("touch", {c, 0, 2, 1}), call("channel", {c, 2, 0}), call("touch", {c, 0, 2, 0})}));
}

TEST_F(AutomationTest, EachParameterGoesToItsLane)
{
    setWriting(true);
    taken();
    const int32_t c = ORBChannel::lastChangedChannel();
    struct Case {
        int32_t id;
        float value;
        bool held;
        Calls want;
    };
    // Values scale to 0 to 32767 with the fraction cut off, so 0.5 gives 16383. Sliding parameters
    // have lanes of their own and pass the held flag on in the touch, without a release. Switches
    // share lane 2 and differ by code: the third band's switch writes 14 + 64 for on, and an off
    // switch writes its bare code, as 21 does. Return, master effect and bus levels go to the
    // master lanes, and solo is not recorded.
    const Case cases[] = {
        {kVolumeId, 1.0f, true, {call("touch", {c, 0, 0, 1}), call("channel", {c, 0, 32767})}},
        {kPanId, 0.5f, false, {call("touch", {c, 0, 1, 0}), call("channel", {c, 1, 16383})}},
        {kSendLevelId + 1, 0.0f, true, {call("touch", {c, 0, 5, 1}), call("channel", {c, 5, 0})}},
        {kBandHighId + 3, 1.0f, true, {call("touch", {c, 0, 27, 1}), call("channel", {c, 27, 32767})}},
        {fourcc("FXG4"), 1.0f, true, {call("touch", {c, 0, 28, 1}), call("channel", {c, 28, 32767})}},
        {kBandOnId + 2, 1.0f, true, {call("touch", {c, 0, 2, 1}), call("channel", {c, 2, 14 + 64}), call("touch", {c, 0, 2, 0})}},
        {fourcc("FXP4") + 1, 0.0f, true, {call("touch", {c, 0, 2, 1}), call("channel", {c, 2, 21}), call("touch", {c, 0, 2, 0})}},
        {kReturnLevelId + 1, 1.0f, true, {call("touch", {0, 0, 901, 1}), call("master", {901, 32767})}},
        {fourcc("MFX4") + 2, 1.0f, false, {call("touch", {0, 0, 947, 0}), call("master", {947, 32767})}},
        {kBusLevelId + 1, 1.0f, true, {call("touch", {1, 0, 897, 1}), call("master", {897, 32767})}},
        {kSoloId, 1.0f, true, {}},
    };
    for (const Case& k : cases) {
        automation->recordParameter(-1, k.id, k.value, k.held);
        // Emptying the record for each case keeps one row's calls out of the next, and the printed
        // id tells which row failed.
        EXPECT_EQ(taken(), k.want) << k.id;
    }
}

TEST_F(AutomationTest, PlugInChangesAndTouchesNameTheirLanes)
{
    setWriting(true);
    taken();
    automation->recordPluginChange(18, 100, 1, 3);
    automation->recordPluginChange(18, 100, 4, 3);   // no lane for higher send slots
    automation->recordPluginChange(19, 5, 2, 0);
    automation->recordPluginChange(20, 7, 1, 2);
    automation->recordPluginChange(21, 3, 3, 0);
    automation->recordPluginChange(25, 900, 6, 4);
    automation->recordPluginChange(26, 1, 1, 1);
    // Seven changes leave five calls, as the fourth send slot and type 26 write nothing. The send
    // lane is 976 plus the last argument; type 25 with parameter 4 writes offset 80 + 4 = 84 on
    // channel 6.
    EXPECT_EQ(taken(), (Calls{call("lane", {976 + 3, 100}), call("lane", {906, 5}), call("lane", {922, 7}),
                              call("lane", {911, 3}), call("plugin", {6, 84, 900})}));
    // The fourth insert's touch names offset 80 plus the parameter, as the first three do.
    for (int32_t type : {22, 23, 24, 25}) automation->touchPluginParameter(true, type, 7, type - 22, 2);
    automation->touchPluginParameter(false, 19, 7, 0, 2);   // programs are not touched
    // The lanes lie 16 apart by insert: 32 + 2 = 34 for the first, then 50, 66 and 82. The second
    // number is the insert's index, type - 22.
    EXPECT_EQ(taken(), (Calls{call("touch", {7, 0, 34, 1}), call("touch", {7, 1, 50, 1}), call("touch", {7, 2, 66, 1}),
                              call("touch", {7, 3, 82, 1})}));
}

TEST_F(AutomationTest, PlaybackSetsTheParameterOnTheIdlePassUnlessAValueIsHeld)
{
    UValue& volume = value(4, kVolumeId);
    // The arguments are code, value, channel and sub-index; code 0 is the volume, and 32767 is the
    // top of its range.
    automation->applyEvent(0, 32767, 4, 0);
    EXPECT_NE(volume.getValue(), volume.getMax()) << "nothing is set before the idle pass";
    automation->applyPendingEvents();
    EXPECT_EQ(volume.getValue(), volume.getMax());
    automation->applyEvent(0, 0, 4, 0);
    automation->applyPendingEvents();
    EXPECT_EQ(volume.getValue(), volume.getMin());

    // The right fader of a pair held by the user blocks the left channel's playback.
    value(3, kStereoId).setValueByUser(1);
    flush();
    // The checks that follow mean something only for a linked pair, so a failed link ends the test
    // here. The switch was set on the right channel and is read back on the left.
    ASSERT_TRUE(ch(2).isStereo());
    const int32_t before = value(2, kVolumeId).getValue();
    // The lock plays the part of a user holding the fader.
    value(3, kVolumeId).lock();
    automation->applyEvent(0, 32767, 2, 0);
    automation->applyPendingEvents();
    EXPECT_EQ(value(2, kVolumeId).getValue(), before);
    value(3, kVolumeId).unlock();
    // The same event now gets through, which shows that it was the lock that held it back.
    automation->applyEvent(0, 32767, 2, 0);
    automation->applyPendingEvents();
    EXPECT_EQ(value(2, kVolumeId).getValue(), value(2, kVolumeId).getMax());

    // Master volumes by sub-index; codes without a parameter and missing channels are ignored.
    UValue& right = *device->getParameter(kBusLevelId + 1);
    automation->applyEvent(16, 32767, -1, 1);
    automation->applyEvent(4, 32767, 0, 0);
    automation->applyEvent(22, 32767, 0, 0);
    automation->applyEvent(0, 32767, 500, 0);
    automation->applyEvent(17, 32767, -1, 0x7FFFFFF0);   // a sub-index no parameter has
    // The ignored events share one pass with the valid bus event, so the check below also shows
    // that they do not stop it.
    automation->applyPendingEvents();
    EXPECT_EQ(right.getValue(), right.getMax());
}

TEST_F(AutomationTest, StopWritingSwitchesTheWriteValueOff)
{
    setWriting(true);
    taken();
    automation->stopWriting();
    EXPECT_EQ(device->getAutomationWriteSwitch()->getValue(), 0);
    EXPECT_FALSE(automation->writing());
    // There is no flush after stopWriting, so it has to close the lanes before it returns, and do
    // so once.
    EXPECT_EQ(taken(), Calls{"end"});
}

TEST_F(AutomationTest, TheSongGoingStopsWriting)
{
    // Makes sure that song_closing is the library's own function before it is called directly.
    install_mixer_windows();
    setWriting(true);
    taken();
    audio_links.song_closing();
    EXPECT_EQ(device->getAutomationWriteSwitch()->getValue(), 0);
    EXPECT_FALSE(automation->writing());
    EXPECT_EQ(taken(), Calls{"end"});
}

// The lane store is the program's one join: a test that replaces its entries gives them
// back, so that the tests after it still write into the song.
class LaneRestoreProbe : public AutomationTest {
public:
    // Google Test declares TestBody pure virtual, so the probe needs an empty one before it can be
    // made by hand.
    void TestBody() override {}
    // SetUp and TearDown are protected in the fixture, so a member of a derived class has to call
    // them.
    void run()
    {
        SetUp();
        TearDown();
    }
};

// A plain TEST without the fixture, so that no set-up has replaced the lanes when the first copy
// is taken.
TEST(AutomationLanesTest, ATestsLaneDoublesAreTakenBackAfterIt)
{
    const MixAutomationLanes before = mix_automation_lanes;
    // Lanes still in their default state would make the comparisons below prove little, so the
    // test stops here in that case.
    ASSERT_NE(before.begin_write, MixAutomationLanes{}.begin_write) << "the lanes start joined to the song";
    LaneRestoreProbe probe;
    probe.run();
    // The set-up replaces the first two of these entries and leaves apply_plugin_event alone, so
    // both sorts are checked.
    EXPECT_EQ(mix_automation_lanes.begin_write, before.begin_write);
    EXPECT_EQ(mix_automation_lanes.write_channel, before.write_channel);
    EXPECT_EQ(mix_automation_lanes.apply_plugin_event, before.apply_plugin_event);
}

}  // namespace
}  // namespace mixerwindowtest
