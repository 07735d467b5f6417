#pragma once
// Part packing: event lists of the edit slots packed into a part's chain of 6-byte records
// and back, the long-data chains of system exclusive messages and texts, and the small
// operations on packed streams (search, copy, shift, merge, filter, replace a range, the
// scan that fixes a part's end).
//
// Reading rules shared by every walk: byte 0 = 0xFF links to the next block (packed_next
// follows it); byte 0 with bit 7 set is a continuation of the event record before it; the
// end record is an event record at 0xFFFFFF. Packed data may come from a damaged file, so
// every walk also ends where the stream ends (a missing end record) and every long-data
// copy ends at the first record that is not a continuation.
//
// Writers take the next block from the block manager when they reach a link slot and clear
// its payload; a target must start in a block with a cleared payload (new_packed_stream).
// After a refused block out_of_memory is set and the writer stops.

#include <cstdint>
#include "song/model/event_block.h"
#include "song/model/records.h"

constexpr int32_t kLongEntryStop = 0xFEFFFF;   // ends a slot entry copied from part data
constexpr int32_t kStoredStringStop = 0xFFFFFE; // ends a slot entry stored from a string
constexpr uint16_t kPurposeLongData = kPurposeFixed;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kLongDataEnd = 0xFF;

// Node kinds with a packed form of their own.
constexpr uint8_t kKindValueNote = 24;      // packed as a note 0x80 with a 32-bit value
constexpr uint8_t kKindLockedLow = 28;      // time-locked parts store kinds 30, 31 as 28, 29
constexpr uint8_t kKindLockedHigh = 30;
constexpr uint8_t kKindValueFirst = 0x60;   // 0x60..0x6F carry a 32-bit value
constexpr uint8_t kKindValueLast = 0x6F;

// What the song model asks of the layers above for packing and part ends; defaults stand in
// until they register (and in tests): a track counts as the user's, audio events end at
// their position, no derived values, every event kind passes and the filter accepts all.
struct PackingLink {
    int32_t (*audio_event_end)(const PackedEvent* record, const TrackRecord* part);
    bool (*removed_by_current_edit)(const PackedEvent* record, const TrackRecord* part);
    void (*update_part_derived)(TrackRecord* part);
    bool (*event_filter_test)(const PackedEvent* record, const void* filter);
    // The next (direction >= 0) or previous event record, or null at the ends.
    PackedEvent* (*step_packed_event)(PackedEvent* record, const TrackRecord* part, int16_t direction);
};
extern PackingLink packing_link;
void reset_packing_link();

// Bit n lets records whose byte-4 high nibble is n pass merge_event_streams.
extern uint16_t event_kind_mask;

// Chains of blocks kept by the song (entry n), freed by free_table_chain.
constexpr int kBlockChainEntries = 32;
extern EventBlock* block_chain_table[kBlockChainEntries];

// Record helpers.
inline bool is_end_record(const PackedEvent& e) { return e.data1 < 0x80 && packed_position(e) == kEndOfPart; }
void set_end_record(PackedEvent& e);
// A block with a cleared payload, its first record an end record; null when refused.
PackedEvent* new_packed_stream(uint16_t purpose);
// The block whose payload holds the record.
EventBlock* block_of_record(PackedEvent* record);
// Appends one record at the write position (taking a block at a link slot); the position
// behind it, or null after a refused block.
PackedEvent* put_packed(PackedEvent* at, const PackedEvent& record);

// Stream operations.
PackedEvent* find_packed_event(PackedEvent* stream, int32_t position);
void find_packed_range(PackedEvent* stream, int32_t from, int32_t to, PackedEvent** first, PackedEvent** last);
int32_t next_event_position(PackedEvent* record);
// The first event record at or after r (r itself when it is one), or null.
PackedEvent* first_event_from(PackedEvent* r);
// The event record after the record, continuations skipped; null at the end or for null.
// Inline while the next record is an event, the common step of a player.
inline PackedEvent* next_packed_event(PackedEvent* record)
{
    if (record == nullptr) return nullptr;
    PackedEvent* r = packed_next(record);
    return r == nullptr || !is_continuation(*r) ? r : first_event_from(r);
}
PackedEvent* seek_packed_event(TrackRecord* part, PackedEvent* record, int32_t from, int32_t to);
PackedEvent* copy_packed_stream(PackedEvent* source, PackedEvent* target);
PackedEvent* copy_packed_until(PackedEvent* source, PackedEvent* target, int32_t position, PackedEvent** source_after = nullptr);
PackedEvent* copy_shifted_until(PackedEvent* source, PackedEvent* target, int32_t position, int32_t shift,
                                PackedEvent** source_after = nullptr);
PackedEvent* copy_continuations(PackedEvent* source, PackedEvent* target, PackedEvent** source_after = nullptr);
PackedEvent* copy_long_chain(PackedEvent* source, PackedEvent* target, PackedEvent** after);
// Into target: data's events before from, insert's events shifted by shift up to
// to + length - from (insert's positions), then data's events from to on, and an end record.
PackedEvent* replace_event_range(PackedEvent* target, PackedEvent* data, PackedEvent* insert, int32_t from, int32_t to,
                                 int32_t length, int32_t shift);
PackedEvent* shift_event_positions(PackedEvent* record, int32_t up_to, int32_t shift);
PackedEvent* merge_event_streams(PackedEvent* a, PackedEvent* b, PackedEvent* target, int32_t up_to, int32_t shift_b);
PackedEvent* copy_filtered_events(PackedEvent* source, PackedEvent* target, const void* filter);
PackedEvent* find_controller_event(PackedEvent* stream, uint8_t kind, int16_t data1, int32_t up_to);
void free_packed_data(EventBlock* first);

// Long data.
PackedEvent* store_sysex_data(const uint8_t* bytes, int16_t slot, uint8_t marker);
PackedEvent* copy_long_data_to_slot(PackedEvent* chain, int16_t slot);
int32_t get_sysex_data(const PackedEvent* chain, uint8_t* buffer, int32_t count);
int32_t sysex_length(const PackedEvent* chain);
// Starts the slot's long-data stream when absent: 1, or 0 when no block could be had.
int16_t start_slot_long_data(int16_t slot);
void free_slot_long_data(int16_t slot);
void move_slot_long_data(int16_t to, int16_t from);
void free_table_chain(int16_t n);
inline bool is_long_data_kind(uint8_t status) { return status == 0xF0 || status < 16; }

// Packing and unpacking.
PackedEvent* pack_event_list(EventNode* head, PackedEvent* target, TrackRecord* part, int32_t shift, int32_t end);
// Unpacks the event at *record (an event or a continuation record) into nodes chained by
// next, the last with next null; *record moves behind the records it used (null at the end
// of the data). A continuation record sets kNodeContinues on previous; null when the
// record gives no node (a continuation with no event before it) or the pool ran out.
EventNode* unpack_event(PackedEvent** record, TrackRecord* part, EventNode* previous, int16_t slot,
                        EventNode** last = nullptr);
void free_event_list_nodes(EventNode* head);

// Part end.
int16_t scan_part_end(TrackRecord* part, bool with_settings);
