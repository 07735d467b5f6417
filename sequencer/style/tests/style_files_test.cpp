// Style settings files (the default DEF.XET and *.xet), style set files, and the marks of
// multi-channel style parts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/message_box.h"
#include "sequencer/style/chord_events.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "platform/base/paths.h"
#include "services/files.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"

namespace style_files_test {

class StyleFiles : public ::testing::Test {
protected:
    void SetUp() override { reset_style_state(); }
    void TearDown() override
    {
        set_program_file_name(nullptr);
        reset_style_state();
        // The default program table is a global beside the style state, so the reset above is
        // followed by clearing it separately.
        style_program_table = StyleProgramTable{};
    }
};

TEST_F(StyleFiles, TheDefaultSettingsComeFromTheProgramFolder)
{
    const auto folder = plat::fs::host_to_windows(LUMISEL_RESOURCES_DIR);
    ASSERT_TRUE(folder.has_value());
    // Points the program's folder at the resources, where the default settings file lies;
    // "lumisel" is just the file part of the path.
    set_program_file_name((*folder + "\\lumisel").c_str());
    ASSERT_EQ(load_default_style_settings(), 1);
    const StyleState& s = style_state;
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.chordMode, 2);
    EXPECT_EQ(s.switchTiming, 1);
    EXPECT_EQ(s.controlSource, kControlsAreKeys);
    EXPECT_EQ(s.firstControlKey, 36);
    EXPECT_EQ(s.chordZoneWidth, 24);
    EXPECT_EQ(s.selectorSource, 1);
    // Without a holder, the settings go into the global table, and the state points at it.
    ASSERT_EQ(s.programTable, &style_program_table);
    EXPECT_EQ(style_program_table.records[5][19], 5) << "programs map to themselves";
    EXPECT_EQ(style_program_table.records[5][18], 0xFF) << "and keep their channel";
    // A folder that does not exist, so no default file can be found there.
    set_program_file_name((*folder + "\\nothing\\lumisel").c_str());
    style_state.chordMode = 4;
    // The result is 1 here too, so it does not tell a caller whether any settings were read.
    EXPECT_EQ(load_default_style_settings(), 1);
    EXPECT_EQ(style_state.chordMode, 4) << "no file: the settings keep their values";
}

TEST_F(StyleFiles, ADamagedDefaultFileWarnsAndChangesNothing)
{
    const std::string dir = ::testing::TempDir() + "style_default_damaged";
    std::filesystem::create_directories(dir);
    uint8_t image[kStyleSettingsFileBytes];
    // Starts from a valid image, so the bytes changed below are the sole reason for the refusal.
    write_style_settings_image(style_program_table, StyleState{}, image);
    image[kStyleProgramTableBytes + 1] = 9;   // no such chord mode
    // This is record 0, byte 19 in the table ahead of the settings. Were the table copied before
    // the settings are checked, program 0 would end up mapped to 77, which the check of
    // records[0][19] would catch.
    image[19] = 77;
    {
        std::ofstream out(dir + "/" + kDefaultStyleFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image), sizeof image);
    }
    std::vector<std::string> shown;
    set_message_box_backend([&](const FMessageBoxRequest& r) {
        shown.push_back(r.text);
        return int32_t{kIdOk};
    });
    const auto folder = plat::fs::host_to_windows(dir);
    ASSERT_TRUE(folder.has_value());
    set_program_file_name((*folder + "\\lumisel").c_str());
    // A value that neither the file nor a fresh state has, so it shows that the settings were left
    // alone and not reset.
    style_state.chordMode = 3;
    // Even a damaged file returns 1; the warning is the one sign of it.
    EXPECT_EQ(load_default_style_settings(), 1);
    // Taken out before the test ends, because the lambda holds the local list by reference.
    set_message_box_backend(nullptr);
    EXPECT_EQ(style_state.chordMode, 3);
    EXPECT_EQ(style_program_table.records[0][19], 0);
    ASSERT_EQ(shown.size(), 1u) << "one warning";
    EXPECT_EQ(shown[0], get_message_text(kTextStyleSectionDamaged));
    std::filesystem::remove_all(dir);
}

