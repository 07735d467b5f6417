// The disk request queue and the open-file table, served on the test's own thread (the engine
// threads are not started, so the disk-queue lock and the wake do nothing) over real files.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/disk/disk_queue.h"
#include "engine/disk/file_cache.h"
#include "engine/disk/memory_blocks.h"
#include "engine/tests/disk_fixtures.h"
#include "platform/base/clock.h"

namespace disk_queue_test {

using engine_test::DiskFolder;

// Plain requests that note, in `ran`, the order in which the disk thread executed them.
std::vector<int32_t> ran;

struct Noted : SmDiskRequest {
    Noted(int32_t kind_, int32_t key_, int32_t id_) : id(id_) {
        kind = kind_;
        key = key_;
        before = [](SmDiskRequest& r) { ran.push_back(static_cast<Noted&>(r).id); };
    }
    int32_t id;
};

std::vector<int32_t> chain(const SmDiskQueue& q) {
    std::vector<int32_t> ids;
    for (const SmDiskRequest* r = q.head; r != nullptr; r = r->next) ids.push_back(static_cast<const Noted*>(r)->id);
    return ids;
}

class DiskQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ran.clear();
        smEngine.pendingErrors.store(0);
        smEngine.reportedErrors.store(0);   // what earlier tests left unread
        smEngine.readAheadLate.store(0);
    }
    void TearDown() override {
        if (cache_ != nullptr) {
            cache_->head = nullptr;
            cacheDelete(cache_);
        }
        smEngine.pendingErrors.store(0);
        smEngine.readMode = 0;
        blockFreeAll();
    }
    SmFileCache& cache() {
        if (cache_ == nullptr) cache_ = cacheCreate(8, 4096);
        return *cache_;
    }
    plat::VirtualClockScope clock_;
    DiskFolder folder_{"diskqueue"};
    SmFileCache* cache_ = nullptr;
};

TEST_F(DiskQueue, UrgentRequestsGoRightAfterTheRunningOneAndFindTheirOwnersOpenOrClose) {
    SmDiskQueue q;
    // The head (id 1) runs; track 3's close (id 3) waits behind another owner's read.
    Noted running(kRequestRead, 7, 1), other(kRequestRead, 5, 2), close(kRequestClose, 3, 3), tail(kRequestRead, 5, 4);
    for (Noted* r : {&running, &other, &close, &tail}) queueSubmit(q, *r, false);
    EXPECT_EQ(chain(q), (std::vector<int32_t>{1, 2, 3, 4}));

    Noted open(kRequestOpen, 3, 10);
    queueSubmit(q, open, true);
    EXPECT_EQ(chain(q), (std::vector<int32_t>{1, 3, 10, 2, 4})) << "the close first, then the open";

    Noted read(kRequestRead, 3, 11);
    queueSubmit(q, read, true);
    EXPECT_EQ(chain(q), (std::vector<int32_t>{1, 3, 10, 11, 2, 4})) << "the urgent read lands after its open";

    Noted strangerRead(kRequestRead, 9, 12), urgentClose(kRequestClose, 5, 13);
    queueSubmit(q, strangerRead, true);   // no open of its owner: right after the head
    queueSubmit(q, urgentClose, true);    // a close is never urgent
    EXPECT_EQ(chain(q), (std::vector<int32_t>{1, 12, 3, 10, 11, 2, 4, 13}));

    // A close of the same owner at the head: the open goes right after it.
    SmDiskQueue q2;
    Noted headClose(kRequestClose, 4, 20), later(kRequestRead, 1, 21), open4(kRequestOpen, 4, 22);
    queueSubmit(q2, headClose, false);
    queueSubmit(q2, later, false);
    queueSubmit(q2, open4, true);
    EXPECT_EQ(chain(q2), (std::vector<int32_t>{20, 22, 21}));
}

TEST_F(DiskQueue, ServingRunsTheChainInOrderUntilItIsEmpty) {
    SmDiskQueue q;
    Noted a(kRequestClose, 1, 1), b(kRequestClose, 2, 2), c(kRequestClose, 3, 3);
    for (Noted* r : {&a, &b, &c}) queueSubmit(q, *r, false);
    Noted urgent(kRequestOpen, 9, 4);
    queueSubmit(q, urgent, true);
    queueServe(q);
    EXPECT_EQ(ran, (std::vector<int32_t>{1, 4, 2, 3}));
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.depth, 0);
}

