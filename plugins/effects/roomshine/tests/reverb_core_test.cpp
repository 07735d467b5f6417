/*
 * Renders impulses and silence through the reverb and checks delays, levels, decay, texts and
 * range handling against fixed numbers. The rendering cases push samples through an effect's
 * record in blocks and compare the two outputs. An effect keeps its buffer and positions from one
 * render to the next, so a case that needs an empty reverb builds a new object, while the one on
 * continuity renders twice with the same object. The last case loads the built library and runs it
 * in an insert chain.
 */
#include "plugins/effects/roomshine/reverb_effect.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugins/kit/tests/host/effect_render.h"
#include "plugins/kit/tests/host/test_host.h"

namespace {

StereoBlock render(ReverbCore& effect, const std::vector<float>& input, int32_t block = 4096) {
    return render_effect(effect.getRecord(), input, block);
}

// Gives v.size() when every sample is zero, so an output that never answers cannot match an
// expected delay inside the render. The exact comparison with zero works because output 0 reads
// only the zeroed buffer until its first answer.
size_t firstNonZero(const std::vector<float>& v) {
    size_t i = 0;
    while (i < v.size() && v[i] == 0.0f) ++i;
    return i;
}

// With removeMean this is the deviation around the average: samples 1 and 3 give 1, without it
// about 2.24. The range from + count must lie inside v, and count must be above zero because it
// divides.
double rms(const std::vector<float>& v, size_t from, size_t count, bool removeMean) {
    double mean = 0.0;
    if (removeMean) {
        for (size_t i = from; i < from + count; ++i) mean += v[i];
        mean /= double(count);
    }
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i) sum += (v[i] - mean) * (v[i] - mean);
    return std::sqrt(sum / double(count));
}

const char* const kPresetNames[10] = {"Hall",  "Large Hall", "Large Room", "Medium Room", "Small Room",
                                      "Plate", "Gated",      "Effect 1",   "Echoes",      "Effect 2"};

TEST(Roomshine, RecordPlaysHallAndCoreKeepsItsOwnId) {
    ReverbEffect effect(nullptr);
    const OrbPluginRecord& r = *effect.getRecord();
    EXPECT_EQ(r.uniqueId, 0x48694B52);  // 'HiKR'
    EXPECT_EQ(r.programCount, 10);
    EXPECT_EQ(r.parameterCount, 23);
    EXPECT_EQ(r.inputCount, 1);
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.flags, monoFeed | canReplace | hasEditor);
    ReverbCore core(nullptr);
    EXPECT_EQ(core.getRecord()->uniqueId, 0x52546F63);  // 'RToc'
    char name[24];
    for (int32_t p = 0; p < 10; ++p) {
        effect.setProgram(p);
        effect.getProgramName(name);
        EXPECT_STREQ(name, kPresetNames[p]);
    }
    effect.setProgram(0);
    // The table takes both ends of the lengths (3 and 12) and of the gains (13 and 22). Indices 23
    // and -1 lie just outside the parameters and must read as 0.
    const struct {
        int32_t index;
        float value;
    } hall[] = {{0, 0.544f}, {1, 0.5574f}, {2, 0.3814f}, {3, 0.917f}, {11, 0.265f}, {12, 0.0f},
                {13, 0.4073f}, {20, 0.8121f}, {21, 0.0f}, {22, 0.0f}, {23, 0.0f}, {-1, 0.0f}};
    for (const auto& c : hall) EXPECT_EQ(effect.getParameter(c.index), c.value) << c.index;
}

