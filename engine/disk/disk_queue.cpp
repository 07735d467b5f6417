/*
 * Runs disk requests one at a time for the cache, the recorder's writes and the playback tracks,
 * and keeps the table of open files those requests use. The request at the head of a linked list
 * is the one being run, and it stays linked until it has completed. The serving thread takes the
 * queue lock to pick, start, finish and unlink a request but not for the file call itself, so
 * submitting and cancelling need not wait for the disk. File entries own a reusable open and close
 * request, and their state moves from free through opening and open to closing and back as those
 * complete.
 */
#include "engine/disk/disk_queue.h"

#include <cstring>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/disk/audio_track.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/recorder.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace fs = plat::fs;

namespace {

constexpr uint32_t kGeneralFailure = 31;   // a call failed without leaving a code
constexpr uint32_t kEndOfFile = 38;        // a read ended before the data it was asked for
// Upper bounds: the waits below return when they pass, even with requests still queued.
constexpr uint32_t kWaitCloseSeconds = 2;
constexpr uint32_t kWaitWritesSeconds = 3;
constexpr uint32_t kWaitIdleSeconds = 4;
constexpr uint32_t kWriteCheckMs = 20;

// Never returns 0, because complete() takes an error of 0 as success and a failed call without a
// code would otherwise pass unnoticed.
uint32_t systemError() {
    const uint32_t code = static_cast<uint32_t>(plat::last_error());
    return code != 0 ? code : kGeneralFailure;
}

bool isRead(const SmDiskRequest* r) { return r->kind == kRequestRead; }

void insertAfter(SmDiskRequest* at, SmDiskRequest& request) {
    request.next = at->next;
    at->next = &request;
}

// Unlinks `request` from the chain after the head; false when it is not there.
bool unlinkAfterHead(SmDiskQueue& q, SmDiskRequest& request) {
    // A null link and a node that links to itself both count as the end of the list, here and in
    // the other walks.
    for (SmDiskRequest* r = q.head; r != nullptr && r->next != r; r = r->next) {
        if (r->next != &request) continue;
        r->next = request.next;
        request.next = nullptr;
        return true;
    }
    return false;
}

// A running read cannot be unlinked, so it is only marked; requestAfter then releases the node
// instead of making it ready. Requests other than reads are left to finish normally.
void markGiveBack(SmDiskRequest& r) {
    if (isRead(&r) && r.node != nullptr) r.node->marks.fetch_or(kNodeGiveBack);
}

// The next request becomes the head; reads whose node the player is done with, or that were
// cancelled, are skipped and their nodes given back. A consumed one came too late.
void removeHead(SmDiskQueue& q) {
    SmDiskRequest* done = q.head;
    q.head = done->next != done ? done->next : nullptr;
    // The link is cleared so that the finished request can be submitted again.
    done->next = nullptr;
    while (q.head != nullptr && isRead(q.head) && q.head->node != nullptr &&
           (q.head->node->marks.load() & (kNodeConsumed | kNodeGiveBack)) != 0) {
        SmDiskRequest* skipped = q.head;
        q.head = skipped->next != skipped ? skipped->next : nullptr;
        skipped->next = nullptr;
        if ((skipped->node->marks.load() & kNodeConsumed) != 0) smEngine.readAheadLate.store(1);
        cacheRelease(*skipped->node);
    }
}

uint32_t openFlags(int32_t mode) {
    if (mode == 1) {
        static constexpr uint32_t kByReadMode[] = {fs::FlagNoBuffering, fs::FlagSequentialScan, 0};
        // A read mode outside 0 to 2 falls back to unbuffered reading.
        return kByReadMode[smEngine.readMode >= 0 && smEngine.readMode <= 2 ? smEngine.readMode : 0];
    }
    return smEngine.writeOption == 0 ? static_cast<uint32_t>(fs::FlagWriteThrough) : 0u;
}

void execute(SmDiskQueue& q, SmDiskRequest& r) {
    {
        // The lock covers only the hook and the busy mark. Holding it during the transfer below
        // would block every submit and cancel for as long as the disk takes.
        QueueLock lock(q);
        if (r.before != nullptr) r.before(r);
        r.busy = 1;
        r.error = 0;
    }
    switch (r.kind) {
    case kRequestRead:
    case kRequestWrite: {
        uint32_t done = 0;
        const bool placed = fs::file_seek(r.handle, r.position, 0);
        // After a failed seek nothing is transferred and the count becomes 0, so requestAfter
        // fills the whole node with silence.
        const bool moved = placed && (r.kind == kRequestRead ? fs::file_read(r.handle, r.buffer, r.count, &done)
                                                             : fs::file_write(r.handle, r.buffer, r.count, &done));
        if (!moved) r.error = systemError();
        r.count = done;
        break;
    }
    case kRequestOpen:
        r.handle = fs::file_open(r.path != nullptr ? r.path : "", r.mode == 1 ? fs::AccessRead : fs::AccessWrite,
                                 fs::ShareRead | fs::ShareWrite, fs::Disposition::OpenExisting, openFlags(r.mode));
        if (!r.handle) r.error = systemError();
        break;
    case kRequestClose:
        // An entry whose open failed has no file: there is nothing to close.
        if (r.handle && !fs::file_close(r.handle)) r.error = systemError();
        break;
    default:
        // Never filled: the engine does not submit such a request; it is failed, not run.
        engineRaise(kSmErrorUnknownRequest);
        r.error = kGeneralFailure;
        break;
    }
}

void complete(SmDiskQueue& q, SmDiskRequest& r) {
    QueueLock lock(q);
    // The hook runs before the error test because it can set the error itself, as for a short
    // read. It also marks an entry open even when the open failed, which the open case below then
    // corrects.
    if (r.after != nullptr) r.after(r);
    r.busy = 0;
    if (r.error == 0) return;
    q.lastError.store(-1);
    switch (r.kind) {
    case kRequestRead:
        q.flags.fetch_or(kQueueReadFailed);
        break;
    case kRequestWrite:
        q.flags.fetch_or(kQueueWriteFailed);
        // A failed write raises this error and also the general one at the end, and tells the
        // recorder.
        engineRaise(kSmErrorRecordWrite);
        recorderWriteFailed();
        break;
    case kRequestOpen:
        q.flags.fetch_or(kQueueOpenFailed);
        // A track's entry stays claimed until the track's reset frees it, so that its reads
        // still queued can never reach a file another owner opened in the same entry.
        if (r.key >= 0 && trackOpenFailed(r.key)) break;
        if (r.entry != nullptr) r.entry->state.store(kEntryFree);
        break;
    case kRequestClose:
        q.flags.fetch_or(kQueueCloseFailed);
        break;
    default:
        q.flags.fetch_or(kQueueOtherFailed);
        break;
    }
    engineRaise(kSmErrorDiskRequest);
}

// The queue's operations for cache and file-table requests.
void requestBefore(SmDiskRequest& r) {
    if (r.kind == kRequestRead && r.node != nullptr) r.node->state.store(kNodeReading);
    if (r.kind == kRequestWrite && r.node != nullptr) r.node->state.store(kNodeWriting);
    // The handle is fetched when the request starts, not when it is queued, so a read queued
    // behind its file's open gets the handle that open has just stored.
    if (r.kind != kRequestOpen && r.handleSlot != nullptr) r.handle = *r.handleSlot;
}

void requestAfter(SmDiskRequest& r) {
    SmCacheNode* node = r.node;
    switch (r.kind) {
    case kRequestRead: {
        if (node == nullptr) break;
        // Bytes the node plays that the read did not bring (a failed read, a file shorter than
        // its segment) are silence, never what the buffer held before; a short read is a failure.
        const int64_t needed = (node->data - node->buffer) + static_cast<int64_t>(node->validBytes);
        if (node->buffer != nullptr && r.count < needed) {
            std::memset(node->buffer + r.count, 0, static_cast<size_t>(needed - r.count));
            if (r.error == 0) r.error = kEndOfFile;
        }
        // The player finished with the node, or the read was cancelled, while the disk was
        // working: the track is not told and the node goes straight back.
        if ((node->marks.load() & (kNodeConsumed | kNodeGiveBack)) != 0) {
            cacheRelease(*node);
            break;
        }
        trackReadCompleted(node->track, node->start + node->length);
        node->state.store(kNodeReady);
        break;
    }
    case kRequestWrite:
        if (node == nullptr) break;
        // A borrowed node returns to the cache, while the others become spare for their owner to
        // fill again.
        if (node->borrowed) cacheRelease(*node);
        else node->state.store(kNodeSpare);
        break;
    case kRequestOpen:
        if (r.handleSlot != nullptr) *r.handleSlot = r.handle;
        if (r.entry != nullptr) r.entry->state.store(kEntryOpen);
        break;
    case kRequestClose:
        if (r.handleSlot != nullptr) *r.handleSlot = fs::FileRef{};
        if (r.entry != nullptr) r.entry->state.store(kEntryFree);
        break;
    default:
        break;
    }
}

template <class Test>
bool anyQueued(SmDiskQueue& q, Test test) {
    // The test runs under the lock. The request being run still counts, since it leaves the list
    // only after completion.
    QueueLock lock(q);
    for (const SmDiskRequest* r = q.head; r != nullptr; r = r->next != r ? r->next : nullptr)
        if (test(*r)) return true;
    return false;
}

}  // namespace

