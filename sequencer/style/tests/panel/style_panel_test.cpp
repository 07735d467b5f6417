// The style panel on the headless desktop with the program's English texts: opened from the
// Panels menu's command, its items set the shared record, and a change the player makes or
// asks for through the notifier shows on the panel's next tick.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/base/paths.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "sequencer/style/style_file_commands.h"
#include "sequencer/style/style_panel.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "services/files.h"
#include "shell/commands/main_commands.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"

namespace style_panel_test {

namespace pw = plat::win;
using seq_test::Arrangement;
using seq_test::make_part;
using seq_test::make_track;

// Runs the style panel in a real frame window on a headless desktop and compares its controls with
// style_state. Clicks travel from a posted command through the panel into the record. Changes made
// by the player go the other way and reach the controls on a tick, provided a refresh was asked
// for. The fixture owns two small styles and lends them to the global arrangement table in slots
// 17 and 18; the last test builds a third in song memory and sends it through a file. TearDown
// takes back the table entries, windows and texts, which would otherwise outlive the fixture.
class StylePanel : public wintest::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        // The separator is added just when the folder lacks one, so both spellings of the folder
        // lead to the same program path.
        if (folder.back() != '\\') folder += '\\';
        set_program_file_name((folder + "lumisel").c_str());
        // A fatal failure here ends SetUp and the test body is skipped, but TearDown still runs
        // and must cope with a half-built fixture.
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        install_classic_layer(true);
        install_dialog_item_links();
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.width = 640;
        info.height = 480;
        frame_ = pw::create_window(info);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(pw::pump_until_idle());
        // The dialog runner and item state are shared between tests, so they start from fresh
        // values before a panel is opened.
        dialog_runner() = DialogRunner{};
        dialog_item_state() = DialogItemState{};
        reset_style_state();
        install_style_panel();
        // Two styles: slot 17 with three patterns on its first track, slot 18 with eight.
        for (int i = 0; i < 8; ++i) patterns_[i] = make_part(track_a_, i * 1536, 1536, nullptr);
        // Patterns lie end to end, each 1536 long, so pattern 2 starts at 3072. Their order in the
        // chain makes them patterns 0, 1 and 2.
        for (int i = 0; i < 3; ++i) patterns_b_[i] = make_part(track_b_, i * 1536, 1536, nullptr);
        chain(track_a_, patterns_, 8);
        chain(track_b_, patterns_b_, 3);
        eight_.link({&track_a_});
        three_.link({&track_b_});
        // The table holds bare pointers into this fixture. TearDown has to set both entries back
        // to null before the fixture is destroyed.
        arrangement_table.heads[17] = &three_.head;
        arrangement_table.heads[18] = &eight_.head;
    }
    void TearDown() override
    {
        // The panel goes first, while its window, the style record and the texts it uses still
        // exist.
        close_style_panel();
        arrangement_table.heads[17] = arrangement_table.heads[18] = nullptr;
        reset_style_state();
        install_classic_layer(false);
        pw::reset_desktop();
        forget_all_windows();
        mdi_client = {};
        release_language_texts();
        set_program_file_name(nullptr);
        DesktopTest::TearDown();
    }
    // Links the parts in array order behind the track. It needs at least one part, and it leaves
    // the last part's part_next untouched, so that must already be null for a walk along the chain
    // to end.
    static void chain(TrackRecord& track, TrackRecord* parts, int n)
    {
        track.part_next = &parts[0];
        for (int i = 0; i + 1 < n; ++i) parts[i].part_next = &parts[i + 1];
    }
    // A click on an item, as the control sends it.
    static void click(ChildWindow* panel, int16_t id)
    {
        // The command is posted, not sent, so the panel handles it during the pump below. The test
        // may look at the results only after that.
        pw::post_message(panel->window, pw::Msg::Command, uintptr_t(id), 0);
        ASSERT_TRUE(pw::pump_until_idle());
    }
    // The panel's tick, which redraws it when the player asked for that.
    static void tick(ChildWindow* panel)
    {
        send_window_event(panel, kEventTick);
        ASSERT_TRUE(pw::pump_until_idle());
    }

    pw::WinId frame_;
    TrackRecord track_a_ = make_track(0), track_b_ = make_track(0);
    TrackRecord patterns_[8]{}, patterns_b_[3]{};
    Arrangement eight_, three_;
};