TEST(Roomshine, OutputZeroWaitsForTheNineSegmentsWhileOutputOneAnswersAtOnce) {
    // Hall's first length shows the scale: Size 0.544 times Len1 0.917 times 4092 frames is about
    // 2041.3, and the segment is 2042 frames.
    const struct {
        float size;
        size_t segments;  // the sum of the nine lengths in frames
    } cases[] = {{0.544f, 6707},  // Hall: 2042 + 1285 + 649 + 613 + 523 + 414 + 335 + 256 + 590
                 {0.0f, 9}};      // every segment one frame
    for (const auto& c : cases) {
        ReverbEffect effect(nullptr);
        effect.setParameter(0, c.size);
        // The extra 100 frames leave room for output 0's answer, which comes one full pass of the
        // chain after the impulse.
        const StereoBlock b = render(effect, impulse(c.segments + 100));
        EXPECT_EQ(firstNonZero(b.left), c.segments) << c.size;
        // Size does not appear in the expected value, so both cases must give the same first
        // sample, about 0.0051. The factor 1 - 0.3814 is the damping low-pass's first step from
        // rest, in its place after the third gain. Gain8 is absent because output 1 leaves the
        // chain at the seventh stage.
        EXPECT_NE(b.right[0], 0.0f);
        // The all-pass chain passes its gains' product straight on, and the offset adds its share.
        EXPECT_NEAR(b.right[0], 0.4f * (1.0f + 0.0001f) * 0.4073f * 0.5682f * 0.5519f * (1.0f - 0.3814f) *
                                    0.5642f * 0.6059f * 0.6454f * 0.7349f,
                    1e-7f);
    }
}

TEST(Roomshine, EveryPresetDiesAwayWithoutDenormals) {
    // Flush-to-zero and denormals-are-zero off: a denormal must not arise at all.
    const unsigned int mxcsr = _mm_getcsr();
    _mm_setcsr(mxcsr & ~0x8040u);
    const size_t rate = 44100, frames = rate * 10 + 1;
    const std::vector<float> input = impulse(frames);
    for (int32_t p = 0; p < 10; ++p) {
        // A new effect for each program keeps the previous preset's tail out of the measurement.
        ReverbEffect effect(nullptr);
        effect.setProgram(p);
        const StereoBlock b = render(effect, input, 256);
        const std::vector<float>* outputs[2] = {&b.left, &b.right};
        double first = 0.0;  // the louder output's first 100 ms, output 0 counted from its answer
        // The window is 4410 frames, while output 0 of Hall is silent for its first 6707. Measured
        // from frame 0 it would hold nothing but zeroes, hence the start at the first non-zero
        // sample.
        for (const std::vector<float>* v : outputs) first = std::max(first, rms(*v, firstNonZero(*v), rate / 10, false));
        for (int o = 0; o < 2; ++o) {
            const std::vector<float>& v = *outputs[o];
            for (size_t i = 0; i < v.size(); ++i) {
                ASSERT_TRUE(std::isfinite(v[i])) << kPresetNames[p] << " output " << o << " frame " << i;
                ASSERT_NE(std::fpclassify(v[i]), FP_SUBNORMAL) << kPresetNames[p] << " output " << o << " frame " << i;
            }
            const double tail = rms(v, frames - rate, rate, true);  // the offset's constant taken off
            // A factor of 0.001 is a fall of 60 dB. Both outputs are held against the same louder
            // start, so a quiet output is not judged by its own level.
            EXPECT_LT(tail, first * 0.001) << kPresetNames[p] << " output " << o;
        }
    }
    _mm_setcsr(mxcsr);
}

TEST(Roomshine, SilenceGivesASmallConstant) {
    ReverbEffect effect(nullptr);
    // The small offset added to the input circulates through the feedback, and eight seconds let
    // it settle. The loop below then requires the last 100 ms to stay level within 1e-7.
    const StereoBlock b = render(effect, std::vector<float>(44100 * 8, 0.0f));
    const float last = b.left.back();
    EXPECT_GT(last, 0.0f);
    EXPECT_LT(last, 0.01f);
    for (size_t i = b.left.size() - 4410; i < b.left.size(); ++i) EXPECT_NEAR(b.left[i], last, 1e-7f) << i;
}

