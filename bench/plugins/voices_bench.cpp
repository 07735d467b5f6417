// Voices per core. "voices/ours" runs 16 Zeph instances, each holding the five notes it
// keeps sounding (the framework keeps the other half of its ten voices for notes that fade
// out), one 256-frame block per instance per iteration through processReplace. The peer
// "voices/fluidsynth" holds the same 80 notes (an organ, which does not decay) and renders
// the same 256 frames, reverb and chorus off. "voices_per_core" is the sounding voices
// times the block's duration over the time the block took (goal for ours: 500);
// "allocations" counts heap allocations during the timed calls and during opcode 25.

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include "alloc_counter.h"
#include "plugins/instruments/zeph/poly_synth.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr double kRate = 44100.0;
constexpr double kBlockSeconds = kFrames / kRate;
constexpr int kInstances = 16;
constexpr int kNotesPerInstance = 5;
constexpr int kNotes = kInstances * kNotesPerInstance;
constexpr double kGoalVoices = 500.0;

void report(benchmark::State& state, double seconds, double voices, uint64_t allocations) {
    const double perBlock = seconds / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["voices"] = voices;
    state.counters["voices_per_core"] = voices * kBlockSeconds / perBlock;
    state.counters["allocations"] = double(allocations);
}

// The list points into its own events: it is made in place and never moved.
struct NoteList {
    NoteList(const NoteList&) = delete;
    OrbMidiEvent events[kNotesPerInstance];
    std::vector<char> bytes = std::vector<char>(sizeof(OrbEventList) + kNotesPerInstance * sizeof(OrbMidiEvent*));
    OrbEventList* list() { return reinterpret_cast<OrbEventList*>(bytes.data()); }
    explicit NoteList(int base) {
        list()->count = kNotesPerInstance;
        for (int i = 0; i < kNotesPerInstance; ++i) {
            events[i] = OrbMidiEvent{1, 24, i * 7, {}, {0x90, uint8_t(base + 3 * i), 100, 0}, 0};
            list()->events[i] = &events[i];
        }
    }
};

void BM_Zeph(benchmark::State& state) {
    std::vector<std::unique_ptr<PolySynth>> synths;
    for (int i = 0; i < kInstances; ++i) {
        synths.push_back(std::make_unique<PolySynth>(nullptr));
        synths.back()->setSampleRate(float(kRate));
        synths.back()->setBlockSize(kFrames);
    }
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<std::unique_ptr<NoteList>> notes;
    for (int i = 0; i < kInstances; ++i) notes.push_back(std::make_unique<NoteList>(36 + (i % 8) * 5));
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
BENCHMARK(BM_Zeph)->Name("voices/ours");

void BM_FluidSynth(benchmark::State& state) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.polyphony", 4 * kNotes);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, VOICES_BENCH_FONT, 1) == FLUID_FAILED) {
        state.SkipWithError("the sound font does not load");
    } else {
        for (int c = 0; c < 16; ++c) fluid_synth_program_change(synth, c, 16);  // an organ
        for (int n = 0; n < kNotes; ++n) fluid_synth_noteon(synth, n % 16, 36 + (n / 16) * 5 + (n % 16) * 3 % 12, 100);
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
        state.counters["notes"] = kNotes;
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_FluidSynth)->Name("voices/fluidsynth");

}  // namespace
