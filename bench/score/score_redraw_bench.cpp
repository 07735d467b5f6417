// A score window of 1024x768 on the headless desktop over 24 parts, a staff each: the whole
// window invalidated and painted at 100 % and at 200 %. frame_share_pct gives one paint as a
// share of the 40 ms frame tick from the thread's processor time (the goal: under 25, a
// quarter of the frame, i.e. under 10 ms).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "thread_time.h"
#include "../part_editor/headless_frame.h"
#include "score_desk.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/part_editor.h"
#include "editors/track_classes.h"
#include "platform/gfx/font.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "score/score_handler.h"
#include "score/score_startup.h"
#include "score/score_window.h"
#include "score/staff_metrics.h"
#include "shell/windows/child_windows.h"
#include "services/memory.h"
#include "shell/start/shell_state.h"
#include "shell/start/system_services.h"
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
// Desk keeps each loaded part's edit slot as one bit of a 32-bit mask, so this cannot usefully go
// above 32.
constexpr int kParts = 24;
constexpr int kNotes = 64;             // quarter notes a part
constexpr int32_t kQuarter = 384;

// A track of the given program with one part of quarter notes from 0.
TrackRecord* add_track_with_part(int16_t number)
{
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    std::snprintf(source.name, kTrackNameBytes, "Track %d", number + 1);
    // The count plus one is taken before the call. The lookup by number below relies on callers
    // adding tracks in order from 0.
    new_track(&source, 0, int16_t(count_tracks(0) + 1));
    TrackRecord* p = alloc_track();
    *p = *get_track(number, 0);
    // The struct copy also brought over the track's own links and extensions pointer. They are
    // cleared so that the part does not share them with its track.
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->start = 0;
    p->length = kNotes * kQuarter;
    std::snprintf(p->name, kTrackNameBytes, "Part %d", number + 1);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    // The write cursor moves with every put_packed, so data keeps the start of the stream for the
    // part.
    PackedEvent* at = data;
    for (int i = 0; i < kNotes; ++i) {
        PackedEvent r{};
        set_packed_position(r, i * kQuarter);
        r.status = 0x90;
        // Steps of 5 modulo 12 give 64, 69, 74, 67 and so on, reaching all twelve pitches from 64
        // to 75 before repeating, so the staves need accidentals too.
        r.data1 = uint8_t(64 + (i * 5) % 12);
        r.data2 = 100;
        at = put_packed(at, r);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    p->data = data;
    p->last_block = block_of_payload(data);
    set_part_track(p, 0, number, 0);
    return p;
}

// An early return from the constructor leaves window_ null, which is how BM_ScoreRedraw learns
// that the setup failed.
class Desk {
public:
    Desk()
    {
        if (!lumisel::bench::start_score_desk())
            return;
        uint32_t mask = 0;
        for (int16_t t = 0; t < kParts; ++t) {
            const int16_t slot = load_part_for_edit(add_track_with_part(t));
            // A negative slot, or one of 32 and up, has no bit in the mask, and shifting by it
            // would be undefined.
            if (slot < 0 || slot >= 32)
                return;
            mask |= 1u << slot;
        }
        renumber_tracks(0);
        window_ = lumisel::bench::open_score_desk(mask);
    }
    ~Desk() { lumisel::bench::close_score_desk(window_); }
    ChildWindow* window() const { return window_; }

private:
    ChildWindow* window_ = nullptr;
};

// A benchmark function receives only its State, so main hands the desk over through this pointer.
Desk* gDesk = nullptr;

void BM_ScoreRedraw(benchmark::State& state)
{
    ChildWindow* w = gDesk->window();
    if (w == nullptr) {
        state.SkipWithError("the score window did not open");
        return;
    }
    auto* score = static_cast<ScoreWindow*>(w->user);
    // set_window_zoom takes no window, so the current one is switched for the call and then put
    // back.
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = score;
    set_window_zoom(int16_t(state.range(0)));
    currentScoreWindow = kept;
    // One full paint at the new zoom runs before the clock starts, which keeps pending messages
    // and first-time work out of the measured passes.
    pw::invalidate_rect(w->window, nullptr, true);
    pw::pump_until_idle();
    double seconds = 0;
    for (auto _ : state) {
        const double start = lumisel::bench::thread_seconds();
        pw::invalidate_rect(w->window, nullptr, true);
        pw::update_window(w->window);
        seconds += lumisel::bench::thread_seconds() - start;
    }
    // A mean of 0.010 s per paint gives 100 * 0.010 / 0.040 = 25.
    state.counters["frame_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    int staves = 0;
    for (StaffRecord* s = score->firstStaff; s != nullptr; s = s->nextStaff)
        ++staves;
    state.counters["staves"] = staves;
    state.counters["zoom_pct"] = score->zoomPercent;
}

}  // namespace

BENCHMARK(BM_ScoreRedraw)->Name("score_redraw_24_staves/ours_zoom")->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The desk is local to main, so it outlives the run and is closed only after gDesk is cleared.
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
