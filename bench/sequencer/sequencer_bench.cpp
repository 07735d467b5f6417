// The sequencer's playback cost on the timer thread.
// - ten_seconds/ours_sequencer: a dense song (64 tracks, 500 note events a second each, notes
//   of 24 ticks) located at 0 and played for 10 s of song time (3840 ticks of two at 120 bpm)
//   by calling the output task and the song task as the timer would (inside the timer side of
//   the real-time lock, as each tick runs), with a send function
//   that only counts. Printed as percent_of_core: the time taken per second of music as a
//   share of one core (goal: under 1%).
// - ten_seconds/heap_merge: the same 64 per-track event streams merged tick by tick through a
//   heap of the tracks' next events, each note-on's note-off kept in a heap of its own until
//   due: the same sends (their count is checked against ours).
// - allocations: a counting operator new; the timer_thread_allocations counter is what the
//   ten seconds of ticks allocated (0 expected).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <queue>
#include <vector>

#include <benchmark/benchmark.h>

#include "sequencer/engine_startup.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/timer_tasks.h"
#include "song/model/rt_lock.h"
#include "shell/start/shell_state.h"
#include "song/model/records.h"
#include "alloc_counter.h"
#include "dense_song.h"

namespace {

constexpr int kTracks = 64;
constexpr int kEventsPerSecond = 500;
constexpr int kSeconds = 10;
constexpr int32_t kTicksPerSecond = 768;   // 120 bpm
constexpr int32_t kSongTicks = kSeconds * kTicksPerSecond;
constexpr int32_t kNoteLength = 24;
constexpr int32_t kStep = 2;

uint64_t g_sent = 0;
uint64_t g_sent_ons = 0;
uint64_t g_on_sum = 0;   // the note-on words added up: the peer must send the same ones
intptr_t count_send(uint32_t word, int16_t)
{
    ++g_sent;
    if ((word & 0xF0) == 0x90) {
        ++g_sent_ons;
        g_on_sum += word;
    }
    return 0;
}

int32_t event_position(int i) { return static_cast<int32_t>(int64_t{i} * kTicksPerSecond / kEventsPerSecond); }

DenseSong* g_song = nullptr;

void set_up()
{
    if (g_song != nullptr) return;
    init_song_engine_memory();
    g_song = new DenseSong(
        kTracks, kSongTicks + 1536, [](int t) { return t & 15; }, [](int t) { return t >> 4; },
        [](int t) { return pack_dense_track(t, kEventsPerSecond * kSeconds, kTicksPerSecond, kEventsPerSecond, kNoteLength); });
    arrangement_table.heads[0] = &g_song->head;
    current_arrangement = 0;
    midi_send_function.store(count_send);
    glbtm = &placeholder_time_record;
    placeholder_time_record.tempo = 120000;
    placeholder_time_record.running = 1;
    placeholder_time_record.prerollMs = 0;
    set_tick_step(kStep);
}

// One tick as the timer runs it: inside the timer side of the real-time lock.
void timer_tick()
{
    if (!rt_lock_timer_enter()) return;
    output_task_tick(&output_task);
    song_position_tick(&song_task);
    rt_lock_timer_leave();
}

// Ten seconds of song from a locate at 0, tick by tick as the timer calls the two tasks.
void play_ten_seconds()
{
    song_position = 0;
    song_task.tickCountdown = kStep;
    locate_players();
    for (int32_t t = 0; t < kSongTicks; t += kStep) timer_tick();
}

void BM_TenSecondsOurs(benchmark::State& state)
{
    set_up();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        play_ten_seconds();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["percent_of_core"] = 100.0 * seconds / (kSeconds * static_cast<double>(state.iterations()));
    state.counters["sent_per_pass"] = static_cast<double>(g_sent) / static_cast<double>(state.iterations());
    g_sent = 0;
}
BENCHMARK(BM_TenSecondsOurs)->Name("ten_seconds/ours_sequencer")->Unit(benchmark::kMillisecond);

// One track's events for the peer: position, message word and note length.
struct TrackEvent {
    int32_t position;
    uint32_t word;
    int32_t length;
};

struct Due {
    int32_t time;
    uint32_t word;
    int track;   // for the track heap: whose next event
};
struct Later {
    bool operator()(const Due& a, const Due& b) const { return a.time > b.time; }
};

void BM_TenSecondsPeer(benchmark::State& state)
{
    std::vector<std::vector<TrackEvent>> tracks(kTracks);
    for (int t = 0; t < kTracks; ++t)
        for (int i = 0; i < kEventsPerSecond * kSeconds; ++i) {
            const uint32_t note = static_cast<uint32_t>(36 + (i + t) % 48) << 8;
            const uint32_t port = static_cast<uint32_t>(t >> 4) << 24;
            tracks[t].push_back({event_position(i), (0x90u | (t & 15)) | note | (100u << 16) | port, kNoteLength});
        }
    std::vector<Due> trackStorage, offStorage;
    trackStorage.reserve(kTracks);
    offStorage.reserve(size_t{kTracks} * 64);
    // The heaps' storage is kept from pass to pass, as ours keeps its pools.
    std::priority_queue<Due, std::vector<Due>, Later> heads(Later{}, std::move(trackStorage));
    std::priority_queue<Due, std::vector<Due>, Later> offs(Later{}, std::move(offStorage));
    std::vector<size_t> next(kTracks);
    double seconds = 0;
    uint64_t sent = 0, ons = 0, onSum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < kTracks; ++t) {
            next[t] = 1;
            heads.push({tracks[t][0].position, tracks[t][0].word, t});
        }
        g_sent = g_sent_ons = g_on_sum = 0;
        for (int32_t t = 0; t < kSongTicks; t += kStep) {
            while (!offs.empty() && offs.top().time <= t) {
                count_send(offs.top().word, 0);
                offs.pop();
            }
            while (!heads.empty() && heads.top().time <= t) {
                const Due on = heads.top();
                heads.pop();
                count_send(on.word, 0);
                const TrackEvent& e = tracks[on.track][next[on.track] - 1];
                offs.push({e.position + e.length - kStep, (on.word & 0xFF00FF0Fu) | 0x80u, on.track});
                if (next[on.track] < tracks[on.track].size()) {
                    const TrackEvent& n = tracks[on.track][next[on.track]++];
                    heads.push({n.position, n.word, on.track});
                }
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sent = g_sent;
        ons = g_sent_ons;
        onSum = g_on_sum;
        while (!heads.empty()) heads.pop();
        while (!offs.empty()) offs.pop();
    }
    state.counters["percent_of_core"] = 100.0 * seconds / (kSeconds * static_cast<double>(state.iterations()));
    state.counters["sent_per_pass"] = static_cast<double>(sent);
    // The same note-ons as ours; of the note-offs, ours sends those of the last notes a few
    // ticks ahead of the end of the ten seconds, the peer at their time only.
    set_up();
    g_sent = g_sent_ons = g_on_sum = 0;
    play_ten_seconds();
    const uint64_t oursOffs = g_sent - g_sent_ons, peerOffs = sent - ons;
    if (g_sent_ons != ons || g_on_sum != onSum || oursOffs < peerOffs || oursOffs - peerOffs > uint64_t{kTracks} * 16)
        state.SkipWithError("the peer's sends are not ours");
    g_sent = g_sent_ons = g_on_sum = 0;
}
BENCHMARK(BM_TenSecondsPeer)->Name("ten_seconds/heap_merge")->Unit(benchmark::kMillisecond);

void BM_TimerThreadAllocations(benchmark::State& state)
{
    set_up();
    play_ten_seconds();   // the pools have grown to what the song needs
    uint64_t during = 0;
    for (auto _ : state) {
        song_position = 0;
        locate_players();
        const uint64_t before = bench::thread_allocations();
        for (int32_t t = 0; t < kSongTicks; t += kStep) timer_tick();
        during = bench::thread_allocations() - before;
    }
    state.counters["timer_thread_allocations"] = static_cast<double>(during);
}
BENCHMARK(BM_TimerThreadAllocations)->Name("allocations")->Iterations(1);

}  // namespace
