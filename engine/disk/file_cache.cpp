/*
 * Keeps pools of nodes that carry file data between the disk thread and the tracks or the
 * recorder: silence nodes without memory, and buffered nodes with a buffer and a disk request. A
 * node is taken under the disk-queue lock, submitted for a read or write, and released once it is
 * consumed or its track is dropped. The cache also serves as the queue its nodes' requests go
 * into. Counters split the unused buffered nodes into free, reserved and spare ones, and record
 * unmet wishes in shortfall and sparesWanted, which released or new nodes fill first. Functions
 * here call each other with the lock held, so it must allow the same thread to take it again.
 */
#include "engine/disk/file_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/api/engine_state.h"
#include "engine/disk/audio_track.h"
#include "engine/master/transport.h"

namespace {

template <class Visit>
void forEachNode(SmCacheNode* list, Visit visit) {
    for (SmCacheNode* n = list; n != nullptr;) {
        SmCacheNode* next = n->listNext;   // the visit may delete the node
        visit(*n);
        n = next;
    }
}

void append(SmCacheNode*& head, SmCacheNode*& tail, SmCacheNode* node) {
    node->listNext = nullptr;
    if (tail != nullptr) tail->listNext = node;
    else head = node;
    tail = node;
}

void freeSilenceNode(SmFileCache& cache, SmCacheNode& node) {
    node.marks.store(0);
    node.track = -1;
    // The exchange makes a second release harmless to the count: only the change from another
    // state to kNodeFree adds to freeSilence.
    if (node.state.exchange(kNodeFree) != kNodeFree) ++cache.freeSilence;
}

// True while the disk thread still has to fill the node's buffer. Such a node must not go back to
// the pool, or its next user would have the buffer overwritten by the old read.
bool readPending(const SmCacheNode& node) {
    const int32_t state = node.state.load();
    return state == kNodeReadQueued || state == kNodeReading;
}

// Frees a node without looking at sparesWanted or shortfall, unlike cacheRelease. The caller
// lowers spares itself when the node was a spare.
void makeFree(SmFileCache& cache, SmCacheNode& node) {
    node.marks.store(0);
    node.track = -1;
    node.state.store(kNodeFree);
    ++cache.freeBuffered;
}

// Raises spares only; the caller takes the node out of freeBuffered or sparesWanted, wherever it
// was counted before.
void makeSpare(SmFileCache& cache, SmCacheNode& node) {
    node.marks.store(0);
    node.state.store(kNodeSpare);
    ++cache.spares;
}

// A new buffered node at the end of the list, placed by the counters.
bool addBufferedNode(SmFileCache& cache) {
    SmCacheNode* node = nodeCreate(true, cache.capacity, nullptr);
    // nodeCreate returns a node with buffered 0 when its buffer or request could not be allocated,
    // so a null test alone would let an unusable node into the pool.
    if (node == nullptr || node->buffered == 0) {
        nodeDestroy(node);
        return false;
    }
    node->cache = &cache;
    append(cache.bufferedNodes, cache.bufferedTail, node);
    // Counts the nodes added since the caller last zeroed it, which tells a failed growth how many
    // to take away again.
    ++cache.growCount;
    ++cache.bufferedCount;
    if (cache.sparesWanted > 0) {
        --cache.sparesWanted;
        makeSpare(cache, *node);
    } else if (cache.shortfall > 0) {
        --cache.shortfall;
        // The node stays in the free state but is left out of freeBuffered, so cacheTakeNode sees
        // it only through the count of unpromised nodes.
        ++cache.reservedCount;
    } else {
        ++cache.freeBuffered;
    }
    return true;
}

void deleteFirstBuffered(SmFileCache& cache, int32_t n) {
    for (int32_t i = 0; i < n && cache.bufferedNodes != nullptr; ++i) {
        SmCacheNode* node = cache.bufferedNodes;
        cache.bufferedNodes = node->listNext;
        // Without this, append would link the next node to a deleted one instead of starting a new
        // list.
        if (cache.bufferedNodes == nullptr) cache.bufferedTail = nullptr;
        nodeDestroy(node);
        --cache.bufferedCount;
    }
}

// Every buffered node free, the counters from scratch, the 2 spares made again.
void resetCounters(SmFileCache& cache) {
    forEachNode(cache.bufferedNodes, [](SmCacheNode& n) {
        n.marks.store(0);
        n.track = -1;
        n.borrowed = false;
        n.state.store(kNodeFree);
    });
    cache.freeBuffered = cache.bufferedCount;
    cache.spares = cache.sparesWanted = cache.shortfall = cache.reservedCount = 0;
    // Must follow the line that sets freeBuffered, as the spares are taken out of it: with 32
    // nodes, 30 stay free and 2 become spares.
    cacheSpares(cache, kMinSpares);
}

}  // namespace

