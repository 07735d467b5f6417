#pragma once
// The song model's side of the tempo maps: the default map a new arrangement starts with,
// making and freeing an arrangement's map, the records of the tempo-track editor's list and
// the map records made from them, and position_to_bar, which finds the bar that holds a
// position through the arrangement's signatures.
//
// Tempo-track list nodes: status is the record kind (1 tempo, 2 signature), data1 and flags
// are 0; a tempo node keeps its 24-bit tempo in the 32 bits of value (low half) and aux (high
// half), a signature node its 16-bit value (numerator x 256 + denominator) in value.

#include <cstdint>
#include "song/model/records.h"
#include "song/time/tempo_map.h"

constexpr int kDefaultMapBytes = 36;
// Answer of position_to_bar for an arrangement number out of range.
constexpr int32_t kNoArrangementBar = 1028;

// The 36 bytes copied into the first block of a new map: 120 bpm and 4/4 at position 0,
// the end record, zero bytes.
extern const uint8_t kDefaultTempoMap[kDefaultMapBytes];
// The default-song loader's template for new maps; null puts the built-in default back.
void set_tempo_map_template(const uint8_t* bytes);

// Takes a block of purpose 7 as the arrangement's map with the default map in it; 0 when
// no block was had (out_of_memory is then set) or the arrangement number is out of range.
int16_t create_tempo_map(int16_t arrangement);
// Clears and frees every block of the map; 0 when the arrangement has none. The table entry
// is left for the caller to clear.
int16_t free_tempo_map(int16_t arrangement);

// Writes a 32-bit value over bytes 4..7 and puts the kind byte back: bytes 4..6 take the low
// 24 bits.
void set_tempo_value(TempoMapRecord* record, int32_t value);
// The tempo of a tempo-track list node.
int32_t node_tempo(const EventNode& node);
void set_node_tempo(EventNode& node, int32_t tempo);

void map_record_to_node(const TempoMapRecord* record, EventNode* node);
// Writes the map record of a list node at place while a map is built; the next place (a new
// block is chained where the place reaches a block's link). Tempo and signature nodes and the
// list's tail sentinel (which writes the end record) move the place on; other nodes leave
// it, so the next record overwrites theirs.
TempoMapRecord* node_to_map_record(const EventNode* node, TempoMapRecord* place);

// The following record over a link; the end record answers itself, and a chain that ends
// without an end record answers null.
const TempoMapRecord* next_record(const TempoMapRecord* record);
// The first signature or tempo record of an arrangement's map; null when there is none.
const TempoMapRecord* first_signature_of(int16_t arrangement);
const TempoMapRecord* first_tempo_of(int16_t arrangement);

// The position of the start of the bar that holds position; numerator, denominator and the
// 0-based bar number (16-bit) of it go to the outputs (each may be null). A negative (or
// otherwise unknown) arrangement answers kNoArrangementBar and leaves the outputs alone; an arrangement without
// a map counts in 4/4.
int32_t position_to_bar(int16_t arrangement, int32_t position, int16_t* numerator, int16_t* denominator,
                        int16_t* bar);
