#include "audio/tests/audio_system_fixture.h"

#include <cstdio>

#include "audio/system/audio_setup.h"
#include "audio/system/channel_levels.h"
#include "audio/system/meters.h"
#include "audio/recording/recording.h"
#include "audio/tests/accepting_engine.h"

namespace {

// The engine's record, monitor, gain and meter calls, as a test engine answers them.
struct RecordEngine {
    // One text per logged call, in call order. Tests compare the whole list, so a new or reordered
    // engine call shows up as a failure.
    std::vector<std::string> calls;
    std::vector<int32_t> refused;          // channels whose record enable is refused
    std::vector<std::pair<int32_t, int32_t>> gains;
    int32_t vu[64] = {};
    int32_t submixerVu[24] = {};
    int32_t outputLatency = 512;
    // The engine's clock in nanoseconds. It stands still between calls, which lets a test place a
    // meter update exactly 10, 20 or 40 ms after the last.
    double ns = 0;
};
// Global because the engine lambdas capture nothing and have to reach it by name.
RecordEngine rec;

class RecordingTest : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        rec = RecordEngine{};
        record_state = ARecordState{};
        monitor_state = AMonitorState{};
        channel_levels = AChannelLevels{};   // other tests' setups leave a pan law
        reset_bus_answers();
        AudioEngineCalls& e = audio_engine;
        // Comes before the assignments below, so that these win wherever both set the same entry.
        take_every_route(e);
        e.SM_set_recfile = [](const char*, int32_t, int32_t) -> int32_t { return 1; };
        // A driver of two input and two output ports, which takes every route.
        e.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
            *in = *out = 2;
            return 1;
        };
        e.SM_record_enable = [](int32_t on, int32_t c) -> int32_t {
            // Switching off succeeds without a log entry, so "enable" lines in the log stand for
            // switching on alone.
            if (on == 0) return 1;
            rec.calls.push_back("enable " + std::to_string(c));
            return std::find(rec.refused.begin(), rec.refused.end(), c) == rec.refused.end() ? 1 : 0;
        };
        e.SM_record = [](int32_t on, uint32_t mask) -> int32_t {
            rec.calls.push_back((on != 0 ? "record " : "stop ") + std::to_string(mask));
            // Answers the mask it was given, which means every channel asked for was started or
            // stopped.
            return static_cast<int32_t>(mask);
        };
        // The engine publishes the trigger in the reference record and answers its latency.
        e.SM_getRecordTriggerSamples = []() -> int32_t {
            // The published position and the returned latency differ on purpose: 4410 against 256
            // shows which of the two ends up as the trigger sample.
            audio_reference_record()->recordPosition = 4410;
            return 256;
        };
        e.SM_monitor = [](int32_t on, int32_t c) -> int32_t {
            rec.calls.push_back("monitor " + std::to_string(on) + " " + std::to_string(c));
            return 1;
        };
        e.SM_setParam = [](int32_t c, int16_t kind, intptr_t l, int32_t r, int32_t) {
            // The left and right gains are kept for kind 1 alone, while the log line below is
            // written for every kind.
            if (kind == 1) rec.gains.emplace_back(l, r);
            rec.calls.push_back("gain " + std::to_string(c));
        };
        e.SM_setSubmixerParam = [](int32_t g, int16_t, int32_t, int32_t, int32_t) { rec.calls.push_back("group " + std::to_string(g)); };
        e.SM_get_vu = [](int16_t c) -> int32_t { return c >= 0 && c < 64 ? rec.vu[c] : 0; };   // output ports: none
        e.SM_getSubmixerVu = [](int32_t g) -> int32_t { return rec.submixerVu[g]; };
        e.SM_resetVus = []() -> int32_t { return 1; };
        e.SM_getNanoSeconds = [] { return rec.ns; };
        e.SM_getLatencies = [](int32_t* in, int32_t* out) -> int32_t {
            *in = 0;
            *out = rec.outputLatency;
            return 1;
        };
    }
    void TearDown() override
    {
        reset_bus_answers();
        channel_levels = AChannelLevels{};
        record_state = ARecordState{};
        monitor_state = AMonitorState{};
        // The object is destroyed and built again in its own storage, so no frames, peaks or times
        // reach the next test, whose clock starts again at 0. The two lines belong together:
        // without the second, any later use would touch a dead object.
        meter_history.~AMeterHistory();
        new (&meter_history) AMeterHistory();
        AudioSystemTest::TearDown();
    }
    // A record mask message: the mask written back, and the answer.
    static int32_t mask_message(int16_t code, uint32_t* mask)
    {
        DeviceMessage m{};
        m.device = find_device(kAudioSystemKey);
        m.code = code;
        put_arg_pointer(m, 0, mask);
        return send_device_message(&m);
    }
};

