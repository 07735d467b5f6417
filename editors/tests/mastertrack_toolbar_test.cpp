/*
 * Works the toolbar of the tempo-track window through its popups, snap settings, readouts and
 * toggle cells, and checks the effect on the working copy, the window's layout and the stored
 * settings. Functions that need an answer from the user ask through hooks in a shared link, which
 * the tests replace with lambdas and the fixture resets before and after a test. In the function
 * menu entry 0 loads, 1 saves, 2 repeats, 4 thins out and 6 opens the fit. Tests that watch undo
 * begin a step after their setup, so that the setup cannot be undone with it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include "editors/tempo/mastertrack_toolbar.h"
#include "editors/tests/mastertrack_window_fixture.h"
#include "platform/base/files.h"
#include "platform/win/tests/fixture.h"
#include "shell/drawing/drawing_context.h"

namespace arrtest {
namespace {

class MastertrackToolbarTest : public MastertrackWindowsTest {
protected:
    void SetUp() override
    {
        MastertrackWindowsTest::SetUp();
        reset_mastertrack_toolbar_link();
        open_graphic();
        // A failed ASSERT in open_graphic() returns from that function alone, so SetUp has to stop
        // here itself; there may be no window to draw to.
        if (HasFatalFailure()) return;
        push_and_draw_to(window);
        // Set after the push, so that TearDown pops a draw target only if one was pushed.
        drawing = true;
    }
    void TearDown() override
    {
        // The target belongs to the window, so it is popped before the base class closes the
        // windows.
        if (drawing) pop_draw_target();
        reset_mastertrack_toolbar_link();
        MastertrackWindowsTest::TearDown();
    }
    MastertrackToolbar* t() { return &mastertrack_graphic.tools; }
    MastertrackState* st() { return &mastertrack_state; }
    std::vector<int32_t> tempo_positions()
    {
        std::vector<int32_t> out;
        for (EventNode* n = mastertrack_first(st()->copy.list, kMtTempo); n != nullptr; n = mastertrack_next(n, kMtTempo))
            out.push_back(n->position);
        return out;
    }
    // The first character of an entry is its state: '(' for not available, '!' for checked, a
    // space for neither.
    char status(int16_t entry) { return t()->functions.entries[size_t(entry)][0]; }
    bool drawing = false;
};

TEST_F(MastertrackToolbarTest, SnapStepsKeepTheirVariantAndTheBarSettingFollowsTheSignature)
{
    set_snap_index(t(), 16);  // straight quarter
    toggle_snap_triplet(t());
    // Neighbouring indexes are variants of one note length: 15 is the triplet, 16 the straight and
    // 17 the dotted quarter. Toggling a variant a second time returns to the straight one.
    EXPECT_EQ(t()->snap[0].index, 15);
    EXPECT_EQ(t()->snap[1].index, 15);  // both buttons
    toggle_snap_triplet(t());
    EXPECT_EQ(t()->snap[0].index, 16);
    toggle_snap_dotted(t());
    EXPECT_EQ(t()->snap[0].index, 17);
    toggle_snap_dotted(t());
    EXPECT_EQ(t()->snap[0].index, 16);
    set_snap_group(t(), 10);  // the sixteenths, still straight
    EXPECT_EQ(t()->snap[0].index, 10);
    EXPECT_EQ(snap_length_at(t(), 0), 96);
    // Snap setting 22 is one bar of the signature in force: 1152 ticks in 3/4.
    mastertrack_begin_step(st());
    mastertrack_add_event(st(), 3072, kMtSignature, 0x0304, nullptr);
    set_snap_index(t(), 22);
    // 1000 lies before the new signature, so four quarters of 384 still apply; at 5000 the bar is
    // 3 * 384 = 1152.
    EXPECT_EQ(snap_length_at(t(), 1000), 1536);
    EXPECT_EQ(snap_length_at(t(), 5000), 1152);
    // The lanes' grid is the toolbar's.
    EXPECT_EQ(mastertrack_graphic.tempo.grid_step(&mastertrack_graphic.tempo, 5000), 1152);
    set_snap_index(t(), 16);
    // Positions go to the nearest grid point, and a tie goes up: 576 is halfway between 384 and
    // 768 and becomes 768, while 575 becomes 384.
    const struct { int32_t position, snapped; } cases[] = {{700, 768}, {500, 384}, {576, 768}, {575, 384}, {0, 0}};
    for (const auto& [position, snapped] : cases) EXPECT_EQ(snap_position(t(), position), snapped) << position;
}

TEST_F(MastertrackToolbarTest, ReadoutsAreRewrittenOnlyWhenWhatTheyShowChanged)
{
    toolbar_show_readouts(t(), 1536, 120000);
    char bars[kPositionTextBytes], shorter[kShortTextBytes];
    // The expected text comes from the same formatter that the song uses for positions, so the
    // test does not fix its layout.
    position_text(0, 1536, bars, shorter, false);
    EXPECT_EQ(t()->readout_text[1], bars);
    EXPECT_EQ(t()->readout_text[2], "120.000");
    // The \"x\" stands for text the toolbar would not write itself; if it survives the next call,
    // that field was not rewritten.
    t()->readout_text[0] = t()->readout_text[1] = t()->readout_text[2] = "x";
    toolbar_show_readouts(t(), 1536, 120000);  // the pointer did not move
    EXPECT_EQ(t()->readout_text[0], "x");
    EXPECT_EQ(t()->readout_text[1], "x");
    EXPECT_EQ(t()->readout_text[2], "x");
    // -1 means no tempo to show. It blanks the tempo field alone, as the position is unchanged.
    toolbar_show_readouts(t(), 1536, -1);
    EXPECT_EQ(t()->readout_text[1], "x");
    EXPECT_EQ(t()->readout_text[2], "");
    // Without a position the fields 0 and 1 go blank as well.
    toolbar_show_readouts(t(), -1, -1);
    EXPECT_EQ(t()->readout_text[1], "");
    EXPECT_EQ(t()->readout_text[0], "");
}

TEST_F(MastertrackToolbarTest, TheGridTolerancePopupMarksItsChoiceAndShowsItAsTheCaption)
{
    toolbar_set_grid(t(), 3);
    EXPECT_EQ(grid_tolerance(t()), 3);
    mastertrack_popup_select(&t()->grid, 10);
    // The tolerance is not the entry number: entry 10 stands for 64 percent.
    EXPECT_EQ(grid_tolerance(t()), 64);
    EXPECT_EQ(t()->grid.caption, "64%");
    int checked = 0;
    // Counting over the whole list also finds a mark left behind by the earlier setting of 3.
    for (const std::string& e : t()->grid.entries) checked += e[0] == '!' ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(t()->grid.entries[10][0], '!');
}

TEST_F(MastertrackToolbarTest, FunctionEntriesFromEightOnChangeNothingAndTheMarksFollowTheCopy)
{
    mastertrack_begin_step(st());
    EventNode* a = mastertrack_add_event(st(), 1536, kMtTempo, 100000, nullptr);
    mastertrack_add_event(st(), 3072, kMtTempo, 90000, nullptr);
    // Commits the added tempos, so that the undo checks in the loop start with nothing to undo.
    mastertrack_begin_step(st());
    mastertrack_deselect_all(st(), 0);
    const std::vector<int32_t> before = tempo_positions();
    for (int16_t entry = 8; entry <= 18; ++entry) {
        // Cleared on each pass, so that a change is blamed on the entry that made it.
        st()->modified = 0;
        mastertrack_popup_select(&t()->functions, entry);
        EXPECT_EQ(tempo_positions(), before) << entry;
        EXPECT_EQ(st()->modified, 0) << entry;
        EXPECT_FALSE(mastertrack_has_undo(st())) << entry;
    }
    toolbar_function_marks(t());
    EXPECT_EQ(status(6), '(');  // no selected tempo
    EXPECT_EQ(status(8), ' ');
    EXPECT_EQ(status(11), '(');  // three tempi and no time marker
    mastertrack_select(st(), a);
    toolbar_function_marks(t());
    // The tempo at 3072 follows the selected one, so the fit has a range to work on.
    EXPECT_EQ(status(6), ' ');
    mastertrack_select(st(), mastertrack_last(st()->copy.list, kMtTempo));
    mastertrack_deselect(st(), a);
    toolbar_function_marks(t());
    EXPECT_EQ(status(6), '(');  // the last selected has no tempo after it
}

TEST_F(MastertrackToolbarTest, ThinOutSmoothRepeatAndFitRunFromTheMenuAndACancelledDialogChangesNothing)
{
    mastertrack_begin_step(st());
    for (int32_t p : {1000, 1096, 1192, 1384}) mastertrack_add_event(st(), p, kMtTempo, 100000 + p, nullptr);
    mastertrack_select_all(st(), kMtTempo);
    mastertrack_popup_select(&t()->functions, 4);
    // Measured from the last kept event, 1096 is too close to 1000, while 1192 is 192 after it and
    // stays.
    EXPECT_EQ(tempo_positions(), (std::vector<int32_t>{0, 1000, 1192, 1384}));
    mastertrack_command(st(), 1);  // undo takes the thinning back
    EXPECT_EQ(tempo_positions(), (std::vector<int32_t>{0, 1000, 1096, 1192, 1384}));
    // A cancelled repeat, or locators the wrong way round, repeat nothing.
    static int16_t count;
    // The hook captures nothing and reads a static, so the test can change the answer between
    // calls. A count of 0 acts as the cancelled dialog.
    mastertrack_toolbar_link.repeat_count = [] { return count; };
    live_transport_block().left = 0;
    live_transport_block().right = 1536;
    live_transport_block().songPosition = 3072;
    count = 0;
    mastertrack_popup_select(&t()->functions, 2);
    EXPECT_EQ(tempo_positions().size(), 5u);
    count = 1;
    // The song position is where the copies go. At 1000 it lies before the right locator at 1536,
    // inside the range to be copied, and nothing is repeated.
    live_transport_block().songPosition = 1000;
    mastertrack_popup_select(&t()->functions, 2);
    EXPECT_EQ(tempo_positions().size(), 5u);
    live_transport_block().songPosition = 3072;
    mastertrack_popup_select(&t()->functions, 2);
    // The five tempos from 0 up to 1536 are copied once, moved by 3072: 1384 becomes 4456.
    EXPECT_EQ(tempo_positions(), (std::vector<int32_t>{0, 1000, 1096, 1192, 1384, 3072, 4072, 4168, 4264, 4456}));
    // The fit runs on the toolbar's time format.
    static int16_t format = -1;
    mastertrack_toolbar_link.fit_dialog = [](MastertrackState*, int16_t f) { format = f; };
    toolbar_set_time_format(t(), 2);
    mastertrack_popup_select(&t()->functions, 6);
    EXPECT_EQ(format, 2);
    // A cancelled load changes nothing.
    mastertrack_toolbar_link.choose_load = [](char*) { return false; };
    mastertrack_popup_select(&t()->functions, 0);
    EXPECT_EQ(tempo_positions().size(), 10u);
}

// Save writes the working copy's tempi; a load gives them back, and a damaged file is told and
// leaves the working copy as it was.
TEST_F(MastertrackToolbarTest, SaveAndLoadFromTheMenuRoundTripTheTempiAndADamagedFileChangesNothing)
{
    // Static, so that the hook below can read it without a capture.
    static std::string path;
    path = plat::fs::temp_folder() + "mastertrack_toolbar_test.mtk";
    mastertrack_toolbar_link.choose_save = [](char* out) { return std::snprintf(out, 260, "%s", path.c_str()) > 0; };
    // Loading asks for a file through a hook of the same form, so sharing one makes both use the
    // same path.
    mastertrack_toolbar_link.choose_load = mastertrack_toolbar_link.choose_save;
    mastertrack_begin_step(st());
    mastertrack_add_event(st(), 1536, kMtTempo, 90000, nullptr);
    mastertrack_begin_step(st());
    mastertrack_popup_select(&t()->functions, 1);
    mastertrack_begin_step(st());
    mastertrack_add_event(st(), 3072, kMtTempo, 60000, nullptr);
    mastertrack_begin_step(st());
    ASSERT_EQ(tempo_positions(), (std::vector<int32_t>{0, 1536, 3072}));
    mastertrack_popup_select(&t()->functions, 0);
    // The tempo at 3072 was added after saving, so its absence shows that the load replaced the
    // tempos instead of merging them.
    EXPECT_EQ(tempo_positions(), (std::vector<int32_t>{0, 1536}));
    EXPECT_EQ(mastertrack_event_value(mastertrack_last(st()->copy.list, kMtTempo)), 90000);
    EXPECT_TRUE(warnings.empty());
    // Truncating drops the saved contents; the file then holds just the four bytes written below
    // and no tempos.
    const int fd = plat::fs::crt_open(path, plat::fs::CrtWriteOnly | plat::fs::CrtTruncate | plat::fs::CrtBinary);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat::fs::crt_write(fd, "MTK1", 4), 4);
    plat::fs::crt_close(fd);
    mastertrack_begin_step(st());
    mastertrack_add_event(st(), 4608, kMtTempo, 70000, nullptr);
    mastertrack_begin_step(st());
    mastertrack_popup_select(&t()->functions, 0);
    EXPECT_EQ(tempo_positions(), (std::vector<int32_t>{0, 1536, 4608}));
    // The list was empty after the good load, so this one warning belongs to the damaged file.
    EXPECT_EQ(warnings.size(), 1u);
    plat::fs::crt_unlink(path);
}

TEST_F(MastertrackToolbarTest, ToggleCellsSwitchTheirPartsAndCloseKeepsTheirStates)
{
    MastertrackGraphicWindow& g = mastertrack_graphic;
    ASSERT_NE(g.info_line.bottom, g.info_line.top);
    cell_set_state(&t()->toggles[kToggleInfoLine], 0);
    // A hidden part keeps its rectangle but has no height, so bottom equals top.
    EXPECT_EQ(g.info_line.bottom, g.info_line.top);
    cell_set_state(&t()->toggles[kToggleInfoLine], 1);
    EXPECT_GT(g.info_line.bottom, g.info_line.top);
    cell_set_state(&t()->toggles[kToggleTimeLinear], 1);
    EXPECT_EQ(g.axis.time_linear, 1);
    // Hiding the markers proves something only if the working copy has marker records.
    ASSERT_NE(mastertrack_state.copy.marker_a, nullptr);
    cell_set_state(&t()->toggles[kToggleMarkers], 0);
    EXPECT_EQ(g.show_markers, 0);
    EXPECT_EQ(g.position_markers.flags & 4, 0);
    EXPECT_EQ(g.position_markers.rect.bottom, g.position_markers.rect.top);
    // Closing keeps the toggles in the settings.
    pop_draw_target();
    // The target is popped while its window still exists, and clearing the flag keeps TearDown
    // from popping a second time.
    drawing = false;
    close_document_window(window, kCloseClose);
    // The window is gone after closing, so the pointer must not be used again.
    window = nullptr;
    EXPECT_EQ(mastertrack_settings.time_linear, 1);
    EXPECT_EQ(mastertrack_settings.marker_lanes, 0);
}

}  // namespace
}  // namespace arrtest