// Builds a node in stages and returns it even when a later stage fails, with buffered still 0.
// Null means that the node itself could not be allocated. Memory passed in by the caller stays the
// caller's, since ownsBuffer is set only for a buffer allocated here.
SmCacheNode* nodeCreate(bool buffered, int32_t capacity, uint8_t* memory) {
    void* place = engineAlloc(sizeof(SmCacheNode));
    if (place == nullptr) return nullptr;
    auto* node = new (place) SmCacheNode;
    if (!buffered || capacity <= 0) return node;
    uint8_t* buffer = memory;
    if (buffer == nullptr) {
        buffer = static_cast<uint8_t*>(engineAlloc(static_cast<size_t>(capacity)));
        if (buffer == nullptr) return node;
        std::memset(buffer, 0, static_cast<size_t>(capacity));
        node->ownsBuffer = true;
    }
    node->request = requestCreate(node, nullptr);
    if (node->request == nullptr) {
        if (node->ownsBuffer) engineFree(buffer);
        // node->buffer is still unset here, so clearing ownsBuffer keeps nodeDestroy from freeing
        // a buffer that is already gone.
        node->ownsBuffer = false;
        return node;
    }
    node->capacity = capacity;
    node->buffer = node->data = buffer;
    node->buffered = 3;
    node->kind = 2;
    return node;
}

void nodeDestroy(SmCacheNode* node) {
    if (node == nullptr) return;
    if (node->ownsBuffer) engineFree(node->buffer);
    requestDestroy(node->request);
    node->~SmCacheNode();
    engineFree(node);
}

SmFileCache* cacheCreate(int32_t count, int32_t size) {
    void* place = engineAlloc(sizeof(SmFileCache));
    if (place == nullptr) return nullptr;
    auto* cache = new (place) SmFileCache;
    cache->capacity = size;
    for (int32_t i = 0; i < kSilenceNodes; ++i) {
        SmCacheNode* node = nodeCreate(false, 0, nullptr);
        if (node == nullptr) break;
        node->cache = cache;
        append(cache->silenceNodes, cache->silenceTail, node);
        ++cache->freeSilence;
    }
    // Stops at the first failed node. An outOfMemory flag that is already set on entry also skips
    // the loop and makes the creation fail below.
    for (int32_t i = 0; i < count && !smEngine.outOfMemory.load(); ++i)
        if (!addBufferedNode(*cache)) smEngine.outOfMemory.store(true);
    cacheSpares(*cache, kMinSpares);
    if (smEngine.outOfMemory.load()) {
        cacheDelete(cache);
        return nullptr;
    }
    return cache;
}

void cacheDelete(SmFileCache* cache) {
    if (cache == nullptr) return;
    // The requests in the queue belong to the nodes deleted next, so the wait has to come first.
    queueWaitIdle(*cache);
    forEachNode(cache->silenceNodes, [](SmCacheNode& n) { nodeDestroy(&n); });
    forEachNode(cache->bufferedNodes, [](SmCacheNode& n) { nodeDestroy(&n); });
    queueDestroy(*cache);
    cache->~SmFileCache();
    engineFree(cache);
}

// Returns null when nothing is available. For buffered nodes freeBuffered decides, not the node
// states: with 3 nodes in the free state that are all reserved, freeBuffered is 0 and the call
// fails. The caller gets the node in kNodeTaken, unlinked from any chain.
SmCacheNode* cacheTakeNode(SmFileCache& cache, bool buffered) {
    QueueLock lock(cache);
    if (buffered && cache.freeBuffered == 0) return nullptr;
    for (SmCacheNode* n = buffered ? cache.bufferedNodes : cache.silenceNodes; n != nullptr; n = n->listNext) {
        if (n->state.load() != kNodeFree) continue;
        n->track = -1;
        n->marks.store(0);
        n->next = nullptr;
        if (buffered) {
            n->data = n->buffer;
            --cache.freeBuffered;
        } else {
            n->kind = 0;
            --cache.freeSilence;
        }
        n->state.store(kNodeTaken);
        return n;
    }
    return nullptr;
}

