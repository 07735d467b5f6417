// The transport's conversions and block rules, through a filter that sends its input on.

#include <gtest/gtest.h>

#include <cmath>

#include "dxwrapper/tests/plugin_fixture.h"
#include "dxwrapper/tests/scripted_filter.h"

using namespace dxtest;
using namespace plat::com;

namespace {

class TransportTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Each test starts from default settings, whatever the one before it scripted.
        script() = Script{};
        serve_scripted_filter();
    }
    void TearDown() override
    {
        // The base goes first, while the class is still served and the script still stands.
        PluginTest::TearDown();
        withdraw_scripted_filter();
        script() = Script{};
    }
    OrbPluginRecord* loadScripted(std::vector<Script::Format> formats, int hostInputs, int block = 64)
    {
        // The formats and the input count must be in place before load(), which connects the chain
        // by them.
        script().formats = std::move(formats);
        g_hostInputs = hostInputs;
        return load(kClsidScripted, block);
    }
};

// The upper 16 bits of v x scale rounded in single precision, as the host-to-filter rule says.
float pcm_round_trip(float v, float scale)
{
    // 0.5 x 2147483648 is 1073741824, whose upper 16 bits are 16384; divided by 32767 that gives
    // about 0.500015, not 0.5. The shift keeps the sign: -0.25 becomes -8192. The 64-bit type is
    // needed because 1.0 at this scale is 2147483648, one more than 32 signed bits hold.
    const long long s = std::llrint(double(v * scale)) >> 16;
    return float(s) * (1.0f / 32767.0f);
}

}  // namespace

