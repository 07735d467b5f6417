// The arrangement window of a song of 64 tracks and 2,000 parts, filling the document area of
// a 1024x768 headless desktop, invalidated whole and painted: the info line, the track list,
// the ruler, the part area with every visible part box and name, and the position and locator
// lines. The counter tick_share_pct gives the paint as a share of the 40 ms frame tick on
// which the program redraws (the goal is under 10%), from the thread's processor time, so that
// other work on a shared machine does not count; parts_shown counts the part boxes that lie
// in the visible rows and time range. A second measure paints the part area alone.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "thread_time.h"
#include "bench/part_editor/headless_frame.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/windows/child_windows.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace {

namespace pw = plat::win;

constexpr double kFrameTick = 0.040;  // seconds between the program's redraws
constexpr int16_t kTracks = 64;
constexpr int kParts = 2000;
constexpr int32_t kBar = 1536;

TrackRecord* add_track(int16_t slot, int16_t number)
{
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    std::snprintf(source.name, kTrackNameBytes, "Track %d", number + 1);
    return new_track(&source, slot, int16_t(count_tracks(slot) + 1));
}

// A part of one bar's end mark only: drawing reads its box and name, not its events.
void add_part(int16_t slot, int16_t track, int32_t start, int32_t length, int index)
{
    TrackRecord* t = get_track(track, slot);
    TrackRecord* p = alloc_track();
    *p = *t;
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->start = start;
    p->length = length;
    std::snprintf(p->name, kTrackNameBytes, "P%d", index);
    p->colour = uint8_t(index % 17);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent end{};
    set_end_record(end);
    put_packed(data, end);
    p->data = data;
    p->last_block = block_of_payload(data);
    set_part_track(p, slot, track, start);
}

// The frame with its document area and the window classes, the language module beside the
// built program, the song memory, and the arrangement in slot 0 with its window filling the
// document area.
class Desk {
public:
    Desk()
    {
        if (!lumisel::bench::start_headless_frame()) return;
        init_block_manager();
        register_builtin_track_classes();
        load_arrangement_resources();
        set_ruler_colours();
        new_arrangement(0);
        for (int16_t t = 0; t < kTracks; ++t)
            add_track(0, t);
        // Parts of one to four bars with a bar's gap, staggered from track to track.
        for (int k = 0; k < kParts; ++k) {
            const auto track = int16_t(k % kTracks);
            const int32_t lap = k / kTracks;
            const int32_t bars = 1 + (k + track) % 4;
            add_part(0, track, (lap * 5 + track % 3) * kBar, bars * kBar, k + 1);
        }
        renumber_tracks(0);
        window_ = open_arrangement(0, 0);
        if (window_ == nullptr) {
            std::fprintf(stderr, "the arrangement window did not open\n");
            return;
        }
        const pw::Rect area = pw::client_rect(mdi_client);
        pw::move_window(window_->window, 0, 0, area.width(), area.height(), true);
        pw::pump_until_idle();
        view_ = get_arrangement_view(0);
    }
    ~Desk()
    {
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kCloseQuit) == 0)
                break;
        if (arrangement_table.heads[0] != nullptr)
            delete_arrangement(0);
        free_arrangement_resources();
        free_track_class_icons();
        free_song_memory();
        unregister_window_classes();
        pw::reset_desktop();
    }

    ChildWindow* window() const { return window_; }
    const ArrangementView* view() const { return view_; }

private:
    ChildWindow* window_ = nullptr;
    const ArrangementView* view_ = nullptr;
};

Desk* gDesk = nullptr;

using lumisel::bench::thread_seconds;

int parts_shown(const ArrangementView* view)
{
    int shown = 0;
    for (int16_t row = view->firstRow; row <= view->lastRow && row < kTracks; ++row)
        for (const TrackRecord* p = get_track(row, 0)->part_next; p != nullptr; p = p->part_next)
            if (p->start <= view->rightTick && p->start + p->length >= view->leftTick)
                ++shown;
    return shown;
}

// Paints the window's area (the whole client, or the part area alone) once per iteration.
void redraw(benchmark::State& state, bool parts_only)
{
    if (gDesk->view() == nullptr) {
        state.SkipWithError("no arrangement window");
        return;
    }
    const ArrangementView* view = gDesk->view();
    const pw::WinId window = gDesk->window()->window;
    const pw::Rect parts{view->partRect.left, view->partRect.top, view->partRect.right + 1, view->partRect.bottom + 1};
    double seconds = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        pw::invalidate_rect(window, parts_only ? &parts : nullptr, true);
        pw::update_window(window);
        seconds += thread_seconds() - start;
    }
    state.counters["tick_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["parts_shown"] = parts_shown(view);
    state.counters["rows_shown"] = view->lastRow - view->firstRow + 1;
    state.counters["window_width"] = gDesk->window()->width;
    state.counters["window_height"] = gDesk->window()->height;
}

void BM_WholeWindowRedraw(benchmark::State& state)
{
    redraw(state, false);
}

// The part area's share of it.
void BM_PartAreaRedraw(benchmark::State& state)
{
    redraw(state, true);
}

}  // namespace

BENCHMARK(BM_WholeWindowRedraw)->Name("arrangement_redraw/ours_64_tracks_2000_parts")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartAreaRedraw)->Name("part_area_redraw/ours_64_tracks_2000_parts")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
