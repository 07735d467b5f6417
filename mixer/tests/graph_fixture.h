/*
 * Lets a test build an operator graph, run it and read back both the samples and the calls it
 * made. SetUp points the graph's and the bus set's call tables at functions that serve buffers
 * from fake_engine or note a line of text there, then makes the bus set and the shared buffers.
 * The test calls graph() to build the operators, with templates for the plug-ins it wants to load,
 * and finds them again by name, by link or by processing order. The tables, fake_engine and the
 * graph are globals, so one test's state has to be taken down before the next begins.
 */
#pragma once
// The operator graph's tests: an engine of fake buffers behind the graph's engine calls, a
// bus set whose engine takes every change, and in-process plug-ins whose processing is a
// chosen gain and offset, so that a buffer shows which operators wrote into it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/audio_links.h"
#include "audio/system/host_busses.h"
#include "framework/core/messenger.h"
#include "mixer/loaded_plugin.h"
#include "mixer/operator.h"
#include "mixer/operator_container.h"
#include "mixer/operator_graph_calls.h"

inline constexpr int32_t kTestBlock = 64;   // frames

struct FakeEngine {
    float master[8][kTestBlock] = {};
    float sends[2][kTestBlock] = {};
    float subs[24][kTestBlock] = {};
    // At most 8, the number of buffers above. Lowering it makes SM_getMasterBuffer answer null
    // from that index on, while SM_getNumPorts still reports 8 outputs.
    int32_t masters = 8;
    std::vector<std::string> calls;   // what the graph told the engine and the program
    std::vector<int32_t> accessed;    // sub-mixer channels marked used
};
// The fakes behind the call tables capture nothing, so they reach the engine's state through this
// one object, shared by all source files that include the header.
inline FakeEngine fake_engine;

inline void fill(float* buffer, float value) { std::fill_n(buffer, kTestBlock, value); }
// Compares exactly, so tests do best with values that float holds without rounding, such as 0.5 or
// 3.
inline bool all_equal(const float* buffer, float value)
{
    return std::all_of(buffer, buffer + kTestBlock, [value](float v) { return v == value; });
}

// A plug-in of chosen pins: output j = input (j mod inputs) x gain + offset, added or
// replacing. Its dispatcher notes the opcodes and answers the output pins from `pins`.
struct FakePlugin {
    // The record points back at this object and the effect points at the record. A copied or moved
    // FakePlugin would still point into the old one, so it has to stay where it was built for as
    // long as the graph uses it.
    FakePlugin(const char* name, int32_t inputs, int32_t outputs, int32_t flags = 0, float gain = 1.0f,
               float offset = 0.0f)
        : gain(gain), offset(offset)
    {
        record.magic = kOrbMagic;
        record.inputCount = inputs;
        record.outputCount = outputs;
        record.flags = flags;
        record.object = this;
        record.dispatch = dispatch;
        record.processAdd = [](OrbPluginRecord* r, float** in, float** out, int32_t frames) { run(r, in, out, frames, true); };
        record.processReplace = [](OrbPluginRecord* r, float** in, float** out, int32_t frames) {
            run(r, in, out, frames, false);
        };
        effect.record = &record;
        std::snprintf(effect.name, sizeof effect.name, "%s", name);
    }
    static FakePlugin& of(OrbPluginRecord* r) { return *static_cast<FakePlugin*>(r->object); }
    static void run(OrbPluginRecord* r, float** in, float** out, int32_t frames, bool add)
    {
        FakePlugin& p = of(r);
        ++p.blocks;
        for (int32_t j = 0; j < r->outputCount; ++j)
            for (int32_t f = 0; f < frames; ++f) {
                // With 2 inputs, output 2 reads input 0 again. Gain 0.5 and offset 1 turn an input
                // of 4 into 3; adding to a buffer that holds 10 gives 13, replacing gives 3.
                // Without inputs the offset alone is written.
                const float v = (r->inputCount > 0 ? in[j % r->inputCount][f] * p.gain : 0.0f) + p.offset;
                out[j][f] = add ? out[j][f] + v : v;
            }
    }
    // Notes each opcode before looking at it, so unanswered ones are counted too. An output pin
    // question is answered only for an index that has an entry in pins; everything else gets 0.
    static intptr_t dispatch(OrbPluginRecord* r, int32_t opcode, int32_t index, int32_t value, void* ptr, float)
    {
        FakePlugin& p = of(r);
        p.opcodes.push_back(opcode);
        if (opcode == plugOpSetActive) p.active = value != 0;
        if (opcode != plugOpGetOutputInfo || index < 0 || index >= int32_t(p.pins.size())) return 0;
        // Copies the entry in its full length, so the caller's buffer must hold at least that many
        // bytes; pin_answer makes entries of exactly one OrbPinInfo.
        std::memcpy(ptr, p.pins[size_t(index)].data(), p.pins[size_t(index)].size());
        return p.pinAnswer;
    }
    int count(int32_t opcode) const { return int(std::count(opcodes.begin(), opcodes.end(), opcode)); }

    OrbPluginRecord record{};
    ANEffect effect;
    float gain, offset;
    int32_t blocks = 0;
    bool active = false;
    std::vector<int32_t> opcodes;
    std::vector<std::string> pins;   // the bytes each output pin answer writes
    // Returned after the bytes are written, so setting it to 0 gives a plug-in that fills the
    // buffer and still answers no.
    intptr_t pinAnswer = 1;
};

