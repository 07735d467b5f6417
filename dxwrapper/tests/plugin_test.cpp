// Filterhost's plug-in over real LADSPA filters: the build, programs and chunks, the shared
// graph, and blocks rendered through the graph against the plug-ins run directly.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dxwrapper/tests/plugin_fixture.h"
#include "platform/media/filters/ladspa_filter.h"

using namespace dxtest;
using namespace plat::com;

namespace {

const Guid kAmpMono = ladspa_class(1048, "amp_mono");
const Guid kAmpStereo = ladspa_class(1049, "amp_stereo");
const Guid kDelay = ladspa_class(1043, "delay_5s");
const Guid kPlain = ladspa_class(9101, "odd_plain");
const Guid kThree = ladspa_class(9103, "odd_three");

// The fixed seed makes a run repeatable, and different seeds give the two channels different
// samples, so swapped channels would show. Values stay within 0.9 of zero, below full scale.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<float> v(n);
    for (float& x : v) x = d(g);
    return v;
}

// Renders planar input through the plug-in's processReplace in host blocks of `block` frames.
std::vector<std::vector<float>> render(OrbPluginRecord* r, std::vector<std::vector<float>>& in, size_t block)
{
    // The first channel sets the length, so `in` needs at least one channel and a second one must
    // not be shorter.
    const size_t frames = in[0].size();
    // The fill of -7 lies outside the range noise() produces, so a frame the plug-in never wrote
    // cannot pass for rendered audio.
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, -7.0f));
    for (size_t at = 0; at < frames; at += block) {
        // The last block takes what is left: 8000 frames in blocks of 600 give 13 full blocks and
        // one of 200.
        const size_t n = std::min(block, frames - at);
        // Mono input is handed over with a null right pointer, so the plug-in must cope with that
        // for the filter under test.
        float* ins[2] = {in[0].data() + at, in.size() > 1 ? in[1].data() + at : nullptr};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        r->processReplace(r, ins, outs, int32_t(n));
    }
    return out;
}

// Borrowed pointer: the reference from QueryInterface is given back at once, so it must not be
// released again or used after the record is unloaded. Call it only for a filter that answers
// kIidLadspaControls, because the result is used without a null check.
plat::filters::ILadspaControls* controls(OrbPluginRecord* r)
{
    void* c = nullptr;
    PluginTest::plugin(r)->wrappedFilter()->QueryInterface(plat::filters::kIidLadspaControls, &c);
    auto* p = static_cast<plat::filters::ILadspaControls*>(c);
    p->Release();  // the filter keeps it alive
    return p;
}

}  // namespace

