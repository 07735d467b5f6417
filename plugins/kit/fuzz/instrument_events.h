#pragma once
// The instruments' event fuzzing: bytes become event lists with any MIDI bytes and any
// deltaFrames, between processing calls of any length up to a few host blocks, with now and
// then a program, a parameter value, a block size, a suspend or a sample rate. The sample buffers are
// allocated to their exact size, so a voice rendering outside them is caught by the address
// sanitizer; every sample must be finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugins/kit/fuzz/fuzz_bytes.h"
#include "plugins/kit/orb_protocol.h"

// Mostly offsets inside a block, sometimes any int32.
inline int32_t fuzz_event_delta(FuzzBytes& in) {
    const uint8_t b = in.u8();
    return b < 224 ? int32_t(b) * 3 - 40 : int32_t(in.u32());
}

// An event list of `count` events with any MIDI bytes and deltaFrames, held by the two buffers.
inline OrbEventList* fuzz_event_list(FuzzBytes& in, int32_t count, std::vector<OrbMidiEvent>& events,
                                     std::vector<char>& list) {
    events.assign(size_t(count), OrbMidiEvent{});
    list.assign(sizeof(OrbEventList) + size_t(count) * sizeof(OrbMidiEvent*), 0);
    auto* l = reinterpret_cast<OrbEventList*>(list.data());
    l->count = count;
    for (int32_t i = 0; i < count; ++i) {
        OrbMidiEvent& e = events[size_t(i)];
        e.type = in.u8() < 240 ? 1 : int32_t(in.u32());
        e.byteSize = 24;
        e.deltaFrames = fuzz_event_delta(in);
        for (int b = 0; b < 3; ++b) e.midiData[b] = in.u8();
        l->events[i] = &e;
    }
    return l;
}

// Synth: an instrument plug-in made from a host callback (none here).
template <class Synth>
void fuzz_instrument_events(const uint8_t* data, size_t size) {
    FuzzBytes in(data, size);
    // A synth that can restart is made once per process and brought back to a new one's state
    // for each input: making one costs more than most inputs.
    std::unique_ptr<Synth> made;
    Synth* instance = nullptr;
    if constexpr (requires(Synth& s) { s.restart(); }) {
        // Made in the first input that holds bytes, so that its coverage counts (libFuzzer
        // does not count what its empty first call reaches).
        if (size == 0) return;
        static Synth* const kept = new Synth(nullptr);
        kept->restart();
        instance = kept;
    } else {
        made = std::make_unique<Synth>(nullptr);
        instance = made.get();
    }
    Synth& synth = *instance;
    synth.setSampleRate(44100.0f);
    synth.setBlockSize(64);
    std::vector<OrbMidiEvent> events;
    std::vector<char> list;
    while (!in.empty()) {
        const uint8_t op = in.u8();
        if (op < 200) {
            synth.processEvents(fuzz_event_list(in, op % 24, events, list));
        } else if (op < 240) {
            const int32_t frames = int32_t(in.u8()) + (op & 1 ? 0 : int32_t(in.u8()) * 4);
            std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
            float* outputs[2] = {left.data(), right.data()};
            if (op & 2)
                synth.processAdd(nullptr, outputs, frames);
            else
                synth.processReplace(nullptr, outputs, frames);
            for (int32_t i = 0; i < frames; ++i)
                if (!std::isfinite(left[size_t(i)]) || !std::isfinite(right[size_t(i)])) std::abort();
        } else if (op < 248) {
            synth.setParameter(int32_t(in.u8() % 16), in.f32());
        } else if (op < 252) {
            synth.setProgram(int32_t(in.u8() % 18));
        } else if (op < 254) {
            synth.setBlockSize(int32_t(in.u8()) * 4);
        } else if (op == 254) {
            synth.suspend();
        } else {
            synth.setSampleRate(in.f32());
        }
    }
}
