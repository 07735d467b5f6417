// The style file commands through the style record's command entry, with file selectors that
// answer from a list and the warning and question boxes recorded.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/core/locks.h"
#include "framework/core/message_box.h"
#include "platform/base/paths.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_file_commands.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "services/files.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"
#include "song/model/sequencer_link.h"

namespace style_file_commands_test {

// What the selectors answer, one path per dialog ("" cancels), and the titles they were shown.
std::deque<std::string> g_answers;
// Holds the file pattern, a space and the title, as in "*.arr " followed by the dialog's text, so
// one comparison checks both.
std::vector<std::string> g_titles;
std::vector<std::string> g_warnings;
std::vector<std::string> g_questions;
// Read when the question is asked, so a test can change the reply between two saves; 1 goes ahead
// and 2 cancels.
int32_t g_question_answer = 1;
int g_stops = 0;

// Stands in for both file dialogs. The title is recorded before the queue is looked at, so a
// cancelled dialog still shows up in g_titles. A queue that has run dry cancels just as an empty
// string does, so a dialog the test did not plan for loads or saves nothing.
int16_t answer(char* path, const char* pattern, const char* title)
{
    g_titles.push_back(std::string(pattern) + " " + title);
    if (g_answers.empty()) return 0;
    const std::string next = g_answers.front();
    g_answers.pop_front();
    if (next.empty()) return 0;
    std::strcpy(path, next.c_str());
    return 1;
}

// Replaces the global hooks the style commands go through (selectors, transport stop, message box,
// question box, text loader) and puts them back afterwards, as they outlive a single test. The
// files themselves are real ones in a temporary folder.
class StyleFileCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_style_state();
        out_of_memory = 0;
        init_block_manager();
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        saved_selectors_ = style_file_selectors;
        // Both dialogs share one function and one queue, so the recorded title is what tells which
        // of them was opened.
        style_file_selectors = {answer, answer};
        saved_stop_ = style_load_stop_transport;
        // The stop is counted and nothing else: the running flag stays as the test set it, so a
        // later load in the same test can stop again.
        style_load_stop_transport = [] { ++g_stops; };
        g_answers.clear();
        g_titles.clear();
        g_warnings.clear();
        g_questions.clear();
        g_question_answer = 1;
        g_stops = 0;
        set_message_box_backend([](const FMessageBoxRequest& r) {
            g_warnings.push_back(r.text);
            return int32_t{kIdOk};
        });
        set_question_handler([](const char* text, const char*, const char*, const char*) {
            g_questions.push_back(text);
            return g_question_answer;
        });
        // Every message its own text, so that the warnings shown tell which one it was.
        saved_texts_ = song_link.load_text_block;
        song_link.load_text_block = [](int32_t block, std::vector<std::string>& texts) {
            texts.clear();
            // The text carries block plus offset, so two message numbers never share a text, and
            // comparing with get_message_text pins down the exact message.
            for (int i = 0; i < 300; ++i) texts.push_back("message " + std::to_string(block + i));
            return true;
        };
        // Texts loaded earlier are dropped once the new loader is in place; otherwise a lookup
        // could still answer with them.
        free_message_texts();
        // A folder of this process's own: the shuffled runs of the program go on beside it.
        host_ = ::testing::TempDir() + "style_file_commands_" + std::to_string(getpid());
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        // One folder in two spellings: host_ is for std::filesystem and std::ofstream, folder_ for
        // the paths handed to the style code.
        folder_ = *plat::fs::host_to_windows(host_);
    }
    void TearDown() override
    {
        // The styles are deleted while the song memory still stands; free_song_memory follows.
        for (int16_t slot = 0; slot < kArrangements; ++slot)
            if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
        free_song_memory();
        out_of_memory = 0;
        time_record_now().running = 0;
        set_question_handler(nullptr);
        set_message_box_backend(nullptr);
        set_program_file_name(nullptr);
        // The loader goes back before the texts are dropped, so no "message N" text is left for a
        // later test.
        song_link.load_text_block = saved_texts_;
        free_message_texts();
        style_file_selectors = saved_selectors_;
        style_load_stop_transport = saved_stop_;
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        reset_style_state();
        style_program_table = StyleProgramTable{};
        std::filesystem::remove_all(host_);
    }

    // Calls through the pointer in the style state and not the function itself, so the tests also
    // cover the entry. It relies on reset_style_state in SetUp having filled the pointer, which
    // the first test asserts.
    static int16_t command(int16_t action, int16_t selector, void* holder = nullptr)
    {
        return style_state.fileCommandFn(action, selector, holder);
    }
    // A style in the slot: one MIDI track on a channel.
    static void make_style(int16_t slot, int8_t channel)
    {
        // A failed ASSERT returns from this helper but not from the test, which is why the callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(create_arrangement(slot), 1);
        TrackRecord track{};
        track.track_class = kTrackClassMidi;
        // The channel is the style's fingerprint: it travels through the file, so reading it back
        // shows which style a slot holds.
        track.channel = channel;
        ASSERT_NE(new_track(&track, slot, 0), nullptr);
    }
    static int channel_of(int16_t slot)
    {
        // An empty slot and an arrangement without a first track both give -100, a value that no
        // test here uses as a channel.
        const TrackRecord* t = arrangement_table.heads[slot] != nullptr ? get_track(0, slot) : nullptr;
        return t != nullptr ? t->channel : -100;
    }
    static std::string end_name(int16_t slot)
    {
        // Follows the next links to the last record, which is where a load leaves the style's
        // name.
        const TrackRecord* end = arrangement_table.heads[slot];
        while (end != nullptr && end->next != nullptr) end = end->next;
        return end != nullptr ? end->name : "(none)";
    }
    std::string path(const std::string& name) const { return folder_ + "\\" + name; }
    bool exists(const std::string& name) const { return std::filesystem::exists(host_ + "/" + name); }

    std::string host_, folder_;
    StyleFileSelectors saved_selectors_{};
    void (*saved_stop_)() = nullptr;
    bool (*saved_texts_)(int32_t, std::vector<std::string>&) = nullptr;
};

