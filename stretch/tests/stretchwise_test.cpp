/*
 * Drives the library through its three public entries and checks what a client can observe:
 * length, pitch, timing, the frame counter and the error results. A collector holds the stream's
 * record and gathers the frames passed to the callback; a helper fills the record for one engine
 * setup, and another runs create, process and delete over a whole input. Output is complete only
 * after the delete call, so lengths and contents are compared after it. Splicing is not
 * sample-accurate, so most lengths and times have a tolerance that depends on the engine.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stretch/fast_engine.h"
#include "stretch/stretchwise.h"

namespace {

using Channels = std::vector<std::vector<float>>;

// The callback receives nothing but the record's address and casts it back to the collector, so a
// field placed before the record would break every test. The record starts zeroed, so its running
// frame counter and the callback's own count both begin at 0 and can be compared directly.
struct Collector {
    TimestretchParams record{};
    Channels out;
    uint64_t callbackFrames = 0;
};

void collect(TimestretchParams* record, float** channels, int32_t frames)
{
    // The samples are appended to the collector's own vectors because the library's buffers are
    // valid only during the call. The loop runs over the output vectors, so there must be as many
    // of them as the record has channels.
    auto* c = reinterpret_cast<Collector*>(record); // the record is the collector's first member
    for (size_t ch = 0; ch < c->out.size(); ++ch)
        c->out[ch].insert(c->out[ch].end(), channels[ch], channels[ch] + frames);
    c->callbackFrames += uint64_t(frames);
}

// The fields that select an engine and its options. The rest of the record is the same for each
// setup or is passed to the fill helper separately.
struct EngineSetup {
    const char* name;
    int32_t mode;
    float hiQ, aq, formM;
};

// Engines under test: the quality engine with and without pitch tracking, the fast engine.
const EngineSetup engines[] = {{"quality", 4, 2, 0, 0}, {"quality-hiQ1", 4, 1, 0, 0}, {"fast", 4, 0, 0, 0}};

// Writes each setting that the client provides, so a test that needs another gain, rate or time
// must change the record after this call. The time always goes to the first value, which modes 1
// and 3 read as the pitch.
void fill(Collector& c, const EngineSetup& s, int32_t channels, float time, float pitch)
{
    c.record.callback = collect;
    c.record.channels = channels;
    c.record.sampleRate = 44100;
    c.record.mode = s.mode;
    c.record.value0 = time;
    c.record.value1 = pitch;
    c.record.hiQ = s.hiQ;
    c.record.aq = s.aq;
    c.record.rhyA = 0;
    c.record.formM = s.formM;
    c.record.gain = 1.0f;
    c.out.assign(size_t(channels), {});
}

// Runs the whole input through in calls of `chunk` frames; after each call, `afterCall`
// sees the input given so far.
template <typename F>
void stretch(Collector& c, const Channels& in, int32_t chunk, F afterCall)
{
    // A failed assertion in a helper returns from the helper only; the calling test goes on with
    // whatever was collected so far.
    ASSERT_EQ(NewTimestretch(&c.record), 0);
    const int32_t n = int32_t(in[0].size());
    for (int32_t at = 0; at < n; at += chunk) {
        // Only as many entries are set as the input has channels, so the input must match the
        // record's channel count.
        float* set[2];
        for (size_t ch = 0; ch < in.size(); ++ch)
            set[ch] = const_cast<float*>(in[ch].data()) + at;
        int32_t delivered = -1;
        int32_t frames = std::min(chunk, n - at);
        ASSERT_EQ(ProcessTimestretch(&c.record, set, frames, &delivered), 0);
        // The counter in the record must keep pace with the callback after each call, not just at
        // the end.
        EXPECT_EQ(c.record.framesOut, c.callbackFrames);
        afterCall(at + frames);
    }
    // Deleting also delivers the frames that the engine still holds, so the final length is known
    // only from here on.
    ASSERT_EQ(DeleteTimestretch(&c.record), 0);
    EXPECT_EQ(c.record.engine, nullptr);
    EXPECT_EQ(c.record.framesOut, c.callbackFrames);
    EXPECT_EQ(c.out[0].size(), c.callbackFrames);
}

void stretch(Collector& c, const Channels& in, int32_t chunk = 4096)
{
    stretch(c, in, chunk, [](int32_t) {});
}

Channels noise(int32_t channels, int32_t n, uint32_t seed)
{
    Channels x(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n)));
    // The seed runs on from one channel to the next, so the channels differ and swapped or mixed
    // channels would be noticed.
    for (auto& ch : x)
        for (float& v : ch) {
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, which a float holds exactly. The result lies from
            // -0.5 up to, but not including, 0.5.
            v = float(seed >> 8) / 16777216.0f - 0.5f;
        }
    return x;
}

Channels sine(int32_t channels, int32_t n, double frequency)
{
    Channels x(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n)));
    for (auto& ch : x)
        for (int32_t i = 0; i < n; ++i)
            ch[size_t(i)] = float(0.5 * std::sin(2 * M_PI * frequency * i / 44100.0));
    return x;
}

double frequencyOf(const std::vector<float>& x)
{
    double first = -1, last = -1;
    int count = 0;
    // Only the middle three fifths are measured, which leaves out the start and the end of the
    // stream, where the sine may be incomplete.
    for (size_t i = x.size() / 5 + 1; i < x.size() * 4 / 5; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = at;
            else
                ++count;
            last = at;
        }
    return count > 0 ? 44100.0 * count / (last - first) : 0.0;
}

// Splice tolerance in frames: a grain and a segment for the quality engine; for the fast
// one two windows, since without Aq its last segment copies the rest of the input unstretched.
int32_t splice(const EngineSetup& s) { return s.hiQ != 0 ? 2000 : 3400; }

} // namespace

TEST(Stretchwise, TimeAndPitchOneGiveTheInputBitExact)
{
    Channels in = noise(2, 30000, 11);
    for (const EngineSetup& s : engines) {
        Collector c;
        fill(c, s, 2, 1.0f, 1.0f);
        stretch(c, in, 3000);
        // The comparison is exact, without a tolerance: at time and pitch 1 the splices must
        // continue the input sample for sample, even though it arrives in ten calls.
        EXPECT_TRUE(c.out == in) << s.name;
    }
}

TEST(Stretchwise, OutputLengthFollowsTime)
{
    Channels in = noise(1, 44100, 5);
    for (const EngineSetup& s : engines)
        for (float time : {0.5f, 0.8f, 1.25f, 2.0f}) {
            Collector c;
            fill(c, s, 1, time, 1.0f);
            stretch(c, in);
            // At time 0.5 the target is 22050 frames, at 2.0 it is 88200. The engine works in
            // whole segments, so it may miss the target by the splice tolerance.
            EXPECT_NEAR(double(c.callbackFrames), 44100.0 * time, splice(s)) << s.name << " " << time;
        }
    EngineSetup exact = {"fast-aq", 4, 0, 1, 0};
    for (float time : {0.8f, 1.25f, 2.0f}) {
        Collector c;
        fill(c, exact, 1, time, 1.0f);
        stretch(c, in);
        // With the exact-length flag the target is cut to a whole number and no tolerance is left.
        // The float 0.8 is slightly above 0.8, so the product is just over 35280 and gives 35280;
        // 1.25 gives 55125.
        EXPECT_EQ(c.callbackFrames, uint64_t(44100.0 * double(time))) << time;
    }
}

TEST(Stretchwise, ASineKeepsItsPitchWhenStretched)
{
    Channels in = sine(1, 44100, 440);
    for (const EngineSetup& s : engines)
        for (float time : {0.5f, 0.8f, 1.25f, 2.0f}) {
            Collector c;
            fill(c, s, 1, time, 1.0f);
            stretch(c, in);
            // The limit of 2.2 Hz is half a percent. Plain resampling to twice the length would
            // give 220 Hz and fail clearly.
            EXPECT_NEAR(frequencyOf(c.out[0]), 440.0, 2.2) << s.name << " " << time;
        }
}

TEST(Stretchwise, PitchTwoRaisesAnOctaveAndKeepsTheLength)
{
    // Without formant correction: with it, a pure sine is its own spectral envelope, and
    // moving that envelope back down takes the sine with it.
    Channels in = sine(2, 44100, 440);
    // The first setup uses mode 0, which reads time and pitch but not the quality setting. The 2
    // given there only makes the tolerance helper pick the quality engine's value.
    for (const EngineSetup& s : {EngineSetup{"quality", 0, 2, 0, 0}, EngineSetup{"fast", 4, 0, 0, 0}}) {
        Collector c;
        fill(c, s, 2, 1.0f, 2.0f);
        stretch(c, in);
        EXPECT_NEAR(frequencyOf(c.out[0]), 880.0, 4.4) << s.name;
        EXPECT_NEAR(frequencyOf(c.out[1]), 880.0, 4.4) << s.name;
        // Raising the pitch must not shorten the stream: the target stays at the 44100 input
        // frames although the frequency doubles.
        EXPECT_NEAR(double(c.callbackFrames), 44100.0, splice(s)) << s.name;
    }
}

TEST(Stretchwise, FormantCorrectionKeepsTheLengthAndStaysFinite)
{
    Channels in = noise(2, 44100, 21);
    for (const EngineSetup& s : {EngineSetup{"mode1", 1, 0, 0, 0}, EngineSetup{"fast", 4, 0, 0, 1}}) {
        Collector c;
        // Both setups end up with time 1 and pitch 2. Mode 1 takes the pitch from the first value,
        // while mode 4 needs the time set back to 1 afterwards.
        fill(c, s, 2, 2.0f, 2.0f); // mode 1 reads value0 as Pitch, the fast setup Time x Pitch
        if (s.mode == 4)
            c.record.value0 = 1.0f;
        stretch(c, in);
        EXPECT_NEAR(double(c.callbackFrames), 44100.0, splice(s)) << s.name;
        // Silence would pass the finite check too, so the energy must also be above zero.
        double energy = 0;
        for (float v : c.out[0]) {
            ASSERT_TRUE(std::isfinite(v)) << s.name;
            energy += double(v) * v;
        }
        EXPECT_GT(energy, 0.0) << s.name;
    }
}

TEST(Stretchwise, OutputTrailsTheInputByNoMoreThanTheLookAhead)
{
    Channels in = noise(1, 80000, 9);
    for (const EngineSetup& s : engines) {
        const float time = 1.25f;
        Collector c;
        fill(c, s, 1, time, 1.0f);
        // Quality: its ring; fast: one splice window behind the 2000 kept frames.
        const double lookAhead = s.hiQ != 0 ? 20000 + 2000 : 1700 + 900 + 2000;
        stretch(c, in, 1000, [&](int32_t given) {
            // Delivered frames are divided by the time to count them as input. With 30000 given
            // and 20000 delivered at 1.25, the output covers 16000 input frames and 14000 are
            // pending.
            double pending = given - double(c.callbackFrames) / time;
            EXPECT_LE(pending, lookAhead) << s.name << " after " << given;
        });
    }
}

TEST(Stretchwise, AClickComesOutAtItsStretchedTime)
{
    const int32_t n = 60000, k = 30000;
    Channels in(1, std::vector<float>(size_t(n), 0.0f));
    for (int32_t i = 0; i < n; ++i)
        in[0][size_t(i)] = float(0.01 * std::sin(i * 0.03));
    // Two neighbouring samples of opposite sign, a hundred times louder than the background sine,
    // so the loudest output sample marks the click.
    in[0][size_t(k)] = 1.0f;
    in[0][size_t(k) + 1] = -1.0f;
    for (const EngineSetup& base : engines)
        for (float formM : {0.0f, 1.0f}) {
            EngineSetup s = base;
            s.formM = formM;
            Collector c;
            // With pitch 1.2 the stretch is 1.25 * 1.2 = 1.5 and the resampler then shortens by
            // 1.2, so the click is expected at 37500 in both cases.
            fill(c, s, 1, 1.25f, formM != 0 ? 1.2f : 1.0f); // Time x Pitch stretched, then resampled
            c.record.value0 = 1.25f;
            stretch(c, in);
            const auto& out = c.out[0];
            // The peak is searched by absolute value, because either half of the click may come
            // out as the larger one.
            size_t peak = size_t(std::max_element(out.begin(), out.end(),
                                                  [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                                 out.begin());
            EXPECT_NEAR(double(peak), k * 1.25, splice(s)) << s.name << " formant " << formM;
        }
}

TEST(Stretchwise, TheQualityEnginePlaysEveryClickOnce)
{
    const int32_t n = 44100 * 2, spacing = 4410;
    Channels in(1, std::vector<float>(size_t(n), 0.0f));
    // Each click is a fading burst of 40 samples. The first starts at 2000 and the last before n -
    // 2000, which keeps them away from the ends of the stream.
    for (int32_t at = 2000; at < n - 2000; at += spacing)
        for (int32_t j = 0; j < 40; ++j)
            in[0][size_t(at + j)] = (j % 2 ? -0.9f : 0.9f) * float(40 - j) / 40.0f;
    // The starts run from 2000 to below 86200: 84199 / 4410 is 19 in whole numbers, plus the first
    // one makes 20 clicks.
    const int clicks = (n - 4000 - 1) / spacing + 1;
    for (float time : {0.8f, 2.0f}) {
        Collector c;
        fill(c, engines[0], 1, time, 1.0f);
        stretch(c, in);
        int found = 0;
        for (size_t i = 0; i < c.out[0].size();) {
            if (std::fabs(c.out[0][i]) > 0.5f) {
                ++found;
                // Skipping half the stretched distance between clicks, 4410 frames at time 2 and
                // 1764 at 0.8, keeps one burst from being counted several times and still stops
                // well before the next.
                i += size_t(spacing * time / 2);
            } else {
                ++i;
            }
        }
        EXPECT_EQ(found, clicks) << time;
    }
}

TEST(Stretchwise, AShortStreamComesOutOnlyAtDeleteAndWhole)
{
    Channels in = noise(2, 4000, 3);
    Collector c;
    fill(c, engines[0], 2, 1.0f, 1.0f);
    ASSERT_EQ(NewTimestretch(&c.record), 0);
    float* set[2] = {in[0].data(), in[1].data()};
    int32_t delivered = -1;
    ASSERT_EQ(ProcessTimestretch(&c.record, set, 4000, &delivered), 0);
    // 4000 frames are too few for the engine to start delivering. The count was preset to -1, so a
    // 0 shows that the call wrote it.
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(c.callbackFrames, 0u);
    ASSERT_EQ(DeleteTimestretch(&c.record), 0);
    EXPECT_TRUE(c.out == in);
    EXPECT_EQ(c.record.framesOut, 4000u);
}

// At a low rate an attack can start more detector hops before where the search began than a
// segment is long: the search for the next boundary went back and forth and the final pass of
// these samples never ended.
TEST(Stretchwise, TheQualityEngineEndsWhereAttacksStartBeforeTheSearchAtALowRate)
{
    std::FILE* f = std::fopen(LUMISEL_TEST_DATA "/attacks_at_8k.s16", "rb");
    ASSERT_NE(f, nullptr);
    // The file holds raw 16-bit samples, read without conversion of their byte order; dividing by
    // 32768 brings them into the range -1 to 1.
    int16_t samples[289];
    const size_t read = std::fread(samples, sizeof samples[0], 289, f);
    std::fclose(f);
    ASSERT_EQ(read, 289u);
    const int32_t n = 811;
    // Both channels start as silence. The samples fill only the first 289 frames of channel 0; the
    // rest of it and channel 1 stay zero.
    Channels in(2, std::vector<float>(size_t(n), 0.0f));
    for (size_t i = 0; i < read; ++i)
        in[0][i] = float(samples[i]) / 32768.0f;
    Collector c;
    fill(c, engines[0], 2, 1.25f, 1.0f);
    c.record.sampleRate = 8000;
    c.record.hiQ = 1.8f;
    ASSERT_EQ(NewTimestretch(&c.record), 0);
    float* set[2] = {in[0].data(), in[1].data()};
    int32_t delivered = -1;
    // A call with no frames does not end the quality engine's stream: the next call still delivers
    // its samples, as the final length shows.
    ASSERT_EQ(ProcessTimestretch(&c.record, set, 0, &delivered), 0);
    ASSERT_EQ(ProcessTimestretch(&c.record, set, n, &delivered), 0);
    ASSERT_EQ(DeleteTimestretch(&c.record), 0);
    EXPECT_EQ(c.record.framesOut, c.callbackFrames);
    // The target is 1.25 * 811, about 1014 frames, with 81 allowed either way.
    EXPECT_NEAR(double(c.callbackFrames), 1.25 * n, 0.1 * n);
}

TEST(Stretchwise, TheFastEngineEndsItsStreamOnAZeroFrameCall)
{
    Channels in = noise(1, 20000, 4);
    Collector c;
    fill(c, engines[2], 1, 1.0f, 1.0f);
    ASSERT_EQ(NewTimestretch(&c.record), 0);
    float* set[1] = {in[0].data()};
    int32_t delivered = 0;
    ASSERT_EQ(ProcessTimestretch(&c.record, set, 10000, &delivered), 0);
    // For the fast engine a call with no frames is the end of the stream: it brings out everything
    // held back, so the output reaches the full 10000 frames before the delete.
    ASSERT_EQ(ProcessTimestretch(&c.record, set, 0, &delivered), 0);
    const uint64_t atEnd = c.callbackFrames;
    EXPECT_EQ(atEnd, 10000u);
    // Input after the end is accepted with result 0 but produces nothing, and the delete call adds
    // nothing either.
    ASSERT_EQ(ProcessTimestretch(&c.record, set, 10000, &delivered), 0);
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(DeleteTimestretch(&c.record), 0);
    EXPECT_EQ(c.callbackFrames, atEnd);
}

TEST(Stretchwise, GainScalesTheOutput)
{
    Channels in = noise(1, 8000, 8);
    Collector c;
    fill(c, engines[2], 1, 1.0f, 1.0f);
    c.record.gain = 0.5f;
    stretch(c, in);
    ASSERT_EQ(c.out[0].size(), in[0].size());
    // Halving a float of this size loses no bits, so the scaled samples can be compared exactly; a
    // step of 97 checks a spread of them.
    for (size_t i = 0; i < in[0].size(); i += 97)
        EXPECT_EQ(c.out[0][i], in[0][i] * 0.5f);
}

TEST(FastSplicer, WindowsFollowTheRate)
{
    // At 44100 Hz segment and search add up to 1700, which fits a transform of 2048.
    FastSplicer at44(2, 44100, 1.25, 0);
    EXPECT_EQ(at44.segment(), 900);
    EXPECT_EQ(at44.search(), 800);
    EXPECT_EQ(at44.fftSize(), 2048);
    FastSplicer at96(2, 96000, 1.25, 0);
    // The segment scales with the rate and is cut to whole frames: 900 * 96000 / 44100 is about
    // 1959.2. That no longer leaves room for a search in 2048, so the transform doubles.
    EXPECT_EQ(at96.segment(), 1959);
    EXPECT_EQ(at96.fftSize(), 4096);
}

TEST(Stretchwise, RecordChecks)
{
    // One change to a valid record, the result expected from the create call, and whether an
    // engine is then present. The changes are lambdas without captures, so that they convert to
    // plain function pointers.
    struct Case {
        const char* name;
        void (*change)(TimestretchParams&);
        int32_t result;
        bool engineSet;
    };
    // A failed create does not always leave the engine pointer null. With the fast engine, rate 0
    // and a stretch of 0.09 return -1 but keep an engine; the quality engine returns -1 for the
    // same values and keeps none.
    const Case cases[] = {
        {"valid", [](TimestretchParams&) {}, 0, true},
        {"no channels", [](TimestretchParams& r) { r.channels = 0; }, -1, false},
        {"three channels", [](TimestretchParams& r) { r.channels = 3; }, -1, false},
        {"negative rate", [](TimestretchParams& r) { r.sampleRate = -1; }, -1, false},
        {"NaN rate", [](TimestretchParams& r) { r.sampleRate = std::nan(""); }, -1, false},
        {"rate 0, quality", [](TimestretchParams& r) { r.sampleRate = 0; }, -1, false},
        {"rate 0, fast", [](TimestretchParams& r) { r.sampleRate = 0; r.hiQ = 0; }, -1, true},
        {"rate 10", [](TimestretchParams& r) { r.sampleRate = 10; }, -1, false},
        {"null callback", [](TimestretchParams& r) { r.callback = nullptr; }, -1, false},
        {"mode 5", [](TimestretchParams& r) { r.mode = 5; }, -1, false},
        {"mode -1", [](TimestretchParams& r) { r.mode = -1; }, -1, false},
        {"hiQ 0.9 is fast", [](TimestretchParams& r) { r.hiQ = 0.9f; }, 0, true},
        {"hiQ 1.0", [](TimestretchParams& r) { r.hiQ = 1.0f; }, 0, true},
        {"hiQ 2.0", [](TimestretchParams& r) { r.hiQ = 2.0f; }, 0, true},
        {"tiny stretch, fast", [](TimestretchParams& r) { r.hiQ = 0; r.value0 = 0.09f; }, -1, true},
        {"tiny stretch, quality", [](TimestretchParams& r) { r.value0 = 0.09f; }, -1, false},
        {"NaN time", [](TimestretchParams& r) { r.value0 = std::nanf(""); }, -1, false},
        {"pitch 0", [](TimestretchParams& r) { r.value1 = 0; }, -1, false},
        {"infinite gain", [](TimestretchParams& r) { r.gain = INFINITY; }, -1, false},
        {"mode 1 ignores value1", [](TimestretchParams& r) { r.mode = 1; r.value0 = 2; r.value1 = NAN; }, 0, true},
    };
    for (const Case& k : cases) {
        Collector c;
        fill(c, engines[0], 1, 1.0f, 1.0f);
        c.record.engine = &c; // stale value: the library clears it
        k.change(c.record);
        EXPECT_EQ(NewTimestretch(&c.record), k.result) << k.name;
        EXPECT_EQ(c.record.engine != nullptr, k.engineSet) << k.name;
        // Where an engine exists after a failed create, processing keeps returning -1, yet the
        // delete call succeeds. The client therefore has to delete by the pointer, not by the
        // result of the create call.
        if (c.record.engine) {
            std::vector<float> zeros(5000, 0.0f);
            float* set[1] = {zeros.data()};
            int32_t delivered = 0;
            EXPECT_EQ(ProcessTimestretch(&c.record, set, 5000, &delivered), k.result) << k.name;
            EXPECT_EQ(DeleteTimestretch(&c.record), 0) << k.name;
        }
        // By now the engine is gone or was never made, so a further delete must report -1 without
        // touching anything.
        EXPECT_EQ(DeleteTimestretch(&c.record), -1) << k.name;
    }
    EXPECT_EQ(NewTimestretch(nullptr), -1);
    EXPECT_EQ(DeleteTimestretch(nullptr), -1);
    int32_t delivered = 0;
    EXPECT_EQ(ProcessTimestretch(nullptr, nullptr, 0, &delivered), -1);
}

TEST(Stretchwise, ProcessRefusesBadArguments)
{
    Collector c;
    fill(c, engines[0], 2, 1.0f, 1.0f);
    ASSERT_EQ(NewTimestretch(&c.record), 0);
    std::vector<float> samples(100);
    // One valid channel and one null channel: a stereo record needs both pointers.
    float* half[2] = {samples.data(), nullptr};
    int32_t delivered = 0;
    EXPECT_EQ(ProcessTimestretch(&c.record, nullptr, 100, &delivered), -1);
    EXPECT_EQ(ProcessTimestretch(&c.record, half, 100, &delivered), -1);
    EXPECT_EQ(ProcessTimestretch(&c.record, half, -1, &delivered), -1);
    EXPECT_EQ(ProcessTimestretch(&c.record, half, 100, nullptr), -1);
    EXPECT_EQ(DeleteTimestretch(&c.record), 0);
    // None of the refused calls delivered a frame, and the delete call has nothing to flush
    // because no input was taken in.
    EXPECT_EQ(c.record.framesOut, 0u);
}

TEST(Stretchwise, ExportsOnlyItsThreeEntries)
{
    // Lists the symbols that the shared library defines in its dynamic table, which is what a
    // client can link against.
    std::string command = std::string("nm -D --defined-only ") + STRETCHWISE_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        char type[8], name[400];
        // A line holds address, type and name; the address is skipped. The widths 7 and 399 leave
        // room for the terminating zero in both buffers.
        if (sscanf(line, "%*s %7s %399s", type, name) == 2)
            names.insert(name);
    }
    // A failed command would leave the set empty or partial, so its exit status is checked
    // separately.
    EXPECT_EQ(pclose(pipe), 0);
    // Comparing whole sets also catches an extra name, such as an internal function that became
    // visible.
    EXPECT_EQ(names, (std::set<std::string>{"DeleteTimestretch", "NewTimestretch", "ProcessTimestretch"}));
}