QueueLock::QueueLock(SmDiskQueue& queue) : queue_(queue) {
    lockDiskQueue();
    // The depth changes only with the lock held, hence after locking here and before unlocking in
    // the destructor.
    ++queue_.depth;
}

QueueLock::~QueueLock() {
    --queue_.depth;
    unlockDiskQueue();
}

SmDiskRequest* requestCreate(SmCacheNode* node, SmFileEntry* entry) {
    void* memory = engineAlloc(sizeof(SmDiskRequest));
    if (memory == nullptr) return nullptr;
    // Built in engine memory, so it must be freed through requestDestroy, which runs the
    // destructor before engineFree.
    auto* r = new (memory) SmDiskRequest;
    r->before = requestBefore;
    r->after = requestAfter;
    r->tag = kTagCacheRequest;
    r->node = node;
    r->entry = entry;
    return r;
}

void requestDestroy(SmDiskRequest* request) {
    if (request == nullptr) return;
    request->~SmDiskRequest();
    engineFree(request);
}

void requestSetOpen(SmDiskRequest& r, const char* path, int32_t mode) {
    // Only the pointer is kept: the path must stay valid until the open has run. fileOpen passes
    // the entry's own copy for this reason.
    r.path = path;
    r.mode = mode;
    r.kind = kRequestOpen;
}

