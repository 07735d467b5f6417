/*
 * Hands out zero-filled heap blocks behind handles, so that a block can move while its handle
 * stays the same. One mutex guards the handle table, the map from address back to handle and the
 * status override. A caller turns a handle into a pointer with lock, and realloc moves a block
 * only while its lock count is zero. Page-locked memory comes straight from the host and stays
 * outside the table.
 */
#include "platform/base/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include "platform/base/error.h"

namespace plat::mem {

namespace {

struct Block {
    unsigned char* data = nullptr;
    std::size_t size = 0;      // bytes the caller asked for
    std::size_t capacity = 0;  // bytes allocated, at least size
    uint32_t locks = 0;
    bool movable = false;
};

struct Blocks {
    // Not recursive: code that holds it, including the functions passed to with_block, must not
    // call this module's public block functions.
    std::mutex lock;
    HandleTable<Block> table;
    // Holds the start address of each live block; alloc, realloc and free must keep it in step
    // with the table.
    std::unordered_map<const void*, uint32_t> by_address;
    std::optional<MemoryStatus> status_override;
};

Blocks& blocks() {
    static Blocks b;
    return b;
}

// Capacity for a size: rounded up to 16 bytes, so small growth stays in place.
std::size_t capacity_for(std::size_t bytes) { return bytes == 0 ? 16 : (bytes + 15) & ~std::size_t{15}; }

unsigned char* zeroed(std::size_t capacity) { return static_cast<unsigned char*>(std::calloc(1, capacity)); }

constexpr std::size_t kLargest = std::size_t{1} << 47;  // bytes; no block can be larger than the address space

}  // namespace

MemRef alloc(uint32_t flags, std::size_t bytes) {
    // The limit is tested before rounding, because a size near the top of the range would wrap to
    // a tiny capacity.
    unsigned char* data = bytes < kLargest ? zeroed(capacity_for(bytes)) : nullptr;
    if (data == nullptr) {
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    Blocks& b = blocks();
    std::lock_guard g(b.lock);
    const uint32_t id = b.table.add(Block{data, bytes, capacity_for(bytes), 0, (flags & Movable) != 0});
    // No handle owns the memory yet, so it has to be released here.
    if (id == 0) {
        std::free(data);
        set_last_error(Error::NotEnoughMemory);
        return {};
    }
    b.by_address[data] = id;
    return MemRef{id};
}

namespace {

// Runs f(blocks, block) under the lock for a live handle; answers `stale` with
// InvalidHandle for any other.
template <class R, class F>
R with_block(MemRef block, R stale, F&& f) {
    Blocks& b = blocks();
    std::lock_guard g(b.lock);
    Block* p = b.table.get(block.v);
    if (p == nullptr) {
        set_last_error(Error::InvalidHandle);
        return stale;
    }
    return f(b, *p);
}

}  // namespace

void* lock(MemRef block) {
    return with_block(block, static_cast<void*>(nullptr), [](Blocks&, Block& p) -> void* {
        ++p.locks;
        return p.data;
    });
}

// False has two meanings, told apart by the last error. After two locks, the first unlock gives
// true, the second false with Success, the third false with NotLocked.
bool unlock(MemRef block) {
    return with_block(block, false, [](Blocks&, Block& p) {
        if (p.locks == 0) {
            set_last_error(Error::NotLocked);
            return false;
        }
        if (--p.locks == 0) {
            set_last_error(Error::Success);
            return false;
        }
        return true;
    });
}

// Zero also comes back for a stale handle; only then is InvalidHandle set.
uint32_t lock_count(MemRef block) {
    return with_block(block, uint32_t{0}, [](Blocks&, Block& p) { return p.locks; });
}

MemRef realloc(MemRef block, std::size_t bytes, uint32_t flags) {
    return with_block(block, MemRef{}, [&](Blocks& b, Block& p) {
        // With Modify only the movable mark changes; the byte count is ignored.
        if (flags & Modify) {
            p.movable = (flags & Movable) != 0;
            return block;
        }
        // Works for locked blocks too, since the address stays. Shrinking keeps the capacity, so
        // regrown bytes may hold old data and are cleared: from 20 bytes down to 5, then up to 30,
        // bytes 5 to 29 are zeroed.
        if (bytes <= p.capacity) {
            if (bytes > p.size) std::memset(p.data + p.size, 0, bytes - p.size);
            p.size = bytes;
            return block;
        }
        // The Movable flag lets a fixed block move for this call only; a locked block stays put
        // regardless.
        const bool may_move = p.locks == 0 && (p.movable || (flags & Movable));
        // A block that grows is given half as much again as room, so that a block grown step
        // by step is copied a bounded number of times per byte, not once per step.
        const std::size_t room = std::max(capacity_for(bytes), capacity_for(p.capacity + p.capacity / 2));
        // Growing from a capacity of 64 to 65 bytes compares 80 with 96 and allocates 96. On
        // failure the old block and its contents remain intact.
        unsigned char* data = may_move && bytes < kLargest ? zeroed(room) : nullptr;
        if (data == nullptr) {
            set_last_error(Error::NotEnoughMemory);
            return MemRef{};
        }
        // Only the used bytes are copied; the rest is already zero from zeroed().
        std::memcpy(data, p.data, p.size);
        b.by_address.erase(p.data);
        std::free(p.data);
        p.data = data;
        p.size = bytes;
        p.capacity = room;
        b.by_address[data] = block.v;
        return block;
    });
}

std::size_t size(MemRef block) {
    return with_block(block, std::size_t{0}, [](Blocks&, Block& p) { return p.size; });
}

// Taking the entry out of the table makes a second free of the handle fail. The lock count is not
// consulted, so pointers obtained from lock end here as well.
bool free(MemRef block) {
    Blocks& b = blocks();
    std::lock_guard g(b.lock);
    auto taken = b.table.take(block.v);
    if (!taken) {
        set_last_error(Error::InvalidHandle);
        return false;
    }
    b.by_address.erase(taken->data);
    std::free(taken->data);
    return true;
}

MemRef handle_of(const void* address) {
    Blocks& b = blocks();
    std::lock_guard g(b.lock);
    // Only the exact start of a block is found, not an address inside it.
    const auto it = b.by_address.find(address);
    if (it == b.by_address.end()) {
        set_last_error(Error::InvalidHandle);
        return {};
    }
    return MemRef{it->second};
}

namespace {

// A "Name:   1234 kB" line of a /proc file, in bytes.
std::optional<uint64_t> proc_kb(const char* file, std::string_view name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Requiring the colon right after the name keeps a longer name with the same beginning
        // from matching.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
            return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
    }
    return std::nullopt;
}

MemoryStatus host_status() {
    MemoryStatus s;
    struct sysinfo si {};
    uint64_t free_swap = 0;
    if (sysinfo(&si) == 0) {
        s.total_physical = uint64_t{si.totalram} * si.mem_unit;
        s.available_physical = uint64_t{si.freeram} * si.mem_unit;
        // The page file figures count physical memory plus swap.
        s.total_page_file = s.total_physical + uint64_t{si.totalswap} * si.mem_unit;
        free_swap = uint64_t{si.freeswap} * si.mem_unit;
    }
    // MemAvailable counts reclaimable caches too, which is what an allocation can get.
    s.available_physical = std::min(proc_kb("/proc/meminfo", "MemAvailable").value_or(s.available_physical), s.total_physical);
    s.available_page_file = s.available_physical + free_swap;
    // Available memory was capped at the total above, so the subtraction cannot wrap; 16 GB with 4
    // GB available gives a load of 75.
    if (s.total_physical > 0)
        s.memory_load = static_cast<uint32_t>((s.total_physical - s.available_physical) * 100 / s.total_physical);
    struct rlimit as {};
    s.total_virtual = kLargest;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) s.total_virtual = std::min<uint64_t>(as.rlim_cur, kLargest);
    const uint64_t used = proc_kb("/proc/self/status", "VmSize").value_or(0);
    // Usage above the limit yields 0 instead of wrapping round.
    s.available_virtual = s.total_virtual - std::min(used, s.total_virtual);
    return s;
}

}  // namespace

