// plugin_calls_fuzz: bytes become a host's calls into plug-in records: dispatcher opcodes with
// any index, value and option, parameter values of any float, program names of any length and
// processing blocks, on Swayer and on a plug-in of interface version 2. Every text buffer and
// sample buffer handed over is allocated to its exact size, so a write past a host buffer or
// a read outside a table (the oscillator's phase) is caught by the address sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/effects/swayer/lfo_pan_effect.h"
#include "plugins/kit/orb_plugin2.h"
#include "plugins/kit/fuzz/fuzz_bytes.h"

namespace {

constexpr size_t kProgramNameSize = 24;  // the effects' program names, terminator included
constexpr int32_t kMaxFrames = 1024;

// Mostly small numbers, so the fuzzer finds the meaningful ones; sometimes any int32.
int32_t small(FuzzBytes& in)
{
    const uint8_t b = in.u8();
    return b < 240 ? int32_t(b % 80) - 8 : int32_t(in.u32());
}

class Version2Plugin : public OrbPlugin2 {
public:
    explicit Version2Plugin(OrbHostCallback host) : OrbPlugin2(host, 2, 1) { setInstrument(true); }
    void processAdd(float**, float**, int32_t) noexcept override {}
};

intptr_t host(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    return opcode == hostOpVersion ? 7 : 0;
}

std::unique_ptr<char[]> buffer(size_t size) {
    std::unique_ptr<char[]> b(new char[size]);
    std::memset(b.get(), 0, size);
    return b;
}

void dispatch(OrbPluginRecord* r, FuzzBytes& in) {
    const int32_t opcode = small(in);
    const int32_t index = small(in);
    const int32_t value = small(in);
    const float opt = in.f32();
    if (opcode == plugOpClose) return;  // closing is its own step below
    std::unique_ptr<char[]> text;
    void* ptr = nullptr;
    void* slot = nullptr;
    OrbPinInfo pin{};
    switch (opcode) {
    case plugOpSetProgramName: {
        const size_t length = in.u8() * 2u;
        text = buffer(length + 1);
        for (size_t i = 0; i < length; ++i) text[i] = char(in.u8() | 1);
        ptr = text.get();
        break;
    }
    case plugOpGetProgramName: text = buffer(kProgramNameSize); ptr = text.get(); break;
    case plugOpGetParamLabel:
    case plugOpGetParamDisplay:
    case plugOpGetParamName: text = buffer(kOrbParamTextSize); ptr = text.get(); break;
    case plugOpEditorGetRect:
    case plugOpGetChunk: ptr = &slot; break;
    case plugOpGetInputInfo:
    case plugOpGetOutputInfo: ptr = &pin; break;
    default: break;  // opcodes whose pointer the plug-ins above do not read
    }
    r->dispatch(r, opcode, index, value, ptr, opt);
}

void process(OrbPluginRecord* r, FuzzBytes& in) {
    const int32_t frames = int32_t(in.u8()) * 4 % (kMaxFrames + 1);
    std::vector<std::unique_ptr<float[]>> channels;
    for (int c = 0; c < 4; ++c) {
        channels.emplace_back(new float[size_t(frames) + 1]);  // never an empty allocation
        for (int32_t i = 0; i < frames; ++i) channels.back()[size_t(i)] = in.f32();
    }
    float* inputs[2] = {channels[0].get(), channels[1].get()};
    float* outputs[2] = {channels[2].get(), channels[3].get()};
    r->processAdd(r, inputs, outputs, frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in(data, size);
    OrbPluginRecord* records[2] = {orb_plugin_main<LfoPanEffect>(host), orb_plugin_main<Version2Plugin>(host)};
    if (!records[0] || !records[1]) __builtin_trap();  // main refused with a willing host
    while (!in.empty()) {
        OrbPluginRecord* r = records[in.u8() & 1];
        switch (in.u8() % 5) {
        case 0: dispatch(r, in); break;
        case 1: {
            const int32_t index = small(in);
            r->setParameter(r, index, in.f32());
            break;
        }
        case 2: r->getParameter(r, small(in)); break;
        case 3: process(r, in); break;
        case 4: {
            const bool second = r == records[1];
            r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
            records[second] = second ? orb_plugin_main<Version2Plugin>(host) : orb_plugin_main<LfoPanEffect>(host);
            if (!records[second]) __builtin_trap();
            break;
        }
        }
    }
    for (OrbPluginRecord* r : records) r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
    return 0;
}
