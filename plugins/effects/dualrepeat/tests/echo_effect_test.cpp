/*
 * Checks the echo effect by feeding it impulses and comparing the exact frames and values that
 * come out. Most tests build an EchoEffect directly, set parameters by index, render a whole input
 * in blocks and reduce the output to its non-zero frames. Others cover texts, programs, suspend
 * and block-size independence, and the last one drives the built library through its record. The
 * exact float comparisons work because the impulse tests use gains and delays that binary floats
 * hold without rounding.
 */
#include "plugins/effects/dualrepeat/echo_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugins/kit/tests/host/effect_render.h"
#include "plugins/kit/tests/host/test_host.h"

namespace {

constexpr int32_t N = EchoEffect::ringLength;

// The effect keeps its lines and positions between calls, so a second render continues where the
// first stopped.
StereoBlock render(EchoEffect& effect, const std::vector<float>& input, int32_t block = 4096) {
    return render_effect(effect.getRecord(), input, block);
}

// The frames that are not zero, with their values.
std::map<size_t, float> nonZero(const std::vector<float>& v) {
    std::map<size_t, float> m;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) m[i] = v[i];
    return m;
}

std::string display(EchoEffect& effect, int32_t index) {
    // The preset text shows whether the call wrote anything: an index without a display leaves
    // "unchangd".
    char text[kOrbParamTextSize] = "unchangd";
    effect.getParamDisplay(index, text);
    return text;
}

TEST(DualRepeat, RecordAndDefaultProgram) {
    EchoEffect effect(nullptr);
    const OrbPluginRecord& r = *effect.getRecord();
    EXPECT_EQ(r.uniqueId, 0x44526570);  // 'DRep'
    EXPECT_EQ(r.programCount, 16);
    EXPECT_EQ(r.parameterCount, 8);
    EXPECT_EQ(r.inputCount, 1);
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.flags, monoFeed);
    // In parameter index order, which differs from the field order of the stored program.
    const float defaults[8] = {0.5f, 0.5f, 0.0f, 0.25f, 0.0f, 1.0f, 0.75f, 0.75f};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(effect.getParameter(i), defaults[i]) << i;
    EXPECT_EQ(effect.getParameter(8), 0.0f);
    EXPECT_EQ(effect.getParameter(-1), 0.0f);
}

TEST(DualRepeat, DefaultProgramEchoesAnImpulseOnBothLines) {
    EchoEffect effect(nullptr);
    // The extra frame lets the fourth echo, at 4 x 32768 = 131072, fall inside the output. By then
    // the write position has gone round the 65536-frame ring twice.
    const StereoBlock b = render(effect, impulse(4 * 32768 + 1));
    // Line 1: every 32768 frames, halved by the feedback each time.
    const std::map<size_t, float> left = {{32768, 0.75f}, {65536, 0.375f}, {98304, 0.1875f}, {131072, 0.09375f}};
    EXPECT_EQ(nonZero(b.left), left);
    // Line 2: the input after 16384 frames, then each echo of line 1 16384 frames later.
    const std::map<size_t, float> right = {{16384, 0.75f}, {49152, 0.75f}, {81920, 0.375f}, {114688, 0.1875f}};
    EXPECT_EQ(nonZero(b.right), right);
}

TEST(DualRepeat, ZeroBalanceFeedsLineTwoTwiceTheInputAndNothingOfLineOne) {
    EchoEffect effect(nullptr);
    effect.setParameter(5, 0.0f);
    const StereoBlock b = render(effect, impulse(100000));
    EXPECT_EQ(nonZero(b.right), (std::map<size_t, float>{{16384, 1.5f}}));
    EXPECT_EQ(b.left[32768], 0.75f);
}