TEST_F(StyleFileCommands, StylesAreSavedAsAndLoadedIntoTheFirstFreeSlot)
{
    // Shows that the entry used by command() leads to the code under test; the checks below would
    // mean little without it.
    ASSERT_EQ(style_state.fileCommandFn, &style_file_command);
    ASSERT_NO_FATAL_FAILURE(make_style(17, 4));
    g_answers = {path("Bossanova Deluxe.arr")};
    EXPECT_EQ(command(kStyleSaveAs, 17), 1);
    ASSERT_TRUE(exists("Bossanova Deluxe.arr"));
    EXPECT_EQ(g_titles.back(), std::string("*.arr ") + get_message_text(kTextSaveStyleAs));

    g_answers = {path("Bossanova Deluxe.arr")};
    // The slot -1 asks for none in particular and leaves the choice to the load.
    command(0, -1);
    EXPECT_EQ(g_titles.back(), std::string("*.arr ") + get_message_text(kTextChooseStyle));
    EXPECT_EQ(channel_of(18), 4) << "slot 17 is in use: the first free one";
    EXPECT_EQ(style_file_paths[18], path("Bossanova Deluxe.arr"));
    // Of "Bossanova Deluxe" the first nine characters are left.
    EXPECT_EQ(end_name(18), "Bossanova") << "the file's name without folder and extension, cut to the field";
    EXPECT_TRUE(g_warnings.empty());

    // Cancelled selectors do nothing.
    g_answers = {""};
    // Slot 20 is named outright, so its missing head afterwards shows that a cancelled load does
    // not even create the arrangement.
    command(0, 20);
    EXPECT_EQ(arrangement_table.heads[20], nullptr);
    g_answers = {""};
    EXPECT_EQ(save_style_arrangement(17, kStyleSaveAs), 0);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(StyleFileCommands, SavingToTheOwnFileAsksFirstAndRefusesSongSlots)
{
    ASSERT_NO_FATAL_FAILURE(make_style(17, 4));
    g_answers = {path("own.arr")};
    ASSERT_EQ(save_style_arrangement(17, kStyleSaveAs), 1);
    g_answers = {path("own.arr")};
    ASSERT_EQ(load_style_arrangement(19), 19);
    // Now memory and file differ, 9 against 4, so loading the file again shows whether a save
    // reached it.
    get_track(0, 19)->channel = 9;

    g_question_answer = 2;   // the second button: cancel
    EXPECT_EQ(save_style_arrangement(19, kStyleSaveToOwnFile), 0);
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(g_questions[0], get_message_text(kTextReplaceStyleFile));
    // Loads by path without a dialog; slot 20 serves just to look into the file.
    ASSERT_EQ(load_style_arrangement_file(20, path("own.arr").c_str()), 20);
    EXPECT_EQ(channel_of(20), 4) << "the file kept what it held";

    g_question_answer = 1;
    // The same save as above, this time through the command entry and with the question answered
    // by the first button.
    command(kStyleSaveToOwnFile, 19);
    // Slot 20 still holds the earlier copy with channel 4, so the 9 read next must come from the
    // rewritten file.
    ASSERT_EQ(load_style_arrangement_file(20, path("own.arr").c_str()), 20);
    EXPECT_EQ(channel_of(20), 9);
    EXPECT_TRUE(g_warnings.empty());

    // A song slot is refused before anything is asked.
    ASSERT_NO_FATAL_FAILURE(make_style(3, 1));
    // Forgets the questions of the saves above, so an empty list proves that the song slot was
    // turned down before asking.
    g_questions.clear();
    EXPECT_EQ(save_style_arrangement(3, kStyleSaveToOwnFile), 0);
    EXPECT_TRUE(g_questions.empty());
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], get_message_text(kTextSongSlotNotStyle));

    // A file that cannot be opened is reported with the style's own text.
    g_warnings.clear();
    // The folder in this path does not exist, so opening the file for writing fails.
    g_answers = {path("no such folder\\x.arr")};
    EXPECT_EQ(save_style_arrangement(17, kStyleSaveAs), 0);
    ASSERT_FALSE(g_warnings.empty());
    // Looks at the last warning alone, so the test allows others to be shown before the style's
    // own text.
    EXPECT_EQ(g_warnings.back(), get_message_text(kTextStyleFileNotOpened));
}

