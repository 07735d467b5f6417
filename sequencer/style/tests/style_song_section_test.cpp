// The style section of a song file: settings and style arrangements there and back, a
// section without settings, and a damaged one that changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/core/message_box.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "platform/base/paths.h"
#include "services/files.h"
#include "services/memory.h"
#include "song/files/arrangement_section.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"

namespace style_song_section_test {

// Style slots 17 to 31, the settings, the program table and the style paths are global, so the
// fixture puts them back at both ends. A test that left one filled would change what the next one
// writes into its section.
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
        // The slots are emptied while the song memory still exists, because the heads point at
        // records that have to be deleted one arrangement at a time.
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
    // The style state reaches its program table through a pointer, so the global table is linked
    // here before it is filled and the section written.
    style_state.programTable = &style_program_table;
    style_program_table.records[3][16] = 2;   // port word, little-endian in memory
    style_program_table.records[3][19] = 40;
    style_state.chordMode = 3;
    // The mask leaves 0x0102 & 3 = 2.
    style_state.patternSelect = 0x0102 & 3;
    style_state.selectorSource = 0;
    ASSERT_EQ(create_arrangement(19), 1);
    TrackRecord track{};
    track.track_class = kTrackClassMidi;
    track.channel = 9;
    ASSERT_NE(new_track(&track, 19, 0), nullptr);
    std::strcpy(style_file_paths[19], "C:\\STYLES\\POP.ARR");

    const std::vector<uint8_t> section = write_song_style_section();
    // Two headers of 10 bytes frame the settings, so a size above 20 plus the settings shows that
    // arrangement data was written as well.
    ASSERT_GT(section.size(), 20u + kStyleSectionSettingsBytes);
    EXPECT_EQ(section[0], 'X');
    // Records are 24 bytes and start after the 10-byte header, so record 3 byte 16 lands at 10 +
    // 72 + 16 = 98. The word 2 is 02 00 in memory and must be 00 02 at offsets 98 and 99.
    EXPECT_EQ(section[10 + 3 * 24 + 16], 0) << "song files keep the port word big-endian";
    EXPECT_EQ(section[10 + 3 * 24 + 17], 2);

    // All that was written is wiped first, so whatever the checks find below can only have come
    // out of the section.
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
    // The display name sits on the last record of the chain, which is reached by following next
    // from the head.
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
    // Bytes 6 to 9 of the first header are zero, so the second header is taken from offset 10 at
    // once. Its count at byte 5 is 0 too, and the read still succeeds.
    EXPECT_EQ(read_song_style_section(bytes), 1);
    EXPECT_EQ(style_state.chordMode, 4) << "no settings were read";
}

