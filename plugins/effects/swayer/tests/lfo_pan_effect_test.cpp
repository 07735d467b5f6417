/*
 * Checks a panning effect by feeding it known signals and comparing both outputs with values
 * worked out beforehand. The helpers set up the buffers and call processAdd. The signal tests rest
 * on one relation: left is pan * x and right is (1 - pan) * x, where x is the dithered input times
 * the level and pan is 0.5 plus half the width times the current waveform entry. Left minus right
 * therefore exposes the oscillator, while equal outputs mean a centred pan. The last test reaches
 * the same effect through the loadable module and a host's insert chain.
 */
#include "plugins/effects/swayer/lfo_pan_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugins/kit/tests/host/test_host.h"

namespace {

// Runs processAdd over a block of `input` into the two given output buffers.
void run(LfoPanEffect& effect, std::vector<float>& input, std::vector<float>& left, std::vector<float>& right) {
    // Both pointers name one buffer, so the signal is the same whichever input is read. The frame
    // count comes from the input alone, so left and right must be at least as long.
    float* inputs[2] = {input.data(), input.data()};
    float* outputs[2] = {left.data(), right.data()};
    effect.processAdd(inputs, outputs, int32_t(input.size()));
}

struct Block {
    std::vector<float> left, right;
};
// The outputs start at zero because processAdd adds to what they hold; the block returned is then
// the effect's contribution alone.
Block render(LfoPanEffect& effect, float dc, size_t frames) {
    std::vector<float> input(frames, dc);
    Block b{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    run(effect, input, b.left, b.right);
    return b;
}

std::string text(LfoPanEffect& effect, void (LfoPanEffect::*get)(int32_t, char*), int32_t index) {
    // The eight-character filler shows whether the getter wrote anything: an index outside 0 to 3
    // has to leave it untouched.
    char buffer[kOrbParamTextSize] = "unchangd";
    (effect.*get)(index, buffer);
    return buffer;
}

TEST(Swayer, RecordAndProgramZeroAreSetUp) {
    LfoPanEffect effect(nullptr);
    const OrbPluginRecord& r = *effect.getRecord();
    EXPECT_EQ(r.uniqueId, 0x534D6F76);  // 'SMov'
    EXPECT_EQ(r.programCount, 16);
    EXPECT_EQ(r.parameterCount, 4);
    EXPECT_EQ(r.inputCount, 1);
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.flags, monoFeed);
    // Tests further down build on these defaults: the 0.75 of width and of level enters their
    // expected values wherever they set none of their own.
    EXPECT_EQ(effect.getParameter(0), 0.1f);
    EXPECT_EQ(effect.getParameter(1), 0.75f);
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    EXPECT_EQ(effect.getParameter(3), 0.75f);
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    char name[24];
    effect.getProgramName(name);
    EXPECT_STREQ(name, "Init");
}

// The frequency text is the step turned into hertz: one entry per frame through 4096 entries at
// 44100 frames a second gives 44100 / 4096 = 10.7666. A level of 1 reads as 0 dB.
TEST(Swayer, ParameterTextsAsAGenericViewShowsThem) {
    LfoPanEffect effect(nullptr);
    effect.setParameter(0, 1.0f);
    effect.setParameter(1, 0.5f);
    effect.setParameter(3, 1.0f);
    const struct {
        void (LfoPanEffect::*get)(int32_t, char*);
        int32_t index;
        const char* expected;
    } cases[] = {
        {&LfoPanEffect::getParamName, 0, "Lfo Freq"},   {&LfoPanEffect::getParamName, 1, " Width  "},
        {&LfoPanEffect::getParamName, 2, "Waveform"},   {&LfoPanEffect::getParamName, 3, "Out Levl"},
        {&LfoPanEffect::getParamName, 4, "unchangd"},   {&LfoPanEffect::getParamName, -1, "unchangd"},
        {&LfoPanEffect::getParamLabel, 0, "   Hz   "},  {&LfoPanEffect::getParamLabel, 1, " amount "},
        {&LfoPanEffect::getParamLabel, 2, "  type  "},  {&LfoPanEffect::getParamLabel, 3, "   dB   "},
        {&LfoPanEffect::getParamLabel, 4, "unchangd"},  {&LfoPanEffect::getParamDisplay, 0, "10.76660"},
        {&LfoPanEffect::getParamDisplay, 1, "0.500000"}, {&LfoPanEffect::getParamDisplay, 2, "  SINE  "},
        {&LfoPanEffect::getParamDisplay, 3, "0.000000"}, {&LfoPanEffect::getParamDisplay, 4, "unchangd"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(effect, c.get, c.index), c.expected) << c.index;
}

// With a DC input of 1 at full width and level, output 0 minus output 1 is the table entry
// at the phase (times 1 ± the dither).
std::vector<float> tableThroughOutputs(float waveform) {
    LfoPanEffect effect(nullptr);
    effect.setParameter(2, waveform);
    effect.setParameter(0, 1.0f);  // one entry per frame
    effect.setParameter(1, 1.0f);
    effect.setParameter(3, 1.0f);
    const Block b = render(effect, 1.0f, 4096);
    std::vector<float> table(4096);
    // With pan = 0.5 + entry / 2 the difference is (2 * pan - 1) * x = entry * x. The phase moves
    // before the table is read, so frame 0 shows entry 1 and frame 4095 wraps to entry 0.
    for (size_t i = 0; i < 4096; ++i) table[(i + 1) % 4096] = b.left[i] - b.right[i];
    return table;
}

TEST(Swayer, WaveformThresholdsSelectTheTables) {
    // The pulse has sloped edges of eight entries: -1 at entry 0, 0.75 at 7, 1 from 8 on, then 1
    // at 2048, -0.75 at 2055 and -1 from 2056.
    const auto expected = [](int shape, int i) -> float {
        switch (shape) {
        case 0: return float(std::sin(double(float(2.0 * M_PI) / 4096.0f * float(i))));
        case 1:
            if (i < 8) return float(i) * 0.25f - 1.0f;
            if (i < 2048) return 1.0f;
            if (i < 2056) return 1.0f - float(i - 2048) * 0.25f;
            return -1.0f;
        case 2: return 2.0f / 4096.0f * float(i) - 1.0f;
        default: {
            // The falling half mirrors the rising one, so entries 2047 and 2048 hold the same
            // peak, just under 1.
            const int c = i < 2048 ? i : 4095 - i;
            return 4.0f / 4096.0f * float(c) - 1.0f;
        }
        }
    };
    // 0.2499 and 0.25 straddle the first threshold; 0.5 and 0.75 show that a boundary value
    // belongs to the upper shape.
    const struct {
        float value;
        int shape;
        const char* display;
    } cases[] = {{0.0f, 0, "  SINE  "},  {0.2499f, 0, "  SINE  "}, {0.25f, 1, "  PULSE "},
                 {0.5f, 2, "   SAW  "},  {0.75f, 3, "TRIANGLE"}, {1.0f, 3, "TRIANGLE"}};
    for (const auto& c : cases) {
        const std::vector<float> table = tableThroughOutputs(c.value);
        // The picks surround the pulse's two edges and the middle of the table, and include both
        // ends. The tolerance leaves room for the dither, which shifts an entry of 1 by 1e-5.
        for (int i : {0, 1, 4, 7, 8, 1000, 2047, 2048, 2050, 2055, 2056, 3000, 4095})
            EXPECT_NEAR(table[size_t(i)], expected(c.shape, i), 2e-5f) << c.value << " entry " << i;
        LfoPanEffect effect(nullptr);
        effect.setParameter(2, c.value);
        EXPECT_EQ(text(effect, &LfoPanEffect::getParamDisplay, 2), c.display);
    }
}

TEST(Swayer, LfoPeriodIsTheTableLengthOverTheStep) {
    const struct {
        float lfoFreq;
        double period;   // frames
        double slack;    // frames: a step that is no binary fraction gathers rounding in the phase
    } cases[] = {{1.0f, 4096, 0}, {0.5f, 8192, 0}, {0.25f, 16384, 0}, {0.3f, 4096 / 0.3, 5}};
    for (const auto& c : cases) {
        LfoPanEffect effect(nullptr);
        effect.setParameter(0, c.lfoFreq);
        effect.setParameter(1, 1.0f);
        // The sine first turns negative after half a period, so four and a half periods hold the
        // four downward crossings needed to compare three full periods.
        const size_t frames = size_t(c.period * 4.5);
        const Block b = render(effect, 1.0f, frames);
        std::vector<size_t> downward;  // frames where output 0 minus output 1 turns negative
        for (size_t i = 1; i < frames; ++i)
            if (b.left[i - 1] - b.right[i - 1] >= 0.0f && b.left[i] - b.right[i] < 0.0f) downward.push_back(i);
        ASSERT_GE(downward.size(), 4u) << c.lfoFreq;
        for (size_t k = 1; k < downward.size(); ++k)
            EXPECT_NEAR(double(downward[k] - downward[k - 1]), c.period, c.slack + 1e-9) << c.lfoFreq;
    }
}

TEST(Swayer, ZeroWidthSplitsEveryFrameEqually) {
    LfoPanEffect effect(nullptr);
    effect.setParameter(1, 0.0f);
    std::vector<float> input = {0.5f, -0.25f, 1.0f, 0.0f, 0.125f};
    std::vector<float> left(5, 0.0f), right(5, 0.0f);
    run(effect, input, left, right);
    for (size_t i = 0; i < input.size(); ++i) {
        // The dither's sign is counted from the end of the block, so the last frame gets the
        // positive one. For frame 0 of five, 4 - 0 is even and the result is 0.5 * 0.75 * 0.50001.
        const float e = ((4 - i) & 1) ? -0.00001f : 0.00001f;
        const float half = 0.5f * (0.75f * (input[i] + e));
        EXPECT_FLOAT_EQ(left[i], half) << i;
        EXPECT_FLOAT_EQ(right[i], half) << i;
    }
}

TEST(Swayer, SilenceGivesTheAlternatingDitherAndAddsUp) {
    LfoPanEffect effect(nullptr);
    effect.setParameter(2, 0.25f);  // pulse: entry 0 is -1
    effect.setParameter(0, 0.0f);   // the phase stays at 0
    effect.setParameter(3, 0.5f);
    // Half the default width of 0.75 is 0.375, so the pulse's -1 gives a pan of 0.125: an eighth
    // goes left and seven eighths go right.
    const float pan = -1.0f * 0.375f + 0.5f;
    std::vector<float> input(6, 0.0f), left(6, 0.0f), right(6, 0.0f);
    run(effect, input, left, right);
    for (size_t i = 0; i < 6; ++i) {
        const float s = 0.5f * (((5 - i) & 1) ? -0.00001f : 0.00001f);
        EXPECT_FLOAT_EQ(left[i], pan * s) << i;
        EXPECT_FLOAT_EQ(right[i], (1.0f - pan) * s) << i;
    }
    EXPECT_GT(left[5], 0.0f);  // the last frame's dither is positive
    const std::vector<float> once = left, onceRight = right;
    // The buffers are not cleared in between. The dither pattern starts afresh with each block, so
    // the second run adds the same values and doubles them.
    run(effect, input, left, right);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(left[i], 2.0f * once[i]) << i;
        EXPECT_FLOAT_EQ(right[i], 2.0f * onceRight[i]) << i;
    }
}

TEST(Swayer, HostValuesOutsideTheRangeKeepThePhaseInTheTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The list covers NaN, both infinities, negative steps, and steps just below, at and far above
    // the table's length. Any of them could carry the phase outside the table if it were used as
    // it came.
    for (float v : {nan, -1.0f, -inf, 2.0f, 1e9f, inf, 4095.0f, 4096.0f}) {
        LfoPanEffect effect(nullptr);
        effect.setParameter(0, v);
        const Block b = render(effect, 1.0f, 10000);
        for (size_t i = 0; i < b.left.size(); ++i) ASSERT_TRUE(std::isfinite(b.left[i])) << v << " frame " << i;
        char display[kOrbParamTextSize];
        effect.getParamDisplay(0, display);
        EXPECT_LE(std::strlen(display), 8u);
    }
    LfoPanEffect stopped(nullptr);
    stopped.setParameter(0, nan);
    stopped.setParameter(1, 1.0f);
    const Block b = render(stopped, 1.0f, 100);
    EXPECT_FLOAT_EQ(b.left[99], b.right[99]);  // phase held at entry 0, the centre
}

// An edit and a name belong to the program that was current when they were set: program 5 still
// shows the defaults, and returning to 0 brings the edits back. The name is cut to 23 characters
// plus the terminator.
TEST(Swayer, ProgramsKeepTheirEditsAndNames) {
    LfoPanEffect effect(nullptr);
    effect.setParameter(1, 0.2f);
    char name[] = "A program name longer than the record holds";
    effect.setProgramName(name);
    effect.setProgram(5);
    EXPECT_EQ(effect.getProgram(), 5);
    EXPECT_EQ(effect.getParameter(1), 0.75f);
    char out[24];
    effect.getProgramName(out);
    EXPECT_STREQ(out, "Init");
    effect.setProgram(0);
    EXPECT_EQ(effect.getParameter(1), 0.2f);
    effect.getProgramName(out);
    EXPECT_EQ(std::string(out), std::string(name).substr(0, 23));
}

TEST(SwayerLibrary, LoadsThroughTheHostAndRunsAsAnInsert) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(SWAYER_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    OrbPluginRecord* r = plugin.record();
    EXPECT_EQ(r->uniqueId, 0x534D6F76);
    EXPECT_EQ(r->flags, monoFeed);
    EXPECT_EQ(plugin.dispatch(plugOpGetInterfaceVersion), 0);  // interface version 1
    plugin.dispatch(plugOpSetProgram, 0, 3);
    EXPECT_EQ(plugin.dispatch(plugOpGetProgram), 3);
    r->setParameter(r, 1, 0.0f);
    EXPECT_EQ(r->getParameter(r, 1), 0.0f);
    InsertChain chain(256);
    ASSERT_TRUE(chain.setInsert(0, r));
    // The two channels differ so that the result tells which input was used: input 0 alone gives 1
    // * 0.75 * 0.5 = 0.375, whereas an average of both would give half of that. Adding to the
    // buffer instead of replacing it would give 1.375 on the left.
    std::vector<float> left(600, 1.0f), right(600, 0.0f);
    chain.process(left.data(), right.data(), 600);
    // Width 0: both outputs carry half of level x (input ± dither), input 0 only.
    for (size_t i = 0; i < 600; ++i) {
        EXPECT_NEAR(left[i], 0.375f, 1e-5f) << i;
        EXPECT_EQ(left[i], right[i]) << i;
    }
}

}  // namespace