TEST_F(StyleFileCommands, LoadingIntoThePlayingStyleStopsTheTransportFirst)
{
    ASSERT_NO_FATAL_FAILURE(make_style(17, 4));
    g_answers = {path("s.arr")};
    ASSERT_EQ(save_style_arrangement(17, kStyleSaveAs), 1);
    // Slots 18 to 31 get channel 2; with slot 17 that makes fifteen styles in use, so a load
    // without a given slot finds none free and has to fall back on 17.
    for (int16_t slot = 18; slot <= 31; ++slot) ASSERT_NO_FATAL_FAILURE(make_style(slot, 2));

    struct Case {
        bool running;
        int16_t style_slot;
        int16_t asked;   // the slot given to the load
        int stops;
    };
    // A stop is due when the transport runs and the target is the playing slot. With 17 playing,
    // both -1 (which ends at 17) and 17 stop once. With 18 playing, a load into 17 does not stop,
    // and neither does a load while the transport stands.
    for (const Case c : {Case{true, 17, -1, 1}, Case{true, 17, 17, 1}, Case{true, 18, 17, 0}, Case{false, 17, 17, 0}}) {
        // Moves the slot away from the file's channel 4, so finding 4 after the load proves that
        // the style was replaced.
        get_track(0, 17)->channel = 2;
        time_record_now().running = c.running ? 1 : 0;
        style_state.styleSlot = c.style_slot;
        g_stops = 0;
        // The stop comes before the file is chosen: a cancelled choice stops all the same.
        g_answers = {""};
        EXPECT_EQ(load_style_arrangement(c.asked), -1);
        // Checked between the two loads, so the count belongs to the cancelled one; the second
        // load may stop again, as the running flag stays set.
        EXPECT_EQ(g_stops, c.stops) << c.running << " " << c.style_slot << " " << c.asked;
        g_answers = {path("s.arr")};
        EXPECT_EQ(load_style_arrangement(c.asked), 17) << "all fifteen slots are used: slot 17 is replaced";
        EXPECT_EQ(channel_of(17), 4);
        // The neighbouring slot still has its own channel: the load touched slot 17 and did not
        // spread.
        EXPECT_EQ(channel_of(18), 2);
    }
    // A style set's load into the playing slot stops as well.
    time_record_now().running = 1;
    style_state.styleSlot = 17;
    // Zeroed before the set is saved, so the total of 1 covers both steps: saving adds no stop,
    // and loading adds one.
    g_stops = 0;
    g_answers = {path("s.stx")};
    ASSERT_EQ(save_style_set(), 1);
    g_answers = {path("s.stx")};
    load_style_set();
    EXPECT_EQ(g_stops, 1);
}

