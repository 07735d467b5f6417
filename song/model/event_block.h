#pragma once
// Event blocks: the one storage unit of all variable-size song data. Blocks come from
// 32768-byte chunks kept by a single block manager and are chained into streams of 6-byte
// packed events (a part's events, a tempo map, the long data of an edit slot); the record
// pools carve their records from block payloads too.
//
// A payload of 32 packed events is framed by two 6-byte link records, so that a cursor
// stepping by 6 bytes meets a record whose first byte is 0xFF at the end of every payload
// and, walking back, one whose first byte is 0xFE before it. The links to the neighbouring
// blocks are pointer fields of the block (natural width); packed_next and packed_prev
// follow them. A stream is addressed by its first record (the first block's payload).
//
// The timer thread takes blocks while it records, so every free-list change happens under
// the real-time lock and a timer task is only ever served from spare chunks, never from the
// system allocator.

#include <cstddef>
#include <cstdint>
#include "song/model/records.h"

constexpr int kPayloadBytes = 192;
constexpr int kPackedEventBytes = 6;
constexpr int kEventsPerBlock = kPayloadBytes / kPackedEventBytes; // 32
constexpr uint16_t kBlockInUse = 0x8000;
constexpr uint16_t kPurposeMask = 0x07FF;
constexpr uint8_t kBackLinkMark = 0xFE;
constexpr uint8_t kForwardLinkMark = 0xFF;

// Purpose codes, set when a stream's first block is taken; later blocks inherit them.
constexpr uint16_t kPurposePartData = 1;
constexpr uint16_t kPurposeTrackPool = 2;
constexpr uint16_t kPurposeFixed = 5;          // never moved: node pool, edit slots, ...
constexpr uint16_t kPurposeArrangementWindow = 6;
constexpr uint16_t kPurposeTempoMap = 7;
constexpr uint16_t kPurposeSequencerRecords = 8;
constexpr uint16_t kPurposeGroupMembers = 10;
constexpr uint16_t kPurposeSequencerSmall = 11;
constexpr uint16_t kPurposeScoreSettings = 13;
constexpr uint16_t kPurposeCompanion = 14;
constexpr uint16_t kPurposeHangers = 15;
constexpr uint16_t kPurposeAudioData = 16;
constexpr uint16_t kPurposeTrackExtensions = 19;
constexpr uint16_t kPurposeRecordPool192 = 20;
constexpr uint16_t kPurposeAudioRelocated1 = 22;
constexpr uint16_t kPurposeAudioRelocated2 = 23;
constexpr int kPurposeCodes = 32;

// A 6-byte link record: both marks 0xFE before a payload, 0xFF after it.
struct EventLink {
    uint8_t mark[2];
    uint8_t unused[4];        // zero; the neighbour is EventBlock::back / forward
};
static_assert(sizeof(EventLink) == kPackedEventBytes);

struct EventBlock {
    EventBlock* back;         // previous block of the stream; the dummy block for the first
    EventBlock* forward;      // next block; null at the end of a stream
    uint16_t purpose;         // purpose code (bits 0..10), kBlockInUse while in use
    EventLink back_link;      // 0xFE 0xFE
    alignas(8) uint8_t payload[kPayloadBytes]; // packed events or pool records
    EventLink forward_link;   // 0xFF 0xFF
};
static_assert(offsetof(EventBlock, back_link) + sizeof(EventLink) == offsetof(EventBlock, payload),
              "a backward walk meets the back link right before the payload");
static_assert(offsetof(EventBlock, forward_link) == offsetof(EventBlock, payload) + kPayloadBytes,
              "a forward walk meets the forward link right after the payload");
constexpr int kBlockBytes = sizeof(EventBlock);

inline EventBlock* block_of_payload(void* payload)
{
    return reinterpret_cast<EventBlock*>(static_cast<uint8_t*>(payload) - offsetof(EventBlock, payload));
}

// Packed event (6 bytes, little-endian in memory). By the first byte: 0x00..0x7F an event
// record, 0x80..0xFD a continuation record of the preceding event, 0xFE a back link,
// 0xFF a forward link.
struct PackedEvent {
    uint8_t data1;            // event: 7 bits; continuation: 0x80 | kind bits
    uint8_t position[3];      // event: ticks from the part start, 24-bit little-endian
    uint8_t status;           // MIDI status with channel, or a kind code below 0x80
    uint8_t data2;            // bit 7 an extra flag (EventNode kNodeData2High)
};
static_assert(sizeof(PackedEvent) == kPackedEventBytes);

