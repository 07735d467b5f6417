/*
 * Checks the chorus from the outside: most tests set parameters, feed in an impulse, noise or
 * silence, and judge the effect by the frames at which echoes return and by their size. Expected
 * frames follow from the 1024-frame ring, since a tap reading d frames ahead of the write position
 * returns a sample 1024 - d frames after it was written. The ring, the write position and the
 * oscillator phase live in the effect, so cases that must start empty build a new one, while
 * others render several times to carry state over. The last test repeats an impulse check through
 * the loaded library.
 */
#include "plugins/effects/shimmer2/chorus_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugins/kit/tests/host/effect_render.h"
#include "plugins/kit/tests/host/test_host.h"

namespace {

// Successive calls on one effect continue from the ring and positions the previous call left.
StereoBlock render(ChorusEffect& effect, const std::vector<float>& input) {
    return render_effect(effect.getRecord(), input, int32_t(input.size()));
}

// A still oscillator and no feedback, so an impulse comes back once per tap.
void stillTaps(ChorusEffect& effect, float time, float width, float level) {
    // The balance and both glimmers keep their program values. They have no effect on the echoes
    // while feedback and width are 0; a test that raises either sets what it needs itself. As
    // setParameter also edits the current program, these values come back when that program is
    // selected again.
    effect.setParameter(0, time);
    effect.setParameter(1, width);
    effect.setParameter(2, 0.0f);
    effect.setParameter(3, 0.0f);
    effect.setParameter(7, level);
}

std::string text(ChorusEffect& effect, void (ChorusEffect::*get)(int32_t, char*), int32_t index) {
    // The eight-character filler shows whether a getter wrote anything: for an index out of range
    // it has to come back untouched.
    char buffer[kOrbParamTextSize] = "unchangd";
    (effect.*get)(index, buffer);
    return buffer;
}

// The frames where |v| is above the dither's level.
std::vector<size_t> peaks(const std::vector<float>& v) {
    // Taps that land on the same frame give one entry, so the list tells where echoes fall but not
    // how many taps made them.
    std::vector<size_t> at;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > 1e-3f) at.push_back(i);
    return at;
}

TEST(Shimmer2, RecordAndDefaultProgram) {
    ChorusEffect effect(nullptr);
    const OrbPluginRecord& r = *effect.getRecord();
    EXPECT_EQ(r.uniqueId, 0x53686D33);  // 'Shm3'
    EXPECT_EQ(r.programCount, 32);
    EXPECT_EQ(r.parameterCount, 8);
    EXPECT_EQ(r.inputCount, 1);
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.flags, monoFeed);
    // In the order of the Parameter indexes, which differs from the field order of ChorusProgram,
    // where feedback comes second.
    const float defaults[8] = {0.1f, 0.5f, 0.1f, 0.5f, 0.5f, 0.33f, 0.5f, 0.5f};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(effect.getParameter(i), defaults[i]) << i;
    EXPECT_EQ(effect.getParameter(8), 0.0f);
}

TEST(Shimmer2, TimeSetsTheTapsDelayWhileTheDisplayShowsTheRawValue) {
    // With width 0 every tap lies half the delay ahead of the write position: an impulse
    // returns 1024 - delay / 2 frames later, on both outputs alike, at 1.5 x the level.
    const struct {
        float time;
        size_t echo;
        // The expected text is time x 1024 cut to a whole number, before the delay is limited or
        // made even: 1.0 shows 1024 while the delay is 972.
        const char* display;
    } cases[] = {{0.0f, 1024 - 6, "      0"},       // delay 12
                 {1.0f, 1024 - 486, "   1024"},     // delay 972, from 0.95 x 1024
                 {0.5f, 1024 - 256, "    512"},
                 {0.2f, 1024 - 102, "    204"},     // 204.8: 204, even
                 {0.0117f, 1024 - 6, "     11"},    // 11.98: 10, then at least 12
                 {std::numeric_limits<float>::quiet_NaN(), 1024 - 6, "      0"}};
    for (const auto& c : cases) {
        ChorusEffect effect(nullptr);
        stillTaps(effect, c.time, 0.0f, 0.5f);
        const StereoBlock b = render(effect, impulse(1500));
        // A single entry proves that all taps coincide and, with feedback off, that nothing
        // returns again within the 1500 frames.
        EXPECT_EQ(peaks(b.left), std::vector<size_t>{c.echo}) << c.time;
        EXPECT_EQ(b.left, b.right) << c.time;
        EXPECT_NEAR(b.left[c.echo], 1.5f * 0.5f, 1e-4f) << c.time;
        EXPECT_EQ(text(effect, &ChorusEffect::getParamDisplay, 0), c.display) << c.time;
    }
}

