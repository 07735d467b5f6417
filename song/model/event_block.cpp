/*
 * Hands out fixed-size blocks for song data, chains them into streams and takes them back. A
 * request is served from the free list first, then from the untouched end of the current chunk,
 * and last from a new chunk, which comes from the spare list or, outside a timer task, from the
 * system allocator. The block manager, the spare list and the dummy block are shared by all
 * streams. After free_block_manager no block pointer may be used.
 */
#include "song/model/event_block.h"

#include <cstring>
#include "services/memory.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

BlockManager block_manager{};
BlockChunk* spare_chunks = nullptr;
// One shared block has three roles: it stands before the first block of a new stream, marks the
// end of a stream, and is the answer when no block could be had. Callers compare with its address,
// and it must never reach the free list.
EventBlock dummy_block{};
int32_t estimated_free_blocks = 0;

namespace {

constexpr uint16_t kStatusBlockRefused = 0x0008; // bit 3 of the sequencer's status word

void ignore_relocation(void*, void*) {}

RelocationHandler relocation_handlers[kPurposeCodes] = {};

void mark_links(EventBlock& block)
{
    block.back_link = EventLink{{kBackLinkMark, kBackLinkMark}, {0, 0, 0, 0}};
    block.forward_link = EventLink{{kForwardLinkMark, kForwardLinkMark}, {0, 0, 0, 0}};
}

uint8_t* chunk_blocks(BlockChunk* chunk) { return reinterpret_cast<uint8_t*>(chunk) + kChunkHeaderBytes; }

void set_chunk_header(BlockChunk* chunk)
{
    chunk->size = kChunkBytes;
    chunk->end = reinterpret_cast<uint8_t*>(chunk) + kChunkBytes;
    chunk->marker = 0xFFFF;
}

// The last block of a stream: null and dummy links both end it.
bool ends_stream(const EventBlock* link) { return link == nullptr || link == &dummy_block; }

int32_t unused_blocks_of_current_chunk()
{
    if (block_manager.current_chunk == nullptr) return 0;
    const std::ptrdiff_t left = block_manager.current_chunk->end - block_manager.bump;
    return left < kBlockBytes ? 0 : static_cast<int32_t>(left / kBlockBytes);
}

} // namespace

// The link sits at a fixed offset in its block, so its address gives the block and with that the
// forward pointer. The argument must therefore be a real forward link.
PackedEvent* packed_next_through_link(PackedEvent* next)
{
    auto* block = reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(next) - offsetof(EventBlock, forward_link));
    if (ends_stream(block->forward)) return nullptr;
    return reinterpret_cast<PackedEvent*>(block->forward->payload);
}

// Stepping back from the first record of a payload lands on the back link, whose address gives the
// block; the walk goes on at record 31, the last of the previous block. Ordinary records cannot be
// mistaken for the link because continuation bytes stop at 0xFD.
PackedEvent* packed_prev(PackedEvent* record)
{
    PackedEvent* prev = record - 1;
    if (prev->data1 != kBackLinkMark) return prev;
    auto* block = reinterpret_cast<EventBlock*>(reinterpret_cast<uint8_t*>(prev) - offsetof(EventBlock, back_link));
    if (ends_stream(block->back)) return nullptr;
    return reinterpret_cast<PackedEvent*>(block->back->payload) + (kEventsPerBlock - 1);
}

// The dummy block acts as the predecessor, so next_event_block can copy the purpose and the in-use
// bit from it as it does for later blocks. The new block's back pointer is then the dummy, which
// packed_prev reads as the start of the stream.
EventBlock* alloc_event_blocks(uint16_t purpose)
{
    dummy_block.purpose = static_cast<uint16_t>(purpose | kBlockInUse);
    return next_event_block(&dummy_block);
}