TEST(LevelTable, FaderAndMeterLaws)
{
    struct Case {
        int32_t position, gain;
    };
    // The expected gains form three stretches. Up to 72 they follow 1.5 times the square (72 * 72
    // * 1.5 = 7776), from 73 to 101 a line from 8192 to 0x4000 (27 of 28 steps add 7899), and from
    // there a line to 0x7FFF (25 of 26 steps add 15753).
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{72, 7776}, Case{73, 8192}, Case{100, 8192 + 7899}, Case{101, 0x4000},
                         Case{126, 16384 + 15753}, Case{127, 0x7FFF}})
        EXPECT_EQ(level_table.fader_gain(c.position) >> 16, c.gain) << c.position;
    char text[8];
    level_table.fader_text(101, text);
    EXPECT_STREQ(text, "0.0");
    level_table.fader_text(0, text);
    EXPECT_STREQ(text, "-oo");
    // The meter reads 0.0 at full scale, whereas the fader reads 0.0 at position 101, gain 0x4000,
    // and so has room above it.
    level_table.meter_text(0x7FFF, text);
    EXPECT_STREQ(text, "0.0");
    EXPECT_EQ(level_table.meter_position(0x7FFF), 127 * 256);
    EXPECT_EQ(level_table.meter_position(31 << 8), static_cast<int32_t>(31 * 2.771875 * 256));
    EXPECT_EQ(level_table.meter_position(0), 0);
}

TEST(ChannelLevels, GainsByFaderPanAndLaw)
{
    struct Case {
        const char* what;
        int32_t volume, level, pan, law;
        bool mute;
        int32_t left, right;
    };
    // The high byte of the volume is the fader position: 0x6500 is 101, gain 0x4000, and 0x7FFF is
    // 127. At full volume a side is its pan share times 65534, shifted right by 16: 0x6000 under
    // law 0 gives 24575. Results close to 0x4000 are sent as exactly 0x4000, and pans near either
    // end, such as 100, count as hard left or right.
    const Case cases[] = {
        {"full, centre, law 2", 0x7FFF, 0x7FFF, 0x4000, 2, false, 0x7FFF, 0x7FFF},
        {"full, centre, law 0: 0x3FFF sent as unity", 0x7FFF, 0x7FFF, 0x4000, 0, false, 0x4000, 0x4000},
        {"default fader, centre, law 2", 0x6500, 0x7FFF, 0x4000, 2, false, 0x4000, 0x4000},
        {"default fader, centre, law 1", 0x6500, 0x7FFF, 0x4000, 1, false, 12288, 12288},
        {"hard left", 0x7FFF, 0x7FFF, 100, 0, false, 0x7FFF, 0},
        {"hard right", 0x7FFF, 0x7FFF, 0x7E00, 1, false, 0, 0x7FFF},
        {"near centre, law 0: 16699 and 16066 sent as unity", 0x7FFF, 0x7FFF, 16700, 0, false, 0x4000, 0x4000},
        {"a quarter right, law 0", 0x7FFF, 0x7FFF, 0x6000, 0, false, (65534LL * 0x1FFF) >> 16, (65534LL * 0x6000) >> 16},
        {"a quarter left, law 2: 16383 sent as unity", 0x7FFF, 0x7FFF, 0x2000, 2, false, (65534LL * 0x7FFF) >> 16, 0x4000},
        {"law 1 right of centre", 0x7FFF, 0x7FFF, 0x6000, 1, false,
         static_cast<int32_t>((65534LL * static_cast<int64_t>((1 - 0x6000 / 32767.0) * 1.4158 * 32767)) >> 16),
         static_cast<int32_t>((65534LL * static_cast<int64_t>((1 - 0.5842 * (1 - 0x6000 / 32767.0)) * 32767)) >> 16)},
        {"muted", 0x7FFF, 0x7FFF, 0x4000, 2, true, 0, 0},
        {"automation level 0", 0x7FFF, 0, 0x4000, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an output that is never written fail, even in the rows that expect
        // 0.
        int32_t l = -1, r = -1;
        AChannelLevels::gains(c.volume, c.level, c.pan, c.mute, c.law, &l, &r);
        EXPECT_EQ(l, c.left) << c.what;
        EXPECT_EQ(r, c.right) << c.what;
    }
}

TEST_F(RecordingTest, ChannelLevelsSendOnChangeAndEveryChannelOnALawChange)
{
    AChannelLevels& l = channel_levels;
    EXPECT_EQ(l.setVolume(56, 0x7FFF, false), 0) << "outside 0..55";
    EXPECT_EQ(l.setVolume(3, AChannelLevels::kDefaultVolume, false), 1);
    EXPECT_TRUE(rec.calls.empty()) << "unchanged and not forced";
    l.setVolume(3, 0x7FFF, false);
    // Channels from 32 up are groups, so channel 40 is sent as group 8.
    l.setPan(40, 0x1000, true);
    l.setMute(3, true);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"gain 3", "group 8", "gain 3"}));
    EXPECT_EQ(rec.gains.back(), (std::pair<int32_t, int32_t>{0, 0}));
    rec.calls.clear();
    l.setPanLaw(5);
    EXPECT_EQ(l.panLaw(), 0);
    EXPECT_TRUE(rec.calls.empty()) << "5 is law 0, unchanged";
    l.setPanLaw(2);
    // A new law changes what every pan means, so all 56 channels are sent again, 32 audio and 24
    // group channels.
    EXPECT_EQ(rec.calls.size(), 56u);
    // A group channel leaving moves the ones above it down; the last entry takes the defaults.
    l.setRawVolume(41, 0x1234);
    l.removeChannel(40);
    EXPECT_EQ(l.volume(40), 0x1234);
    EXPECT_EQ(l.volume(55), AChannelLevels::kDefaultVolume);
    // Inserting undoes the move: 0x1234 goes from 40 back to 41, and the freed entry starts at
    // centre pan.
    l.insertChannel(40);
    EXPECT_EQ(l.volume(41), 0x1234);
    EXPECT_EQ(l.pan(40), 0x4000);
}

