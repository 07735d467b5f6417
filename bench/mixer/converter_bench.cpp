// The mixer's sample-rate converter on one real-time second of stereo audio, 44.1 kHz to
// 48 kHz, in blocks of 2048 frames as the audio files feed it.
// - resample/ours_quality: the windowed-sinc mode. Printed as percent_of_core, the share of
//   one core per second of audio (goal: under 5 %).
// - resample/libsoxr_mq: libsoxr's streaming converter at its 16-bit quality recipe (about
//   the stop-band of our Kaiser window, beta 8.96), int16 in and out, the same blocks: the peer.
// - resample/note_linear: the same converter's linear mode, a note beside it (other work).
// "allocations" counts the heap allocations during the conversions (goal 0).

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "audio/files/sample_rate_converter.h"

namespace {

constexpr int32_t kSourceRate = 44100;
constexpr int32_t kTargetRate = 48000;
constexpr int32_t kBlock = 2048;

// One second of a stereo sweep-like signal, so no branch sees a constant input.
const std::vector<int16_t>& one_second()
{
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(2 * kSourceRate);
        for (int32_t n = 0; n < kSourceRate; ++n) {
            const double t = static_cast<double>(n) / kSourceRate;
            s[2 * n] = static_cast<int16_t>(20000 * std::sin(2 * std::numbers::pi * (200 + 4000 * t) * t));
            s[2 * n + 1] = static_cast<int16_t>(15000 * std::sin(2 * std::numbers::pi * 1000 * t));
        }
        return s;
    }();
    return samples;
}

void resample(benchmark::State& state, int32_t quality)
{
    const std::vector<int16_t>& input = one_second();
    ALSampleRateConverter converter(2, kSourceRate, kTargetRate, quality);
    std::vector<int16_t> output(static_cast<size_t>(converter.maxOutputFrames(kBlock)) * 2);
    uint64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = bench::thread_allocations();
        for (int32_t done = 0; done < kSourceRate; done += kBlock) {
            const int32_t n = std::min(kBlock, kSourceRate - done);
            frames += converter.convert(input.data() + 2 * done, output.data(), n, 2);
        }
        allocations += bench::thread_allocations() - before;
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    if (frames == 0) state.SkipWithError("the converter made nothing");
    state.counters["percent_of_core"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations);
}

void quality(benchmark::State& state) { resample(state, 1); }
void linear(benchmark::State& state) { resample(state, 0); }

void libsoxr(benchmark::State& state)
{
    const std::vector<int16_t>& input = one_second();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_MQ, 0);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(kSourceRate, kTargetRate, 2, &error, &io, &q, nullptr);
    if (soxr == nullptr || error != nullptr) {
        state.SkipWithError("libsoxr could not be set up");
        return;
    }
    std::vector<int16_t> output(2 * 4 * kBlock);
    int64_t frames = 0;
    for (auto _ : state) {
        int64_t second = 0;
        for (int32_t done = 0; done < kSourceRate; done += kBlock) {
            const int32_t n = std::min(kBlock, kSourceRate - done);
            size_t used = 0, made = 0;
            soxr_process(soxr, input.data() + 2 * done, size_t(n), &used, output.data(), output.size() / 2, &made);
            second += int64_t(made);
        }
        frames += second;
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    soxr_delete(soxr);
    // A second in gives a second out, less the filter's delay at the start, as ours.
    const int64_t expected = int64_t(state.iterations()) * kTargetRate;
    if (frames == 0 || std::abs(frames - expected) > 1024)
        state.SkipWithError(("libsoxr made " + std::to_string(frames) + " frames where " + std::to_string(expected) +
                             " were due").c_str());
    state.counters["percent_of_core"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(quality)->Name("resample/ours_quality")->Unit(benchmark::kMillisecond);
BENCHMARK(libsoxr)->Name("resample/libsoxr_mq")->Unit(benchmark::kMillisecond);
BENCHMARK(linear)->Name("resample/note_linear")->Unit(benchmark::kMillisecond);
