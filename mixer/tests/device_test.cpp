/*
 * Checks the mixer device as a whole: which engine calls its parameters lead to, how linked bus
 * levels move, and what it puts off until its idle pass. Three kinds of work wait for that pass: a
 * confirmed reset of all channels, automation events whose time has come, and the meters. The
 * tests steer the surroundings through shared variables such as question_answer, engine_position
 * and mixer_meters, set before the call that reads them, and run the pass by hand with idle().
 */
#include "mixer/tests/mixer_fixture.h"

#include "audio/system/channel_levels.h"
#include "framework/core/locks.h"
#include "framework/core/message.h"
#include "framework/core/message_box.h"
#include "framework/core/string.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_entries.h"

namespace {

using plat::win::Vk::Menu;
using Calls = std::vector<std::string>;


class DeviceTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        takeMessagesAndQuestions();
    }
    // Hands the device the idle message directly, so the pass is over when this returns and no
    // test has to wait for a timer.
    void idle()
    {
        FMessage tick(1000);
        device->handleMessage(tick);
    }
};

TEST_F(DeviceTest, AFactoryDeviceIsNamelessAndHasNoChannels)
{
    ORBMixerDevice* made = new ORBMixerDevice();
    EXPECT_STREQ(made->getName().text(), "Noname Device");
    EXPECT_EQ(made->getChannelCount(), 0);
    made->release();
    EXPECT_STREQ(device->getName().text(), "ORB Mixer");
    EXPECT_EQ(device->getChannelCount(), 56);
    // Checked after the second device was released, so neither making it nor letting it go may
    // touch the global.
    EXPECT_EQ(mixer_device, device) << "a second device does not take the first one's place";
}

TEST_F(DeviceTest, EngineParametersSkipTheAudioChannelsNotInUse)
{
    device->setAudioChannelCount(30);
    // Drops what the change of the count sent, so that the list below holds the three calls alone.
    taken();
    device->setEngineParam(29, 9, 5, 0, 1);
    // Channel 31 is an audio channel above the 30 in use, so nothing goes out for it. Channel 32
    // is the first one after the audio channels and is sent as "sub" with its own numbering, 32 -
    // 32 = 0.
    device->setEngineParam(31, 9, 5, 0, 1);
    device->setEngineParam(32, 9, 5, 0, 1);
    EXPECT_EQ(taken(), (Calls{"param 29 9 5 0 1", "sub 0 9 5 0 1"}));
    EXPECT_FALSE(device->isChannelInUse(31));
    EXPECT_TRUE(device->isChannelInUse(29));
    EXPECT_TRUE(device->isChannelInUse(40));
}

TEST_F(DeviceTest, BusLevelsMoveAsPairsUnlessAltIsHeld)
{
    RecordingAutomation* a = recordInto();
    // Moves the second half of the master pair, so the link is checked from the odd side; the
    // first half has to follow.
    device->getParameter(kBusLevelId + 1)->setValueByUser(12800);
    EXPECT_EQ(device->getParameter(kBusLevelId)->getValue(), 12800);
    // The level's upper bits pick the table entry: 12800 >> 8 is 50. The gain is then shifted down
    // by 16 bits to the size the engine call carries.
    const int32_t g = level_table.fader_gain(12800 >> 8) >> 16;
    EXPECT_EQ(taken().back(), call_text("param", {0, 15, g, g, 0})) << "both levels of the master pair sent";
    ASSERT_EQ(a->records.size(), 2u);

    device->getParameter(kBusLevelId + 3)->setValueByUser(1000);
    EXPECT_EQ(device->getParameter(kBusLevelId + 2)->getValue(), 1000);
    // The device reads the key's state at the moment of the change, so the key is pressed around
    // that one edit and let go at once; left down, it would unlink later edits as well.
    windowtest::press_key(Menu, true);
    device->getParameter(kBusLevelId + 3)->setValueByUser(2000);
    windowtest::press_key(Menu, false);
    EXPECT_EQ(device->getParameter(kBusLevelId + 2)->getValue(), 1000);
    EXPECT_EQ(device->getParameter(kBusLevelId + 3)->getValue(), 2000);
}