TEST_F(RecordingTest, RecordMasksEnablePunchInAndOut)
{
    openAudio();
    // A channel needs a record file before it can be enabled, so all eight get one first.
    for (int32_t c = 0; c < 8; ++c) ASSERT_TRUE(record_state.setRecordFile(c, 0, "C:\\rec.wav"));
    uint32_t mask[3] = {0b101, 0, 0};   // channels 0 and 2 share the first input port
    // Set directly, without an engine call, so channel 0 counts as already enabled when the mask
    // asks for 0 and 2.
    record_state.enabled.set(0);
    EXPECT_EQ(mask_message(273, mask), 1);
    EXPECT_EQ(mask[0], 0b100u) << "the newly asked channel on the port wins";
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"enable 2"}));

    // Channel 3 is on the other input port, so it does not compete with channel 2; only the
    // engine's refusal removes it from the mask.
    rec.refused = {3};
    mask[0] = 0b1100;
    EXPECT_EQ(mask_message(273, mask), 1) << "the answer is the message's, the error is kept";
    EXPECT_EQ(record_state.lastError(), ARecordState::kRefused);
    EXPECT_EQ(mask[0], 0b100u);

    record_state.recordingAllowed = false;
    mask[0] = 0b100;
    EXPECT_EQ(mask_message(274, mask), 0) << "recording is not allowed";
    EXPECT_EQ(mask_message(275, mask), 0);
    record_state.recordingAllowed = true;
    rec.calls.clear();
    EXPECT_EQ(mask_message(274, mask), 1);
    EXPECT_EQ(mask[0], 0b100u);
    EXPECT_TRUE(record_state.isRecordingActive());
    // Channel 2 is still recording here, yet the empty mask answers 0 and adds nothing to the log.
    mask[0] = 0;
    EXPECT_EQ(mask_message(274, mask), 0) << "an empty selection does not punch in";
    mask[0] = 0b100;
    EXPECT_EQ(mask_message(275, mask), 1);
    EXPECT_EQ(mask[0], 0u);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"record 4", "stop 4"}));
    EXPECT_EQ(record_state.triggerSample(), 4410) << "the trigger is the published position, not the latency";
    EXPECT_TRUE(record_state.lastRecorded.test(2));
    EXPECT_FALSE(record_state.enabled.test(2)) << "punched out channels leave the enabled set";

    // Without a record file a channel is not enabled.
    record_state.ready.clear(5);
    // The answer is still 1 for a channel that cannot be enabled; the cleared bit and the last
    // error tell the caller.
    mask[0] = 1u << 5;
    send(273);
    EXPECT_EQ(mask_message(273, mask), 1);
    EXPECT_EQ(record_state.lastError(), ARecordState::kNoRecordFile);
    EXPECT_EQ(mask[0], 0u);
}

