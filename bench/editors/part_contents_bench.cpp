// The part area of an arrangement window of 64 tracks, each a MIDI part across the whole view
// dense with events (about 200,000 in view in all), painted with the parts' contents shown:
// every part box, its events as lines and its name. The counter ms_per_redraw is the paint's
// processor time on this thread (the goal is under 10 ms); events_in_view counts the events
// inside the shown time range of the shown rows.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "thread_time.h"
#include "bench/part_editor/headless_frame.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/painting/paint.h"
#include "platform/win/win.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace {

namespace pw = plat::win;

// Sets the number of tracks built and also caps the rows that events_in_view walks.
constexpr int16_t kTracks = 64;
constexpr int32_t kPartLength = 60000;   // ticks, past the right edge of the view
constexpr int32_t kEventStep = 8;        // ticks between events: 7,500 events a part

TrackRecord* add_track(int16_t slot, int16_t number)
{
    // Works on a local copy, so the shared template keeps its own class and name. The zero-based
    // number is shown from one: number 0 becomes "Track 1".
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    std::snprintf(source.name, kTrackNameBytes, "Track %d", number + 1);
    return new_track(&source, slot, int16_t(count_tracks(slot) + 1));
}

// A part of notes, controllers and pitch bends every kEventStep ticks.
void add_part(int16_t slot, int16_t track)
{
    // The track must already exist, because the part begins as a copy of its record and then
    // replaces what has to differ.
    TrackRecord* t = get_track(track, slot);
    TrackRecord* p = alloc_track();
    *p = *t;
    // The copy carries the track's links and extensions pointer; they are cleared so that the part
    // does not share them with the track.
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->start = 0;
    p->length = kPartLength;
    std::snprintf(p->name, kTrackNameBytes, "Dense %d", track + 1);
    // Colours cycle through 1 to 16: track 15 gets 16 and track 16 gets 1 again.
    p->colour = uint8_t(1 + track % 16);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* at = data;
    static constexpr uint8_t kStatus[] = {0x90, 0xB0, 0x90, 0xE0, 0x80};
    // Ticks run 0, 8, 16 up to 59992, so positions rise steadily and all lie inside the part.
    for (int32_t tick = 0, i = 0; tick < kPartLength; tick += kEventStep, ++i) {
        PackedEvent e{};
        e.data1 = uint8_t(36 + i % 48);
        set_packed_position(e, tick);
        // Each run of five events holds two note-ons, a controller, a pitch bend and a note-off,
        // while data1 cycles separately through 36 to 83.
        e.status = kStatus[i % 5];
        e.data2 = 100;
        at = put_packed(at, e);
    }
    PackedEvent end{};
    // Walks over the stream, such as the one in events_in_view, stop at this record.
    set_end_record(end);
    put_packed(at, end);
    p->data = data;
    p->last_block = block_of_payload(data);
    set_part_track(p, slot, track, 0);
    p->flags &= uint8_t(~kRecordSelected);
}

// Owns the headless desktop, the song and the open window for the whole run. If set-up stops
// early, view() stays null, which the benchmark checks before it touches the window.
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
        for (int16_t t = 0; t < kTracks; ++t)
            add_part(0, t);
        renumber_tracks(0);
        // Set before the window opens, so that contents are already on when it first paints.
        partDisplayWord = kPartDisplayContents;
        window_ = open_arrangement(0, 0);
        if (window_ == nullptr) {
            std::fprintf(stderr, "the arrangement window did not open\n");
            return;
        }
        const pw::Rect area = pw::client_rect(mdi_client);
        pw::move_window(window_->window, 0, 0, area.width(), area.height(), true);
        pw::pump_until_idle();
        view_ = get_arrangement_view(0);
        // The smallest rows, so that all 64 tracks are in view.
        view_->rowHeight = kMinRowHeight;
        view_->leftTick = 0;
        // The row height and left tick were written straight into the view, so the layout has to
        // run after them. Pumping afterwards keeps the resulting messages out of the timed loop.
        layout_arrangement_window(window_);
        pw::pump_until_idle();
    }
    ~Desk()
    {
        // Closing takes the head of the list each time; a result of 0 ends the loop, which would
        // otherwise retry the same window forever.
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kCloseQuit) == 0)
                break;
        // Windows go before the arrangement they show, and shared resources and song memory after
        // both. The check covers a constructor that returned before making the arrangement.
        if (arrangement_table.heads[0] != nullptr)
            delete_arrangement(0);
        free_arrangement_resources();
        free_track_class_icons();
        free_song_memory();
        unregister_window_classes();
        pw::reset_desktop();
    }

    ChildWindow* window() const { return window_; }
    ArrangementView* view() const { return view_; }

private:
    ChildWindow* window_ = nullptr;
    ArrangementView* view_ = nullptr;
};

// Benchmark functions receive only their state, so main passes them the desk through this pointer.
Desk* gDesk = nullptr;

using lumisel::bench::thread_seconds;

// Looks only at the first part of each track, which is enough because add_part gives each track
// one. A row without a part adds nothing.
long events_in_view(const ArrangementView* view)
{
    long n = 0;
    for (int16_t row = view->firstRow; row <= view->lastRow && row < kTracks; ++row) {
        const TrackRecord* p = get_track(row, 0)->part_next;
        for (PackedEvent* e = p != nullptr ? p->data : nullptr; e != nullptr && !is_end_record(*e); e = packed_next(e)) {
            // Event positions count from the part's start. Both view edges are inclusive: a range
            // of 0 to 100 holds ticks 0 to 96, 13 events.
            const int32_t at = p->start + packed_position(*e);
            if (at >= view->leftTick && at <= view->rightTick)
                ++n;
        }
    }
    return n;
}

void BM_PartAreaWithContents(benchmark::State& state)
{
    if (gDesk->view() == nullptr) {
        state.SkipWithError("no arrangement window");
        return;
    }
    const ArrangementView* view = gDesk->view();
    const pw::WinId window = gDesk->window()->window;
    // The view's right and bottom are the last pixels inside, while this rectangle ends one past
    // them: 0 to 99 becomes 0 to 100.
    const pw::Rect parts{view->partRect.left, view->partRect.top, view->partRect.right + 1, view->partRect.bottom + 1};
    double seconds = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        // Without a fresh invalid area the update would have nothing to paint. The update paints
        // before it returns, so the whole redraw falls between the two clock readings.
        pw::invalidate_rect(window, &parts, true);
        pw::update_window(window);
        seconds += thread_seconds() - start;
    }
    state.counters["ms_per_redraw"] = 1000.0 * seconds / double(state.iterations());
    state.counters["events_in_view"] = double(events_in_view(view));
    state.counters["rows_shown"] = view->lastRow - view->firstRow + 1;
    // The columns the first row's part marks, as the paint scanned them.
    const TrackRecord* first = get_track(view->firstRow, 0)->part_next;
    // The scan takes ticks relative to the part, clipped to it: a part starting at 100 in a view
    // from 40 would scan from 0, not -60.
    state.counters["columns_marked"] =
        partDisplayWord == kPartDisplayContents && first != nullptr
            ? scan_part_content_columns(first->data, view->ticksPerPixel, std::max(0, view->leftTick - first->start),
                                        std::min(first->length, view->rightTick - first->start))
            : 0;
}

}  // namespace

BENCHMARK(BM_PartAreaWithContents)->Name("part_area_contents/ours_64_dense_midi_parts")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    // Cleared while the desk still exists; its destructor runs when main returns, after the result
    // is taken.
    gDesk = nullptr;
    return result;
}
