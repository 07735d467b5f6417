// Voices per core. "voices/ours" runs 16 Zeph instances, each holding the five notes it
// keeps sounding (the framework keeps the other half of its ten voices for notes that fade
// out), "voices/ours_kb3" 20 KB-3 instances holding four notes each (half of its eight
// string voices), one 256-frame block per instance per iteration through processReplace.
// The note "voices/note_fluidsynth" holds the same 80 notes (an organ, which does not decay) and
// renders the same 256 frames, reverb and chorus off. "voices_per_core" is the sounding
// voices times the block's duration over the time the block took (goal for ours: 500);
// "buffer_share_percent" the share of the block's duration that rendering it took;
// "allocations" counts heap allocations during the timed calls and during opcode 25. The
// sampled organ of the peer is other work than a synthesised or sampled voice of ours: its
// figures stand beside ours as a note, not as a ratio.
// "drums/ours" runs two KD-4 instances, each holding the 16 hits its 32 voices keep
// sounding (the manager fades the oldest out from 16 on), on a kit of 16 five-second mono
// samples written for the run and struck again before they end; "drums/note_fluidsynth" holds
// the same 32 notes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include "alloc_counter.h"
#include "bench_drum_kit.h"
#include "platform/base/paths.h"
#include "plugins/instruments/kb3/bass_synth.h"
#include "plugins/instruments/kd4/drum_machine.h"
#include "plugins/instruments/zeph/poly_synth.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr double kRate = 44100.0;
constexpr double kBlockSeconds = kFrames / kRate;
constexpr int kNotes = 80;
constexpr int kMaxNotesPerInstance = 5;
constexpr double kGoalVoices = 500.0;

void report(benchmark::State& state, double seconds, double voices, uint64_t allocations) {
    const double perBlock = seconds / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["voices"] = voices;
    state.counters["voices_per_core"] = voices * kBlockSeconds / perBlock;
    state.counters["buffer_share_percent"] = 100.0 * perBlock / kBlockSeconds;
    state.counters["allocations"] = double(allocations);
}

// The list points into its own events: it is made in place and never moved.
struct NoteList {
    NoteList(const NoteList&) = delete;
    OrbMidiEvent events[kMaxNotesPerInstance];
    std::vector<char> bytes = std::vector<char>(sizeof(OrbEventList) + kMaxNotesPerInstance * sizeof(OrbMidiEvent*));
    OrbEventList* list() { return reinterpret_cast<OrbEventList*>(bytes.data()); }
    NoteList(int base, int count) {
        list()->count = count;
        for (int i = 0; i < count; ++i) {
            events[i] = OrbMidiEvent{1, 24, i * 7, {}, {0x90, uint8_t(base + 3 * i), 100, 0}, 0};
            list()->events[i] = &events[i];
        }
    }
};

constexpr int kDrumInstances = 2;
constexpr int kHitsPerInstance = 16;
constexpr int32_t kDrumFrames = 5 * 44100;
constexpr int kRestrikeBlocks = kDrumFrames / kFrames - 8;

// A kit of 16 zones on keys 36 to 51, each its own five-second noise sample, in a folder of
// the run's own; the drum machine's library is taken to lie there.
struct DrumKitFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("kd4bench" + std::to_string(getpid()));
    DrumKitFolder() { write_bench_drum_kit(path / "samples", path / "Acoustic.txt", "samples", kHitsPerInstance, kDrumFrames); }
    ~DrumKitFolder() { std::filesystem::remove_all(path); }
    std::string library() const { return *plat::fs::host_to_windows((path / "KD-4.dll").string()); }
};

