/*
 * Drives the info line of the graphic tempo window through wheel steps on its cells. The fixture
 * opens the window and adds a tempo of 100 bpm at 1536 and a time marker at 3072, with nothing
 * selected. A test selects events, then either refreshes the texts and reads the captions or calls
 * wheel_on, which places the scripted pointer and hands the click to the info line. Results are
 * read from the working list, the undo texts and the installed map. Signature labels are checked
 * separately, by calling their text and box functions directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "editors/tempo/mastertrack_info.h"
#include "editors/tests/mastertrack_window_fixture.h"
#include "platform/base/clock.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/windows/window.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"

namespace arrtest {
namespace {

class MastertrackInfoTest : public MastertrackWindowsTest {
protected:
    void SetUp() override
    {
        MastertrackWindowsTest::SetUp();
        open_graphic();
        // A failed assertion inside open_graphic ends only that function, so SetUp has to stop
        // here itself.
        if (HasFatalFailure()) return;
        // A step is begun before and after the additions, which keeps them out of the step a test
        // later undoes: undoing a move returns the tempo to 1536 and does not remove it.
        mastertrack_begin_step(st());
        tempo = mastertrack_add_event(st(), 1536, kMtTempo, 100000, nullptr);
        marker = mastertrack_add_event(st(), 3072, kMtTimeMarker, 0, "cue");
        mastertrack_begin_step(st());
        mastertrack_deselect_all(st(), 0);
    }
    void TearDown() override
    {
        // The button code and click state are globals that would otherwise carry over into the
        // next test.
        mouse_button_code = 0;
        set_click_state(ClickState::Undecided);
        pw::script_clear();
        MastertrackWindowsTest::TearDown();
    }
    MastertrackState* st() { return &mastertrack_state; }
    MastertrackInfoLine* line() { return &mastertrack_graphic.info; }
    // A wheel step up at the middle of the cell, as the entry reads it.
    bool wheel_on(InfoCell cell)
    {
        const ClassicRect& r = line()->values[cell].rect;
        const int16_t x = int16_t(r.left + 10), y = int16_t((r.top + r.bottom) / 2);
        // The move is scheduled 2 ms ahead and the pump then runs until idle, so the pointer is
        // over the cell before the click is handled.
        pw::script_move(plat::clock_ms() + 2, pw::client_to_screen(window->window, pw::Point{x, y}));
        if (!pw::pump_until_idle()) return false;
        // The wheel step travels in the global button code and not in the mouse record, so it is
        // set just before the click and cleared after it.
        mouse_button_code = int16_t(2 | kWheelButton);
        set_click_state(ClickState::Single);
        const MastertrackMouse m{x, y, 1, 0, 1, kToolSelect};
        push_and_draw_to(window);
        const bool took = info_line_click(line(), m);
        pop_draw_target();
        mouse_button_code = 0;
        return took;
    }
    std::string value_text() { return line()->values[kInfoValue].caption; }
    // These point into the working list. Tests that move an event look it up again afterwards
    // instead of relying on the saved pointer.
    EventNode* tempo = nullptr;
    EventNode* marker = nullptr;
};

TEST_F(MastertrackInfoTest, SeveralSelectedShowNoValueAndTheirCellsDoNothing)
{
    mastertrack_select(st(), tempo);
    info_line_texts(line());
    EXPECT_EQ(line()->labels[kInfoValue].caption, "Tempo");
    EXPECT_EQ(value_text(), "100.000");
    // Adds the tempo at 0 to the selection, so two events are now selected.
    mastertrack_select(st(), mastertrack_first(st()->copy.list, kMtTempo));
    info_line_texts(line());
    EXPECT_EQ(value_text(), "===.===");
    EXPECT_EQ(line()->labels[kInfoValue].caption, "");
    // The click still counts as handled, though neither the value nor the undo texts change.
    EXPECT_TRUE(wheel_on(kInfoValue));
    EXPECT_EQ(mastertrack_event_value(tempo), 100000);
    EXPECT_TRUE(undo_texts.empty());
    mastertrack_deselect_all(st(), 0);
    info_line_texts(line());
    EXPECT_EQ(mastertrack_selected_event(st()), nullptr);
    EXPECT_EQ(value_text(), "===.===");
}

TEST_F(MastertrackInfoTest, ATempoValueStepsInPlaceAndItsTimeCellIsInert)
{
    mastertrack_select(st(), tempo);
    EXPECT_TRUE(wheel_on(kInfoValue));
    // One wheel step adds 1000, which is one beat per minute.
    EXPECT_EQ(mastertrack_event_value(tempo), 101000);
    EXPECT_EQ(undo_texts, (std::vector<std::string>{"Undo Value"}));
    toolbar_set_time_format(&mastertrack_graphic.tools, 1);
    const int32_t position = tempo->position;
    // Even with time format 1, which opens this cell for a time marker, a tempo stays where it is
    // and no second undo text appears.
    EXPECT_TRUE(wheel_on(kInfoTime));
    EXPECT_EQ(tempo->position, position);
    EXPECT_EQ(undo_texts.size(), 1u);
}

TEST_F(MastertrackInfoTest, ATimeMarkersTimeOpensOnlyInTheSmpteFormat)
{
    mastertrack_select(st(), marker);
    const int32_t time = mt_time(marker);
    toolbar_set_time_format(&mastertrack_graphic.tools, 0);
    // With format 0 the step is ignored, so the undo text found further down comes from the second
    // step alone.
    wheel_on(kInfoTime);
    EXPECT_EQ(mt_time(marker), time);
    toolbar_set_time_format(&mastertrack_graphic.tools, 1);
    wheel_on(kInfoTime);
    EventNode* moved = mastertrack_first(st()->copy.list, kMtTimeMarker);
    EXPECT_GT(mt_time(moved), time);
    EXPECT_EQ(undo_texts, (std::vector<std::string>{"Undo Value"}));
    // A marker has no value to enter.
    undo_texts.clear();
    // The undo texts were emptied first, so finding none shows that this cell started no step.
    wheel_on(kInfoValue);
    EXPECT_TRUE(undo_texts.empty());
}

TEST_F(MastertrackInfoTest, APositionEntryMovesTheEventOnEveryChangeAndOneUndoTakesItBack)
{
    mastertrack_select(st(), tempo);
    EXPECT_TRUE(wheel_on(kInfoPosition));
    EventNode* moved = mastertrack_selected_event(st());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->position, 3072);  // a bar later
    EXPECT_EQ(undo_texts, (std::vector<std::string>{"Undo Value"}));
    // The installed map has followed the move already; the undo below must change it back as well.
    EXPECT_EQ(map_tempo_positions(), (std::vector<int32_t>{0, 3072}));
    mastertrack_command(st(), 1);
    EXPECT_EQ(map_tempo_positions(), (std::vector<int32_t>{0, 1536}));
}

TEST_F(MastertrackInfoTest, SignatureLabelsDropLeadingZerosAndAreCentredInTheirBox)
{
    push_and_draw_to(window);
    mastertrack_select_small_font();
    // The high byte is the upper number and the low byte the lower one: 0x0C08 gives 12 and 8,
    // 0x0510 gives 5 and 16.
    const struct { int32_t value; const char* text; } cases[] = {{0x0404, "4/4"}, {0x0304, "3/4"}, {0x0C08, "12/8"}, {0x0510, "5/16"}};
    for (const auto& [value, text] : cases) {
        char out[16];
        int16_t height = 0;
        signature_text(value, out, &height);
        EXPECT_STREQ(out, text);
        EXPECT_GT(height, 0);
    }
    pop_draw_target();
    // An 18-pixel lane from 100, a label 11 high: the box is 19 wide, 3 right of the event.
    const ClassicRect box = signature_box({0, 100, 500, 118}, {40, 100, 70, 118}, 11);
    EXPECT_EQ(box.left, 43);
    EXPECT_EQ(box.right - box.left, 19);
    // The 7 spare pixels halve to 3 in integer division, and 2 more are added, so the box runs
    // from 105 to 116.
    EXPECT_EQ(box.top, 100 + (18 - 11) / 2 + 2);
    EXPECT_EQ(box.bottom - box.top, 11);
}

}  // namespace
}  // namespace arrtest
