// One 256-frame block at 44.1 kHz through the default operator graph: 8 Zeph instruments
// holding four notes each (4 in the instrument slots, rendering into group channels, and 4
// added operators) and 16 Swayer operators (12 chained three behind each added Zeph, into the
// master pair, and 4 master inserts before "Master"), loaded through the program's plug-in
// host. Peer in the same run: the same 24 plug-ins called one after another in a plain loop
// over fixed buffers ("graph_block/plain_loop"). "graph_and_loop_interleaved" runs both block
// by block and gives "added_pct", the graph's time over the loop's less 100 (goal below 2 %,
// "goal_pct"); "allocations" counts the heap allocations made during the graph's blocks
// (goal 0).

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include "alloc_counter.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "mixer/effect_host.h"
#include "mixer/instrument_operator.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kChainPerSynth = 3;

// The engine's buffers the graph reads and writes.
float engine_master[2][kFrames];
float engine_sends[2][kFrames];
float engine_groups[24][kFrames];

class BenchPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return kFrames; }
    int32_t engineSampleRate() override { return 44100; }
    void setEngineEffect(int32_t, int32_t, OrbPluginRecord*) override {}
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    std::string programPath() override { return "C:\\nonexistent-bench-folder\\lumisel"; }
    std::string sharedFolder() override { return plat::fs::host_to_windows(folder.string()).value_or(std::string()); }
    std::filesystem::path folder;
};

void install_engine()
{
    OperatorGraphCalls& g = operator_graph_calls;
    g.SM_getSendBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? engine_sends[i] : nullptr; };
    g.SM_getMasterBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? engine_master[i] : nullptr; };
    g.SM_processSubmixer = [](int32_t, int32_t, int32_t) -> int32_t { return 1; };
    g.SM_getSampleRates = [](uint32_t* rate) -> int32_t {
        *rate = 44100;
        return 1;
    };
    g.SM_getBlockSize = []() -> int32_t { return kFrames; };
    g.SM_setParam = [](int32_t, int16_t, intptr_t, int32_t, int32_t) {};
    g.SM_setExternalProcess = [](SmHostProcedure) {};
    g.SM_getSubmixerChannelBus = [](int32_t i) -> float* { return i >= 0 && i < 24 ? engine_groups[i] : nullptr; };
    g.SM_setSubMixerChannelAccessed = [](int32_t) -> int32_t { return 1; };
    AudioEngineCalls& e = audio_engine;
    e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
}

// Four held notes.
void play_chord(OrbPluginRecord* r)
{
    OrbMidiEvent notes[4];
    char bytes[sizeof(OrbEventList) + 4 * sizeof(OrbMidiEvent*)] = {};
    auto* list = reinterpret_cast<OrbEventList*>(bytes);
    for (int32_t i = 0; i < 4; ++i) {
        notes[i] = OrbMidiEvent{1, 24, 0, {}, {0x90, uint8_t(48 + 7 * i), 100, 0}, 0};
        list->events[i] = &notes[i];
    }
    list->count = 4;
    plugin_dispatch(r, plugOpProcessEvents, 0, 0, list);
}

struct Graph {
    Graph()
    {
        plat::reg::use_memory_store();
        char name[] = "/tmp/mixer_bench_XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        peers.folder = name;
        std::filesystem::copy_file(SWAYER_MODULE, peers.folder / "Swayer.dll");
        std::filesystem::copy_file(ZEPH_MODULE, peers.folder / "Zeph.dll");
        install_engine();
        make_host_busses();
        host = std::make_unique<ANEffectHost>(&peers);
        build_operator_graph();
        const int32_t zeph = host->findScannedPlugin("Zeph"), swayer = host->findScannedPlugin("Swayer");
        if (zeph < 0 || swayer < 0) return;

        for (int32_t slot = 0; slot < kInstrumentSlots; ++slot) {
            if (host->loadInstrument(slot, zeph) != 1) return;
            ANEffect* e = host->instrumentEffect(slot);
            host->setEffectActive(e, true);
            play_chord(e->record);
            plugins.push_back({e->record, (e->record->flags & canReplace) != 0, 0});
        }
        AOperator* inserts = operator_container->findByName("Master Inserts");
        for (int32_t n = 0; n < 4; ++n) {
            AOperator* from = add(zeph, false);
            if (from == nullptr) return;
            play_chord(from->plugin());
            for (int32_t k = 0; k < kChainPerSynth; ++k) {
                AOperator* next = add(swayer, false);
                if (next == nullptr) return;
                AOperator::connect(from, 0, next, 0);
                AOperator::connect(from, 1, next, 0);
                from = next;
            }
            AOperator::connect(from, 0, inserts, 0);
            AOperator::connect(from, 1, inserts, 1);
        }
        for (int32_t slot = 0; slot < AOperatorContainer::kMasterInserts; ++slot) {
            ANEffect* e = loaded(swayer);
            if (e == nullptr) return;
            operator_container->setMasterInsert(slot, e);
            operator_container->setMasterInsertOn(slot, true);
            AOperator* op = operator_container->masterInsertOperator(slot);
            if (op == nullptr) return;
            plugins.push_back({e->record, op->setUseReplace(true), 1});
        }
        operator_container->rebuildOrder();
        ready = plugins.size() == 24;
    }
    ~Graph()
    {
        destroy_operator_graph();
        host.reset();
        free_host_busses();
        std::filesystem::remove_all(peers.folder);
    }
    ANEffect* loaded(int32_t key)
    {
        const int32_t k = host->loadPlugin(key);
        ANEffect* e = k >= 0 ? host->loadedEffect(k) : nullptr;
        if (e != nullptr) plugin_dispatch(e->record, plugOpSetActive, 0, 1);
        return e;
    }
    // An operator of the scanned plug-in added to the graph and switched on.
    AOperator* add(int32_t key, bool replace)
    {
        ANEffect* e = loaded(key);
        AOperator* from = e != nullptr ? operator_templates->findByName(e->name) : nullptr;
        if (from == nullptr || !from->attachPlugin(e->record)) return nullptr;
        AOperator* op = operator_container->addOperator(from);
        if (op == nullptr) return nullptr;
        op->setOn(true);
        plugins.push_back({e->record, op->setUseReplace(replace), op->numInputs()});
        return op;
    }

