/*
 * Checks that the function tables other modules call through reach the one mixer device and its
 * bus set. SetUp installs a test engine and then the mixer's links; each test calls through
 * audio_system_links, audio_links or operator_graph_calls and reads the result back from
 * mixer_device. That global is shared with the studio, which owns the device, so clearing the
 * studio also ends the mixer. A mixer has to be made through make_mixer before its channels can be
 * looked at.
 */
#include "mixer/tests/mixer_fixture.h"

#include "audio/audio_links.h"
#include "audio/audio_system_links.h"
#include "devices/studio.h"
#include "mixer/mixer_entries.h"
#include "mixer/operator_graph_calls.h"

namespace {

class EntriesTest : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        wintest::DesktopTest::SetUp();
        install_mixer_test_engine();
        install_mixer_links();
    }
    void TearDown() override
    {
        // The studio is cleared first because that destroys the mixer, while the bus set, the
        // effect host and the engine calls are still there. The tables are reset only when nothing
        // is left to call through them.
        PStudio::instance().clear();
        free_host_busses();
        effect_host_free();
        channel_levels = AChannelLevels();
        reset_audio_system_links();
        reset_audio_links();
        reset_audio_engine_calls();
        reset_mixer_engine_calls();
        reset_operator_graph_calls();
        wintest::DesktopTest::TearDown();
    }
};

TEST_F(EntriesTest, OpeningTheEngineMakesTheStudiosMixerOnce)
{
    EXPECT_EQ(mixer_device, nullptr);
    reset_audio_mixer();
    apply_mixer_busses();
    set_bus_volume_value(0, 5);   // nothing to do without a mixer
    audio_system_links.make_mixer(32);
    ASSERT_NE(mixer_device, nullptr);
    EXPECT_NE(host_busses, nullptr);
    PDevice* inStudio = PStudio::instance().getDevice("ORB Mixer");
    EXPECT_EQ(inStudio, mixer_device);
    EXPECT_EQ(inStudio->getChannelCount(), 56);
    const int32_t devices = PStudio::instance().deviceCount();
    create_audio_mixer();
    EXPECT_EQ(PStudio::instance().deviceCount(), devices) << "a second open keeps the one mixer";

    set_bus_volume_value(3, 777);
    EXPECT_EQ(mixer_device->getParameter(kBusLevelId + 3)->getValue(), 777);
    audio_system_links.set_mixer_channel_count(12);
    EXPECT_EQ(mixer_device->audioChannelCount(), 12);

    engine_calls.clear();
    audio_links.set_stereo_pair_pan(4, 1);
    EXPECT_EQ(mixer_device->channel(4)->getParameter(kPanId)->getValue(), 0);
    // Pan runs from 0 at the left to 0x7FFF at the right, with 0x4000 in the middle. Pairing
    // channels 4 and 5 spreads them to the two ends, and unpairing centres them.
    EXPECT_EQ(mixer_device->channel(5)->getParameter(kPanId)->getValue(), 0x7FFF);
    EXPECT_FALSE(engine_calls.empty()) << "the pans reach the level table and the engine";
    audio_links.set_stereo_pair_pan(4, 0);
    EXPECT_EQ(mixer_device->channel(5)->getParameter(kPanId)->getValue(), 0x4000);

    PStudio::instance().clear();
    EXPECT_EQ(mixer_device, nullptr) << "the studio owned it";
}

TEST_F(EntriesTest, ThePlugInInstrumentsGroupChannelsComeAndGoAsMixerChannels)
{
    audio_system_links.make_mixer(32);
    ASSERT_NE(mixer_device, nullptr);
    ORBChannel* given = mixer_device->channel(33);
    ORBChannel* next = mixer_device->channel(34);
    // Removing channel 33 moves its object to the end, index 55, and the later ones slide down by
    // one; inserting takes the last object back to 33 and renumbers it. The channel count stays 56
    // throughout.
    operator_graph_calls.remove_mixer_channel(33);
    EXPECT_EQ(mixer_device->channel(33), next);
    EXPECT_EQ(mixer_device->channel(55), given);
    operator_graph_calls.insert_mixer_channel(33);
    EXPECT_EQ(mixer_device->channel(33), given);
    EXPECT_EQ(given->getNumber(), 33);

    host_busses->addSubMixerChannel(-1, nullptr, false, false, false);
    host_busses->addSubMixerChannel(-1, nullptr, false, false, false);
    // Sub-mixer channels 0 and 1 become a pair in the bus set alone. Mixer channel 32 is the first
    // after the 32 audio channels, so it stands for sub-mixer channel 0 and shows the pair only
    // once refreshed.
    host_busses->setStereoPair(0, true);
    operator_graph_calls.refresh_mixer_channel(32);
    EXPECT_TRUE(mixer_device->channel(32)->isStereo()) << "the channel takes the bus set's pair";
    // Channel 99 is past the last of 56, so the call must change nothing.
    operator_graph_calls.remove_mixer_channel(99);
    EXPECT_EQ(mixer_device->getChannelCount(), 56);
}

}  // namespace
