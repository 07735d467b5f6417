#pragma once
// A small writer of Standard MIDI Files for the import's tests, fuzz seeds, oracle files and
// benchmark: chunks, delta times, running status, meta and system exclusive events, and a
// generator of varied whole files from a seed.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class MidiFileWriter {
public:
    // The header; the track count is patched as tracks are ended.
    MidiFileWriter(int format, int division)
    {
        bytes_ = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0, 0,
                  static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
    }
    void begin_track()
    {
        const uint8_t tag[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
        track_start_ = bytes_.size();
        bytes_.insert(bytes_.end(), tag, tag + 8);
        running_ = 0;
    }
    // Ends the track with an end-of-track event (unless told not to) and patches its length.
    void end_track(uint32_t delta = 0, bool end_event = true)
    {
        if (end_event) meta(delta, 0x2F, {});
        const auto length = static_cast<uint32_t>(bytes_.size() - track_start_ - 8);
        for (int i = 0; i < 4; ++i) bytes_[track_start_ + 4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        const int tracks = (bytes_[10] << 8 | bytes_[11]) + 1;
        bytes_[10] = static_cast<uint8_t>(tracks >> 8);
        bytes_[11] = static_cast<uint8_t>(tracks);
    }
    void varlen(uint32_t v)
    {
        uint8_t tmp[5];
        int n = 0;
        do {
            tmp[n++] = static_cast<uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 1) bytes_.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
        bytes_.push_back(tmp[0]);
    }
    // A channel message; with running status its status byte is left out when it repeats.
    void channel(uint32_t delta, uint8_t status, uint8_t data1, int data2 = -1, bool running = false)
    {
        varlen(delta);
        if (!running || status != running_) bytes_.push_back(status);
        running_ = status;
        bytes_.push_back(data1);
        if (data2 >= 0) bytes_.push_back(static_cast<uint8_t>(data2));
    }
    void meta(uint32_t delta, uint8_t type, const std::vector<uint8_t>& data)
    {
        varlen(delta);
        bytes_.push_back(0xFF);
        bytes_.push_back(type);
        varlen(static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        running_ = 0;
    }
    void text(uint32_t delta, uint8_t type, const std::string& s) { meta(delta, type, {s.begin(), s.end()}); }
    void tempo(uint32_t delta, uint32_t us_per_quarter)
    {
        meta(delta, 0x51, {static_cast<uint8_t>(us_per_quarter >> 16), static_cast<uint8_t>(us_per_quarter >> 8),
                           static_cast<uint8_t>(us_per_quarter)});
    }
    void signature(uint32_t delta, uint8_t numerator, uint8_t power) { meta(delta, 0x58, {numerator, power, 24, 8}); }
    // F0 or F7 with its length and data (the caller includes a closing 0xF7 where wanted).
    void sysex(uint32_t delta, uint8_t kind, const std::vector<uint8_t>& data)
    {
        varlen(delta);
        bytes_.push_back(kind);
        varlen(static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        running_ = 0;
    }
    void raw(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t track_start_ = 0;
    uint8_t running_ = 0;
};

// What a generated file holds.
struct MidiFileRecipe {
    int format = 1;
    int division = 96;
    int tracks = 3;             // channel tracks (format 1 adds a tempo track in front)
    int events_per_track = 200;
    int tempo_changes = 4;
    bool running_status = true;
    bool sysex = true;
    bool same_key_overlaps = false;  // new notes often repeat a key that still sounds
    int unended_notes = 0;           // the last notes sounding at the end get no note-off
    bool long_notes = false;         // each track also holds a note longer than 0xFFFF song ticks
};

// A varied file from the recipe and a seed: notes with note-offs of both kinds, controllers,
// programs, pitch bends, pressure, texts, system exclusive, tempo and signature changes; as
// the recipe asks, overlapping notes of one key, notes never ended and notes too long for
// a part's 16-bit lengths.
inline std::vector<uint8_t> generate_midi_file(const MidiFileRecipe& r, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MidiFileWriter w(r.format, r.division);
    const uint32_t spacing = static_cast<uint32_t>(std::max(1, r.division / 4));
    // Tempo changes every three spacings; signature changes land on a bar line of the
    // signature before them (denominators of 8 only where a bar of eighths has whole ticks).
    auto tempo_events = [&](MidiFileWriter& t) {
        t.text(0, 0x03, "Tempo");
        t.signature(0, 4, 2);
        t.tempo(0, 500000);
        uint32_t now = 0, bar_start = 0, bar_length = static_cast<uint32_t>(r.division) * 4;
        for (int k = 0; k < r.tempo_changes; ++k) {
            t.tempo(spacing * 3, static_cast<uint32_t>(pick(250000, 1900000)));
            now += spacing * 3;
            if (k % 3 != 2) continue;
            const uint32_t next = bar_start + (now - bar_start + bar_length - 1) / bar_length * bar_length;
            const auto numerator = static_cast<uint8_t>(pick(2, 7));
            const auto power = static_cast<uint8_t>(r.division % 2 == 0 ? pick(2, 3) : 2);
            t.signature(next - now, numerator, power);
            now = bar_start = next;
            bar_length = static_cast<uint32_t>(r.division) * 4 * numerator >> power;
        }
    };
    if (r.format == 1) {
        w.begin_track();
        tempo_events(w);
        w.end_track(spacing);
    }
    const int tracks = r.format == 0 ? 1 : r.tracks;
    for (int t = 0; t < tracks; ++t) {
        w.begin_track();
        if (r.format == 0) tempo_events(w);
        w.text(0, 0x03, "Track " + std::to_string(t + 1));
        std::vector<std::pair<uint8_t, uint8_t>> on;  // sounding (channel, note)
        for (int i = 0; i < r.events_per_track; ++i) {
            const uint8_t ch = static_cast<uint8_t>(r.format == 0 ? pick(0, 3) : (t % 16));
            const uint32_t delta = static_cast<uint32_t>(pick(0, 2) == 0 ? 0 : pick(1, static_cast<int>(spacing) * 2));
            const int kind = pick(0, 99);
            const bool rs = r.running_status;
            if (kind < 50) {
                if (!on.empty() && pick(0, 1) == 0) {
                    const auto [c, n] = on.front();
                    on.erase(on.begin());
                    if (pick(0, 1) == 0)
                        w.channel(delta, static_cast<uint8_t>(0x80 | c), n, pick(0, 127), rs);
                    else
                        w.channel(delta, static_cast<uint8_t>(0x90 | c), n, 0, rs);
                } else if (r.same_key_overlaps && !on.empty() && pick(0, 2) == 0) {
                    const auto [c, n] = on.back();
                    w.channel(delta, static_cast<uint8_t>(0x90 | c), n, pick(1, 127), rs);
                    on.emplace_back(c, n);
                } else {
                    const auto n = static_cast<uint8_t>(pick(24, 100));
                    w.channel(delta, static_cast<uint8_t>(0x90 | ch), n, pick(1, 127), rs);
                    on.emplace_back(ch, n);
                }
            } else if (kind < 65) {
                w.channel(delta, static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(pick(0, 1) ? pick(0, 120) : 7),
                          pick(0, 127), rs);
            } else if (kind < 72) {
                w.channel(delta, static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(pick(0, 127)), -1, rs);
            } else if (kind < 85) {
                w.channel(delta, static_cast<uint8_t>(0xE0 | ch), static_cast<uint8_t>(pick(0, 127)), pick(0, 127), rs);
            } else if (kind < 89) {
                w.channel(delta, static_cast<uint8_t>(0xD0 | ch), static_cast<uint8_t>(pick(0, 127)), -1, rs);
            } else if (kind < 93) {
                w.channel(delta, static_cast<uint8_t>(0xA0 | ch), static_cast<uint8_t>(pick(0, 127)), pick(0, 127), rs);
            } else if (kind < 97 && r.sysex) {
                std::vector<uint8_t> data;
                for (int k = pick(1, 12); k > 0; --k) data.push_back(static_cast<uint8_t>(pick(0, 127)));
                data.push_back(0xF7);
                w.sysex(delta, 0xF0, data);
            } else {
                w.text(delta, pick(0, 1) ? 0x01 : 0x05, "text " + std::to_string(i));
            }
        }
        if (r.long_notes) {
            // 200 quarters are 76800 song ticks
            const auto c = static_cast<uint8_t>(r.format == 0 ? 0 : t % 16);
            w.channel(spacing, static_cast<uint8_t>(0x90 | c), 101, 80, false);
            w.channel(static_cast<uint32_t>(r.division) * 200, static_cast<uint8_t>(0x80 | c), 101, 10, false);
        }
        const size_t ended = on.size() - std::min<size_t>(on.size(), static_cast<size_t>(std::max(r.unended_notes, 0)));
        for (size_t k = 0; k < ended; ++k)
            w.channel(spacing, static_cast<uint8_t>(0x80 | on[k].first), on[k].second, 64, false);
        w.end_track(spacing);
    }
    return w.bytes();
}
