/*
 * Exercises the handle table and the memory calls built around handles. The table tests add and
 * take entries in bulk to show that a freed id stays dead and that iteration matches the live set.
 * The global memory tests follow a block through alloc, lock, realloc, unlock and free, where the
 * lock state and the Fixed or Movable flag decide whether it may move. The rest covers the memory
 * status with its process-wide override, which has to be reset after use, and page-aligned locked
 * memory.
 */
#include "platform/base/memory.h"

#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/error.h"

namespace {

namespace mem = plat::mem;
using plat::Error;

bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t k = 0; k < n; ++k)
        if (b[k] != 0) return false;
    return true;
}

TEST(HandleTable, RefusesStaleIdsAndDelaysReuse) {
    plat::HandleTable<int> table;
    const uint32_t first = table.add(7);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(*table.get(first), 7);
    EXPECT_EQ(table.take(first), 7);
    EXPECT_EQ(table.get(first), nullptr);
    EXPECT_FALSE(table.take(first));

    // The set begins with the id already freed, so its return would be caught too. Each round
    // frees its id at once, which gives the table every chance to hand it out again.
    std::set<uint32_t> ids{first};
    for (int k = 0; k < 2000; ++k) {
        const uint32_t id = table.add(k);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " came back after " << k << " frees";
        table.take(id);
    }
    EXPECT_EQ(table.get(0), nullptr);
    // Zero and all ones are ids that were not handed out here; both must give null rather than
    // reach outside the table.
    EXPECT_EQ(table.get(0xFFFFFFFF), nullptr);
}

TEST(HandleTable, ForEachVisitsExactlyTheLiveIds) {
    plat::HandleTable<int> table;
    std::map<uint32_t, int> live;
    for (int k = 0; k < 3000; ++k) {
        live[table.add(k)] = k;
        // takes the newest, the oldest and one between, so that slots come back for reuse
        if (k % 4 == 3) {
            // The three iterators are chosen before the first erase, and std::map keeps the others
            // valid across it. At least four entries are live here, so the three differ. Four
            // added and three taken per round leaves 750 live after 3000 adds.
            for (auto it : {std::prev(live.end()), live.begin(), std::next(live.begin(), long(live.size() / 2))}) {
                EXPECT_EQ(table.take(it->first), it->second);
                live.erase(it);
            }
        }
    }
    std::map<uint32_t, int> seen;
    // A failed emplace means an id was visited twice; the comparison with live then catches ids
    // that were missed or should be gone.
    table.for_each([&](uint32_t id, int& value) { EXPECT_TRUE(seen.emplace(id, value).second); });
    EXPECT_EQ(seen, live);
    // each id may be taken while it is visited
    table.for_each([&](uint32_t id, int&) { table.take(id); });
    int left = 0;
    table.for_each([&](uint32_t, int&) { ++left; });
    EXPECT_EQ(left, 0);
    for (const auto& [id, value] : live) EXPECT_EQ(table.get(id), nullptr);
}

TEST(GlobalMemory, LockCountsAndZeroFill) {
    const mem::MemRef h = mem::alloc(mem::Movable | mem::ZeroInit | mem::Shared, 100);
    ASSERT_TRUE(h);
    EXPECT_EQ(mem::size(h), 100u);
    auto* p = static_cast<unsigned char*>(mem::lock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 100));
    EXPECT_EQ(mem::lock(h), p);
    EXPECT_EQ(mem::lock_count(h), 2u);
    EXPECT_EQ(mem::handle_of(p), h);

    // The count goes from 2 to 1 and unlock answers true, as the block is still locked. The next
    // call reaches 0 and answers false with Success; one more is false with NotLocked. The last
    // error is what tells the two apart.
    EXPECT_TRUE(mem::unlock(h));
    EXPECT_FALSE(mem::unlock(h));
    EXPECT_EQ(plat::last_error(), Error::Success);
    EXPECT_FALSE(mem::unlock(h));
    EXPECT_EQ(plat::last_error(), Error::NotLocked);

    // A block of no bytes still has a handle and a non-null address.
    const mem::MemRef empty = mem::alloc(mem::Movable, 0);
    EXPECT_NE(mem::lock(empty), nullptr);
    EXPECT_TRUE(mem::free(empty));
    EXPECT_TRUE(mem::free(h));
}

