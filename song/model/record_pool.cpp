/*
 * Carves fixed-size records for the song model out of event blocks and recycles them. A pool gets
 * its first block on a reset or on its first request; later requests pop freed records, then bump
 * through the current block, then move on to a next one. Freed records go back to their pool's
 * list, while blocks are given back only as the pool's whole range. init_song_memory has to bring
 * up the block manager before the pools can take blocks.
 */
#include "song/model/record_pool.h"

#include <cstring>
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/sequencer_link.h"

DummyRecord dummy_record{};

RecordPool track_pool{nullptr, nullptr, nullptr, nullptr, sizeof(TrackRecord), kPurposeTrackPool};
RecordPool track_extension_pool{nullptr, nullptr, nullptr, nullptr, sizeof(TrackExtension), kPurposeTrackExtensions};
// Group member nodes: two links, the offset, the group words and the member part.
RecordPool group_member_pool{nullptr, nullptr, nullptr, nullptr, 32, kPurposeGroupMembers};
RecordPool edit_slot_pool{nullptr, nullptr, nullptr, nullptr, sizeof(EditSlotRecord), kPurposeFixed};
// The editors keep whole event nodes in pools a (clipboard) and b (undo).
RecordPool editor_pool_a{nullptr, nullptr, nullptr, nullptr, sizeof(EventNode), kPurposeFixed};
RecordPool editor_pool_b{nullptr, nullptr, nullptr, nullptr, sizeof(EventNode), kPurposeFixed};
RecordPool editor_pool_c{nullptr, nullptr, nullptr, nullptr, 32, kPurposeFixed};
// A freed record keeps the list link in its first bytes, so no size may be smaller than a pointer;
// the smallest here is 10.
RecordPool sequencer_pools[kSequencerPools] = {
    {nullptr, nullptr, nullptr, nullptr, 20, kPurposeFixed},
    {nullptr, nullptr, nullptr, nullptr, 96, kPurposeFixed},
    {nullptr, nullptr, nullptr, nullptr, 48, kPurposeFixed},
    {nullptr, nullptr, nullptr, nullptr, 32, kPurposeFixed},
    {nullptr, nullptr, nullptr, nullptr, 12, kPurposeFixed},
    {nullptr, nullptr, nullptr, nullptr, 10, kPurposeFixed},
    {nullptr, nullptr, nullptr, nullptr, 16, kPurposeFixed},
};
RecordPool hanger_pool{nullptr, nullptr, nullptr, nullptr, 64, kPurposeHangers};
RecordPool sequencer_block_pool{nullptr, nullptr, nullptr, nullptr, kPayloadBytes, kPurposeRecordPool192};
RecordPool node_pool{nullptr, nullptr, nullptr, nullptr, sizeof(EventNode), kPurposeFixed};

// A larger record would run past its block, because take_record does not check the room again
// after moving to a new one.
static_assert(sizeof(TrackRecord) <= kPayloadBytes && sizeof(EditSlotRecord) <= kPayloadBytes &&
              sizeof(TrackExtension) <= kPayloadBytes, "every pooled record fits a payload");

namespace {

// Pops or bumps a record of a pool that has its first block.
void* take_record(RecordPool& pool)
{
    if (pool.free_head != pool.bump) {
        uint8_t* record = pool.free_head;
        pool.free_head = *reinterpret_cast<uint8_t**>(record);
        return record;
    }
    if (pool.bump > pool.current->payload + kPayloadBytes - pool.record_size) {
        EventBlock* block = next_event_block(pool.current);
        // The pool is left unchanged on failure, so records freed later can still be handed out.
        if (block == &dummy_block) return &dummy_record;
        pool.current = block;
        pool.bump = block->payload;
    }
    uint8_t* record = pool.bump;
    pool.bump += pool.record_size;
    // The list is empty whenever bump moves, so free_head must follow it; otherwise the old bump
    // address would look like a freed record.
    pool.free_head = pool.bump;
    return record;
}

} // namespace

void* pool_alloc_carving(RecordPool& pool)
{
    if (pool.first == nullptr && !pool_new_block(pool)) {
        out_of_memory = 1;
        return &dummy_record;
    }
    return take_record(pool);
}

