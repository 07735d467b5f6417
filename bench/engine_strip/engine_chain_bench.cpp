// The engine's effect chain on 64 channels at 256 frames: every channel runs one trivial
// insert plug-in and gets a gain change from the automation queue every block, sends to one of
// the eight send buses, whose eight send effects run, and four master inserts run on the main
// pair ("chain_64/ours"). The peer ("chain_64/plain_mix") is the plain mix of the same
// channels: their kernels on the same input, nothing else. An iteration of "ours" also holds
// the host's queueing of the 64 changes. "share_pct" is the audio side's time for one block as
// a share of 256 / 44100 s; the chain's cost over the plain mix is the difference of the two
// shares (the goal is below 2, i.e. 2 % of one core). "allocations" counts what the audio side
// allocated over the run (0 is the goal).

#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "engine/api/engine_state.h"
#include "engine/api/param_feeder.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/strip/channel_strip.h"
#include "engine/strip/strip_inserts.h"
#include "engine/strip/track_manager.h"
#include "plugins/kit/orb_protocol.h"

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kChannels = 64;
constexpr double kBufferSeconds = double(kFrames) / 44100.0;

// A trivial plug-in: its outputs are its first input times a half.
void trivialReplace(OrbPluginRecord*, float** in, float** out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[0][i] = out[1][i] = 0.5f * in[0][i];
}
void trivialAdd(OrbPluginRecord*, float** in, float** out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        out[0][i] += 0.5f * in[0][i];
        out[1][i] += 0.5f * in[0][i];
    }
}
intptr_t noDispatch(OrbPluginRecord*, int32_t, int32_t, int32_t, void*, float) { return 0; }

OrbPluginRecord trivialRecord(bool replacing) {
    OrbPluginRecord r{};
    r.magic = kOrbMagic;
    r.dispatch = noDispatch;
    r.processAdd = trivialAdd;
    r.processReplace = trivialReplace;
    r.inputCount = 2;
    r.outputCount = 2;
    r.flags = replacing ? canReplace : 0;
    return r;
}

struct Rig {
    SmMasterProcessor* master = nullptr;
    std::vector<SmChannelStrip*> strips;
    std::vector<float> input;
    OrbPluginRecord inserts[kChannels];
    OrbPluginRecord sends[kSmSendEffects];
    OrbPluginRecord masters[kSmMasterInserts];
    int32_t time = 0;   // samples: the applied automation time

