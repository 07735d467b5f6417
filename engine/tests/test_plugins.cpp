/*
 * Builds plug-in records whose callbacks lead back to a C++ object, so tests can watch what the
 * engine hands over. processAdd and processReplace share one routine, which notes the call and
 * then renders a gain, a delay or a mono-in effect, while dispatch only logs activation values. On
 * destruction an object clears its record from the strips that still hold it, and setSendReturn
 * puts long-lived gain effects into the send slots.
 */
#include "engine/tests/test_plugins.h"

#include <algorithm>

#include "engine/api/engine_state.h"
#include "engine/master/master_effects.h"
#include "engine/master/master_processor.h"
#include "engine/strip/strip_inserts.h"
#include "engine/strip/track_manager.h"

namespace engine_test {

TestPlugin::TestPlugin(Kind kind, float g, int32_t delay, bool replacing) : gain(g), kind_(kind), delay_(delay) {
    record_.magic = kOrbMagic;
    // The callbacks are plain function pointers that capture nothing, so they find their object
    // through this pointer. A copied record would still name the old object, which is why copying
    // is deleted.
    record_.object = this;
    record_.inputCount = kind == MonoIn ? 1 : 2;
    record_.outputCount = 2;
    record_.flags = replacing ? canReplace : 0;
    record_.initialDelay = kind == Latency ? delay : 0;
    record_.uniqueId = 0x54657374;   // 'Test'
    record_.dispatch = [](OrbPluginRecord* r, int32_t opcode, int32_t, int32_t value, void*, float) -> intptr_t {
        if (opcode == plugOpSetActive) of(r)->activeValues.push_back(value);
        return 0;
    };
    record_.processAdd = [](OrbPluginRecord* r, float** in, float** out, int32_t n) { process(r, in, out, n, true); };
    record_.processReplace = [](OrbPluginRecord* r, float** in, float** out, int32_t n) {
        process(r, in, out, n, false);
    };
    for (auto& h : history_) h.assign(static_cast<size_t>(std::max(delay, 1)), 0.0f);
}

TestPlugin::~TestPlugin() {
    SmTrackManager* m = smEngine.trackManager;
    if (m == nullptr) return;
    // Numbers below kSmSubmixerBase are channels, the rest submixers: g = kSmSubmixerBase + 2 is
    // cleared through the submixer exports with index 2.
    for (int32_t g = 0; g < kSmSubmixerBase + kSmMaxChannels; ++g) {
        const SmChannelStrip* strip = m->strip(g);
        if (strip == nullptr) continue;
        const bool submixer = g >= kSmSubmixerBase;
        const int32_t index = submixer ? g - kSmSubmixerBase : g;
        for (int32_t slot = 0; slot < 4; ++slot) {
            if (strip->inserts[slot] != &record_) continue;
            if (submixer) SM_setSubMixerInsert(index, slot, nullptr);
            else SM_setInsert(index, slot, nullptr);
        }
        if (strip->dynamics != &record_) continue;
        if (submixer) SM_setSubmixerChannelDynamics(index, nullptr);
        else SM_setChannelDynamics(index, nullptr);
    }
}

void TestPlugin::process(OrbPluginRecord* r, float** in, float** out, int32_t n, bool add) {
    TestPlugin& p = *of(r);
    ++p.calls;
    p.lastCall = ++callCounter;
    p.frames = n;
    std::copy(in, in + 8, p.inputs);
    std::copy(out, out + 8, p.outputs);
    int32_t at = p.at_;
    for (int32_t i = 0; i < n; ++i) {
        // Both inputs are read before an output is written: they may be the same buffers.
        const float x[2] = {in[0][i], in[p.kind_ == MonoIn ? 0 : 1][i]};
        for (int32_t c = 0; c < 2; ++c) {
            float y = x[c] * p.gain;
            if (p.kind_ == Latency && p.delay_ > 0) {
                // One cell is read, then overwritten, so it yields the input of delay_ frames ago.
                // With a delay of 3, `at` runs 0, 1, 2, 0, and frame 3 plays the input of frame 0.
                float& slot = p.history_[c][static_cast<size_t>(at)];
                y = slot * p.gain;
                slot = x[c];
            }
            out[c][i] = add ? out[c][i] + y : y;
        }
        if (p.delay_ > 0) at = (at + 1) % p.delay_;
    }
    p.at_ = at;
}

void setSendReturn(int32_t bus, float level) {
    // Static, because the engine keeps pointing at these records after the call returns.
    static TestPlugin effects[kSmSendEffects] = {
        TestPlugin(TestPlugin::Gain), TestPlugin(TestPlugin::Gain), TestPlugin(TestPlugin::Gain),
        TestPlugin(TestPlugin::Gain), TestPlugin(TestPlugin::Gain), TestPlugin(TestPlugin::Gain),
        TestPlugin(TestPlugin::Gain), TestPlugin(TestPlugin::Gain)};
    setSlotPlugin(effects[bus].record(), false, bus);
    setSlotOn(false, bus, level > 0.0f);
    if (smEngine.master != nullptr) smEngine.master->sendReturnLevel[bus] = level;
}

}  // namespace engine_test