TEST_F(DeviceTest, ResetAllAsksAndResetsOnlyAtTheNextIdlePass)
{
    userSets(0, kVolumeId, 100);
    // Answer 2 is No. The idle pass still runs afterwards, so a reset wrongly left pending would
    // show in the volume.
    question_answer = 2;
    device->getParameter(kResetAllId)->setValueByUser(1);
    EXPECT_FALSE(device->resetAllPending());
    idle();
    EXPECT_EQ(value(0, kVolumeId).getValue(), 100) << "No leaves everything";

    question_answer = 1;
    device->getParameter(kResetId)->setValue(0);
    device->getParameter(kResetAllId)->setValueByUser(1);
    // Yes only marks the reset as pending; the channels keep their values until the idle pass
    // carries it out and clears the mark.
    EXPECT_TRUE(device->resetAllPending());
    EXPECT_EQ(value(0, kVolumeId).getValue(), 100) << "not at once";
    idle();
    EXPECT_FALSE(device->resetAllPending());
    EXPECT_EQ(value(0, kVolumeId).getValue(), 25856);
}

TEST_F(DeviceTest, TheInputsWindowWantsInputPorts)
{
    EXPECT_EQ(device->openEditor(kInputWindow), 0) << "no inputs window is made yet";
    // openEditor answers 0 in both cases here, so the message box is what tells a missing window
    // from missing ports.
    EXPECT_TRUE(headless_message_box_requests().empty());
    engine_input_ports = 0;
    // The busses are set up again after the port count changed, so that the device finds none.
    host_busses->reset();
    EXPECT_EQ(device->openEditor(kInputWindow), 0);
    const auto boxes = headless_message_box_requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Inputs!");
    EXPECT_EQ(device->openEditor(1006), 0);
}

TEST_F(DeviceTest, AutomationOfTheDeviceAppliesAtOnceOrWhenDue)
{
    auto* now = new PParamEvent(-5, kReturnLevelId + 1, 0.5f);
    device->receiveEvent(now);
    now->release();
    EXPECT_EQ(device->getParameter(kReturnLevelId + 1)->getValue(), 16383);
    // Timed at 100: still pending with the engine exactly at 100, applied once it is beyond. The
    // jump to 5000 shows that an event is not lost when the pass comes late. 0.25 gives 8191.
    auto* later = new PParamEvent(100, kReturnLevelId, 0.25f);
    device->receiveEvent(later);
    later->release();
    EXPECT_EQ(device->pendingEventCount(), 1);
    engine_position = 100;
    idle();
    EXPECT_EQ(device->pendingEventCount(), 1);
    engine_position = 5000;
    idle();
    EXPECT_EQ(device->pendingEventCount(), 0);
    EXPECT_EQ(device->getParameter(kReturnLevelId)->getValue(), 8191);
}

TEST_F(DeviceTest, ParametersOfTheDeviceAreTheBusLevelsAndTheReturns)
{
    const int32_t ports = host_busses->outputPortCount();
    // One bus level for each output port, then the two returns, so the last valid index is ports +
    // 1.
    EXPECT_EQ(device->getParameterCount(), ports + 2);
    EXPECT_EQ(device->getParameterId(0), kBusLevelId);
    EXPECT_EQ(device->getParameterId(ports + 1), kReturnLevelId + 1);
    EXPECT_EQ(device->getParameterId(ports + 2), -1);
    CmString name;
    device->getParameterName(kReturnLevelId + 1, name);
    EXPECT_STREQ(name.text(), "Master Send 2");
    device->getParameterName(kBusLevelId, name);
    EXPECT_STREQ(name.text(), "Master Volume 1");
    // Unlike a channel, which leaves the text alone, the device writes a name of its own for an
    // unknown id.
    device->getParameterName(99, name);
    EXPECT_STREQ(name.text(), "Unknown");
    EXPECT_EQ(device->getParameter(99), nullptr);
    // The last argument is added to the id: band gain with index 2 on channel 3 is that channel's
    // kBandGainId + 2.
    EXPECT_EQ(device->channelParameter(kBandGainId, 3, 2), device->channel(3)->getParameter(kBandGainId + 2));
    // Channels run from 0 to 55, so 56 is the first one outside.
    EXPECT_EQ(device->channelParameter(kVolumeId, 56, 0), nullptr);
}

