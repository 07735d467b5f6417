/*
 * Parsing runs in two passes. The first walks the chunks with a bounded reader, gathering channel
 * messages by absolute tick and tempo changes from all tracks into one map; the second sorts the
 * messages and turns ticks into seconds. The split is needed because a tempo change in one track
 * also governs the others, so no time is known until the last track is read.
 */
#include "tools/plugdump/midi_file.h"

#include <algorithm>
#include <map>

namespace {

// A failed read clears ok for good and yields zeros, so callers may make several reads and test ok
// once afterwards.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    uint32_t byte() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    uint32_t big(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | byte();
        return v;
    }
    // Seven bits per byte, high bit set while more follow: 0x81 0x48 gives 1 * 128 + 72 = 200. A
    // fourth byte that still has the high bit set fails the read.
    uint32_t varlen() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t b = byte();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return v;
    }
    void skip(uint32_t n) {
        if (uint32_t(end - p) < n) {
            ok = false;
            p = end;
        } else {
            p += n;
        }
    }
};

struct TickEvent {
    uint64_t tick;
    uint32_t order;
    uint8_t bytes[3];
};

}  // namespace

bool read_midi_file(const std::vector<uint8_t>& file, std::vector<TimedMidi>* events, std::string* reason) {
    Reader r{file.data(), file.data() + file.size()};
    if (r.big(4) != 0x4D546864 || r.big(4) < 6) return *reason = "not a MIDI file", false;
    const uint32_t format = r.big(2);
    const uint32_t tracks = r.big(2);
    const uint32_t division = r.big(2);
    if (!r.ok) return *reason = "the header is cut short", false;
    if (format > 1) return *reason = "only formats 0 and 1 are read", false;
    if (division == 0 || (division & 0x8000)) return *reason = "only a division in ticks per quarter is read", false;
    // The ok test above guarantees that bytes 4 to 7 exist. A header longer than 6 is stepped
    // over, and the 64-bit sum cannot wrap.
    const uint64_t headerEnd = 8 + ((uint64_t(file[4]) << 24) | (file[5] << 16) | (file[6] << 8) | file[7]);
    if (headerEnd > file.size()) return *reason = "the header is cut short", false;
    r.p = file.data() + headerEnd;

    std::vector<TickEvent> all;
    std::map<uint64_t, uint32_t> tempos = {{0, 500000}};  // microseconds per quarter
    uint32_t order = 0;
    for (uint32_t t = 0; t < tracks && r.p < r.end; ++t) {
        const uint32_t tag = r.big(4);
        const uint32_t length = r.big(4);
        if (!r.ok || uint32_t(r.end - r.p) < length) return *reason = "a track is cut short", false;
        Reader track{r.p, r.p + length};
        r.p += length;
        if (tag != 0x4D54726B) continue;
        uint64_t tick = 0;
        uint8_t status = 0;
        while (track.ok && track.p < track.end) {
            tick += track.varlen();
            uint32_t b = track.byte();
            if (b == 0xFF) {
                const uint32_t type = track.byte();
                const uint32_t size = track.varlen();
                if (type == 0x51 && size == 3) {
                    const uint32_t tempo = track.big(3);
                    // A tempo at tick 0 replaces the default entry; zero is ignored.
                    if (tempo > 0) tempos[tick] = tempo;
                } else {
                    track.skip(size);
                }
                if (type == 0x2F) break;
                continue;
            }
            if (b == 0xF0 || b == 0xF7) {
                track.skip(track.varlen());
                continue;
            }
            if (b & 0x80) {
                status = uint8_t(b);
                // With a new status, b moves on to the first data byte; under running status b
                // already is that byte.
                b = track.byte();
            } else if (!status) {
                return *reason = "a running status with no status before it", false;
            }
            TickEvent e{tick, order++, {status, uint8_t(b & 0x7F), 0}};
            const uint32_t kind = status & 0xF0;
            if (kind != 0xC0 && kind != 0xD0) e.bytes[2] = uint8_t(track.byte() & 0x7F);
            if (track.ok) all.push_back(e);
        }
        if (!track.ok) return *reason = "a track event runs past its chunk", false;
    }
    // Stability keeps messages of equal tick in the order they were read.
    std::stable_sort(all.begin(), all.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    // The caller's list stays untouched when the file is refused.
    events->clear();
    for (const TickEvent& e : all) {
        double seconds = 0.0;
        uint64_t from = 0;
        uint32_t tempo = 500000;
        // Sums the stretches of constant tempo before the event. At division 480, with 500000
        // changing to 250000 at tick 480, tick 960 lies at 0.5 + 0.25 = 0.75 s.
        for (const auto& [at, value] : tempos) {
            if (at >= e.tick) break;
            seconds += double(at - from) * tempo / (1e6 * division);
            from = at;
            tempo = value;
        }
        seconds += double(e.tick - from) * tempo / (1e6 * division);
        events->push_back({seconds, {e.bytes[0], e.bytes[1], e.bytes[2]}});
    }
    return true;
}
