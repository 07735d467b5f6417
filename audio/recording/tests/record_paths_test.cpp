// Record paths of the audio channels, the song's audio files folder and its chunk, recorded
// files named after their parts, and the purge of recorded files.

#include "audio/tests/audio_fixture.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/channel_records.h"
#include "audio/recording/record_paths.h"
#include "framework/core/path.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/question_boxes.h"

namespace {

namespace fs = std::filesystem;

class RecordPathTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        host = fs::temp_directory_path() / ("record_paths_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(host);
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = [](DeviceMessage* m) -> int32_t {
            if (m->code == kMsgSongChanged) return 1;
            return m->code >= kMsgOpenPath ? audioFileMessages(m) : 0;
        };
        ASSERT_NE(create_device_channels(kAudioDeviceKey, 12, nullptr, nullptr), nullptr);
        // Each text its number, kept apart so that several can be asked for at once.
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        warnings.clear();
        dialogs.clear();
        dialog_starts.clear();
        dialog_answer.clear();
        record_folder_dialog = [](char* path, const char* title) {
            dialogs.emplace_back(title);
            dialog_starts.emplace_back(path);
            if (dialog_answer.empty()) return false;
            std::snprintf(path, 261, "%s", dialog_answer.c_str());
            return true;
        };
        // The list starts empty: files that recordings of earlier tests left in it are let go, not deleted.
        purge_without_asking();
        set_question_responder({});
    }
    void TearDown() override
    {
        purge_without_asking();
        free_audio_channels();
        record_folder_dialog = saved_dialog;
        set_question_responder({});
        reset_audio_system_links();
        reset_audio_engine_calls();
        fs::remove_all(host);
        AudioTest::TearDown();
    }
    static void purge_without_asking()
    {
        set_question_responder([](int16_t, const std::string&, const std::string(&)[3]) -> int16_t { return 1; });
        audio_engine.SM_releaseFile = [] { return int32_t{0}; };   // nothing is deleted
        purge_recorded_files();
        reset_audio_engine_calls();
    }

    // The program's path of a name in the folder (a trailing backslash for a folder).
    std::string path(const std::string& name) const
    {
        std::string p = "C:" + (host / name).string();
        for (char& c : p) c = c == '/' ? '\\' : c;
        return p;
    }
    std::string folder() const { return path("") ; }
    static char* record_path(int16_t slot) { return channel_in_slot(slot)->folder->buffer; }
    void set_record_path(int16_t slot, const std::string& name) const
    {
        std::snprintf(record_path(slot), 261, "%s", path(name).c_str());
    }
    void touch(const std::string& name) const { std::ofstream(host / name) << "RIFF"; }

    // A recording at `name` in the folder, held by an audio part named `part_name` on a
    // track of channel `track_channel` (-1: each event its own) whose event is on `channel`.
    AudioFileRecord* recording(const std::string& name, const char* part_name, int8_t track_channel, uint8_t channel)
    {
        touch(name);
        static char buffer[261];
        std::snprintf(buffer, sizeof buffer, "%s", path(name).c_str());
        DevicePath where{device, buffer};
        AudioFileRecord* file = create_audio_file(kAudioDeviceKey, 100, &where, 1, 0);
        AudioSegment* segment = add_audio_segment(file);
        segment->end = 100;
        TrackRecord* track = audio_track(track_channel);
        TrackRecord* part = audio_part(track, 0, 384, {{0, segment->id, channel}});
        part->channel = track_channel;
        std::snprintf(part->name, sizeof part->name, "%s", part_name);
        rebuild_audio_event_list(0);
        return file;
    }

    fs::path host;
    static inline std::vector<std::string> warnings;
    static inline std::vector<std::string> dialogs;
    static inline std::vector<std::string> dialog_starts;
    static inline std::string dialog_answer;
    bool (*saved_dialog)(char*, const char*) = record_folder_dialog;
};