// Glimmer places tap 1 relative to tap 0, and glimmer2 places tap 2 relative to tap 1, each by up
// to 2048 entries. At 1.0 and 1.0 tap 2 reaches 4096, which wraps to entry 0.
TEST(Shimmer2, GlimmerOffsetsPlaceTheTapsOnTheOscillator) {
    // Phase 0 (entry 0 = 1.0) and a depth of 100 frames: a tap at entry 1024 (0.5) lies 50
    // frames nearer than tap 0, one at entry 2048 (0.0) 100 frames. Output 0 takes taps 0
    // and 2, output 1 taps 1 and 2.
    const struct {
        float glimmer, glimmer2;
        std::vector<size_t> left, right;
    } cases[] = {{0.5f, 0.5f, {824, 924}, {874, 924}},  // entries 0, 1024, 2048
                 {0.0f, 0.5f, {824, 874}, {824, 874}},  // entries 0, 0, 1024
                 {1.0f, 1.0f, {824}, {824, 924}}};      // entries 0, 2048, 0
    for (const auto& c : cases) {
        ChorusEffect effect(nullptr);
        // The division is exact in binary, so the delay is 200 and not 198. Tap 0 then reads 100 +
        // 1.0 x 100 = 200 frames ahead and returns at 1024 - 200 = 824; entry 1024 gives 874 and
        // entry 2048 gives 924.
        stillTaps(effect, 200.0f / 1024.0f, 1.0f, 1.0f);  // delay 200, half delay 100
        effect.setParameter(5, c.glimmer);
        effect.setParameter(6, c.glimmer2);
        const StereoBlock b = render(effect, impulse(1100));
        EXPECT_EQ(peaks(b.left), c.left) << c.glimmer << ", " << c.glimmer2;
        EXPECT_EQ(peaks(b.right), c.right) << c.glimmer << ", " << c.glimmer2;
    }
}