MemoryStatus memory_status() {
    {
        // The inner scope releases the mutex before host_status reads /proc, so block calls need
        // not wait for it.
        Blocks& b = blocks();
        std::lock_guard g(b.lock);
        if (b.status_override) return *b.status_override;
    }
    return host_status();
}

// An empty value brings the host's own figures back.
void set_memory_status_override(std::optional<MemoryStatus> status) {
    Blocks& b = blocks();
    std::lock_guard g(b.lock);
    b.status_override = status;
}

void* alloc_locked(std::size_t bytes) {
    // mmap rejects a zero length, which would otherwise be reported as NotEnoughMemory.
    if (bytes == 0) {
        set_last_error(Error::InvalidParameter);
        return nullptr;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        set_last_error(Error::NotEnoughMemory);
        return nullptr;
    }
    // Best effort: pages that stay unlocked are still usable.
    (void)mlock(p, bytes);
    return p;
}

// No size is recorded for these blocks, so the caller must pass the one given to alloc_locked.
void free_locked(void* block, std::size_t bytes) {
    if (block == nullptr || bytes == 0) return;
    munlock(block, bytes);
    munmap(block, bytes);
}

bool lock_pages(void* start, std::size_t bytes) { return start && bytes && mlock(start, bytes) == 0; }
// Page locks do not nest and cover whole pages, so one call undoes repeated locks, also for
// neighbouring data on the same page.
bool unlock_pages(void* start, std::size_t bytes) { return start && bytes && munlock(start, bytes) == 0; }

}  // namespace plat::mem