TEST_F(RecordPathTest, RecordingsTakeTheNameOfTheirPartWithTakeAndChannel)
{
    // Channel index 1 records into the folder; the channel's record path stays as it was.
    set_record_path(0, "Channel 1#.WAV");
    set_record_path(1, "Channel 2#.WAV");
    const std::string kept = record_path(1);
    struct Case {
        const char* part;
        int8_t track_channel;
        uint8_t channel;
        const char* expected;
    };
    const Case cases[] = {
        {"Bass", -1, 1, "Bass_Chan 2.WAV"},
        {"Bass", -1, 1, "Bass_tk 2_Chan 2.WAV"},
        {"Bass", -1, 1, "Bass_tk 3_Chan 2.WAV"},
        {"Vox:A?B", 0, 0, "Vox A B.WAV"},          // channel 0's own first take
        {"LongPartName12", 0, 0, "LongPartN_tk 2.WAV"},   // a part keeps 9 characters
        {"LongPartName12", 0, 0, "LongPartN_tk 3.WAV"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string recorded = "take" + std::to_string(n++) + ".wav";
        AudioFileRecord* file = recording(recorded, c.part, c.track_channel, c.channel);
        name_recorded_file(file);
        EXPECT_TRUE(fs::exists(host / c.expected)) << c.expected;
        EXPECT_FALSE(fs::exists(host / recorded)) << c.expected;
        char now[261] = {};
        get_audio_file_path(file, now);
        EXPECT_EQ(std::string(now), path(c.expected));
        EXPECT_EQ(forget_recorded_file(FNPath(path(c.expected).c_str(), FNPath::kFile)), 1) << "remembered";
        EXPECT_EQ(std::string(record_path(1)), kept);
    }

    // A name that exists on disk takes "_" before its extension, as often as needed.
    touch("Drum.WAV");
    touch("Drum_.WAV");
    set_record_path(2, "Channel 3#.WAV");
    AudioFileRecord* file = recording("drum.wav", "Drum", 2, 2);
    name_recorded_file(file);
    EXPECT_TRUE(fs::exists(host / "Drum__.WAV"));
    EXPECT_STREQ(file->name, "Drum__") << "an open file shows its new name";
    EXPECT_STREQ(file->first_segment->name, "Drum__1");

    // A channel without a record folder: the take stays beside the recorded file.
    fs::create_directories(host / "elsewhere");
    AudioFileRecord* loose = recording("elsewhere/loose.wav", "Solo", 3, 3);
    ASSERT_EQ(record_path_is_unset(channel_in_slot(3)), 1);
    name_recorded_file(loose);
    EXPECT_TRUE(fs::exists(host / "elsewhere" / "Solo.WAV"));
}

TEST_F(RecordPathTest, SegmentNamesKeepTheTakeNumber)
{
    struct Case {
        const char* name;
        int16_t cut;
        const char* expected;
    };
    const Case cases[] = {
        {"Bass_tk 2", 8, "Bass2"},
        {"Bass_tk 12", 8, "Bass12"},
        {"Guitar solo_tk 3", 8, "Guitar so3"},
        {"Guitar solo_tk 34", 8, "Guitar s34"},
        {"Bass_Chan 2", 8, "Bass_Chan 2"},   // no take: the caller cuts
        {"Fiddle", 8, "Fiddle"},
        {"Long take name", 8, "Long take n"},
    };
    for (const Case& c : cases) {
        char out[12] = {};
        take_name(out, c.name, c.cut);
        EXPECT_STREQ(out, c.expected) << c.name;
    }
}

TEST_F(RecordPathTest, TheRecordPathOfAChannelComesFromItsFolderOrTheDialog)
{
    char buffer[261] = {};
    // No folder anywhere: the dialog asks; cancelled, nothing is ready. It starts in the
    // song's folder once the song has a file, else where the dialog starts by itself.
    char song[261] = {};
    const int16_t kept_arrangement = current_arrangement;
    current_arrangement = 0;
    char* const kept_song = arrangement_paths[0];
    arrangement_paths[0] = song;
    EXPECT_EQ(prepare_record_path(buffer, nullptr, 11, nullptr), 0);
    std::snprintf(song, sizeof song, "%s", path("songs\\tune.all").c_str());
    EXPECT_EQ(prepare_record_path(buffer, nullptr, 11, nullptr), 0);
    arrangement_paths[0] = kept_song;
    current_arrangement = kept_arrangement;
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], "21007");
    EXPECT_EQ(dialog_starts, (std::vector<std::string>{"", path("songs\\")}));
    dialogs.clear();
    // Chosen: channel 12 records there, and the other channels follow the folder.
    dialog_answer = path("chosen");
    fs::create_directories(host / "chosen");
    ASSERT_EQ(prepare_record_path(buffer, nullptr, 11, nullptr), 1);
    EXPECT_EQ(std::string(buffer), path("chosen\\Channel 12#.WAV"));
    EXPECT_EQ(std::string(record_path(0)), path("chosen\\---------"));
    EXPECT_EQ(record_path_is_unset(channel_in_slot(0)), 1);

    // A folder set on channel 1: channel 12 records into it without asking.
    reset_all_record_paths();
    set_record_path(0, "Channel 1#.WAV");
    dialogs.clear();
    buffer[0] = '\0';
    ASSERT_EQ(prepare_record_path(buffer, nullptr, 11, nullptr), 1);
    EXPECT_EQ(std::string(buffer), path("Channel 12#.WAV"));
    EXPECT_TRUE(dialogs.empty());
    // A file of that name is there: the name is numbered until it is free.
    touch("Channel 12#.WAV");
    buffer[0] = '\0';
    ASSERT_EQ(prepare_record_path(buffer, nullptr, 11, nullptr), 1);
    EXPECT_NE(std::string(buffer), path("Channel 12#.WAV"));
    EXPECT_FALSE(fs::exists(host / std::string(std::strrchr(buffer, '\\') + 1)));
    EXPECT_STREQ(audio_files_folder(), record_path(0));
}