void requestSetClose(SmDiskRequest& r) { r.kind = kRequestClose; }

void requestSetRead(SmDiskRequest& r, uint32_t position, uint32_t count, uint8_t* buffer) {
    r.position = position;
    // Execution overwrites the count with the bytes actually moved, so it must be set again before
    // the request is reused.
    r.count = count;
    r.buffer = buffer;
    r.kind = kRequestRead;
}

void requestSetWrite(SmDiskRequest& r, uint32_t position, uint32_t count, uint8_t* buffer) {
    r.position = position;
    r.count = count;
    r.buffer = buffer;
    r.kind = kRequestWrite;
}

void queueSubmit(SmDiskQueue& q, SmDiskRequest& request, bool urgent) {
    bool wake = false;
    {
        QueueLock lock(q);
        request.next = nullptr;
        request.queue = &q;
        if (request.node != nullptr && request.kind == kRequestRead) request.node->state.store(kNodeReadQueued);
        if (request.node != nullptr && request.kind == kRequestWrite) request.node->state.store(kNodeWriteQueued);
        if (q.head == nullptr) {
            q.head = &request;
            wake = true;
        } else if (urgent && request.kind != kRequestClose) {
            // Urgent requests go no further forward than right behind the head, which may already
            // be running.
            SmDiskRequest* after = q.head;
            if (request.kind == kRequestOpen) {
                // A close of the same owner still waiting goes first: its file must be closed
                // before the entry's owner opens the next one.
                SmDiskRequest* close = nullptr;
                for (SmDiskRequest* r = q.head; r != nullptr; r = r->next != r ? r->next : nullptr)
                    if (r->kind == kRequestClose && r->key == request.key) {
                        close = r;
                        break;
                    }
                // With a write at the head, then a read for track 7 and a close for track 3, an
                // urgent open for track 3 gives write, close 3, open 3, read 7. A close already at
                // the head needs no move.
                if (close != nullptr && close != q.head) {
                    unlinkAfterHead(q, *close);
                    insertAfter(q.head, *close);
                    after = close;
                }
            } else if (request.kind == kRequestRead || request.kind == kRequestWrite) {
                // An urgent transfer must not overtake the open of its own file, or it would run
                // without that file's handle; it goes directly behind the open, ahead of transfers
                // queued earlier.
                for (SmDiskRequest* r = q.head; r != nullptr; r = r->next != r ? r->next : nullptr)
                    if (r->kind == kRequestOpen && r->key == request.key) {
                        after = r;
                        break;
                    }
            }
            insertAfter(after, request);
        } else {
            SmDiskRequest* last = q.head;
            while (last->next != nullptr && last->next != last) last = last->next;
            last->next = &request;
        }
    }
    // The disk thread serves until the queue is empty: only an empty queue needs a wake.
    if (wake) wakeDiskThread();
}

