// The signature setter over any tempo map: the map (repaired as a read one is) takes a
// signature at any position, stays in position order with its end record, holds the new
// signature there, and keeps every record it had.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "score/time_signatures.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

uint32_t take(const uint8_t*& data, size_t& size, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes && size > 0; ++i, --size)
        v |= uint32_t(*data++) << (8 * i);
    return v;
}

int count_records()
{
    int n = 0;
    for (const TempoMapRecord* r = current_tempo_map(); r != nullptr && !is_end_record(r); r = next_map_record(r, kMapAnyKind))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    init_block_manager();
    current_arrangement = 0;
    if (create_tempo_map(0) != 1) {
        free_song_memory();
        return 0;
    }
    const int32_t position = int32_t(take(data, size, 4) & 0x7FFFFFF);
    const int32_t numerator = int32_t(take(data, size, 1));
    const int32_t denominator = int32_t(take(data, size, 1));
    auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
    EventNode tempo{};
    tempo.next = &tempo;
    tempo.status = kMapTempo;
    set_node_tempo(tempo, kDefaultTempo);
    place = node_to_map_record(&tempo, place);
    for (int i = 0; i < 200 && size >= 7; ++i) {
        EventNode node{};
        node.next = &node;
        node.position = int32_t(take(data, size, 4) & 0x7FFFFFF);
        node.status = (take(data, size, 1) & 1) != 0 ? kMapTempo : kMapSignature;
        node.value = int16_t(take(data, size, 2));
        place = node_to_map_record(&node, place);
    }
    EventNode end{};
    node_to_map_record(&end, place);
    repair_tempo_map(reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]));
    const int before = count_records();

    const int16_t answer = set_signature(position, numerator, denominator);
    const bool valid = numerator >= 1 && numerator <= 255 && denominator >= 1 && denominator <= 127;
    const int after = count_records();
    if (valid && answer > 0 && after != before && after != before + 1)
        std::abort();
    // a record whose low 16 bits would be all ones (a block link) stands one tick earlier
    const int32_t stored = (position & 0xFFFF) == 0xFFFF ? (position & ~1) : position;
    int32_t last = -1;
    bool found = !valid || answer <= 0;
    for (const TempoMapRecord* r = current_tempo_map(); r != nullptr && !is_end_record(r); r = next_map_record(r, kMapAnyKind)) {
        if (r->position < last)
            std::abort();
        last = r->position;
        found = found || (r->kind == kMapSignature && r->position == stored &&
                          signature_value(r) == int16_t(denominator + numerator * 256));
    }
    if (!found)
        std::abort();
    arrangement_table.tempo_maps[0] = nullptr;
    free_song_memory();
    return 0;
}
