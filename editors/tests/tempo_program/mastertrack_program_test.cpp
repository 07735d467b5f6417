// The whole program on the headless desktop with the in-process MIDI output and the virtual
// clock: a MIDI file of quarter notes at 120 beats a minute opens from the command line,
// Ctrl+M opens the master track, and the pencil with Alt draws a ramp from 120 to 60 beats a
// minute over four quarters from bar 5: the song plays the notes before bar 5 every half
// second and then at 120, 105, 90 and 75. Ctrl+Z takes the ramp back (every note half a second
// apart) and, the undo being one step, Ctrl+Z again gives it back. The fit dialog stretches the
// ramp's first three quarters to twice their duration (half the tempi) and the song plays
// them so; Ctrl+Z gives the ramp's timings back.

#include <string>
#include <vector>
#include "editors/tempo/mastertrack_window.h"
#include "shell/dialogs/dialogs.h"
#include "platform/media/midi/midi.h"
#include "platform/win/host/headless.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "sequencer/engine_startup.h"
#include "sequencer/transport.h"
#include "shell/tests/shell_fixture.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/time/tempo_map.h"

int lumisel_program_main(int argc, char** argv);

namespace mastertrack_program_tests {

namespace pw = plat::win;
using namespace shellstart;

struct Seen {
    int stage = 0;
    uint32_t next_at = 0;
    bool editor_opened = false;
    bool ran_to_end = false;
    std::vector<std::pair<int32_t, int32_t>> after_ramp, after_ramp_undo, after_redo, after_fit, after_fit_undo;
    std::vector<uint32_t> ramp_run, plain_run, fit_run, ramp_again_run;
    int fit_stage = 0;
};
Seen* g_seen = nullptr;
bool (*g_program_starter)() = nullptr;

// The map's tempi as (position, bpm x 1000).
std::vector<std::pair<int32_t, int32_t>> tempi()
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const TempoMapRecord* r = current_tempo_map(); r != nullptr && !is_end_record(r); r = next_map_record(r, kMapAnyKind))
        if (r->kind == kMapTempo) out.emplace_back(r->position, tempo_value(r));
    return out;
}

// The file's note-ons (channel 1), not the click's (channel 10 of the same output).
std::vector<uint32_t> note_on_times()
{
    std::vector<uint32_t> out;
    for (const auto& sent : plat::midi::test::captured(0))
        if (sent.bytes.size() == 3 && sent.bytes[0] == 0x90 && sent.bytes[2] != 0) out.push_back(sent.time_ms);
    return out;
}

void key_chord(uint32_t at, uint16_t vk)
{
    pw::script_key(at, pw::Vk::Control, true);
    pw::script_key(at + 2, vk, true);
    pw::script_key(at + 4, vk, false);
    pw::script_key(at + 6, pw::Vk::Control, false);
}

void play_from_start()
{
    const int32_t zero = 0;
    goto_position(&zero);
    plat::midi::test::clear_captured(0);
    transport_play();
}

void click_item(int16_t id, int16_t from_right)
{
    int16_t r[4];
    get_irect(modal_dialogs, id, r);
    const pw::Point at = pw::client_to_screen(modal_dialogs->window, {int16_t(r[2] - from_right), int16_t((r[1] + r[3]) / 2)});
    pw::script_click(plat::clock_ms() + 5, at);
}

// The fit dialog while it is up: 50 percent in the percentage field and a click on it (a
// press shorter than the entry's first step), which hands the field's value to the dialog,
// then Apply, then (the dialog shown again) Close.
void fit_dialog_step(Seen& seen)
{
    switch (seen.fit_stage) {
    case 1:
        set_number_item(modal_dialogs, 109, 50);
        click_item(109, 6);
        break;
    case 2: click_item(3, 10); break;
    case 3: click_item(2, 10); break;
    default:
        pw::script_key(plat::clock_ms() + 5, 'D', true);
        pw::script_key(plat::clock_ms() + 7, 'D', false);
        return;
    }
    ++seen.fit_stage;
}

