#pragma once
// The plug-ins' call fuzzing: bytes become a host's calls into plug-in records: dispatcher
// opcodes with any index, value and option, parameter values of any float, program names of
// any length, event lists of any MIDI bytes, processing blocks through processAdd and (where
// the record offers it) processReplace, editors opened (in the host's window where it gives
// one; again while open, too), idled and closed, and closing and making a record anew. Every
// text buffer and sample buffer handed over is allocated to its exact size, so a write past a
// host buffer or a read outside a table is caught by the address sanitizer.

#include <algorithm>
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

// What a host can set of a fresh record: each program's name and parameter values, and the
// program it starts on.
struct Snapshot {
    int32_t program = 0;
    std::vector<std::vector<char>> names;
    std::vector<std::vector<float>> values;
};

inline Snapshot snapshot(OrbPluginRecord* r, const FuzzPlugin& plugin) {
    Snapshot s;
    s.program = int32_t(r->dispatch(r, plugOpGetProgram, 0, 0, nullptr, 0.0f));
    for (int32_t p = 0; p < r->programCount; ++p) {
        r->dispatch(r, plugOpSetProgram, 0, p, nullptr, 0.0f);
        s.names.emplace_back(plugin.programNameSize, '\0');
        r->dispatch(r, plugOpGetProgramName, 0, 0, s.names.back().data(), 0.0f);
        s.values.emplace_back();
        for (int32_t i = 0; i < r->parameterCount; ++i) s.values.back().push_back(r->getParameter(r, i));
    }
    r->dispatch(r, plugOpSetProgram, 0, s.program, nullptr, 0.0f);
    return s;
}

// Brings a record that earlier calls used back to the host's view of a fresh one: editor
// closed, suspended; after calls that may have changed it, at the first rate and block size,
// the name and values of each program that was current during such a call as they were, and
// the first program chosen. Programs are only restored where they may differ, since choosing
// one or setting a value can be costly (tables built anew).
inline void reset(OrbPluginRecord* r, const Snapshot& s, std::vector<bool>& touched, bool& dirty) {
    r->dispatch(r, plugOpEditorClose, 0, 0, nullptr, 0.0f);
    r->dispatch(r, plugOpSetActive, 0, 0, nullptr, 0.0f);
    if (!dirty) return;
    dirty = false;
    r->dispatch(r, plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    r->dispatch(r, plugOpSetBlockSize, 0, 1024, nullptr, 0.0f);
    for (int32_t p = 0; p < r->programCount; ++p) {
        if (!touched[size_t(p)]) continue;
        touched[size_t(p)] = false;
        r->dispatch(r, plugOpSetProgram, 0, p, nullptr, 0.0f);
        std::vector<char> name = s.names[size_t(p)];
        r->dispatch(r, plugOpSetProgramName, 0, 0, name.data(), 0.0f);
        for (int32_t i = 0; i < r->parameterCount; ++i) r->setParameter(r, i, s.values[size_t(p)][size_t(i)]);
    }
    r->dispatch(r, plugOpSetProgram, 0, s.program, nullptr, 0.0f);
}

// One record per plug-in kept across inputs, since making one is the costly part of a run
// (an effect's delay memory, an instrument's tables): reset when an input first picks it,
// made anew when an input closed it.
struct KeptRecord {
    OrbPluginRecord* record = nullptr;
    bool snapshotTaken = false;
    Snapshot fresh;
    bool dirty = false;          // a call since the last reset may have changed programs or settings
    std::vector<bool> touched;   // the programs current during such calls

    // Notes the program current now as one a call may have changed.
    void touch() {
        dirty = true;
        const auto p = record->dispatch(record, plugOpGetProgram, 0, 0, nullptr, 0.0f);
        if (p >= 0 && p < intptr_t(touched.size())) touched[size_t(p)] = true;
    }
};

}  // namespace fuzz_calls

// Runs the calls on one record of each plug-in; the first byte of each call picks the record.
inline void fuzz_plugin_calls(const uint8_t* data, size_t size, const FuzzPlugin* plugins, size_t count) {
    using namespace fuzz_calls;
    static std::vector<KeptRecord>& kept = *new std::vector<KeptRecord>();  // lives to the end
    if (kept.size() < count) kept.resize(count);
    FuzzBytes in(data, size);
    std::vector<OrbPluginRecord*> records(count, nullptr);
    while (!in.empty()) {
        const size_t which = in.u8() % count;
        if (!records[which]) {
            KeptRecord& k = kept[which];
            if (k.record) {
                reset(k.record, k.fresh, k.touched, k.dirty);
            } else {
                k.record = make(plugins[which]);
                if (!k.snapshotTaken) k.fresh = snapshot(k.record, plugins[which]);
                k.snapshotTaken = true;
                k.touched.assign(size_t(std::max(k.record->programCount, 0)), false);
                k.dirty = false;
            }
            records[which] = k.record;
        }
        OrbPluginRecord* r = records[which];
        KeptRecord& k = kept[which];
        // Closing (and so making a record anew, the costly part) takes two set bytes: 255, 'C'.
        const uint8_t step = in.u8();
        switch (step < 255 ? step % 4 : in.u8() == 'C' ? 4 : 2) {
        case 0:
            k.touch();
            dispatch(r, plugins[which], in);
            k.touch();
            break;
        case 1: {
            k.touch();
            const int32_t index = small(in);
            r->setParameter(r, index, in.f32());
            break;
        }
        case 2: r->getParameter(r, small(in)); break;
        case 3: process(r, in); break;
        case 4:
            r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
            records[which] = nullptr;
            kept[which].record = nullptr;
            break;
        }
    }
}
