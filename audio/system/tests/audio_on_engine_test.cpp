// The audio system over the real engine and the wave driver module on in-process wave
// devices, on the virtual clock: the engine opens through the driver registry, the song clock
// starts the engine at the song time, two seconds play, a locate places the engine at the
// song position's samples through the tempo map, and a stop ends it.

#include "audio/tests/audio_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audio_transport.h"
#include "audio/system/audition.h"
#include "audio/system/file_handler.h"
#include "audio/tests/engine_fixture.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "engine/api/orbdll.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/media/wave/wave.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"

namespace {

namespace pw = plat::wave;

class AudioOnTheEngine : public EngineTest {
protected:
    AudioOnTheEngine() : EngineTest("audio-on-engine", "AUDIOENGINE") {}
    void SetUp() override
    {
        EngineTest::SetUp();
        pw::test::set_devices(pw::Dir::Out, {virtualWaveDevice("Out A", 1)});
        ASSERT_EQ(presetWavePorts(3, 512), "");
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        warnings.clear();
    }
    // The take as take.wav, the audio system open on an output that writes out.wav, and the
    // take as a pool file opened in the engine.
    void open_with_take(const std::vector<int16_t>& take, AudioFileRecord** file)
    {
        write_wav(runtime_ / "take.wav", take);
        pw::test::VirtualDevice out = virtualWaveDevice("Out A", 1);
        out.sink_path = (runtime_ / "out.wav").string();
        pw::test::set_devices(pw::Dir::Out, {out});
        ASSERT_EQ(create_audio_system(), 1);
        ASSERT_TRUE(audio_system->engineOpen) << (warnings.empty() ? "" : warnings.front());
        DeviceRecord* d = find_device(kAudioSystemKey);
        DeviceMessage reset{d, 256, {}};
        ASSERT_EQ(send_device_message(&reset), 1);
        static char path[261];
        std::snprintf(path, sizeof path, "%s", plat::fs::host_to_windows((runtime_ / "take.wav").string()).value_or("?").c_str());
        DevicePath where{d, path};
        *file = create_audio_file(kAudioSystemKey, static_cast<int32_t>(take.size()), &where, 1, 0);
        ASSERT_NE(*file, nullptr);
    }

    static inline std::vector<std::string> warnings;
};

TEST_F(AudioOnTheEngine, PlaysLocatesAndStopsInStepWithTheSong)
{
    use_tempo_map({{0, 120000}, {1536, 60000}});
    ASSERT_EQ(create_audio_system(), 1);
    AAudioSystem& a = *audio_system;
    ASSERT_TRUE(a.engineOpen) << (warnings.empty() ? "" : warnings.front());
    EXPECT_TRUE(warnings.empty());
    DeviceRecord* d = find_device(kAudioSystemKey);
    ASSERT_NE(d, nullptr);
    DeviceMessage reset{d, 256, {}};
    ASSERT_EQ(send_device_message(&reset), 1);

    play_from_start(d, 2000);
    EXPECT_TRUE(a.running.load());
    const int32_t played = audio_engine.SM_get_samplepos();
    EXPECT_NEAR(played, 88200, 44100 / 10) << "two seconds at 44.1 kHz";

    // A locate while running: the engine stops and stands at the samples of the song position.
    TM(1);
    const int32_t ticks = 1536 + 384;   // two seconds at 120 bpm, then one at 60
    TransportCommand there{kTransportLocate, song_time.ticks_to_time(ticks), nullptr};
    d->transportHook(&there);
    EXPECT_FALSE(a.running.load());
    EXPECT_NEAR(a.locatedSample, ticks_to_samples(ticks, 44100), 30);
    EXPECT_NEAR(SM_getPosition(), a.locatedSample, 1);

    TransportCommand stop{kTransportStop, 0, nullptr};
    d->transportHook(&stop);
    EXPECT_FALSE(audio_device_started.load());
    EXPECT_EQ(d->flags & (kDeviceLocated | kDeviceRunning), 0);
}

// A ramp that never repeats within its length, so that the output shows where it lines up.
std::vector<int16_t> ramp(size_t n)
{
    std::vector<int16_t> take(n);
    for (size_t i = 0; i < take.size(); ++i) take[i] = static_cast<int16_t>(static_cast<int32_t>(i % 4000) * 8 - 16000 + static_cast<int32_t>(i / 4000));
    return take;
}

// The engine runs ahead of the song by its output latency, so the output may start inside the
// take; from there on it is the take sample for sample at unity gain (within the one step of
// the engine's float conversion), then silence.
void expect_heard(const std::vector<int16_t>& take, const std::filesystem::path& out)
{
    const std::vector<int16_t> left = left_of(out);
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, left.end()) << "nothing was heard in " << left.size() << " samples";
    const auto at = static_cast<size_t>(first - left.begin());
    size_t from = 0;
    const auto near = [](int16_t a, int16_t b) { return std::abs(a - b) <= 1; };
    while (from < 4000 && !std::equal(take.begin() + from, take.begin() + from + 64, first, near)) ++from;
    ASSERT_LT(from, 4000u) << "the output is not the take";
    EXPECT_LT(from, 44100u / 10) << "a tenth of a second at most is before the first buffer";
    const size_t heard = take.size() - from;
    ASSERT_GE(left.size(), at + heard + 4410);
    EXPECT_TRUE(std::equal(take.begin() + from, take.end(), first, near)) << "from sample " << from;
    EXPECT_TRUE(std::all_of(first + heard, first + heard + 4410, [](int16_t v) { return v == 0; }));
}

TEST_F(AudioOnTheEngine, ASongsAudioEventPlaysFromItsFileThroughTheFeeder)
{
    const std::vector<int16_t> take = ramp(22050);
    use_tempo_map({{0, 120000}});
    AudioFileRecord* file = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_with_take(take, &file));
    DeviceRecord* d = find_device(kAudioSystemKey);
    ASSERT_NE(file->format & kFormatValid, 0u) << "the file's format was cached when it opened";

    // The song: one audio event at the start of track channel 0, over the whole take.
    ASSERT_EQ(create_play_list_nodes(), 1);
    rebuild_play_list_heads();
    AudioSegment* segment = add_audio_segment(file);
    segment->end = static_cast<int32_t>(take.size());
    TrackRecord* track = audio_track(0);
    audio_part(track, 0, 1536, {{0, segment->id}});
    rebuild_audio_event_list(0);
    notify_devices_song_changed();

    play_from_start(d, 1500);
    TM(1);
    TransportCommand stop{kTransportStop, 0, nullptr};
    d->transportHook(&stop);
    destroy_audio_system();

    expect_heard(take, runtime_ / "out.wav");
}

TEST_F(AudioOnTheEngine, APreviewedFilePlaysItsSamplesToTheOutput)
{
    const std::vector<int16_t> take = ramp(11025);
    AudioFileRecord* file = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_with_take(take, &file));
    ASSERT_EQ(preview_file_record(file, 0, static_cast<int32_t>(take.size())), 1);
    run_ms(1000);
    stop_file_preview();
    destroy_audio_system();
    expect_heard(take, runtime_ / "out.wav");
}

} // namespace
