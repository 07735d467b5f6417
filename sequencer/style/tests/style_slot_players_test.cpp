// A style slot whose arrangement is replaced while the transport stands: the style players
// leave the freed parts at once and play the new style's notes.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/base/paths.h"
#include "sequencer/engine_steps.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_file_commands.h"
#include "sequencer/style/style_files.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/files/song_file.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace style_slot_players_test {

using namespace seq_test;

constexpr int16_t kStyleSlot = 17;

std::string g_save_path;
// A selector that always accepts and hands back g_save_path, which save_style sets before it
// saves.
int16_t save_to(char* path, const char*, const char*)
{
    std::strcpy(path, g_save_path.c_str());
    return 1;
}

// Sets up a song in arrangement 0 with one style track and one voice, and a style in slot 17 that
// its player already reads. The tests then replace the style and look at the player's pointers,
// length and notes.
class StyleSlotPlayers : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        reset_style_state();
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        saved_selectors_ = style_file_selectors;
        style_file_selectors = {save_to, save_to};
        // The two links are kept because a test below installs the style code's own functions in
        // them.
        saved_read_section_ = song_file_link.read_style_section;
        saved_prepare_song_ = song_file_link.prepare_new_song;
        host_ = ::testing::TempDir() + "style_slot_players_" + std::to_string(getpid());
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        folder_ = *plat::fs::host_to_windows(host_);
        time_record_now().running = 0;
        // Two styles on file: note 40 in a pattern of 1536 ticks, note 50 in one of 768.
        ASSERT_NO_FATAL_FAILURE(save_style("a.arr", 40, 1536));
        ASSERT_NO_FATAL_FAILURE(save_style("b.arr", 50, 768));
        ASSERT_EQ(load_style_arrangement_file(kStyleSlot, path("a.arr").c_str()), kStyleSlot);
        // The song: a style track whose one voice plays the style's first track.
        style_track_ = make_track(0, kTrackClassStylePlayer);
        song_.link({&style_track_});
        saved_head_ = arrangement_table.heads[0];
        saved_current_ = current_arrangement;
        arrangement_table.heads[0] = &song_.head;
        current_arrangement = 0;
        ASSERT_NE(add_style_voice(&style_track_, 0), nullptr);
        StyleState& s = style_state;
        s.on = 1;
        s.enabled = 1;
        s.chordMode = 2;
        s.styleSlot = kStyleSlot;
        s.patternCount = 1;
        s.currentPattern = 0;
        song_position = 0;
        // Comes last, after the voice, the style slot and the pattern are set, because starting
        // chooses the part from them.
        start_style_players(0);   // as the locate at the stop does
        ASSERT_NE(style_players[0], nullptr);
        // The length 1536 shows that the player is on a.arr; the tests later expect 768, so an
        // unchanged player cannot pass for a new one.
        ASSERT_EQ(style_players[0]->endPos - style_players[0]->base, 1536);
    }
    void TearDown() override
    {
        // The players go first, since they point into the parts of the arrangements deleted
        // further down.
        detach_style_slot_players(-1);
        free_player_list(slot_list.head.next);
        reset_player_lists();
        // The song is a member of the fixture, so the slot must stop pointing at it before the
        // test object goes.
        arrangement_table.heads[0] = saved_head_;
        current_arrangement = saved_current_;
        for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot; ++slot)
            if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
        song_file_link.read_style_section = saved_read_section_;
        song_file_link.prepare_new_song = saved_prepare_song_;
        style_file_selectors = saved_selectors_;
        std::memset(style_file_paths, 0, sizeof style_file_paths);
        reset_style_state();
        std::filesystem::remove_all(host_);
        SongMemoryTest::TearDown();
    }
    std::string path(const std::string& name) const { return folder_ + "\\" + name; }
    void save_style(const std::string& name, uint8_t note, int32_t length)
    {
        // Makes room, as the slot may still hold a style when a new one is to be built.
        if (arrangement_table.heads[kStyleSlot] != nullptr) delete_arrangement(kStyleSlot);
        ASSERT_EQ(create_arrangement(kStyleSlot), 1);
        TrackRecord track{};
        track.track_class = kTrackClassMidi;
        track.channel = 0;
        ASSERT_NE(new_track(&track, kStyleSlot, 0), nullptr);
        TrackRecord source = make_track(0);
        // The part takes its length from this source record, and that becomes the length of the
        // pattern.
        source.length = length;
        // One note-on at tick 0 on channel 0, with velocity 100.
        ASSERT_EQ(place_as_new_part(&source, 0, 0, kStyleSlot, pack({{0, 0x90, note, 100, 96}})), 1);
        g_save_path = path(name);
        ASSERT_EQ(save_style_arrangement(kStyleSlot, kStyleSaveAs), 1);
        delete_arrangement(kStyleSlot);
    }
    static std::vector<TrackPlayer*> listed_style_players()
    {
        std::vector<TrackPlayer*> out;
        // The list ends in a node without a successor, and the loop stops before it, so that
        // closing node is not counted as a player.
        for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
            if (p->kind == kKindStylePart) out.push_back(p);
        return out;
    }
    // What the first voice's player prepares up to the position: the keys of its note-ons.
    static std::vector<int> played_keys(int32_t position)
    {
        TrackPlayer* p = style_players[0];
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return {};
        // Has the player prepare its output up to the position, which leaves the events in the
        // pending list for the loop below.
        fill_player(p, position);
        // An output word has the status in its low byte, then the key, then the velocity. So
        // 0x643290 is a note-on of key 0x32 = 50 with velocity 0x64 = 100. A note-on with velocity
        // 0 ends a note in MIDI and is left out.
        std::vector<int> keys;
        for (const OutputNode* n = p->pending; n != nullptr; n = n->next)
            if ((n->word & 0xF0) == 0x90 && ((n->word >> 16) & 0x7F) != 0) keys.push_back((n->word >> 8) & 0x7F);
        return keys;
    }
    // The new style's part in the slot, and that the one voice's player plays it.
    static void expect_plays_new_style()
    {
        const TrackRecord* track = get_track(0, kStyleSlot);
        ASSERT_NE(track, nullptr);
        ASSERT_NE(track->part_next, nullptr);
        const std::vector<TrackPlayer*> players = listed_style_players();
        // Both places have to agree: the slot list and the voice's entry in style_players must
        // name one and the same player.
        ASSERT_EQ(players.size(), 1u) << "the old style's player left the slot list";
        TrackPlayer* p = style_players[0];
        ASSERT_EQ(players[0], p);
        // Compared with the part now in the slot, as a player still on the old data would be
        // reading freed records.
        EXPECT_EQ(p->dataStart, track->part_next->data);
        EXPECT_EQ(p->endPos - p->base, 768) << "the new pattern's length";
        // Position 700 lies before the pattern's end at 768, so the note is prepared once and not
        // a second time by the repeat.
        EXPECT_EQ(played_keys(700), std::vector<int>{50});
    }

    Arrangement song_;
    TrackRecord style_track_{};
    TrackRecord* saved_head_ = nullptr;
    int16_t saved_current_ = -1;
    std::string host_, folder_;
    StyleFileSelectors saved_selectors_{};
    void (*saved_read_section_)(const std::vector<uint8_t>&) = nullptr;
    void (*saved_prepare_song_)() = nullptr;
};