    struct Called {
        OrbPluginRecord* record;
        bool replace;
        int32_t inputs;
    };
    BenchPeers peers;
    std::unique_ptr<ANEffectHost> host;
    std::vector<Called> plugins;
    bool ready = false;
};

Graph* graph(benchmark::State& state)
{
    static Graph g;
    if (!g.ready) state.SkipWithError("the plug-ins did not load into the graph");
    return g.ready ? &g : nullptr;
}

// The same plug-ins over fixed buffers, a send-like input and two outputs each; the
// buffers are filled before the timed part. Answers the seconds of the calls.
double plain_loop(const Graph& g)
{
    static float in[kFrames], left[kFrames], right[kFrames];
    float* inputs[2] = {in, in};
    float* outputs[2] = {left, right};
    for (int32_t f = 0; f < kFrames; ++f) {
        in[f] = 0.1f;
        left[f] = right[f] = 0.0f;
    }
    const auto start = std::chrono::steady_clock::now();
    for (const Graph::Called& c : g.plugins) {
        if (c.replace) c.record->processReplace(c.record, inputs, outputs, kFrames);
        else c.record->processAdd(c.record, inputs, outputs, kFrames);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(left[kFrames - 1]);
    return seconds;
}

// One block through the graph, the engine's buffers filled before the timed part.
double graph_block()
{
    for (int32_t f = 0; f < kFrames; ++f) engine_sends[0][f] = engine_master[0][f] = 0.1f;
    const auto start = std::chrono::steady_clock::now();
    operator_container->processBlock(kFrames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(engine_master[0][kFrames - 1]);
    return seconds;
}

void BM_GraphBlock(benchmark::State& state)
{
    if (graph(state) == nullptr) return;
    _mm_setcsr(_mm_getcsr() | 0x8040);   // flush-to-zero and denormals-are-zero, as the audio threads
    const uint64_t before = bench::thread_allocations();
    for (auto _ : state) graph_block();
    state.counters["allocations"] = double(bench::thread_allocations() - before);
}

void BM_PlainLoop(benchmark::State& state)
{
    Graph* g = graph(state);
    if (g == nullptr) return;
    _mm_setcsr(_mm_getcsr() | 0x8040);
    for (auto _ : state) plain_loop(*g);
}

// Both, block by block, so that a busy machine slows them alike: "added_pct" is the graph's
// time over the loop's, less 100.
void BM_Interleaved(benchmark::State& state)
{
    Graph* g = graph(state);
    if (g == nullptr) return;
    _mm_setcsr(_mm_getcsr() | 0x8040);
    double inGraph = 0, inLoop = 0;
    for (auto _ : state) {
        inGraph += graph_block();
        inLoop += plain_loop(*g);
    }
    state.counters["added_pct"] = inLoop > 0 ? (inGraph / inLoop - 1.0) * 100.0 : 0.0;
    state.counters["goal_pct"] = 2.0;
}

BENCHMARK(BM_GraphBlock)->Name("graph_block/ours");
BENCHMARK(BM_PlainLoop)->Name("graph_block/plain_loop");
BENCHMARK(BM_Interleaved)->Name("graph_and_loop_interleaved/ours");

}  // namespace
