#pragma once
// Record pools: fixed-size records carved from event block payloads, handed out by popping
// a LIFO free list or bumping a pointer, never by a search. A pool that cannot grow answers
// the shared dummy record and sets out_of_memory.

#include <cstdint>
#include "song/model/event_block.h"
#include "song/model/records.h"

// The dummy record: a whole payload of static storage, so that a caller that writes a
// record of any pool size into it before testing out_of_memory stays inside it. Its start
// is the dummy node, whose links point at itself after the node pool is set up.
union DummyRecord {
    EventNode node;
    alignas(8) uint8_t bytes[kPayloadBytes];
};
extern DummyRecord dummy_record;
inline EventNode* dummy_node() { return &dummy_record.node; }
inline bool is_dummy(const void* record) { return record == &dummy_record; }

// Pools of the song model.
extern RecordPool track_pool;
extern RecordPool track_extension_pool;
extern RecordPool group_member_pool;
extern RecordPool edit_slot_pool;
extern RecordPool editor_pool_a;
extern RecordPool editor_pool_b;
extern RecordPool editor_pool_c;
constexpr int kSequencerPools = 7;           // records of 20, 96, 48, 32, 12, 10, 16 bytes
extern RecordPool sequencer_pools[kSequencerPools];
extern RecordPool hanger_pool;
extern RecordPool sequencer_block_pool;      // one record per payload
// The node pool: exists only while at least one edit slot is in use.
extern RecordPool node_pool;

// A record off the free list where it has one (inline: the timer thread takes one for every
// note it queues), else from the pool's block or a new one.
void* pool_alloc_carving(RecordPool& pool);
inline void* pool_alloc(RecordPool& pool)
{
    if (pool.first != nullptr && pool.free_head != pool.bump) {
        uint8_t* record = pool.free_head;
        pool.free_head = *reinterpret_cast<uint8_t**>(record);
        return record;
    }
    return pool_alloc_carving(pool);
}
int16_t pool_new_block(RecordPool& pool);
inline void push_free_record(RecordPool& pool, void* record)
{
    if (record == nullptr || is_dummy(record)) return;
    *static_cast<uint8_t**>(record) = pool.free_head;
    pool.free_head = static_cast<uint8_t*>(record);
}
void free_pool_record(RecordPool& pool, void* record);
void clear_record_pool(RecordPool& pool);
int16_t init_record_pools();
// A pool's records on its free list and the records not yet carved.
int32_t pool_spare_records(const RecordPool& pool);

int16_t reset_track_pool();
int16_t reset_group_member_pool();
int16_t reset_editor_pool_a();
EventNode* alloc_editor_record_a();
int16_t reset_editor_pool_b();
EventNode* alloc_editor_record_b();

// Song allocation and its end: the block manager, the track and group member pools, the
// block estimate, the record pools and the port-name texts.
int16_t init_song_memory();
void free_song_memory();
void init_port_names();