constexpr int32_t kEndOfPart = 0xFFFFFF;       // position of the record that ends a part
constexpr int32_t kLongDataPlaceholder = 0xFFFFFE; // at or above: end of a long-data stream
constexpr uint8_t kContinuationMark = 0x80;
constexpr uint8_t kSafeContinuation = 0xFD;    // written where 0x80 | data1 would be a link

inline int32_t packed_position(const PackedEvent& e)
{
    return e.position[0] | (e.position[1] << 8) | (e.position[2] << 16);
}
inline void set_packed_position(PackedEvent& e, int32_t ticks)
{
    e.position[0] = static_cast<uint8_t>(ticks);
    e.position[1] = static_cast<uint8_t>(ticks >> 8);
    e.position[2] = static_cast<uint8_t>(ticks >> 16);
}
inline bool is_continuation(const PackedEvent& e) { return e.data1 >= 0x80 && e.data1 <= 0xFD; }
// First byte of a continuation record carrying 7 bits; 0xFD where it would read as a link.
inline uint8_t continuation_byte(uint8_t bits)
{
    const uint8_t b = static_cast<uint8_t>(kContinuationMark | bits);
    return b >= kBackLinkMark ? kSafeContinuation : b;
}

// The next / previous record of a stream, stepping over the link records between blocks;
// null past either end. The step inside a block is inline: a player takes it for every event.
PackedEvent* packed_next_through_link(PackedEvent* link);   // the record after a forward link
inline PackedEvent* packed_next(PackedEvent* record)
{
    PackedEvent* next = record + 1;
    return next->data1 != kForwardLinkMark ? next : packed_next_through_link(next);
}
PackedEvent* packed_prev(PackedEvent* record);

// Chunk of blocks: a header, then blocks at steps of kBlockBytes.
struct BlockChunk {
    BlockChunk* next;
    BlockChunk* prev;
    uint8_t* end;             // one past the chunk's last byte
    uint16_t marker;          // 0xFFFF
    uint32_t size;            // bytes
};
constexpr int kChunkBytes = 32768;
constexpr int kChunkHeaderBytes = 32;
static_assert(sizeof(BlockChunk) <= kChunkHeaderBytes);
constexpr int kBlocksPerChunk = (kChunkBytes - kChunkHeaderBytes) / kBlockBytes;
constexpr int kInitialSpareChunks = 5;
constexpr int kSpareBlockGoal = 500;

struct BlockManager {
    BlockChunk* first_chunk;
    BlockChunk* current_chunk;
    uint8_t* first_block;     // first block of the current chunk
    uint8_t* bump;            // next never-used block of the current chunk
    uint8_t* free_head;       // LIFO through the forward links, ends at bump
    int32_t free_count;       // blocks on the free list
    uint16_t chunk_size;
    uint16_t chunk_refused;
};

extern BlockManager block_manager;
extern BlockChunk* spare_chunks;
extern EventBlock dummy_block;
extern int32_t estimated_free_blocks; // kept by estimate_free_blocks for the loaders

using RelocationHandler = void (*)(void* old_address, void* new_address);

EventBlock* alloc_event_blocks(uint16_t purpose);
// Chains a new block behind `last` (the last block of a stream); it inherits the purpose.
EventBlock* next_event_block(EventBlock* last);
int16_t free_event_block(EventBlock* block);
void clear_and_free_block(EventBlock* block);
void free_blocks_until(EventBlock* first, EventBlock* last);
int16_t free_block_list(EventBlock* first);
void free_block_chain(EventBlock* first);
void release_block_range(EventBlock* first, EventBlock* last);
int32_t mark_free_records(RecordPool& pool);
int32_t count_free_blocks(const BlockManager& manager, int32_t* blocks_left);
int32_t available_blocks();
int32_t spare_bytes();
void keep_spare_blocks();
int16_t new_part_data(TrackRecord& part);
int32_t estimate_free_blocks();
int16_t add_spare_chunk();
int16_t take_chunk(BlockManager& manager);
void unlink_chunk(BlockChunk* chunk, BlockChunk** list);
void init_block_manager();
void free_block_manager();
int16_t tidy_blocks();
void register_relocation_handler(RelocationHandler handler, uint16_t purpose);
void clear_block_payload(EventBlock* block);
