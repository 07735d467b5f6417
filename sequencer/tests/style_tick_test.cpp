// The style tick: chords applied at the grid through the audition player, an unchanged chord
// queued once, and the style controls read from keys.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/chord_names.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/style_tick.h"
#include "sequencer/engine_steps.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/thru_block.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace style_tick_test {

using namespace seq_test;

// Calls style_tick() by hand against keys written straight into the input table, with no MIDI
// input and no clock. A held chord goes one of two ways: with a grid it is queued on the audition
// player and applies only after that event has been played and analysed, and without one it
// applies in the same tick. The tick clears the note-on flag, so every new input has to raise it
// again. Keys, flag, song position and tick counter are program-wide, and the tests set them
// directly.
std::vector<std::pair<int16_t, int16_t>> notices;

class StyleTick : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        reset_style_state();
        // A chord equal to the last recognized one queues nothing, so one remembered from an
        // earlier test could hide the first chord of the next.
        forget_recognized_chord();
        st_ = thru_input_state();
        keys_ = input_key_table;
        std::memset(keys_, 0, 128);
        style_state.on = 1;
        style_state.chordMode = 2;
        // The tests count the nodes of this list, so it has to start empty.
        audition_player.pending = audition_player.pendingTail = nullptr;
        notices.clear();
    }
    void TearDown() override
    {
        output_absolute_events(&audition_player, 0x7FFFFF00);   // gives the queued nodes back
        std::memset(keys_, 0, 128);
        st_[style_input::kNoteOnFlag] = 0;
        time_record_now().position = 0;
        reset_style_state();
        forget_recognized_chord();
        SongMemoryTest::TearDown();
    }
    void tick_with_input()
    {
        st_[style_input::kNoteOnFlag] = 1;
        style_tick();
    }
    static int pending_count(const TrackPlayer& p)
    {
        int n = 0;
        for (const OutputNode* o = p.pending; o != nullptr; o = o->next) ++n;
        return n;
    }
    uint8_t* st_ = nullptr;
    uint8_t* keys_ = nullptr;
};

TEST_F(StyleTick, AChordAppliesAtTheNextGridPoint)
{
    style_state.chordGrid = 1;
    // The song position finds the grid point and the running counter dates the event: the next
    // step after 1000 is 1536, and those 536 ticks are added to 5000, not to the position.
    time_record_now().position = 1000;
    running_tick_counter = 5000;
    for (int k : {60, 64, 67}) keys_[k] = 100;
    tick_with_input();
    EXPECT_EQ(chord_state.appliedMask, 0) << "not before the grid point";
    ASSERT_EQ(pending_count(audition_player), 1);
    const OutputNode* n = audition_player.pending;
    EXPECT_EQ(n->time, 5000 + 536 - 20) << "1536 is 536 ticks on, queued 20 early";
    EXPECT_EQ(n->word & 0xFF, 24u);
    EXPECT_EQ(chord_state.chordEventPending, 1);
    tick_with_input();
    EXPECT_EQ(pending_count(audition_player), 1) << "the same chord again queues nothing";
    // 5516 is exactly the queued time, 5000 + 536 - 20, so the node is due. Playing it sets the
    // detected chord but does not yet apply it.
    output_absolute_events(&audition_player, 5516);
    EXPECT_LT(chord_state.detectedMask, 0) << "from a played chord event";
    // The input flag is not raised here: these ticks work on the played event, not on new keys.
    for (int i = 0; i < 3; ++i) style_tick();   // the analysis runs when the countdown of 2 runs out
    EXPECT_EQ(chord_state.appliedMask, kChordMajor);
    EXPECT_EQ(chord_state.appliedRootPc, 0);
    EXPECT_EQ(chord_state.chordEventPending, 0);
}

TEST_F(StyleTick, AChordWithoutGridAppliesAtOnceAndDetectsTheScale)
{
    style_state.selectorSource = 0;
    // The lowest key 62 is 5 x 12 + 2, which gives root 2. The grid is left at its reset value, so
    // this one tick is enough.
    for (int k : {62, 65, 69}) keys_[k] = 100;   // D minor
    tick_with_input();
    EXPECT_EQ(chord_state.appliedMask, kChordMinor);
    EXPECT_EQ(chord_state.appliedRootPc, 2);
    EXPECT_EQ(style_state.selector, 6) << "the chord kind picks the selector";
    EXPECT_EQ(style_state.detectedScale, 0);
    // C is 12 here, whereas appliedRootPc gives C as 0, so the two roots cannot be compared
    // directly.
    EXPECT_EQ(style_state.detectedRoot, 12) << "C major holds D minor";
    EXPECT_EQ(pending_count(audition_player), 0);
    EXPECT_EQ(st_[style_input::kNoteOnFlag], 0) << "the tick clears the input flag";
}

TEST_F(StyleTick, KeyControlsActOnPressesAndStyleSelectOnBoth)
{
    StyleState& s = style_state;
    s.controlSource = kControlsAreKeys;
    s.firstControlKey = 36;
    // The lambda captures nothing, so it writes to the file-level list; of the four arguments only
    // the code and the value are kept.
    s.notifyFn = [](int16_t code, int16_t value, int16_t, int16_t) { notices.emplace_back(code, value); };
    TrackRecord head{};
    const int16_t saved_current = current_arrangement;
    current_arrangement = -1;   // the locate of a pattern control has nothing to play
    TrackRecord* saved = arrangement_table.heads[18];
    // The record is a local, so the slot must get its former head back before the test returns.
    arrangement_table.heads[18] = &head;   // a style in slot 18
    // Style select 1 (slot 18) is control table entry 1; pattern control 2 is key 39.
    uint8_t* table = st_ + style_input::kControlTable;
    table[1] = 127;
    tick_with_input();
    // Zero in the table is the release. A style select reports it like the press, which gives the
    // second, equal notice.
    table[1] = 0;
    tick_with_input();
    EXPECT_EQ(notices, (std::vector<std::pair<int16_t, int16_t>>{{kNotifySelectStyle, 18}, {kNotifySelectStyle, 18}}))
        << "press and release";
    keys_[39] = 100;
    s.currentPattern = 0;
    tick_with_input();
    EXPECT_EQ(s.currentPattern, 2) << "stopped: the pattern control sets the pattern";
    // Set back to 0 so that a release acting like the press would show as 2.
    s.currentPattern = 0;
    keys_[39] = 0;
    tick_with_input();
    EXPECT_EQ(s.currentPattern, 0) << "a release does nothing";
    arrangement_table.heads[18] = saved;
    current_arrangement = saved_current;
}

}  // namespace style_tick_test
