/*
 * Builds the bytes of a loop-track file in memory from a tempo, a sample rate, encoded notes and
 * sample objects. Tests fill the fields and call note(), which appends its encoded event to notes
 * at once; bytes() then lays everything out without changing the fields, so one object can give
 * several variants. count_override, cut and data_tag turn the output into odd or shortened forms.
 */
#pragma once
// Loop-track files made for tests: a header with the tempo, a note list at 480 ticks per beat
// and sample objects, laid out as the reader expects them.

#include <cstdint>
#include <cstring>
#include <vector>

struct LoopTrackFile {
    struct Sample {
        uint8_t low = 0, high = 127, mode = 0;
        std::vector<int16_t> data;
        bool data_tag = true; // "data" and a length, else the length in the object's header
    };
    double tempo = 120;
    int32_t rate = 44100;
    uint32_t kept[2] = {0x00010002, 0x00030004};
    std::vector<uint8_t> notes;
    std::vector<Sample> samples;
    int32_t count_override = -1; // a sample count other than the samples given
    size_t cut = 0;              // bytes taken off the end

    // Writes time in groups of seven bits, highest first, each but the last with bit 7 set: 480
    // becomes 0x83 0x60. Five groups are enough for 32 bits.
    void note(uint32_t time, uint8_t status, uint8_t key, uint8_t velocity = 100)
    {
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = static_cast<uint8_t>(time & 0x7F);
            time >>= 7;
        } while (time != 0);
        while (n-- > 0) notes.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
        notes.insert(notes.end(), {status, key, velocity});
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(100 + 127, 0);
        put16(b, 0, 8);
        std::memcpy(b.data() + 8, &tempo, 8);
        put32(b, 32, kept[0]);
        put32(b, 36, kept[1]);
        put32(b, 86, 100);
        // The stated length is 4 more than the note bytes, which start at offset 227.
        put32(b, 100 + 113, static_cast<uint32_t>(notes.size() + 4));
        b.insert(b.end(), notes.begin(), notes.end());
        b.resize(b.size() + 16, 0);
        const size_t name = b.size() + 8;
        b.resize(name + 7, 0);
        put16(b, name - 8, static_cast<uint16_t>(count_override >= 0 ? count_override : static_cast<int32_t>(samples.size())));
        std::memcpy(b.data() + name, "CSample", 7);
        size_t ref = name + 7;
        const uint32_t extra = samples.size() == 1 ? 8 : 0; // one sample is stated 8 bytes longer
        for (size_t i = 0; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            if (i > 0) {
                // Each object after the first follows a two-byte 0x8001, and ref moves behind it;
                // the first follows the class name directly.
                b.resize(b.size() + 2);
                put16(b, b.size() - 2, 0x8001);
                ref = b.size();
            }
            b.resize(ref + 490, 0);
            if (i == 0) put32(b, name + 11, static_cast<uint32_t>(rate));
            b[ref + 15] = s.low;
            b[ref + 16] = s.high;
            b[ref + 19] = s.mode;
            const auto bytes = static_cast<uint32_t>(2 * s.data.size());
            size_t start;
            if (s.data_tag) {
                std::memcpy(b.data() + ref + 482, "data", 4);
                put32(b, ref + 486, bytes + extra);
                start = ref + 490;
            } else {
                // Without the tag the data starts 4 bytes earlier and the stated length is 4
                // lower: 100 values give 196, or 204 when theirs is the only sample.
                put32(b, ref + 206, bytes - 4 + extra);
                start = ref + 486;
            }
            b.resize(start + bytes);
            std::memcpy(b.data() + start, s.data.data(), bytes);
        }
        // cut must not exceed the size built so far, since the subtraction is unsigned.
        b.resize(b.size() - cut);
        return b;
    }

    static void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
    {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        put16(b, at, static_cast<uint16_t>(v));
        put16(b, at + 2, static_cast<uint16_t>(v >> 16));
    }
};
