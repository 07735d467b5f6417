// The sequencer's playback cost on the timer thread.
// - ten_seconds/ours_sequencer: a dense song (64 tracks, 500 note events a second each, notes
//   of 24 ticks) located at 0 and played for 10 s of song time (3840 ticks of two at 120 bpm)
//   by calling the output task and the song task as the timer would, with a send function
//   that only counts. Printed as percent_of_core: the time taken per second of music as a
//   share of one core (goal: under 1%).
// - ten_seconds/sorted_vector_merge: the same note-ons and note-offs, sorted once by time
//   into one vector, sent tick by tick by walking it.
// - allocations: a counting operator new; the timer_thread_allocations counter is what the
//   ten seconds of ticks allocated (0 expected).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "sequencer/engine_startup.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/timer_tasks.h"
#include "shell/start/shell_state.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "alloc_counter.h"

namespace {

constexpr int kTracks = 64;
constexpr int kEventsPerSecond = 500;
constexpr int kSeconds = 10;
constexpr int32_t kTicksPerSecond = 768;   // 120 bpm
constexpr int32_t kSongTicks = kSeconds * kTicksPerSecond;
constexpr int32_t kNoteLength = 24;
constexpr int32_t kStep = 2;

uint64_t g_sent = 0;
intptr_t count_send(uint32_t, int16_t)
{
    ++g_sent;
    return 0;
}

int32_t event_position(int i) { return static_cast<int32_t>(int64_t{i} * kTicksPerSecond / kEventsPerSecond); }

PackedEvent* pack_track(int track)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (int i = 0; i < kEventsPerSecond * kSeconds; ++i) {
        PackedEvent r{};
        r.data1 = static_cast<uint8_t>(36 + (i + track) % 48);
        set_packed_position(r, event_position(i));
        r.status = static_cast<uint8_t>(0x90 | (track & 15));
        r.data2 = 100;
        at = put_packed(at, r);
        PackedEvent c{};
        c.data1 = kContinuationMark;
        c.position[1] = kNoteLength;
        at = put_packed(at, c);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

struct Song {
    TrackRecord head{}, tail{};
    std::vector<TrackRecord> tracks, parts;
    Song()
    {
        head.start = kHeadSentinelStart;
        tail.start = kTailSentinelStart;
        tail.track_number = -1;
        tracks.resize(kTracks);
        parts.resize(kTracks);
        std::vector<TrackRecord*> chain;
        for (int t = 0; t < kTracks; ++t) {
            TrackRecord& r = tracks[t];
            r.track_number = static_cast<int16_t>(t);
            r.track_class = kTrackClassMidi;
            r.edit_slot = kNoEditSlot;
            r.channel = static_cast<int8_t>(t & 15);
            r.port = static_cast<uint8_t>(t >> 4);
            chain.push_back(&r);
        }
        for (int t = 0; t < kTracks; ++t) {
            TrackRecord& p = parts[t];
            p = tracks[t];
            p.part_back = &tracks[t];
            p.start = 0;
            p.length = kSongTicks + 1536;
            p.data = pack_track(t);
            chain.push_back(&p);
        }
        TrackRecord* prev = &head;
        for (TrackRecord* r : chain) {
            prev->next = r;
            r->prev = prev;
            prev = r;
        }
        prev->next = &tail;
        tail.prev = prev;
    }
};

Song* g_song = nullptr;

void set_up()
{
    if (g_song != nullptr) return;
    init_song_engine_memory();
    g_song = new Song;
    arrangement_table.heads[0] = &g_song->head;
    current_arrangement = 0;
    midi_send_function.store(count_send);
    glbtm = &placeholder_time_record;
    placeholder_time_record.tempo = 120000;
    placeholder_time_record.running = 1;
    placeholder_time_record.prerollMs = 0;
    set_tick_step(kStep);
}

// Ten seconds of song from a locate at 0, tick by tick as the timer calls the two tasks.
void play_ten_seconds()
{
    song_position = 0;
    song_task.tickCountdown = kStep;
    locate_players();
    for (int32_t t = 0; t < kSongTicks; t += kStep) {
        output_task_tick(&output_task);
        song_position_tick(&song_task);
    }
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

struct Timed {
    int32_t time;
    uint32_t word;
};

void BM_TenSecondsPeer(benchmark::State& state)
{
    std::vector<Timed> events;
    for (int t = 0; t < kTracks; ++t)
        for (int i = 0; i < kEventsPerSecond * kSeconds; ++i) {
            const int32_t p = event_position(i);
            const uint32_t note = static_cast<uint32_t>(36 + (i + t) % 48) << 8;
            const uint32_t port = static_cast<uint32_t>(t >> 4) << 24;
            events.push_back({p, (0x90u | (t & 15)) | note | (100u << 16) | port});
            events.push_back({p + kNoteLength - 2, (0x80u | (t & 15)) | note | port});
        }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t at = 0;
        for (int32_t t = 0; t < kSongTicks; t += kStep)
            while (at < events.size() && events[at].time <= t) count_send(events[at++].word, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["percent_of_core"] = 100.0 * seconds / (kSeconds * static_cast<double>(state.iterations()));
    g_sent = 0;
}
BENCHMARK(BM_TenSecondsPeer)->Name("ten_seconds/sorted_vector_merge")->Unit(benchmark::kMillisecond);

void BM_TimerThreadAllocations(benchmark::State& state)
{
    set_up();
    play_ten_seconds();   // the pools have grown to what the song needs
    uint64_t during = 0;
    for (auto _ : state) {
        song_position = 0;
        locate_players();
        const uint64_t before = bench::thread_allocations();
        for (int32_t t = 0; t < kSongTicks; t += kStep) {
            output_task_tick(&output_task);
            song_position_tick(&song_task);
        }
        during = bench::thread_allocations() - before;
    }
    state.counters["timer_thread_allocations"] = static_cast<double>(during);
}
BENCHMARK(BM_TimerThreadAllocations)->Name("allocations")->Iterations(1);

}  // namespace
