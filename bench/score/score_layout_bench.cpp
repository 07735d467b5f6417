// The score's line layout on a long song: a score window of 1024x768 on the headless desktop
// over 16 parts of 200 bars (chords, runs of eighths, rests and eighth triplets, a different
// mix on each track). frame_share_pct gives, from the thread's processor time, a share of the
// 40 ms frame tick:
// - score_layout_screen: the full layout of one screen, the window laid out from bar 1 and
//   from bar 100 in turn, as the scroll bar does it (the goal: under 25 %);
// - score_edit_refresh: one note's length changed in the last bars shown and refresh_changed
//   run over the range the edit widens to, in songs of 50, 200 and 800 bars (the goal: under
//   5 %, and at 800 bars at most twice the 50-bar figure);
// - score_text_move: one text symbol of the 200-bar song moved across and back (a change of
//   level 9), its event and offset attribute going to the position at the new x; no line is
//   laid out again (the goal: under 1 ms, 2.5 %; staves_rebuilt counts the staves whose
//   symbols were made anew).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "thread_time.h"
#include "../part_editor/headless_frame.h"
#include "score_desk.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/part_editor.h"
#include "editors/track_classes.h"
#include "platform/gfx/font.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "platform/win/windows/window.h"
#include "ratios.h"
#include "score/refresh.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_startup.h"
#include "score/score_texts.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/text_symbols.h"
#include "services/memory.h"
#include "shell/start/shell_state.h"
#include "shell/start/system_services.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace {

namespace pw = plat::win;

constexpr double kFrameTick = 0.040;   // seconds between the program's redraws
constexpr int kTracks = 16;
constexpr int32_t kBar = 1536;
constexpr int32_t kEighth = 192;

// A track with one empty part of the bars.
TrackRecord* add_track_with_part(int16_t number, int32_t bars)
{
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    std::snprintf(source.name, kTrackNameBytes, "Track %d", number + 1);
    new_track(&source, 0, int16_t(count_tracks(0) + 1));
    TrackRecord* p = alloc_track();
    *p = *get_track(number, 0);
    p->next = p->prev = p->part_back = p->part_next = nullptr;
    p->extensions = nullptr;
    p->start = 0;
    p->length = bars * kBar;
    std::snprintf(p->name, kTrackNameBytes, "Part %d", number + 1);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent end{};
    set_end_record(end);
    put_packed(data, end);
    p->data = data;
    p->last_block = block_of_payload(data);
    set_part_track(p, 0, number, 0);
    return p;
}

EventNode* add_note(int16_t slot, int32_t position, uint8_t pitch, uint16_t length)
{
    EventNode* head = get_edit_list(slot);
    EventNode* n = new_event_node();
    *n = EventNode{};
    n->position = position;
    n->status = 0x90;
    n->data1 = pitch;
    n->data2 = 100;
    n->data3 = 64;
    n->part = head->part;
    n->flags = kNodeHasLength;
    n->length = length;
    insert_event_before(&edit_slot_table.slots[slot]->tail, n);
    return n;
}

// Each bar of a track: a chord, a run of eighths, a rest and eighth triplets, the beats taking
// the four in a turn of their own per track.
void fill_bars(int16_t slot, int16_t track, int32_t bars)
{
    const uint8_t base = uint8_t(48 + (track % 4) * 7);
    for (int32_t bar = 0; bar < bars; ++bar)
        for (int beat = 0; beat < 4; ++beat) {
            const int32_t at = bar * kBar + beat * 384;
            switch ((beat + track + bar) % 4) {
            case 0:
                for (uint8_t k : {0, 4, 7})
                    add_note(slot, at, uint8_t(base + k), 384);
                break;
            case 1:
                add_note(slot, at, uint8_t(base + 2), kEighth);
                add_note(slot, at + kEighth, uint8_t(base + 4), kEighth);
                break;
            case 2: break;   // a rest
            default:
                for (int k = 0; k < 3; ++k)
                    add_note(slot, at + k * 128, uint8_t(base + 5 + k), 128);
                break;
            }
        }
}

class Desk {
public:
    explicit Desk(int32_t bars) : bars_(bars)
    {
        if (!lumisel::bench::start_score_desk())
            return;
        uint32_t mask = 0;
        for (int16_t t = 0; t < kTracks; ++t) {
            const int16_t slot = load_part_for_edit(add_track_with_part(t, bars));
            if (slot < 0 || slot >= 32)
                return;
            fill_bars(slot, t, bars);
            mask |= 1u << slot;
        }
        renumber_tracks(0);
        window_ = lumisel::bench::open_score_desk(mask);
    }
    ~Desk() { lumisel::bench::close_score_desk(window_); }
    ScoreWindow* score() const { return window_ != nullptr ? static_cast<ScoreWindow*>(window_->user) : nullptr; }
    int32_t bars() const { return bars_; }

private:
    ChildWindow* window_ = nullptr;
    int32_t bars_;
};