TEST_F(PluginTest, TheBuildShapesTheRecordFromTheFormatsTheFilterTakes)
{
    struct Case {
        const Guid* clsid;
        int32_t inputs;
        bool chunks;
        bool editor;
    };
    // Only the input count, the chunk flag and the editor flag differ between the rows. The other
    // expectations in the loop are the same for each filter; a filter with one input still gets
    // two outputs.
    const Case cases[] = {{&kAmpMono, 1, true, true}, {&kAmpStereo, 2, true, true}, {&kDelay, 1, true, true},
                          {&kPlain, 1, false, false}};
    for (const Case& c : cases) {
        OrbPluginRecord* r = load(*c.clsid);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->inputCount, c.inputs);
        EXPECT_EQ(r->outputCount, 2);
        EXPECT_EQ(r->uniqueId, DxFilterPlugin::kUniqueId);
        EXPECT_EQ(r->programCount, 16);
        EXPECT_EQ(r->parameterCount, 1);
        EXPECT_NE(r->flags & monoFeed, 0);
        EXPECT_NE(r->flags & canReplace, 0);
        // The two masks are joined with OR, so either spare flag being set fails the check.
        EXPECT_EQ((r->flags & spareFlag1) | (r->flags & spareFlag2), 0);
        EXPECT_EQ((r->flags & chunks) != 0, c.chunks);
        EXPECT_EQ((r->flags & hasEditor) != 0, c.editor);
        EXPECT_EQ(r->dispatch(r, plugOpIdentify, 0, 0, nullptr, 0.0f), kOrbIdentifyAnswer);
        // A freshly loaded plug-in is already running, without a plugOpSetActive from the host. 7
        // is also the value the tests see after a resume.
        EXPECT_EQ(plugin(r)->runningBits(), 7);
        EXPECT_EQ(r->getParameter(r, 0), 0.0f);
        unload(r);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PluginTest, AFilterThatCannotBeBuiltGivesOneBoxAndNoRecord)
{
    // An empty name under CLSID, an unknown class, a filter no format fits, a host of version 0.
    const Guid empty{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    plat::reg::KeyRef k;
    ASSERT_EQ(plat::reg::create(plat::reg::classes_root, "CLSID\\" + format_guid(empty), plat::reg::Access::ReadWrite, &k),
              plat::Error::Success);
    plat::reg::set(k, "", plat::reg::Type::Text, "", 1);
    plat::reg::close(k);
    const Guid unknown{0x87654321, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const Guid* clsid;
        const char* box;
    };
    const Case cases[] = {{&empty, "Plug-in not loaded."},
                          {&unknown, "Plug-in not loaded."},
                          {&kThree, "Can't connect the Pins of the FilterGraph."}};
    // The boxes are cleared before each load, so the comparison demands exactly one box from this
    // load and none left over from the row before. The host pointer must be null as well: a failed
    // build leaves no shared graph behind.
    for (const Case& c : cases) {
        boxes.clear();
        EXPECT_EQ(load(*c.clsid), nullptr);
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{c.box})) << format_guid(*c.clsid);
        EXPECT_EQ(dx_graph_host(), nullptr);
    }
    boxes.clear();
    // With host version 0 the load gives no record and, unlike the cases above, shows no box. The
    // entry point is also called directly, so the refusal does not depend on the fixture's load().
    g_hostVersion = 0;
    EXPECT_EQ(load(kAmpMono), nullptr);
    EXPECT_EQ(dx_filterhost_main(host_callback, nullptr), nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PluginTest, TheDelayRendersAsThePluginRunDirectly)
{
    // Set before load(), which builds the chain for the host's input count.
    g_hostInputs = 1;
    OrbPluginRecord* r = load(kDelay);
    ASSERT_NE(r, nullptr) << (boxes.empty() ? "" : boxes[0].text);
    // In the LADSPA SDK's delay, control 0 is the delay in seconds and control 1 the wet share. At
    // 44100 Hz, 0.01 s is 441 frames, longer than a piece of 256, so the echo is right only if the
    // filter's state survives from piece to piece.
    ASSERT_TRUE(controls(r)->setControlValue(0, 0.01f));
    ASSERT_TRUE(controls(r)->setControlValue(1, 0.7f));
    // The new controls take effect at the next start, as the direct run's do.
    r->dispatch(r, plugOpSetActive, 0, 0, nullptr, 0.0f);
    r->dispatch(r, plugOpSetActive, 0, 1, nullptr, 0.0f);
    std::vector<std::vector<float>> in{noise(8000, 1)};
    // Host blocks of 600 frames go as pieces of at most the block size (256).
    const auto out = render(r, in, 600);
    // The direct run needs the same rate and controls as the plug-in, since the rate turns the
    // delay into frames.
    DirectLadspa direct("/usr/lib/ladspa/delay.so", "delay_5s", 44100);
    direct.setControl(0, 0.01f);
    direct.setControl(1, 0.7f);
    std::vector<std::vector<float>> want;
    direct.run(in, want, 256);
    ASSERT_EQ(want.size(), 1u);
    // Compared exactly, without a tolerance. The plug-in's pieces are cut differently from the
    // direct run's even blocks of 256, and the cut must not change a single sample.
    EXPECT_EQ(out[0], want[0]);
    EXPECT_EQ(out[1], want[0]);  // the mono output goes to both host outputs
    EXPECT_EQ(plugin(r)->piecesSent(), plugin(r)->piecesReceived());
    // Each of the 13 host blocks of 600 goes as 256 + 256 + 88, three pieces, and the remaining
    // 200 frames as one, 40 in all.
    EXPECT_EQ(plugin(r)->piecesSent(), 13 * 3 + 1);  // the last piece of 200 frames is short
}

