// The audio mixer's automation end to end on the virtual clock: the mixer's lanes open the
// recorder, a fader ride on channel 1 is written while the song plays, and on playback the
// mixer's automation receiver gets the volume at the times it was written; "Last Mix" takes a
// second pass back and the song plays as before.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_system_links.h"
#include "audio/tracks/automation_map.h"
#include "mixer/mix_automation.h"
#include "sequencer/chase.h"
#include "sequencer/hangers.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/mix_recorder.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/start/shell_state.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace audio_mix_check_test {

using namespace seq_test;

double ms_of(int32_t ticks) { return ticks * 1000.0 / 768.0; }

struct Heard {
    int32_t kind, value, channel;
    uint32_t ms;
};

// The mixer automation's receiving side: what reading puts onto the mixer, with its time.
struct MixerDouble : AutomationReceiver {
    std::vector<Heard> heard;
    bool automationReading() const override { return true; }
    void receiveAutomation(int32_t kind, int32_t value, int32_t channel, int32_t) override
    {
        heard.push_back({kind, value, channel, plat::clock_ms()});
    }
};

class AudioMixCheckTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;
        TM(26, 120000);
        chase_on_locate = 0;
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        install_mix_recorder(nullptr);
        registerAutomationMap();
        ASSERT_NE(hangerTable[kAudioMixHangerId], nullptr);
        ASSERT_EQ(installed_mix_recorder(), hanger_mix_recorder());
        set_automation_receivers(&plain_, &timed_);
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        mix_automation_lanes.end_write();
        set_automation_receivers(nullptr, nullptr);
        install_mix_recorder(nullptr);
        clear_mix_maps();
        clip_clear(0);
        delete_arrangement(0);
        current_arrangement = -1;
        StartedTest::TearDown();
    }
    void start_at(int32_t from)
    {
        TM(3, from);
        run_ms(2);
        plain_.heard.clear();
        start_ms_ = plat::clock_ms();
        TM(2);
    }
    void stop()
    {
        TM(1);
        run_ms(5);
    }
    // A ride of the fader of channel 1 (mixer channel 0): a value every 250 ms.
    std::vector<std::pair<int32_t, int32_t>> ride(int32_t first)
    {
        std::vector<std::pair<int32_t, int32_t>> written;   // position, value
        mix_automation_lanes.touch(0, 0, kTypeVolume, true);
        for (int i = 0; i < 4; ++i) {
            run_ms(250);
            const int32_t value = first + 1000 * i;
            mix_automation_lanes.write_channel(0, kTypeVolume, value, -1.0);
            written.push_back({heard_position(time_record_now().position & ~int32_t{3}, nullptr), value});
        }
        mix_automation_lanes.touch(0, 0, kTypeVolume, false);
        return written;
    }
    // The volumes of channel 0 played since the start.
    std::vector<Heard> volumes() const
    {
        std::vector<Heard> out;
        for (Heard h : plain_.heard)
            if (h.kind == kAutoVolume && h.channel == 0) {
                h.ms -= start_ms_;
                out.push_back(h);
            }
        return out;
    }
    MixerDouble plain_, timed_;
    uint32_t start_ms_ = 0;
};

TEST_F(AudioMixCheckTest, AFaderRideWrittenWhilePlayingIsFollowedOnPlaybackAndLastMixRestoresTheSong)
{
    ASSERT_EQ(mix_automation_lanes.begin_write(), 2) << "opened now, on a new mix track";
    EXPECT_TRUE(automationWriting());
    start_at(0);
    const auto written = ride(5000);
    stop();
    mix_automation_lanes.end_write();
    EXPECT_FALSE(automationRecorderOpened());

    auto check = [&](const char* name) {
        start_at(0);
        run_ms(1500);
        stop();
        const std::vector<Heard> got = volumes();
        // The first value of a parameter since the recorder opened stands at the song start.
        ASSERT_EQ(got.size(), written.size()) << name;
        EXPECT_EQ(got[0].value, written[0].second) << name;
        EXPECT_LT(got[0].ms, 5u) << name;
        for (size_t i = 1; i < written.size(); ++i) {
            EXPECT_EQ(got[i].value, written[i].second) << name << " " << i;
            EXPECT_NEAR(double(got[i].ms), ms_of(written[i].first), 3.0) << name << " " << i;
        }
    };
    check("the ride");

    // A second pass rides the fader elsewhere; Last Mix takes it back.
    ASSERT_EQ(mix_automation_lanes.begin_write(), 2);
    start_at(0);
    ride(20000);
    stop();
    EXPECT_EQ(lastMixPending, 1);
    EXPECT_EQ(audioMixUndoLastMix(), 1);
    mix_automation_lanes.end_write();
    check("after Last Mix");
}

TEST_F(AudioMixCheckTest, TheFeedersParameterMessagesReachTheMixersReading)
{
    AutomationEvent e{};
    e.status = 0xF0;
    fillAutomationMessage(28 * 2 + kTypePan, 1234, e.message);   // channel 3's pan
    audio_system_links.apply_mixer_automation(e);
    ASSERT_EQ(plain_.heard.size(), 1u);
    EXPECT_EQ(plain_.heard[0].kind, kAutoPan);
    EXPECT_EQ(plain_.heard[0].channel, 2);
    EXPECT_EQ(plain_.heard[0].value, 1234);
    AutomationEvent empty{};
    empty.status = 0xF0;
    audio_system_links.apply_mixer_automation(empty);
    EXPECT_EQ(plain_.heard.size(), 1u) << "an event without its message sets nothing";
}

}  // namespace audio_mix_check_test