// The expected shares are feedback x balance for the direct path and feedback x (1 - balance) x
// 0.25 for the sum, with feedback held to 0.99 and balance to 0.001 to 0.99. A negative feedback
// keeps its sign and inverts the echoes.
TEST(Shimmer2, FeedbackAndBalanceAreHeldToTheirLimits) {
    // Delay 12, width 0, level 1: the direct feedback returns the impulse's echo 12 frames
    // after the tap's, the sum feedback returns 3 x its share one tap lag (1018) later.
    const struct {
        float feedback, balance;
        float direct, sum;
    } cases[] = {{1.0f, 0.5f, 0.99f * 0.5f, 0.99f * 0.5f * 0.25f},
                 {1.0f, 0.0f, 0.99f * 0.001f, 0.99f * 0.999f * 0.25f},
                 {1.0f, 1.0f, 0.99f * 0.99f, 0.99f * 0.01f * 0.25f},
                 {0.5f, 0.5f, 0.25f, 0.0625f},
                 {-0.5f, 0.5f, -0.25f, -0.0625f}};
    for (const auto& c : cases) {
        ChorusEffect effect(nullptr);
        stillTaps(effect, 0.0f, 0.0f, 1.0f);
        effect.setParameter(3, c.feedback);
        effect.setParameter(4, c.balance);
        // The impulse's own response: the same run over silence taken off, dither and all.
        StereoBlock b = render(effect, impulse(2100));
        // The second effect needs the same settings and length, so that the subtraction leaves
        // only what the impulse caused. The 1e-5 tolerances are about as small as the dither
        // itself.
        ChorusEffect quiet(nullptr);
        stillTaps(quiet, 0.0f, 0.0f, 1.0f);
        quiet.setParameter(3, c.feedback);
        quiet.setParameter(4, c.balance);
        const StereoBlock q = render(quiet, std::vector<float>(2100, 0.0f));
        for (size_t i = 0; i < b.left.size(); ++i) b.left[i] -= q.left[i];
        // The first echo comes at 1024 - 6 = 1018, the direct repeat at 1018 + 12 = 1030 and the
        // sum's return at 2 x 1018 = 2036. Direct repeats come every 12 frames and 1018 is no
        // multiple of 12, so none falls on 2036. Dividing by the tap cancels the output gain.
        const float tap = b.left[1018];
        EXPECT_NEAR(tap, 1.5f, 1e-5f);
        EXPECT_NEAR(b.left[1030] / tap, c.direct, 1e-5f) << c.feedback << ", " << c.balance;
        EXPECT_NEAR(b.left[2036] / tap, 3.0f * c.sum, 1e-5f) << c.feedback << ", " << c.balance;
    }
}

TEST(Shimmer2, SilenceLeavesOnlyTheDither) {
    ChorusEffect effect(nullptr);
    // Fills the ring with a loud signal under the default feedback, so the later silence has
    // something to clear.
    render(effect, std::vector<float>(2048, 0.7f));
    effect.setParameter(3, 0.0f);
    render(effect, std::vector<float>(2048, 0.0f));  // the ring empties
    const StereoBlock b = render(effect, std::vector<float>(4096, 0.0f));
    float most = 0.0f;
    for (size_t i = 0; i < b.left.size(); ++i) most = std::max({most, std::fabs(b.left[i]), std::fabs(b.right[i])});
    EXPECT_GT(most, 0.0f);
    // The default level of 0.5 times the 1.5 tap gain scales the dither to 7.5e-6; the last factor
    // allows for rounding.
    EXPECT_LE(most, 1.5f * 0.5f * 0.00001f * 1.001f);
}

TEST(Shimmer2, HostValuesOutsideTheRangeKeepEveryReadInTheRing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> noise(5000);
    // A fixed seed and wrapping unsigned arithmetic repeat the same samples on each run, from -1.0
    // to 1.0 in steps of 0.001.
    uint32_t seed = 99;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed >> 8) % 2001 - 1000) / 1000.0f;
    }
    // Time, width, oscillator frequency and the two glimmers decide where the taps read; feedback,
    // balance and level are only gains.
    for (int32_t index : {0, 1, 2, 5, 6}) {
        for (float v : {nan, -inf, -2.0f, 3.0f, 1e30f, inf, 4096.0f}) {
            ChorusEffect effect(nullptr);
            effect.setParameter(index, v);
            const StereoBlock b = render(effect, noise);
            for (size_t i = 0; i < b.left.size(); ++i)
                ASSERT_TRUE(std::isfinite(b.left[i]) && std::isfinite(b.right[i])) << index << " = " << v << " frame " << i;
            // NaN compares unequal to itself, so it needs a check of its own.
            if (std::isnan(v)) EXPECT_TRUE(std::isnan(effect.getParameter(index)));
            else EXPECT_EQ(effect.getParameter(index), v) << index;  // stored as given
            char display[kOrbParamTextSize];
            effect.getParamDisplay(index, display);
        }
    }
}