void queueServe(SmDiskQueue& q) {
    for (;;) {
        SmDiskRequest* r = nullptr;
        {
            QueueLock lock(q);
            r = q.head;
        }
        if (r == nullptr) return;
        execute(q, *r);
        complete(q, *r);
        QueueLock lock(q);
        // Only this loop takes the head off; cancelling and dropping merely mark it, so the
        // request stays in place while it runs without the lock.
        removeHead(q);
    }
}

int32_t queueCancel(SmDiskQueue& q, SmDiskRequest& request) {
    QueueLock lock(q);
    // The head counts as running even before its busy mark is set, because queueServe may already
    // have picked it. The result 2 means the request will still complete, and 1 that it is no
    // longer queued.
    if ((request.busy & 1u) != 0 || q.head == &request) {
        markGiveBack(request);
        return 2;
    }
    unlinkAfterHead(q, request);
    return 1;
}

// Removes a key's waiting reads and opens but keeps its writes, so recorded data still reaches the
// disk. Negative keys are ignored.
void queueDropKey(SmDiskQueue& q, int32_t key) {
    if (key < 0) return;
    QueueLock lock(q);
    if (q.head == nullptr) return;
    bool openInProgress = false;
    if (q.head->key == key) {
        markGiveBack(*q.head);
        openInProgress = q.head->kind == kRequestOpen;
    }
    SmDiskRequest* prev = q.head;
    while (prev->next != nullptr && prev->next != prev) {
        SmDiskRequest* r = prev->next;
        bool keep = r->key != key;
        if (!keep) {
            switch (r->kind) {
            case kRequestWrite:
                keep = true;
                break;
            case kRequestClose:
                // The file of an open that is running must still be closed.
                keep = openInProgress || (r->entry != nullptr && r->entry->state.load() != kEntryFree);
                // The running open accounts for one close only; later ones must justify themselves
                // by an entry that is not free.
                openInProgress = false;
                break;
            default:
                break;
            }
        }
        if (keep) {
            prev = r;
            continue;
        }
        prev->next = r->next;
        r->next = nullptr;
        if (r->kind == kRequestRead && r->node != nullptr) cacheRelease(*r->node);
        // Freeing the entry here also makes the walk drop the close queued behind this open, since
        // no file was ever opened for it.
        if (r->kind == kRequestOpen && r->entry != nullptr) r->entry->state.store(kEntryFree);
    }
}

void queueWaitClose(SmDiskQueue& q, const SmFileEntry& entry) {
    waitDeadlineStart(kWaitCloseSeconds);
    while (!waitDeadlineStep())
        if (!anyQueued(q, [&entry](const SmDiskRequest& r) { return r.kind == kRequestClose && r.entry == &entry; }))
            return;
}

// Key 0 waits for the writes of all keys. The lock is released between checks, so the disk thread
// can go on completing them.
void queueWaitWrites(SmDiskQueue& q, int32_t key) {
    waitDeadlineStart(kWaitWritesSeconds);
    while (q.head != nullptr) {
        const bool writing = anyQueued(
            q, [key](const SmDiskRequest& r) { return r.kind == kRequestWrite && (key == 0 || r.key == key); });
        if (!writing || waitDeadlineStep()) return;
        plat::sleep_ms(kWriteCheckMs);
    }
}

int32_t queueWaitIdle(SmDiskQueue& q) {
    waitDeadlineStart(kWaitIdleSeconds);
    while (anyQueued(q, [](const SmDiskRequest&) { return true; }))
        if (waitDeadlineStep()) return 1;
    return 0;
}

void queueDestroy(SmDiskQueue& q) {
    // Waits for the queue to drain only when the lock is not held, as the disk thread needs that
    // lock to finish its requests.
    if (q.depth == 0) queueWaitIdle(q);
}

int32_t queueLastError(const SmDiskQueue* q) { return q != nullptr ? q->lastError.load() : 0; }

// The open-file table.

