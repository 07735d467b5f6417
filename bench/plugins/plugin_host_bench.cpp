// The host callback's answers that plug-ins ask during processing (time, tempo, sample rate,
// block size, latencies and sending events: opcodes 7, 8, 10, 16 to 19), ten calls per
// 256-frame block at 44.1 kHz from Swayer in a channel insert of the program's plug-in host,
// as a share of the block's duration ("share_pct", goal below 0.1 %, "goal_pct"), with the
// allocations made during the timed calls (goal 0). Beside it in the same run, as a note (a
// plug-in's block is other work than the host's answers, so no ratio): Swayer processing the
// block itself ("host_calls/note_swayer_block").

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "mixer/effect_host.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr double kBlockSeconds = double(kFrames) / 44100.0;

class BenchPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return kFrames; }
    int32_t engineSampleRate() override { return 44100; }
    void engineLatencies(int32_t* input, int32_t* output) override { *input = *output = 256; }
    void setEngineInsert(int32_t, int32_t, OrbPluginRecord*) override {}
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    std::string programPath() override { return "C:\\nonexistent-bench-folder\\lumisel"; }
    std::string sharedFolder() override
    {
        const std::string module = SWAYER_MODULE;
        return plat::fs::host_to_windows(module.substr(0, module.rfind('/'))).value_or(std::string());
    }
};

struct Hosted {
    Hosted()
    {
        plat::reg::use_memory_store();
        host = std::make_unique<ANEffectHost>(&peers);
        if (host->loadInsert(0, 0, host->findScannedPlugin("Swayer")) == 1) effect = host->insertEffect(0, 0);
        if (effect != nullptr) host->setEffectActive(effect, true);
    }
    BenchPeers peers;
    std::unique_ptr<ANEffectHost> host;
    ANEffect* effect = nullptr;
};

// Swayer's record in the insert, or null with the benchmark skipped.
OrbPluginRecord* swayer(benchmark::State& state)
{
    static Hosted h;
    if (h.effect == nullptr) state.SkipWithError("Swayer did not load into the insert");
    return h.effect != nullptr ? h.effect->record : nullptr;
}

void report(benchmark::State& state, double seconds, uint64_t allocations)
{
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["share_pct"] = seconds / iterations / kBlockSeconds * 100.0;
    state.counters["goal_pct"] = 0.1;
    state.counters["allocations"] = double(allocations);
}

void BM_HostCalls(benchmark::State& state)
{
    OrbPluginRecord* r = swayer(state);
    if (r == nullptr) return;
    OrbMidiEvent event{1, 24, 0, {}, {0x90, 60, 100, 0}, 0};
    OrbEventList list{1, 0, {&event}};
    const int32_t opcodes[10] = {hostOpGetTime, hostOpTempoAt, hostOpGetSampleRate, hostOpGetBlockSize,
                                 hostOpGetInputLatency, hostOpGetOutputLatency, hostOpSendEvents,
                                 hostOpGetTime, hostOpGetSampleRate, hostOpTempoAt};
    double seconds = 0;
    const uint64_t before = bench::thread_allocations();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t op : opcodes)
            benchmark::DoNotOptimize(orb_host_callback(r, op, 0, 0x2000, op == hostOpSendEvents ? &list : nullptr, 0.0f));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds, bench::thread_allocations() - before);
}
BENCHMARK(BM_HostCalls)->Name("host_calls/ours");

void BM_SwayerBlock(benchmark::State& state)
{
    OrbPluginRecord* r = swayer(state);
    if (r == nullptr) return;
    std::vector<float> in(kFrames), left(kFrames), right(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) in[size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    double seconds = 0;
    const uint64_t before = bench::thread_allocations();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (r->flags & canReplace) {
            r->processReplace(r, inputs, outputs, kFrames);
        } else {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            r->processAdd(r, inputs, outputs, kFrames);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(left.data());
    }
    report(state, seconds, bench::thread_allocations() - before);
}
BENCHMARK(BM_SwayerBlock)->Name("host_calls/note_swayer_block");

}  // namespace
