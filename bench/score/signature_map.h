#pragma once
// The benchmarks' arrangement 0 with a tempo map that holds one signature at tick 0.

#include <cstdint>

#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace scorebench {

inline void one_signature_map(int16_t word)
{
    current_arrangement = 0;
    create_tempo_map(0);
    auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
    EventNode node{};
    node.next = &node;
    node.status = kMapSignature;
    node.value = word;
    place = node_to_map_record(&node, place);
    EventNode end{};
    node_to_map_record(&end, place);
}

}  // namespace scorebench
