// Mix automation through the players on the virtual clock: mix tracks of the Audio Mix hanger
// and of a MIDI hanger play at their times (the audio mixer's moved by the MIDI delay), a
// locate chases the values in force, a touched parameter is left to the user, and values
// recorded while playing play back, with Last Mix taking a pass back.

#include <algorithm>
#include <cstring>
#include <vector>

#include "sequencer/chase.h"
#include "sequencer/engine_steps.h"
#include "sequencer/hangers.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/hanger_fixture.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "shell/commands/clipboards.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace automation_playback_test {

using namespace seq_test;
using namespace hanger_test;

// ms at 120 bpm (768 ticks a second) of a tick distance.
double ms_of(int32_t ticks) { return ticks * 1000.0 / 768.0; }

class AutomationPlaybackTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        ASSERT_EQ(port_of_device(0), 0) << "the map-less hanger's messages leave at port 0";
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;
        TM(26, 120000);
        chase_on_locate = 1;
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        install_test_links();
        mix_ = createAudioMixHanger(map_.columns.data(), kAudioMixHangerId, 4);
        ASSERT_NE(mix_, nullptr);
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        glbtm->prerollMs = 0;
        if (mix_ != nullptr && mix_->recordSlot >= 0) mix_->endRecording(1);
        clip_clear(0);
        delete_arrangement(0);
        current_arrangement = -1;
        StartedTest::TearDown();
        reset_hanger_links();
        for (MixerMap& m : mixer_maps) m = MixerMap{};
    }
    TrackRecord* add_track(uint8_t cls, int8_t pan, const char* name)
    {
        TrackRecord source = track_template;
        source.track_class = cls;
        source.channel = 0;
        source.port = port_of_device(1);
        clear_settings(source);
        source.pan = pan;
        std::memset(source.name, 0, sizeof source.name);
        std::strncpy(source.name, name, kTrackNameBytes - 1);
        return new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
    }
    TrackRecord* add_part(TrackRecord* t, int32_t length, PackedEvent* data)
    {
        TrackRecord* p = alloc_track();
        *p = *t;
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = 0;
        p->length = length;
        p->data = data;
        p->last_block = block_of_payload(p->data);
        EXPECT_EQ(set_part_track(p, 0, t->track_number, 0), 1);
        renumber_tracks(0);
        return p;
    }
    // The song: a note at 768 on device 1, mix automation of hanger 8 and of hanger 2.
    void make_song()
    {
        add_part(add_track(kTrackClassMidi, -1, "Keys"), 3072, pack({{768, 0x90, 60, 100, 96}}));
        add_part(add_track(kTrackClassDeviceMixer, 8, "Audio Mix"), 3072,
                 pack_automation({{384, 0, 100}, {768, 0, 200}, {1152, 1, 300}}));
        add_part(add_track(kTrackClassDeviceMixer, 2, "Midi Mix"), 3072, pack_automation({{768, 5, 100}}));
    }
    void start_at(int32_t from, uint32_t ms)
    {
        TM(3, from);
        run_ms(2);
        plat::midi::test::clear_captured(0);
        plat::midi::test::clear_captured(1);
        applied().clear();
        start_ms_ = plat::clock_ms();
        TM(2);
        run_ms(ms);
    }
    // The Audio Mix values played since the start: parameter, value, ms after the start.
    std::vector<Applied> played() const
    {
        std::vector<Applied> out;
        for (Applied a : applied()) {
            a.ms -= start_ms_;
            out.push_back(a);
        }
        return out;
    }
    TestMap map_{4};
    Hanger* mix_ = nullptr;
    uint32_t start_ms_ = 0;
};

TEST_F(AutomationPlaybackTest, MixTracksPlayAtTheirTimesAndTheAudioMixerWithTheDelayedMidi)
{
    make_song();
    const std::vector<uint8_t> midi_hanger{0xF0, 0x6E, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00,
                                           0x64, 0x00, 0x00, 0x00, 0xF7};
    for (const uint32_t delay : {0u, 100u}) {
        glbtm->prerollMs = static_cast<int16_t>(delay);
        start_at(0, 2000);
        const std::vector<Applied> got = played();   // before the stop, whose locate chases
        TM(1);
        run_ms(5);
        const std::vector<HeardMessage> notes = arrived(1, start_ms_);
        ASSERT_FALSE(notes.empty()) << delay;
        const double note = notes.front().ms;
        const std::vector<HeardMessage> sysex = arrived(0, start_ms_);
        ASSERT_EQ(sysex.size(), 1u) << delay;
        EXPECT_EQ(sysex[0].bytes, midi_hanger) << delay;
        EXPECT_NEAR(sysex[0].ms, note, 2.0) << "no delay compensation for a MIDI hanger: " << delay;
        ASSERT_EQ(got.size(), 3u) << delay;
        const std::vector<std::pair<int32_t, int32_t>> values{{0, 100}, {0, 200}, {1, 300}};
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].parameter, values[i].first) << delay << " " << i;
            EXPECT_EQ(got[i].value, values[i].second) << delay << " " << i;
            EXPECT_FALSE(got[i].chase);
        }
        // The ports hear their MIDI late by the delay; the audio mixer's event at 768 is moved
        // as late, so that it comes with the note at 768 (without, 100 ms early).
        EXPECT_NEAR(double(got[1].ms), note, 3.0) << delay;
        if (delay != 0) EXPECT_NEAR(note, 1000.0 + delay, 3.0) << "the note is heard late by the delay";
        EXPECT_NEAR(double(got[2].ms) - double(got[0].ms), ms_of(768), 3.0) << delay;
    }
}

