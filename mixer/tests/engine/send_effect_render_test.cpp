// The operator graph as the engine's external process, headless: the engine's master
// processor mixes a dry pair and a sine into send 0, the graph runs the send effect the
// plug-in host loaded into send slot 0 (Swayer) and the master converts to float ports. The
// output minus the output of the same run without the effect is what plugdump renders of the
// same sine through Swayer, sample by sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"
#include "mixer/tests/host_fixture.h"

namespace {

// One run is 40 blocks of 256 frames, 10240 frames in all, or about 0.23 seconds at 44100 Hz.
constexpr int32_t kFrames = 256;
constexpr int32_t kBlocks = 40;
constexpr double kRate = 44100.0;
constexpr double kHz = 440.0;
constexpr float kSineLevel = 0.5f;   // plugdump's test tone

// The two output channels of one run, each grown by a block at a time. The block counter is the
// clock of the input signals and counts the blocks produced so far.
struct Played {
    std::vector<float> ports[2];
    int32_t block = 0;
};
// Global because produce and port_buffer get no pointer to the run they belong to. Every play()
// starts it afresh.
Played run_now;

// What the channels would mix: a dry pair into the master and the sine into send 0.
void produce(int32_t)
{
    float* send = ::SM_getSendBuffer(0);
    float* left = ::SM_getMasterBuffer(0);
    float* right = ::SM_getMasterBuffer(1);
    for (int32_t f = 0; f < kFrames; ++f) {
        // The frame number runs on over the whole run, so the sine has no jump at a block border:
        // frame 3 of block 2 is n = 2 * 256 + 3 = 515. A jump would make the input differ from
        // plugdump's.
        const int64_t n = int64_t(run_now.block) * kFrames + f;
        send[f] = kSineLevel * float(std::sin(2.0 * M_PI * kHz * (double(n) / kRate)));
        left[f] = 0.3f * float(std::sin(0.01 * double(n)));
        right[f] = -0.2f;
    }
    ++run_now.block;
}

void* port_buffer(int32_t port, int32_t)
{
    // Each call appends a zeroed block to the port and returns its start, so the master writes
    // straight into the recording. The resize may move the storage, so a pointer from an earlier
    // block is dead after the next call for that port.
    std::vector<float>& p = run_now.ports[port];
    p.resize(p.size() + kFrames);
    return p.data() + p.size() - kFrames;
}

// Names EffectHostPeers in each call to run its handling directly, passing over anything TestPeers
// does in between, so that slot changes in the host reach the operator graph.
class GraphPeers : public TestPeers {
public:
    void graphSlotChanged(int32_t kind, int32_t index, ANEffect* effect) override
    {
        EffectHostPeers::graphSlotChanged(kind, index, effect);
    }
    void graphPrepare() override { EffectHostPeers::graphPrepare(); }
};

class SendEffectRender : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::reg::use_memory_store());
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/graph_render_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::filesystem::create_directories(folder / "OrbPlugIns");
        std::filesystem::copy_file(SWAYER_MODULE, folder / "OrbPlugIns" / "Swayer.dll");
        // No such program file is made; what counts is that its folder is the one holding
        // OrbPlugIns.
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        peers.rate = int32_t(kRate);
        peers.block = kFrames;

        // The engine's block size, rate and vector unit are in place before the master is created.
        // With one block per half, one masterHalfReady call renders kFrames frames.
        smEngine.blockSize = kFrames;
        smEngine.blocksPerHalf = 1;
        smEngine.sampleRateF = kRate;
        vectorUnit.store(detectVectorUnit());
        masterLinks = SmMasterLinks{};
        masterLinks.outputPortCount = [] { return 2; };
        masterLinks.portFormat = [](int32_t) { return SmPortFormat{32, 0, true, false}; };
        masterLinks.outputBuffer = port_buffer;
        masterLinks.channelCount = [] { return 1; };
        masterLinks.trackProduceBlock = produce;
        master = createMaster();
        ASSERT_NE(master, nullptr);
        master->setActive(true);

        // The engine the graph talks to is the one this program holds.
        OperatorGraphCalls& g = operator_graph_calls;
        // Buffers, external process and block size go to the real engine functions, so the graph
        // and the master work on the same memory. The rate is answered here, and parameter changes
        // are dropped because the test looks at samples alone.
        g.SM_getSendBuffer = ::SM_getSendBuffer;
        g.SM_getMasterBuffer = ::SM_getMasterBuffer;
        g.SM_setExternalProcess = ::SM_setExternalProcess;
        g.SM_getBlockSize = ::SM_getBlockSize;
        g.SM_getSampleRates = [](uint32_t* rate) -> int32_t {
            *rate = uint32_t(kRate);
            return 1;
        };
        g.SM_setParam = [](int32_t, int16_t, intptr_t, int32_t, int32_t) {};
    }
    void TearDown() override
    {
        // The graph goes first, while the effects, the master and the engine calls it works with
        // still exist. The master is checked for null because SetUp can stop at an assertion
        // before creating it.
        destroy_operator_graph();
        host.reset();
        if (master != nullptr) destroyMaster(master);
        masterLinks = SmMasterLinks{};
        reset_operator_graph_calls();
        std::filesystem::remove_all(folder);
    }

    Played play()
    {
        // Each run begins again at frame 0, so two runs get identical input and can be subtracted
        // sample by sample.
        run_now = Played{};
        for (int32_t b = 0; b < kBlocks; ++b) master->masterHalfReady(true);
        return run_now;
    }

    std::filesystem::path folder;
    GraphPeers peers;
    std::unique_ptr<ANEffectHost> host;
    SmMasterProcessor* master = nullptr;
};