TEST_F(StyleFileCommands, StyleSetsGoThroughTheirSelectorsAndADamagedOneWarns)
{
    // This answer must stay in the queue, because the save gives up before it opens a dialog.
    g_answers = {path("none.stx")};
    EXPECT_EQ(save_style_set(), 0) << "no style loaded";
    EXPECT_TRUE(g_titles.empty()) << "and nothing asked";

    ASSERT_NO_FATAL_FAILURE(make_style(17, 4));
    g_answers = {path("a.arr")};
    ASSERT_EQ(save_style_arrangement(17, kStyleSaveAs), 1);
    g_answers = {path("a.arr")};
    // Loading gives slot 22 a style that comes from a file, which the set can then name and load
    // again.
    ASSERT_EQ(load_style_arrangement(22), 22);
    g_answers = {path("set.stx")};
    // Action 1 with selector 0 saves the whole set, where action 0 loads.
    command(1, 0);
    EXPECT_EQ(g_titles.back(), std::string("*.stx ") + get_message_text(kTextSaveStyleSet));
    ASSERT_TRUE(exists("set.stx"));
    // Empties the slot, so channel 4 can come back only by way of the set and the style file it
    // names.
    delete_arrangement(22);

    g_answers = {path("set.stx")};
    command(0, kStyleSetSelector);
    EXPECT_EQ(g_titles.back(), std::string("*.stx ") + get_message_text(kTextChooseStyleSet));
    EXPECT_EQ(channel_of(22), 4) << "slot 22 from its file";
    EXPECT_TRUE(g_warnings.empty());

    // These 96 bytes are one full record, so the length is right. The letter x is 0x78, which is
    // also the marker value at byte 20, but the slot at byte 28 then reads 120, far outside
    // 17..31.
    std::ofstream(host_ + "/bad.stx", std::ios::binary) << std::string(96, 'x');
    g_answers = {path("bad.stx")};
    EXPECT_EQ(load_style_set(), 0);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], get_message_text(kTextStyleSectionDamaged));
    EXPECT_EQ(channel_of(22), 4) << "nothing changed";
}

TEST_F(StyleFileCommands, SettingsFilesAndTheDefaultFileGoIntoTheHoldersTable)
{
    StyleProgramTable own{};
    // The commands are handed the holder and reach the table through it; after a load the style
    // state points at that same table.
    StyleTableHolder holder{&own};
    // Byte 19 of a record is the program that program 7 is mapped to.
    own.records[7][19] = 42;
    style_state.chordMode = 5;
    g_answers = {path("mine.xet")};
    command(1, kStyleSettingsSelector, &holder);
    EXPECT_EQ(g_titles.back(), std::string("*.xet ") + get_message_text(kTextSaveStyleSettings));
    ASSERT_TRUE(exists("mine.xet"));

    // Table and chord mode are both wiped, so 42 and 5 can only return from the file.
    own = StyleProgramTable{};
    style_state.chordMode = 1;
    g_answers = {path("mine.xet")};
    // An odd step above the settings selector opens the dialog and loads into the holder's table.
    command(0, kStyleSettingsSelector + 1, &holder);
    EXPECT_EQ(g_titles.back(), std::string("*.xet ") + get_message_text(kTextChooseStyleSettings));
    EXPECT_EQ(style_state.programTable, &own);
    EXPECT_EQ(own.records[7][19], 42);
    EXPECT_EQ(style_state.chordMode, 5);
    EXPECT_TRUE(g_warnings.empty());

    // With 100 bytes the file ends inside the program table, before any of the settings, so it is
    // refused for its length.
    std::ofstream(host_ + "/short.xet", std::ios::binary) << std::string(100, '\0');
    g_answers = {path("short.xet")};
    command(0, kStyleSettingsSelector + 1, &holder);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], get_message_text(kTextStyleSectionDamaged));
    // Still the value from mine.xet: the short file was turned down before anything was copied.
    EXPECT_EQ(style_state.chordMode, 5);

    // An even selector: DEF.XET from the program's folder, without a selector.
    const auto folder = plat::fs::host_to_windows(LUMISEL_RESOURCES_DIR);
    ASSERT_TRUE(folder.has_value());
    // The last part stands for the program file; the folder before it is where the default
    // settings are looked for.
    set_program_file_name((*folder + "\\lumisel").c_str());
    // Cleared so that an empty list shows that no dialog was opened.
    g_titles.clear();
    command(0, kStyleSettingsSelector + 2, &holder);
    EXPECT_TRUE(g_titles.empty());
    EXPECT_EQ(style_state.chordMode, 2);
    EXPECT_EQ(own.records[5][19], 5) << "programs map to themselves";
}

}  // namespace style_file_commands_test
