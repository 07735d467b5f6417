// Quantising one selected part of 100,000 notes, seeded off the 96-tick grid, as the
// arrangement's Quantise command does: apply_function_to_selection opens the part as a
// temporary list, runs the all-event quantise and packs the result into fresh blocks. The
// peer does the same to the same part directly on its packed records: it steps through the
// part's records, rounds each position with the same arithmetic and packs the records into a
// fresh stream that replaces the part's data, without the temporary list; its events must
// be ours, each at the same position with the same records. Each
// iteration starts from the same off-grid data (restored outside the timing); the counter
// events_per_second is the rate of our run. Undo recording is off, so that no iteration
// keeps a copy of the part.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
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
        // the note record behind it: a length of 48 ticks
        PackedEvent n{};
        n.data1 = kContinuationMark;
        n.position[1] = 48;
        if (at != nullptr)
            at = put_packed(at, n);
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

// One song for the process: its set-up resets the song model.
Song& the_song()
{
    static Song song;
    return song;
}

void BM_Quantise_ours(benchmark::State& state)
{
    Song& song = the_song();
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

// The part's events, each with the records behind it, in position order and among events of
// one position by their bytes (the order of simultaneous events is the list's, not a result).
std::vector<std::vector<uint8_t>> events_of(TrackRecord* part)
{
    std::vector<std::vector<uint8_t>> out;
    for (PackedEvent* e = part->data; e != nullptr && !is_end_record(*e); e = packed_next(e)) {
        if (!is_continuation(*e) || out.empty())
            out.emplace_back();
        const auto* bytes = reinterpret_cast<const uint8_t*>(e);
        out.back().insert(out.back().end(), bytes, bytes + sizeof *e);
    }
    std::stable_sort(out.begin(), out.end(), [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        const int32_t pa = packed_position(*reinterpret_cast<const PackedEvent*>(a.data()));
        const int32_t pb = packed_position(*reinterpret_cast<const PackedEvent*>(b.data()));
        return pa != pb ? pa < pb : a < b;
    });
    return out;
}

std::vector<std::vector<uint8_t>> quantised_by_us()
{
    static const std::vector<std::vector<uint8_t>> ours = [] {
        Song& song = the_song();
        song.restore();
        EditFunctionParams params = initial_function_params();
        params.grid = kGrid;
        apply_function_to_selection(kQuantiseAll, &params);
        return events_of(song.part);
    }();
    return ours;
}

void BM_Quantise_packed_records(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> ours = quantised_by_us();
    Song& song = the_song();
    for (auto _ : state) {
        state.PauseTiming();
        song.restore();
        state.ResumeTiming();
        PackedEvent* fresh = new_packed_stream(kPurposePartData);
        PackedEvent* at = fresh;
        for (PackedEvent* e = song.part->data; at != nullptr && e != nullptr && !is_end_record(*e); e = packed_next(e)) {
            PackedEvent r = *e;
            if (!is_continuation(r)) {
                const int32_t half = kGrid / 2 + packed_position(r);
                set_packed_position(r, half - ((half % kGrid) + kGrid) % kGrid);
            }
            at = put_packed(at, r);
        }
        PackedEvent end{};
        set_end_record(end);
        if (at == nullptr || put_packed(at, end) == nullptr) {
            state.SkipWithError("the peer's part could not be packed");
            return;
        }
        PackedEvent* old = song.part->data;
        replace_part_data(song.part, fresh);
        free_packed_data(block_of_payload(old));
        scan_part_end(song.part, false);
    }
    const bool same = events_of(song.part) == ours;
    if (!same)
        state.SkipWithError("the peer's records differ from ours");
}

}  // namespace

BENCHMARK(BM_Quantise_ours)->Name("quantise_100000_events/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantise_packed_records)->Name("quantise_100000_events/packed_records")->Unit(benchmark::kMillisecond);