std::vector<float> plugdump_render(const std::filesystem::path& out)
{
    char seconds[32];
    // The extra half frame keeps rounding from losing the last frame: 10240.5 / 44100 prints as
    // 0.232210884, which times 44100 is still above 10240.
    std::snprintf(seconds, sizeof seconds, "%.9f", (double(kBlocks * kFrames) + 0.5) / kRate);
    const std::string command = std::string(PLUGDUMP) + " --render 44100 --sine 440 --seconds " + seconds + " " +
                                SWAYER_MODULE + " " + out.string() + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    // The file holds left and right samples in turn, 2 * 10240 = 20480 floats. The byte count
    // below catches a render that came out short.
    std::vector<float> samples(size_t(2 * kBlocks * kFrames));
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    EXPECT_EQ(size_t(in.gcount()), samples.size() * sizeof(float));
    return samples;
}

TEST_F(SendEffectRender, TheReturnOfSwayerOnSend0IsWhatPlugdumpRenders)
{
    // The host has to exist before the graph is built, since the graph makes its templates from
    // the effects the host has scanned.
    host = std::make_unique<ANEffectHost>(&peers);
    build_operator_graph();
    ASSERT_NE(operator_templates->findByName("Swayer"), nullptr) << "a template for the scanned effect";
    const Played dry = play();

    const int32_t swayer = host->findScannedPlugin("Swayer");
    ASSERT_GE(swayer, 0);
    ASSERT_EQ(host->loadSendEffect(0, swayer), 1);
    ANEffect* effect = host->sendOrMasterEffect(0);
    ASSERT_NE(effect, nullptr);
    host->setEffectActive(effect, true);
    AOperator* fx = operator_container->sendEffectOperator(0);
    ASSERT_NE(fx, nullptr);
    ASSERT_TRUE(fx->isOn());
    const Played wet = play();

    const std::vector<float> rendered = plugdump_render(folder / "swayer.f32");
    ASSERT_EQ(wet.ports[0].size(), size_t(kBlocks * kFrames));
    double peak = 0.0, worst = 0.0;
    for (size_t f = 0; f < wet.ports[0].size(); ++f)
        for (int32_t c = 0; c < 2; ++c) {
            // The dry pair is in both runs and cancels, leaving what the effect returned. Frame 5
            // of the right channel is compared with rendered[2 * 5 + 1], the twelfth float.
            const double ret = double(wet.ports[c][f]) - double(dry.ports[c][f]);
            peak = std::max(peak, std::fabs(ret));
            worst = std::max(worst, std::fabs(ret - double(rendered[2 * f + size_t(c)])));
        }
    // Two silent signals would also agree, so the return must be loud enough for the comparison to
    // mean something.
    EXPECT_GT(peak, 0.1) << "the return carries the effect";
    // Not compared for equality: adding the return to the dry mix in float and subtracting it
    // again loses the lowest bits.
    EXPECT_LE(worst, 1e-6);
    std::printf("send return: peak %.6f, largest difference from plugdump %.3g\n", peak, worst);

    // Loading plug-in -1 empties the slot. The output must then equal the first run float for
    // float, with no tolerance.
    ASSERT_EQ(host->loadSendEffect(0, -1), 1);
    EXPECT_EQ(operator_container->sendEffectOperator(0), nullptr);
    const Played again = play();
    EXPECT_EQ(again.ports[0], dry.ports[0]) << "the slot emptied, the graph passes the dry mix";
}

}  // namespace