TEST_F(RecordPathTest, TheAudioFilesFolderForModulesFitsTheBufferOrIsRefused)
{
    // No folder: the dialog is asked first; cancelled, none.
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(get_audiofilesfolder(buffer, sizeof buffer), -1);
    EXPECT_EQ(dialogs.size(), 1u);

    std::snprintf(record_path(3), 261, "C:\\abcdefgh\\Channel 4#.WAV");   // a 12-character folder
    dialogs.clear();
    EXPECT_EQ(get_audiofilesfolder(buffer, 10), -1);
    EXPECT_EQ(buffer[0], 'x') << "the buffer is left alone";
    EXPECT_EQ(get_audiofilesfolder(buffer, 12), -1) << "no room for the terminator";
    EXPECT_EQ(get_audiofilesfolder(buffer, 13), 0);
    EXPECT_STREQ(buffer, "C:\\abcdefgh\\");
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(RecordPathTest, TheSongChunkCarriesTheFolderToEveryChannel)
{
    int16_t mode = 0, count = 0;
    int32_t size = -1;
    audio_folder_chunk_size(&mode, &count, &size);
    EXPECT_EQ(size, 0) << "a song without record paths writes nothing";

    set_record_path(4, "Channel 5#.WAV");
    audio_folder_chunk_size(&mode, &count, &size);
    ASSERT_GT(size, 0);
    EXPECT_EQ(count, 1);
    std::vector<uint8_t> block(kAudioFolderChunkBytes);
    audio_folder_chunk_write(0, block.data(), kAudioFolderChunkBytes);

    reset_all_record_paths();
    channel_in_slot(2)->flags |= kChannelArmed;
    set_record_path(2, "elsewhere\\Mine.WAV");
    audio_folder_chunk_read(1, 0, block.data(), size);
    for (int16_t slot = 0; slot < 12; ++slot) {
        EXPECT_EQ(channel_in_slot(slot)->flags & kChannelArmed, 0) << slot;
        const std::string p = record_path(slot);
        EXPECT_EQ(p.substr(0, p.rfind('\\') + 1), folder()) << slot;
    }
    EXPECT_EQ(std::string(record_path(2)), path("Mine.WAV")) << "a channel keeps its file name";
    EXPECT_EQ(std::string(record_path(0)), path("---------"));

    // A folder that is gone resets every path.
    fs::remove_all(host);
    audio_folder_chunk_read(1, 0, block.data(), size);
    for (int16_t slot = 0; slot < 12; ++slot) EXPECT_EQ(record_path_is_unset(channel_in_slot(slot)), 1) << slot;
    // Damaged blocks change nothing but the paths' reset and read nothing past their end.
    for (int32_t cut : {1, 5, size / 2, size - 1}) audio_folder_chunk_read(1, 0, block.data(), cut);
    EXPECT_EQ(audio_files_folder(), nullptr);
}

TEST_F(RecordPathTest, ThePurgeAsksOnceAfterARecordingAndDeletesWhatTheEngineReleased)
{
    static int asked;
    static int16_t answer;
    static int32_t released;
    asked = 0;
    released = 1;
    set_question_responder([](int16_t, const std::string& message, const std::string(&)[3]) -> int16_t {
        ++asked;
        EXPECT_EQ(message, "21008");
        return answer;
    });
    audio_engine.SM_releaseFile = [] { return released; };
    const auto remember = [&](const char* name) {
        touch(name);
        remember_recorded_file(path(name).c_str());
    };

    // The first answer keeps every file.
    remember("a.wav");
    remember("b.wav");
    note_recording_started();
    answer = 1;   // closing id of the first button
    purge_recorded_files();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(host / "a.wav") && fs::exists(host / "b.wav"));
    EXPECT_EQ(recorded_file_count(), 0);

    // The second answer deletes them.
    remember("a.wav");
    remember("b.wav");
    note_recording_started();
    answer = 2;
    purge_recorded_files();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fs::exists(host / "a.wav") || fs::exists(host / "b.wav"));

    // Without a recording since the last purge nothing is asked; a file the engine holds stays.
    remember("c.wav");
    released = 0;
    purge_recorded_files();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(fs::exists(host / "c.wav"));
    remember("c.wav");
    released = 1;
    purge_recorded_files();
    EXPECT_FALSE(fs::exists(host / "c.wav"));
}