TEST(Roomshine, ReplaceOverwritesAndAddAdds) {
    // Three objects, because each processing call moves the reverb's state on; all of them must
    // see the same input from the same start.
    ReverbEffect fresh(nullptr), adding(nullptr), replacing(nullptr);
    // 9000 frames run past Hall's delay of 6707, so output 0 is compared with sound in it and not
    // just with silence.
    const std::vector<float> input = impulse(9000);
    const StereoBlock reference = render(fresh, input, 1000);
    std::vector<float> addLeft(1000), addRight(1000), replaceLeft(1000), replaceRight(1000);
    for (size_t at = 0; at < input.size(); at += 1000) {
        float* inputs[1] = {const_cast<float*>(input.data()) + at};
        // The buffers are filled anew for each block with a different value per side. Replacing
        // must leave no trace of 5 or -3, adding must keep them, and swapped outputs would show.
        std::fill(addLeft.begin(), addLeft.end(), 5.0f);
        std::fill(addRight.begin(), addRight.end(), -3.0f);
        std::fill(replaceLeft.begin(), replaceLeft.end(), 5.0f);
        std::fill(replaceRight.begin(), replaceRight.end(), -3.0f);
        float* added[2] = {addLeft.data(), addRight.data()};
        float* replaced[2] = {replaceLeft.data(), replaceRight.data()};
        adding.processAdd(inputs, added, 1000);
        replacing.processReplace(inputs, replaced, 1000);
        for (size_t i = 0; i < 1000; ++i) {
            ASSERT_EQ(replaceLeft[i], reference.left[at + i]) << at + i;
            ASSERT_EQ(replaceRight[i], reference.right[at + i]) << at + i;
            ASSERT_EQ(addLeft[i], 5.0f + reference.left[at + i]) << at + i;
            ASSERT_EQ(addRight[i], -3.0f + reference.right[at + i]) << at + i;
        }
    }
}

