#pragma once
// What the instrument tests hand an instrument and take from it: MIDI messages at frame
// offsets as an event list, stereo renders through processReplace, and renders compared
// sample by sample with a golden file of interleaved float32.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/kit/orb_plugin.h"

// The record of an instrument with stereo output and no inputs, as its library hands it out.
inline void expect_instrument_record(const OrbPluginRecord& r, int32_t uniqueId, int32_t programs,
                                     int32_t parameters) {
    EXPECT_EQ(r.uniqueId, uniqueId);
    EXPECT_EQ(r.inputCount, 0);
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.flags, instrument | canReplace | hasEditor);
    EXPECT_EQ(r.programCount, programs);
    EXPECT_EQ(r.parameterCount, parameters);
}

struct Midi {
    uint8_t status, data1, data2;
    int32_t delta;  // frames into the block
};

// An event list of the messages, valid while the object lives.
class MidiList {
public:
    explicit MidiList(const std::vector<Midi>& midi)
        : events_(midi.size()), bytes_(sizeof(OrbEventList) + midi.size() * sizeof(OrbMidiEvent*)) {
        list()->count = int32_t(midi.size());
        for (size_t i = 0; i < midi.size(); ++i) {
            events_[i] = OrbMidiEvent{1, 24, midi[i].delta, {}, {midi[i].status, midi[i].data1, midi[i].data2, 0}, 0};
            list()->events[i] = &events_[i];
        }
    }
    OrbEventList* list() { return reinterpret_cast<OrbEventList*>(bytes_.data()); }

private:
    std::vector<OrbMidiEvent> events_;
    std::vector<char> bytes_;
};

struct Stereo {
    std::vector<float> left, right;
};

// Renders `frames` through processReplace in calls of `call` frames into buffers that still
// hold earlier samples, appending to `out`.
inline void render_replace(OrbPlugin& plugin, Stereo& out, int32_t frames, int32_t call = 256) {
    for (int32_t done = 0; done < frames; done += call) {
        const int32_t n = std::min(call, frames - done);
        std::vector<float> l(size_t(n), 7.0f), r(size_t(n), 7.0f);
        float* outputs[2] = {l.data(), r.data()};
        plugin.processReplace(nullptr, outputs, n);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
}

// The samples of the render that differ bit for bit from the golden file (interleaved stereo
// float32), or -1 when the file is missing or of another length. With the environment
// variable `writeVariable` set the file is written from the render first.
inline int64_t golden_differences(const Stereo& out, const std::string& file, const char* writeVariable) {
    std::vector<float> interleaved;
    for (size_t i = 0; i < out.left.size(); ++i) {
        interleaved.push_back(out.left[i]);
        interleaved.push_back(out.right[i]);
    }
    if (std::getenv(writeVariable)) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(interleaved.data()), std::streamsize(interleaved.size() * 4));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<float> golden(interleaved.size() + 1);
    in.read(reinterpret_cast<char*>(golden.data()), std::streamsize(golden.size() * 4));
    if (size_t(in.gcount()) != interleaved.size() * 4) return -1;
    int64_t differing = 0;
    for (size_t i = 0; i < interleaved.size(); ++i) differing += std::memcmp(&golden[i], &interleaved[i], 4) != 0;
    return differing;
}
