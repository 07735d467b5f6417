// The whole program on the headless desktop, as a musician starts it with a song: its main()
// opens a generated sixteen-track MIDI file from the command line in the arrangement window.
// A script, run from the program's own loop, drives the window by input: a click on a track
// name selects the track, the horizontal zoom slider's step zooms in, taller rows and the Down
// key scroll the track rows, and the transport plays on the virtual clock and moves the
// position line. The window is compared with golden images at two zoom steps, and the
// position line at a located song position. At the end the song is saved and loaded again,
// and the reopened window is titled with the arrangement's name as the import was.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "audio/windows/audio_window_routines.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/track_list.h"
#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "sequencer/engine_startup.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/file_menu.h"
#include "shell/tests/shell_fixture.h"
#include "song/model/arrangements.h"

int lumisel_program_main(int argc, char** argv);

namespace arrangement_program_tests {

using namespace shellstart;

// What the script saw, checked after the program has ended.
struct Seen {
    int stage = 0;          // the script's next step
    uint32_t next_at = 0;   // and when it runs
    std::vector<std::string> track_names;
    bool second_selected_at_open = true;
    bool first_selected_at_open = false;
    bool audio_controls_share_bar_bitmaps = false;
    bool third_selected_after_click = false;
    int selected_after_click = 0;
    int zoom_before = 0, zoom_after = 0;
    int tpp_after = 0;
    int first_row_before = -1, first_row_after = -1;
    int row_height = 0;
    int32_t position_before_play = -1, song_position_while_playing = -1, heard_while_playing = -1;
    int32_t shown_while_playing = -1, shown_after_locate = -1, ticks_per_pixel = 0;
    bool running_while_playing = false;
    std::string title_at_open, title_after_load;
    bool saved = false, loaded = false;
    bool ran_to_end = false;
};
Seen* g_seen = nullptr;
bool (*g_program_starter)() = nullptr;
std::string g_song_file;  // where the script saves the song

ArrangementView* front_view()
{
    return current_arrangement >= 0 ? get_arrangement_view(current_arrangement) : nullptr;
}

pw::Point screen_point(const ArrangementView* view, int16_t x, int16_t y)
{
    return pw::client_to_screen(view->window->window, {x, y});
}

// The arrangement window, frame and client, against a golden image.
void expect_window(const ArrangementView* view, const char* name)
{
    wintest::expect_golden(pw::window_rect(view->window->window), name);
}

// The script's steps, one per tick of its timer, each after the input of the one before has
// been taken by the program's loop.
void step(pw::WinId, uint32_t, uintptr_t, uint32_t)
{
    Seen& seen = *g_seen;
    int& stage = seen.stage;
    uint32_t& next_at = seen.next_at;
    const uint32_t now = plat::clock_ms();
    if (now < next_at)
        return;
    next_at = now + 200;
    // Loading the song and quitting put the arrangement window's close question: its Discard.
    if (modal_dialogs != nullptr) {
        pw::script_key(now + 5, 'D', true);
        pw::script_key(now + 7, 'D', false);
        return;
    }
    ArrangementView* view = front_view();
    if (view == nullptr || view->window == nullptr) {
        if (stage > 0 || now > 60000) {
            stage = 99;
            pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        }
        return;
    }
    const auto track = [&](int16_t row) { return get_track(row, view->slot); };
    const auto is_selected = [](const TrackRecord* t) { return t != nullptr && (t->flags & kRecordSelected) != 0; };
    switch (stage++) {
    case 0: {
        seen.title_at_open = pw::window_text(view->window->window);
        for (int16_t row = 0; row < arrangement_track_count(view->slot); ++row)
            seen.track_names.emplace_back(track(row)->name, strnlen(track(row)->name, kTrackNameBytes));
        seen.first_selected_at_open = is_selected(track(0));
        // the audio controls' shared bitmaps are the editor bar's, loaded at start-up
        seen.audio_controls_share_bar_bitmaps = audio_control_bitmap(31) && audio_control_bitmap(31) == bar_bitmap(1) &&
                                                audio_control_bitmap(62) && audio_control_bitmap(62) == bar_bitmap(24);
        seen.second_selected_at_open = is_selected(track(1));
        seen.zoom_before = view->zoomIndex;
        expect_window(view, "arrangement_16_zoom6.png");
        // A click on the third track's name.
        TrackRef ref{view, track(2)};
        ClassicRect cell;
        column_rect(&ref, kColumnName, &cell);
        pw::script_click(now + 5, screen_point(view, int16_t(cell.left + 20), int16_t((cell.top + cell.bottom) / 2)));
        break;
    }
    case 1: {
        seen.third_selected_after_click = is_selected(track(2));
        for (int16_t row = 0; row < arrangement_track_count(view->slot); ++row)
            seen.selected_after_click += is_selected(track(row)) ? 1 : 0;
        // One step of the horizontal zoom slider, at the bar's far end: a page towards the
        // slider's minimum, fewer ticks per pixel.
        const Scroller& h = view->hScroll;
        pw::script_click(now + 5, screen_point(view, int16_t(h.rect[2] - 2), int16_t((h.rect[1] + h.rect[3]) / 2)));
        break;
    }
    case 2:
        seen.zoom_after = view->zoomIndex;
        seen.tpp_after = view->ticksPerPixel;
        expect_window(view, "arrangement_16_zoom5.png");
        // The tallest rows leave the last tracks below the part area; the Down key walks the
        // selection there and the rows scroll.
        zoom_rows(view, kMaxRowHeight - view->rowHeight);
        seen.row_height = view->rowHeight;
        seen.first_row_before = view->firstRow;
        for (int k = 0; k < 13; ++k) {
            pw::script_key(now + 5 + 4 * uint32_t(k), pw::Vk::Down, true, 0, true);
            pw::script_key(now + 7 + 4 * uint32_t(k), pw::Vk::Down, false, 0, true);
        }
        break;
    case 3:
        seen.first_row_after = view->firstRow;
        zoom_rows(view, 17 - view->rowHeight);
        set_first_row(view, 0);
        seen.position_before_play = view->shownPosition;
        transport_play();
        next_at = now + 2000;
        break;
    case 4:
        seen.song_position_while_playing = time_record_now().position;
        seen.heard_while_playing = get_heard_position();
        seen.shown_while_playing = view->shownPosition;
        seen.ticks_per_pixel = view->ticksPerPixel;
        seen.running_while_playing = is_running() != 0;
        transport_stop();
        break;
    case 5: {
        const int32_t bar_three = 2 * 1536;
        goto_position(&bar_three);
        break;
    }
    case 6: {
        seen.shown_after_locate = view->shownPosition;
        const pw::Point origin = screen_point(view, 0, 0);
        const ClassicRect& r = view->rulerRect;
        const int16_t x = tick_to_x(view, 2 * 1536);
        wintest::expect_golden({origin.x + x - 12, origin.y + r.top, origin.x + x + 12, origin.y + view->partRect.bottom + 1},
                               "arrangement_16_position_line.png");
        break;
    }
    case 7: {
        song_name = g_song_file;
        seen.saved = save_current_song() == 1;
        seen.loaded = open_by_name(g_song_file.c_str()) == 1;
        if (ArrangementView* reopened = front_view(); reopened != nullptr && reopened->window != nullptr)
            seen.title_after_load = pw::window_text(reopened->window->window);
        seen.ran_to_end = true;
        stage = 99;
        pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        break;
    }
    default:
        break;
    }
}

bool start_display_and_script()
{
    if (!g_program_starter())
        return false;
    pw::set_timer({}, 0, 50, step);
    return true;
}

class ArrangementProgram : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        song_ = folder_ / "sixteen tracks.mid";
        fs::copy_file(SIXTEEN_TRACKS_MID, song_);
        g_seen = &seen_;
        ASSERT_TRUE(plat::fs::map_drive('T', folder_.string()));
        g_song_file = "T:\\SIXTEEN.ALL";
    }
    void TearDown() override
    {
        g_seen = nullptr;
        plat::fs::unmap_drive('T');
        ProgramFolder::TearDown();
    }
    // A query moves the time on by 10 microseconds, so that the loop's polling does not
    // outrun the real-time extension's timer thread.
    plat::VirtualClockScope clock_{0, 10'000};
    fs::path song_;
    Seen seen_;
};