TEST_F(StyleSongSection, ADamagedSectionChangesNothing)
{
    style_state.programTable = &style_program_table;
    std::vector<uint8_t> section = write_song_style_section();
    // The program records fill 3072 bytes (128 times 24) after the header, and the chord mode is
    // byte 1 of the settings block that follows, so this is offset 3083.
    section[10 + 3072 + 1] = 77;   // chord mode out of range
    // The live values are changed after the section was written. A read that applied part of the
    // section before finding the fault would overwrite them and fail the checks.
    style_state.chordMode = 2;
    style_program_table.records[0][19] = 5;
    EXPECT_EQ(read_song_style_section(section), 0);
    EXPECT_EQ(style_state.chordMode, 2);
    EXPECT_EQ(style_program_table.records[0][19], 5);
    // 100 bytes hold the header and only 90 bytes of settings, while the header still announces
    // the full size.
    const std::vector<uint8_t> cut(section.begin(), section.begin() + 100);
    EXPECT_EQ(read_song_style_section(cut), 0) << "the settings run past the end";
    EXPECT_EQ(read_song_style_section({}), 0) << "no section";

    // Good settings, but style arrangements said to run past the end of the song.
    style_state.chordMode = 4;
    style_program_table.records[0][19] = 9;
    section = write_song_style_section();
    const size_t second = kStyleSectionHeaderBytes + kStyleSectionSettingsBytes;
    // With no style in any slot nothing follows the second header, not even the bare headers that
    // stand for empty slots once a style exists.
    ASSERT_EQ(section.size(), second + kStyleSectionHeaderBytes);
    section[second + 5] = 1;      // one style arrangement
    section[second + 8] = 0x10;   // of 4096 bytes that are not there
    style_state.chordMode = 2;
    style_program_table.records[0][19] = 5;
    // The settings half is intact here and holds chord mode 4. Keeping mode 2 therefore requires
    // that the arrangements are checked before the settings are applied.
    EXPECT_EQ(read_song_style_section(section), 0);
    EXPECT_EQ(style_state.chordMode, 2) << "the settings stay as they were";
    EXPECT_EQ(style_program_table.records[0][19], 5);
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
    // A name of this process: the program's runs in default and shuffled order run side by side.
    const std::string arr = *folder + "\\style_test_" + std::to_string(::getpid()) + ".arr";
    // write_arrangement_file takes only a slot; the destination comes from the global
    // song_file_path.
    std::strcpy(song_file_path, arr.c_str());
    ASSERT_EQ(write_arrangement_file(17), 1);

    // Slot -1 asks for a free slot. Slot 17 is taken by the arrangement built above, so the search
    // ends at 18.
    EXPECT_EQ(load_style_arrangement(-1, arr.c_str()), 18) << "the first free style slot";
    ASSERT_NE(get_track(0, 18), nullptr);
    EXPECT_EQ(get_track(0, 18)->channel, 4);
    EXPECT_STREQ(style_file_paths[18], arr.c_str());
    EXPECT_EQ(load_style_arrangement(20, "/nonexistent/none.arr"), -1);
    EXPECT_EQ(arrangement_table.heads[20], nullptr) << "a file that cannot be read leaves the slot";

    // Slot 17 was built in memory and has no path yet. It gets the same file as slot 18, and the
    // set must still bring back two styles, so a repeated path is not merged.
    std::strcpy(style_file_paths[17], arr.c_str());
    const std::string set = *folder + "\\style_test_" + std::to_string(::getpid()) + ".stx";
    ASSERT_EQ(save_style_set(set.c_str()), 1);
    delete_arrangement(17);
    delete_arrangement(18);
    std::memset(style_file_paths, 0, sizeof style_file_paths);
    EXPECT_EQ(load_style_set(set.c_str()), 2);
    EXPECT_NE(arrangement_table.heads[17], nullptr);
    EXPECT_NE(arrangement_table.heads[18], nullptr);
    // The files go only after the set has been loaded, since the load above needs them.
    file_delete(arr.c_str());
    file_delete(set.c_str());
    for (int16_t slot = 17; slot <= 31; ++slot)
        if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
    EXPECT_EQ(save_style_set(set.c_str()), 0) << "nothing to save";
}

}  // namespace style_song_section_test