TEST_F(RecordPathTest, MovingAChannelFolderGivesUpTheFilePreparedUnderTheOldPath)
{
    fs::create_directories(host / "new");
    set_record_path(0, "Channel 1#.WAV");
    touch("Channel 1#.WAV");
    touch("Other.WAV");
    remember_recorded_file(path("Channel 1#.WAV").c_str());
    set_record_path(1, "Other.WAV");   // not recorded here: never deleted

    dialog_answer = path("new\\");
    ASSERT_EQ(choose_record_folder(nullptr, nullptr), 1);
    EXPECT_EQ(std::string(record_path(0)), path("new\\Channel 1#.WAV"));
    EXPECT_EQ(std::string(record_path(1)), path("new\\Other.WAV"));
    EXPECT_FALSE(fs::exists(host / "Channel 1#.WAV"));
    EXPECT_TRUE(fs::exists(host / "Other.WAV"));
    EXPECT_EQ(recorded_file_count(), 0);

    // A channel holding its record file keeps its folder when the folder is applied to the rest.
    channel_in_slot(2)->flags |= kChannelRecordFile;
    set_record_path(2, "Kept.WAV");
    apply_folder_to_channels(path("new\\x").c_str(), nullptr, 0);
    EXPECT_EQ(std::string(record_path(2)), path("Kept.WAV"));
    EXPECT_EQ(std::string(record_path(5)), path("new\\---------"));
}

} // namespace