// Prefers a spare. Without one it borrows an ordinary node, and borrowed tells cacheRelease to
// return that node to normal use.
SmCacheNode* cacheTakeRecordNode(SmFileCache& cache) {
    QueueLock lock(cache);
    for (SmCacheNode* n = cache.bufferedNodes; n != nullptr; n = n->listNext) {
        if (n->state.load() != kNodeSpare) continue;
        n->marks.store(0);
        n->borrowed = false;
        n->state.store(kNodeFilling);
        return n;
    }
    for (SmCacheNode* n = cache.bufferedNodes; n != nullptr; n = n->listNext) {
        // Reclaims played nodes during the search, so the recorder need not wait for cacheCollect.
        // makeFree raises freeBuffered and the borrowing below lowers it again.
        if ((n->marks.load() & kNodeConsumed) != 0 && n->state.load() < kNodeSpare && !readPending(*n))
            makeFree(cache, *n);
        if (n->state.load() != kNodeFree) continue;
        n->borrowed = true;
        n->marks.store(0);
        n->state.store(kNodeFilling);
        --cache.freeBuffered;
        return n;
    }
    return nullptr;
}

// Gives a node back to where it is needed most: first a wanted spare, then an unmet reservation,
// then the free count. With sparesWanted 1 and shortfall 1, three releases of ordinary nodes go to
// spares, reservedCount and freeBuffered in that order. A node already free is ignored, so the
// counters do not rise twice.
void cacheRelease(SmCacheNode& node) {
    if (node.own || node.cache == nullptr) return;
    SmFileCache& cache = *node.cache;
    QueueLock lock(cache);
    int32_t state = node.state.load();
    if (state == kNodeFree) return;
    node.marks.store(0);
    node.track = -1;
    if (node.buffered == 0) {
        freeSilenceNode(cache, node);
        return;
    }
    if (node.borrowed) {
        node.borrowed = false;
        // Treats the borrowed node as an ordinary one, so that it passes the tests against
        // kNodeSpare below and can fill a wish.
        state = kNodeReady;
    }
    if (cache.sparesWanted > 0 && state < kNodeSpare) {
        --cache.sparesWanted;
        makeSpare(cache, node);
    } else if (cache.shortfall > 0 && state < kNodeSpare) {
        --cache.shortfall;
        ++cache.reservedCount;
        node.state.store(kNodeFree);
    } else {
        node.state.store(kNodeFree);
        ++cache.freeBuffered;
    }
}

// The key and handle slot are set before the submission, since the disk thread may run the request
// as soon as it is queued. The slot's address is passed instead of the handle, because the file's
// open may still be waiting in the same queue.
void cacheSubmitRead(SmCacheNode& node, plat::fs::FileRef* handleSlot, bool urgent) {
    SmDiskRequest& r = *node.request;
    r.key = node.track;
    r.handleSlot = handleSlot;
    requestSetRead(r, static_cast<uint32_t>(node.filePos), static_cast<uint32_t>(node.transferBytes), node.buffer);
    queueSubmit(*node.cache, r, urgent);
}

// Never urgent, so writes keep the order in which they were submitted.
void cacheSubmitWrite(SmCacheNode& node, plat::fs::FileRef* handleSlot) {
    SmDiskRequest& r = *node.request;
    r.key = node.track;
    r.handleSlot = handleSlot;
    requestSetWrite(r, static_cast<uint32_t>(node.filePos), static_cast<uint32_t>(node.transferBytes), node.buffer);
    queueSubmit(*node.cache, r, false);
}

