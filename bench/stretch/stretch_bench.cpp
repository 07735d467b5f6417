// Time-stretch throughput against the peers. Our engines run in process; the peers run as
// child processes on the same WAV file, so every case is timed by the CPU seconds it used
// (ours: this thread; a peer: its process, from the children's resource usage). Each case
// reports its real-time factor (seconds of audio per CPU second) and, after the run, the
// ratio of our CPU time to each peer's (below 1 is faster than the peer).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ratios.h"
#include "stretch/stretchwise.h"

namespace {

// At 44100 Hz and 60 seconds this makes 2,646,000 frames per channel. Both the engine runs and the
// WAV file take their length from here, and the real-time factor divides the same seconds by the
// CPU time.
const int32_t rate = 44100;
const int32_t seconds = 60;
const int32_t frames = rate * seconds;

// Shared input for the whole run: main fills these once before any case starts, our engines read
// the two channels in place, and the peers read the same signal from the file at wavPath.
std::vector<float> left, right;
std::string wavPath;

// Chords of harmonic tones changing every half second, with a noise hit on every beat.
void makeMusic()
{
    left.resize(size_t(frames));
    right.resize(size_t(frames));
    const double roots[4] = {110.0, 146.83, 164.81, 130.81};
    uint32_t seed = 1;
    for (int32_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        // The root moves on every half second and the four repeat every two seconds: t = 1.3 gives
        // int(2.6) % 4 = 2, so 164.81 Hz.
        int32_t bar = int32_t(t * 2) % 4;
        double l = 0, r = 0;
        for (int voice = 0; voice < 3; ++voice) {
            // The voices sit 0, 4 and 8 semitones above the root, so the factors are 1, about 1.26
            // and about 1.59.
            double f = roots[bar] * std::pow(2.0, (voice * 4) / 12.0);
            for (int h = 1; h <= 6; ++h) {
                double v = std::sin(2 * M_PI * f * h * t) / h * 0.08;
                // The outer voices are weighted differently on each side, so the two channels are
                // not identical.
                l += v * (voice == 2 ? 0.6 : 1.0);
                r += v * (voice == 0 ? 0.6 : 1.0);
            }
        }
        double beat = std::fmod(t, 0.25);
        // A fixed seed and unsigned wraparound give the same noise on every run, so timings refer
        // to the same signal.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits scale to -0.5 up to just under 0.5, so a hit peaks at 0.25. The decay
        // reaches about 2% after 0.1 seconds, well before the next hit at 0.25.
        double hit = (double(seed >> 8) / 16777216.0 - 0.5) * std::exp(-beat * 40) * 0.5;
        left[size_t(i)] = float(l + hit);
        right[size_t(i)] = float(r + hit);
    }
}

void writeWav(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // The integers go out in the host's byte order, and WAV fields are little-endian, so this
    // relies on a little-endian machine.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = uint32_t(frames) * 4;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header, plus the samples.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (int32_t i = 0; i < frames; ++i) {
        // Clamping comes before scaling because a value beyond full scale would not fit in 16
        // bits; 1.0 becomes 32767 and -1.0 becomes -32767.
        int16_t s[2] = {int16_t(std::lround(std::fmax(-1, std::fmin(1, left[size_t(i)])) * 32767)),
                        int16_t(std::lround(std::fmax(-1, std::fmin(1, right[size_t(i)])) * 32767))};
        std::fwrite(s, 2, 2, f);
    }
    std::fclose(f);
}

double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Only children that have ended and been waited for are counted. std::system waits for its shell,
// so the difference between two calls covers the command just run.
double childSeconds()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void record(benchmark::State& state, const std::string& name, double used)
{
    (void)name;
    state.SetIterationTime(used);
    state.counters["x_realtime"] = double(seconds) / used;
}

void discard(TimestretchParams*, float**, int32_t) {}