TEST_F(DiskQueue, FailuresSetTheirKindsFlagTheEngineBitsAndTheQueueError) {
    SmFileCache& q = cache();
    int32_t queueError = 0;
    smEngine.diskQueue = &q;
    EXPECT_EQ(SM_error(&queueError), 0);
    EXPECT_EQ(queueError, 0);

    SmFileTable table;
    ASSERT_TRUE(fileTableCreate(table, &q, 1));
    // An open of a missing file by a record channel (no track to reset): the entry is free again.
    SmFileEntry* missing = fileOpen(table, folder_.path("missing.wav").c_str(), ~2, 1, false);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->state.load(), kEntryOpening);
    queueServe(q);
    EXPECT_EQ(missing->state.load(), kEntryFree);
    EXPECT_NE(missing->openRequest->error, 0u);
    EXPECT_EQ(q.flags.load(), kQueueOpenFailed);

    // A read through a handle that is not open.
    SmCacheNode* node = cacheTakeNode(q, true);
    ASSERT_NE(node, nullptr);
    node->transferBytes = 512;
    node->validBytes = 512;
    plat::fs::FileRef none{};
    cacheSubmitRead(*node, &none, false);
    queueServe(q);
    EXPECT_EQ(q.flags.load(), kQueueOpenFailed | kQueueReadFailed);
    EXPECT_EQ(node->state.load(), kNodeReady) << "a failed read still makes its node ready";
    EXPECT_EQ(SM_error(&queueError), static_cast<int32_t>(kSmErrorDiskRequest));
    EXPECT_EQ(queueError, -1);
    smEngine.diskQueue = nullptr;
    fileTableDestroy(table);
}

TEST_F(DiskQueue, AReadShortOfItsDataIsSilenceAndAFailureNotWhatTheBufferHeld) {
    SmFileCache& q = cache();
    SmFileTable table;
    ASSERT_TRUE(fileTableCreate(table, &q, 1));
    const std::string path = folder_.write("short.raw", engine_test::patternBytes(700, 3));
    smEngine.readMode = 2;
    SmFileEntry* entry = fileOpen(table, path.c_str(), ~0, 1, false);
    queueServe(q);
    ASSERT_EQ(entry->state.load(), kEntryOpen);

    struct Case { int32_t filePos, valid; bool fails; };
    // The last 1024-byte read of a 700-byte file brings every valid byte; one past the end brings none.
    for (const Case c : {Case{0, 700, false}, Case{512, 400, true}}) {
        SmCacheNode* node = cacheTakeNode(q, true);
        std::memset(node->buffer, 0xEE, 1024);
        node->filePos = c.filePos;
        node->transferBytes = 1024;
        node->validBytes = c.valid;
        q.flags.store(0);
        cacheSubmitRead(*node, &entry->handle, false);
        queueServe(q);
        EXPECT_EQ(q.flags.load() != 0, c.fails) << c.filePos;
        const std::vector<uint8_t> bytes = engine_test::patternBytes(700, 3);
        for (int32_t i = 0; i < c.valid; ++i) {
            const int32_t at = c.filePos + i;
            ASSERT_EQ(node->buffer[i], at < 700 ? bytes[at] : 0) << c.filePos << " byte " << i;
        }
    }
    fileClose(table, *entry, ~0, false);
    queueServe(q);
    EXPECT_EQ(entry->state.load(), kEntryFree);
    fileTableDestroy(table);
}

TEST_F(DiskQueue, ReadsOfConsumedOrCancelledNodesAreSkippedAndTheirNodesGivenBack) {
    SmFileCache& q = cache();
    const int32_t freeAtStart = q.freeBuffered;
    Noted head(kRequestClose, 1, 1);
    queueSubmit(q, head, false);
    SmCacheNode* consumed = cacheTakeNode(q, true);
    SmCacheNode* cancelled = cacheTakeNode(q, true);
    plat::fs::FileRef none{};
    cacheSubmitRead(*consumed, &none, false);
    cacheSubmitRead(*cancelled, &none, false);
    EXPECT_EQ(consumed->state.load(), kNodeReadQueued);
    EXPECT_EQ(queueCancel(q, head), 2) << "the request that runs next is only marked";
    consumed->marks.fetch_or(kNodeConsumed);   // the strip played past it
    cancelled->marks.fetch_or(kNodeGiveBack);
    queueServe(q);
    EXPECT_EQ(ran, (std::vector<int32_t>{1}));
    EXPECT_EQ(q.flags.load(), 0u) << "the skipped reads never ran";
    EXPECT_EQ(consumed->state.load(), kNodeFree);
    EXPECT_EQ(cancelled->state.load(), kNodeFree);
    EXPECT_EQ(q.freeBuffered, freeAtStart);
    EXPECT_EQ(smEngine.readAheadLate.load(), 1) << "a consumed read came too late";
}

