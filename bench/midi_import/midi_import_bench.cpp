// Standard MIDI File import of two generated files: 100,000 events on 8 tracks, and
// 3,500,000 events on 16 tracks with 24,000 tempo changes in the tempo track. Ours imports
// through read_midi_file into a new arrangement (the file is checked whole first, then its
// events are packed into parts and the tempo map is built); the peer is libsmf's smf_load
// of the same file, which reads every event into its own event objects and computes their
// times through its tempo map. Freeing what was loaded is outside the timing for both.
// The counter events_per_second counts the file's events (channel and meta events). The peer
// looks up each event's tempo by a walk through its tempo list, so its load of the large file
// takes about three minutes: it runs one iteration in one repetition, whatever repetitions
// the run asks for, and its figure is a note beside ours, not a ratio (a tempo lookup that
// grows with the tempo list is other work than ours).

#include <benchmark/benchmark.h>
#include <smf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include "platform/base/files.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/files/midi_import.h"
#include "song/model/record_pool.h"
#include "song/tests/midi_file_writer.h"

namespace {

struct BenchFile {
    std::string host;
    std::string windows;
    int64_t events = 0;
};

// Notes (on and off), controllers and pitch bends on each track, one to eight ticks apart.
BenchFile make_file(const char* name, int tracks, int64_t events, int tempo_changes)
{
    MidiFileWriter w(1, 96);
    BenchFile f;
    w.begin_track();
    w.tempo(0, 500000);
    f.events = 2;
    for (int k = 0; k < tempo_changes; ++k) {
        w.tempo(60, static_cast<uint32_t>(300000 + (k * 7919) % 900000));
        ++f.events;
    }
    w.end_track();
    const int64_t per_track = (events - f.events) / tracks;
    for (int t = 0; t < tracks; ++t) {
        w.begin_track();
        w.text(0, 0x03, "Track");
        f.events += 2;
        uint32_t seed = static_cast<uint32_t>(t) * 2654435761u;
        const auto channel = static_cast<uint8_t>(t % 16);
        for (int64_t i = 0; i + 2 < per_track;) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t delta = 1 + (seed >> 16) % 8;
            const auto note = static_cast<uint8_t>(36 + (seed >> 8) % 48);
            switch ((seed >> 24) % 4) {
            case 0:
                w.channel(0, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(1 + (seed >> 4) % 6),
                          static_cast<int>((seed >> 12) % 128), true);
                ++i;
                break;
            case 1:
                w.channel(0, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(seed % 128),
                          static_cast<int>((seed >> 3) % 128), true);
                ++i;
                break;
            default:
                w.channel(0, static_cast<uint8_t>(0x90 | channel), note, 100, true);
                w.channel(delta, static_cast<uint8_t>(0x90 | channel), note, 0, true);
                i += 2;
            }
            w.channel(delta, static_cast<uint8_t>(0xB0 | channel), 64, static_cast<int>(seed % 2) * 127, true);
            ++i;
        }
        f.events += per_track;
        w.end_track();
    }
    const char* tmp = std::getenv("TMPDIR");
    f.host = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".mid";
    std::ofstream(f.host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.bytes().size()));
    f.windows = plat::fs::temp_folder() + f.host.substr(f.host.rfind('/') + 1);
    return f;
}

const BenchFile& small_file()
{
    static const BenchFile f = make_file("lumisel-bench-100k", 8, 100000, 100);
    return f;
}
const BenchFile& large_file()
{
    static const BenchFile f = make_file("lumisel-bench-3500k", 16, 3500000, 24000);
    return f;
}

void song_memory()
{
    static const bool once = [] {
        set_song_file_shell({[](int n) { return std::to_string(n); }, [](int n) { return std::to_string(n); },
                             [](const char*) {}, [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t{0x7FFFFFFF}; }});
        return init_song_memory() == 1;
    }();
    (void)once;
}

void ours(benchmark::State& state, const BenchFile& f)
{
    song_memory();
    for (auto _ : state) {
        std::strcpy(song_file_path, f.windows.c_str());
        if (read_midi_file(0) != 1) {
            state.SkipWithError(midi_import_error());
            return;
        }
        state.PauseTiming();
        delete_arrangement(0);
        state.ResumeTiming();
    }
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(f.events), benchmark::Counter::kIsIterationInvariantRate);
}

void peer(benchmark::State& state, const BenchFile& f)
{
    for (auto _ : state) {
        smf_t* smf = smf_load(f.host.c_str());
        if (smf == nullptr) {
            state.SkipWithError("smf_load failed");
            return;
        }
        state.PauseTiming();
        smf_delete(smf);
        state.ResumeTiming();
    }
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(f.events), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SmallOurs(benchmark::State& state) { ours(state, small_file()); }
void BM_SmallPeer(benchmark::State& state) { peer(state, small_file()); }
void BM_LargeOurs(benchmark::State& state) { ours(state, large_file()); }
void BM_LargePeer(benchmark::State& state) { peer(state, large_file()); }

}  // namespace

BENCHMARK(BM_SmallOurs)->Name("smf_import_100k/ours_read_midi_file")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPeer)->Name("smf_import_100k/libsmf_smf_load")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeOurs)->Name("smf_import_3500k/ours_read_midi_file")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargePeer)
    ->Name("smf_import_3500k/note_libsmf_smf_load")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