// The notes played so far kept, then Ctrl+Z.
void keep_run_and_undo(std::vector<uint32_t>* run, uint32_t now)
{
    transport_stop();
    *run = note_on_times();
    key_chord(now + 5, 'Z');
}

// The map's tempi kept, then the song played from the start for a while.
void keep_tempi_and_play(std::vector<std::pair<int32_t, int32_t>>* map, uint32_t play_ms)
{
    *map = tempi();
    play_from_start();
    g_seen->next_at = plat::clock_ms() + play_ms;
}

void ramp_step(pw::WinId, uint32_t, uintptr_t, uint32_t)
{
    Seen& seen = *g_seen;
    const uint32_t now = plat::clock_ms();
    if (now < seen.next_at) return;
    seen.next_at = now + 200;
    if (modal_dialogs != nullptr) {
        fit_dialog_step(seen);
        return;
    }
    if (current_arrangement < 0 || document_windows == nullptr) {
        if (seen.stage > 0 || now > 60000) {
            seen.stage = 99;
            pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        }
        return;
    }
    MastertrackGraphicWindow& g = mastertrack_graphic;
    switch (seen.stage++) {
    case 0: key_chord(now + 5, 'M'); break;
    case 1: {
        seen.editor_opened = g.window != nullptr;
        if (!seen.editor_opened) {
            seen.stage = 98;
            break;
        }
        g.tool = kToolPencil;
        value_axis_set_start(&g.values, 40000);  // 210 bpm at the top: 60 inside the lane
        const auto at = [&](int32_t position, int32_t tempo) {
            return pw::client_to_screen(g.window->window, {int16_t(mastertrack_position_to_x(&g.axis, position) + 1),
                                                           mastertrack_value_y(&g.values, kValueTop - tempo)});
        };
        // Alt held: a ramp of new tempi; from bar 5 into the fourth quarter after it
        pw::script_key(now + 3, pw::Vk::Menu, true);
        pw::script_move(now + 5, at(6144, 120000));
        pw::script_button(now + 6, 1, true);
        pw::script_move(now + 10, at(6144 + 600, 90000));
        pw::script_move(now + 14, at(6144 + 3 * 384 + 100, 60000));
        pw::script_button(now + 18, 1, false);
        pw::script_key(now + 20, pw::Vk::Shift, true);
        pw::script_key(now + 21, pw::Vk::Shift, false);
        pw::script_key(now + 22, pw::Vk::Menu, false);
        break;
    }
    case 2: {
        const pw::Point origin = pw::client_to_screen(g.window->window, {0, 0});
        wintest::expect_golden({origin.x, origin.y, origin.x + g.content.right + 1, origin.y + g.content.bottom + 1},
                               "mastertrack_program_ramp.png");
        master_track_switch = 1;
        if (transport_state.tempoTrack == 0) toggle_tempo_track();
        keep_tempi_and_play(&seen.after_ramp, 21000);
        break;
    }
    case 3: keep_run_and_undo(&seen.ramp_run, now); break;
    case 4: keep_tempi_and_play(&seen.after_ramp_undo, 17000); break;
    case 5: keep_run_and_undo(&seen.plain_run, now); break;  // the one-step undo gives the ramp back
    case 6: {
        seen.after_redo = tempi();
        MastertrackState* s = &mastertrack_state;
        mastertrack_deselect_all(s, 0);
        for (EventNode* e = mastertrack_first(s->copy.list, kMtTempo); e != nullptr; e = mastertrack_next(e, kMtTempo))
            if (e->position >= 6144 && e->position < 7296) mastertrack_select(s, e);
        seen.fit_stage = 1;
        toolbar_function(&g.tools, 6);
        seen.fit_stage = 0;
        keep_tempi_and_play(&seen.after_fit, 24000);
        break;
    }
    case 7: keep_run_and_undo(&seen.fit_run, now); break;
    case 8: keep_tempi_and_play(&seen.after_fit_undo, 21000); break;
    case 9:
        transport_stop();
        seen.ramp_again_run = note_on_times();
        pw::script_key(now + 5, pw::Vk::Return, true);
        pw::script_key(now + 7, pw::Vk::Return, false);
        break;
    case 10:
        seen.ran_to_end = g.window == nullptr;
        seen.stage = 99;
        pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        break;
    default: break;
    }
}

