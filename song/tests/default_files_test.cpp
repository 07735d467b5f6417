/*
 * Checks what load_default_files takes from the program folder and what it leaves alone. The
 * fixture points that folder at the test's own directory and records every song name that is set.
 * Most tests give memory a recognisable value, write a default file from it, change memory, load,
 * and see which value comes back. A default song that loads is used alone; otherwise the
 * arrangement, settings and drum map files are tried, and a missing or damaged settings or drum
 * map file leaves memory as it was.
 */
#include "part_files_fixture.h"
#include "song/files/default_files.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"

namespace {

// State shared with the link functions below, which are lambdas without captures and so cannot
// reach fixture members.
uint8_t test_drum_map[kDrumMapSize];
bool loading_seen = false;
std::string default_folder;
std::vector<std::string> song_names;

class DefaultFilesTest : public PartFileTest {
protected:
    void SetUp() override
    {
        PartFileTest::SetUp();
        reset_song_settings();
        reset_song_file_link();
        reset_song_chunk_owners();
        // Set after the reset, so that the drum map of song and settings files is the test's own
        // array.
        song_chunk_owners.drum_map = test_drum_map;
        std::memset(test_drum_map, 0, sizeof test_drum_map);
        loading_seen = false;
        song_names.clear();
        default_folder = windows_ + "\\";
        reset_default_files_link();
        default_files_link.program_folder = [] {
            // The folder is asked for while the load is running, which is when the progress flag
            // can be seen set; after the return it is clear again.
            loading_seen = (song_load_progress & kLoadingDefaultFiles) != 0;
            return default_folder;
        };
        default_files_link.set_song_name = [](const char* path) { song_names.emplace_back(path); };
    }
    void TearDown() override
    {
        reset_default_files_link();
        reset_song_chunk_owners();
        reset_song_file_link();
        reset_song_settings();
        free_program_names();
        PartFileTest::TearDown();
    }
    // A default file from what is in memory now.
    void write_settings(const char* file_name, int16_t kind)
    {
        // The file is chosen first, because settings_file takes no path.
        name(file_name);
        ASSERT_EQ(settings_file(1, kind), 1);
    }
    void write_song(const char* file_name)
    {
        // Arrangement 7 exists only until it is saved, so finding it after a load proves that it
        // came from the song file.
        ASSERT_EQ(create_arrangement(7), 1);
        add_track(7, kTrackClassMidi, "Song");
        name(file_name);
        ASSERT_EQ(save_song(), 1);
        delete_arrangement(7);
    }
    void write_arrangement_default()
    {
        // Saved from number 5 but expected back as arrangement 0, so the old number must not carry
        // over.
        ASSERT_EQ(create_arrangement(5), 1);
        add_track(5, kTrackClassMidi, "Default");
        name(kDefaultArrangementFile);
        ASSERT_EQ(write_arrangement_file(5), 1);
        delete_arrangement(5);
    }
    static bool no_arrangements()
    {
        // Looks at every head, since a loaded file may fill any arrangement number.
        for (TrackRecord* head : arrangement_table.heads)
            if (head != nullptr) return false;
        return true;
    }
};

}  // namespace

TEST_F(DefaultFilesTest, ReplaceFileNameCutsAfterTheLastSeparator)
{
    struct Case {
        std::string path, name, expected;
    };
    // Backslash and colon both separate, and the last of them counts: "C:song.all" is cut after
    // the colon, and a path with neither is replaced whole. In the last case 254 characters are
    // kept and the name adds 10, which does not fit, so the path becomes empty.
    const Case cases[] = {
        {"C:\\opt\\lumisel\\*.arr", "def.all", "C:\\opt\\lumisel\\def.all"},
        {"C:\\a:b\\c", "def.set", "C:\\a:b\\def.set"},
        {"C:song.all", "def.drm", "C:def.drm"},
        {"song.all", "def.arr", "def.arr"},
        {"", "def.arr", "def.arr"},
        {"C:\\" + std::string(250, 'x') + "\\y", "0123456789", ""},  // too long: nothing is opened
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Zeroed and one byte longer than strncpy may fill, so the path stays terminated.
        char path[kSongPathLength + 1] = {};
        std::strncpy(path, c.path.c_str(), kSongPathLength);
        replace_file_name(path, c.name.c_str());
        EXPECT_EQ(std::string(path), c.expected);
    }
}

