// The tempo-track editor over 20,000 tempo events, one every 48 ticks (625 bars), on the
// headless desktop with its graphic window open. Each edit is the locked operation a window
// calls, with the commit of the previous undo step before it: the map is built again from the
// list and the events after the change are retimed. insert puts a tempo between two in the
// middle of the map, move takes the middle one a sixteenth on and back, delete removes the
// middle one (undo gives it back outside the timing). redraw paints the whole window at the
// default zoom. Each as ms per operation; the goal is under 20 ms, half a frame tick.
// With every tempo selected, the processing functions run over the whole map and are taken
// back outside the timing: ramp (a modify ramp over all of it), fit (the range to 80 percent
// of its tempo), thin out and smooth; the goal is under 40 ms, one tick. pointer_move is the
// hover readout update of a pointer moving over the tempo lane (only the readouts redraw).

#include <benchmark/benchmark.h>

#include <cstring>
#include "platform/win/win.h"
#include "bench/part_editor/headless_frame.h"
#include "editors/tempo/mastertrack_window.h"
#include "platform/win/input/input.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map_building.h"

namespace {

namespace pw = plat::win;

constexpr int kTempos = 20000;
constexpr int32_t kStep = 48;

ChildWindow* g_window = nullptr;

bool set_up()
{
    if (!lumisel::bench::start_headless_frame()) return false;
    init_block_manager();
    new_arrangement(0);
    current_arrangement = 0;
    master_track_switch = 1;
    int16_t slot = 1;
    if (alloc_edit_slot(&slot) == nullptr) return false;
    EventNode* tail = get_list_tail(slot);
    for (int i = 0; i < kTempos; ++i) {
        EventNode* n = new_event_node();
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->position = i * kStep;
        n->status = kMtTempo;
        set_node_tempo(*n, 60000 + (i * 37) % 120000);
        insert_node_before(tail, n);
    }
    EventNode* signature = new_event_node();
    std::memset(static_cast<void*>(signature), 0, sizeof *signature);
    signature->status = kMtSignature;
    signature->value = 1028;
    insert_node_before(get_edit_list(slot)->next->next, signature);
    install_tempo_map(slot, 0);
    free_edit_slot(slot);
    mastertrack_link.warn = [](const char*) {};
    g_window = mastertrack_open_window(0, 1);
    return g_window != nullptr && pw::pump_until_idle();
}

MastertrackState* st() { return &mastertrack_state; }
EventNode* middle() { return mastertrack_find_at(st(), kTempos / 2 * kStep, kMtTempo); }

void BM_Insert(benchmark::State& state)
{
    for (auto _ : state) {
        mastertrack_begin_step(st());
        EventNode* made = mastertrack_add_event(st(), kTempos / 2 * kStep + kStep / 2, kMtTempo, 100000, nullptr);
        state.PauseTiming();
        mastertrack_begin_step(st());
        mastertrack_remove_event(st(), made);
        mastertrack_begin_step(st());
        state.ResumeTiming();
    }
}

void BM_Move(benchmark::State& state)
{
    int32_t to = kTempos / 2 * kStep + 12;
    for (auto _ : state) {
        mastertrack_begin_step(st());
        EventNode* moved = mastertrack_move_to_position(st(), mastertrack_find_at(st(), kTempos / 2 * kStep + 12, kMtTempo), to, false);
        benchmark::DoNotOptimize(moved);
        to = to == kTempos / 2 * kStep + 12 ? kTempos / 2 * kStep + 24 : kTempos / 2 * kStep + 12;
    }
}

void BM_Delete(benchmark::State& state)
{
    for (auto _ : state) {
        mastertrack_begin_step(st());
        mastertrack_remove_event(st(), middle());
        state.PauseTiming();
        mastertrack_undo(st());
        mastertrack_mark_all_changed(st());
        mastertrack_refresh(st());
        mastertrack_begin_step(st());
        state.ResumeTiming();
    }
}

// Runs the processing step, then takes it back and selects everything again untimed.
template <class Step>
void processing(benchmark::State& state, Step step)
{
    mastertrack_select_all(st(), kMtTempo);
    for (auto _ : state) {
        mastertrack_begin_step(st());
        step();
        state.PauseTiming();
        mastertrack_undo(st());
        mastertrack_mark_all_changed(st());
        mastertrack_refresh(st());
        mastertrack_begin_step(st());
        mastertrack_select_all(st(), kMtTempo);
        state.ResumeTiming();
    }
    mastertrack_deselect_all(st(), 0);
}

void BM_Ramp(benchmark::State& state)
{
    processing(state, [] { mastertrack_fill_range(st(), {0, kTempos * kStep, 60000, 200000, 0, kMtTempo, kStep}); });
}

void BM_Fit(benchmark::State& state)
{
    processing(state, [] {
        mastertrack_deselect(st(), mastertrack_last(st()->copy.list, kMtTempo));
        MastertrackFit fit;
        mastertrack_fit_init(st(), &fit);
        mastertrack_fit_set_percent(&fit, 80);
        benchmark::DoNotOptimize(mastertrack_fit_apply(st(), &fit));
    });
}

void BM_ThinOut(benchmark::State& state)
{
    processing(state, [] { benchmark::DoNotOptimize(mastertrack_thin_out(st())); });
}

void BM_Smooth(benchmark::State& state)
{
    processing(state, [] { benchmark::DoNotOptimize(mastertrack_smooth(st())); });
}

void BM_PointerMove(benchmark::State& state)
{
    const MastertrackGraphicWindow& g = mastertrack_graphic;
    const int16_t y = int16_t(g.tempo.rect.top + 20);
    int16_t x = int16_t(g.tempo.rect.left + 10);
    for (auto _ : state) {
        x = x + 7 > g.tempo.rect.right ? int16_t(g.tempo.rect.left + 10) : int16_t(x + 7);
        pw::set_cursor_pos(pw::client_to_screen(g_window->window, {x, y}));
        send_window_event(g_window, kEventTick);
    }
}

void BM_Redraw(benchmark::State& state)
{
    for (auto _ : state) {
        pw::invalidate_rect(g_window->window, nullptr, false);
        pw::update_window(g_window->window);
    }
}

}  // namespace

BENCHMARK(BM_Insert)->Name("mastertrack_insert/ours_20000_tempos")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Move)->Name("mastertrack_move/ours_20000_tempos")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Name("mastertrack_delete/ours_20000_tempos")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw)->Name("mastertrack_redraw/ours_20000_tempos")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ramp)->Name("mastertrack_ramp/ours_20000_selected")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fit)->Name("mastertrack_fit/ours_20000_selected")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinOut)->Name("mastertrack_thin_out/ours_20000_selected")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smooth)->Name("mastertrack_smooth/ours_20000_selected")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerMove)->Name("mastertrack_pointer_move/ours_20000_tempos")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!set_up()) return 1;
    return lumisel::bench::runWithRatios(argc, argv);
}
