// Quantising one selected part of 100,000 notes, seeded off the 96-tick grid, as the
// arrangement's Quantise command does: apply_function_to_selection opens the part as a
// temporary list, runs the all-event quantise and packs the result into fresh blocks. The
// peer is a plain loop that rounds the same positions to the grid in a vector. Each
// iteration starts from the same off-grid data (restored outside the timing); the counter
// events_per_second is the rate of our run. Undo recording is off, so that no iteration
// keeps a copy of the part.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>
#include "editors/functions/edit_functions.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/model/sequencer_link.h"

namespace {

constexpr int kEvents = 100000;
constexpr int16_t kGrid = 96;
constexpr int16_t kQuantiseAll = 4;

std::vector<int32_t> seeded_positions()
{
    std::mt19937 random(7);
    std::vector<int32_t> out(kEvents);
    for (int i = 0; i < kEvents; ++i) out[size_t(i)] = i * kGrid + int32_t(random() % kGrid);
    return out;
}

PackedEvent* packed_notes(const std::vector<int32_t>& positions)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (size_t i = 0; i < positions.size() && at != nullptr; ++i) {
        PackedEvent e{};
        e.data1 = uint8_t(36 + i % 48);
        set_packed_position(e, positions[i]);
        e.status = 0x90;
        e.data2 = 100;
        at = put_packed(at, e);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

struct Song {
    TrackRecord* part = nullptr;
    PackedEvent* original = nullptr;
    Song()
    {
        reset_song_link();
        out_of_memory = 0;
        init_block_manager();
        reset_arrangement_link();
        reset_track_template();
        reset_track_pool();
        create_arrangement(0);
        select_arrangement(0);
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        new_track(&source, 0, 1);
        part = alloc_track();
        *part = *get_track(0, 0);
        part->next = part->prev = part->part_back = part->part_next = nullptr;
        part->start = 0;
        part->length = kEvents * kGrid + kGrid;
        part->data = packed_notes(seeded_positions());
        part->last_block = block_of_payload(part->data);
        set_part_track(part, 0, 0, 0);
        renumber_tracks(0);
        scan_part_end(part, false);
        part->flags |= kRecordSelected;
        original = packed_notes(seeded_positions());
        edit_function_links.undo_recording = [] { return false; };
    }
    // The part's data back to the off-grid notes.
    void restore()
    {
        PackedEvent* data = new_packed_stream(kPurposePartData);
        copy_packed_stream(original, data);
        PackedEvent* old = part->data;
        replace_part_data(part, data);
        free_packed_data(block_of_payload(old));
        scan_part_end(part, false);
    }
};

void BM_Quantise_ours(benchmark::State& state)
{
    static Song song;
    EditFunctionParams params = initial_function_params();
    params.grid = kGrid;
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        song.restore();
        state.ResumeTiming();
        if (apply_function_to_selection(kQuantiseAll, &params) != 1 || out_of_memory != 0) {
            state.SkipWithError("the part could not be quantised");
            return;
        }
        events += kEvents;
    }
    state.counters["events_per_second"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}

void BM_Quantise_plain_loop(benchmark::State& state)
{
    const std::vector<int32_t> seeded = seeded_positions();
    std::vector<int32_t> positions;
    for (auto _ : state) {
        state.PauseTiming();
        positions = seeded;
        state.ResumeTiming();
        for (int32_t& p : positions) {
            const int32_t half = p + kGrid / 2;
            p = half - half % kGrid;
        }
        benchmark::DoNotOptimize(positions.data());
    }
}

}  // namespace

BENCHMARK(BM_Quantise_ours)->Name("quantise_100000_events/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantise_plain_loop)->Name("quantise_100000_events/plain_loop")->Unit(benchmark::kMillisecond);