namespace {

SmFileEntry* entryCreate() {
    void* memory = engineAlloc(sizeof(SmFileEntry));
    if (memory == nullptr) return nullptr;
    auto* e = new (memory) SmFileEntry;
    e->openRequest = requestCreate(nullptr, e);
    e->closeRequest = requestCreate(nullptr, e);
    if (e->openRequest == nullptr || e->closeRequest == nullptr) {
        // requestDestroy accepts null, so this works whichever of the two allocations failed.
        requestDestroy(e->openRequest);
        requestDestroy(e->closeRequest);
        e->~SmFileEntry();
        engineFree(e);
        return nullptr;
    }
    // Both requests share the entry's handle: the open fills it and the close clears it.
    e->openRequest->handleSlot = &e->handle;
    e->closeRequest->handleSlot = &e->handle;
    return e;
}

void entryDestroy(SmFileEntry* e) {
    requestDestroy(e->openRequest);
    requestDestroy(e->closeRequest);
    e->~SmFileEntry();
    engineFree(e);
}

}  // namespace

bool fileTableCreate(SmFileTable& table, SmDiskQueue* queue, int32_t channels) {
    table = SmFileTable{};
    table.queue = queue;
    return fileTableGrow(table, channels);
}

// Entries are freed whatever their state, so none of their requests may still be queued or
// running.
void fileTableDestroy(SmFileTable& table) {
    while (table.head != nullptr) {
        SmFileEntry* e = table.head;
        table.head = e->next;
        entryDestroy(e);
    }
    table.count = 0;
    table.requested = 0;
}

bool fileTableGrow(SmFileTable& table, int32_t channels) {
    if (channels <= 0 || table.count >= kMaxFileEntries) return true;
    table.requested += kFileEntriesPerChannel * channels;
    const int32_t target = table.requested < kMaxFileEntries ? table.count + kFileEntriesPerChannel * channels
                                                              : kMaxFileEntries;
    SmFileEntry* last = table.head;
    while (last != nullptr && last->next != nullptr) last = last->next;
    while (table.count < target && table.count < kMaxFileEntries) {
        SmFileEntry* e = entryCreate();
        // Entries created before the failure stay linked and usable.
        if (e == nullptr) return false;
        if (last != nullptr) last->next = e;
        else table.head = e;
        last = e;
        ++table.count;
    }
    return true;
}

void fileTableShrink(SmFileTable& table, int32_t channels) {
    if (table.count <= kFileEntriesPerChannel) return;
    table.requested -= kFileEntriesPerChannel * channels;
    const int32_t target = table.requested > kFileEntriesPerChannel ? table.requested : kFileEntriesPerChannel;
    SmFileEntry** link = &table.head;
    while (*link != nullptr && table.count > target) {
        SmFileEntry* e = *link;
        // An entry in use is stepped over, not freed, so the table can stay larger than the
        // target.
        if (e->state.load() != kEntryFree) {
            link = &e->next;
            continue;
        }
        *link = e->next;
        entryDestroy(e);
        --table.count;
    }
}

// Returns as soon as the open is queued, so the entry's handle is not usable yet; reads may be
// queued behind it. Null means that no entry was free.
SmFileEntry* fileOpen(SmFileTable& table, const char* path, int32_t key, int32_t mode, bool urgent) {
    SmFileEntry* e = table.head;
    for (; e != nullptr; e = e->next) {
        // Set anew for each entry, because a failed exchange overwrites it with the state it
        // found, and the next comparison would then look for that state instead of a free entry.
        int32_t expected = kEntryFree;
        if (e->state.compare_exchange_strong(expected, kEntryClaimed)) break;
    }
    if (e == nullptr) return nullptr;
    std::strncpy(e->path, path != nullptr ? path : "", kSmPathBytes - 1);
    e->path[kSmPathBytes - 1] = '\0';
    e->openRequest->key = key;
    e->mode = mode;
    e->state.store(kEntryOpening);
    requestSetOpen(*e->openRequest, e->path, mode);
    if (table.queue != nullptr) queueSubmit(*table.queue, *e->openRequest, urgent);
    return e;
}

void fileClose(SmFileTable& table, SmFileEntry& entry, int32_t key, bool urgent) {
    // The entry becomes free for another fileOpen only when the queued close completes or is
    // dropped, so its handle is not reused early.
    entry.state.store(kEntryClosing);
    entry.closeRequest->key = key;
    requestSetClose(*entry.closeRequest);
    if (table.queue != nullptr) queueSubmit(*table.queue, *entry.closeRequest, urgent);
}