TEST(DualRepeat, LinkedLinesFormOneLineOfTwiceTheLength) {
    EchoEffect effect(nullptr);
    // 0.5 is the lowest value that counts as linked; 0.4999 further down is the other side of the
    // threshold.
    effect.setParameter(2, 0.5f);
    // What only the unlinked lines use changes nothing.
    effect.setParameter(7, 0.1f);
    effect.setParameter(3, 0.1f);
    effect.setParameter(4, 0.9f);
    effect.setParameter(5, 0.0f);
    // Delay 0.5 of the 131072-frame ring is 65536 frames, so the second echo falls on frame
    // 131072, the last one rendered.
    const StereoBlock b = render(effect, impulse(2 * 65536 + 1));
    const std::map<size_t, float> echoes = {{65536, 0.75f}, {131072, 0.375f}};
    EXPECT_EQ(nonZero(b.left), echoes);
    EXPECT_EQ(nonZero(b.right), echoes);
    for (int32_t i : {3, 4, 5, 7}) EXPECT_EQ(display(effect, i), " LINKED ") << i;
    EXPECT_EQ(display(effect, 2), " LINKED ");
    EXPECT_EQ(display(effect, 0), "1486.077");  // 65536 frames
    // Volume 0.75 is 20 x log10(0.75) = -2.49877 dB; the 0.1 set on the right volume shows as -20
    // once the lines are unlinked.
    EXPECT_EQ(display(effect, 6), "-2.49877");
    effect.setParameter(2, 0.4999f);
    EXPECT_EQ(display(effect, 2), "  OFF   ");
    EXPECT_EQ(display(effect, 0), "743.0385");  // 32768 frames at 44.1 kHz
    EXPECT_EQ(display(effect, 7), "-20.0000");
}

TEST(DualRepeat, ParameterNamesLabelsAndDisplays) {
    EchoEffect effect(nullptr);
    const char* names[] = {" Delay1 ", "FeedBck1", "Link 1-2", " Delay2 ", "FeedBck2", "Del2 Bal", "Volume L", "Volume R"};
    const char* labels[] = {"   ms   ", " amount ", " State  ", "   ms   ", " amount ", "Inp/Left", "   dB   ", "   dB   "};
    const char* displays[] = {"743.0385", "0.500000", "  OFF   ", "371.5192", "0.000000", "1.000000", "-2.49877", "-2.49877"};
    for (int32_t i = 0; i < 8; ++i) {
        char text[kOrbParamTextSize];
        effect.getParamName(i, text);
        EXPECT_STREQ(text, names[i]) << i;
        effect.getParamLabel(i, text);
        EXPECT_STREQ(text, labels[i]) << i;
        EXPECT_EQ(display(effect, i), displays[i]) << i;
    }
    // Indexes just outside the table, 8 and -1, must leave the caller's text untouched.
    char text[kOrbParamTextSize] = "unchangd";
    effect.getParamName(8, text);
    effect.getParamLabel(-1, text);
    effect.getParamDisplay(8, text);
    EXPECT_STREQ(text, "unchangd");
}

TEST(DualRepeat, AnyBlockSizeGivesTheSameOutput) {
    // Longer than three turns of a single ring and one and a half of the linked one, so wraps
    // occur in both modes.
    std::vector<float> input(3 * N + 1234);
    uint32_t seed = 12345;
    for (float& x : input) {
        seed = seed * 1664525u + 1013904223u;
        // The shifted seed fits in 24 bits and stays non-negative, so the remainder is 0 to 2000
        // and the sample -1 to 1 in steps of 0.001.
        x = float(int32_t(seed >> 8) % 2001 - 1000) / 1000.0f;
    }
    const auto run = [&](int32_t block, bool linked) {
        EchoEffect effect(nullptr);
        // The delays come to 24320 and 53234 frames, or 48640 linked, so read and write positions
        // wrap at different moments.
        effect.setParameter(0, 0.3711f);
        effect.setParameter(3, 0.8123f);
        effect.setParameter(4, 0.4f);
        effect.setParameter(5, 0.3f);
        effect.setParameter(2, linked ? 1.0f : 0.0f);
        return render(effect, input, block);
    };
    for (bool linked : {false, true}) {
        const StereoBlock whole = run(4096, linked);
        // 65536 is not a multiple of 37, so with that size the write position also wraps inside a
        // block. Results must match bit for bit, since splitting a block must not change the order
        // of the arithmetic.
        for (int32_t block : {1, 37, 256}) {
            const StereoBlock b = run(block, linked);
            EXPECT_EQ(b.left, whole.left) << block << (linked ? " linked" : "");
            EXPECT_EQ(b.right, whole.right) << block << (linked ? " linked" : "");
        }
    }
}