TEST_F(StyleSlotPlayers, ALoadIntoTheStandingStyleSlotPlaysTheNewStyle)
{
    // With a path given, the load needs no dialog; unlike load_style_arrangement_file, this is the
    // call the commands use.
    ASSERT_EQ(load_style_arrangement(kStyleSlot, path("b.arr").c_str()), kStyleSlot);
    ASSERT_NO_FATAL_FAILURE(expect_plays_new_style());

    // A file that cannot be read keeps the slot, and the players go on with it.
    EXPECT_EQ(load_style_arrangement(kStyleSlot, path("missing.arr").c_str()), -1);
    ASSERT_NO_FATAL_FAILURE(expect_plays_new_style());
}

TEST_F(StyleSlotPlayers, AStyleSetLoadAndASongsStyleSectionRepositionThePlayers)
{
    // The set names b.arr for the style slot.
    ASSERT_EQ(load_style_arrangement_file(kStyleSlot, path("b.arr").c_str()), kStyleSlot);
    ASSERT_EQ(save_style_set(path("b.stx").c_str()), 1);
    // Taken while b.arr is in the slot, so that the section describes the new style; the slot then
    // goes back to a.arr.
    const std::vector<uint8_t> section = write_song_style_section();
    ASSERT_EQ(load_style_arrangement_file(kStyleSlot, path("a.arr").c_str()), kStyleSlot);
    // Makes sure that the player follows a.arr again, so the switch to key 50 below is due to the
    // set.
    ASSERT_EQ(played_keys(700), std::vector<int>{40});

    ASSERT_EQ(load_style_set(path("b.stx").c_str()), 1);
    ASSERT_NO_FATAL_FAILURE(expect_plays_new_style());

    // A song load: the players go before the old song is freed, and start again on the
    // section's styles.
    ASSERT_EQ(load_style_arrangement_file(kStyleSlot, path("a.arr").c_str()), kStyleSlot);
    // Emptied first, so that the check after install_style_links shows that it was this call that
    // filled the link.
    song_file_link.prepare_new_song = nullptr;
    install_style_links();
    ASSERT_NE(song_file_link.prepare_new_song, nullptr);
    song_file_link.prepare_new_song();
    EXPECT_TRUE(listed_style_players().empty());
    // The voice's entry must be cleared as well, or it would name a player that is no longer in
    // the list.
    EXPECT_EQ(style_players[0], nullptr);
    ASSERT_NE(song_file_link.read_style_section, nullptr);
    // Called directly, as a song load would do through the link: it loads the styles the section
    // names and starts the players on them.
    song_file_link.read_style_section(section);
    ASSERT_NO_FATAL_FAILURE(expect_plays_new_style());
}

TEST_F(StyleSlotPlayers, ALoadIntoAnotherSlotLeavesThePlayersAlone)
{
    TrackPlayer* before = style_players[0];
    // The same file goes into slot 18, while slot 17 is the one playing.
    ASSERT_EQ(load_style_arrangement(kStyleSlot + 1, path("b.arr").c_str()), kStyleSlot + 1);
    // The very same player object, so it was not stopped and started again; key 40 below shows
    // that it still reads a.arr.
    EXPECT_EQ(style_players[0], before);
    EXPECT_EQ(listed_style_players().size(), 1u);
    EXPECT_EQ(played_keys(700), std::vector<int>{40});
}

}  // namespace style_slot_players_test
