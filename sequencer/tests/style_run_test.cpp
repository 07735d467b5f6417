// A style plays on the virtual clock against chords held on the input: the pattern, written
// in C, follows C major and then F major from the chord grid step after the change.

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/engine_steps.h"
#include "sequencer/style/style_panel.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/style/style_tick.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/tests/style_run_support.h"
#include "sequencer/thru_block.h"
#include "sequencer/transport.h"
#include "song/model/arrangements.h"
#include "shell/start/shell_state.h"
#include "song/model/records.h"

namespace style_run_test {

using namespace seq_test;

using namespace style_run_support;

class StyleRun : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        reset_style_state();
        midi_send_function.store(capture);
        glbtm->prerollMs = 0;
        // The style: one voice whose pattern of 768 ticks plays C at 0 and 384; its track
        // asks for its notes to be mapped to the chord (byte 66).
        source_ = make_track(0);
        source_.port = 1;
        source_.channel = 0;
        source_.end_program = 0x01;
        source_.edit_slot = 0;
        source_.setting_48 = 127;
        pattern_ = make_part(source_, 0, 768, pack({{0, 0x90, 60, 100, 96}, {384, 0x90, 60, 100, 96}}));
        style_.link({&source_, &pattern_});
        arrangement_table.heads[17] = &style_.head;
        style_track_ = make_track(0, kTrackClassStylePlayer);
        song_.link({&style_track_});
        ASSERT_NE(add_style_voice(&style_track_, 0), nullptr);
        arrangement_table.heads[0] = &song_.head;
        current_arrangement = 0;
        switch_style_on(17);
        heard().clear();
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        TM(3, 0);   // the locate lets the style players go
        run_ms(2);
        current_arrangement = -1;
        TM(3, 0);
        run_ms(2);
        arrangement_table.heads[0] = nullptr;
        arrangement_table.heads[17] = nullptr;
        std::memset(input_key_table, 0, 128);
        reset_style_state();
        StartedTest::TearDown();
    }
    Arrangement style_, song_;
    TrackRecord source_{}, pattern_{}, style_track_{};
};

TEST_F(StyleRun, NotesMoveToTheNewChordAtTheNextGridStep)
{
    TM(3, 0);
    run_ms(2);
    hold_keys({48, 52, 55});   // C major
    TM(2);
    run_ms(1300);         // about 1000 ticks at 120 bpm
    hold_keys({45, 48, 53});   // F major, A lowest
    run_ms(1400);
    TM(1);
    ASSERT_GE(heard().size(), 6u);
    bool after = false;
    for (const Heard& h : heard()) {
        if (h.position < 1530) {
            EXPECT_EQ(h.note, 60) << "C major until the grid step, at " << h.position;
        } else {
            EXPECT_EQ(h.note, 65) << "F major from 1536 on, at " << h.position;
            after = true;
        }
    }
    EXPECT_TRUE(after);
    EXPECT_EQ(chord_state.appliedRootPc, 5);
}

// The panel changes the style while the players run: the voice goes over to the other style's
// pattern at the bar line, and switched off, it ends with its pattern.
TEST_F(StyleRun, ThePanelSwitchesStylesOnTheBarAndEndsThePlayers)
{
    TrackRecord other = make_track(0);
    other.port = 1;
    other.channel = 0;
    other.end_program = 0x01;
    other.edit_slot = 0;
    other.setting_48 = 127;
    TrackRecord other_pattern = make_part(other, 0, 768, pack({{0, 0x90, 67, 100, 96}, {384, 0x90, 67, 100, 96}}));
    Arrangement second;
    second.link({&other, &other_pattern});
    arrangement_table.heads[18] = &second.head;
    // The players let go of the second style before it goes, whichever way the test ends.
    struct Release {
        std::function<void(uint32_t)> run;
        ~Release()
        {
            TM(1);
            run(5);
            style_state.styleSlot = 17;
            TM(3, 0);
            run(2);
            arrangement_table.heads[18] = nullptr;
        }
    } release{[this](uint32_t ms) { run_ms(ms); }};
    style_state.switchTiming = 1;
    TM(3, 0);
    run_ms(2);
    hold_keys({48, 52, 55});   // C major: both patterns keep their notes
    TM(2);
    run_ms(900);          // about 700 ticks
    ASSERT_TRUE(style_panel_select_style(18));
    run_ms(1500);
    style_panel_enable(false);
    EXPECT_EQ(style_state.enabled, 0);
    const size_t heard_at_end = heard().size();
    run_ms(1500);
    TM(1);
    ASSERT_GE(heard_at_end, 5u);
    bool moved = false;
    for (size_t i = 0; i < heard_at_end; ++i) {
        const Heard& h = heard()[i];
        if (h.position < 1530) {
            EXPECT_EQ(h.note, 60) << "the first style until the bar line, at " << h.position;
        } else {
            EXPECT_EQ(h.note, 67) << "the second style from the bar on, at " << h.position;
            moved = true;
        }
    }
    EXPECT_TRUE(moved);
    EXPECT_LE(heard().size(), heard_at_end + 2) << "switched off, the voice ends with its pattern";
}

}  // namespace style_run_test
