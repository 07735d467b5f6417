// Audio files imported onto audio tracks: the selected track at the left locator, a file
// dropped on the arrangement at the mouse or on a pool window, and the tracks that refuse.

#include "audio/tests/audio_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/windows/audio_file_dialog.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/audio_system_links.h"
#include "audio/system/file_handler.h"
#include "audio/system/tick_conversion.h"
#include "audio/commands/track_import.h"
#include "framework/ui/windows/classic_window.h"
#include "shell/commands/file_menu.h"
#include "song/model/arrangement_link.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMono = "/usr/share/hydrogen/data/drumkits/GMRockKit/Cowbell-Med.wav";   // 7293 frames
constexpr int32_t kMonoFrames = 7293;

std::string windows(const std::string& host)
{
    std::string p = "C:" + host;
    for (char& c : p) c = c == '/' ? '\\' : c;
    return p;
}

class TrackImportTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        host = fs::temp_directory_path() / ("track_import_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(host);
        // The sample is imported from a copy in the test's folder, so that nothing is written
        // beside the system's own file.
        fs::copy_file(kMono, host / "Cowbell-Med.wav");
        mono = windows((host / "Cowbell-Med.wav").string());
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = [](DeviceMessage* m) -> int32_t {
            if (m->code == kMsgSongChanged) return 1;
            return AAudioFileHandler::handleMessage(m);
        };
        // Each text its number, kept apart so that several can be asked for at once.
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        arrangement_link.left_locator = [] { return int32_t{768}; };
        warnings.clear();
        redraws = 0;
        use_tempo_map({{0, 120000}});
        track = audio_track(0);
        reset_track_import_links();
        track_import_links.open_arrangement_view = [] { return static_cast<void*>(&view_stand_in); };
        track_import_links.first_selected_track = [] { return selected; };
        track_import_links.view_of_window = [](ChildWindow* w) -> void* {
            return (w->type & 1) != 0 ? &view_stand_in : nullptr;
        };
        track_import_links.track_under_mouse = [](void*) { return selected; };
        track_import_links.mouse_position = [](void*) { return int32_t{3072}; };
        track_import_links.redraw_arrangement = [](void*) { ++redraws; };
        track_import_links.redraw_pool_window = [](ChildWindow*) { ++redraws; };
        selected = track;
    }
    void TearDown() override
    {
        reset_track_import_links();
        reset_audio_system_links();
        fs::remove_all(host);
        AudioTest::TearDown();
    }
    static std::vector<TrackRecord*> parts_of(TrackRecord* t)
    {
        std::vector<TrackRecord*> out;
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) out.push_back(p);
        return out;
    }

    TrackRecord* track = nullptr;
    fs::path host;
    std::string mono;   // the copy of kMono, as the program names it
    static inline int view_stand_in = 0;
    static inline TrackRecord* selected = nullptr;
    static inline int redraws = 0;
    static inline std::vector<std::string> warnings;
};

TEST_F(TrackImportTest, TheFileGoesOntoTheSelectedTrackAtTheLeftLocator)
{
    import_audio_track(mono.c_str());
    EXPECT_EQ(audio_import_path[0], '\0');
    ASSERT_TRUE(warnings.empty()) << warnings.front();
    const std::vector<TrackRecord*> parts = parts_of(track);
    ASSERT_EQ(parts.size(), 1u);
    TrackRecord* part = parts[0];
    EXPECT_EQ(part->start, 768);
    EXPECT_EQ(part->length, sample_length_in_ticks(768, kMonoFrames, 44100));
    ASSERT_NE(get_audio_file_list(), nullptr);
    AudioSegment* segment = get_audio_file_list()->first_segment;
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->end - segment->start, kMonoFrames);
    EXPECT_EQ(part_events(part), (std::vector<std::pair<int32_t, int16_t>>{{0, segment->id}}));
    EXPECT_EQ(audio_list(), (std::vector<ListEntry>{{768, segment->id, part}}));
    EXPECT_EQ(redraws, 1);
}

TEST_F(TrackImportTest, TracksThatCannotTakeTheFileAreRefusedWithTheirText)
{
    TrackRecord* midi = add_track(0, 1, "Keys", 0);
    struct Case {
        const char* what;
        TrackRecord* target;
        bool owner;
        bool stereo_track;
        const char* warning;
    };
    const Case cases[] = {
        {"no track selected", nullptr, true, false, "20897"},
        {"a MIDI track", midi, true, false, "20897"},
        {"a track of another user", track, false, false, "20897"},
        {"a stereo track for a mono file", track, true, true, "20896 20899"},
    };
    for (const Case& c : cases) {
        warnings.clear();
        selected = c.target;
        static bool owner;
        owner = c.owner;
        track_import_links.is_track_owner = [](TrackRecord*) -> int16_t { return owner ? 1 : 0; };
        if (c.stereo_track) track->flags75 |= kRecordStereo;
        import_audio_track(mono.c_str());
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.what;
        EXPECT_TRUE(parts_of(track).empty()) << c.what;
        EXPECT_EQ(get_audio_file_list(), nullptr) << c.what << ": the pool is as it was";
        EXPECT_EQ(audio_import_path[0], '\0') << c.what;
    }
    // No open arrangement window: nothing happens at all.
    warnings.clear();
    track_import_links.open_arrangement_view = [] { return static_cast<void*>(nullptr); };
    import_to_selected_track();
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TrackImportTest, ADroppedFileLandsUnderTheMouseOrInThePool)
{
    ChildWindow arrangement{};
    arrangement.type = kArrangementWindowKind;
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", mono.c_str());
    import_dropped_audio(&arrangement);
    EXPECT_EQ(audio_import_path[0], '\0') << "the importer took the dropped file";
    const std::vector<TrackRecord*> parts = parts_of(track);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->start, 3072);

    // On a pool window the file only comes into the pool (a second segment of the same file).
    ChildWindow pool{};
    pool.type = kPoolWindowKind;
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", mono.c_str());
    import_dropped_audio(&pool);
    EXPECT_EQ(parts_of(track).size(), 1u);
    ASSERT_NE(get_audio_file_list(), nullptr);
    EXPECT_EQ(get_audio_file_list()->next, nullptr);
    EXPECT_EQ(redraws, 2);

    // A drop on a track that is not an audio track leaves the file untaken.
    TrackRecord* midi = add_track(0, 1, "Keys", 0);
    selected = midi;
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", mono.c_str());
    import_dropped_audio(&arrangement);
    EXPECT_NE(audio_import_path[0], '\0');
    audio_import_path[0] = '\0';
    selected = track;

    // A stereo file on the mono track is refused with what to do, and the pool keeps only the
    // file it had, whether the file was imported or dropped; a stereo track takes it.
    const fs::path stereo = host / "stereo.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + stereo.string() + "' synth 0.1 sine 440").c_str()), 0);
    AudioFileRecord* kept = get_audio_file_list();
    import_audio_track(windows(stereo.string()).c_str());
    EXPECT_EQ(warnings, std::vector<std::string>{"20896 20898"});
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", windows(stereo.string()).c_str());
    import_dropped_audio(&arrangement);
    EXPECT_EQ(warnings, (std::vector<std::string>{"20896 20898", "20896 20898"}));
    EXPECT_EQ(get_audio_file_list(), kept);
    EXPECT_EQ(kept->next, nullptr);
    EXPECT_EQ(parts_of(track).size(), 1u);
    track->flags75 |= kRecordStereo;
    import_audio_track(windows(stereo.string()).c_str());
    EXPECT_EQ(parts_of(track).size(), 2u);
}

} // namespace
