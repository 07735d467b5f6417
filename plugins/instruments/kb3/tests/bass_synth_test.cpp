/*
 * Drives the bass synthesizer through its C++ interface and checks tuning, string excitation,
 * parameter timing, voice handling and output. Most tests build a Kb3, queue MIDI events, then
 * look at the newest voice's string or compare rendered samples. Parameters are set before the
 * note is sent, because a sounding note keeps the string it started with. Several tests run two
 * instances side by side and demand exactly equal samples, so a change in the order of float
 * operations can fail them. The last tests load the built library and compare two programs with
 * stored renders.
 */
#include "plugins/instruments/kb3/bass_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/tests/instrument_io.h"

namespace {

// A KB-3 at 44.1 kHz.
struct Kb3 {
    // The expected lengths, offsets and release times in the tests are worked out for this rate;
    // the odd-rate and restart tests set others afterwards.
    Kb3() { synth.setSampleRate(44100.0f); }
    void send(const std::vector<Midi>& midi) { synth.processEvents(MidiList(midi).list()); }
    void render(Stereo& out, int32_t frames, int32_t call = 256) { render_replace(synth, out, frames, call); }
    // The manager hands out the base type; the cast gives access to the string's length, lines,
    // loss and pickup.
    BassVoice* newest() { return static_cast<BassVoice*>(synth.getVoiceManager().getNewestVoice()); }
    BassSynth synth{nullptr};
};

TEST(Kb3, StartsWithBassicBassAndItsFactoryPrograms) {
    Kb3 k;
    EXPECT_EQ(k.synth.getProgram(), 0);
    const float bassic[6] = {0.1f, 0.75f, 0.3333f, 0.98f, 0.0f, 0.8f};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(k.synth.getParameter(i), bassic[i]) << i;
    const std::vector<std::string> names = {
        "Bassic Bass", "Sustain Bass", "Round Bass",  "Fretless",   "Synthi Bass",  "Clavinet",
        "DX Bass",     "Hollow Bass",  "Sequenz Bass", "Warm Bass", "Slap Frets",   "Buzz Bass",
        "Add Chorus",  "Synth Bass 2", "Dark Click",  "Synth Bass 3"};
    char text[64];
    for (int32_t p = 0; p < 16; ++p) {
        ASSERT_TRUE(k.synth.getProgramNameAt(0, p, text));
        EXPECT_EQ(text, names[p]);
    }
    // Sixteen programs have indexes 0 to 15, so 16 is the first index that must be refused.
    EXPECT_FALSE(k.synth.getProgramNameAt(0, 16, text));
    k.synth.setProgram(15);
    const float bass3[6] = {0.147727f, 1.0f, 0.0f, 0.98f, 0.67823f, 0.8f};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(k.synth.getParameter(i), bass3[i]) << i;
    const char* paramNames[6] = {"Decay", "PickUp", "Pick", "Releas", "harmon", "Volume"};
    const char* labels[6] = {"amount", "Loc", "Loc", "amount", "amount", "amount"};
    for (int32_t i = 0; i < 6; ++i) {
        k.synth.getParamName(i, text);
        EXPECT_STREQ(text, paramNames[i]);
        k.synth.getParamLabel(i, text);
        EXPECT_STREQ(text, labels[i]);
    }
    // A program still named as a new one shows its number.
    char bass[] = "Bass";
    // The number shown counts from one: the program at index 4 named "Bass" reads "Bass 5".
    k.synth.setProgram(4);
    k.synth.setProgramName(bass);
    k.synth.getProgramName(text);
    EXPECT_STREQ(text, "Bass 5");
    // Names keep 63 characters.
    std::string longName(80, 'x');
    // 80 characters go in and 63 come back, which with the terminator just fill the 64 bytes of
    // text.
    k.synth.setProgramName(longName.data());
    k.synth.getProgramNameAt(0, 4, text);
    EXPECT_EQ(std::string(text), std::string(63, 'x'));
}

// Key folding, tuning and the string's length at 44.1 kHz.
TEST(Kb3, KeysFoldBelow60AndTuneTheString) {
    const double c4 = 261.6255653;
    // Whole octaves come off until the key is below 60: 127 - 72 = 55. The folded key sounds an
    // octave above its MIDI pitch, so 48 gives middle C. The lengths are the sample rate over the
    // frequency, rounded up: 44100 / 261.63 = 168.6 gives 169. Decay below 0.5 sharpens the note,
    // by (0.5 - 0.1) * 2 / 3 = 0.2667 semitones at 0.1, which shortens the string to 166; Decay
    // 0.9 leaves the pitch alone.
    const struct {
        int key;
        float decay;
        int folded;
        int length;
        double hz;
    } cases[] = {
        {84, 0.5f, 48, 169, c4},
        {48, 0.5f, 48, 169, c4},
        {48, 0.9f, 48, 169, c4},
        {48, 0.1f, 48, 166, c4 * std::pow(2.0, (0.5 - double(0.1f)) * (2.0 / 3.0) / 12.0)},
        {60, 0.5f, 48, 169, c4},
        {59, 0.5f, 59, 90, 493.8833},
        {127, 0.5f, 55, 113, 391.9954},
        {0, 0.5f, 0, 2697, 16.3516},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Kb3 k;
        // Decay takes part in the tuning, so it has to be in place before the note starts.
        k.synth.setParameter(BassSynth::decay, c.decay);
        k.send({{0x90, uint8_t(c.key), 100, 0}});
        BassVoice* v = k.newest();
        EXPECT_EQ(v->getFoldedKey(), c.folded);
        EXPECT_EQ(v->getLength(), c.length);
        EXPECT_NEAR(v->getFrequency(), c.hz, 1e-3);
    }
    // 0.27 of a semitone for Decay 0.1.
    EXPECT_NEAR(12.0 * std::log2(cases[3].hz / c4), 0.2667, 1e-4);
}

// The lag in lo..hi at which the signal (mean removed) best matches itself.
int32_t period(const std::vector<float>& s, size_t from, int32_t lo, int32_t hi) {
    // The pluck runs from -0.1 to 0.9 and so is not centred on zero. An offset left in would add
    // to the sum at each lag and favour short lags, which have more terms.
    double mean = 0.0;
    for (size_t i = from; i < s.size(); ++i) mean += s[i];
    mean /= double(s.size() - from);
    int32_t best = lo;
    // Starting far below a real sum lets the first lag win; the strict comparison below then keeps
    // the shorter of two equal lags.
    double bestSum = -1e300;
    for (int32_t lag = lo; lag <= hi; ++lag) {
        double sum = 0.0;
        for (size_t i = from; i + size_t(lag) < s.size(); ++i) sum += (s[i] - mean) * (s[i + size_t(lag)] - mean);
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// Both keys fold to 48, so two fresh instances must give identical samples, not merely the same
// pitch.
TEST(Kb3, Key84SoundsLikeKey48) {
    Stereo outs[2];
    const uint8_t keys[2] = {84, 48};
    for (int i = 0; i < 2; ++i) {
        Kb3 k;
        // At Decay 0.5 there is no detuning and k is 1 - 0.5 * 120 / 169 = 0.645, the source of
        // the 1.8 samples below. The expected period is 338.8 samples; the search from 200 to 500
        // leaves out its double, which would match nearly as well.
        k.synth.setParameter(BassSynth::decay, 0.5f);
        k.send({{0x90, keys[i], 100, 0}});
        k.render(outs[i], 8192);
    }
    EXPECT_EQ(outs[0].left, outs[1].left);
    EXPECT_EQ(outs[0].right, outs[1].right);
    // The wave runs through both lines of L = 169, less the shared end sample, and the loss
    // filter delays it by k / (1 - k) = 1.8 samples.
    EXPECT_NEAR(period(outs[0].left, 2048, 200, 500), 2 * 169 - 1 + 1.8, 1.0);
}

TEST(Kb3, LossAndPickupFollowDecayAndPickUp) {
    Kb3 k;
    k.synth.setParameter(BassSynth::decay, 0.5f);
    k.synth.setParameter(BassSynth::pickUp, 1.0f);
    k.send({{0x90, 48, 100, 0}});
    // The loss per sample is Decay * 120 / L, here 0.355, and getLoss gives what remains of 1:
    // 0.645.
    EXPECT_DOUBLE_EQ(k.newest()->getLoss(), 1.0 - 0.5 * 120.0 / 169.0);
    // PickUp 1 puts the pickup at (1/6 + 1/64) * 169 = 30.8, cut to 30. PickUp 0 leaves only the
    // 1/64 part, as the parameter change test checks.
    EXPECT_EQ(k.newest()->getPickupOffset(), int32_t((1.0 / 6.0 + 1.0 / 64.0) * 169));
    // A short string would lose more than 0.9 per sample: held at 0.9.
    k.synth.setParameter(BassSynth::decay, 1.0f);
    // Key 59 has a string of 90 samples, so Decay 1 would ask for 120 / 90 = 1.33 and meets the
    // limit.
    k.send({{0x90, 59, 100, 0}});
    EXPECT_DOUBLE_EQ(k.newest()->getLoss(), 1.0 - 0.9);
}

// The pluck with the flat profile (every H value 0.5): a rise to the pick, a fall after it.
TEST(Kb3, PickShapesTheExcitation) {
    {
        // The starting program has harmon 0, which selects the flat profile, so the shape seen
        // here comes from the pick alone.
        SCOPED_TRACE("pick 0: p = 1");
        Kb3 k;
        k.synth.setParameter(BassSynth::pick, 0.0f);
        k.send({{0x90, 48, 100, 0}});
        const float* line = k.newest()->getLine2();
        // The length is read from the voice because the starting program's Decay of 0.1 sharpens
        // key 48: it is 166, not 169.
        const int32_t n = k.newest()->getLength();
        EXPECT_FLOAT_EQ(line[0], -0.1f);
        EXPECT_FLOAT_EQ(line[1], 0.9f);
        // The fall is a straight line over n - 2 steps: with n = 166, sample 1 is 164 / 164 - 0.1
        // = 0.9 and sample 165 is -0.1.
        for (int32_t i = 1; i < n; ++i) EXPECT_NEAR(line[i], float(double(n - 1 - i) / (n - 2) - 0.1), 1e-6) << i;
        EXPECT_FLOAT_EQ(line[n - 1], -0.1f);
        // Both delay lines must start with the same pluck, byte for byte.
        EXPECT_EQ(std::memcmp(line, k.newest()->getLine1(), size_t(n) * sizeof(float)), 0);
    }
    {
        SCOPED_TRACE("pick 1: p = L / 2");
        Kb3 k;
        k.synth.setParameter(BassSynth::pick, 1.0f);
        k.send({{0x90, 48, 100, 0}});
        const float* line = k.newest()->getLine2();
        const int32_t n = k.newest()->getLength();
        const int32_t p = n / 2;
        // Halfway up the rise: with n = 166, p is 83 and sample 41 is 41 / 83 - 0.1 = 0.394.
        EXPECT_FLOAT_EQ(line[p / 2], float(double(p / 2) / p - 0.1));
        EXPECT_FLOAT_EQ(line[p], 0.9f);
        EXPECT_FLOAT_EQ(line[n - 1], -0.1f);
    }
}

TEST(Kb3, HarmonPicksThePairAndTheBlend) {
    const float* p[5];
    for (int32_t i = 0; i < 5; ++i) p[i] = BassSynth::profile(i);
    // harmon * 4 gives the pair in its whole part and the blend in its fraction: 0.625 * 4 = 2.5
    // is pair 2, step 128 of 256. Full harmon stays in pair 3 at step 254, so pair + 1 does not
    // pass the last profile, 4.
    const struct {
        float harmon;
        int pair;
        int step;
    } cases[] = {{0.0f, 0, 0}, {0.25f, 1, 0}, {0.5f, 2, 0}, {0.625f, 2, 128}, {1.0f, 3, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.harmon);
        Kb3 k;
        k.synth.setParameter(BassSynth::harmon, c.harmon);
        // No note is sent here, so applyPending is called to have the table belong to the new
        // harmon before it is read.
        k.synth.applyPending();
        const float* h = k.synth.getHarmonics();
        const float b = c.step / 256.0f;
        // Entries are compared exactly, with the blend written in float; another form of the same
        // formula could round differently. Counting the differences gives one message instead of
        // one for each table entry.
        size_t differing = 0;
        for (int32_t i = 0; i < BassSynth::kTableSize; ++i)
            differing += h[i] != (1.0f - b) * p[c.pair][i] + b * p[c.pair + 1][i];
        EXPECT_EQ(differing, 0u);
    }
    // harmon 0.5 is exactly the ramp profile.
    Kb3 k;
    k.synth.setParameter(BassSynth::harmon, 0.5f);
    k.synth.applyPending();
    EXPECT_EQ(std::memcmp(k.synth.getHarmonics(), p[2], BassSynth::kTableSize * sizeof(float)), 0);
}

TEST(Kb3, ProfileTables) {
    const float* flat = BassSynth::profile(0);
    const float* triangle = BassSynth::profile(1);
    const float* ramp = BassSynth::profile(2);
    const float* saw = BassSynth::profile(3);
    const float* noise = BassSynth::profile(4);
    EXPECT_EQ(flat[0], 0.5f);
    EXPECT_EQ(flat[4095], 0.5f);
    EXPECT_EQ(triangle[0], 0.0f);
    EXPECT_EQ(triangle[1024], 0.5f);
    EXPECT_EQ(triangle[4095], 0.0f);
    // The two middle entries are equal because the second half mirrors the first.
    EXPECT_EQ(triangle[2047], triangle[2048]);
    // The ramp is zero over the first fifth of the table: 0.2 * 4096 = 819.2, so entry 819 is
    // still 0 and entry 820 jumps to about 0.25.
    EXPECT_EQ(ramp[819], 0.0f);
    EXPECT_FLOAT_EQ(ramp[820], 1.25f * 820 / 4096);
    EXPECT_FLOAT_EQ(ramp[4095], 1.25f * 4095 / 4096);
    EXPECT_EQ(saw[0], 0.0f);
    EXPECT_FLOAT_EQ(saw[2048], 0.6f);
    // The noise is the pan noise table read from its top entry down.
    const float* pan = panNoiseTable();
    for (int32_t i : {0, 1, 4095}) EXPECT_EQ(noise[i], 0.35f * (1.0f + pan[16383 - i])) << i;
    // The scaling 0.35 * (1 + x) takes noise from -1 to 1 into 0 to 0.7.
    for (int32_t i = 0; i < 4096; ++i) ASSERT_TRUE(noise[i] >= 0.0f && noise[i] <= 0.7f) << i;
}

// Frames after a note-off (sent at the start of a block) until the voice falls silent, and
// whether it was then taken back.
TEST(Kb3, ReleaseLastsAtLeast256Samples) {
    // The release takes (1 - release) * 2.5 seconds: 0.5 * 2.5 * 44100 = 55125 samples. At 0.98
    // the product falls just short of 2205 and is cut to 2204. At 0.999 it would be 110 samples,
    // so the minimum of 256 applies.
    const struct {
        float release;
        int32_t samples;
    } cases[] = {{1.0f, 256}, {0.999f, 256}, {0.98f, 2204}, {0.5f, 55125}};  // 0.98f is just below 0.98
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        Kb3 k;
        k.synth.setParameter(BassSynth::release, c.release);
        k.send({{0x90, 40, 127, 0}});
        Stereo held;
        k.render(held, 512);
        k.send({{0x80, 40, 0, 0}});
        EXPECT_NEAR(k.newest()->getReleaseStep(), 1.0 / c.samples, 1e-12);
        Stereo out;
        // The 512 extra frames give room to check that the output stays silent after the voice has
        // ended.
        k.render(out, c.samples + 512);
        EXPECT_EQ(k.synth.getVoiceManager().getVoicesInUse(), 0);
        // A step of 1/256 is exact in binary, so 256 of them bring the gain to exactly 0. The
        // other steps are rounded, so their last sample is not held to zero.
        if (c.samples == 256) {
            int32_t sounding = 0;
            for (int32_t i = 0; i < 256; ++i) sounding += out.left[size_t(i)] != 0.0f;
            // Some samples of a sounding string may be exactly zero, so 200 of 256 is enough to
            // show that the release was not cut short.
            EXPECT_GT(sounding, 200);
            EXPECT_EQ(out.left[256], 0.0f);  // the gain has reached exactly 0
        }
        // The last gain is 0 give or take the steps' rounding; then the voice has ended.
        for (size_t i = size_t(c.samples) + 1; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    }
}

TEST(Kb3, TheFifthNoteCutsOffTheOldest) {
    Kb3 k;
    k.send({{0x90, 40, 100, 0}});
    // The pointer is kept so that the test can show the fifth note reuses this very voice.
    SynthVoice* oldest = k.newest();
    k.send({{0x90, 43, 100, 0}, {0x90, 45, 100, 0}, {0x90, 47, 100, 0}});
    Stereo out;
    k.render(out, 256);
    EXPECT_EQ(k.synth.getVoiceManager().getVoicesInUse(), 4);
    EXPECT_EQ(oldest->state, SynthVoice::stateSounding);
    // The oldest voice is taken back at once and plays the new note.
    k.send({{0x90, 50, 100, 0}});
    EXPECT_EQ(k.synth.getVoiceManager().getVoicesInUse(), 4);
    EXPECT_EQ(k.newest(), oldest);
    EXPECT_EQ(oldest->key, 50);
    // The reused voice must not carry over a release state, and the second note, key 43, moves up
    // to be the oldest.
    EXPECT_FALSE(oldest->released);
    EXPECT_EQ(k.synth.getVoiceManager().getOldestVoice()->key, 43);
}

TEST(Kb3, ANoteStartsAtItsEventsFrame) {
    Kb3 late, early;
    late.send({{0x90, 45, 100, 100}});
    early.send({{0x90, 45, 100, 0}});
    Stereo a, b;
    // Each instance renders its 512 frames in a single call, so frame 100 lies inside a block and
    // the start cannot simply fall on a block's edge.
    late.render(a, 512, 512);
    early.render(b, 512, 512);
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(a.left[size_t(i)], 0.0f) << i;
    EXPECT_NE(a.left[100], 0.0f);
    // From frame 100 on, the late note must equal the early one shifted by 100 samples: the offset
    // moves the note and does not change its sound.
    for (int32_t i = 100; i < 512; ++i) {
        ASSERT_EQ(a.left[size_t(i)], b.left[size_t(i - 100)]) << i;
        ASSERT_EQ(a.right[size_t(i)], b.right[size_t(i - 100)]) << i;
    }
}

TEST(Kb3, GainsFollowPanVelocityVolumeAndTheVolumeParameter) {
    Kb3 k;
    k.synth.setParameter(BassSynth::volume, 0.5f);
    // Controller 7 is channel volume and 10 is pan. Both stand ahead of the note in the list, so
    // they are in force when it starts.
    k.send({{0xB0, 7, 127, 0}, {0xB0, 10, 0, 0}, {0x90, 40, 127, 0}});
    // Full velocity, full channel volume and full left pan each contribute 1, leaving the Volume
    // parameter's 0.5.
    EXPECT_DOUBLE_EQ(k.newest()->gainLeft, 0.5);
    EXPECT_DOUBLE_EQ(k.newest()->gainRight, 0.0);
    Stereo out;
    k.render(out, 256);
    for (float s : out.right) ASSERT_EQ(s, 0.0f);
}

// Parameters reach the next note: a sounding note keeps its string.
TEST(Kb3, ParameterChangesWaitForTheNextNote) {
    Kb3 k;
    k.send({{0x90, 40, 100, 0}});
    BassVoice* first = k.newest();
    const int32_t offset = first->getPickupOffset();
    // A copy is needed, since the pointer would show later changes too. Nothing is rendered before
    // the comparison, because playing the string changes its lines.
    std::vector<float> line(first->getLine2(), first->getLine2() + first->getLength());
    k.synth.setParameter(BassSynth::pickUp, 0.0f);
    k.synth.setParameter(BassSynth::harmon, 1.0f);
    // A high byte of 127 bends upwards from the centre at 64. The sounding string must not follow;
    // the next note starts at the higher pitch.
    k.send({{0xE0, 0, 127, 0}});
    EXPECT_EQ(first->getPickupOffset(), offset);
    EXPECT_EQ(std::vector<float>(first->getLine2(), first->getLine2() + first->getLength()), line);
    k.send({{0x90, 40, 100, 0}});
    EXPECT_NE(k.newest(), first);
    EXPECT_EQ(k.newest()->getPickupOffset(), int32_t(k.newest()->getLength() / 64.0));
    EXPECT_GT(k.newest()->getFrequency(), first->getFrequency());
}

// Rendering moves the voices on, so one instance cannot serve both calls; two are given the same
// notes. The buffers start at 0.25 and -0.25 to show that processAdd keeps their contents, and the
// tolerance covers the rounding of that addition.
TEST(Kb3, ReplaceOverwritesAndAddAdds) {
    Kb3 a, b;
    for (Kb3* k : {&a, &b}) k->send({{0x90, 45, 100, 0}, {0x90, 52, 90, 30}});
    Stereo replaced;
    a.render(replaced, 256);
    std::vector<float> l(256, 0.25f), r(256, -0.25f);
    float* outputs[2] = {l.data(), r.data()};
    b.synth.processAdd(nullptr, outputs, 256);
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(l[i], 0.25f + replaced.left[i], 1e-6f) << i;
        ASSERT_NEAR(r[i], -0.25f + replaced.right[i], 1e-6f) << i;
    }
}

// A restarted synth sounds as a new one, whatever the old one was doing.
TEST(Kb3, RestartSoundsAsANewInstance) {
    Kb3 used, fresh;
    // Two programs are edited, so a restart that put back only the current one would be caught by
    // the loop over programs below.
    used.synth.setProgram(9);
    used.synth.setParameter(BassSynth::harmon, 0.9f);
    used.synth.setParameter(BassSynth::pickUp, 0.05f);
    used.synth.setProgram(3);
    used.synth.setParameter(BassSynth::decay, 1.0f);
    // This leaves as much behind as possible: volume, pan, a held sustain pedal, a bend, and five
    // notes on four voices so that one is cut off. The note-off arrives while the pedal is down,
    // and a note-on of velocity 0 counts as a note-off.
    used.send({{0xB0, 7, 30, 0}, {0xB0, 10, 127, 0}, {0xB0, 64, 127, 0}, {0xE0, 0, 100, 0}, {0x90, 28, 127, 0},
               {0x90, 40, 90, 10}, {0x90, 47, 80, 20}, {0x90, 52, 70, 30}, {0x90, 55, 60, 40}, {0x80, 28, 0, 50},
               {0x90, 0x7F, 0, 0}});
    Stereo before;
    used.render(before, 3000);
    used.synth.setSampleRate(22050.0f);
    used.synth.setBlockSize(32);
    used.synth.restart();
    // The fresh instance was set to 44.1 kHz by its constructor, so the restarted one needs the
    // same call before the two are compared.
    used.synth.setSampleRate(44100.0f);

    EXPECT_EQ(used.synth.getBlockSize(), fresh.synth.getBlockSize());
    EXPECT_EQ(used.synth.getProgram(), 0);
    EXPECT_EQ(used.synth.getVoiceManager().getVoicesInUse(), 0);
    EXPECT_EQ(used.synth.getVoiceManager().getPoolSize(), BassSynth::kVoiceCount);
    for (int32_t p = 0; p < BassSynth::kProgramCount; ++p) {
        used.synth.setProgram(p);
        fresh.synth.setProgram(p);
        for (int32_t i = 0; i < BassSynth::kParameterCount; ++i)
            ASSERT_EQ(used.synth.getParameter(i), fresh.synth.getParameter(i)) << p << " " << i;
    }
    // The loop leaves both on the last program, so they go back to the first before their tables
    // and sound are compared.
    used.synth.setProgram(0);
    fresh.synth.setProgram(0);
    used.synth.applyPending();
    fresh.synth.applyPending();
    EXPECT_EQ(std::memcmp(used.synth.getHarmonics(), fresh.synth.getHarmonics(), sizeof(float) * BassSynth::kTableSize), 0);

    Stereo a, b;
    for (Kb3* k : {&used, &fresh})
        k->send({{0x90, 33, 100, 0}, {0x90, 45, 110, 64}, {0xE0, 0, 70, 100}, {0x90, 50, 90, 200},
                 {0x90, 57, 80, 300}, {0x90, 62, 70, 400}});
    used.render(a, 4096);
    fresh.render(b, 4096);
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_EQ(a.left[i], b.left[i]) << i;
        ASSERT_EQ(a.right[i], b.right[i]) << i;
    }
    // Two silent outputs would also be equal; this shows that something was played.
    EXPECT_NE(b.left[1000], 0.0f);
}

TEST(Kb3, EveryFactoryProgramGivesFiniteOutput) {
    for (int32_t p = 0; p < 16; ++p) {
        SCOPED_TRACE(p);
        Kb3 k;
        k.synth.setProgram(p);
        // The notes reach for the extremes: key 0 with the bend fully down is the longest string,
        // and 59, the highest key that is not folded, with the bend fully up is the shortest.
        k.send({{0xE0, 0, 0, 0}, {0x90, 0, 127, 0}, {0xE0, 127, 127, 0}, {0x90, 59, 127, 3}, {0x90, 127, 1, 9},
                {0x90, 24, 64, 200}});
        Stereo out;
        k.render(out, 44100);
        double energy = 0.0;
        for (const std::vector<float>* ch : {&out.left, &out.right})
            for (float s : *ch) {
                ASSERT_TRUE(std::isfinite(s));
                ASSERT_LT(std::fabs(s), 8.0f);
                energy += double(s) * s;
            }
        // Silence would pass the finite and range checks, so some energy is required as well.
        EXPECT_GT(energy, 0.0);
    }
}

// Rates the string cannot be tuned to still give a string of at least 3 and at most 9599
// samples, and values outside 0 to 1 are held to it.
TEST(Kb3, OddRatesAndValuesStayInsideTheLines) {
    const float rates[] = {0.0f, -44100.0f, NAN, 1000.0f, 1e9f, INFINITY};
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        Kb3 k;
        k.synth.setSampleRate(rate);
        // Key 59 asks for a short string and key 0 for a long one. The newest voice, whose length
        // is checked, is that of key 0.
        k.send({{0x90, 59, 100, 0}, {0x90, 0, 100, 0}});
        EXPECT_GE(k.newest()->getLength(), 3);
        EXPECT_LE(k.newest()->getLength(), BassVoice::kMaxLength);
        // The release time also depends on the sample rate, so the note is let go to run the
        // release at the odd rate too.
        k.send({{0x80, 0, 0, 0}});
        Stereo out;
        k.render(out, 1024);
        for (float s : out.left) ASSERT_TRUE(std::isfinite(s));
    }
    Kb3 k;
    for (float v : {-1.0f, 2.0f, NAN}) {
        k.synth.setParameter(BassSynth::pickUp, v);
        // Written as two comparisons that must hold, the check also fails if a NaN is stored.
        EXPECT_TRUE(k.synth.getParameter(BassSynth::pickUp) >= 0.0f && k.synth.getParameter(BassSynth::pickUp) <= 1.0f);
    }
}