TEST_F(PluginTest, TheStereoAmplifierRendersBothChannelsAndAddsInProcessAdd)
{
    OrbPluginRecord* r = load(kAmpStereo);
    ASSERT_NE(r, nullptr);
    // One gain serves both channels. Unlike the delay's controls it is set here without a restart,
    // and the render below must already be halved.
    ASSERT_TRUE(controls(r)->setControlValue(0, 0.5f));
    std::vector<std::vector<float>> in{noise(1000, 2), noise(1000, 3)};
    const auto out = render(r, in, 256);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[0][i], in[0][i] * 0.5f) << i;
        ASSERT_EQ(out[1][i], in[1][i] * 0.5f) << i;
    }
    // The outputs start at different non-zero values, so adding can be told from replacing and the
    // left channel from the right.
    std::vector<float> l(100, 1.0f), rr(100, 2.0f);
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {l.data(), rr.data()};
    r->processAdd(r, ins, outs, 100);
    EXPECT_EQ(l[7], 1.0f + in[0][7] * 0.5f);
    EXPECT_EQ(rr[99], 2.0f + in[1][99] * 0.5f);
    // Suspended: processAdd leaves the outputs alone.
    r->dispatch(r, plugOpSetActive, 0, 0, nullptr, 0.0f);
    r->processAdd(r, ins, outs, 100);
    // Still the sum of the first call; a second addition would have put in[0][7] * 0.5f on top
    // once more.
    EXPECT_EQ(l[7], 1.0f + in[0][7] * 0.5f);
    // The same rate again leaves the graph running; a sample nobody waits for is refused.
    r->dispatch(r, plugOpSetActive, 0, 1, nullptr, 0.0f);
    r->dispatch(r, plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    EXPECT_EQ(plugin(r)->runningBits(), 7);
    // The sample wraps the 100 floats of l, 400 bytes, and is handed to the plug-in outside any
    // process call.
    DxMemAllocator other("other", nullptr, nullptr);
    DxMediaSample sample("s", nullptr, nullptr, reinterpret_cast<uint8_t*>(l.data()), 400);
    EXPECT_EQ(plugin(r)->engineReceive(plugin(r)->engineInput()->enginePin(), &sample), kFail);
}

