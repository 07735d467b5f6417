// The style player's voices, pattern switches, and the hand-over at the pattern end: the
// intro goes on with pattern 1, a fill returns, a switch during a fill is refused, and a
// switch at the prepared position keeps the place within the bar.

#include <vector>

#include <gtest/gtest.h>

#include "sequencer/engine_steps.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "song/model/arrangements.h"
#include "song/model/takes.h"

namespace style_player_test {

using namespace seq_test;

// Style voices pick up, hand over and end patterns here without a running clock: a test starts the
// players and calls style_prepare() with positions of its choice. A switch leaves the sounding
// data alone and arms a follower that holds the position of the change. When style_prepare()
// reaches that position it moves the same player over to the new data, which is why the tests keep
// one pointer p across a change. The song sits in arrangement slot 0 and the style in slot 17,
// both entries of a program-wide table that is put back after each test.
constexpr int16_t kStyleSlot = 17;

class StylePlayer : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        reset_style_state();
        saved_current_ = current_arrangement;
        saved_heads_[0] = arrangement_table.heads[0];
        saved_heads_[1] = arrangement_table.heads[kStyleSlot];
        // The style: one drum track of eight patterns, pattern i sounding note 40 + i at 0 and 768.
        drums_ = make_track(0);
        records_.push_back(&drums_);
        for (int i = 0; i < 8; ++i) {
            // The patterns are one bar of 1536 ticks each, so bar lines and pattern ends fall
            // together at 1536, 3072 and so on.
            patterns_[i] = make_part(drums_, 0, 1536,
                                     pack({{0, 0x90, static_cast<uint8_t>(40 + i), 100, 96},
                                           {768, 0x90, static_cast<uint8_t>(40 + i), 100, 96}}));
            records_.push_back(&patterns_[i]);
        }
        // The first part points back at the track itself and the last one ends the chain. The
        // order has to match the array, because the tests compare a player's data with data_of(i)
        // for pattern i.
        for (int i = 0; i < 8; ++i) {   // the track's part chain, in pattern order
            patterns_[i].part_back = i == 0 ? &drums_ : &patterns_[i - 1];
            patterns_[i].part_next = i < 7 ? &patterns_[i + 1] : nullptr;
        }
        style_.link(records_);
        arrangement_table.heads[kStyleSlot] = &style_.head;
        // The song: a style track with two voices, the second naming a track the style lacks.
        style_track_ = make_track(0, kTrackClassStylePlayer);
        song_.link({&style_track_});
        arrangement_table.heads[0] = &song_.head;
        current_arrangement = 0;
        ASSERT_NE(add_style_voice(&style_track_, 0), nullptr);
        ASSERT_NE(add_style_voice(&style_track_, 5), nullptr);
        StyleState& s = style_state;
        s.on = 1;
        s.enabled = 1;
        s.chordMode = 2;
        s.styleSlot = kStyleSlot;
        s.patternCount = 8;
        // With 1 a switch waits for the next bar line; the test that wants it at the prepared
        // position sets 0.
        s.switchTiming = 1;
        live_transport_block().jumpPosition = 0;
    }
    void TearDown() override
    {
        // Players read the patterns' data, so they are let go first, then the lists, and the table
        // entries last. The arrangements are members of the fixture, so the table must not keep
        // pointers to them.
        stop_style_players();
        free_player_list(slot_list.head.next);
        reset_player_lists();
        arrangement_table.heads[0] = saved_heads_[0];
        arrangement_table.heads[kStyleSlot] = saved_heads_[1];
        current_arrangement = saved_current_;
        reset_style_state();
        SongMemoryTest::TearDown();
    }
    void start(int16_t pattern, int32_t position = 0)
    {
        // The pattern has to be set before the start, which builds the voices' players from it.
        style_state.currentPattern = pattern;
        start_style_players(position);
        ASSERT_NE(style_players[0], nullptr);
    }
    const void* data_of(int pattern) const { return patterns_[pattern].data; }

    Arrangement style_, song_;
    TrackRecord drums_{}, patterns_[8]{}, style_track_{};
    std::vector<TrackRecord*> records_;
    int16_t saved_current_ = -1;
    TrackRecord* saved_heads_[2] = {};
};

TEST_F(StylePlayer, VoicesLoopTheirPatternAndAMissingTrackPlaysMuted)
{
    // Position 2000 lies in the second round of the pattern: 2000 / 1536 is 1, so the base is 1 x
    // 1536.
    start(3, 2000);
    TrackPlayer* p = style_players[0];
    EXPECT_EQ(p->kind, kKindStylePart);
    EXPECT_EQ(p->dataStart, data_of(3));
    EXPECT_EQ(p->base, 1536) << "the pattern grid: the largest multiple of its length";
    EXPECT_NE(p->flags & kPlayerLoops, 0);
    EXPECT_EQ(p->audioIndex, 0);
    EXPECT_EQ(get_style_table(0), p);
    EXPECT_EQ(get_style_table(8), nullptr);
    TrackPlayer* missing = style_players[1];
    ASSERT_NE(missing, nullptr);
    // The second voice names track 5, which the style lacks. It still gets a player, muted and
    // reading the state's empty part, rather than a null entry.
    EXPECT_EQ(missing->dataStart, style_state.emptyPart.data);
    EXPECT_NE(missing->flags & kPlayerMuted, 0);
    style_state.enabled = 0;
    // The old players go first, so the null entry below shows that the second start made none.
    stop_style_players();
    start_style_players(0);
    EXPECT_EQ(style_players[0], nullptr) << "not enabled: no players";
}

