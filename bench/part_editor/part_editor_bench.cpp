// A key editor window of 1024x768 over 20,000 notes, held in one part or in four parts of four
// tracks, on the headless desktop: the whole window invalidated and painted at the widest zoom
// and at the kind's default zoom, and the frame-timer tick while the song plays with Follow
// Song on (the position cursor moves and the view pages along). The counter frame_share_pct
// gives each as a share of the 40 ms frame tick (the goal: a redraw under one frame), from the
// thread's processor time, so that other work on a shared machine does not count.
//
// A list editor over one part of 20,000 events (notes, controllers and pitch bends at 24-tick
// steps) in the same window: one iteration pages the rows from the first to the last, a page
// at a time, and paints the window after each step (its text columns, time bars and value
// bars). frame_share_pct gives one paint as a share of the frame tick; pages counts the paints
// of an iteration.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "thread_time.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/part_editor.h"
#include "editors/track_classes.h"
#include "platform/base/paths.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "headless_frame.h"
#include "ratios.h"
#include "realtime/keld32/records.h"
#include "sequencer/sequencer_state.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/system_services.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace {

namespace pw = plat::win;

constexpr double kFrameTick = 0.040;   // seconds between the program's redraws
constexpr int kNotes = 20000;
constexpr int32_t kNoteStep = 48;      // ticks between notes: 20,000 notes over 625 bars
constexpr int32_t kTickStep = 31;      // ticks a frame moves at 120 quarters a minute
constexpr int kListEvents = 20000;
constexpr int32_t kListStep = 24;      // ticks between the list's events

TrackRecord* add_track(int16_t number)
{
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    std::snprintf(source.name, kTrackNameBytes, "Track %d", number + 1);
    return new_track(&source, 0, int16_t(count_tracks(0) + 1));
}

// A part of the track from 0 for the length, its packed data the records fill puts from
// the stream's start on (fill answers where the end record goes).
template <typename Fill>
TrackRecord* add_part_of(int16_t track, int32_t length, const char* name, Fill fill)
{
    TrackRecord* p = alloc_track();
    *p = *get_track(track, 0);
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->start = 0;
    p->length = length;
    std::snprintf(p->name, kTrackNameBytes, "%s", name);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent end{};
    set_end_record(end);
    put_packed(fill(data), end);
    p->data = data;
    p->last_block = block_of_payload(data);
    set_part_track(p, 0, track, 0);
    return p;
}

// A part of count notes from first on, one every kNoteStep ticks of the part.
TrackRecord* add_part(int16_t track, int first, int count)
{
    char name[kTrackNameBytes];
    std::snprintf(name, sizeof name, "Notes %d", track + 1);
    return add_part_of(track, kNotes * kNoteStep + 1536, name, [first, count](PackedEvent* at) {
        for (int i = first; i < first + count; ++i) {
            PackedEvent r{};
            set_packed_position(r, i * kNoteStep);
            r.status = 0x90;
            r.data1 = uint8_t(36 + (i * 7) % 60);
            r.data2 = 100;
            at = put_packed(at, r);
        }
        return at;
    });
}

// A part of the list's events: notes, pitch bends and controllers in turn.
TrackRecord* add_list_part(int16_t track)
{
    return add_part_of(track, kListEvents * kListStep, "Events", [](PackedEvent* at) {
        for (int i = 0; i < kListEvents; ++i) {
            PackedEvent r{};
            set_packed_position(r, i * kListStep);
            const int kind = i % 4;
            r.status = kind == 3 ? 0xB0 : kind == 2 ? 0xE0 : 0x90;
            r.data1 = uint8_t(kind == 3 ? 7 : 36 + i % 60);
            r.data2 = uint8_t(1 + i % 127);
            at = put_packed(at, r);
        }
        return at;
    });
}

// The frame, the editor tables, and an arrangement of six tracks: track 1 holds all notes
// in one part, tracks 2..5 a quarter each, track 6 the list's events.
class Desk {
public:
    Desk()
    {
        if (!lumisel::bench::start_headless_frame())
            return;
        init_block_manager();
        register_builtin_track_classes();
        init_part_editors();
        new_arrangement(0);
        current_arrangement = 0;
        add_track(0);
        one_ = add_part(0, 0, kNotes);
        for (int16_t t = 1; t <= 4; ++t) {
            add_track(t);
            four_.push_back(add_part(t, (t - 1) * kNotes / 4, kNotes / 4));
        }
        add_track(5);
        list_ = add_list_part(5);
        renumber_tracks(0);
    }
    ~Desk()
    {
        close();
        if (arrangement_table.heads[0] != nullptr)
            delete_arrangement(0);
        done_part_editors();
        free_track_class_icons();
        free_song_memory();
        unregister_window_classes();
        pw::reset_desktop();
    }
    // An editor of the window kind over the parts, 1024x768; null when it did not open.
    ChildWindow* open(const std::vector<TrackRecord*>& parts, int16_t window_kind = kKeyEditorWindow)
    {
        close();
        reset_type_settings(window_kind == kKeyEditorWindow ? kKeyKind : kListKind);   // closing keeps the zoom of the last run
        int16_t args[16] = {};
        uint32_t mask = 0;
        for (TrackRecord* p : parts) {
            const int16_t slot = load_part_for_edit(p);
            if (slot < 0 || slot >= 32)
                return nullptr;
            mask |= 1u << slot;
        }
        args[12] = int16_t(mask & 0xFFFF);
        args[13] = int16_t(mask >> 16);
        window_ = create_child_window(part_editor_proc, 0xAF, window_kind, args, ChildWindow::kDocument);
        if (window_ == nullptr)
            return nullptr;
        pw::move_window(window_->window, 0, 0, 1024, 768, true);
        pw::pump_until_idle();
        return window_;
    }
    void close()
    {
        if (window_ != nullptr)
            close_document_window(window_, kCloseDrop);
        window_ = nullptr;
    }
    TrackRecord* one() const { return one_; }
    const std::vector<TrackRecord*>& four() const { return four_; }
    TrackRecord* list() const { return list_; }

private:
    ChildWindow* window_ = nullptr;
    TrackRecord* one_ = nullptr;
    std::vector<TrackRecord*> four_;
    TrackRecord* list_ = nullptr;
};