TEST_F(StylePanel, OpensFromThePanelsMenuOnceAndShowsTheRecord)
{
    style_state.enabled = 1;
    style_state.styleSlot = 18;
    // No style is chosen through the panel here, so the count is written by hand to match the
    // eight parts in slot 18.
    style_state.patternCount = 8;
    style_state.currentPattern = 2;
    main_command(0, 226, frame_);
    ChildWindow* panel = style_panel_window();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(pw::window_text(item_window(panel, kStylePanelEnabled)), "Style player on");
    EXPECT_EQ(get_value(panel, kStylePanelEnabled), 1);
    EXPECT_EQ(get_number_item(panel, kStylePanelSlot), 18);
    EXPECT_EQ(get_number_item(panel, kStylePanelCount), 8);
    // Checks all pattern switches, not just the third, because exactly one of them may be lit.
    for (int16_t i = 0; i < kStylePanelPatterns; ++i)
        EXPECT_EQ(get_value(panel, int16_t(kStylePanelFirstPattern + i)), i == 2 ? 1 : 0) << i;
    main_command(0, 226, frame_);
    EXPECT_EQ(style_panel_window(), panel) << "a second open brings the same panel forward";
    close_style_panel();
    EXPECT_EQ(style_panel_window(), nullptr);
}

TEST_F(StylePanel, ItsItemsSetTheSharedRecord)
{
    ChildWindow* panel = open_style_panel();
    ASSERT_NE(panel, nullptr);
    // The switch toggles: the first click turns the player on, and the click at the end of this
    // test turns it off again.
    click(panel, kStylePanelEnabled);
    EXPECT_EQ(style_state.enabled, 1);
    EXPECT_EQ(get_value(panel, kStylePanelEnabled), 1);
    click(panel, kStylePanelCapture);
    EXPECT_EQ(style_state.captureOn, 1);

    // Choosing a style takes the number of its first track's parts as its patterns.
    ASSERT_TRUE(style_panel_select_style(18));
    EXPECT_EQ(style_state.styleSlot, 18);
    EXPECT_EQ(style_state.patternCount, 8);
    EXPECT_FALSE(style_panel_select_style(19)) << "an empty slot";
    EXPECT_FALSE(style_panel_select_style(3)) << "no style slot";
    // Both refused choices must leave the record as it was, with slot 18 still in use.
    EXPECT_EQ(style_state.styleSlot, 18);

    // While stopped a pattern switch is at once; the fill remembers the pattern to return to.
    style_state.switchTiming = 1;
    click(panel, int16_t(kStylePanelFirstPattern + 4));
    EXPECT_EQ(style_state.currentPattern, 4);
    EXPECT_EQ(get_value(panel, int16_t(kStylePanelFirstPattern + 4)), 1);
    // The fill is itself a pattern, number 6, so the current pattern moves there and 4 is kept in
    // fillReturn.
    click(panel, kStylePanelFill);
    EXPECT_EQ(style_state.currentPattern, kStyleFillPattern);
    EXPECT_EQ(style_state.fillReturn, 4);

    // Three patterns: the switches above them are off, and so is the fill.
    ASSERT_TRUE(style_panel_select_style(17));
    EXPECT_EQ(style_state.patternCount, 3);
    // The fill had left pattern 6 current, but the new style has patterns 0 to 2, so the choice
    // falls back to 0.
    EXPECT_EQ(style_state.currentPattern, 0) << "pattern 6 is beyond the new style";
    EXPECT_FALSE(style_panel_select_pattern(3));
    // The fill needs its own pattern 6 to exist and is refused with a count of 3, just like
    // pattern 3 above.
    EXPECT_FALSE(style_panel_fill());
    tick(panel);
    EXPECT_EQ(get_number_item(panel, kStylePanelSlot), 17);
    EXPECT_EQ(get_number_item(panel, kStylePanelCount), 3);
    // Tests both sides of the limit: with three patterns, index 2 is the last switch enabled and
    // index 3 the first one disabled.
    EXPECT_EQ(pw::is_enabled(item_window(panel, int16_t(kStylePanelFirstPattern + 2))), true);
    EXPECT_EQ(pw::is_enabled(item_window(panel, int16_t(kStylePanelFirstPattern + 3))), false);
    EXPECT_EQ(pw::is_enabled(item_window(panel, kStylePanelFill)), false);

    click(panel, kStylePanelEnabled);
    EXPECT_EQ(style_state.enabled, 0);
}