// The score window current for the time of a benchmark, as its window handler makes it.
struct Current {
    explicit Current(ScoreWindow* w) : kept(currentScoreWindow) { currentScoreWindow = w; }
    ~Current() { currentScoreWindow = kept; }
    ScoreWindow* kept;
};

int shown_lines(const ScoreWindow* w)
{
    int lines = 0;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        lines += s == s->systemFirst ? 1 : 0;
    return lines;
}

void BM_LayoutScreen(benchmark::State& state)
{
    Desk desk(200);
    ScoreWindow* w = desk.score();
    if (w == nullptr) {
        state.SkipWithError("the score window did not open");
        return;
    }
    Current current(w);
    const int32_t targets[2] = {0, 99 * kBar};
    int turn = 0;
    double seconds = 0;
    for (auto _ : state) {
        turn ^= 1;
        const double start = lumisel::bench::thread_seconds();
        scroll_to_tick(targets[turn], 0);
        seconds += lumisel::bench::thread_seconds() - start;
    }
    state.counters["frame_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["lines"] = shown_lines(w);
}

void BM_EditRefresh(benchmark::State& state)
{
    Desk desk(int32_t(state.range(0)));
    ScoreWindow* w = desk.score();
    if (w == nullptr) {
        state.SkipWithError("the score window did not open");
        return;
    }
    Current current(w);
    // The last screen of the song, and a note of its last bars.
    scroll_to_tick(w->endTick - 4 * kBar, 0);
    const int16_t slot = w->firstStaff->track;
    EventNode* note = nullptr;
    for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
        if ((e->status & 0xF0) == 0x90 && e->position >= w->rightTick - 2 * kBar && e->position < w->rightTick)
            note = e;
    if (note == nullptr) {
        state.SkipWithError("no note in the last bars shown");
        return;
    }
    const uint16_t lengths[2] = {note->length, uint16_t(note->length / 2)};
    int turn = 0;
    double seconds = 0;
    for (auto _ : state) {
        turn ^= 1;
        const double start = lumisel::bench::thread_seconds();
        note->length = lengths[turn];
        RefreshRange range{1u << slot, kEmptyFrom, kEmptyTo, 1};
        widen_range(nullptr, nullptr, note, &range.from, &range.to);
        refresh_changed(&range);
        seconds += lumisel::bench::thread_seconds() - start;
    }
    state.counters["frame_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["bars"] = double(desk.bars());
}

void BM_TextMove(benchmark::State& state)
{
    Desk desk(200);
    ScoreWindow* w = desk.score();
    if (w == nullptr) {
        state.SkipWithError("the score window did not open");
        return;
    }
    Current current(w);
    scroll_to_tick(99 * kBar, 0);
    // A text in the first part at the third beat of the first bar shown, with its offset
    // attribute in front, shown by the staves' rebuild as a typed one is.
    const int32_t at = w->leftTick + kBar / 2;
    const int16_t slot = w->firstStaff->track;
    EventNode* text = new_event_node();
    *text = EventNode{};
    text->position = at;
    text->status = kTextEventStatus;
    text->part = get_edit_list(slot)->part;
    if (store_text_style(text, default_text_style(), "dolce") == 0) {
        state.SkipWithError("the text could not be stored");
        return;
    }
    EventNode* attribute = new_offset_attribute(text, kOffsetXY, 0, -320);
    text->prev = attribute;
    EventNode* before = find_event_at(get_edit_list(slot), at);
    insert_event_before(before, attribute);
    refresh_staves(1u << slot);
    ScoreSymbol* symbol = symbol_of_event(text);
    if (symbol == nullptr) {
        state.SkipWithError("the text has no symbol");
        return;
    }
    std::vector<ScoreSymbol*> firsts;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        firsts.push_back(s->next);
    ScoreHit hit{};
    int turn = 0;
    double seconds = 0;
    for (auto _ : state) {
        turn ^= 1;
        hit.layoutX = int16_t(turn != 0 ? 400 : -400);
        const double start = lumisel::bench::thread_seconds();
        symbol_command(3, symbol, &hit);
        seconds += lumisel::bench::thread_seconds() - start;
    }
    int rebuilt = 0;
    size_t i = 0;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff, ++i)
        rebuilt += i >= firsts.size() || s->next != firsts[i] ? 1 : 0;
    state.counters["frame_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["ms_per_move"] = 1000.0 * seconds / double(state.iterations());
    state.counters["staves_rebuilt"] = rebuilt;
}

}  // namespace

BENCHMARK(BM_LayoutScreen)->Name("score_layout_screen/ours_bar1_bar100")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditRefresh)->Name("score_edit_refresh/ours_bars")->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMove)->Name("score_text_move/ours_200_bars")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return lumisel::bench::runWithRatios(argc, argv); }