// Every record handed out earlier becomes invalid, as the pool's old blocks are released before
// the new one is requested. On failure the pool is empty and the next pool_alloc tries again.
int16_t pool_new_block(RecordPool& pool)
{
    if (pool.first != nullptr) release_block_range(pool.first, pool.current);
    EventBlock* block = alloc_event_blocks(pool.purpose);
    if (block == &dummy_block) {
        pool.first = pool.current = nullptr;
        pool.free_head = pool.bump = nullptr;
        return 0;
    }
    pool.first = pool.current = block;
    pool.free_head = pool.bump = block->payload;
    return 1;
}

void free_pool_record(RecordPool& pool, void* record)
{
    if (record == nullptr || is_dummy(record)) return;
    // Unlinking comes first because the push overwrites the first word, the next link. The cast
    // needs a record that starts with next and prev.
    unlink_node(static_cast<EventNode*>(record));
    push_free_record(pool, record);
}

void clear_record_pool(RecordPool& pool)
{
    if (pool.first != nullptr) release_block_range(pool.first, pool.current);
    pool.first = pool.current = nullptr;
    pool.free_head = pool.bump = nullptr;
}

int32_t pool_spare_records(const RecordPool& pool)
{
    if (pool.first == nullptr) return 0;
    int32_t count = 0;
    for (uint8_t* r = pool.free_head; r != pool.bump; r = *reinterpret_cast<uint8_t**>(r)) ++count;
    // Counts whole records left in the current block: 100 bytes left at 48 bytes each give 2, and
    // the last 4 stay unused.
    return count + static_cast<int32_t>((pool.current->payload + kPayloadBytes - pool.bump) / pool.record_size);
}

// Answers 1 whatever the single pools got; init_song_memory tests out_of_memory once for all of
// them.
int16_t init_record_pools()
{
    song_link.setup_lists();
    pool_new_block(sequencer_pools[0]);
    pool_new_block(sequencer_pools[1]);
    pool_new_block(sequencer_pools[2]);
    pool_new_block(edit_slot_pool);
    pool_new_block(hanger_pool);
    pool_new_block(sequencer_pools[3]);
    pool_new_block(track_extension_pool);
    pool_new_block(sequencer_block_pool);
    return 1;
}

int16_t reset_track_pool() { return pool_new_block(track_pool); }
int16_t reset_group_member_pool() { return pool_new_block(group_member_pool); }

int16_t reset_editor_pool_a()
{
    free_nodes_between(get_edit_list(kScratchList), get_list_tail(kScratchList));
    return pool_new_block(editor_pool_a);
}

EventNode* alloc_editor_record_a() { return static_cast<EventNode*>(pool_alloc(editor_pool_a)); }
int16_t reset_editor_pool_b() { return pool_new_block(editor_pool_b); }
EventNode* alloc_editor_record_b() { return static_cast<EventNode*>(pool_alloc(editor_pool_b)); }

void init_port_names() { song_link.load_port_name_texts(); }

int16_t init_song_memory()
{
    init_block_manager();
    reset_group_pool();
    reset_track_pool();
    estimate_free_blocks();
    init_record_pools();
    init_port_names();
    return out_of_memory == 0 ? 1 : 0;
}

void free_song_memory()
{
    RecordPool* pools[] = {&track_pool, &track_extension_pool, &group_member_pool, &edit_slot_pool,
                           &editor_pool_a, &editor_pool_b, &editor_pool_c, &hanger_pool,
                           &sequencer_block_pool, &node_pool};
    // Descriptors are cleared without releasing their ranges. A first pointer left here would make
    // the next pool_new_block release blocks of the old block manager.
    for (RecordPool* p : pools) p->first = p->current = nullptr, p->free_head = p->bump = nullptr;
    for (RecordPool& p : sequencer_pools) p.first = p.current = nullptr, p.free_head = p.bump = nullptr;
    std::memset(&edit_slot_table, 0, sizeof edit_slot_table);
    slot_player_mask = 0;
    free_block_manager();
}
