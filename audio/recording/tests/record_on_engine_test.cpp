// An armed audio track records from the in-process input through the real engine and the
// wave driver module, on the virtual clock: the record command's check prepares the track's
// channel, the recording runs two seconds from the punch position, and once it has stopped
// the file holds the input sample for sample, is renamed after its part, and the part lies on
// the track at the punch position with an event that places the file where the engine began
// recording.

#include "audio/tests/engine_fixture.h"

#include "audio/system/audio_timer.h"
#include "audio/recording/recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/recording/audio_recording.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/recording/record_paths.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "platform/base/paths.h"
#include "platform/media/wave/wave.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/punch.h"
#include "shell/start/main_loop.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/transport.h"
#include "sequencer/transport_links.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slots.h"
#include "song/model/edit_slot_loading.h"
#include "song/time/tempo_map.h"

namespace {

namespace pw = plat::wave;

constexpr int32_t kPunch = 1536;

// The input signal: never repeats within a minute, so a stretch of it shows where it lies.
int16_t signal_at(uint64_t frame)
{
    return static_cast<int16_t>(static_cast<int32_t>(frame % 4000) * 8 - 16000 + static_cast<int32_t>(frame / 4000 % 64));
}

// The samples of a 16-bit mono WAV file, found through its chunks; empty when it is not one.
std::vector<int16_t> mono_of(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = readWholeFile(path);
    auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return {};
    bool mono16 = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size())
            mono16 = u16(at + 10) == 1 && u16(at + 22) == 16;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!mono16) return {};
            std::vector<int16_t> samples;
            for (size_t i = at + 8; i + 2 <= std::min(bytes.size(), at + 8 + size); i += 2) samples.push_back(static_cast<int16_t>(u16(i)));
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

class RecordOnTheEngine : public EngineTest {
protected:
    RecordOnTheEngine() : EngineTest("record-on-engine", "RECORDENGINE") {}
    void SetUp() override
    {
        EngineTest::SetUp();
        pw::test::VirtualDevice in = virtualWaveDevice("In A", 2);
        in.source = [](void* data, uint32_t bytes, uint64_t offset) {
            auto* out = static_cast<int16_t*>(data);
            for (uint32_t i = 0; i < bytes / 4; ++i) out[2 * i] = out[2 * i + 1] = signal_at(offset / 4 + i);
        };
        pw::test::set_devices(pw::Dir::In, {in});
        useRecordingOutput();
        ASSERT_EQ(presetWavePorts(3, 512), "");
        warnings.clear();
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        audio_system_links.audio_text = numbered_audio_text;
        folder = plat::fs::host_to_windows(runtime_.string()).value_or("?") + "\\";
        record_folder_dialog = [](char* path, const char*) {
            std::snprintf(path, 261, "%s", folder.c_str());
            return true;
        };
        install_audio_recording_links();
        AudioRecordLinks& r = audio_record_links;
        r.selected_audio_track = [] { return selected; };
        r.clock_running = [] { return int16_t(running ? 1 : 0); };
        r.record_slot_track = [](int16_t slot) { return slot == 0 ? selected : nullptr; };
        r.snap_mode = [] { return int16_t{0}; };
        r.song_real_time = [] { return time_record().time; };
        arrangement_link.song_position = [] { return time_record().position; };
        arrangement_link.left_locator = [] { return kPunch; };
        live_transport_block().punchInPosition = kPunch;
    }
    void TearDown() override
    {
        slot_record_state.record_slots[0] = -1;
        live_transport_block().punchInPosition = 0;
        selected = nullptr;
        running = false;
        reset_audio_recording();
        reset_audio_record_links();
        reset_sequencer_link();
        reset_transport_link();
        reset_record_link();
        record_folder_dialog = kept_dialog;
        EngineTest::TearDown();
    }

    static inline std::vector<std::string> warnings;
    static inline std::string folder;
    static inline TrackRecord* selected = nullptr;
    static inline bool running = false;
    bool (*kept_dialog)(char*, const char*) = record_folder_dialog;
};

