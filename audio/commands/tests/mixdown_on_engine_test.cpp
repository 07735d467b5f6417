// Mixdown on the real engine and the wave driver module, on the virtual clock: the song's
// audio event rendered between two positions through the mixer into a new file of the pool,
// which holds what the output plays of the same range, sample for sample.

#include "audio/tests/engine_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/pool/audio_pool.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/commands/mixdown.h"
#include "audio/tracks/play_lists.h"
#include "audio/recording/record_paths.h"
#include "drivers/wave/tests/wave_test_bench.h"
#include "platform/base/paths.h"
#include "platform/media/wave/wave.h"
#include "song/time/tempo_map.h"

namespace {


// A ramp that never repeats within its length.
std::vector<int16_t> mixdown_ramp(size_t n)
{
    std::vector<int16_t> take(n);
    for (size_t i = 0; i < n; ++i) take[i] = static_cast<int16_t>(static_cast<int32_t>(i % 4000) * 6 - 12000 + static_cast<int32_t>(i / 4000));
    return take;
}

// The interleaved 16-bit samples and the channel count of a WAV file.
std::vector<int16_t> wav_samples_of(const std::filesystem::path& path, int* channels)
{
    const std::vector<uint8_t> bytes = readWholeFile(path);
    *channels = 0;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return {};
    *channels = bytes[22];
    std::vector<int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

class MixdownOnTheEngine : public EngineTest {
protected:
    MixdownOnTheEngine() : EngineTest("mixdown-on-engine", "MIXDOWNENGINE") {}
    void SetUp() override
    {
        EngineTest::SetUp();
        useRecordingOutput();
        ASSERT_EQ(presetWavePorts(3, 512), "");
        warnings.clear();
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        folder = plat::fs::host_to_windows(runtime_.string()).value_or("?") + "\\";
        record_folder_dialog = [](char* path, const char*) {
            std::snprintf(path, 261, "%s", folder.c_str());
            return true;
        };
    }
    void TearDown() override
    {
        record_folder_dialog = kept_dialog;
        EngineTest::TearDown();
    }
    static inline std::vector<std::string> warnings;
    static inline std::string folder;
    bool (*kept_dialog)(char*, const char*) = record_folder_dialog;
};

TEST_F(MixdownOnTheEngine, TheRangeIsRenderedThroughTheMixerIntoANewFileAsItIsHeard)
{
    const std::vector<int16_t> take = mixdown_ramp(22050);
    use_tempo_map({{0, 120000}});
    ASSERT_EQ(create_audio_system(), 1);
    ASSERT_TRUE(audio_system->engineOpen) << (warnings.empty() ? "" : warnings.front());
    DeviceRecord* d = find_device(kAudioSystemKey);
    DeviceMessage reset{d, 256, {}};
    ASSERT_EQ(send_device_message(&reset), 1);
    AudioFileRecord* source = placeTake(d, "take.wav", take, 1536);
    ASSERT_NE(source, nullptr);
    TrackRecord* stereo = audio_track(2);
    stereo->flags75 |= kRecordStereo;
    TrackRecord* mono = audio_track(4);

    // Nothing for an empty range, and the pool keeps its one file.
    AudioSegment* made = nullptr;
    EXPECT_EQ(mixdown_audio_range(768, 768, stereo, &made), 0);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(get_audio_file_list()->next, nullptr);

    // One bar at 120 beats a minute: two seconds, the take in its first half second.
    ASSERT_EQ(mixdown_audio_range(0, 1536, stereo, &made), 1);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->file, nullptr);
    EXPECT_NE(made->file, source);
    EXPECT_EQ(made->end - made->start, 88200);
    EXPECT_NE(made->file->flags2 & kFileStereo, 0);
    AudioSegment* summed = nullptr;
    ASSERT_EQ(mixdown_audio_range(0, 1536, mono, &summed), 1);
    EXPECT_EQ(summed->file->flags2 & kFileStereo, 0);
    char path[261] = {};
    get_audio_file_path(made->file, path);
    const std::filesystem::path rendered = plat::fs::host_path(path).value_or("");
    get_audio_file_path(summed->file, path);
    const std::filesystem::path mono_file = plat::fs::host_path(path).value_or("");
    ASSERT_TRUE(std::filesystem::exists(rendered)) << path;
    EXPECT_NE(rendered, mono_file);

    // The same bar played: what the output gave is the file, from where the output begins.
    play_from_start(d, 2500);
    stop(d);
    const std::vector<int16_t> heard = left_of(runtime_ / "out.wav");
    int channels = 0;
    const std::vector<int16_t> file = wav_samples_of(rendered, &channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(file.size(), 2u * 88200);
    std::vector<int16_t> left(88200), right(88200);
    for (size_t i = 0; i < left.size(); ++i) left[i] = file[2 * i], right[i] = file[2 * i + 1];
    EXPECT_EQ(left, right) << "a centred mono channel";
    const auto near = [](int16_t a, int16_t b) { return std::abs(a - b) <= 1; };
    EXPECT_TRUE(std::equal(take.begin(), take.end(), left.begin(), near)) << "the take at unity from the start";
    EXPECT_TRUE(std::all_of(left.begin() + 22050, left.end(), [](int16_t v) { return v == 0; }));
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, heard.end()) << "nothing was heard";
    size_t from = 0;
    while (from < 4410 && !std::equal(left.begin() + from, left.begin() + from + 64, first, near)) ++from;
    ASSERT_LT(from, 4410u) << "the output is not the file";
    const size_t span = std::min<size_t>(22050 - from, static_cast<size_t>(heard.end() - first));
    // The output's conversion and the mixdown writer's rounding may part by one step.
    EXPECT_TRUE(std::equal(left.begin() + from, left.begin() + from + span, first, near)) << "from sample " << from;

    // The mono file is both sides summed.
    const std::vector<int16_t> sum = wav_samples_of(mono_file, &channels);
    ASSERT_EQ(channels, 1);
    ASSERT_EQ(sum.size(), 88200u);
    for (size_t i = 0; i < sum.size(); i += 997)
        EXPECT_NEAR(sum[i], std::clamp(left[i] + right[i], -32768, 32767), 1) << i;
}

} // namespace