void BM_KD4(benchmark::State& state) {
    const DrumKitFolder folder;
    std::vector<std::unique_ptr<DrumMachine>> drums;
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<std::unique_ptr<NoteList>> hits;
    for (int i = 0; i < kDrumInstances; ++i) {
        drums.push_back(std::make_unique<DrumMachine>(nullptr));
        drums.back()->setLibraryFile(folder.library());
        drums.back()->setSampleRate(float(kRate));
        drums.back()->setBlockSize(kFrames);
        drums.back()->resume();
        // Sixteen hits of one instance: three note lists of five and one of one.
        for (int base = 0; base < kHitsPerInstance; base += kMaxNotesPerInstance) {
            hits.push_back(std::make_unique<NoteList>(0, std::min(kMaxNotesPerInstance, kHitsPerInstance - base)));
            NoteList& h = *hits.back();
            for (int n = 0; n < h.list()->count; ++n) h.events[n].midiData[1] = uint8_t(36 + base + n);
        }
    }
    const size_t listsPerInstance = hits.size() / kDrumInstances;
    uint64_t eventAllocations = 0;
    auto strikeAll = [&] {
        const uint64_t before = bench::thread_allocations();
        for (int i = 0; i < kDrumInstances; ++i)
            for (size_t l = 0; l < listsPerInstance; ++l) {
                if (l == 0) drums[size_t(i)]->getVoiceManager().killAllVoices();
                drums[size_t(i)]->dispatch(plugOpProcessEvents, 0, 0, hits[size_t(i) * listsPerInstance + l]->list(),
                                           0.0f);
            }
        eventAllocations += bench::thread_allocations() - before;
        for (auto& d : drums) d->processReplace(nullptr, outputs, kFrames);
    };
    strikeAll();
    int voices = 0;
    for (auto& d : drums) voices += d->getVoiceManager().getVoicesInUse();
    const uint64_t before = bench::thread_allocations();
    uint64_t strikeAllocations = 0;
    double paused = 0.0;
    int blocks = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& d : drums) d->processReplace(nullptr, outputs, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        if (++blocks == kRestrikeBlocks) {
            // The samples near their end: strike again, outside the measured time.
            state.PauseTiming();
            const auto p = std::chrono::steady_clock::now();
            const uint64_t a = bench::thread_allocations();
            strikeAll();
            strikeAllocations += bench::thread_allocations() - a;
            blocks = 0;
            paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - p).count();
            state.ResumeTiming();
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    int still = 0;
    for (auto& d : drums) still += d->getVoiceManager().getVoicesInUse();
    if (still != voices || voices != kDrumInstances * kHitsPerInstance) state.SkipWithError("voices ended during the run");
    report(state, spent.count() - paused, voices,
           bench::thread_allocations() - before - strikeAllocations + eventAllocations);
}
BENCHMARK(BM_KD4)->Name("drums/ours");

// Instances of an instrument, each holding the notes it keeps sounding.
template <class Synth, int kNotesPerInstance>
void BM_Instrument(benchmark::State& state) {
    static_assert(kNotesPerInstance <= kMaxNotesPerInstance && kNotes % kNotesPerInstance == 0);
    constexpr int kInstances = kNotes / kNotesPerInstance;
    std::vector<std::unique_ptr<Synth>> synths;
    for (int i = 0; i < kInstances; ++i) {
        synths.push_back(std::make_unique<Synth>(nullptr));
        synths.back()->setSampleRate(float(kRate));
        synths.back()->setBlockSize(kFrames);
    }
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<std::unique_ptr<NoteList>> notes;
    for (int i = 0; i < kInstances; ++i) notes.push_back(std::make_unique<NoteList>(36 + (i % 8) * 5, kNotesPerInstance));
    const uint64_t beforeEvents = bench::thread_allocations();
    for (int i = 0; i < kInstances; ++i)
        synths[i]->dispatch(plugOpProcessEvents, 0, 0, notes[size_t(i)]->list(), 0.0f);
    const uint64_t eventAllocations = bench::thread_allocations() - beforeEvents;
    for (auto& s : synths) s->processReplace(nullptr, outputs, kFrames);
    int voices = 0;
    for (auto& s : synths) voices += s->getVoiceManager().getVoicesInUse();
    const uint64_t before = bench::thread_allocations();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& s : synths) s->processReplace(nullptr, outputs, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    int still = 0;
    for (auto& s : synths) still += s->getVoiceManager().getVoicesInUse();
    if (still != voices) state.SkipWithError("voices ended during the run");
    report(state, spent.count(), voices, bench::thread_allocations() - before + eventAllocations);
    state.counters["goal_voices_per_core"] = kGoalVoices;
}
BENCHMARK(BM_Instrument<PolySynth, 5>)->Name("voices/ours");
BENCHMARK(BM_Instrument<BassSynth, 4>)->Name("voices/ours_kb3");

void runFluidSynth(benchmark::State& state, int notes) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.polyphony", 4 * notes);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, VOICES_BENCH_FONT, 1) == FLUID_FAILED) {
        state.SkipWithError("the sound font does not load");
    } else {
        for (int c = 0; c < 16; ++c) fluid_synth_program_change(synth, c, 16);  // an organ
        for (int n = 0; n < notes; ++n) fluid_synth_noteon(synth, n % 16, 36 + (n / 16) * 5 + (n % 16) * 3 % 12, 100);
        std::vector<float> left(kFrames), right(kFrames);
        fluid_synth_write_float(synth, kFrames, left.data(), 0, 1, right.data(), 0, 1);
        const int voices = fluid_synth_get_active_voice_count(synth);
        const uint64_t before = bench::thread_allocations();
        const auto began = std::chrono::steady_clock::now();
        for (auto _ : state) {
            fluid_synth_write_float(synth, kFrames, left.data(), 0, 1, right.data(), 0, 1);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
        report(state, spent.count(), voices, bench::thread_allocations() - before);
        state.counters["notes"] = notes;
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
void BM_FluidSynth(benchmark::State& state) { runFluidSynth(state, kNotes); }
BENCHMARK(BM_FluidSynth)->Name("voices/note_fluidsynth");

void BM_FluidSynthDrums(benchmark::State& state) { runFluidSynth(state, kDrumInstances * kHitsPerInstance); }
BENCHMARK(BM_FluidSynthDrums)->Name("drums/note_fluidsynth");

}  // namespace
