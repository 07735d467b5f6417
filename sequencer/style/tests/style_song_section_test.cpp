// The style section of a song file: settings and style arrangements there and back, a
// section without settings, and a damaged one that changes nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sequencer/style/style_files.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "platform/base/paths.h"
#include "services/files.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"

namespace style_song_section_test {

class StyleSongSection : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_style_state();
        out_of_memory = 0;
        init_block_manager();
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        saved_disk_free_ = song_disk_free;
        song_disk_free = 1 << 30;   // as measured by the song writer that asks for the section
    }
    void TearDown() override
    {
        for (int16_t slot = 17; slot <= 31; ++slot)
            if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
        free_song_memory();
        out_of_memory = 0;
        reset_style_state();
        style_program_table = StyleProgramTable{};
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        song_disk_free = saved_disk_free_;
    }
    int32_t saved_disk_free_ = 0;
};

TEST_F(StyleSongSection, SettingsAndStyleArrangementsTravelInTheSong)
{
    style_state.programTable = &style_program_table;
    style_program_table.records[3][16] = 2;   // port word, little-endian in memory
    style_program_table.records[3][19] = 40;
    style_state.chordMode = 3;
    style_state.patternSelect = 0x0102 & 3;
    style_state.selectorSource = 0;
    ASSERT_EQ(create_arrangement(19), 1);
    TrackRecord track{};
    track.track_class = kTrackClassMidi;
    track.channel = 9;
    ASSERT_NE(new_track(&track, 19, 0), nullptr);
    std::strcpy(style_file_paths[19], "C:\\STYLES\\POP.ARR");

    const std::vector<uint8_t> section = write_song_style_section();
    ASSERT_GT(section.size(), 20u + kStyleSectionSettingsBytes);
    EXPECT_EQ(section[0], 'X');
    EXPECT_EQ(section[10 + 3 * 24 + 16], 0) << "song files keep the port word big-endian";
    EXPECT_EQ(section[10 + 3 * 24 + 17], 2);

    delete_arrangement(19);
    style_state.chordMode = 0;
    style_program_table = StyleProgramTable{};
    std::memset(style_file_paths, 0, sizeof style_file_paths);
    ASSERT_EQ(read_song_style_section(section), 1);
    EXPECT_EQ(style_state.chordMode, 3);
    EXPECT_EQ(style_state.selectorSource, 0);
    EXPECT_EQ(style_program_table.records[3][16], 2);
    EXPECT_EQ(style_program_table.records[3][19], 40);
    ASSERT_NE(arrangement_table.heads[19], nullptr);
    const TrackRecord* t = get_track(0, 19);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->channel, 9);
    EXPECT_STREQ(style_file_paths[19], "C:\\STYLES\\POP.ARR");
    const TrackRecord* end = arrangement_table.heads[19];
    while (end->next != nullptr) end = end->next;
    EXPECT_STREQ(end->name, "POP") << "the display name: the file's name without its extension";
    EXPECT_EQ(arrangement_table.heads[18], nullptr);
}

TEST_F(StyleSongSection, ASectionWithoutSettingsGoesStraightToTheArrangements)
{
    style_state.chordMode = 4;
    // First header of size 0, then a second header with no style arrangements.
    std::vector<uint8_t> bytes = {'X', 0, 0, 0, 0, 1, 0, 0, 0, 0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(read_song_style_section(bytes), 1);
    EXPECT_EQ(style_state.chordMode, 4) << "no settings were read";
}

TEST_F(StyleSongSection, ADamagedSectionChangesNothing)
{
    style_state.programTable = &style_program_table;
    std::vector<uint8_t> section = write_song_style_section();
    section[10 + 3072 + 1] = 77;   // chord mode out of range
    style_state.chordMode = 2;
    style_program_table.records[0][19] = 5;
    EXPECT_EQ(read_song_style_section(section), 0);
    EXPECT_EQ(style_state.chordMode, 2);
    EXPECT_EQ(style_program_table.records[0][19], 5);
    const std::vector<uint8_t> cut(section.begin(), section.begin() + 100);
    EXPECT_EQ(read_song_style_section(cut), 0) << "the settings run past the end";
    EXPECT_EQ(read_song_style_section({}), 0) << "no section";
}

}  // namespace style_song_section_test

namespace style_song_section_test {

TEST_F(StyleSongSection, StyleArrangementFilesAndSetsLoadIntoTheStyleSlots)
{
    ASSERT_EQ(create_arrangement(17), 1);
    TrackRecord track{};
    track.track_class = kTrackClassMidi;
    track.channel = 4;
    ASSERT_NE(new_track(&track, 17, 0), nullptr);
    const auto folder = plat::fs::host_to_windows(::testing::TempDir());
    ASSERT_TRUE(folder.has_value());
    const std::string arr = *folder + "\\style_test.arr";
    std::strcpy(song_file_path, arr.c_str());
    ASSERT_EQ(write_arrangement_file(17), 1);

    EXPECT_EQ(load_style_arrangement(-1, arr.c_str()), 18) << "the first free style slot";
    ASSERT_NE(get_track(0, 18), nullptr);
    EXPECT_EQ(get_track(0, 18)->channel, 4);
    EXPECT_STREQ(style_file_paths[18], arr.c_str());
    EXPECT_EQ(load_style_arrangement(20, "/nonexistent/none.arr"), -1);
    EXPECT_EQ(arrangement_table.heads[20], nullptr) << "a file that cannot be read leaves the slot";

    std::strcpy(style_file_paths[17], arr.c_str());
    const std::string set = *folder + "\\style_test.stx";
    ASSERT_EQ(save_style_set(set.c_str()), 1);
    delete_arrangement(17);
    delete_arrangement(18);
    std::memset(style_file_paths, 0, sizeof style_file_paths);
    EXPECT_EQ(load_style_set(set.c_str()), 2);
    EXPECT_NE(arrangement_table.heads[17], nullptr);
    EXPECT_NE(arrangement_table.heads[18], nullptr);
    file_delete(arr.c_str());
    file_delete(set.c_str());
    for (int16_t slot = 17; slot <= 31; ++slot)
        if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
    EXPECT_EQ(save_style_set(set.c_str()), 0) << "nothing to save";
}

}  // namespace style_song_section_test