TEST_F(AutomationPlaybackTest, ALocateChasesTheValuesInForce)
{
    make_song();
    // The MIDI mixer device 2's map: parameter 5 is controller 7 of device 1.
    uint8_t volume[kTemplateBytes] = {0xB0, 0x07, 0x00, 0xFF};
    std::vector<MixerColumn> columns(6, MixerColumn{port_of_device(1), 0, volume, 2, 0});
    columns[0].message = nullptr;
    mixer_maps[2] = MixerMap{columns.data(), 6};
    plat::midi::test::clear_captured(1);
    applied().clear();
    TM(3, 1000);
    run_ms(5);
    ASSERT_FALSE(applied().empty());
    EXPECT_EQ(applied().back().parameter, 0);
    EXPECT_EQ(applied().back().value, 200) << "the last value before the position";
    EXPECT_TRUE(applied().back().chase);
    EXPECT_TRUE(std::none_of(applied().begin(), applied().end(), [](const Applied& a) { return a.parameter == 1; }))
        << "the value at 1152 is not in force yet";
    const std::vector<HeardMessage> sent = arrived(1, 0);
    ASSERT_EQ(sent.size(), 1u) << "the MIDI mixer device's value in force";
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0xB0, 0x07, 0x64}));
    mixer_maps[2] = MixerMap{};   // the columns go with this test
}

TEST_F(AutomationPlaybackTest, ATouchedParameterIsLeftToTheUser)
{
    make_song();
    ASSERT_EQ(mix_->beginRecording(map_.columns.data()), 1) << "the song's Audio Mix track";
    start_at(0, 0);
    ASSERT_EQ(audioMixTouch(0, 1), 1) << "after the locate, which lets go of every control";
    run_ms(2000);
    const std::vector<Applied> got = played();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].parameter, 1);
    EXPECT_EQ(got[0].value, 300);
}

// The headless check: fader rides recorded while the song plays, played back at their times;
// Last Mix takes a second pass back.
TEST_F(AutomationPlaybackTest, FaderRidesRecordedWhilePlayingPlayBackAndLastMixRestoresTheSong)
{
    add_part(add_track(kTrackClassMidi, -1, "Keys"), 3072, pack({{768, 0x90, 60, 100, 96}}));
    ASSERT_EQ(audioMixBeginRecording(map_.columns.data()), 2) << "a new mix track";
    start_at(0, 0);
    audioMixTouch(0, 1);
    std::vector<AutoEv> ride;
    for (int i = 1; i <= 4; ++i) {
        run_ms(250);
        const int32_t position = song_position.load();
        ASSERT_EQ(audioMixRecord(position, 0, 1000 * i, 0, 0), 1);
        ride.push_back({position, 0, 1000 * i});
    }
    TM(1);
    run_ms(5);
    audioMixTouch(0, 0);
    ASSERT_EQ(audioMixEndRecording(0), 1);

    auto check_playback = [&](const char* name) {
        start_at(0, 2000);
        const std::vector<Applied> got = played();
        TM(1);
        run_ms(5);
        ASSERT_EQ(got.size(), ride.size() + 1) << name << ": the start value and the ride";
        EXPECT_EQ(got[0].value, 1000) << name;
        EXPECT_LT(got[0].ms, 5u) << name;
        for (size_t i = 0; i < ride.size(); ++i) {
            EXPECT_EQ(got[i + 1].value, ride[i].value) << name << " " << i;
            EXPECT_NEAR(double(got[i + 1].ms), ms_of(ride[i].position), 3.0) << name << " " << i;
        }
    };
    check_playback("recorded");

    // A second pass over the same span, taken back with Last Mix.
    ASSERT_EQ(audioMixBeginRecording(map_.columns.data()), 1);
    start_at(0, 0);
    audioMixTouch(0, 1);
    run_ms(500);
    ASSERT_EQ(audioMixRecord(song_position.load(), 0, 7777, 0, 0), 1);
    TM(1);
    run_ms(5);
    EXPECT_EQ(lastMixPending, 1);
    ASSERT_EQ(audioMixUndoLastMix(), 1);
    audioMixTouch(0, 0);
    ASSERT_EQ(audioMixEndRecording(0), 1);
    check_playback("after Last Mix");
}

}  // namespace automation_playback_test
