#pragma once
// Tempo maps for tests: arrangement 0 is current, its map built from a list of records
// through the map builder, and the time record at its defaults (24 frames per second,
// K 300000, 120 bpm).

#include <initializer_list>
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"
#include "song_fixture.h"

struct MapEntry {
    int32_t position;  // ticks
    uint8_t kind;      // kMapTempo or kMapSignature
    int32_t value;     // bpm x 1000, or numerator x 256 + denominator
};

class TempoMapTest : public SongTest {
protected:
    void SetUp() override
    {
        SongTest::SetUp();
        reset_song_time();
        master_track_switch = 1;
        current_arrangement = 0;
    }
    void TearDown() override
    {
        arrangement_table.tempo_maps[0] = nullptr;
        current_arrangement = -1;
        reset_song_time();
        SongTest::TearDown();
    }
    // Replaces arrangement 0's map with the records and the end record.
    void build(std::initializer_list<MapEntry> entries)
    {
        buildFrom(entries.begin(), entries.end());
    }
    template <class It>
    void buildFrom(It first, It last)
    {
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        ASSERT_EQ(create_tempo_map(0), 1);
        auto* place = map();
        for (It e = first; e != last; ++e) {
            EventNode node{};
            node.next = &node;  // any node but the tail sentinel
            node.position = e->position;
            node.status = e->kind;
            if (e->kind == kMapTempo)
                set_node_tempo(node, e->value);
            else
                node.value = int16_t(e->value);
            place = node_to_map_record(&node, place);
        }
        EventNode tail{};
        node_to_map_record(&tail, place);
    }
    static TempoMapRecord* map() { return reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]); }
};
