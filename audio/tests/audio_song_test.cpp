// A song with audio tracks end to end, headless: its pool saved with the song and loaded again
// over real WAV files of the drum kits installed with the system, and the transport's start,
// locate and stop reaching a device's player through the device registry.
#include "audio/tests/audio_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/audio_installation.h"
#include "audio/tracks/audio_players.h"
#include "audio/pool/pool_file.h"
#include "platform/base/files.h"
#include "shell/start/main_loop.h"
#include "song/files/arrangement_section.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "song/model/part_packing.h"

namespace {

// The trailing slash is needed: file names are appended to this string directly.
constexpr char kKit[] = "/usr/share/hydrogen/data/drumkits/GMRockKit/";

class AudioSongTest : public AudioTest {
protected:
    // Static because the hook is a plain function with no test object to reach. It therefore
    // outlives a test, and SetUp empties it.
    static inline std::vector<std::string> player;

    // Records each command as a word and a position, so command 2 at 1536 becomes "locate 1536".
    // The remainder keeps a non-negative command inside the three names.
    static TransportCommand* player_hook(TransportCommand* c)
    {
        const char* names[] = {"start", "stop", "locate"};
        player.push_back(std::string(names[c->command % 3]) + " " + std::to_string(c->position));
        return c;
    }
    // The three codes in the first test are answered with 1 and no work done. They are tested
    // first so that the range check below can't pass them on; the remaining codes from
    // kMsgOpenPath upwards go to the real file handler, and lower ones get 0.
    static int32_t song_device(DeviceMessage* m)
    {
        if (m->code == kMsgLocateAndOpen || m->code == kMsgLoadOverview || m->code == kMsgSongChanged) return 1;
        return m->code >= kMsgOpenPath ? audioFileMessages(m) : 0;
    }
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = song_device;
        device->transportHook = player_hook;
        player.clear();
        // TMPDIR counts only when it is an absolute path; otherwise /tmp is used. mkdtemp writes
        // the final name over the X characters, so the pattern has to be a writable string.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-audio-song-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        host_ = pattern;
        // The same folder under its Windows name. save() writes through this name and reads back
        // through host_, so the two must lead to one place.
        windows_ = plat::fs::temp_folder() + std::filesystem::path(host_).filename().string();
        // Fixed answers stand in for the shell, so saving and loading run without anyone to answer
        // a question.
        set_song_file_shell({[](int) { return std::string("text"); }, [](int) { return std::string("text"); },
                             [](const char*) {}, [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t(0x7FFFFFFF); }});
        install_audio_data_links();
    }
    // The stream and song file are closed before their folder is removed, and the links go back to
    // their defaults so that later tests don't inherit them. The base class comes last, undoing
    // what SetUp did first.
    void TearDown() override
    {
        close_file_stream();
        close_song_file();
        clear_deferred_calls();
        free_player_command_ring();
        reset_song_chunk_owners();
        reset_song_file_link();
        reset_part_file_link();
        reset_packing_link();   // the installed audio links reach the part packing too
        set_song_file_shell({});
        std::filesystem::remove_all(host_);
        AudioTest::TearDown();
    }
    // Saves under the global song path and returns the bytes found on disk. A failed save is
    // reported but doesn't end the test; a file that can't be opened gives an empty vector.
    std::vector<uint8_t> save(const std::string& name)
    {
        std::snprintf(song_file_path, sizeof song_file_path, "%s", (windows_ + "\\" + name).c_str());
        EXPECT_EQ(save_song(), 1);
        std::ifstream in(host_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int16_t load(const std::string& name)
    {
        std::snprintf(song_file_path, sizeof song_file_path, "%s", (windows_ + "\\" + name).c_str());
        return load_song(true);
    }
    // A kit WAV file in the pool with a segment of its first half: a copy in the test's
    // folder, since loading the song builds overview files beside its files.
    AudioSegment* kit_file(const char* name)
    {
        // Static because the DevicePath holds only a pointer to it. The next call overwrites the
        // text.
        static char buffer[261];
        const std::string copy = host_ + "/" + name;
        // copy_file refuses an existing target, so a test can ask for each name once.
        std::filesystem::copy_file(std::string(kKit) + name, copy);
        std::snprintf(buffer, sizeof buffer, "C:%s", copy.c_str());
        // Turns /tmp/x/Kick.wav, already prefixed with the drive, into C:\tmp\x\Kick.wav.
        std::replace(buffer, buffer + std::strlen(buffer), '/', '\\');
        DevicePath p{find_device(kAudioDeviceKey), buffer};
        const int32_t length = get_audio_file_length_at_path(&p);
        EXPECT_GT(length, 0) << name;
        AudioFileRecord* f = create_audio_file(kAudioDeviceKey, length, &p, 0, 0);
        AudioSegment* s = add_audio_segment(f);
        // Whole-number division: a length of 1001 ends the segment at 500. An end that differs
        // from the file's length lets pool() show whether the segment's own bounds survived.
        s->end = length / 2;
        return s;
    }
    // One line per file in list order, such as "path 1000 #3:0-500" for a file of 1000 with
    // segment 3. Comparing two results therefore checks the order of files and segments as well as
    // their values.
    static std::vector<std::string> pool()
    {
        std::vector<std::string> out;
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
            char path[261] = {};
            get_audio_file_path(f, path);
            std::string line = std::string(path) + " " + std::to_string(f->length);
            for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
                line += " #" + std::to_string(s->id) + ":" + std::to_string(s->start) + "-" + std::to_string(s->end);
            out.push_back(line);
        }
        return out;
    }
    std::string host_, windows_;
};

TEST_F(AudioSongTest, ASongWithTwoAudioTracksKeepsItsPoolThroughSaveAndLoad)
{
    if (!std::filesystem::exists(std::string(kKit) + "Kick-Softest.wav")) GTEST_SKIP() << "the drum kit files are not installed";
    AudioSegment* kick = kit_file("Kick-Softest.wav");
    AudioSegment* snare = kit_file("Snare-Softest.wav");
    TrackRecord* one = audio_track(0);
    // Two events, at 0 and 384, use different files. The second track's part starts at 1536 and
    // uses the snare segment again, so three events share a pool of only two files.
    audio_part(one, 0, 1536, {{0, kick->id}, {384, snare->id}});
    TrackRecord* two = audio_track(2);
    audio_part(two, 1536, 1536, {{0, snare->id}});
    // The walk skips the list head and ends at a negative track number. Without clearing the flag,
    // the byte comparison of the two saves below could differ although the song is the same.
    for (TrackRecord* r = arrangement_table.heads[0]->next; r != nullptr && r->track_number >= 0; r = r->next)
        r->flags &= uint8_t(~kRecordSelected);   // as the fixture's new records are, and a loaded song's are not
    rebuild_audio_event_list(0);
    const std::vector<std::string> before = pool();
    ASSERT_EQ(before.size(), 2u);

    const std::vector<uint8_t> first = save("drums.all");
    // Arrangements and pool are emptied first, so whatever pool() lists after the load must have
    // come from the file.
    for (int16_t a = 0; a < kArrangements; ++a) release_arrangement(a);
    clear_pool_for_loading();
    ASSERT_TRUE(pool().empty());
    ASSERT_EQ(load("drums.all"), 1);
    EXPECT_EQ(pool(), before) << "files, segments and their ids come back";
    ASSERT_NE(arrangement_table.heads[0], nullptr);
    const std::vector<uint8_t> again = save("again.all");
    EXPECT_EQ(again.size(), first.size());
    // The form with both ends stops at the shorter range. A second save that is merely cut short
    // would pass here, which is why the sizes are compared separately.
    const auto differ = std::mismatch(again.begin(), again.end(), first.begin(), first.end());
    EXPECT_EQ(differ.first, again.end()) << "first difference at " << (differ.first - again.begin());
}

TEST_F(AudioSongTest, StartLocateAndStopReachThePlayerThroughTheRegistry)
{
    ASSERT_EQ(audio_startup(), 1);
    device->latency = 20;
    // The real-time extension's timer thread hands the events to the registry.
    std::thread timer([] {
        pass_transport_notification(kPlayerEventStart, 0, 0);
        pass_transport_notification(kPlayerEventLocate, 1536, 0);
        pass_transport_notification(kPlayerEventStop, 3072, 0);
    });
    // Joining first puts all three events before the idle call, so the result doesn't depend on
    // thread timing. The player is still untouched then: commands reach it from audio_idle_task,
    // on this thread.
    timer.join();
    EXPECT_TRUE(player.empty());
    audio_idle_task(0);
    // The latency of 20 shows in the locate and start at 1556, which is 1536 + 20. The positions 0
    // and 3072 arrive without it.
    EXPECT_EQ(player, (std::vector<std::string>{"stop 0", "locate 0", "locate 1556", "start 1556", "locate 3072"}));
    audio_data_shutdown();
}

}  // namespace