TEST_F(DiskQueue, DroppingAnOwnerKeepsWritesAndTheCloseOfAnOpenInProgress) {
    SmFileCache& q = cache();
    SmFileTable table;
    ASSERT_TRUE(fileTableCreate(table, &q, 1));
    // Track 4's open runs (head); behind it its read, a write, its close, and another owner's read.
    SmFileEntry* entry = fileOpen(table, "C:\\x.wav", 4, 1, false);
    SmCacheNode* read = cacheTakeNode(q, true);
    read->track = 4;
    cacheSubmitRead(*read, &entry->handle, false);
    Noted write(kRequestWrite, 4, 2), otherRead(kRequestRead, 5, 3);
    queueSubmit(q, write, false);
    fileClose(table, *entry, 4, false);
    queueSubmit(q, otherRead, false);
    // A second, queued open of track 4 with its close: both go.
    SmFileEntry* second = fileOpen(table, "C:\\y.wav", 4, 1, false);
    fileClose(table, *second, 4, false);

    queueDropKey(q, 4);
    std::vector<SmDiskRequest*> left;
    for (SmDiskRequest* r = q.head; r != nullptr; r = r->next) left.push_back(r);
    EXPECT_EQ(left, (std::vector<SmDiskRequest*>{entry->openRequest, &write, entry->closeRequest, &otherRead}));
    EXPECT_EQ(read->state.load(), kNodeFree);
    EXPECT_EQ(second->state.load(), kEntryFree);
    queueDropKey(q, -1);   // a record channel's complement drops nothing
    EXPECT_EQ(q.head, entry->openRequest);

    // Cancelling a request further back unlinks it.
    EXPECT_EQ(queueCancel(q, otherRead), 1);
    EXPECT_EQ(write.next, entry->closeRequest);
    EXPECT_EQ(entry->closeRequest->next, nullptr);
    q.head = nullptr;
    fileTableDestroy(table);
}

TEST_F(DiskQueue, WaitsEndWhenTheirRequestsAreGoneOrTheirTimeRunsOut) {
    SmDiskQueue q;
    EXPECT_EQ(queueWaitIdle(q), 0);
    Noted pending(kRequestWrite, 2, 1);
    queueSubmit(q, pending, false);
    struct Case { void (*wait)(SmDiskQueue&); uint32_t seconds; };
    const Case cases[] = {
        {[](SmDiskQueue& queue) { queueWaitIdle(queue); }, 4},
        {[](SmDiskQueue& queue) { queueWaitWrites(queue, 2); }, 3},
        {[](SmDiskQueue& queue) { queueWaitWrites(queue, 0); }, 3},
    };
    for (const Case& c : cases) {
        const uint32_t begun = clock_->now_ms();
        c.wait(q);
        const uint32_t waited = clock_->now_ms() - begun;
        EXPECT_GE(waited, c.seconds * 1000u);
        EXPECT_LT(waited, c.seconds * 1000u + 100u);
    }
    const uint32_t begun = clock_->now_ms();
    queueWaitWrites(q, 3);   // no write of that owner
    EXPECT_LT(clock_->now_ms() - begun, 5u);
}

TEST_F(DiskQueue, TheFileTableGrowsBy16PerChannelUpTo1024AndShrinksOnlyFreeEntries) {
    SmDiskQueue q;
    SmFileTable table;
    ASSERT_TRUE(fileTableCreate(table, &q, 2));
    EXPECT_EQ(table.count, 32);
    ASSERT_TRUE(fileTableGrow(table, 70));
    EXPECT_EQ(table.count, 1024);
    EXPECT_TRUE(fileTableGrow(table, 1));
    EXPECT_EQ(table.count, 1024);
    fileTableShrink(table, 72);
    EXPECT_EQ(table.count, 16);

    // Entries in use stay; the first free ones go.
    SmFileTable small;
    ASSERT_TRUE(fileTableCreate(small, &q, 2));
    SmFileEntry* used = fileOpen(small, "C:\\a.wav", 0, 1, false);
    ASSERT_EQ(used, small.head);
    fileTableShrink(small, 1);
    EXPECT_EQ(small.count, 16);
    EXPECT_EQ(small.head, used);
    for (int32_t i = 1; i < 16; ++i) EXPECT_NE(fileOpen(small, "C:\\b.wav", i, 1, false), nullptr);
    EXPECT_EQ(fileOpen(small, "C:\\c.wav", 16, 1, false), nullptr) << "no free entry";
    q.head = nullptr;
    fileTableDestroy(small);
    fileTableDestroy(table);
}

}  // namespace disk_queue_test
