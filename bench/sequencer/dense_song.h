#pragma once
// A dense song for the sequencer benchmarks: one MIDI track and one part of evenly spaced notes
// per track, chained between the song's head and tail sentinels as the song model keeps them.

#include <cstdint>
#include <vector>

#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/records.h"

// `count` notes of `length` ticks, note i at i * ticks_per_second / per_second (ticks), keys
// cycling through four octaves from 36, on the track's channel (track & 15).
inline PackedEvent* pack_dense_track(int track, int count, int32_t ticks_per_second, int per_second, int32_t length)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (int i = 0; i < count; ++i) {
        PackedEvent r{};
        r.data1 = static_cast<uint8_t>(36 + (i + track) % 48);
        set_packed_position(r, static_cast<int32_t>(int64_t{i} * ticks_per_second / per_second));
        r.status = static_cast<uint8_t>(0x90 | (track & 15));
        r.data2 = 100;
        at = put_packed(at, r);
        PackedEvent c{};
        c.data1 = kContinuationMark;
        c.position[1] = static_cast<uint8_t>(length);
        at = put_packed(at, c);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    return first;
}

struct DenseSong {
    TrackRecord head{}, tail{};
    std::vector<TrackRecord> tracks, parts;

    // Track t plays on channel channel_of(t) of port port_of(t); its part starts at 0, lasts
    // part_length ticks and holds pack(t).
    template <typename Channel, typename Port, typename Pack>
    DenseSong(int count, int32_t part_length, Channel channel_of, Port port_of, Pack pack)
    {
        head.start = kHeadSentinelStart;
        tail.start = kTailSentinelStart;
        tail.track_number = -1;
        tracks.resize(count);
        parts.resize(count);
        std::vector<TrackRecord*> chain;
        for (int t = 0; t < count; ++t) {
            TrackRecord& r = tracks[t];
            r.track_number = static_cast<int16_t>(t);
            r.track_class = kTrackClassMidi;
            r.edit_slot = kNoEditSlot;
            r.channel = static_cast<int8_t>(channel_of(t));
            r.port = static_cast<uint8_t>(port_of(t));
            chain.push_back(&r);
        }
        for (int t = 0; t < count; ++t) {
            TrackRecord& p = parts[t];
            p = tracks[t];
            p.part_back = &tracks[t];
            p.start = 0;
            p.length = part_length;
            p.data = pack(t);
            chain.push_back(&p);
        }
        TrackRecord* prev = &head;
        for (TrackRecord* r : chain) {
            prev->next = r;
            r->prev = prev;
            prev = r;
        }
        prev->next = &tail;
        tail.prev = prev;
    }
};