TEST(Kb3Library, LoadsAsAnInstrumentWithoutEditor) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(KB3_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    const OrbPluginRecord& r = *plugin.record();
    expect_instrument_record(r, BassSynth::kUniqueId, 16, 6);
    char text[64] = {};
    plugin.dispatch(plugOpGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "Bassic Bass");
    EXPECT_EQ(plugin.dispatch(plugOpGetPlugKind), 2);
    EXPECT_EQ(plugin.dispatch(plugOpIdle), 1);
    ASSERT_EQ(plugin.dispatch(plugOpGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "KB-3");
    // The two outputs have indexes 0 and 1, while the label counts from one: index 1 is "KB-3 2",
    // and index 2 is refused.
    OrbPinInfo pin{};
    ASSERT_EQ(plugin.dispatch(plugOpGetOutputInfo, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "KB-3 2");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_EQ(plugin.dispatch(plugOpGetOutputInfo, 2, 0, &pin), 0);
    char yes[] = "receiveOrbMidiEvent", no[] = "sendOrbMidiEvent";
    EXPECT_EQ(plugin.dispatch(plugOpCanDo, 0, 0, yes), 1);
    EXPECT_EQ(plugin.dispatch(plugOpCanDo, 0, 0, no), -1);
    EXPECT_FLOAT_EQ(r.getParameter(plugin.record(), BassSynth::volume), 0.8f);
}

// Two notes, a bend and a short note in between, held 4096 frames, then released.
Stereo goldenRender(int32_t program) {
    Kb3 k;
    k.synth.setProgram(program);
    // Key 71 sounds as 59 but is released by its own number, 71. The bend at frame 100 comes while
    // two notes sound and before the third starts.
    k.send({{0x90, 40, 100, 0}, {0x90, 52, 90, 17}, {0xE0, 0, 72, 100}, {0x90, 71, 110, 120}, {0x80, 71, 0, 250}});
    Stereo out;
    k.render(out, 4096);
    k.send({{0x80, 40, 0, 0}, {0x80, 52, 0, 30}});
    k.render(out, 4096);
    return out;
}

TEST(Kb3Golden, RendersMatchSampleBySample) {
    for (int32_t program : {0, 5}) {
        SCOPED_TRACE(program);
        // File numbers count from one: program index 5 is compared with program6.f32.
        const std::string file = std::string(KB3_GOLDEN_DIR) + "/program" + std::to_string(program + 1) + ".f32";
        EXPECT_EQ(golden_differences(goldenRender(program), file, "KB3_WRITE_GOLDEN"), 0) << file;
    }
}

}  // namespace