TEST(DualRepeat, DelaysAtTheRingsEndsAndOutsideTheRangeStayInTheRing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        // Delay 0 reads the cell about to be overwritten, so it sounds a full ring late, just like
        // delay 1. 1e-9 truncates to 0 frames, while 0.999999 truncates to one frame short of the
        // ring.
        size_t line, linked;  // the echo's frame
    } cases[] = {{0.0f, N, 2 * N},   {1.0f, N, 2 * N},  {nan, N, 2 * N},  {-3.0f, N, 2 * N}, {-inf, N, 2 * N},
                 {1.5f, N, 2 * N},   {inf, N, 2 * N},   {1e-9f, N, 2 * N}, {0.999999f, N - 1, 2 * N - 1}};
    for (const auto& c : cases) {
        for (bool linked : {false, true}) {
            EchoEffect effect(nullptr);
            effect.setParameter(0, c.value);
            effect.setParameter(2, linked ? 1.0f : 0.0f);
            // Without feedback a single echo remains, so the map must hold exactly one entry.
            effect.setParameter(1, 0.0f);
            const StereoBlock b = render(effect, impulse(2 * N + 10));
            EXPECT_EQ(nonZero(b.left), (std::map<size_t, float>{{linked ? c.linked : c.line, 0.75f}}))
                << c.value << (linked ? " linked" : "");
            // NaN never equals itself, so it needs its own check.
            if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(effect.getParameter(0)));
            else EXPECT_EQ(effect.getParameter(0), c.value);  // stored as given
        }
    }
}

TEST(DualRepeat, SuspendEmptiesTheLinesAndProgramsKeepThem) {
    EchoEffect effect(nullptr);
    render(effect, impulse(20000));
    effect.suspend();
    effect.resume();
    StereoBlock b = render(effect, std::vector<float>(3 * N, 0.0f));
    EXPECT_TRUE(nonZero(b.left).empty());
    EXPECT_TRUE(nonZero(b.right).empty());

    // A program change keeps what the lines hold.
    render(effect, impulse(100));
    effect.setParameter(6, 1.0f);
    effect.setProgram(3);
    b = render(effect, std::vector<float>(32768 - 100 + 1, 0.0f));
    EXPECT_EQ(b.left.back(), 0.75f);
}

TEST(DualRepeat, ProgramsKeepTheirEditsAndCutLongNames) {
    EchoEffect effect(nullptr);
    effect.setParameter(4, 0.2f);
    effect.setParameter(2, 1.0f);
    char name[] = "A program name longer than the record holds";
    effect.setProgramName(name);
    effect.setProgram(7);
    EXPECT_EQ(effect.getProgram(), 7);
    EXPECT_EQ(effect.getParameter(4), 0.0f);
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    char out[24];
    effect.getProgramName(out);
    EXPECT_STREQ(out, "Init");
    effect.setProgram(0);
    EXPECT_EQ(effect.getParameter(4), 0.2f);
    EXPECT_EQ(effect.getParameter(2), 1.0f);
    effect.getProgramName(out);
    // The name field has 24 bytes, which leaves 23 characters and the terminator.
    EXPECT_EQ(std::string(out), std::string(name).substr(0, 23));
}

TEST(DualRepeatLibrary, LoadsThroughTheHostAndProcesses) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(DUALREPEAT_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    OrbPluginRecord* r = plugin.record();
    EXPECT_EQ(r->uniqueId, 0x44526570);
    EXPECT_EQ(r->inputCount, 1);
    EXPECT_EQ(r->outputCount, 2);
    EXPECT_EQ(r->flags, monoFeed);
    // One call of N + 1 frames makes the effect split the block at the ring's end; the echo lands
    // on the last frame.
    r->setParameter(r, 0, 0.0f);  // a whole ring
    std::vector<float> in = impulse(N + 1), left(N + 1, 0.0f), right(N + 1, 0.0f);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    r->processAdd(r, inputs, outputs, N + 1);
    EXPECT_EQ(left[N], 0.75f);
    plugin.dispatch(plugOpSetActive, 0, 0);  // suspend
    // Suspending empties the lines but must leave the parameters as they were.
    EXPECT_EQ(r->getParameter(r, 0), 0.0f);
}

}  // namespace