EventBlock* next_event_block(EventBlock* last)
{
    BlockManager& m = block_manager;
    int16_t lock = enter_rt_lock();
    EventBlock* block = nullptr;
    while (block == nullptr) {
        // free_head equal to bump means that the free list is empty. Bump moves only in that state
        // and takes free_head with it, so the list ends at the current bump.
        if (m.free_head != m.bump) {
            block = reinterpret_cast<EventBlock*>(m.free_head);
            m.free_head = reinterpret_cast<uint8_t*>(block->forward);
            --m.free_count;
        } else if (m.current_chunk == nullptr || m.bump + kBlockBytes > m.current_chunk->end) {
            // The chunk is used up: fetch another outside the lock.
            leave_rt_lock(lock);
            if (!take_chunk(m)) {
                // The stream is closed with the dummy so that a walk ends here. Callers must
                // compare the answer with the dummy before they fill the payload.
                last->forward = &dummy_block;
                last->forward_link.mark[0] = last->forward_link.mark[1] = kForwardLinkMark;
                mark_links(dummy_block);
                m.chunk_refused = 1;
                out_of_memory = 1;
                song_link.set_status_bits(kStatusBlockRefused);
                return &dummy_block;
            }
            lock = enter_rt_lock();
        } else {
            block = reinterpret_cast<EventBlock*>(m.bump);
            // With 8-byte pointers a block takes 224 bytes, so a chunk holds 146 of them after its
            // 32-byte header and the last 32 bytes stay unused.
            m.bump += kBlockBytes;
            m.free_head = m.bump;
        }
    }
    last->forward = block;
    leave_rt_lock(lock);
    block->purpose = last->purpose;
    block->back = last;
    block->forward = nullptr;
    mark_links(*block);
    return block;
}

int16_t free_event_block(EventBlock* block)
{
    // The dummy and blocks already free are refused: a second push would make the free list
    // hand the same block out twice.
    if (block == &dummy_block || block == nullptr || (block->purpose & kBlockInUse) == 0) return 0;
    const int16_t lock = enter_rt_lock();
    // Clearing the in-use bit is what makes a second free of this block fail the test above.
    block->purpose &= kPurposeMask;
    block->forward = reinterpret_cast<EventBlock*>(block_manager.free_head);
    block_manager.free_head = reinterpret_cast<uint8_t*>(block);
    ++block_manager.free_count;
    leave_rt_lock(lock);
    return 1;
}

void clear_block_payload(EventBlock* block) { std::memset(block->payload, 0, kPayloadBytes); }

void clear_and_free_block(EventBlock* block)
{
    if (block == &dummy_block || block == nullptr) return;
    clear_block_payload(block);
    free_event_block(block);
}

void free_blocks_until(EventBlock* first, EventBlock* last)
{
    EventBlock* block = first;
    while (!ends_stream(block)) {
        // Freeing reuses the forward field as the free-list link, so the next block must be read
        // first.
        EventBlock* next = block->forward;
        clear_and_free_block(block);
        if (block == last) break;
        block = next;
    }
}

void release_block_range(EventBlock* first, EventBlock* last) { free_blocks_until(first, last); }

int16_t free_block_list(EventBlock* first)
{
    if (ends_stream(first)) return 0;
    EventBlock* last = first;
    while (!ends_stream(last->forward)) last = last->forward;
    if (last->forward == nullptr) last->forward = &dummy_block;
    free_blocks_until(first, last);
    return 1;
}

void free_block_chain(EventBlock* first) { free_block_list(first); }

// Follows the free list through the first word of each record up to bump, where it ends, and fills
// the second word with ones, which no valid prev pointer has. The answer is the number of records
// marked.
int32_t mark_free_records(RecordPool& pool)
{
    int32_t count = 0;
    for (uint8_t* record = pool.free_head; record != pool.bump && record != nullptr;
         record = *reinterpret_cast<uint8_t**>(record)) {
        // Every pooled record keeps its prev pointer in its second word.
        std::memset(record + sizeof(void*), 0xFF, sizeof(void*));
        ++count;
    }
    return count;
}

int32_t count_free_blocks(const BlockManager& manager, int32_t* blocks_left)
{
    const int16_t lock = enter_rt_lock();
    const int32_t count = manager.free_count;
    if (blocks_left != nullptr) *blocks_left = &manager == &block_manager ? unused_blocks_of_current_chunk() : 0;
    leave_rt_lock(lock);
    return count;
}

int32_t available_blocks()
{
    int32_t left = 0;
    const int32_t free_blocks = count_free_blocks(block_manager, &left);
    return free_blocks + left;
}

int32_t spare_bytes()
{
    const int16_t lock = enter_rt_lock();
    int32_t bytes = 0;
    for (BlockChunk* c = spare_chunks; c != nullptr; c = c->next) bytes += static_cast<int32_t>(c->size);
    leave_rt_lock(lock);
    return bytes;
}

// Spare bytes are counted as blocks, chunk headers included. With 224-byte blocks, 100 available
// blocks and two spare chunks make 100 + 65536 / 224 = 392, below the goal of 500; a third chunk
// brings the sum to 538 and ends the loop. A refused chunk ends it too.
void keep_spare_blocks()
{
    while (available_blocks() + spare_bytes() / kBlockBytes < kSpareBlockGoal)
        if (!add_spare_chunk()) break;
}