    Rig() : input(kFrames) {
        for (int32_t i = 0; i < kFrames; ++i) input[i] = 0.7f * std::sin(0.031f * float(i));
        smEngine.blockSize = kFrames;
        smEngine.blocksPerHalf = 1;
        smEngine.sampleRateF = 44100.0;
        smEngine.sampleRate = 44100;
        masterLinks = SmMasterLinks{};
        masterLinks.outputPortCount = [] { return 2; };
        master = createMaster();
        if (master == nullptr) return;
        // The channel exports answer only while the engine is open; here it has no driver.
        smEngine.openFlag.store(1);
        trackManagerCreate(0, 64, 0x8000);
        SM_addChannels(kChannels);
        smEngine.paramFeeder = paramFeederCreate();
        for (int32_t k = 0; k < kSmSendEffects; ++k) {
            sends[k] = trivialRecord(false);
            SM_setParam(0, 19, reinterpret_cast<intptr_t>(&sends[k]), 0, k);
            SM_setParam(0, 13, 1, 0, k);
            SM_setParam(0, 14, 32767, 0, k);
        }
        for (int32_t k = 0; k < kSmMasterInserts; ++k) {
            masters[k] = trivialRecord(k % 2 == 0);
            SM_setParam(0, 19, reinterpret_cast<intptr_t>(&masters[k]), 1, k);
            SM_setParam(0, 18, 1, 0, k);
        }
        for (int32_t c = 0; c < SM_getNumChannels(); ++c) {
            SmChannelStrip* s = &smEngine.trackManager->channels[c]->strip;
            inserts[c] = trivialRecord(true);
            SM_setInsert(c, 0, &inserts[c]);
            s->setSendTarget(0, -1 - (c % kSmSendEffects));
            SM_setParam(c, 9, 16384, 0, 0);
            SM_setParam(c, 10, 1, 0, 0);
            strips.push_back(s);
        }
    }
    ~Rig() {
        clearMasterSlots();
        paramFeederDelete(smEngine.paramFeeder);
        smEngine.paramFeeder = nullptr;
        if (smEngine.trackManager != nullptr) trackManagerDelete(smEngine.trackManager);
        smEngine.openFlag.store(0);
        destroyMaster(master);
        masterLinks = SmMasterLinks{};
    }
    // The host's side, off the audio thread: one gain change per channel in the coming block.
    void queueAutomation(int64_t block) {
        for (int32_t c = 0; c < kChannels; ++c) {
            const int32_t v = (block & 1) != 0 ? 0x3000 : 0x4000;
            smEngine.paramFeeder->queue(1, time + kFrames / 2, c, 0, v, v);
        }
    }
    void plainMix() {
        for (SmChannelStrip* s : strips) {
            for (int32_t i = 0; i < s->activeSendCount; ++i) s->sendCursor[i] = s->activeSendBuffer[i];
            s->kernelFloat(s, s->outputLeft->samples, input.data(), kFrames, s->outputRight->samples);
        }
    }
    // What the master does with the chain for one block: the automation due, every channel's
    // insert and kernel, the send effects and the master inserts.
    void chain() {
        feederAdvance(kFrames);
        time += kFrames;
        for (SmChannelStrip* s : strips) {
            std::copy(input.begin(), input.end(), s->workLeft);
            runInserts(*s, kFrames);
        }
        runSendEffects(master->sendTargetBus, master->sendBuses, kFrames);
        SmBufferSet* out = runMasterInserts(master->mainBus, kFrames);
        benchmark::DoNotOptimize(out->buffers[1]->samples[kFrames - 1]);
        out->clearBlock();
    }
};

using Clock = std::chrono::steady_clock;

void BM_ChainOurs(benchmark::State& state) {
    Rig rig;
    if (rig.master == nullptr || rig.strips.size() != size_t(kChannels) || smEngine.paramFeeder == nullptr) {
        state.SkipWithError("the engine could not be made");
        return;
    }
    std::chrono::duration<double> chainTime{0};
    uint64_t allocations = 0;
    int64_t block = 0;
    for (auto _ : state) {
        rig.queueAutomation(block++);
        rig.master->mainBus->clearBlock();
        const uint64_t before = bench::thread_allocations();
        const auto t0 = Clock::now();
        rig.chain();
        chainTime += Clock::now() - t0;
        allocations += bench::thread_allocations() - before;
    }
    const double n = state.iterations() ? double(state.iterations()) : 1.0;
    state.counters["share_pct"] = chainTime.count() / n / kBufferSeconds * 100.0;
    state.counters["allocations"] = double(allocations);
}

void BM_PlainMix(benchmark::State& state) {
    Rig rig;
    if (rig.master == nullptr || rig.strips.size() != size_t(kChannels)) {
        state.SkipWithError("the engine could not be made");
        return;
    }
    std::chrono::duration<double> spent{0};
    for (auto _ : state) {
        rig.master->mainBus->clearBlock();
        const auto t0 = Clock::now();
        rig.plainMix();
        spent += Clock::now() - t0;
        benchmark::DoNotOptimize(rig.master->mainBus->buffers[1]->samples[kFrames - 1]);
    }
    state.counters["share_pct"] = state.iterations() ? spent.count() / double(state.iterations()) / kBufferSeconds * 100.0 : 0;
}

BENCHMARK(BM_ChainOurs)->Name("chain_64/ours");
BENCHMARK(BM_PlainMix)->Name("chain_64/plain_mix");

}  // namespace