TEST_F(TransportTest, EachFormatConvertsByItsRule)
{
    struct Case {
        const char* name;
        Script::Format format;
        int hostInputs;
        bool rightInput;  // the host hands a right input buffer
        float expectLeft, expectRight;
    };
    const float l = 0.5f, r = -0.25f;
    // Mono from two inputs uses half the scale, which averages the channels: 0.25 x 1073741824
    // gives 4096, about 0.125. With two host inputs but no right buffer the rules part: PCM stereo
    // comes out silent on both sides, float stereo repeats the left input.
    const Case cases[] = {
        {"pcm mono from two inputs", {1, 1}, 2, true, pcm_round_trip(l + r, 1073741824.0f), pcm_round_trip(l + r, 1073741824.0f)},
        {"pcm mono from one input", {1, 1}, 1, false, pcm_round_trip(l, 2147483648.0f), pcm_round_trip(l, 2147483648.0f)},
        {"pcm stereo", {1, 2}, 2, true, pcm_round_trip(l, 2147483648.0f), pcm_round_trip(r, 2147483648.0f)},
        {"pcm stereo without a right input", {1, 2}, 2, false, 0.0f, 0.0f},
        {"float mono from two inputs", {3, 1}, 2, true, (l + r) / 2.0f, (l + r) / 2.0f},
        {"float mono from one input", {3, 1}, 1, false, l, l},
        {"float stereo", {3, 2}, 2, true, l, r},
        {"float stereo from one input", {3, 2}, 2, false, l, l},
    };
    for (const Case& c : cases) {
        // A filter that takes stereo too leaves the host two inputs; the first format is the one joined.
        std::vector<Script::Format> formats{c.format};
        if (c.hostInputs == 2 && c.format.channels == 1) formats.push_back({3, 2});
        OrbPluginRecord* rec = loadScripted(formats, c.hostInputs);
        ASSERT_NE(rec, nullptr) << c.name;
        // The outputs start at 9, a value no row expects, so samples left unwritten fail the
        // check.
        std::vector<float> inL(64, l), inR(64, r), outL(64, 9.0f), outR(64, 9.0f);
        float* ins[2] = {inL.data(), c.rightInput ? inR.data() : nullptr};
        float* outs[2] = {outL.data(), outR.data()};
        rec->processReplace(rec, ins, outs, 64);
        EXPECT_EQ(outL[10], c.expectLeft) << c.name;
        EXPECT_EQ(outR[63], c.expectRight) << c.name;
        unload(rec);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, FramesTheFilterDoesNotSendLeaveTheOutputAsItWas)
{
    OrbPluginRecord* rec = loadScripted({{3, 2}}, 2, 64);
    ASSERT_NE(rec, nullptr);
    // Read anew for each sample, so it works on a chain that is already connected. Half of 64
    // frames is 32: indexes 0 to 31 are written, and 32 to 63 keep the 9.
    script().deliver = 0.5;
    std::vector<float> inL(64, 0.5f), inR(64, 0.25f), outL(64, 9.0f), outR(64, 9.0f);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    rec->processReplace(rec, ins, outs, 64);
    EXPECT_EQ(outL[31], 0.5f);
    EXPECT_EQ(outL[32], 9.0f);
    EXPECT_EQ(outR[63], 9.0f);
    // A host block of 150 frames goes as pieces of 64, 64 and 22.
    script().deliver = 1.0;
    std::vector<float> big(150, 0.125f), bigOut(150, 9.0f), bigOutR(150, 9.0f);
    float* bins[2] = {big.data(), big.data()};
    float* bouts[2] = {bigOut.data(), bigOutR.data()};
    // The counter runs on from the block above, so only the difference is checked.
    const int32_t before = plugin(rec)->piecesSent();
    rec->processReplace(rec, bins, bouts, 150);
    EXPECT_EQ(plugin(rec)->piecesSent() - before, 3);
    EXPECT_EQ(bigOut[149], 0.125f);
    EXPECT_EQ(bigOutR[149], 0.125f);
}

TEST_F(TransportTest, ASuspendDuringABlockTakesEffectWhenTheBlockEnds)
{
    OrbPluginRecord* rec = loadScripted({{3, 2}}, 2, 64);
    ASSERT_NE(rec, nullptr);
    int runningInside = -1;
    // Called from within processReplace, during the first of the two pieces of 64 frames. The
    // running bits are read straight after the request to show that it has not stopped the graph
    // yet.
    script().onReceive = [&] {
        rec->dispatch(rec, plugOpSetActive, 0, 0, nullptr, 0.0f);
        runningInside = plugin(rec)->runningBits();
    };
    std::vector<float> in(128, 0.5f), outL(128, 9.0f), outR(128, 9.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    rec->processReplace(rec, ins, outs, 128);
    EXPECT_EQ(runningInside, 7);
    EXPECT_EQ(plugin(rec)->runningBits(), 0);
    EXPECT_TRUE(plugin(rec)->suspended());
    // The output written after the request is left alone.
    EXPECT_EQ(outL[0], 9.0f);
    // Removed before the resume, since the hook would suspend the plug-in again at the next sample
    // and refers to locals of this test.
    script().onReceive = nullptr;
    rec->dispatch(rec, plugOpSetActive, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(plugin(rec)->runningBits(), 7);
}

TEST_F(TransportTest, FewerHostInputsReconnectTheChainAtTheNextResume)
{
    script().enumerate = false;  // the engine pin's own types decide
    // Stereo stands first and wins while the host has two inputs; mono is there to fall back on.
    OrbPluginRecord* rec = loadScripted({{3, 2}, {3, 1}}, 2, 64);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(plugin(rec)->engineOutput()->enginePin()->wave().channels, 2);
    // Changing the count does nothing by itself; the suspend and resume below make the plug-in
    // join its pins again, now with one channel.
    g_hostInputs = 1;
    rec->dispatch(rec, plugOpSetActive, 0, 0, nullptr, 0.0f);
    rec->dispatch(rec, plugOpSetActive, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(plugin(rec)->engineOutput()->enginePin()->wave().channels, 1);
    EXPECT_EQ(plugin(rec)->pinMarks(), 15);
    EXPECT_EQ(plugin(rec)->runningBits(), 7);
    std::vector<float> in(64, 0.5f), outL(64, 9.0f), outR(64, 9.0f);
    float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {outL.data(), outR.data()};
    rec->processReplace(rec, ins, outs, 64);
    EXPECT_EQ(outL[5], 0.5f);
}

TEST_F(TransportTest, AFilterKeepingAnEngineFilterIsReportedAtDeletion)
{
    OrbPluginRecord* rec = loadScripted({{3, 2}}, 2, 64);
    ASSERT_NE(rec, nullptr);
    // Set after loading and used up by the single 64-frame block below, which makes the filter
    // take one reference to the engine's input filter.
    script().keepDownstream = true;
    std::vector<float> in(64, 0.5f), outL(64), outR(64);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    rec->processReplace(rec, ins, outs, 64);
    // The pointer is fetched while the plug-in still exists, because it is needed after the
    // unload. The AddRef and Release below cancel out.
    DxEngineInputFilter* kept = plugin(rec)->engineInput();
    kept->AddRef();  // stands for the reference the filter took, released after the check
    kept->Release();
    // The extra reference is still held here, which is what brings up the one box. It also keeps
    // the object alive, so the Release at the end is valid and must come after this.
    unload(rec);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The plug-in created Input-Objects in ORB area without releasing them.\n\rSystem may fail.");
    kept->Release();  // the filter's reference
}
