#pragma once
// The file cache: the engine's fixed store of audio data in memory, built on the disk queue
// (one object is both). Buffered nodes each own one disk buffer and one request; silence nodes
// carry no data and stand for a stretch of silence in a track's chain. There is no lookup by
// file or position: a track takes a free node, fills in what it wants and submits its read; the
// strip plays nodes in chain order and marks them consumed; consumed nodes come back here.
// Counters decide who may take a node: stopped tracks hold a reservation of 2, the recorder
// keeps spares of its own (always at least 2).
//
// All memory is allocated when the cache is made or resized; taking and giving back allocate
// nothing. The lists and counters change under the disk-queue lock (the disk thread gives
// nodes back when a cancelled read ends); a node's state and marks are atomics because the
// strip reads the state and sets the consumed mark on the driver's thread without a lock.

#include <atomic>
#include <cstdint>

#include "engine/disk/disk_queue.h"

class SmFileCache;

enum SmCacheNodeState : int32_t {
    kNodeFree = 0,
    kNodeTaken = 1,
    kNodeReadQueued = 2,
    kNodeReading = 3,
    kNodeReady = 4,
    kNodeSpare = 5,
    kNodeFilling = 6,
    kNodeWriteQueued = 7,
    kNodeWriting = 8,
};

enum SmNodeMarks : uint32_t {
    kNodeConsumed = 0x1,   // the player is done with it
    kNodeGiveBack = 0x2,   // give it back when the pending read ends
};

inline constexpr int32_t kSmEndPosition = 0x7FFFFF00;   // "end" or "never"
inline constexpr int32_t kSilenceNodes = 256;
inline constexpr int32_t kNodesPerChannel = 3;
inline constexpr int32_t kMinSpares = 2;

struct SmCacheNode {
    double rate = 44100.0;
    float gainLeft = 1.0f, gainRight = 1.0f;   // carried from the segment, applied by the strip
    uint8_t* data = nullptr;           // next byte to play or fill; null for silence nodes
    SmCacheNode* next = nullptr;       // next node of the owner's chain
    int32_t remaining = 0;             // samples still to play
    int32_t validBytes = 0;            // bytes of valid data from `data` on
    std::atomic<uint32_t> marks{0};    // SmNodeMarks
    SmCacheNode* listNext = nullptr;   // next node in the cache's list
    SmFileCache* cache = nullptr;
    SmDiskRequest* request = nullptr;  // buffered nodes
    uint8_t* buffer = nullptr;         // start of the buffer; null for silence nodes
    int32_t bytesPerSample = 2;
    int32_t channels = 1;
    int32_t start = 0;                 // samples: track position of the first sample
    int32_t filePos = 0;               // bytes: file offset of the read or write
    int32_t transferBytes = 0;         // bytes to read or write
    int32_t capacity = 0;              // bytes of the buffer
    int32_t length = 0;                // samples in the node
    int32_t track = -1;                // owner: a track index, ~record channel, or -1
    int32_t endMark = 0;               // 1 for the engine's end node, which players never consume
    std::atomic<int32_t> state{kNodeFree};
    int32_t buffered = 0;              // 3 buffered, 0 silence
    int16_t kind = 0;                  // segment kind: 0 silence, 2 mono, 4 stereo
    bool ownsBuffer = false;
    bool swapped = false;              // samples in the other byte order
    bool own = false;                  // belongs to its maker, never to the cache
    bool borrowed = false;             // a record node taken from the free nodes
};

class SmFileCache : public SmDiskQueue {
public:
    SmCacheNode* silenceNodes = nullptr;
    SmCacheNode* silenceTail = nullptr;
    SmCacheNode* bufferedNodes = nullptr;
    SmCacheNode* bufferedTail = nullptr;
    int32_t freeBuffered = 0;          // buffered nodes a player may take
    int32_t freeSilence = 0;
    int32_t spares = 0;                // held for the recorder (state 5)
    int32_t sparesWanted = 0;
    int32_t shortfall = 0;             // reservations not covered by free nodes
    int32_t reservedCount = 0;         // reserved by stopped tracks
    int32_t bufferedCount = 0;
    int32_t capacity = 0;              // bytes of every buffered node's buffer
    int32_t growCount = 0;
    int32_t suspended = 0;             // reservations lifted while the scrub player runs
};

// The engine's one cache; null (and the out-of-memory flag) when it cannot be made whole.
SmFileCache* cacheCreate(int32_t count, int32_t size);
void cacheDelete(SmFileCache* cache);

// A node with the defaults; buffered with a capacity: its buffer (the given memory or its own,
// zeroed) and its request. Null when it cannot be made.
SmCacheNode* nodeCreate(bool buffered, int32_t capacity, uint8_t* memory);
void nodeDestroy(SmCacheNode* node);

SmCacheNode* cacheTakeNode(SmFileCache& cache, bool buffered);
SmCacheNode* cacheTakeRecordNode(SmFileCache& cache);
void cacheRelease(SmCacheNode& node);
void cacheSubmitRead(SmCacheNode& node, plat::fs::FileRef* handleSlot, bool urgent);
void cacheSubmitWrite(SmCacheNode& node, plat::fs::FileRef* handleSlot);
void cacheCollect(SmFileCache& cache);
void cacheIdle(SmFileCache& cache);
void cacheDropTrack(SmFileCache& cache, int32_t track);
void cacheReserve(SmFileCache& cache, int32_t n);
int32_t cacheSpares(SmFileCache& cache, int32_t n);
void cacheSuspendReservations(SmFileCache& cache);
void cacheRestoreReservations(SmFileCache& cache);
int32_t cacheFreeBufferedIfSilence(SmFileCache& cache);
// which 0: free silence nodes; otherwise spares when asked for spares, else free buffered nodes.
int32_t cacheCount(SmFileCache& cache, int32_t which, bool spares);
bool cacheGrow(SmFileCache& cache, int32_t n);
void cacheShrink(SmFileCache& cache, int32_t n);
bool cacheAddChannels(SmFileCache& cache, int32_t n);
void cacheRemoveChannels(SmFileCache& cache, int32_t n);
bool cacheResize(SmFileCache& cache, int32_t count, int32_t size);