TEST_F(PluginTest, ProgramsAndChunksCarryTheFiltersState)
{
    OrbPluginRecord* r = load(kAmpMono);
    ASSERT_NE(r, nullptr);
    DxFilterPlugin* p = plugin(r);
    // The gain is the float at offset 8 of these 12 bytes; the edits to the chunks below rely on
    // that.
    ASSERT_EQ(p->bank()->stateSize(), 12u);
    controls(r)->setControlValue(0, 0.25f);
    char name[64] = "A name longer than twenty-seven characters";
    r->dispatch(r, plugOpSetProgramName, 0, 0, name, 0.0f);
    r->dispatch(r, plugOpGetProgramName, 0, 0, name, 0.0f);
    // 27 characters are kept, which with the terminator fill the 28 bytes a name takes in the bank
    // chunk.
    EXPECT_STREQ(name, "A name longer than twenty-s");
    void* data = nullptr;
    // Index 1 asks for the current program alone, index 0 for the whole bank; plugOpSetChunk uses
    // the same index.
    const intptr_t size = r->dispatch(r, plugOpGetChunk, 1, 0, &data, 0.0f);
    ASSERT_EQ(size, 16 + 12);
    // Copied out, because the bytes are edited and sent back after further calls into the plug-in.
    std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    EXPECT_EQ(std::memcmp(program.data(), &kAmpMono, 16), 0);
    // Program 1 keeps the state captured at creation; switching back restores 0.25.
    r->dispatch(r, plugOpSetProgram, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(controls(r)->controlValue(0), 1.0f);
    r->dispatch(r, plugOpSetProgram, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(controls(r)->controlValue(0), 0.25f);
    r->dispatch(r, plugOpSetProgram, 0, 16, nullptr, 0.0f);  // past the last: ignored
    EXPECT_EQ(p->currentProgram(), 0);

    // Moved away from 0.25 first, so that reading 0.25 again proves the chunk was applied.
    controls(r)->setControlValue(0, 0.75f);
    EXPECT_EQ(r->dispatch(r, plugOpSetChunk, 1, int32_t(program.size()), program.data(), 0.0f), 0);
    EXPECT_EQ(controls(r)->controlValue(0), 0.25f);
    // Another filter's program chunk, or a chunk of another size, is ignored.
    std::vector<uint8_t> foreign = program;
    std::memcpy(foreign.data(), &kAmpStereo, 16);
    const float half = 0.5f;
    // The foreign chunk carries a gain of 0.5, so accepting it would show in the check below.
    std::memcpy(foreign.data() + 16 + 8, &half, 4);
    r->dispatch(r, plugOpSetChunk, 1, int32_t(foreign.size()), foreign.data(), 0.0f);
    r->dispatch(r, plugOpSetChunk, 1, int32_t(foreign.size() - 1), program.data(), 0.0f);
    EXPECT_EQ(controls(r)->controlValue(0), 0.25f);

    // A bank from another filter brings only its names.
    const intptr_t bankSize = r->dispatch(r, plugOpGetChunk, 0, 0, &data, 0.0f);
    // The layout is the class id (16 bytes), 16 names of 28 bytes, then 16 states of 12 bytes: 16
    // + 448 + 192 = 656.
    ASSERT_EQ(bankSize, 16 + 16 * 28 + 16 * 12);
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bankSize);
    std::memcpy(bank.data(), &kAmpStereo, 16);
    std::memcpy(bank.data() + 16, "Foreign", 8);
    // Offset 16 + 448 + 8 = 472 is the gain of program 0, the current one.
    std::memcpy(bank.data() + 16 + 16 * 28 + 8, &half, 4);
    r->dispatch(r, plugOpSetChunk, 0, int32_t(bank.size()), bank.data(), 0.0f);
    r->dispatch(r, plugOpGetProgramName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "Foreign");
    EXPECT_EQ(controls(r)->controlValue(0), 0.25f);
    // The same bytes under the filter's own class id now bring their states too, and the current
    // program's gain changes at once.
    std::memcpy(bank.data(), &kAmpMono, 16);
    r->dispatch(r, plugOpSetChunk, 0, int32_t(bank.size()), bank.data(), 0.0f);
    EXPECT_EQ(controls(r)->controlValue(0), 0.5f);
}

TEST_F(PluginTest, AFilterWithoutStateHasNoChunks)
{
    OrbPluginRecord* r = load(kPlain);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(plugin(r)->bank()->stateSize(), 0u);
    void* data = nullptr;
    EXPECT_EQ(r->dispatch(r, plugOpGetChunk, 1, 0, &data, 0.0f), 0);
    EXPECT_EQ(r->dispatch(r, plugOpGetChunk, 0, 0, &data, 0.0f), 0);
    // This is the size of a bank whose states take no bytes, 16 + 448 = 464, so the answer of 0
    // does not come from a wrong length.
    uint8_t bytes[16 + 16 * 28] = {};
    EXPECT_EQ(r->dispatch(r, plugOpSetChunk, 0, sizeof bytes, bytes, 0.0f), 0);
    EXPECT_EQ(r->dispatch(r, plugOpEditorOpen, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(PluginTest, PlugInsShareOneGraphUntilTheLastIsGone)
{
    OrbPluginRecord* a = load(kAmpStereo);
    OrbPluginRecord* b = load(kAmpStereo);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    GraphHost* host = dx_graph_host();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(dx_live_plugins(), 2);
    // Only b is altered, and it is rendered after a has gone: taking one plug-in out must leave
    // the other's filter and controls working in the graph they shared.
    controls(b)->setControlValue(0, 0.5f);
    unload(a);
    EXPECT_EQ(dx_graph_host(), host);
    std::vector<std::vector<float>> in{noise(512, 4), noise(512, 5)};
    const auto out = render(b, in, 256);
    EXPECT_EQ(out[1][300], in[1][300] * 0.5f);
    unload(b);
    EXPECT_EQ(dx_graph_host(), nullptr);
    // The message is built only when the check fails, and then a first box exists.
    EXPECT_TRUE(boxes.empty()) << boxTexts()[0];
}

TEST_F(PluginTest, UnloadingTheLibraryReleasesThePlugInsStillThere)
{
    ASSERT_NE(load(kAmpStereo), nullptr);
    ASSERT_NE(load(kAmpMono), nullptr);
    records.clear();  // the host does not close them: the library goes first
    // Stands for the library being unloaded. It destroys both plug-ins as well as the graph, so
    // the records from the two loads must not be used or unloaded afterwards.
    dx_delete_graph_host();
    EXPECT_EQ(dx_live_plugins(), 0);
    EXPECT_EQ(dx_graph_host(), nullptr);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
}