TEST_F(DeviceTest, AnIdlePassWhereNothingChangedNotifiesNoView)
{
    Watcher watcher;
    // Without meter users the pass would leave the meters alone, and a count of 0 would prove
    // nothing.
    device->addChannelMeterUser(true);
    device->addBusMeterUser(true);
    for (int32_t c = 0; c < 56; ++c)
        for (int32_t id : {kMeterId, kMeterMaxId, kPeakId, kClipId}) device->channel(c)->getParameter(id)->addDependent(&watcher);
    for (int32_t n = 0; n < 8; ++n) device->getParameter(kBusMeterId + n)->addDependent(&watcher);
    idle();
    // Delivers notices that are still queued, so they are counted before the check.
    flush();
    EXPECT_EQ(watcher.seen, 0);
    // The watcher lives in this function while the device lives on in the fixture, so each link
    // has to be removed before the function ends.
    for (int32_t c = 0; c < 56; ++c)
        for (int32_t id : {kMeterId, kMeterMaxId, kPeakId, kClipId}) device->channel(c)->getParameter(id)->removeDependent(&watcher);
    for (int32_t n = 0; n < 8; ++n) device->getParameter(kBusMeterId + n)->removeDependent(&watcher);
}

TEST_F(DeviceTest, WindowPositionsOffTheScreenComeBackAt100)
{
    UDesktop* desktop = new UDesktop();
    // One position lies left of the screen, one on it and one far beyond it, so both the
    // correction and the untouched case are covered.
    mixer_window_position(kChannelMixerPosition).set(-500, 50);
    mixer_window_position(kInputPosition).set(10, 20);
    mixer_window_position(kPerformancePosition).set(5000, 5000);
    const std::vector<uint8_t> stored = write_window_positions();
    ASSERT_FALSE(stored.empty());
    // Moved away from the stored place, so that 10 and 20 below must come from the bytes read.
    mixer_window_position(kInputPosition).set(0, 0);
    ASSERT_TRUE(read_window_positions(stored.data(), int32_t(stored.size())));
    EXPECT_EQ(mixer_window_position(kChannelMixerPosition).getX(), 100);
    EXPECT_EQ(mixer_window_position(kInputPosition).getX(), 10);
    EXPECT_EQ(mixer_window_position(kInputPosition).getY(), 20);
    EXPECT_EQ(mixer_window_position(kPerformancePosition).getY(), 100);
    // Three bytes short, so the last number is incomplete and the whole block is refused.
    EXPECT_FALSE(read_window_positions(stored.data(), int32_t(stored.size()) - 3));
    EXPECT_EQ(mixer_window_position(kInputPosition).getX(), 10) << "a damaged value changes nothing";
    desktop->release();
}

}  // namespace

namespace {

// Kept outside the test because the meter lambdas capture nothing; the test changes the level
// between two passes by assigning here.
int32_t meterLevel = 0, meterPeak = 0;

TEST_F(DeviceTest, TheIdlePassFeedsTheMetersOfTheirUsersOnly)
{
    mixer_meters = {[](int32_t) { return meterLevel; }, [](int32_t) { return meterPeak; },
                    [](int32_t) { return meterLevel; }, [](int32_t) { return meterPeak; }};
    meterLevel = 5000;
    // One above the clip limit of 32765, so the smallest peak that lights the lamp.
    meterPeak = 32766;
    idle();
    EXPECT_EQ(value(0, kMeterId).getValue(), 0) << "no channel meter user";
    device->addChannelMeterUser(true);
    device->getParameter(kPeakHoldId)->setValue(1);
    idle();
    EXPECT_EQ(value(0, kMeterId).getValue(), 5000);
    EXPECT_EQ(value(0, kMeterMaxId).getValue(), 5000);
    EXPECT_EQ(value(0, kClipId).getValue(), 1) << "a peak above 32765 lights the clip lamp";
    EXPECT_EQ(device->getParameter(kBusMeterId)->getValue(), 0) << "no bus meter user";
    // The level falls from 5000 to 3000, so the maximum and the current level differ and the hold
    // can be seen.
    meterLevel = 3000;
    idle();
    EXPECT_EQ(value(0, kMeterMaxId).getValue(), 5000) << "held while peak hold is on";
    device->getParameter(kPeakHoldId)->setValueByUser(0);
    // Switching peak hold off clears the maxima at once; no idle pass runs in between.
    EXPECT_EQ(value(0, kMeterMaxId).getValue(), 0);
    device->addBusMeterUser(true);
    idle();
    EXPECT_EQ(device->getParameter(kBusMeterId + 1)->getValue(), 3000);
    EXPECT_EQ(device->getParameter(kBusClipId + 1)->getValue(), 1);
    // The user's 1 is taken as a click and not stored. The check follows without an idle pass,
    // since the peak is still 32766 and a pass would light the lamp again.
    userSets(0, kClipId, 1);
    EXPECT_EQ(value(0, kClipId).getValue(), 0) << "a click resets the meters";
    EXPECT_EQ(value(0, kPeakId).getValue(), 0);
}

}  // namespace
