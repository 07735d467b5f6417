// The instruments' block delivery on the engine's thread.
// - one_second/ours_instruments: 16 instrument slots fed by 64 tracks of 500 note events a
//   second each (notes of 24 ticks at 120 bpm, so as many note-offs), through the sequencer's
//   instrument queue, delivered block by block at 256 frames and 44100 Hz by processBlock.
//   Only processBlock is timed; printed as percent_of_core: its time per second of audio as a
//   share of one core (goal: under 1%). The instruments only count what they get.
// - allocations: a counting operator new; engine_thread_allocations is what the blocks of one
//   second allocated on the thread that runs processBlock (0 expected).

#include <chrono>
#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "mixer/loaded_plugin.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/engine_startup.h"
#include "sequencer/instrument_queue.h"
#include "mixer/instruments/synth_device.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "shell/devices/device_registry.h"
#include "shell/start/shell_state.h"
#include "song/time/tempo_map.h"
#include "alloc_counter.h"

namespace {

constexpr int kTracks = 64;
constexpr int kEventsPerSecond = 500;
constexpr int32_t kTicksPerSecond = 768;
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 256;
constexpr int32_t kNoteLength = 24;

class BenchEngine : public SynthEngine {
public:
    int32_t position() override { return pos; }
    int32_t outputLatency() override { return 0; }
    int32_t blockSize() override { return kBlock; }
    bool sampleRate(double* r) override
    {
        *r = kRate;
        return true;
    }
    double nanoSeconds() override { return 0; }
    double samplePosAtNanoSeconds(double) override { return pos; }
    bool playing() override { return true; }
    void setPreChannelsProc(SmHostProcedure) override {}
    int32_t pos = 0;
};

uint64_t g_delivered = 0;

intptr_t count_events(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void* ptr, float)
{
    if (opcode == plugOpProcessEvents && ptr != nullptr) g_delivered += static_cast<uint64_t>(static_cast<OrbEventList*>(ptr)->count);
    return 1;
}

BenchEngine g_engine;
OrbPluginRecord g_records[16];
TrackRecord g_part{};
TrackPlayer g_player{};
int32_t g_next_event[kTracks] = {};   // event index per track
int32_t g_second = 0;

void set_up()
{
    if (synthDevice != nullptr) return;
    init_song_engine_memory();
    glbtm = &placeholder_time_record;
    placeholder_time_record.running = 1;
    DeviceRecord audio{};
    audio.key = 6;
    audio.sampleRate = kRate;
    create_device(audio);
    song_time.song_tempo = 120000;
    create_synth_device(&g_engine);
    for (int i = 0; i < 16; ++i) {
        g_records[i].magic = kOrbMagic;
        g_records[i].dispatch = &count_events;
        auto* e = new ANEffect;
        e->record = &g_records[i];
        e->on = true;
        std::snprintf(e->name, sizeof e->name, "Bench %d", i);
        synthDevice->assignSynth(e);
        synthDevice->enableSynth(e);
    }
    g_player.part = &g_part;
    reset_synth_queue();
}

// Queues every track's events before `until` ticks, as the fill does ahead of the audio.
void feed(int32_t until)
{
    for (int t = 0; t < kTracks; ++t) {
        for (;;) {
            const int32_t at = static_cast<int32_t>(int64_t{g_next_event[t]} * kTicksPerSecond / kEventsPerSecond) + (t % 3);
            if (at >= until) break;
            PlayEvent ev{};
            ev.position = at;
            ev.length = kNoteLength;
            ev.end = at + kNoteLength;
            ev.status = static_cast<uint8_t>(0x90 | (t >> 4));
            ev.data1 = static_cast<uint8_t>(36 + (g_next_event[t] % 48));
            ev.data2 = 100;
            ev.port = static_cast<uint8_t>(synthPortBase | (t & 15));
            queue_synth_event(&g_player, &ev, 0);
            ++g_next_event[t];
        }
    }
}

// One second of blocks: returns the seconds processBlock took.
double one_second()
{
    double spent = 0;
    const int32_t blocks = kRate / kBlock;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t start = g_engine.pos;
        feed(samples_to_song_ticks(start + kBlock) + 96);
        const auto t0 = std::chrono::steady_clock::now();
        synthDevice->processBlock();
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_engine.pos = start + kBlock;
    }
    ++g_second;
    return spent * kRate / (blocks * kBlock);
}

void BM_OneSecondOurs(benchmark::State& state)
{
    set_up();
    double seconds = 0;
    g_delivered = 0;
    for (auto _ : state) seconds += one_second();
    state.counters["percent_of_core"] = 100.0 * seconds / static_cast<double>(state.iterations());
    state.counters["events_per_second"] = static_cast<double>(g_delivered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneSecondOurs)->Name("one_second/ours_instruments")->Unit(benchmark::kMillisecond);

void BM_EngineThreadAllocations(benchmark::State& state)
{
    set_up();
    one_second();   // warm
    uint64_t during = 0;
    for (auto _ : state) {
        const int32_t blocks = kRate / kBlock;
        for (int32_t b = 0; b < blocks; ++b) {
            feed(samples_to_song_ticks(g_engine.pos + kBlock) + 96);
            const uint64_t before = bench::thread_allocations();
            synthDevice->processBlock();
            during += bench::thread_allocations() - before;
            g_engine.pos += kBlock;
        }
    }
    state.counters["engine_thread_allocations"] = static_cast<double>(during);
}
BENCHMARK(BM_EngineThreadAllocations)->Name("allocations")->Iterations(1);

}  // namespace
