#pragma once
// In-process plug-in records for the engine's tests: a gain, a latency (a delay line whose
// initial delay is its length) and a mono-in effect, each a record the engine calls like a
// loaded plug-in's. Each keeps what its last call saw (the pointers, the frames) and the
// dispatch calls it got, so the tests can check buffer handling. Nothing allocates in a call.

#include <cstdint>
#include <vector>

#include "plugins/kit/orb_protocol.h"

namespace engine_test {

class TestPlugin {
public:
    enum Kind { Gain, Latency, MonoIn };
    // Gain: output = input x gain per pin. Latency: output = input `delay` samples late.
    // MonoIn: one input, two outputs (input x gain on both).
    TestPlugin(Kind kind, float gain = 1.0f, int32_t delay = 0, bool replacing = false);
    // Takes itself out of every channel's slots first, as a host does before freeing a plug-in.
    ~TestPlugin();
    TestPlugin(const TestPlugin&) = delete;
    TestPlugin& operator=(const TestPlugin&) = delete;

    OrbPluginRecord* record() { return &record_; }

    static inline int32_t callCounter = 0;   // every test plug-in's calls, counted together
    int32_t lastCall = 0;                     // callCounter at this plug-in's last call
    int32_t calls = 0;
    int32_t frames = 0;
    float* inputs[8] = {};     // what the last call got
    float* outputs[8] = {};
    std::vector<int32_t> activeValues;   // the values of every plugOpSetActive
    float gain;

private:
    static TestPlugin* of(OrbPluginRecord* r) { return static_cast<TestPlugin*>(r->object); }
    static void process(OrbPluginRecord* r, float** in, float** out, int32_t n, bool add);
    OrbPluginRecord record_{};
    Kind kind_;
    int32_t delay_;
    std::vector<float> history_[2];   // delay line per pin
    int32_t at_ = 0;
};

// Send bus 0..7 with a gain plug-in of its own in its send-effect slot, switched on, and the
// return level set on the master (level 0 switches the slot off).
void setSendReturn(int32_t bus, float level);

}  // namespace engine_test
