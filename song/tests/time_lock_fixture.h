#pragma once
// Arrangement 0 current with two MIDI tracks and a tempo map that tests can replace.

#include "arrangement_fixture.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"
#include "song/time/time_lock.h"

class TimeLockTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        reset_song_time();
        master_track_switch = 1;
        ASSERT_EQ(create_arrangement(0), 1);
        ASSERT_EQ(select_arrangement(0), 1);
        add_track(0, kTrackClassMidi, "M0");
        add_track(0, kTrackClassMidi, "M1");
        set_tempo(120000);
    }
    void TearDown() override
    {
        reset_song_time();
        ArrangementTest::TearDown();
    }
    // Arrangement 0's map becomes one tempo and 4/4 from 0.
    static void set_tempo(int32_t tempo)
    {
        if (arrangement_table.tempo_maps[0] != nullptr) free_tempo_map(0);
        ASSERT_EQ(create_tempo_map(0), 1);
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        EventNode node{};
        node.next = &node;
        node.status = kMapTempo;
        set_node_tempo(node, tempo);
        place = node_to_map_record(&node, place);
        EventNode sig{};
        sig.next = &sig;
        sig.status = kMapSignature;
        sig.value = kDefaultSignature;
        place = node_to_map_record(&sig, place);
        EventNode tail{};
        node_to_map_record(&tail, place);
    }
    // Event records of a stream with the record that follows each (the time record of a
    // locked part), as (position, status, follower's first byte).
    static std::vector<std::vector<int32_t>> records_of(PackedEvent* data)
    {
        std::vector<std::vector<int32_t>> out;
        for (PackedEvent* r = data; r != nullptr && !is_end_record(*r); r = packed_next(r))
            out.push_back({is_continuation(*r) ? -1 : packed_position(*r), r->data1, r->status});
        return out;
    }
    static PackedEvent* nth_event(PackedEvent* data, int n)
    {
        for (PackedEvent* r = data; r != nullptr && !is_end_record(*r); r = packed_next(r))
            if (!is_continuation(*r) && n-- == 0) return r;
        return nullptr;
    }
    // A note event with its note record (release velocity 0, the given tick length).
    static PackedEvent* note_data(std::vector<std::pair<int32_t, int32_t>> notes, uint8_t pitch = 60)
    {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (auto [position, length] : notes) {
            PackedEvent e{};
            e.data1 = pitch;
            set_packed_position(e, position);
            e.status = 0x90;
            e.data2 = 100;
            at = put_packed(at, e);
            PackedEvent n{};
            n.data1 = kContinuationMark;
            n.position[1] = static_cast<uint8_t>(length);
            n.position[2] = static_cast<uint8_t>(length >> 8);
            at = put_packed(at, n);
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        return first;
    }
    // A part of notes on the track.
    static TrackRecord* note_part(int16_t track, int32_t start, std::vector<std::pair<int32_t, int32_t>> notes)
    {
        TrackRecord* p = add_part(0, track, start, 1536, {});
        free_packed_data(block_of_payload(p->data));
        p->data = note_data(std::move(notes));
        scan_part_end(p, false);
        return p;
    }
    static int32_t note_length(PackedEvent* event)
    {
        PackedEvent* r = packed_next(event);
        while (r != nullptr && is_continuation(*r) && r->data1 == kContinuationMark && packed_next(r) != nullptr &&
               is_continuation(*packed_next(r)))
            r = packed_next(r); // past the time record of a locked part
        return r->position[1] | (r->position[2] << 8);
    }
};
