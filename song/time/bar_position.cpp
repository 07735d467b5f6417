/*
 * Creates, edits and reads an arrangement's tempo map, a block chain of 8-byte tempo and signature
 * records that arrangement_table points to. A new map is a copy of the template if one is set,
 * else of the built-in default. map_record_to_node fills list nodes from records; the way back
 * calls node_to_map_record for one node after another, passing the returned place on to the next
 * call. Bar lookups find the map's first signature and leave the counting to locate_bar.
 */
#include "song/time/bar_position.h"

#include <cstring>
#include "song/model/event_block.h"

// Numbers are stored lowest byte first: C0 D4 01 is 0x01D4C0 = 120000. In a signature the
// denominator comes before the numerator.
const uint8_t kDefaultTempoMap[kDefaultMapBytes] = {
    0, 0, 0, 0, 0xC0, 0xD4, 0x01, kMapTempo,       // position 0, tempo 120000
    0, 0, 0, 0, 0x04, 0x04, 0, kMapSignature,      // position 0, 4/4
    0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0,            // the end record
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(kDefaultTempo == 0x01D4C0);

namespace {

uint8_t map_template[kDefaultMapBytes];
bool template_set = false;

const TempoMapRecord* map_of(int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kArrangements)
        return nullptr;
    return reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]);
}

}  // namespace

void set_tempo_map_template(const uint8_t* bytes)
{
    // Null only clears the flag; the bytes left in map_template stay unused until another template
    // is set.
    template_set = bytes != nullptr;
    if (template_set)
        std::memcpy(map_template, bytes, kDefaultMapBytes);
}

int16_t create_tempo_map(int16_t arrangement)
{
    if (arrangement < 0 || arrangement >= kArrangements)
        return 0;
    EventBlock* block = alloc_event_blocks(kPurposeTempoMap);
    if (block == &dummy_block)
        return 0;
    std::memcpy(block->payload, template_set ? map_template : kDefaultTempoMap, kDefaultMapBytes);
    arrangement_table.tempo_maps[arrangement] = block->payload;
    return 1;
}

int16_t free_tempo_map(int16_t arrangement)
{
    const TempoMapRecord* map = map_of(arrangement);
    if (map == nullptr)
        return 0;
    free_block_chain(block_of_payload(const_cast<TempoMapRecord*>(map)));
    return 1;
}

void set_tempo_value(TempoMapRecord* record, int32_t value)
{
    // The four-byte copy also covers the kind: 120000 writes C0 D4 01 00, and the 00 has to give
    // way to the saved byte.
    const uint8_t kind = record->kind;
    std::memcpy(record->value, &value, sizeof value);  // over bytes 4..7
    record->kind = kind;
}

// Both halves go through uint16_t, so that a negative low half is not sign-extended into the high
// one: 120000 is held as value -11072 and aux 1.
int32_t node_tempo(const EventNode& node) { return int32_t(uint16_t(node.value) | (uint32_t(uint16_t(node.aux)) << 16)); }

void set_node_tempo(EventNode& node, int32_t tempo)
{
    node.value = int16_t(tempo & 0xFFFF);
    node.aux = int16_t(uint32_t(tempo) >> 16);
}

void map_record_to_node(const TempoMapRecord* record, EventNode* node)
{
    node->position = record->position;
    node->status = record->kind;
    node->data1 = 0;
    node->flags = 0;
    if (record->kind == kMapTempo)
        set_node_tempo(*node, tempo_value(record));
    else
        node->value = signature_value(record);
}

TempoMapRecord* node_to_map_record(const EventNode* node, TempoMapRecord* place)
{
    // The node without a next becomes the end record, whatever position and status it holds.
    const bool tail = node->next == nullptr;
    int32_t position = tail ? kMapEndPosition : node->position;
    // one tick earlier, or the record would read as a block link
    if (position != kMapEndPosition && (position & 0xFFFF) == 0xFFFF)
        position &= ~1;
    place->position = position;
    place->kind = tail ? 0 : node->status;
    if (tail) {
        std::memset(place->value, 0, sizeof place->value);
    } else if (node->status == kMapTempo) {
        set_tempo_value(place, node_tempo(*node));
    } else {
        const uint16_t value = uint16_t(node->value);
        place->value[0] = uint8_t(value);
        place->value[1] = uint8_t(value >> 8);
    }
    if (!tail && node->status != kMapTempo && node->status != kMapSignature)
        return place;
    ++place;
    if (is_link_record(place)) {
        // the place is the block's link slot: chain a new block and go on at its first record
        EventBlock* next = next_event_block(block_of_link(place));
        // Only the payload is cleared; the link slot behind it keeps its bytes, by which
        // is_link_record finds the block's end.
        std::memset(next->payload, 0, kPayloadBytes);
        place = reinterpret_cast<TempoMapRecord*>(next->payload);
    }
    return place;
}

const TempoMapRecord* next_record(const TempoMapRecord* record)
{
    if (record == nullptr || is_end_record(record))
        return record;
    const TempoMapRecord* next = record + 1;
    return is_link_record(next) ? follow_link(next) : next;
}

const TempoMapRecord* first_signature_of(int16_t arrangement) { return first_signature_record(map_of(arrangement)); }

const TempoMapRecord* first_tempo_of(int16_t arrangement) { return first_map_record(map_of(arrangement), kMapTempo); }

int32_t position_to_bar(int16_t arrangement, int32_t position, int16_t* numerator, int16_t* denominator,
                        int16_t* bar)
{
    if (arrangement < 0 || arrangement >= kArrangements)
        return kNoArrangementBar;
    const TempoMapRecord* signature = nullptr;
    int32_t count = 0;
    // Without a map the signature comes back null, which gives 4/4 below; count is cut to 16 bits
    // for the caller.
    const int32_t start = locate_bar(first_signature_of(arrangement), position, &signature, &count);
    if (numerator != nullptr)
        *numerator = signature != nullptr ? signature->value[1] : 4;
    if (denominator != nullptr)
        *denominator = signature != nullptr ? signature->value[0] : 4;
    if (bar != nullptr)
        *bar = int16_t(count);
    return start;
}