// A pin answer: the label's bytes (not ended when it fills the 64 bytes) and the flags.
inline std::string pin_answer(const std::string& label, int32_t flags)
{
    std::string bytes(sizeof(OrbPinInfo), '\0');
    // A label of 70 characters is cut to 64 and has no ending zero, while a shorter one is ended
    // by the zeros the string was filled with.
    std::memcpy(bytes.data(), label.data(), std::min(label.size(), size_t(64)));
    std::memcpy(bytes.data() + offsetof(OrbPinInfo, flags), &flags, sizeof flags);
    return bytes;
}

// A test may change fake_engine after SetUp and before calling graph(), as the graph is not built
// until then.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_engine = FakeEngine{};
        OperatorGraphCalls& g = operator_graph_calls;
        g.SM_getSendBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? fake_engine.sends[i] : nullptr; };
        g.SM_getMasterBuffer = [](int32_t i) -> float* {
            return i >= 0 && i < fake_engine.masters ? fake_engine.master[i] : nullptr;
        };
        g.SM_processSubmixer = [](int32_t first, int32_t last, int32_t) -> int32_t {
            note("strips " + std::to_string(first) + ".." + std::to_string(last));
            return 1;
        };
        g.SM_getSampleRates = [](uint32_t* rate) -> int32_t {
            *rate = 48000;
            return 1;
        };
        g.SM_getBlockSize = []() -> int32_t { return kTestBlock; };
        // The fourth argument is left out of the noted line, so a test cannot tell two calls apart
        // by it.
        g.SM_setParam = [](int32_t target, int16_t kind, intptr_t value, int32_t, int32_t sub) {
            note("param " + std::to_string(target) + " " + std::to_string(kind) + " " + std::to_string(value) + " " +
                 std::to_string(sub));
        };
        g.SM_setExternalProcess = [](SmHostProcedure p) { note(p != nullptr ? "external" : "no external"); };
        g.SM_getSubmixerChannelBus = [](int32_t i) -> float* { return i >= 0 && i < 24 ? fake_engine.subs[i] : nullptr; };
        g.SM_setSubMixerChannelAccessed = [](int32_t i) -> int32_t {
            fake_engine.accessed.push_back(i);
            return 1;
        };
        g.show_program_message = [](const char* text) { note(std::string("message ") + text); };
        g.insert_mixer_channel = [](int32_t m) { note("mixer insert " + std::to_string(m)); };
        g.remove_mixer_channel = [](int32_t m) { note("mixer remove " + std::to_string(m)); };
        g.mixer_command = [](int32_t c) { note("command " + std::to_string(c)); };
        audio_links.set_stereo_pair_pan = [](int32_t m, int16_t on) { note("pan " + std::to_string(m) + " " + std::to_string(on)); };

        AudioEngineCalls& e = audio_engine;
        e.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
            *in = 2;
            *out = 8;
            return 1;
        };
        e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
        e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
        e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
        e.SM_setFxBus = [](int32_t, int32_t) -> int32_t { return 1; };
        // The bus set is made only now that the engine calls above answer, and the block size is
        // set before the shared buffers are made.
        make_host_busses();
        operator_graph.blockSize = kTestBlock;
        make_shared_buffers();
    }
    void TearDown() override
    {
        destroy_operator_graph();
        // Messages still waiting after the graph is gone are delivered while the bus set and the
        // call tables exist, so none is left over for the next test.
        FMessenger::deliverPosted();
        free_host_busses();
        free_shared_buffers();
        reset_operator_graph_calls();
        reset_audio_engine_calls();
        audio_links = AudioLinks{};
        operator_graph = OperatorGraphValues{};
    }
    static void note(const std::string& line) { fake_engine.calls.push_back(line); }
    // Matches a whole line, so "mixer insert 3" is not found in "mixer insert 33".
    static bool called(const std::string& line)
    {
        return std::find(fake_engine.calls.begin(), fake_engine.calls.end(), line) != fake_engine.calls.end();
    }

    // The default graph with a template for each plug-in name.
    AOperatorContainer& graph(std::initializer_list<const char*> templates = {})
    {
        // Building comes first because the templates are added to the container it makes. Each
        // added operator is marked as having a plug-in, and the fixture keeps no pointer to it.
        build_operator_graph();
        for (const char* name : templates) {
            auto* from = new AOperator(name);
            from->setHasPlugin(true);
            operator_templates->add(from);
        }
        return *operator_container;
    }
    static AOperator* named(const char* name) { return operator_container->findByName(name); }
    // A missing operator or output gives null, so the result of named() can be passed straight in
    // and a wrong name shows up as a failed expectation.
    static ANode* fed_by(AOperator* op, int32_t output)
    {
        ANode* out = op != nullptr ? op->outputNode(output) : nullptr;
        return out != nullptr ? out->target() : nullptr;
    }
    // The processing order by name.
    static std::vector<std::string> order()
    {
        std::vector<std::string> names;
        // Follows the links the container sorted its operators into, so it needs a graph that has
        // been built.
        for (AOperator* op = operator_container->firstInOrder(); op != nullptr; op = op->nextInOrder)
            names.emplace_back(op->name());
        return names;
    }
};
