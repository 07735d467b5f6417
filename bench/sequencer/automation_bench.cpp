// Mix automation playback on the timer thread.
// - mix_tracks/ten_seconds: 16 mix tracks of the Audio Mix hanger, each with an automation
//   event on every tick (4 parameters in turn), located at 0 and played for 10 s of song time
//   (120 bpm) by calling the output task and the song task as the timer would; every message
//   reaches the audio mixer's side, which only counts. Printed as percent_of_core: the time
//   per second of music as a share of one core (goal: under 1%), and the messages applied.
// - mix_tracks/allocations: a counting operator new; what the ten seconds of ticks allocated
//   on the driving thread (0 expected).

#include <array>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "sequencer/engine_startup.h"
#include "sequencer/hangers.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/timer_tasks.h"
#include "shell/start/shell_state.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"
#include "alloc_counter.h"
#include "dense_song.h"

namespace {

constexpr int kTracks = 16;
constexpr int kSeconds = 10;
constexpr int32_t kTicksPerSecond = 768;   // 120 bpm
constexpr int32_t kSongTicks = kSeconds * kTicksPerSecond;
constexpr int32_t kStep = 2;
constexpr int kParameters = 4;

uint64_t g_applied = 0;

std::array<std::array<uint8_t, 16>, kParameters> g_templates{};
std::array<HangerParam, kParameters> g_map{};

// An automation event on every tick, the value rising.
PackedEvent* pack_automation_track(int track)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (int32_t tick = 0; tick < kSongTicks + 768; ++tick) {
        const int32_t parameter = (tick + track) % kParameters;
        PackedEvent r{};
        set_packed_position(r, tick);
        r.data1 = static_cast<uint8_t>(parameter);
        r.status = kKindValueFirst;
        at = put_packed(at, r);
        PackedEvent v{};
        v.data1 = kContinuationMark;
        const int32_t value = tick & 0x3FFF;
        std::memcpy(reinterpret_cast<uint8_t*>(&v) + 2, &value, 4);
        at = put_packed(at, v);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

DenseSong* g_song = nullptr;

void set_up()
{
    if (g_song != nullptr) return;
    init_song_engine_memory();
    g_song = new DenseSong(
        kTracks, kSongTicks + 1536, [](int t) { return t & 15; }, [](int) { return 0; }, pack_automation_track);
    for (int t = 0; t < kTracks; ++t)
        for (TrackRecord* r : {&g_song->tracks[t], &g_song->parts[t]}) {
            r->track_class = kTrackClassDeviceMixer;
            r->pan = kAudioMixHangerId;
        }
    arrangement_table.heads[0] = &g_song->head;
    current_arrangement = 0;
    for (int i = 0; i < kParameters; ++i) {
        g_templates[i] = {0xF0, 0x27, 0, 0, static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7};
        g_map[i] = HangerParam{2, 0, g_templates[i].data(), 12, 0};
    }
    createAudioMixHanger(g_map.data(), kAudioMixHangerId, kParameters);
    hanger_links.apply_audio_mix = [](const uint8_t*, int32_t, bool) { ++g_applied; };
    glbtm = &placeholder_time_record;
    placeholder_time_record.tempo = 120000;
    placeholder_time_record.running = 1;
    placeholder_time_record.prerollMs = 0;
    set_tick_step(kStep);
}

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

void BM_MixTracks(benchmark::State& state)
{
    set_up();
    double seconds = 0;
    g_applied = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        play_ten_seconds();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["percent_of_core"] = 100.0 * seconds / (kSeconds * static_cast<double>(state.iterations()));
    state.counters["applied_per_pass"] = static_cast<double>(g_applied) / static_cast<double>(state.iterations());
    // Nearly every event of the ten seconds must have arrived (the last ones wait for later ticks).
    if (g_applied < uint64_t{kTracks} * (kSongTicks - 200) * state.iterations())
        state.SkipWithError("automation events did not reach the audio mixer");
}
BENCHMARK(BM_MixTracks)->Name("mix_tracks/ten_seconds")->Unit(benchmark::kMillisecond);

void BM_MixTrackAllocations(benchmark::State& state)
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
BENCHMARK(BM_MixTrackAllocations)->Name("mix_tracks/allocations")->Iterations(1);

}  // namespace