TEST_F(RecordOnTheEngine, TwoSecondsFromTheInputBecomeAPartAtThePunchWithTheFileNamedAfterIt)
{
    use_tempo_map({{0, 120000}});
    // The timing driver's clock and converters run at 25 frames a second: the take's start
    // goes from samples to subframes to ticks, so the audio side must count the same.
    time_record().frameType = 1;
    ASSERT_EQ(create_audio_system(), 1);
    ASSERT_TRUE(audio_system->engineOpen) << (warnings.empty() ? "" : warnings.front());
    DeviceRecord* d = find_device(kAudioSystemKey);
    DeviceMessage reset{d, 256, {}};
    ASSERT_EQ(send_device_message(&reset), 1);
    ASSERT_EQ(create_play_list_nodes(), 1);
    rebuild_play_list_heads();
    selected = audio_track(0);
    std::snprintf(selected->name, sizeof selected->name, "Vox");
    selected->flags |= kTrackRecordArmed;
    for (int n = 0; n < kAudioSettingWords; ++n) set_audio_setting(*selected, n, kAllInputsOff);
    set_input_taken(selected, 0, true);   // the track takes input 0
    int16_t list = -1;
    ASSERT_NE(alloc_edit_slot(&list), nullptr);
    slot_record_state.record_slots[0] = list;
    notify_devices_song_changed();

    // The first record command prepares the track's input and says so; the second goes.
    EXPECT_EQ(check_record_start(), 0);
    ASSERT_EQ(warnings, std::vector<std::string>{std::to_string(kTextInputNotPrepared)});
    warnings.clear();
    ASSERT_EQ(check_record_start(), 1) << (warnings.empty() ? "" : warnings.front());
    AudioChannelRecord* channel = find_device_channel(kAudioSystemKey, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(channel->flags & kChannelArmed, 0);

    // The song runs from the punch position and the track records for two seconds.
    TransportCommand locate{kTransportLocate, song_time.ticks_to_time(kPunch), nullptr};
    d->transportHook(&locate);
    TransportCommand start{kTransportStart, 0, nullptr};
    d->transportHook(&start);
    TM(3, kPunch);
    TM(2);
    run_ms(100);   // the engine starts when the song clock comes by
    running = true;
    ASSERT_EQ(start_track_recording(selected), 1);
    EXPECT_EQ(recording_count.load(), 1);
    run_ms(2000);

    // The punch-out: the recording finishes into a part, the idle task processes its file.
    record_link.punch_out_audio_tracks();
    run_deferred_calls();   // the main loop's passes: the queue swaps, then its calls run
    run_deferred_calls();
    running = false;
    TM(1);
    TransportCommand stop{kTransportStop, 0, nullptr};
    d->transportHook(&stop);
    finish_pending_recordings();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const int32_t trigger = record_state.triggerSample();

    TrackRecord* part = selected->part_next;
    ASSERT_NE(part, nullptr) << "no part was made";
    EXPECT_EQ(part->start, kPunch);
    const std::vector<std::pair<int32_t, int16_t>> events = part_events(part);
    ASSERT_EQ(events.size(), 1u);
    AudioSegment* segment = find_audio_segment(events[0].second);
    ASSERT_NE(segment, nullptr);
    ASSERT_NE(segment->file, nullptr);
    const std::filesystem::path named = runtime_ / "Vox.WAV";
    ASSERT_TRUE(std::filesystem::exists(named)) << "the take is not named after its part";
    EXPECT_EQ(recording_count.load(), 0);
    EXPECT_NE(channel->flags & kChannelRecordFile, 0) << "the channel is ready for the next take";
    EXPECT_TRUE(std::filesystem::exists(runtime_ / "Channel 1#.WAV"));
    destroy_audio_system();

    // The file is the input from where the recording began, for the two seconds.
    const std::vector<int16_t> recorded = mono_of(named);
    ASSERT_NEAR(static_cast<double>(recorded.size()), 88200.0, 4410.0);
    // The file's first sample lies where the engine's recording began (its trigger, which
    // may come before the punch: the event then plays the file from the punch on).
    const int32_t event_at = ticks_to_samples_now(part->start + events[0].first);
    EXPECT_NEAR(event_at - segment->start, trigger, ticks_to_samples_now(1))   // positions are ticks
        << "the take is not placed at the engine's trigger";
    EXPECT_GE(events[0].first, 0);
    EXPECT_NEAR(segment->end - segment->start, 88200, 4410);
    EXPECT_LE(segment->end, static_cast<int32_t>(recorded.size()));
    ASSERT_GT(recorded.size(), 64u);
    const auto lines_up = [&](uint64_t from) {
        for (size_t i = 0; i < 64; ++i)
            if (recorded[i] != signal_at(from + i)) return false;
        return true;
    };
    uint64_t from = 0;
    while (from < 44100 * 4 && !lines_up(from)) ++from;
    ASSERT_LT(from, 44100u * 4) << "the file is not the input";
    size_t same = 0;
    while (same < recorded.size() && recorded[same] == signal_at(from + same)) ++same;
    EXPECT_EQ(same, recorded.size()) << "the input and the file part at frame " << same;
}

} // namespace