bool start_display_and_script()
{
    if (!g_program_starter()) return false;
    pw::set_timer({}, 0, 50, ramp_step);
    return true;
}

class MastertrackProgram : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        song_ = folder_ / "quarters.mid";
        std::filesystem::copy_file(QUARTER_NOTES_MID, song_);
        plat::midi::test::set_devices({plat::midi::OutCaps{"Capture"}}, {});
        g_seen = &seen_;
    }
    void TearDown() override
    {
        g_seen = nullptr;
        ProgramFolder::TearDown();
    }
    plat::VirtualClockScope clock_{0, 10'000};
    std::filesystem::path song_;
    Seen seen_;
};

// The gaps between successive note-ons.
std::vector<int> gaps(const std::vector<uint32_t>& times)
{
    std::vector<int> out;
    for (size_t i = 1; i < times.size(); ++i) out.push_back(int(times[i] - times[i - 1]));
    return out;
}

// Gaps from bar 5 on at 120, 105, 90 and then 75 beats a minute.
void expect_ramp_gaps(const std::vector<uint32_t>& run, double first, double second, double third, const char* what)
{
    ASSERT_EQ(run.size(), 32u) << what;
    const std::vector<int> g = gaps(run);
    for (size_t i = 0; i < g.size(); ++i) {
        const double want = i < 16 ? 500 : i == 16 ? first : i == 17 ? second : i == 18 ? third : 800;
        EXPECT_NEAR(g[i], want, 6) << what << " gap " << i;
    }
}

TEST_F(MastertrackProgram, ARampFromBarFivePlaysAtItsTempiAndTheFitToTwiceTheDurationHalvesThemUntilUndone)
{
    std::string program = "lumisel", headless = "--headless", song = song_.string();
    char* argv[] = {program.data(), headless.data(), song.data(), nullptr};
    ASSERT_EQ(lumisel_program_main(3, argv), 0);
    ASSERT_TRUE(seen_.editor_opened) << "Ctrl+M did not open the master track";
    EXPECT_TRUE(seen_.ran_to_end) << "the script stopped early";
    using Tempi = std::vector<std::pair<int32_t, int32_t>>;
    const Tempi ramp{{0, 120000}, {6144, 120000}, {6528, 105000}, {6912, 90000}, {7296, 75000}};
    EXPECT_EQ(seen_.after_ramp, ramp);
    EXPECT_EQ(seen_.after_ramp_undo, (Tempi{{0, 120000}}));
    EXPECT_EQ(seen_.after_redo, ramp);
    EXPECT_EQ(seen_.after_fit, (Tempi{{0, 120000}, {6144, 60000}, {6528, 52500}, {6912, 45000}, {7296, 75000}}));
    EXPECT_EQ(seen_.after_fit_undo, ramp);
    expect_ramp_gaps(seen_.ramp_run, 500, 60000.0 / 105, 60000.0 / 90, "ramp");
    ASSERT_EQ(seen_.plain_run.size(), 32u);
    for (int gap : gaps(seen_.plain_run)) EXPECT_NEAR(gap, 500, 6);
    expect_ramp_gaps(seen_.fit_run, 1000, 60000.0 / 52.5, 60000.0 / 45, "fit");
    expect_ramp_gaps(seen_.ramp_again_run, 500, 60000.0 / 105, 60000.0 / 90, "fit undone");
}

}  // namespace mastertrack_program_tests

// main() hands the shell its display starter here (the build renames the call): the script
// starts once the program's desktop is up, since starting it clears the desktop's timers.
void program_test_display_starter(bool (*starter)())
{
    mastertrack_program_tests::g_program_starter = starter;
    set_host_display_starter(mastertrack_program_tests::start_display_and_script);
}
