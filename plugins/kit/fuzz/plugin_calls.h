#pragma once
// The plug-ins' call fuzzing: bytes become a host's calls into plug-in records: dispatcher
// opcodes with any index, value and option, parameter values of any float, program names of
// any length, event lists of any MIDI bytes, processing blocks through processAdd and (where
// the record offers it) processReplace, editors opened (in the host's window where it gives
// one; again while open, too), idled and closed, and closing and making a record anew. Every
// text buffer and sample buffer handed over is allocated to its exact size, so a write past a
// host buffer or a read outside a table is caught by the address sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/kit/fuzz/fuzz_bytes.h"
#include "plugins/kit/fuzz/instrument_events.h"
#include "plugins/kit/orb_protocol.h"

// A plug-in under test: how its record is made, the program name buffer its host hands (the
// longest name and the terminator), and the window its editor opens in (none: a null parent).
struct FuzzPlugin {
    OrbPluginRecord* (*make)(OrbHostCallback host);
    size_t programNameSize;
    void* editorParent = nullptr;
};

namespace fuzz_calls {

constexpr int32_t kMaxFrames = 1024;
constexpr size_t kProductTextSize = 64;  // the host's buffer for names of plug-ins and makers

// Mostly small numbers, so the fuzzer finds the meaningful ones; sometimes any int32.
inline int32_t small(FuzzBytes& in) {
    const uint8_t b = in.u8();
    return b < 240 ? int32_t(b % 80) - 8 : int32_t(in.u32());
}

inline intptr_t host(OrbPluginRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
    return opcode == hostOpVersion ? 7 : 0;
}

inline std::unique_ptr<char[]> buffer(size_t size) {
    std::unique_ptr<char[]> b(new char[size]);
    std::memset(b.get(), 0, size);
    return b;
}

inline void dispatch(OrbPluginRecord* r, const FuzzPlugin& plugin, FuzzBytes& in) {
    const int32_t opcode = small(in);
    const int32_t index = small(in);
    const int32_t value = small(in);
    const float opt = in.f32();
    if (opcode == plugOpClose) return;  // closing is its own step
    std::unique_ptr<char[]> text;
    std::vector<OrbMidiEvent> events;
    std::vector<char> list;
    void* ptr = nullptr;
    void* slot = nullptr;
    OrbPinInfo pin{};
    switch (opcode) {
    case plugOpSetProgramName:
    case plugOpParamFromText:
    case plugOpCanDo: {
        const size_t length = in.u8() * 2u;
        text = buffer(length + 1);
        for (size_t i = 0; i < length; ++i) text[i] = char(in.u8() | 1);
        ptr = text.get();
        break;
    }
    case plugOpGetProgramName:
    case plugOpGetProgramNameAt: text = buffer(plugin.programNameSize); ptr = text.get(); break;
    case plugOpGetEffectName:
    case plugOpGetErrorText:
    case plugOpGetVendorText:
    case plugOpGetProductText: text = buffer(kProductTextSize); ptr = text.get(); break;
    case plugOpGetParamLabel:
    case plugOpGetParamDisplay:
    case plugOpGetParamName: text = buffer(kOrbParamTextSize); ptr = text.get(); break;
    case plugOpEditorGetRect:
    case plugOpGetChunk: ptr = &slot; break;
    case plugOpGetInputInfo:
    case plugOpGetOutputInfo: ptr = &pin; break;
    case plugOpProcessEvents: ptr = fuzz_event_list(in, in.u8() % 24, events, list); break;
    case plugOpEditorOpen: ptr = plugin.editorParent; break;
    default: break;  // opcodes whose pointer the plug-ins under test do not read
    }
    if (in.u8() == 0) ptr = nullptr;  // now and then a host that hands no buffer
    r->dispatch(r, opcode, index, value, ptr, opt);
}

inline void process(OrbPluginRecord* r, FuzzBytes& in) {
    const int32_t frames = int32_t(in.u8()) * 4 % (kMaxFrames + 1);
    std::vector<std::unique_ptr<float[]>> channels;
    for (int c = 0; c < 4; ++c) {
        channels.emplace_back(new float[size_t(frames) + 1]);  // never an empty allocation
        for (int32_t i = 0; i < frames; ++i) channels.back()[size_t(i)] = in.f32();
    }
    float* inputs[2] = {channels[0].get(), channels[1].get()};
    float* outputs[2] = {channels[2].get(), channels[3].get()};
    if ((r->flags & canReplace) && (in.u8() & 1))
        r->processReplace(r, inputs, outputs, frames);
    else
        r->processAdd(r, inputs, outputs, frames);
}

inline OrbPluginRecord* make(const FuzzPlugin& plugin) {
    OrbPluginRecord* r = plugin.make(host);
    if (!r) __builtin_trap();  // main refused with a willing host
    return r;
}

}  // namespace fuzz_calls

// Runs the calls on one record of each plug-in; the first byte of each call picks the record.
// Each record is made when a call first picks it (an effect's delay memory makes creation the
// costly part of a run).
inline void fuzz_plugin_calls(const uint8_t* data, size_t size, const FuzzPlugin* plugins, size_t count) {
    using namespace fuzz_calls;
    FuzzBytes in(data, size);
    std::vector<OrbPluginRecord*> records(count, nullptr);
    while (!in.empty()) {
        const size_t which = in.u8() % count;
        if (!records[which]) records[which] = make(plugins[which]);
        OrbPluginRecord* r = records[which];
        switch (in.u8() % 5) {
        case 0: dispatch(r, plugins[which], in); break;
        case 1: {
            const int32_t index = small(in);
            r->setParameter(r, index, in.f32());
            break;
        }
        case 2: r->getParameter(r, small(in)); break;
        case 3: process(r, in); break;
        case 4:
            r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
            records[which] = nullptr;
            break;
        }
    }
    for (OrbPluginRecord* r : records)
        if (r) r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
}