TEST_F(DefaultFilesTest, WithoutDefaultFilesTheBuiltInStateStays)
{
    test_drum_map[3] = 0x33;
    const SongSettings settings = song_settings;
    EXPECT_EQ(load_default_files(), 0);
    EXPECT_TRUE(loading_seen);
    EXPECT_EQ(song_load_progress & kLoadingDefaultFiles, 0);
    EXPECT_TRUE(no_arrangements());
    EXPECT_EQ(current_arrangement, -1);
    EXPECT_EQ(test_drum_map[3], 0x33);
    EXPECT_EQ(std::memcmp(&settings, &song_settings, sizeof settings), 0);
    EXPECT_TRUE(PartFileCalls::calls.empty());  // missing files are skipped without a word
}

TEST_F(DefaultFilesTest, ADefaultArrangementBecomesArrangementZeroAndADamagedOneLeavesNone)
{
    write_arrangement_default();
    EXPECT_EQ(load_default_files(), 1);
    EXPECT_EQ(current_arrangement, 0);
    ASSERT_NE(head_of_arrangement(0), nullptr);
    EXPECT_STREQ(get_track(0, 0)->name, "Default");
    EXPECT_TRUE(song_names.empty());
    // Removed so that anything found after the second load comes from that load.
    delete_arrangement(0);

    // Cut to 30 bytes the file no longer loads. No partly built arrangement may remain, and
    // current_arrangement has to be -1 again.
    std::vector<uint8_t> cut = file(kDefaultArrangementFile);
    cut.resize(30);
    put_file(kDefaultArrangementFile, cut);
    EXPECT_EQ(load_default_files(), 0);
    EXPECT_EQ(current_arrangement, -1);
    EXPECT_TRUE(no_arrangements());
}

TEST_F(DefaultFilesTest, ADefaultSongIsTakenWholeAndTheOtherFilesAreNotRead)
{
    // Each source has its own value: 0x22 and 22 in the separate files, 0x11 and 11 in the song, 0
    // in memory when the load starts. Finding 0x11 and 11 shows that no separate file replaced
    // them.
    std::memset(test_drum_map, 0x22, sizeof test_drum_map);
    song_settings.click[0] = 22;
    write_settings(kDefaultDrumMapFile, kDrumMapFileKind);
    write_settings(kDefaultSettingsFile, kSettingsFileKind);
    write_arrangement_default();
    std::memset(test_drum_map, 0x11, sizeof test_drum_map);
    song_settings.click[0] = 11;
    write_song(kDefaultSongFile);
    std::memset(test_drum_map, 0, sizeof test_drum_map);
    song_settings.click[0] = 0;

    EXPECT_EQ(load_default_files(), 1);
    EXPECT_EQ(test_drum_map[0], 0x11);
    EXPECT_EQ(song_settings.click[0], 11);
    ASSERT_NE(head_of_arrangement(7), nullptr);
    EXPECT_EQ(head_of_arrangement(0), nullptr);  // not from "def.arr"
    EXPECT_EQ(song_names, std::vector<std::string>{windows_ + "\\" + kDefaultSongFile});
    EXPECT_EQ(song_load_progress & kLoadingDefaultFiles, 0);
}

TEST_F(DefaultFilesTest, SettingsAndDrumMapReplaceTheirsAndADamagedOneChangesNothing)
{
    std::memset(test_drum_map, 0x22, sizeof test_drum_map);
    song_settings.click[0] = 22;
    write_settings(kDefaultDrumMapFile, kDrumMapFileKind);
    write_settings(kDefaultSettingsFile, kSettingsFileKind);
    put_file(kDefaultSongFile, {1, 2, 3});  // a "def.all" that does not load: the others are read
    std::memset(test_drum_map, 0, sizeof test_drum_map);
    song_settings.click[0] = 0;
    // The answer is 0 although two files were read: settings and a drum map bring neither a song
    // nor an arrangement.
    EXPECT_EQ(load_default_files(), 0);
    EXPECT_EQ(test_drum_map[0], 0x22);
    EXPECT_EQ(song_settings.click[0], 22);
    EXPECT_TRUE(no_arrangements());
    EXPECT_TRUE(song_names.empty());

    for (const char* damaged : {kDefaultSettingsFile, kDefaultDrumMapFile}) {
        std::vector<uint8_t> bytes = file(damaged);
        // Losing the last 3 bytes rejects the whole file. The 0x44 and 44 set below would reveal
        // values taken from the part before the cut.
        bytes.resize(bytes.size() - 3);
        put_file(damaged, bytes);
    }
    std::memset(test_drum_map, 0x44, sizeof test_drum_map);
    song_settings.click[0] = 44;
    EXPECT_EQ(load_default_files(), 0);
    EXPECT_EQ(test_drum_map[0], 0x44);
    EXPECT_EQ(song_settings.click[0], 44);
}
