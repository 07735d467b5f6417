#pragma once
// The engine's disk request queue and its open-file table. Every file call of the engine runs
// on the disk thread, which serves one chain of requests until it is empty; tracks, the
// recorder and the scrub player only fill requests and submit them. Requests run in
// submission order, except that an urgent one goes right after the request in progress (an
// urgent open after a waiting close of the same owner, an urgent read after that owner's
// open), so that a track that starts in a running song gets its file and first block first.
//
// Threads: the chain, the request and node states changed around a file call and the
// failure words are guarded by the disk-queue lock; the file calls themselves run outside it,
// on the disk thread only. Only the disk thread removes the head, so cancelling or dropping
// never unlinks the request that runs or runs next.

#include <atomic>
#include <cstdint>

#include "platform/base/files.h"

struct SmCacheNode;
struct SmFileEntry;
class SmDiskQueue;

inline constexpr uint32_t kTagDiskRequest = 0x41496F52;   // 'AIoR'
inline constexpr uint32_t kTagCacheRequest = 0x41446163;  // 'ADac'
inline constexpr int32_t kSmPathBytes = 260;
inline constexpr int32_t kSmSectorBytes = 512;   // unbuffered reads start and end on these

enum SmRequestKind : int32_t {
    kRequestNone = 0,
    kRequestOpen = 1,
    kRequestClose = 2,
    kRequestRead = 3,
    kRequestWrite = 4,
};

// Failure bits of the queue by request kind; once set they stay for the life of the queue.
enum SmQueueFlags : uint32_t {
    kQueueReadFailed = 0x10000,
    kQueueWriteFailed = 0x20000,
    kQueueOpenFailed = 0x40000,
    kQueueCloseFailed = 0x80000,
    kQueueOtherFailed = 0x100000,
};

struct SmDiskRequest {
    using Operation = void (*)(SmDiskRequest& request);
    Operation before = nullptr;        // run by the disk thread under the lock before the call
    Operation after = nullptr;         // and after it
    const char* path = nullptr;        // open: the file name
    plat::fs::FileRef handle{};        // the handle the call uses; an open stores the new one here
    int32_t mode = 0;                  // open: 1 read, 2 write
    uint8_t* buffer = nullptr;         // read and write: the data
    uint32_t position = 0;             // bytes from the start of the file
    uint32_t count = 0;                // bytes to transfer; after the call, bytes transferred
    uint32_t error = 0;                // the system's error code of the last execution, 0 = success
    uint32_t baseTag = kTagDiskRequest;
    SmCacheNode* node = nullptr;       // reads and writes of cache nodes
    SmFileEntry* entry = nullptr;      // opens and closes of file entries
    int32_t kind = kRequestNone;
    uint32_t busy = 0;                 // bit 0 while the disk thread executes it
    int32_t key = -1;                  // owner: a track index, or ~record channel
    SmDiskRequest* next = nullptr;
    SmDiskQueue* queue = nullptr;      // the queue it was last submitted to
    uint32_t tag = 0;
    plat::fs::FileRef* handleSlot = nullptr;   // where the file's handle lives (its entry's handle)
};

class SmDiskQueue {
public:
    int32_t depth = 0;                 // queue operations in progress (under the lock)
    std::atomic<uint32_t> flags{0};    // SmQueueFlags
    SmDiskRequest* head = nullptr;     // the request that runs or runs next
    std::atomic<int32_t> lastError{0}; // 0, or -1 once any request failed
};

enum SmFileEntryState : int32_t {
    kEntryFree = 0,
    kEntryClaimed = 1,
    kEntryOpening = 2,
    kEntryOpen = 3,
    kEntryClosing = 4,
};

struct SmFileEntry {
    SmFileEntry* next = nullptr;
    SmDiskRequest* openRequest = nullptr;
    SmDiskRequest* closeRequest = nullptr;
    char path[kSmPathBytes] = {};
    int32_t mode = 1;
    std::atomic<int32_t> state{kEntryFree};
    plat::fs::FileRef handle{};
};

// 16 entries per audio channel, at most 1024.
struct SmFileTable {
    SmFileEntry* head = nullptr;
    SmDiskQueue* queue = nullptr;
    int32_t count = 0;
    int32_t requested = 0;
};

inline constexpr int32_t kFileEntriesPerChannel = 16;
inline constexpr int32_t kMaxFileEntries = 1024;

// Takes and gives back the disk-queue lock, raising the queue's depth while held.
class QueueLock {
public:
    explicit QueueLock(SmDiskQueue& queue);
    ~QueueLock();
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    SmDiskQueue& queue_;
};

// A request of a cache node or a file entry, with the queue's own before and after operations.
SmDiskRequest* requestCreate(SmCacheNode* node, SmFileEntry* entry);
void requestDestroy(SmDiskRequest* request);
void requestSetOpen(SmDiskRequest& request, const char* path, int32_t mode);
void requestSetClose(SmDiskRequest& request);
void requestSetRead(SmDiskRequest& request, uint32_t position, uint32_t count, uint8_t* buffer);
void requestSetWrite(SmDiskRequest& request, uint32_t position, uint32_t count, uint8_t* buffer);

void queueSubmit(SmDiskQueue& queue, SmDiskRequest& request, bool urgent);
// The disk thread's work when "FileQueue" fires: executes requests until the queue is empty.
void queueServe(SmDiskQueue& queue);
// 2 when the request runs or runs next (a read's node is then given back when it ends), else 1.
int32_t queueCancel(SmDiskQueue& queue, SmDiskRequest& request);
void queueDropKey(SmDiskQueue& queue, int32_t key);
void queueWaitClose(SmDiskQueue& queue, const SmFileEntry& entry);
void queueWaitWrites(SmDiskQueue& queue, int32_t key);
// Non-zero when the 4 seconds ran out before the queue was empty.
int32_t queueWaitIdle(SmDiskQueue& queue);
void queueDestroy(SmDiskQueue& queue);
int32_t queueLastError(const SmDiskQueue* queue);

bool fileTableCreate(SmFileTable& table, SmDiskQueue* queue, int32_t channels);
void fileTableDestroy(SmFileTable& table);
bool fileTableGrow(SmFileTable& table, int32_t channels);
void fileTableShrink(SmFileTable& table, int32_t channels);
// The claimed entry, its open submitted; null when no entry is free.
SmFileEntry* fileOpen(SmFileTable& table, const char* path, int32_t key, int32_t mode, bool urgent);
void fileClose(SmFileTable& table, SmFileEntry& entry, int32_t key, bool urgent);