namespace style_song_section_test {

// A style arrangement of `tracks` MIDI tracks on channel `channel` and up.
void add_style(int16_t slot, int8_t channel, int tracks, const char* path)
{
    // A fatal assertion in this helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(create_arrangement(slot), 1);
    for (int i = 0; i < tracks; ++i) {
        TrackRecord track{};
        track.track_class = kTrackClassMidi;
        // Channels count up per track: channel 7 with four tracks gives 7, 8, 9 and 10.
        track.channel = static_cast<int8_t>(channel + i);
        ASSERT_NE(new_track(&track, slot, static_cast<int16_t>(i)), nullptr);
    }
    std::strcpy(style_file_paths[slot], path);
}

// Empties the slots and paths but leaves the settings alone, so callers that need known settings
// must set them afterwards.
void clear_styles()
{
    for (int16_t slot = 17; slot <= 31; ++slot)
        if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
    std::memset(style_file_paths, 0, sizeof style_file_paths);
}

// The slots, paths and settings a song had before a style section was read.
class StyleSongSectionOver : public StyleSongSection {
protected:
    void SetUp() override
    {
        StyleSongSection::SetUp();
        // Messages are collected and answered with OK, so a refused read runs on without a real
        // box and the test can tell which text it showed.
        set_message_box_backend([this](const FMessageBoxRequest& r) {
            shown_.push_back(r.text);
            return int32_t{kIdOk};
        });
    }
    void TearDown() override
    {
        // The backend holds a pointer to this fixture and must be taken out before the fixture is
        // destroyed.
        set_message_box_backend(nullptr);
        StyleSongSection::TearDown();
    }
    // The section of the song being loaded: chord mode 3, styles in 17 (channel 5), 18
    // (channel 6) and, with `third`, 19 (channels 7.., four tracks).
    std::vector<uint8_t> incoming(bool third)
    {
        // Building the section uses the live slots and settings. On return the slots are empty
        // again, but chord mode 3 and the value 50 stay, so hold_before must run before the read.
        clear_styles();
        style_state.programTable = &style_program_table;
        style_state.chordMode = 3;
        style_program_table.records[2][19] = 50;
        add_style(17, 5, 1, "C:\\STYLES\\NEW17.ARR");
        add_style(18, 6, 1, "C:\\STYLES\\NEW18.ARR");
        if (third) add_style(19, 7, 4, "C:\\STYLES\\NEW19.ARR");
        std::vector<uint8_t> section = write_song_style_section();
        clear_styles();
        return section;
    }
    // What the song held before: chord mode 2, styles in 17 (channel 1) and 20 (channel 2).
    void hold_before()
    {
        // Expects slots 17 and 20 to be empty, which incoming and clear_styles both see to. Slot
        // 17 collides with an incoming style and slot 20 does not, so both replacing and removing
        // can be seen.
        style_state.chordMode = 2;
        style_program_table.records[2][19] = 9;
        add_style(17, 1, 1, "C:\\STYLES\\OLD17.ARR");
        add_style(20, 2, 1, "C:\\STYLES\\OLD20.ARR");
        old17_ = arrangement_table.heads[17];
        old20_ = arrangement_table.heads[20];
        shown_.clear();
    }
    void expect_as_before()
    {
        EXPECT_EQ(style_state.chordMode, 2);
        EXPECT_EQ(style_program_table.records[2][19], 9);
        // The head pointers are compared as well as the channels: a refused read must leave the
        // old arrangement in place, not build an equal one.
        EXPECT_EQ(arrangement_table.heads[17], old17_);
        ASSERT_NE(get_track(0, 17), nullptr);
        EXPECT_EQ(get_track(0, 17)->channel, 1);
        EXPECT_EQ(get_track(1, 17), nullptr);
        EXPECT_EQ(arrangement_table.heads[18], nullptr);
        EXPECT_EQ(arrangement_table.heads[19], nullptr);
        EXPECT_EQ(arrangement_table.heads[20], old20_);
        ASSERT_NE(get_track(0, 20), nullptr);
        EXPECT_EQ(get_track(0, 20)->channel, 2);
        EXPECT_STREQ(style_file_paths[17], "C:\\STYLES\\OLD17.ARR");
        EXPECT_STREQ(style_file_paths[18], "");
        EXPECT_STREQ(style_file_paths[20], "C:\\STYLES\\OLD20.ARR");
    }
    std::vector<std::string> shown_;
    TrackRecord* old17_ = nullptr;
    TrackRecord* old20_ = nullptr;
};

TEST_F(StyleSongSectionOver, AGoodSectionReplacesSettingsSlotsAndPaths)
{
    const std::vector<uint8_t> section = incoming(true);
    hold_before();
    ASSERT_EQ(read_song_style_section(section), 1);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(style_state.chordMode, 3);
    EXPECT_EQ(style_program_table.records[2][19], 50);
    const int8_t channels[][2] = {{17, 5}, {18, 6}, {19, 7}};
    for (const auto& [slot, channel] : channels) {
        ASSERT_NE(get_track(0, slot), nullptr) << "slot " << int{slot};
        EXPECT_EQ(get_track(0, slot)->channel, channel);
    }
    // Track 3 of slot 19 has channel 7 + 3 = 10, and there is no track 4, so all four tracks
    // arrived and nothing was added.
    ASSERT_NE(get_track(3, 19), nullptr);
    EXPECT_EQ(get_track(3, 19)->channel, 10);
    EXPECT_EQ(get_track(4, 19), nullptr);
    EXPECT_STREQ(style_file_paths[17], "C:\\STYLES\\NEW17.ARR");
    EXPECT_STREQ(style_file_paths[19], "C:\\STYLES\\NEW19.ARR");
    EXPECT_EQ(arrangement_table.heads[20], nullptr) << "the song has no style in slot 20";
    EXPECT_STREQ(style_file_paths[20], "");
}

TEST_F(StyleSongSectionOver, ASectionDamagedInItsThirdArrangementChangesNothing)
{
    const size_t second = kStyleSectionHeaderBytes + kStyleSectionSettingsBytes;
    const std::vector<uint8_t> two = incoming(false);
    const std::vector<uint8_t> three = incoming(true);
    // An empty slot is stored as a bare arrangement header: in `two` thirteen of them follow
    // slot 18, in `three` the third arrangement comes first, then twelve.
    const size_t empty_slot = kSectionHeaderBytes;
    // Slots 19 to 31 are the thirteen empty ones in `two`, so stepping back over their headers
    // gives the offset at which slot 19 starts. In `three` the twelve headers of slots 20 to 31
    // follow its end.
    const size_t third = two.size() - 13 * empty_slot;
    const size_t third_end = three.size() - 12 * empty_slot;
    // More than 200 bytes keep the cuts apart: the midpoint lies at least 100 past the start, and
    // the last cut at least 60 past the midpoint.
    ASSERT_GT(third_end, third + 200);
    // Equal bytes up to `third` confirm the computed offset. The second header is left out because
    // its count and size differ between the two sections.
    ASSERT_TRUE(std::equal(two.begin() + second + kStyleSectionHeaderBytes, two.begin() + third,
                           three.begin() + second + kStyleSectionHeaderBytes));
    ASSERT_NE(two[third + 1], three[third + 1]) << "the record counts differ";
    struct Cut {
        size_t at;
        const char* where;
    };
    const Cut cuts[] = {{third + 4, "in its header"},
                        {(third + third_end) / 2, "in its records"},
                        {third_end - 40, "in its path record"}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        std::vector<uint8_t> section(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(cut.at));
        // The announced size is cut down along with the data. Otherwise the read would stop at the
        // plain length check and never reach the damaged arrangement.
        const uint32_t size = static_cast<uint32_t>(cut.at - second - kStyleSectionHeaderBytes);
        // The size is stored big-endian: 4096 becomes 00 00 10 00.
        for (int i = 0; i < 4; ++i) section[second + 6 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        clear_styles();
        hold_before();
        EXPECT_EQ(read_song_style_section(section), 0);
        expect_as_before();
        ASSERT_FALSE(shown_.empty());
        EXPECT_EQ(shown_.back(), get_message_text(kTextStyleSectionDamaged));
    }
    // The uncut section must read after three refusals, which shows that the cuts caused them and
    // that they left nothing behind to block a later read.
    clear_styles();
    hold_before();
    ASSERT_EQ(read_song_style_section(three), 1) << "the whole section still reads";
    EXPECT_NE(get_track(3, 19), nullptr);
}

// Reports exactly the margin as free, so nothing beyond it is available for new blocks.
int64_t no_free_memory() { return kMemoryMargin; }
void* no_block(std::size_t) { return nullptr; }
void no_release(void*) {}

TEST_F(StyleSongSectionOver, ArrangementsBeyondTheBlockBudgetAreRefused)
{
    std::vector<uint8_t> section = incoming(false);
    hold_before();
    // Only the blocks the manager has left: the section asks for one more than that.
    const MemoryHooks none{no_block, no_release, no_free_memory};
    const MemoryHooks* host = set_memory_hooks(&none);
    // The estimate is taken under the same hooks as the read below, so both see the same number of
    // blocks.
    const int32_t budget = estimate_free_blocks();
    set_memory_hooks(host);
    const size_t second = kStyleSectionHeaderBytes + kStyleSectionSettingsBytes;
    // With a budget of 10 blocks this gives 206 * 11 = 2266 bytes.
    const uint32_t size = static_cast<uint32_t>(206 * (budget + 1));
    // The section really grows to the announced size, so the length check passes and the block
    // budget is what refuses it.
    section.resize(second + kStyleSectionHeaderBytes + size);
    for (int i = 0; i < 4; ++i) section[second + 6 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    set_memory_hooks(&none);
    const int16_t read = read_song_style_section(section);
    // The host hooks return before any check runs, because the checks and the teardown need
    // working memory.
    set_memory_hooks(host);
    EXPECT_EQ(read, 0);
    expect_as_before();
    // Exactly one message, about memory: the padding is never reported as a damaged section.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0], get_message_text(kTextStyleMemory));
}

}  // namespace style_song_section_test