TEST_F(ArrangementProgram, ASixteenTrackSongOpensInTheArrangementAndAnswersMouseKeysAndTheTransport)
{
    std::string program = "lumisel", headless = "--headless", song = song_.string();
    char* argv[] = {program.data(), headless.data(), song.data(), nullptr};
    ASSERT_EQ(lumisel_program_main(3, argv), 0);
    ASSERT_TRUE(seen_.ran_to_end) << "the script stopped early";

    const std::vector<std::string> names = {"Kick",    "Snare", "Hi-Hat", "Toms",   "Bass",   "Piano L",
                                            "Piano R", "Strings", "Brass", "Lead",  "Pad",    "Organ",
                                            "Guitar",  "Choir", "Percussio", "FX"};
    EXPECT_EQ(seen_.track_names, names);
    EXPECT_TRUE(seen_.audio_controls_share_bar_bitmaps);
    EXPECT_TRUE(seen_.first_selected_at_open);
    EXPECT_FALSE(seen_.second_selected_at_open);
    EXPECT_TRUE(seen_.third_selected_after_click);
    EXPECT_EQ(seen_.selected_after_click, 1);
    EXPECT_EQ(seen_.zoom_before, 6);
    EXPECT_EQ(seen_.zoom_after, 5);
    EXPECT_EQ(seen_.tpp_after, 32);
    EXPECT_EQ(seen_.row_height, kMaxRowHeight);
    EXPECT_EQ(seen_.first_row_before, 0);
    EXPECT_GT(seen_.first_row_after, 0) << "the Down key brought the last track's row into view";
    EXPECT_EQ(seen_.position_before_play, 0);
    EXPECT_TRUE(seen_.running_while_playing);
    // Two seconds at 120 beats a minute are one bar of 1536 ticks; the line shows the heard
    // position, the song position less the output's delay.
    EXPECT_NEAR(seen_.song_position_while_playing, 1536, 24);
    EXPECT_GT(seen_.heard_while_playing, 0);
    EXPECT_LE(seen_.heard_while_playing, seen_.song_position_while_playing);
    // The window's tick moves the line when it is more than a pixel off: the line lags by a
    // pixel and the 40 ms of a frame tick (31 ticks at 768 ticks a second); the sequencer's
    // timer runs on its own thread, so a loaded machine may add a tick or two more.
    EXPECT_GE(seen_.shown_while_playing, seen_.heard_while_playing - seen_.ticks_per_pixel - 3 * 31)
        << "the position line follows the transport";
    EXPECT_LE(seen_.shown_while_playing, seen_.heard_while_playing);
    EXPECT_EQ(seen_.shown_after_locate, 2 * 1536);

    // The import names the slot from the file's short name, cut to the name field's 11
    // characters; the song keeps the name and the window shows it again after loading.
    const std::string title = "Arrangement: sixteen tra";
    EXPECT_EQ(seen_.title_at_open, title);
    EXPECT_TRUE(seen_.saved);
    EXPECT_TRUE(seen_.loaded);
    EXPECT_EQ(seen_.title_after_load, title);
}

}  // namespace arrangement_program_tests

// main() hands the shell its display starter here (the build renames the call): the script
// starts once the program's desktop is up, since starting it clears the desktop's timers.
void program_test_display_starter(bool (*starter)())
{
    arrangement_program_tests::g_program_starter = starter;
    set_host_display_starter(arrangement_program_tests::start_display_and_script);
}