// Returns played nodes to the pool. While the transport runs, it also takes back blocks that were
// read but not played because their track had already run past its chain.
void cacheCollect(SmFileCache& cache) {
    QueueLock lock(cache);
    auto consumed = [](const SmCacheNode& n) { return (n.marks.load() & kNodeConsumed) != 0; };
    forEachNode(cache.silenceNodes, [&](SmCacheNode& n) {
        // The last node of a chain stays until its track links the next one or resets: it is
        // where the track finds out that the strip has played past its chain.
        if (consumed(n) && !trackHoldsAsLast(n.track, &n)) freeSilenceNode(cache, n);
    });
    forEachNode(cache.bufferedNodes, [&](SmCacheNode& n) {
        if (!consumed(n) || trackHoldsAsLast(n.track, &n)) return;
        // The disk thread still owns the buffer, so the node is only marked here, to be given back
        // when its read ends.
        if (readPending(n)) n.marks.fetch_or(kNodeGiveBack);
        else cacheRelease(n);
    });
    if (!transportRunning()) return;
    forEachNode(cache.bufferedNodes, [&](SmCacheNode& n) {
        if (n.state.load() != kNodeReady || n.marks.load() != 0 || !trackRanPastChain(n.track)) return;
        // Must come before cacheRelease, which sets the node's track to -1.
        trackRequestResync(n.track);
        smEngine.readAheadLate.store(1);
        cacheRelease(n);
    });
}

void cacheIdle(SmFileCache& cache) {
    // Waits before taking the lock: the disk thread needs that lock to finish its requests, so
    // waiting with it held would stall the queue.
    queueWaitIdle(cache);
    QueueLock lock(cache);
    if (cache.spares != 0) return;
    forEachNode(cache.bufferedNodes, [&](SmCacheNode& n) {
        if (n.state.load() >= kNodeSpare) makeFree(cache, n);
    });
}

// The state range leaves out free nodes, whose release would be pointless, and spares, which
// belong to no track.
void cacheDropTrack(SmFileCache& cache, int32_t track) {
    QueueLock lock(cache);
    auto owned = [track](const SmCacheNode& n) {
        const int32_t state = n.state.load();
        return n.track == track && state >= kNodeTaken && state <= kNodeReady;
    };
    forEachNode(cache.silenceNodes, [&](SmCacheNode& n) {
        if (owned(n)) freeSilenceNode(cache, n);
    });
    forEachNode(cache.bufferedNodes, [&](SmCacheNode& n) {
        if (!owned(n)) return;
        if (readPending(n)) n.marks.fetch_or(kNodeGiveBack);
        else cacheRelease(n);
    });
}

// Promises n buffered nodes, or takes back -n promises. With 3 free, reserving 5 gives
// reservedCount 3, shortfall 2 and freeBuffered 0; later releases turn the shortfall into reserved
// nodes. Reserving -5 then cancels the shortfall of 2 first and moves the 3 reserved nodes back to
// free.
void cacheReserve(SmFileCache& cache, int32_t n) {
    QueueLock lock(cache);
    if (n > 0) {
        if (cache.freeBuffered < n) {
            cache.shortfall += n - cache.freeBuffered;
            cache.reservedCount += cache.freeBuffered;
            cache.freeBuffered = 0;
        } else {
            cache.freeBuffered -= n;
            cache.reservedCount += n;
        }
        return;
    }
    int32_t back = -n;
    const int32_t cancelled = std::min(back, cache.shortfall);
    cache.shortfall -= cancelled;
    back -= cancelled;
    const int32_t moved = std::min(back, cache.reservedCount);
    cache.reservedCount -= moved;
    cache.freeBuffered += moved;
}

// Adds n spares, gives up -n, or with 0 drops the wishes and trims to kMinSpares. Returns spares
// held plus spares wanted. With 1 node free, asking for 2 makes one spare, sets sparesWanted to 1
// and returns 2 if there were none before.
int32_t cacheSpares(SmFileCache& cache, int32_t n) {
    bool collect = false;
    {
        QueueLock lock(cache);
        if (n > 0) {
            int32_t made = 0;
            for (SmCacheNode* node = cache.bufferedNodes; node != nullptr && made < n && cache.freeBuffered > 0;
                 node = node->listNext) {
                if (node->state.load() != kNodeFree) continue;
                makeSpare(cache, *node);
                --cache.freeBuffered;
                ++made;
            }
            cache.sparesWanted += n - made;
            collect = made < n;
        } else if (n < 0) {
            int32_t handled = 0;
            for (SmCacheNode* node = cache.bufferedNodes; node != nullptr && handled < -n; node = node->listNext) {
                if (node->state.load() != kNodeSpare) continue;
                ++handled;
                // An unmet wish is cancelled before a real spare is given up: with 4 spares and 1
                // wanted, n = -2 leaves 3 spares and no wish.
                if (cache.sparesWanted != 0) {
                    --cache.sparesWanted;
                    continue;
                }
                if (cache.spares <= kMinSpares) break;
                --cache.spares;
                makeFree(cache, *node);
            }
        } else {
            cache.sparesWanted = 0;
            for (SmCacheNode* node = cache.bufferedNodes; node != nullptr && cache.spares > kMinSpares;
                 node = node->listNext) {
                if (node->state.load() != kNodeSpare) continue;
                --cache.spares;
                makeFree(cache, *node);
            }
        }
    }
    // Runs after sparesWanted was raised, so that the nodes it releases become the missing spares.
    if (collect) cacheCollect(cache);
    QueueLock lock(cache);
    return cache.spares + cache.sparesWanted;
}

