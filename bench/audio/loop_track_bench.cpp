// Loop-track rendering on one core.
// - loop_track/ours_render: a loop track of four bars (16 beats at 120 bpm) with 8 samples of
//   half a second at 44100 Hz, a note on every beat, read from memory and rendered with every
//   sample resampled by 1.25 and then stretched by 1.25. Printed as realtime_factor, the
//   rendered seconds per second of rendering (goal: 50 or more).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/files/loop_tracks.h"
#include "audio/tests/loop_track_file.h"

namespace {

std::vector<uint8_t> four_bar_track()
{
    LoopTrackFile f;
    for (uint32_t beat = 0; beat < 16; ++beat) {
        f.note(beat * 480, 0x90, static_cast<uint8_t>(36 + beat % 8));
        f.note(beat * 480 + 240, 0x80, static_cast<uint8_t>(36 + beat % 8), 0);
    }
    f.note(7680, 0x80, 36, 0);
    for (int s = 0; s < 8; ++s) {
        std::vector<int16_t> data(22050);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (110.0 * (s + 1)) * static_cast<double>(i) / 44100) *
                                           std::exp(-static_cast<double>(i) / 8000));
        f.samples.push_back({static_cast<uint8_t>(36 + s), static_cast<uint8_t>(36 + s), 0, data});
    }
    return f.bytes();
}

void render(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = four_bar_track();
    double rendered = 0;
    for (auto _ : state) {
        LoopTrack track;
        if (read_loop_track_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), "loop.trk", track) != 0 ||
            render_loop_track(track, 0, 0, 0.8f, 0, 1.25f, 16) != 0) {
            state.SkipWithError("the loop did not render");
            free_loop_track(track);
            break;
        }
        rendered += (track.output_size - 44) / 2.0 / 44100;
        benchmark::DoNotOptimize(track.output);
        free_loop_track(track);
    }
    state.counters["realtime_factor"] = benchmark::Counter(rendered, benchmark::Counter::kIsRate);
}
BENCHMARK(render)->Name("loop_track/ours_render")->Unit(benchmark::kMillisecond);

} // namespace