void ours(benchmark::State& state, const std::string& name, float time, float pitch, bool formant, float hiQ)
{
    for (auto _ : state) {
        TimestretchParams p{};
        p.callback = discard;
        p.channels = 2;
        p.sampleRate = rate;
        p.mode = 4;
        p.value0 = time;
        p.value1 = pitch;
        p.hiQ = hiQ;
        p.formM = formant ? 1.0f : 0.0f;
        p.gain = 1.0f;
        // The clock starts before the engine is created and is read again after it is deleted, so
        // set-up and teardown count towards our time.
        double start = threadSeconds();
        if (NewTimestretch(&p) != 0) {
            state.SkipWithError("refused");
            return;
        }
        // The input goes in as 646 blocks, the last of 4080 frames, which is why the length is
        // capped at what remains.
        for (int32_t at = 0; at < frames; at += 4096) {
            float* set[2] = {left.data() + at, right.data() + at};
            int32_t delivered = 0;
            ProcessTimestretch(&p, set, std::min(4096, frames - at), &delivered);
        }
        DeleteTimestretch(&p);
        record(state, name, threadSeconds() - start);
        benchmark::DoNotOptimize(p.framesOut);
    }
}

void peer(benchmark::State& state, const std::string& name, const std::string& command)
{
    for (auto _ : state) {
        // A peer's time also includes the shell, process start-up and its reading and writing of
        // files.
        double start = childSeconds();
        int status = std::system((command + " >/dev/null 2>&1").c_str());
        if (status != 0) {
            state.SkipWithError(("peer failed: " + command).c_str());
            return;
        }
        record(state, name, childSeconds() - start);
    }
}

std::string out() { return wavPath + ".out.wav"; }

void registerAll()
{
    auto add = [](const std::string& name, auto fn) {
        // The name and function are captured by value because the case runs after this function
        // has returned. Manual time makes the benchmark use the CPU seconds passed to record
        // rather than its own clock.
        benchmark::RegisterBenchmark(name.c_str(), [name, fn](benchmark::State& s) { fn(s, name); })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    add("time1.25/ours-quality", [](benchmark::State& s, const std::string& n) { ours(s, n, 1.25f, 1.0f, false, 2.0f); });
    add("time1.25/ours-fast", [](benchmark::State& s, const std::string& n) { ours(s, n, 1.25f, 1.0f, false, 0.0f); });
    add("time1.25/rubberband", [](benchmark::State& s, const std::string& n) { peer(s, n, "rubberband -t 1.25 " + wavPath + " " + out()); });
    // A tempo 20% lower plays at 0.8 speed, and 1 / 0.8 = 1.25, the same stretch as the other
    // cases in this group.
    add("time1.25/soundstretch", [](benchmark::State& s, const std::string& n) { peer(s, n, "soundstretch " + wavPath + " " + out() + " -tempo=-20"); });
    add("pitch2-formant/ours-quality", [](benchmark::State& s, const std::string& n) { ours(s, n, 1.0f, 2.0f, true, 2.0f); });
    add("pitch2-formant/ours-fast", [](benchmark::State& s, const std::string& n) { ours(s, n, 1.0f, 2.0f, true, 0.0f); });
    // Twelve semitones are one octave, matching the pitch factor 2.0 given to our engine.
    add("pitch2-formant/rubberband", [](benchmark::State& s, const std::string& n) { peer(s, n, "rubberband -p 12 -F " + wavPath + " " + out()); });
    // soundstretch has no formant option: a plain octave up.
    add("pitch2-formant/soundstretch", [](benchmark::State& s, const std::string& n) { peer(s, n, "soundstretch " + wavPath + " " + out() + " -pitch=12"); });
}

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/stretch_bench_XXXXXX";
    // mkstemp writes the unique name into the array, so it must be a writable copy. The file it
    // creates is then renamed to end in .wav.
    int fd = mkstemp(pattern);
    if (fd < 0)
        return 1;
    close(fd);
    wavPath = std::string(pattern) + ".wav";
    std::rename(pattern, wavPath.c_str());
    makeMusic();
    writeWav(wavPath);
    registerAll();
    // The status is held so that the temporary files can be removed before returning; the cases
    // need the input file until this call ends.
    const int status = lumisel::bench::runWithRatios(argc, argv);
    std::remove(wavPath.c_str());
    std::remove(out().c_str());
    return status;
}