TEST_F(StyleFiles, SettingsFilesRoundTripAndDamagedOnesChangeNothing)
{
    StyleProgramTable table{};
    table.records[9][19] = 33;
    // A state of the test's own: the image functions work on what they are given, while the file
    // functions further down use the global state.
    StyleState s;
    s.chordMode = 5;
    s.patternSelect = 4;
    s.selectorSource = 0;
    uint8_t image[kStyleSettingsFileBytes];
    write_style_settings_image(table, s, image);
    StyleProgramTable back{};
    StyleState read;
    ASSERT_TRUE(read_style_settings_image(image, sizeof image, back, read));
    EXPECT_EQ(back.records[9][19], 33);
    EXPECT_EQ(read.chordMode, 5);
    EXPECT_EQ(read.patternSelect, 4);
    EXPECT_EQ(read.selectorSource, 0);

    struct Damage {
        int offset;
        uint8_t value;
    };
    // The settings follow the 3072 bytes of the program table, so 3072 + 1 is the chord mode
    // again. A single out-of-range byte is enough to refuse the whole image.
    for (const Damage d : {Damage{3072 + 1, 9}, Damage{3072 + 4, 7}, Damage{3072 + 11, 40}, Damage{3072 + 24, 5}}) {
        uint8_t bad[kStyleSettingsFileBytes];
        std::memcpy(bad, image, sizeof bad);
        bad[d.offset] = d.value;
        // Fresh targets for each round, so that a half-finished read would show up as a changed
        // chord mode or a mapped program 9.
        StyleProgramTable untouched{};
        StyleState kept;
        EXPECT_FALSE(read_style_settings_image(bad, sizeof bad, untouched, kept)) << d.offset;
        EXPECT_EQ(kept.chordMode, 0) << d.offset;
        EXPECT_EQ(untouched.records[9][19], 0) << d.offset;
    }
    // One byte less than the full size is refused, although all the bytes that are there are good.
    EXPECT_FALSE(read_style_settings_image(image, sizeof image - 1, back, read)) << "a short file";

    const std::string path = ::testing::TempDir() + "style_settings_test.xet";
    style_state.chordMode = 6;
    ASSERT_EQ(write_style_settings_file(path.c_str()), 1);
    // Changed between writing and reading, so the 6 has to come from the file.
    style_state.chordMode = 0;
    ASSERT_EQ(read_style_settings_file(path.c_str()), 1);
    EXPECT_EQ(style_state.chordMode, 6);
    std::remove(path.c_str());
}

TEST_F(StyleFiles, StyleSetsListTheirSlotsAndStopAtADamagedRecord)
{
    StyleSetEntry entries[2]{};
    entries[0].slot = 17;
    entries[1].slot = 20;
    // The path is a zero-terminated string that starts at byte 30 of the record's head.
    std::strcpy(reinterpret_cast<char*>(entries[0].head + 30), "C:\\STYLES\\POP.ARR");
    std::strcpy(reinterpret_cast<char*>(entries[1].head + 30), "C:\\STYLES\\JAZZ.ARR");
    uint8_t image[kStyleSetMaxRecords * kStyleSetRecordBytes]{};
    // The result is the number of bytes used: two records of 96 make 192.
    ASSERT_EQ(write_style_set_image(entries, 2, image), 2 * kStyleSetRecordBytes);
    EXPECT_EQ(image[20], 0x78);
    EXPECT_EQ(image[24], 2) << "every record carries the count";
    StyleSetEntry back[kStyleSetMaxRecords];
    ASSERT_EQ(read_style_set_image(image, 2 * kStyleSetRecordBytes, back), 2);
    EXPECT_EQ(back[1].slot, 20);
    EXPECT_STREQ(reinterpret_cast<const char*>(back[1].head + 30), "C:\\STYLES\\JAZZ.ARR");
    // The record's count says two, but just 96 bytes are handed over, so reading ends with what is
    // really there.
    EXPECT_EQ(read_style_set_image(image, kStyleSetRecordBytes, back), 1) << "a file cut short";
    // Byte 28 of the second record, at 96 + 28 = 124. The first record is still good, so one entry
    // is returned and not zero.
    image[96 + 28] = 40;   // a slot outside 17..31
    EXPECT_EQ(read_style_set_image(image, 2 * kStyleSetRecordBytes, back), 1);
    // Now the first record loses its marker, and since reading stops at the first bad record,
    // nothing after it counts.
    image[20] = 0;
    EXPECT_EQ(read_style_set_image(image, 2 * kStyleSetRecordBytes, back), 0) << "no marker: nothing";
}

class MultiChannelParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_of_memory = 0;
        init_block_manager();
    }
    void TearDown() override
    {
        free_song_memory();
        out_of_memory = 0;
    }
    // Builds a packed stream with one note-on per listed channel, at ticks 10, 20, 30 and so on. A
    // note takes two records, the note-on and its continuation, and the end record closes the
    // stream.
    static PackedEvent* notes_on(std::initializer_list<int> channels)
    {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        // The write position moves on with what put_packed returns; first is kept, as the caller
        // needs the start of the stream.
        PackedEvent* at = first;
        int32_t t = 0;
        for (int ch : channels) {
            PackedEvent r{};
            r.data1 = 60;
            set_packed_position(r, t += 10);
            // The low four bits of a note-on status are the channel, so channel 3 gives 0x93.
            r.status = static_cast<uint8_t>(0x90 | ch);
            r.data2 = 100;
            at = put_packed(at, r);
            PackedEvent c{};
            c.data1 = kContinuationMark;
            c.position[1] = 96;
            at = put_packed(at, c);
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        return first;
    }
};

TEST_F(MultiChannelParts, ChannelsCountUpToTheFirstGap)
{
    // Linked by hand: next runs through head, track, a, b and tail, while the part links run from
    // the track to a and then b.
    TrackRecord head{}, track{}, a{}, b{}, tail{};
    head.next = &track;
    track.next = &a;
    a.next = &b;
    b.next = &tail;
    a.part_back = &track;
    b.part_back = &a;
    track.part_next = &a;
    a.part_next = &b;
    // Channels 0 and 1 are there and 2 is missing, so the count is 2 and channel 3 does not add to
    // it.
    a.data = notes_on({0, 1, 3});
    // Has no channel 0, so the run never starts and the part stays unmarked.
    b.data = notes_on({2, 2});
    a.program = 5;
    // On a style track edit_slot is the low key and setting_48 the high key. The range 10..100 is
    // brought into 24..96.
    track.edit_slot = 10;   // key range out of bounds
    track.setting_48 = 100;
    ASSERT_EQ(mark_multichannel_parts(&head), 1);
    EXPECT_NE(a.flags75 & kStyleMultiChannel, 0);
    EXPECT_EQ(a.state, 2) << "channels 0 and 1; the run stops at the gap";
    EXPECT_EQ(b.flags75 & kStyleMultiChannel, 0) << "channel 2 alone is no run from 0";
    // Its program 5 is taken away along with the marking.
    EXPECT_EQ(a.program, -1);
    // The mark goes up from the part to its track and on to the arrangement's head.
    EXPECT_EQ(track.state, kMultiChannelMark);
    EXPECT_EQ(head.state, kMultiChannelMark);
    EXPECT_EQ(track.edit_slot, 24);
    EXPECT_EQ(track.setting_48, 96);
}

}  // namespace style_files_test

namespace style_files_test {

// A style arrangement's tracks keep their key range where other records keep their edit slot.
TEST(StyleArrangementRecords, NeverEnterAnEditSlot)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // This style starts the test program anew for the dying statement instead of just forking,
    // which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two ends of the style slots, so a check that is off by one at either end would show.
    for (const int slot : {kFirstStyleSlot, kLastStyleSlot}) {
        TrackRecord part{};
        part.arrangement = static_cast<uint8_t>(slot);
        int16_t edit = 0;
        // The pattern is matched against the output of the dying process, so it has to be the
        // assertion naming in_style_arrangement that ends it and not some other crash.
        EXPECT_DEATH(unpack_parts_to_slot(&part, 0, 1536, 0, &edit, false), "in_style_arrangement") << slot;
    }
#endif
}

}  // namespace style_files_test