Desk* gDesk = nullptr;

using lumisel::bench::thread_seconds;

PartEditor* editor_of(ChildWindow* w) { return static_cast<PartEditor*>(w->user); }

// Opens the editor over one part (state.range(0) == 1) or four, in the middle of the notes.
PartEditor* open_editor(benchmark::State& state)
{
    ChildWindow* w = gDesk->open(state.range(0) == 1 ? std::vector<TrackRecord*>{gDesk->one()} : gDesk->four());
    if (w == nullptr) {
        state.SkipWithError("the key editor did not open");
        return nullptr;
    }
    PartEditor* e = editor_of(w);
    scroll_horizontally(e, kNotes * kNoteStep / 2, kScrollForward);
    pw::pump_until_idle();
    return e;
}

int notes_in_view(const PartEditor* e)
{
    return int(e->visibleLength / kNoteStep);
}

void full_redraw(benchmark::State& state, bool widest)
{
    PartEditor* e = open_editor(state);
    if (e == nullptr)
        return;
    if (widest)
        set_time_zoom(e, int16_t(-e->timeZoom));
    const pw::WinId window = e->window->window;
    double seconds = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        pw::invalidate_rect(window, nullptr, true);
        pw::update_window(window);
        seconds += thread_seconds() - start;
    }
    state.counters["frame_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["notes_in_view"] = notes_in_view(e);
    state.counters["ticks_per_pixel"] = e->ticksPerPixel;
    gDesk->close();
}

void BM_FullRedrawWidest(benchmark::State& state) { full_redraw(state, true); }
void BM_FullRedrawDefault(benchmark::State& state) { full_redraw(state, false); }

// The tick while playing: the position moves a frame's ticks on; Follow Song pages the view.
void BM_FollowTick(benchmark::State& state)
{
    PartEditor* e = open_editor(state);
    if (e == nullptr)
        return;
    follow_song_switch = 1;
    int32_t& position = time_record_now().position;
    const int32_t kept = position;
    position = e->displayStart;
    const pw::WinId window = e->window->window;
    double seconds = 0;
    for (auto _ : state) {
        position += kTickStep;
        if (position >= e->lastPosition)
            position = 0;
        const double start = thread_seconds();
        part_editor_proc(e->window, kEventTick);
        pw::update_window(window);
        seconds += thread_seconds() - start;
    }
    state.counters["frame_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    position = kept;
    follow_song_switch = 0;
    gDesk->close();
}

void BM_ListEditorPaging(benchmark::State& state)
{
    ChildWindow* w = gDesk->open({gDesk->list()}, kListEditorWindow);
    if (w == nullptr) {
        state.SkipWithError("the list editor did not open");
        return;
    }
    PartEditor* e = editor_of(w);
    const pw::WinId window = w->window;
    double seconds = 0, worst = 0;
    int64_t paints = 0, pages = 0;
    for (auto _ : state) {
        scroll_vertically(e, int16_t(std::min<int32_t>(e->firstRow, INT16_MAX)), kScrollUp);
        pages = 0;
        do {
            const double start = thread_seconds();
            pw::invalidate_rect(window, nullptr, true);
            pw::update_window(window);
            const double one = thread_seconds() - start;
            seconds += one;
            worst = std::max(worst, one);
            ++paints, ++pages;
        } while (scroll_vertically(e, e->visibleRows, kScrollDown) != 0);
    }
    state.counters["frame_share_pct"] = 100.0 * seconds / double(std::max<int64_t>(1, paints)) / kFrameTick;
    state.counters["max_frame_share_pct"] = 100.0 * worst / kFrameTick;
    state.counters["pages"] = double(pages);
    state.counters["rows_shown"] = e->visibleRows;
    gDesk->close();
}

}  // namespace

BENCHMARK(BM_FullRedrawWidest)->Name("key_editor_redraw_widest/ours_20000_notes")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedrawDefault)->Name("key_editor_redraw_default/ours_20000_notes")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowTick)->Name("key_editor_follow_tick/ours_20000_notes")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListEditorPaging)->Name("list_editor_paging/ours_20000_events")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