int16_t new_part_data(TrackRecord& part)
{
    EventBlock* block = alloc_event_blocks(kPurposePartData);
    if (block == &dummy_block) return 0;
    auto* end = reinterpret_cast<PackedEvent*>(block->payload);
    *end = PackedEvent{0, {0, 0, 0}, 0, 0};
    set_packed_position(*end, kEndOfPart);
    part.data = end;
    part.last_block = block;
    return 1;
}

int32_t estimate_free_blocks()
{
    estimated_free_blocks = available_memory() / kBlockBytes + available_blocks();
    return estimated_free_blocks;
}

int16_t add_spare_chunk()
{
    // Allocating and clearing the 32 KB happens before the lock is taken, so the timer thread is
    // held up only for the linking.
    auto* chunk = static_cast<BlockChunk*>(Malloc(kChunkBytes));
    if (chunk == nullptr) return 0;
    set_chunk_header(chunk);
    std::memset(chunk_blocks(chunk), 0, kChunkBytes - kChunkHeaderBytes);
    const int16_t lock = enter_rt_lock();
    chunk->prev = nullptr;
    chunk->next = spare_chunks;
    if (spare_chunks != nullptr) spare_chunks->prev = chunk;
    spare_chunks = chunk;
    leave_rt_lock(lock);
    return 1;
}

void unlink_chunk(BlockChunk* chunk, BlockChunk** list)
{
    if (chunk->prev != nullptr) chunk->prev->next = chunk->next;
    else if (*list == chunk) *list = chunk->next;
    if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
    chunk->next = chunk->prev = nullptr;
}

// Call it only with an empty free list: free_head is overwritten, and blocks still listed would be
// lost. Spare chunks go first; without one, a timer task or an earlier out-of-memory state gives 0
// and leaves the manager as it was.
int16_t take_chunk(BlockManager& manager)
{
    BlockChunk* chunk = nullptr;
    int16_t lock = enter_rt_lock();
    for (BlockChunk* c = spare_chunks; c != nullptr; c = c->next) {
        if (c->size >= static_cast<uint32_t>(kChunkBytes)) {
            chunk = c;
            unlink_chunk(c, &spare_chunks);
            break;
        }
    }
    const bool spares_empty = spare_chunks == nullptr;
    leave_rt_lock(lock);
    const bool in_task = song_link.in_timer_task();
    if (chunk != nullptr) {
        // A timer task never reaches the system allocator, so only the main thread refills.
        if (spares_empty && !in_task) add_spare_chunk();
    } else {
        if (in_task || out_of_memory != 0) return 0;
        chunk = static_cast<BlockChunk*>(Malloc(kChunkBytes));
        if (chunk == nullptr) return 0;
        set_chunk_header(chunk);
    }
    lock = enter_rt_lock();
    manager.first_block = manager.bump = manager.free_head = chunk_blocks(chunk);
    chunk->next = nullptr;
    chunk->prev = manager.current_chunk;
    if (manager.current_chunk != nullptr) manager.current_chunk->next = chunk;
    else manager.first_chunk = chunk;
    manager.current_chunk = chunk;
    leave_rt_lock(lock);
    return 1;
}

void init_block_manager()
{
    block_manager = BlockManager{};
    block_manager.chunk_size = static_cast<uint16_t>(kChunkBytes);
    mark_links(dummy_block);
    // Each purpose starts with a handler that does nothing, so no entry is null; registering null
    // puts this handler back.
    for (auto& h : relocation_handlers) h = ignore_relocation;
    for (int i = 0; i < kInitialSpareChunks; ++i) add_spare_chunk();
    take_chunk(block_manager);
}

void free_block_manager()
{
    while (spare_chunks != nullptr) {
        BlockChunk* c = spare_chunks;
        spare_chunks = c->next;
        Mfree(c);
    }
    BlockChunk* c = block_manager.first_chunk;
    while (c != nullptr) {
        BlockChunk* next = c->next;
        Mfree(c);
        c = next;
    }
    block_manager = BlockManager{};
    block_manager.chunk_size = static_cast<uint16_t>(kChunkBytes);
}

int16_t tidy_blocks() { return 0; }

void register_relocation_handler(RelocationHandler handler, uint16_t purpose)
{
    if (purpose < kPurposeCodes) relocation_handlers[purpose] = handler ? handler : ignore_relocation;
}