TEST_F(StylePanel, ThePlayersRequestsAndChangesShowOnTheNextTick)
{
    ChildWindow* panel = open_style_panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(style_state.notifyFn, &style_panel_notify);
    // The notifier: another style, then a pattern of it.
    style_state.notifyFn(kNotifySelectStyle, 18, 0, 0);
    // The order matters: pattern 5 exists only after slot 18 with its eight patterns has been
    // chosen.
    style_state.notifyFn(kNotifySelectPattern, 5, 0, 0);
    EXPECT_EQ(style_state.styleSlot, 18);
    EXPECT_EQ(style_state.currentPattern, 5);
    // The record changes at once but the control waits. Until the tick it shows the number before
    // the first style slot, its look when no style is chosen.
    EXPECT_EQ(get_number_item(panel, kStylePanelSlot), kFirstStyleSlot - 1) << "not before the tick";
    tick(panel);
    EXPECT_EQ(get_number_item(panel, kStylePanelSlot), 18);
    EXPECT_EQ(get_value(panel, int16_t(kStylePanelFirstPattern + 5)), 1);

    // A change of the player's own (the capture cleared when memory ran out) with the refresh bit.
    style_state.captureOn = 1;
    tick(panel);
    EXPECT_EQ(get_value(panel, kStylePanelCapture), 0) << "no refresh asked: the panel keeps its look";
    // Without this request the tick above left the control at 0 although captureOn was 1. The
    // request only marks the panel; the redraw comes with the next tick.
    refresh_style_panel();
    tick(panel);
    EXPECT_EQ(get_value(panel, kStylePanelCapture), 1);
}

std::string g_chosen;   // the path the stub file selector answers
// Stands in for the file dialog: it copies g_chosen into the caller's buffer, which must be large
// enough, and returns 1 for a file chosen. The path is a global because a plain function pointer
// cannot carry it.
int16_t choose_path(char* path, const char*, const char*)
{
    std::strcpy(path, g_chosen.c_str());
    return 1;
}

TEST_F(StylePanel, ItsFileCommandsLoadAStyleThatThePanelTakes)
{
    // The fixture's styles are its own members, but this test allocates real tracks, parts and
    // event streams, which need the block manager.
    init_block_manager();
    ASSERT_EQ(create_arrangement(20), 1);
    TrackRecord track{};
    track.track_class = kTrackClassMidi;
    TrackRecord* t = new_track(&track, 20, 0);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 2; ++i) {
        TrackRecord* p = alloc_track();
        ASSERT_NE(p, nullptr);
        *p = *t;
        // The part starts as a copy of the track, so it also has the track's links. They are
        // cleared before it is inserted, or it would point at the track's neighbours, and the
        // extensions pointer would be shared by both records.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = i * 1536;
        p->length = 1536;
        p->data = new_packed_stream(kPurposePartData);
        PackedEvent end{};
        // An end record alone makes a valid empty stream; the patterns need no notes, since only
        // their number is checked.
        set_end_record(end);
        put_packed(p->data, end);
        p->last_block = block_of_payload(p->data);
        ASSERT_EQ(set_part_track(p, 20, 0, p->start), 1);
    }
    // The process number in the name keeps test runs at the same time from writing to each other's
    // file.
    g_chosen = *plat::fs::host_to_windows(::testing::TempDir()) + "\\panel style " + std::to_string(getpid()) + ".arr";
    std::strcpy(song_file_path, g_chosen.c_str());
    ASSERT_EQ(write_arrangement_file(20), 1);
    // The source arrangement goes once it is written, so the two patterns found later can only
    // come from the file.
    delete_arrangement(20);
    const StyleFileSelectors kept = style_file_selectors;
    style_file_selectors = {choose_path, choose_path};

    ChildWindow* panel = open_style_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(pw::is_visible(panel->window));
    EXPECT_EQ(pw::window_text(item_window(panel, kStylePanelSlotLabel)), "Style");
    EXPECT_EQ(pw::window_text(item_window(panel, kStylePanelCountLabel)), "Patterns");
    EXPECT_EQ(pw::window_text(item_window(panel, kStylePanelLoadStyle)), "Load Style...");
    EXPECT_EQ(pw::window_text(item_window(panel, kStylePanelSaveSettings)), "Save Settings...");
    EXPECT_FALSE(pw::is_enabled(item_window(panel, kStylePanelSaveStyle))) << "no style in use";
    click(panel, kStylePanelLoadStyle);
    // Slot 20 is free again by now, but the load takes the first empty style slot, 19.
    EXPECT_EQ(style_state.styleSlot, 19) << "slots 17 and 18 are in use";
    EXPECT_EQ(style_state.patternCount, 2);
    EXPECT_EQ(get_number_item(panel, kStylePanelSlot), 19);
    EXPECT_TRUE(pw::is_enabled(item_window(panel, kStylePanelSaveStyle)));

    style_file_selectors = kept;
    close_style_panel();
    // TearDown empties only slots 17 and 18, so the loaded style is removed here, after the panel
    // showing it has closed and before the song memory is freed.
    delete_arrangement(19);
    free_song_memory();
    file_delete(g_chosen.c_str());
}

}  // namespace style_panel_test