TEST_F(RecordingTest, MonitoringFollowsTheSwitchAndOneInputPerChannel)
{
    openAudio();
    program_input_monitoring = false;
    EXPECT_EQ(monitor_state.setMonitor(1, true, false), 0) << "the switch is off: no monitoring";
    EXPECT_FALSE(monitor_state.monitoring.test(1));
    program_input_monitoring = true;
    EXPECT_EQ(monitor_state.setMonitor(1, true, false), 1);
    EXPECT_EQ(monitor_state.setMonitor(3, true, false), 1);   // the same input port as 1
    EXPECT_FALSE(monitor_state.monitoring.test(1));
    EXPECT_TRUE(monitor_state.monitoring.test(3));
    // The channel holding the port is switched off before the new one is switched on, so the two
    // never share the input.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"monitor 1 1", "monitor 0 1", "monitor 1 3"}));
    rec.calls.clear();
    monitor_state.monitorAllOff();
    // One call goes to each engine channel, not just to those whose bit is set.
    EXPECT_EQ(rec.calls.size(), static_cast<size_t>(audio_engine.SM_getNumChannels()));
    EXPECT_TRUE(monitor_state.monitoring.test(3)) << "the bits stay for the restore";
    // The switch is program-wide and the fixture's own SetUp and TearDown leave it alone, so the
    // test turns it off itself.
    program_input_monitoring = false;
}

TEST_F(RecordingTest, MetersFallHoldPeaksAndLagByTheOutputLatency)
{
    openAudio();
    rec.vu[2] = 0x7FFF;
    rec.ns = 1e9;
    EXPECT_EQ(meter_history.channelMeter(2), 0) << "the first call only sizes the history";
    EXPECT_EQ(meter_history.frameCount(), 0) << "512 samples is below 80 ms";
    rec.ns += 20e6;
    // A rising level is shown at once; only the fall is slowed.
    EXPECT_EQ(meter_history.channelMeter(2), 127 * 256);
    rec.vu[2] = 0;
    rec.ns += 10e6;
    EXPECT_EQ(meter_history.channelMeter(2), 127 * 256) << "within 20 ms nothing moves";
    rec.ns += 30e6;   // 40 ms since the last update
    // The fall is 26 units per elapsed millisecond: 32512 - 40 * 26 = 31472. The peak below is the
    // raw level instead, not a meter position.
    EXPECT_EQ(meter_history.channelMeter(2), 127 * 256 - 40 * 26);
    EXPECT_EQ(meter_history.channelPeak(2), 0x7FFF);
    EXPECT_EQ(meter_history.channelPeak(2), 0) << "reading the peak resets it";

    // A group channel is metered after the engine's audio channels.
    bus_answers.subMixerCount = [] { return int32_t{4}; };
    // Groups start at channel 32, so channel 33 reads group 1.
    rec.submixerVu[1] = 0x4000;
    rec.ns += 20e6;
    meter_history.channelMeter(33);
    rec.ns += 20e6;
    EXPECT_EQ(meter_history.channelMeter(33), level_table.meter_position(0x4000));
    EXPECT_EQ(meter_history.channelMeter(20), 0) << "no such audio channel";

    // 200 ms of output latency: ten frames, and what is shown is ten frames old.
    rec.outputLatency = 8820;
    rec.vu[2] = 0x7FFF;
    // The changed latency is picked up without the clock moving. The history starts silent again:
    // channel 2 was far above 0 and could not have fallen that far in 40 ms, yet the next nine
    // steps read 0. The tenth, 200 ms on, shows the new level.
    meter_history.update();
    EXPECT_EQ(meter_history.frameCount(), 10);
    for (int i = 0; i < 9; ++i) {
        rec.ns += 20e6;
        EXPECT_EQ(meter_history.channelMeter(2), 0) << i;
    }
    rec.ns += 20e6;
    EXPECT_EQ(meter_history.channelMeter(2), 127 * 256);
}


TEST_F(RecordingTest, RecordingChannelsFlashTheirTracksWhileTheEngineRecords)
{
    // Static so that the captureless lambdas below can use them; they outlive the test and must be
    // reset by hand.
    static std::vector<int32_t> flashed;
    static int32_t engineRecords;
    engineRecords = 0;   // a repeated run starts with the engine stopped again
    flashed.clear();
    audio_system_links.flash_record_tracks = [](int32_t c) { flashed.push_back(c); };
    audio_engine.SM_isRecording = [] { return engineRecords; };
    record_state.refreshRecordingDisplay();
    EXPECT_TRUE(flashed.empty()) << "no channel records";
    record_state.recording.set(3);
    record_state.recording.set(40);
    // Marked channels alone are not enough: the engine must report that it records as well.
    record_state.refreshRecordingDisplay();
    EXPECT_TRUE(flashed.empty()) << "the engine does not record";
    engineRecords = 1;
    audio_system_links.refresh_recording_state();
    EXPECT_EQ(flashed, (std::vector<int32_t>{3, 40})) << "through the poll's entry";
}

} // namespace