void cacheSuspendReservations(SmFileCache& cache) {
    // Saved first, because cacheReserve changes reservedCount. resetCounters leaves suspended
    // alone, so the number outlasts a shrink or resize.
    cache.suspended = cache.reservedCount;
    cacheReserve(cache, -cache.suspended);
}

void cacheRestoreReservations(SmFileCache& cache) {
    cacheReserve(cache, cache.suspended);
    cache.suspended = 0;
}

// Gives 0 when no silence node is free, however many buffered ones are.
int32_t cacheFreeBufferedIfSilence(SmFileCache& cache) {
    QueueLock lock(cache);
    return cache.freeSilence != 0 ? cache.freeBuffered : 0;
}

int32_t cacheCount(SmFileCache& cache, int32_t which, bool spares) {
    QueueLock lock(cache);
    if (which == 0) return cache.freeSilence;
    return spares ? cache.spares : cache.freeBuffered;
}

bool cacheGrow(SmFileCache& cache, int32_t n) {
    QueueLock lock(cache);
    for (int32_t i = 0; i < n; ++i)
        if (!addBufferedNode(cache)) return false;
    return true;
}

// Deletes from the head of the list and then marks every remaining buffered node free, dropping
// reservations too. This happens even when n is 0, so nobody may still hold a buffered node.
void cacheShrink(SmFileCache& cache, int32_t n) {
    QueueLock lock(cache);
    deleteFirstBuffered(cache, std::min(n, cache.bufferedCount));
    resetCounters(cache);
}

bool cacheAddChannels(SmFileCache& cache, int32_t n) {
    cache.growCount = 0;
    if (cacheGrow(cache, kNodesPerChannel * n)) return true;
    // Removes as many nodes as were added, though from the head; the sizes are equal, so only the
    // number matters. If 3 nodes were added before the failure, 3 go.
    cacheShrink(cache, cache.growCount);
    smEngine.outOfMemory.store(false);   // the failed addition is undone
    return false;
}

void cacheRemoveChannels(SmFileCache& cache, int32_t n) { cacheShrink(cache, kNodesPerChannel * n); }

// Changes the number of nodes, their size or both, and returns false when the old layout had to be
// kept or rebuilt. A new size replaces every buffered node, so their contents are lost.
bool cacheResize(SmFileCache& cache, int32_t count, int32_t size) {
    QueueLock lock(cache);
    if (count == cache.bufferedCount && size == cache.capacity) return true;
    if (size == cache.capacity) {
        if (count < cache.bufferedCount) {
            cacheShrink(cache, cache.bufferedCount - count);
            return true;
        }
        cache.growCount = 0;
        if (cacheGrow(cache, count - cache.bufferedCount)) return true;
        cacheShrink(cache, cache.growCount);
        smEngine.outOfMemory.store(false);
        return false;
    }
    const int32_t oldCount = cache.bufferedCount, oldSize = cache.capacity;
    auto rebuild = [&cache](int32_t n, int32_t bytes) {
        // The old buffers go before the new ones are allocated, so both sets are not in memory
        // together. The capacity must be set before the loop, since addBufferedNode allocates by
        // it.
        deleteFirstBuffered(cache, cache.bufferedCount);
        cache.capacity = bytes;
        cache.freeBuffered = cache.spares = cache.sparesWanted = cache.shortfall = cache.reservedCount = 0;
        for (int32_t i = 0; i < n; ++i)
            if (!addBufferedNode(cache)) return false;
        return true;
    };
    const bool resized = rebuild(count, size);
    if (!resized) {
        smEngine.outOfMemory.store(false);
        rebuild(oldCount, oldSize);
    }
    // Counts from bufferedCount, the nodes that really exist after the rebuild, and makes the
    // spares again, which the rebuild had left at 0.
    resetCounters(cache);
    return resized;
}