// Two differences are checked at once: the unheard length and gains are changed, and the block
// size drops from 4096 to 37. The positions then return to the buffer's start at other points
// within a block, yet every sample must stay equal.
TEST(Roomshine, TheUnheardFieldsChangeNothingAndBlocksDoNotMatter) {
    ReverbEffect plain(nullptr), changed(nullptr);
    for (int32_t index : {12, 21, 22}) changed.setParameter(index, 0.77f);
    EXPECT_EQ(changed.getParameter(12), 0.77f);
    const std::vector<float> input = impulse(30000);
    const StereoBlock a = render(plain, input, 4096);
    const StereoBlock b = render(changed, input, 37);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(Roomshine, ParameterTextsFitTheHostsBuffer) {
    ReverbEffect effect(nullptr);
    // The display of Gain1 expects 0.407299 because the float nearest 0.4073 lies just below it
    // and the digits are cut, not rounded.
    const struct {
        void (ReverbCore::*get)(int32_t, char*);
        int32_t index;
        const char* expected;
    } cases[] = {
        {&ReverbCore::getParamName, 0, "  Size  "},   {&ReverbCore::getParamName, 1, "  Decay "},
        {&ReverbCore::getParamName, 2, "  Damp  "},   {&ReverbCore::getParamName, 3, "   Len1 "},
        {&ReverbCore::getParamName, 12, "   Len10"},  {&ReverbCore::getParamName, 13, "   Gain1"},
        {&ReverbCore::getParamName, 22, "  Gain10"},  {&ReverbCore::getParamName, 23, "unchangd"},
        {&ReverbCore::getParamLabel, 0, "  Amt  "},   {&ReverbCore::getParamLabel, 3, "  sec  "},
        {&ReverbCore::getParamLabel, 13, "  %  "},    {&ReverbCore::getParamLabel, -1, "unchangd"},
        {&ReverbCore::getParamDisplay, 0, "0.544000"}, {&ReverbCore::getParamDisplay, 13, "0.407299"},
        {&ReverbCore::getParamDisplay, 22, "0.000000"}, {&ReverbCore::getParamDisplay, 23, "unchangd"},
    };
    for (const auto& c : cases) {
        // The starting text fills eight characters and the terminator. Where it comes back as it
        // was, the getter wrote nothing, as an index out of range requires.
        char text[kOrbParamTextSize] = "unchangd";
        (effect.*c.get)(c.index, text);
        EXPECT_STREQ(text, c.expected) << c.index;
    }
}

TEST(Roomshine, HostValuesOutsideTheRangeKeepThePositionsInTheBuffer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 120000 frames are three times the buffer's 40000, so the positions go round repeatedly with
    // each odd value. The indices are Size and the lengths Len1, Len6 and Len9.
    const std::vector<float> input = impulse(120000);
    for (int32_t index : {0, 3, 8, 11}) {
        for (float v : {nan, -inf, -5.0f, 1.5f, 1e9f, inf}) {
            ReverbEffect effect(nullptr);
            effect.setParameter(1, 0.0f);  // no feedback: a huge gain must not blow up the test
            effect.setParameter(index, v);
            const StereoBlock b = render(effect, input);
            for (size_t i = 0; i < b.left.size(); ++i) ASSERT_TRUE(std::isfinite(b.left[i])) << index << " = " << v;
            // NaN never equals itself, so it needs its own check.
            if (std::isnan(v)) EXPECT_TRUE(std::isnan(effect.getParameter(index)));
            else EXPECT_EQ(effect.getParameter(index), v);  // stored as given
        }
    }
    // At the largest size every segment is 4092 frames: output 0 waits 9 x 4092.
    ReverbEffect largest(nullptr);
    // Indices 0 to 11 are Size, Decay, Damp and the nine lengths in use. Nine segments of 4092
    // make 36828 frames, which fits both the buffer and this render of 40000. Only the time of the
    // first answer is read, so the level does not matter.
    for (int32_t index = 0; index < 12; ++index) largest.setParameter(index, 1e9f);
    EXPECT_EQ(firstNonZero(render(largest, impulse(40000)).left), size_t(9 * 4092));
}

TEST(Roomshine, ProgramsKeepTheirEditsAndTheReverbState) {
    ReverbEffect effect(nullptr);
    effect.setParameter(1, 0.25f);
    char longName[] = "A reverb whose name runs past the record";
    effect.setProgramName(longName);
    render(effect, impulse(1000));
    effect.setProgram(6);
    EXPECT_EQ(effect.getParameter(1), 0.0001f);
    effect.setProgram(0);
    EXPECT_EQ(effect.getParameter(1), 0.25f);
    char name[24];
    effect.getProgramName(name);
    // The name field has 24 bytes: 23 characters are kept and the last byte ends the string.
    EXPECT_EQ(std::string(name), std::string(longName).substr(0, 23));
    // The buffer and positions went on: output 0 answers at the first pass, not 6707 later.
    const StereoBlock b = render(effect, std::vector<float>(6000, 0.0f));
    // 1000 frames have already gone by, so the first answer falls on frame 5707 of this render.
    // Had a program change cleared the state, all 6000 frames here would be zero, being fewer than
    // 6707.
    EXPECT_NE(b.left[6707 - 1000], 0.0f);
}

// Goes through the module's entry point and its record, which the cases above bypass by building
// the class directly.
TEST(RoomshineLibrary, LoadsThroughTheHostAndRunsAsAnInsert) {
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(ROOMSHINE_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    OrbPluginRecord* r = plugin.record();
    EXPECT_EQ(r->uniqueId, 0x48694B52);
    EXPECT_EQ(r->flags, monoFeed | canReplace | hasEditor);
    char name[28] = {};
    plugin.dispatch(plugOpGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Hall");
    InsertChain chain(256);
    ASSERT_TRUE(chain.setInsert(0, r));
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    left[0] = 1.0f;
    chain.process(left.data(), right.data(), 256);
    EXPECT_EQ(left[0], 0.0f);  // no dry path, and output 0 waits
    EXPECT_NE(right[0], 0.0f);
}

}  // namespace
