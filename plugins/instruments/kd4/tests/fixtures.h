#pragma once
// What the drum machine's tests write to disk: a folder of their own under the system's
// temporary folder, AIFF and WAVE files built byte by byte, and kit texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/base/paths.h"
#include "plugins/instruments/kd4/drum_machine.h"

namespace kd4test {

using Bytes = std::vector<uint8_t>;

// A folder removed with its files when the test ends; named after the test and the process,
// in letters and digits only, as kit texts cannot spell '_' or '-'.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("kd4" + std::string(info->test_suite_name()) + info->name() + std::to_string(getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string host(const std::string& name) const { return (path_ / name).string(); }
    // The Windows path the readers are given.
    std::string windows(const std::string& name = "") const {
        return *plat::fs::host_to_windows(name.empty() ? path_.string() : host(name));
    }
    std::string write(const std::string& name, const Bytes& bytes) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(host(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
        return windows(name);
    }
    std::string writeText(const std::string& name, const std::string& text) const {
        return write(name, Bytes(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

inline void put(Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); }
inline void be(Bytes& b, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void le(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Samples as integers of `bits` bits, stored in the byte order of the format.
inline void samples(Bytes& b, const std::vector<int32_t>& s, int bits, bool bigEndian) {
    for (int32_t v : s) bigEndian ? be(b, uint32_t(v), bits / 8) : le(b, uint32_t(v), bits / 8);
}

// The 80-bit extended form of a whole rate (exponent and mantissa with the integer bit).
inline void extendedRate(Bytes& b, uint32_t rate) {
    int e = 31;
    while (!(rate & 0x80000000u) && rate) {
        rate <<= 1;
        --e;
    }
    be(b, rate ? uint32_t(16383 + e) : 0, 2);
    be(b, rate, 4);
    be(b, 0, 4);
}

struct AiffSpec {
    int channels = 1;
    int bits = 16;
    uint32_t rate = 44100;
    std::vector<int32_t> data;  // interleaved samples
    const char* form = "AIFF";
    bool ssndFirst = false;
    int64_t frames = -1;        // the COMM frame count; -1: from the data
};

inline Bytes aiff(const AiffSpec& s) {
    Bytes comm, ssnd, out;
    put(comm, "COMM");
    be(comm, 18, 4);
    be(comm, uint32_t(s.channels), 2);
    be(comm, uint32_t(s.frames >= 0 ? s.frames : int64_t(s.data.size()) / s.channels), 4);
    be(comm, uint32_t(s.bits), 2);
    extendedRate(comm, s.rate);
    Bytes sound;
    samples(sound, s.data, (s.bits + 7) / 8 * 8, true);
    put(ssnd, "SSND");
    be(ssnd, uint32_t(8 + sound.size()), 4);
    be(ssnd, 0, 4);  // offset
    be(ssnd, 0, 4);  // block size
    ssnd.insert(ssnd.end(), sound.begin(), sound.end());
    put(out, "FORM");
    be(out, uint32_t(4 + comm.size() + ssnd.size()), 4);
    put(out, s.form);
    const Bytes& a = s.ssndFirst ? ssnd : comm;
    const Bytes& c = s.ssndFirst ? comm : ssnd;
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

struct WaveSpec {
    int tag = 1;
    int channels = 1;
    int bits = 16;
    uint32_t rate = 44100;
    int align = -1;             // -1: channels x bytes
    std::vector<int32_t> data;
    Bytes extraChunk;           // a whole chunk put before "data"
    bool dataFirst = false;
};

inline Bytes wave(const WaveSpec& s) {
    Bytes fmt, data, out;
    const int align = s.align >= 0 ? s.align : s.channels * s.bits / 8;
    put(fmt, "fmt ");
    le(fmt, 16, 4);
    le(fmt, uint32_t(s.tag), 2);
    le(fmt, uint32_t(s.channels), 2);
    le(fmt, s.rate, 4);
    le(fmt, s.rate * uint32_t(align), 4);
    le(fmt, uint32_t(align), 2);
    le(fmt, uint32_t(s.bits), 2);
    Bytes sound;
    samples(sound, s.data, s.bits, false);
    put(data, "data");
    le(data, uint32_t(sound.size()), 4);
    data.insert(data.end(), sound.begin(), sound.end());
    Bytes body;
    if (s.dataFirst) {
        body.insert(body.end(), data.begin(), data.end());
        body.insert(body.end(), fmt.begin(), fmt.end());
    } else {
        body.insert(body.end(), fmt.begin(), fmt.end());
        body.insert(body.end(), s.extraChunk.begin(), s.extraChunk.end());
        body.insert(body.end(), data.begin(), data.end());
    }
    put(out, "RIFF");
    le(out, uint32_t(4 + body.size()), 4);
    put(out, "WAVE");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace kd4test


namespace kd4test {

// One zone record of a kit text; empty fields stay empty.
struct Record {
    std::string slot = "1", start = "0", length = "0", root = "36", name = "Kick", file = "s.wav";
    std::string velocityLow, velocityHigh, keyLow, keyHigh, left, right, group, limit;
    std::string text() const {
        std::string t;
        for (const std::string* f : {&slot, &start, &length, &root, &name, &file, &velocityLow, &velocityHigh, &keyLow,
                                     &keyHigh, &left, &right, &group, &limit})
            t += *f + ",";
        return t + "\n";
    }
};

inline std::string kitText(const std::vector<Record>& records, const std::string& folder = "samples") {
    std::string t = "orb samples,test kit,\n" + folder + ",none,\n";
    for (const Record& r : records) t += r.text();
    return t;
}

// A ramp of whole 16-bit values, so every frame tells where it came from.
inline std::vector<int32_t> ramp(int32_t frames, int32_t channels = 1) {
    std::vector<int32_t> s(size_t(frames * channels));
    for (size_t i = 0; i < s.size(); ++i) s[i] = int32_t(i % 20000) + 1;
    return s;
}

struct Stereo {
    std::vector<float> left, right;
};

// A drum machine whose library lies in a test folder, with MIDI and rendering helpers.
struct Drums {
    explicit Drums(const TempFolder& dir) { machine.setLibraryFile(dir.windows("KD-4.dll")); }
    void send(const std::vector<std::array<int32_t, 4>>& midi) {  // status, data1, data2, deltaFrames
        std::vector<OrbMidiEvent> events(midi.size());
        std::vector<char> list(sizeof(OrbEventList) + midi.size() * sizeof(OrbMidiEvent*));
        auto* l = reinterpret_cast<OrbEventList*>(list.data());
        l->count = int32_t(midi.size());
        for (size_t i = 0; i < midi.size(); ++i) {
            events[i] = OrbMidiEvent{1, 24, midi[i][3], {}, {uint8_t(midi[i][0]), uint8_t(midi[i][1]), uint8_t(midi[i][2]), 0}, 0};
            l->events[i] = &events[i];
        }
        machine.processEvents(l);
    }
    Stereo render(int32_t frames, int32_t call = 256) {
        Stereo out;
        for (int32_t done = 0; done < frames; done += call) {
            const int32_t n = std::min(call, frames - done);
            std::vector<float> l(size_t(n), 7.0f), r(size_t(n), 7.0f);
            float* outputs[2] = {l.data(), r.data()};
            machine.processReplace(nullptr, outputs, n);
            out.left.insert(out.left.end(), l.begin(), l.end());
            out.right.insert(out.right.end(), r.begin(), r.end());
        }
        return out;
    }
    int32_t voices() { return machine.getVoiceManager().getVoicesInUse(); }
    DrumMachine machine{nullptr};
};

}  // namespace kd4test
