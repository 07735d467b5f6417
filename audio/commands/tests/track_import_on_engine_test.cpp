// A drum sample imported onto an audio track through the audio device, played from the left
// locator by the real engine on the in-process wave devices: what reaches the output sink is
// the file's samples as sox reads them.

#include "audio/tests/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/audio_links.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/play_lists.h"
#include "audio/commands/track_import.h"
#include "audio/files/overview_files.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "realtime/keld32/keld32.h"
#include "services/memory.h"
#include "song/model/arrangement_link.h"
#include "song/time/tempo_map.h"

namespace {

constexpr const char* kDrum = "/usr/share/hydrogen/data/drumkits/GMRockKit/Bell-Softest.wav";
constexpr int32_t kLeft = 1536;

// The file's samples as sox decodes them, 16-bit mono.
std::vector<int16_t> sox_samples(const char* path)
{
    const std::string command = std::string("sox '") + path + "' -t raw -e signed-integer -b 16 -c 1 -L -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<int16_t> samples;
    int16_t v = 0;
    while (pipe != nullptr && std::fread(&v, sizeof v, 1, pipe.get()) == 1) samples.push_back(v);
    return samples;
}

class TrackImportOnTheEngine : public EngineTest {
protected:
    TrackImportOnTheEngine() : EngineTest("track-import-on-engine", "TRACKIMPORT") {}
    void SetUp() override
    {
        EngineTest::SetUp();
        useRecordingOutput();
        ASSERT_EQ(presetWavePorts(3, 512), "");
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        warnings.clear();
        reset_track_import_links();
    }
    void TearDown() override
    {
        reset_track_import_links();
        EngineTest::TearDown();
    }
    static inline std::vector<std::string> warnings;
    static inline TrackRecord* selected = nullptr;
    static inline int view = 0;

    // Imports the drum sample onto the selected track and plays it: from a copy in the
    // test's own folder, so that nothing is written beside the system's samples; with an
    // overview file beside the copy when `with_overview`, as a second import finds one.
    void importAndPlay(bool with_overview)
    {
        const std::filesystem::path copy = runtime_ / "Bell-Softest.wav";
        std::filesystem::copy_file(kDrum, copy);
        const std::vector<int16_t> expected = sox_samples(copy.c_str());
        ASSERT_GT(expected.size(), 40000u);
        const auto frames = static_cast<int32_t>(expected.size());
        if (with_overview) {
            OverviewData* written = alloc_overview(frames, 0);
            ASSERT_NE(written, nullptr);
            const int16_t stored = write_overview_file((runtime_ / "Bell-Softest.ovw").c_str(), written, frames);
            Mfree(written);
            ASSERT_EQ(stored, 1);
        }
        use_tempo_map({{0, 120000}});
        ASSERT_EQ(create_audio_system(), 1);
        ASSERT_TRUE(audio_system->engineOpen) << (warnings.empty() ? "" : warnings.front());
        DeviceRecord* d = find_device(kAudioSystemKey);
        DeviceMessage reset{d, 256, {}};
        ASSERT_EQ(send_device_message(&reset), 1);
        ASSERT_EQ(create_play_list_nodes(), 1);
        rebuild_play_list_heads();

        // The song with its audio track, as loaded: the devices know it.
        selected = audio_track(0);
        notify_devices_song_changed();
        arrangement_link.left_locator = [] { return kLeft; };
        track_import_links.open_arrangement_view = [] { return static_cast<void*>(&view); };
        track_import_links.first_selected_track = [] { return selected; };
        const std::string path = plat::fs::host_to_windows(copy.string()).value_or("?");
        import_audio_track(path.c_str());
        ASSERT_TRUE(warnings.empty()) << warnings.front();
        TrackRecord* part = selected->part_next;
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->start, kLeft);
        AudioFileRecord* file = get_audio_file_list();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->overview != nullptr, with_overview) << "the overview beside the file is loaded with it";

        // Located at the left locator, the song runs for a second and a half.
        TransportCommand locate{kTransportLocate, song_time.ticks_to_time(kLeft), nullptr};
        d->transportHook(&locate);
        TransportCommand start{kTransportStart, 0, nullptr};
        d->transportHook(&start);
        TM(3, kLeft);
        TM(2);
        run_ms(1500);
        stop(d);

        // The engine runs ahead of the song by its output latency, so the output may begin a
        // little way into the file; from there it is the file sample for sample.
        const std::vector<int16_t> left = left_of(runtime_ / "out.wav");
        const auto first = std::find_if(left.begin(), left.end(), [](int16_t v) { return v != 0; });
        ASSERT_NE(first, left.end()) << "nothing was heard in " << left.size() << " samples";
        const auto near = [](int16_t a, int16_t b) { return std::abs(a - b) <= 1; };
        size_t from = 0;
        while (from < 4410 && !std::equal(expected.begin() + from, expected.begin() + from + 64, first, near)) ++from;
        ASSERT_LT(from, 4410u) << "the output is not the file";
        const size_t heard = expected.size() - from;
        ASSERT_GE(static_cast<size_t>(left.end() - first), heard);
        EXPECT_TRUE(std::equal(expected.begin() + from, expected.end(), first, near)) << "from sample " << from;
    }
};

TEST_F(TrackImportOnTheEngine, AnImportedFilePlaysFromTheLeftLocatorAsSoxReadsIt)
{
    importAndPlay(false);
}

// The overview read with the file is the pool record's: it goes with the record, after the
// engine has closed (the leak checker sees it otherwise).
TEST_F(TrackImportOnTheEngine, AFileWithItsOverviewPlaysAndGivesTheOverviewBack)
{
    importAndPlay(true);
}

} // namespace
