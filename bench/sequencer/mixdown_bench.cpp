// MIDI mixdown: a 5-minute song of 16 tracks (8 notes a second each, 120 bpm) rendered
// between the locators into one packed stream by the offline players, as a multiple of real
// time (goal: at least 100), with the records written per pass.

#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "sequencer/engine_startup.h"
#include "sequencer/part_mixdown.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "dense_song.h"

namespace {

constexpr int kTracks = 16;
constexpr int kSeconds = 300;
constexpr int32_t kTicksPerSecond = 768;   // 120 bpm
constexpr int32_t kSongTicks = kSeconds * kTicksPerSecond;
constexpr int kNotesPerSecond = 8;

DenseSong* g_song = nullptr;

void set_up()
{
    if (g_song != nullptr) return;
    init_song_engine_memory();
    reset_player_lists();
    g_song = new DenseSong(
        kTracks, kSongTicks, [](int t) { return t & 15; }, [](int) { return 0; },
        [](int t) { return pack_dense_track(t, kSeconds * kNotesPerSecond, kTicksPerSecond, kNotesPerSecond, 48); });
    arrangement_table.heads[0] = &g_song->head;
    current_arrangement = 0;
    play_options = kDefaultPlayOptions;
    live_transport_block().left = 0;
    live_transport_block().right = kSongTicks;
}

int64_t count_records(PackedEvent* data)
{
    int64_t n = 0;
    for (PackedEvent* r = data; r != nullptr && !is_end_record(*r); r = packed_next(r)) ++n;
    return n;
}

void BM_Mixdown(benchmark::State& state)
{
    set_up();
    double seconds = 0;
    int64_t records = 0;
    for (auto _ : state) {
        PackedEvent* out = new_packed_stream(kPurposePartData);
        const auto start = std::chrono::steady_clock::now();
        const int16_t r = render_arrangement_range(out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r != 1) state.SkipWithError("the mixdown failed");
        records = count_records(out);
        free_packed_data(block_of_payload(out));
    }
    state.counters["times_real_time"] = kSeconds * static_cast<double>(state.iterations()) / seconds;
    state.counters["records_per_pass"] = static_cast<double>(records);
    // Every note and its length record.
    if (records < int64_t{kTracks} * kSeconds * kNotesPerSecond * 2)
        state.SkipWithError("notes are missing from the mixdown");
}
BENCHMARK(BM_Mixdown)->Name("mixdown/sixteen_tracks_five_minutes")->Unit(benchmark::kMillisecond);

}  // namespace