TEST_F(StylePlayer, TheIntroGoesOnWithPatternOne)
{
    start(0);
    TrackPlayer* p = style_players[0];
    ASSERT_NE(p->follower, nullptr) << "the intro arms pattern 1 at once";
    EXPECT_EQ(p->follower->nextEventPos, 1536);
    // One tick before the hand-over style_prepare() returns 0 and leaves the data alone; at 1536
    // it returns 1 and the follower is used up.
    EXPECT_EQ(style_prepare(p, 1535), 0);
    EXPECT_EQ(p->dataStart, data_of(0));
    EXPECT_EQ(style_prepare(p, 1536), 1);
    EXPECT_EQ(p->dataStart, data_of(1));
    EXPECT_EQ(p->follower, nullptr);
    EXPECT_EQ(style_state.currentPattern, 1);
}

TEST_F(StylePlayer, AFillReturnsAndRefusesSwitchesMeanwhile)
{
    style_state.fillReturn = 2;
    start(2);
    TrackPlayer* p = style_players[0];
    // Position 100 is in the first bar, so the fill takes over at 1536, lasts its 1536 ticks, and
    // the return falls on 3072.
    live_transport_block().jumpPosition = 100;
    ASSERT_EQ(switch_style_pattern(6, kSwitchNormal), 1);
    ASSERT_NE(p->follower, nullptr);
    EXPECT_EQ(p->follower->nextEventPos, 1536) << "at the next bar line";
    EXPECT_EQ(switch_style_pattern(3, kSwitchNormal), 0) << "a fill hand-over is pending";
    ASSERT_EQ(style_prepare(p, 1536), 1);
    EXPECT_EQ(p->dataStart, data_of(6));
    ASSERT_NE(p->follower, nullptr) << "the return is armed";
    EXPECT_EQ(p->follower->nextEventPos, 3072);
    // The fill's data is playing, yet currentPattern already names the pattern to come back to.
    // What sounds has to be read from the player's data, not from this field.
    EXPECT_EQ(style_state.currentPattern, 2);
    EXPECT_EQ(switch_style_pattern(3, kSwitchNormal), 0) << "still in the fill";
    ASSERT_EQ(style_prepare(p, 3072), 1);
    EXPECT_EQ(p->dataStart, data_of(2)) << "back to the pattern before the fill";
    EXPECT_EQ(p->follower, nullptr);
    EXPECT_EQ(switch_style_pattern(3, kSwitchNormal), 1);
}

TEST_F(StylePlayer, ASwitchAtThePreparedPositionKeepsThePlaceInTheBar)
{
    style_state.switchTiming = 0;
    start(1);
    TrackPlayer* p = style_players[0];
    live_transport_block().jumpPosition = 700;
    ASSERT_EQ(switch_style_pattern(4, kSwitchNormal), 1);
    TrackPlayer* f = p->follower;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nextEventPos, 700);
    EXPECT_EQ(f->base, 0);
    // With base 0, song position 700 is also tick 700 of the new pattern: its note at 0 is passed
    // over and the one at 768 comes next.
    EXPECT_NE(f->readPos, f->dataStart) << "the new pattern is read from 700 on, not from its start";
    ASSERT_EQ(style_prepare(p, 700), 1);
    EXPECT_EQ(p->dataStart, data_of(4));
    EXPECT_EQ(p->base, 0);
}

TEST_F(StylePlayer, TheEndingStopsTheVoice)
{
    start(1);
    TrackPlayer* p = style_players[0];
    ASSERT_EQ(switch_style_pattern(7, kSwitchNormal), 1);
    // The prepared position is still 0 from SetUp, so the next bar line is 1536.
    ASSERT_EQ(style_prepare(p, 1536), 1);
    EXPECT_EQ(p->dataStart, data_of(7));
    EXPECT_EQ(p->flags & kPlayerLoops, 0) << "the ending plays out";
    // The voice's entry is already empty, while p still holds the ending's data without the loop
    // flag.
    EXPECT_EQ(style_players[0], nullptr);
}

// A chord-track take runs the style step of the edit functions only when more than one
// style is loaded: the takes count the style slots that hold an arrangement.
TEST_F(StylePlayer, TheTakesCountTheStyleSlotsThatHoldAnArrangement)
{
    install_style_links();
    Arrangement other;
    // Slot 16 lies outside the style slots and 31 inside, while 17 holds the fixture's style. The
    // count therefore goes 1, 1, 2, and drops to 0 with slot 16 still filled.
    TrackRecord* const saved[2] = {arrangement_table.heads[16], arrangement_table.heads[31]};
    EXPECT_EQ(take_link.styles_loaded(), 1);
    arrangement_table.heads[16] = &other.head;   // a song slot
    EXPECT_EQ(take_link.styles_loaded(), 1);
    arrangement_table.heads[31] = &other.head;
    EXPECT_EQ(take_link.styles_loaded(), 2);
    arrangement_table.heads[kStyleSlot] = nullptr;
    arrangement_table.heads[31] = nullptr;
    EXPECT_EQ(take_link.styles_loaded(), 0);
    // The checks above are EXPECTs, which go on after a failure, so these lines are reached and no
    // pointer to the local arrangement stays behind. TearDown puts slot 17 back.
    arrangement_table.heads[16] = saved[0];
    arrangement_table.heads[31] = saved[1];
}

}  // namespace style_player_test