TEST(GlobalMemory, ResizeKeepsContentsAndZeroFillsGrowth) {
    const mem::MemRef h = mem::alloc(mem::Movable, 100);
    auto* p = static_cast<unsigned char*>(mem::lock(h));
    std::memset(p, 0xAB, 100);
    mem::unlock(h);

    // shrink, then grow in place: the bytes given up earlier come back as zeros
    ASSERT_EQ(mem::realloc(h, 10, 0), h);
    ASSERT_EQ(mem::realloc(h, 100, 0), h);
    p = static_cast<unsigned char*>(mem::lock(h));
    // Byte 9 is the last one that the shrink to 10 kept; the 90 bytes after it must not show the
    // old 0xAB.
    EXPECT_EQ(p[9], 0xAB);
    EXPECT_TRUE(all_zero(p + 10, 90));
    mem::unlock(h);

    ASSERT_EQ(mem::realloc(h, 200000, 0), h);
    EXPECT_EQ(mem::size(h), 200000u);
    // The block may have moved while it grew, so the earlier pointer is dropped and fetched again.
    // This lock is held through the checks below.
    p = static_cast<unsigned char*>(mem::lock(h));
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_TRUE(all_zero(p + 10, 200000 - 10));
    EXPECT_EQ(mem::handle_of(p), h);

    // locked, it may not move: refused unless it fits where it is
    EXPECT_FALSE(mem::realloc(h, 400000, mem::Movable));
    EXPECT_EQ(plat::last_error(), Error::NotEnoughMemory);
    EXPECT_EQ(mem::size(h), 200000u);
    // A smaller size fits in place, so it is granted despite the lock, and the address stays the
    // same.
    EXPECT_EQ(mem::realloc(h, 150000, 0), h);
    EXPECT_EQ(mem::lock(h), p);
    EXPECT_TRUE(mem::free(h));
}

TEST(GlobalMemory, FixedBlocksMoveOnlyWhenAsked) {
    const mem::MemRef h = mem::alloc(mem::Fixed, 16);
    // With no Movable flag a fixed block has to grow where it stands, and 1000 bytes do not fit in
    // the place of 16. Passing Movable allows the move for that one call.
    EXPECT_FALSE(mem::realloc(h, 1000, 0));
    EXPECT_EQ(plat::last_error(), Error::NotEnoughMemory);
    EXPECT_EQ(mem::realloc(h, 1000, mem::Movable), h);
    // With Modify the size argument of 0 is ignored and the attributes change, which is why the
    // next growth succeeds with no flags.
    EXPECT_EQ(mem::realloc(h, 0, mem::Modify | mem::Movable), h);  // now movable, size unchanged
    EXPECT_EQ(mem::size(h), 1000u);
    EXPECT_EQ(mem::realloc(h, 5000, 0), h);
    mem::free(h);
}

TEST(GlobalMemory, StaleHandlesAreRefusedNeverUsed) {
    const mem::MemRef h = mem::alloc(mem::Movable, 32);
    void* p = mem::lock(h);
    ASSERT_TRUE(mem::free(h));
    struct Check {
        const char* what;
        bool refused;
    };
    // The entries of a braced list are evaluated in order, so the last error checked below comes
    // from the garbage handle. The pointer p is passed merely as an address to look up, not read
    // through.
    const Check checks[] = {
        {"lock", mem::lock(h) == nullptr},
        {"unlock", !mem::unlock(h)},
        {"size", mem::size(h) == 0},
        {"realloc", !mem::realloc(h, 64, mem::Movable)},
        {"free", !mem::free(h)},
        {"handle_of", !mem::handle_of(p)},
        {"garbage", mem::lock(mem::MemRef{0xFFFFFFFF}) == nullptr},
    };
    for (const Check& c : checks) EXPECT_TRUE(c.refused) << c.what;
    EXPECT_EQ(plat::last_error(), Error::InvalidHandle);
}

TEST(MemoryStatus, HostFiguresAndTheTestOverride) {
    const mem::MemoryStatus host = mem::memory_status();
    EXPECT_GT(host.total_physical, 0u);
    EXPECT_LE(host.available_physical, host.total_physical);
    EXPECT_LE(host.available_page_file, host.total_page_file);
    EXPECT_GT(host.available_virtual, 0u);
    EXPECT_LE(host.available_virtual, host.total_virtual);
    EXPECT_LE(host.memory_load, 100u);

    // The override replaces the whole record until nullopt brings the host's figures back. Left in
    // place, it would reach later tests in the same process.
    mem::MemoryStatus fixed;
    fixed.available_virtual = 170000;
    mem::set_memory_status_override(fixed);
    EXPECT_EQ(mem::memory_status().available_virtual, 170000u);
    mem::set_memory_status_override(std::nullopt);
    EXPECT_EQ(mem::memory_status().total_physical, host.total_physical);
}

TEST(LockedMemory, PageAlignedZeroedAndWritable) {
    const std::size_t bytes = 3 * 65536;
    auto* p = static_cast<unsigned char*>(mem::alloc_locked(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_TRUE(all_zero(p, bytes));
    // Writing the last byte shows that the full 196608 bytes are usable, not just the first page.
    p[bytes - 1] = 1;
    mem::free_locked(p, bytes);
    EXPECT_EQ(mem::alloc_locked(0), nullptr);
    EXPECT_EQ(plat::last_error(), Error::InvalidParameter);
    // A null pointer is accepted even with a size that is not zero.
    mem::free_locked(nullptr, 10);
}

}  // namespace
