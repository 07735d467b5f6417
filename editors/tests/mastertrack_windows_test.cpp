/*
 * Drives the two forms of the tempo and signature editor through their global records: the graphic
 * one, opened with a second argument of 1, and the list, opened with 0. Both work on one shared
 * copy in mastertrack_state, which lives until the last open form closes. Tests begin a step
 * before they add or insert events, then read the result back from the tempo map, the list cells
 * or the screen. Screen checks first pump the message queue until it is idle, so that painting has
 * finished. Positions are in ticks, with 1536 to a bar here, and tempos in thousandths of a beat
 * per minute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "editors/tempo/mastertrack_list.h"
#include "editors/tempo/mastertrack_window.h"
#include "editors/tests/mastertrack_window_fixture.h"
#include "platform/base/clock.h"
#include "platform/win/host/headless.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/windows/window.h"
#include "sequencer/transport.h"
#include "shell/start/pending_services.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/master_track.h"
#include "song/time/bar_position.h"

namespace arrtest {
namespace {

TEST_F(MastertrackWindowsTest, BothFormsShareTheCopyAndTheLastCloseCommitsUnlessOneDiscarded)
{
    // The first form closes in a different way each round, the second always with kCloseClose, so
    // a different result can come only from the first close.
    for (const int16_t first_close : {kCloseClose, kCloseAsk}) {
        ChildWindow* graphic = mastertrack_open_window(0, 1);
        ChildWindow* list = mastertrack_open_window(0, 0);
        ASSERT_TRUE(graphic != nullptr && list != nullptr);
        EXPECT_EQ(mastertrack_open_window(0, 1), graphic);  // brought to the front, not opened twice
        EXPECT_EQ(mastertrack_state.open_windows, 2);
        mastertrack_begin_step(&mastertrack_state);
        // 3072 is two bars of 1536 ticks, the start of bar 3.
        ASSERT_NE(mastertrack_list_insert(&mastertrack_list, 3072), nullptr);
        EXPECT_EQ(map_tempo_positions(), (std::vector<int32_t>{0, 3072}));  // the map follows at once
        close_document_window(graphic, first_close);
        EXPECT_NE(mastertrack_state.copy.list, nullptr) << "one form still open";
        close_document_window(list, kCloseClose);
        EXPECT_EQ(mastertrack_state.copy.list, nullptr);
        EXPECT_EQ(mastertrack_state.open_windows, 0);
        // After kCloseClose the inserted tempo stays. After kCloseAsk the map is back to the tempo
        // at 0, although the second form closed with kCloseClose: one discard outweighs the later
        // close.
        EXPECT_EQ(map_tempo_positions(), first_close == kCloseClose ? (std::vector<int32_t>{0, 3072}) : std::vector<int32_t>{0})
            << first_close;
        EXPECT_EQ(slots_in_use(), 0);
        if (first_close == kCloseClose) {
            // Undo the commit for the discard round: a fresh map.
            free_tempo_map(0);
            // The entry is cleared between the free and the create, so the table holds no pointer
            // to the freed map.
            arrangement_table.tempo_maps[0] = nullptr;
            create_tempo_map(0);
        }
    }
}

TEST_F(MastertrackWindowsTest, ASongWithoutSettingsOpensTheDefaultView)
{
    ASSERT_NE(mastertrack_open_window(0, 1), nullptr);
    const MastertrackGraphicWindow& g = mastertrack_graphic;
    EXPECT_EQ(g.axis.zoom, 8);
    EXPECT_EQ(g.values.zoom, 4);
    // Bit 4 must be set in the flags of all four lanes; a failure prints the lane's type.
    for (const MastertrackLane* lane : {&g.signature, &g.position_markers, &g.tempo, &g.time_markers})
        EXPECT_NE(lane->flags & 4, 0) << int(lane->type);
    EXPECT_GT(g.info_line.bottom, g.info_line.top);
    EXPECT_GT(g.time_ruler.bottom, g.time_ruler.top);
    // The lanes stack below each other, the tempo lane between the marker lanes.
    EXPECT_LT(g.signature.rect.top, g.position_markers.rect.top);
    EXPECT_LE(g.position_markers.rect.bottom, g.tempo.rect.top);
    EXPECT_LE(g.tempo.rect.bottom, g.time_markers.rect.top);
    // Right edges are inclusive: the strip's last pixel column lies directly left of the tempo
    // lane's first.
    EXPECT_EQ(g.strip.rect.right + 1, g.tempo.rect.left);
    close_document_window(mastertrack_graphic.window, kCloseClose);
    EXPECT_TRUE(mastertrack_settings_valid(mastertrack_settings));
    // The settings left after the close carry the zoom the axis had on opening.
    EXPECT_EQ(mastertrack_settings.zoom, 8);
}

TEST_F(MastertrackWindowsTest, TheListShowsTemposAndSignaturesAndNothingWithBothFiltersOff)
{
    ASSERT_NE(mastertrack_open_window(0, 0), nullptr);
    MastertrackListWindow* l = &mastertrack_list;
    mastertrack_begin_step(&mastertrack_state);
    mastertrack_add_event(&mastertrack_state, 1536, kMtPositionMarker, 0, "verse");
    // Insert type 1 makes the next insert a signature; the first test inserts a tempo without
    // setting it.
    l->insert_type = 1;
    mastertrack_list_insert(l, 6200);  // a signature snaps to bar 5
    // The tempo and the signature at 0 plus the inserted signature make three rows; the position
    // marker added at 1536 gets none.
    EXPECT_EQ(mastertrack_list_rows(l), 3);
    char cells[4][32];
    const std::vector<std::vector<std::string>> want{{"Tempo", "120.000"}, {"Signature", "04/04"}, {"Signature", "04/04"}};
    for (int32_t row = 0; row < 3; ++row) {
        mastertrack_list_cells(l, row, cells);
        EXPECT_EQ((std::vector<std::string>{cells[2], cells[3]}), want[size_t(row)]) << row;
    }
    // Row 2 is the inserted signature. Its position cell must read like 6144, which is 4 * 1536,
    // and not like the 6200 asked for.
    mastertrack_list_cells(l, 2, cells);
    char bars[kPositionTextBytes], shorter[kShortTextBytes];
    position_text(0, 6144, bars, shorter, false);
    EXPECT_STREQ(cells[0], bars);
    // Row 3 is one past the last row: the call still fills the cells, with a placeholder as the
    // value.
    mastertrack_list_cells(l, 3, cells);
    EXPECT_STREQ(cells[3], "===.===");
    ASSERT_TRUE(pw::pump_until_idle());
    const plat::win::Point origin = plat::win::client_to_screen(l->window->window, {0, 0});
    // The content's right and bottom are inclusive and the grabbed area's are not, hence the + 1
    // on both.
    wintest::expect_golden({origin.x, origin.y, origin.x + l->content.right + 1, origin.y + l->content.bottom + 1},
                           "mastertrack_list_rows.png");
    // Choice 6 takes away the one tempo row (3 to 2), choice 7 then the two signature rows (2 to
    // 0).
    mastertrack_list_view_choice(l, 6);
    EXPECT_EQ(mastertrack_list_rows(l), 2);
    mastertrack_list_view_choice(l, 7);
    EXPECT_EQ(mastertrack_list_rows(l), 0);
}

TEST_F(MastertrackWindowsTest, ListCellsEditInPlaceButNotTheFirstTemposPosition)
{
    ChildWindow* w = mastertrack_open_window(0, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    MastertrackListWindow* l = &mastertrack_list;
    mastertrack_begin_step(&mastertrack_state);
    EventNode* tempo = mastertrack_add_event(&mastertrack_state, 1536, kMtTempo, 100000, nullptr);
    mastertrack_begin_step(&mastertrack_state);
    ASSERT_TRUE(pw::pump_until_idle());
    // Row 0 is the tempo at 0, row 1 the one at 1536 (the signature filtered out).
    mastertrack_list_view_choice(l, 7);
    ASSERT_EQ(mastertrack_list_rows(l), 2);
    // Clicks a cell by its indexes. x is 7 pixels into the list plus the widths of the columns
    // before it; y skips one row height above row 0 and aims at the middle of the row, so row 1
    // lies two and a half row heights down.
    const auto click = [&](int column, int row, int button = 1) {
        int16_t x = int16_t(l->list.left + 3 + 4);
        for (int c = 0; c < column; ++c) x = int16_t(x + l->widths[c]);
        const int16_t y = int16_t(l->list.top + (row + 1) * kListRowHeight + kListRowHeight / 2);
        pw::script_click(plat::clock_ms() + 2, pw::client_to_screen(w->window, {x, y}), button);
        ASSERT_TRUE(pw::pump_until_idle());
    };
    // One click takes 1000 off the value: 100000 becomes 99000, one beat per minute less.
    click(3, 1);  // the primary button steps the tempo down
    EXPECT_EQ(mastertrack_event_value(tempo), 99000);
    click(0, 0);  // the tempo at 0 keeps its place
    EXPECT_EQ(map_tempo_positions(), (std::vector<int32_t>{0, 1536}));
    // Column 0 is the bar position: 1536 + 1536 = 3072.
    click(0, 1, 2);  // the secondary button: a bar later
    EXPECT_EQ(map_tempo_positions(), (std::vector<int32_t>{0, 3072}));
    l->time_format = 2;  // a time other than SMPTE is not entered
    click(1, 1, 2);
    EXPECT_EQ(map_tempo_positions(), (std::vector<int32_t>{0, 3072}));
}

TEST_F(MastertrackWindowsTest, NoArrangementOpensNothing)
{
    // Without a current arrangement the open returns null, gives one warning and leaves the window
    // count at 0.
    current_arrangement = -1;
    EXPECT_EQ(mastertrack_open_window(0, 1), nullptr);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(mastertrack_state.open_windows, 0);
}

TEST_F(MastertrackWindowsTest, TheGraphicFormShowsATempoDrawnAtBarFive)
{
    ChildWindow* w = mastertrack_open_window(0, 1);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    MastertrackGraphicWindow& g = mastertrack_graphic;
    mastertrack_begin_step(&mastertrack_state);
    mastertrack_add_event(&mastertrack_state, 4 * 1536, kMtTempo, 60000, nullptr);
    value_axis_set_start(&g.values, 40000);  // 210 bpm at the top: 60 inside the lane
    ASSERT_TRUE(pw::pump_until_idle());
    const plat::win::Point origin = plat::win::client_to_screen(w->window, {0, 0});
    const plat::win::Rect area{origin.x, origin.y, origin.x + g.content.right + 1, origin.y + g.content.bottom + 1};
    wintest::expect_golden(area, "mastertrack_tempo_at_bar_5.png");
    // The pointer over the tempo lane and off the window again: the toolbar's own repaints
    // (its hover read-out) leave the rest as the whole paint drew it.
    const auto hover_at = [&](plat::win::Point at) {
        // The move has to be handled before the tick is sent, and the tick's repaints have to
        // finish before anything is checked.
        plat::win::script_move(plat::clock_ms() + 1, at);
        ASSERT_TRUE(pw::pump_until_idle());
        send_window_event(w, kEventTick);
        ASSERT_TRUE(pw::pump_until_idle());
    };
    hover_at(plat::win::client_to_screen(w->window, {300, int16_t(g.tempo.rect.top + 20)}));
    EXPECT_GE(g.tools.shown_position, 0);
    // This point is in screen coordinates, unlike the one above, which is converted from the
    // window's. Off the window, the shown position goes back to -1.
    hover_at({1000, 700});
    EXPECT_EQ(g.tools.shown_position, -1);
    wintest::expect_golden(area, "mastertrack_tempo_at_bar_5.png");
}

// The song-position line follows the song position: where it was, the window shows again what
// lay under it.
TEST_F(MastertrackWindowsTest, TheSongPositionLineLeavesNothingBehindWhereItWas)
{
    ChildWindow* w = mastertrack_open_window(0, 1);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    MastertrackGraphicWindow& g = mastertrack_graphic;
    const int16_t x = mastertrack_position_to_x(&g.axis, 3072);
    const plat::win::Point top = plat::win::client_to_screen(w->window, {x, int16_t(g.tempo.rect.top)});
    // One pixel wide and as high as the tempo lane, at the x where the line will stand for
    // position 3072.
    const plat::win::Rect column{top.x, top.y, top.x + 1, top.y + (g.tempo.rect.bottom - g.tempo.rect.top)};
    // Reads the column from the screen into plain values. They are copied out before the bitmap is
    // deleted, because the surface belongs to it.
    const auto pixels = [&] {
        const plat::gfx::GdiId shot = plat::win::grab_screen(column);
        std::vector<uint32_t> out;
        const plat::gfx::Surface& s = *plat::gfx::bitmap_surface(shot);
        for (int y = 0; y < s.height(); ++y) out.push_back(s.rgb(0, y));
        plat::gfx::object_delete(shot);
        return out;
    };
    const std::vector<uint32_t> before = pixels();
    for (int32_t p : {3072, 6144}) {
        // The position is written straight into the transport block; the window takes it up on the
        // next tick event.
        live_transport_block().songPosition = p;
        send_window_event(w, kEventTick);
        ASSERT_TRUE(pw::pump_until_idle());
        EXPECT_EQ(g.line_x, mastertrack_position_to_x(&g.axis, p));
        // The line must really show in the column at 3072, or the comparison after the loop would
        // pass without anything having been drawn.
        if (p == 3072) EXPECT_NE(pixels(), before);
    }
    // The line now stands at 6144, so the column at 3072 must match the pixels taken before the
    // line came.
    EXPECT_EQ(pixels(), before);
}

}  // namespace
}  // namespace arrtest