TEST(Shimmer2, ParameterTextsAndProgramNames) {
    ChorusEffect effect(nullptr);
    // At 1.0 the oscillator moves one table entry per frame, so the display expects 44100 / 4096 =
    // 10.76660.
    effect.setParameter(2, 1.0f);
    const struct {
        void (ChorusEffect::*get)(int32_t, char*);
        int32_t index;
        const char* expected;
    } cases[] = {
        {&ChorusEffect::getParamName, 0, "  Time  "},    {&ChorusEffect::getParamName, 1, "  Width "},
        {&ChorusEffect::getParamName, 4, "Feed Bal"},    {&ChorusEffect::getParamName, 5, "Glimmer "},
        {&ChorusEffect::getParamName, 7, "Out Levl"},    {&ChorusEffect::getParamName, 8, "unchangd"},
        {&ChorusEffect::getParamLabel, 0, "samples "},   {&ChorusEffect::getParamLabel, 4, "sum<>dir"},
        {&ChorusEffect::getParamLabel, 2, "   Hz   "},   {&ChorusEffect::getParamLabel, -1, "unchangd"},
        {&ChorusEffect::getParamDisplay, 0, "    102"},  {&ChorusEffect::getParamDisplay, 2, "10.76660"},
        {&ChorusEffect::getParamDisplay, 5, "0.330000"}, {&ChorusEffect::getParamDisplay, 7, "-6.02059"},
        {&ChorusEffect::getParamDisplay, 8, "unchangd"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(effect, c.get, c.index), c.expected) << c.index;

    char name[32];
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Init 1");
    effect.setProgram(4);
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Init 5");
    // A writable array, because setProgramName takes a plain char pointer.
    char longName[] = "Chorus with a name too long for the record";
    effect.setProgramName(longName);
    effect.getProgramName(name);
    // The 24-byte name field keeps 23 characters and the terminator.
    EXPECT_EQ(std::string(name), std::string(longName).substr(0, 23));
    effect.setProgram(31);
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Init 32");
}

TEST(Shimmer2, ProgramsKeepTheirEditsAndTheRing) {
    ChorusEffect effect(nullptr);
    stillTaps(effect, 0.0f, 0.0f, 0.5f);
    // Leaves the impulse in the ring with the write position 100 frames past it.
    render(effect, impulse(100));
    // No block is rendered under program 2, so its feedback never reaches the ring.
    effect.setProgram(2);  // time 0.1: the taps lie 51 frames ahead
    EXPECT_EQ(effect.getParameter(0), 0.1f);
    effect.setProgram(0);
    EXPECT_EQ(effect.getParameter(0), 0.0f);
    EXPECT_EQ(effect.getParameter(7), 0.5f);
    const StereoBlock b = render(effect, std::vector<float>(1000, 0.0f));
    // The echo is due 1018 frames after the impulse, 100 of which have already passed.
    EXPECT_EQ(peaks(b.left), std::vector<size_t>{1018 - 100});  // the impulse kept in the ring
}

TEST(Shimmer2Library, LoadsThroughTheHostAndProcesses) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(SHIMMER2_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    OrbPluginRecord* r = plugin.record();
    EXPECT_EQ(r->uniqueId, 0x53686D33);
    EXPECT_EQ(r->inputCount, 1);
    EXPECT_EQ(r->outputCount, 2);
    EXPECT_EQ(r->flags, monoFeed);
    std::vector<float> in = impulse(1100), left(1100, 0.0f), right(1100, 0.0f);
    // Width 0 keeps the taps still although the oscillator runs at its default rate. The default
    // time of 0.1 gives a delay of 102, so the echo returns at 1024 - 51 = 973.
    r->setParameter(r, 1, 0.0f);
    r->setParameter(r, 3, 0.0f);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    r->processAdd(r, inputs, outputs, 1100);
    EXPECT_EQ(peaks(left), std::vector<size_t>{1024 - 51});
}

}  // namespace
