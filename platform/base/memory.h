#pragma once
// Memory services: movable global blocks reached through handles, the free-memory figure
// the shell's allocator keeps its reserve by, and locked page blocks for streaming buffers.
//
// A block's handle (MemRef) is a 32-bit id that callers may store in 4 bytes of the block
// itself. While a block is locked its address is fixed; unlocked, a resize may move it.
// A handle that was freed is refused with InvalidHandle, never used: ids come from a
// HandleTable, which hands a slot out again only much later and with a new generation.
// All calls may come from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plat {

// Objects reached through 32-bit ids: the slot index + 1 in the low 24 bits, a generation
// (1 to 255) in the high 8 bits, so 0 and 0xFFFFFFFF are never ids. A freed slot is handed
// out again only after kReuseDelay others were freed, and then with the next generation.
// Not locked: its owner guards it.
template <class T>
class HandleTable {
public:
    static constexpr std::size_t kReuseDelay = 1024;
    static constexpr std::size_t kMaxSlots = 0xFFFFFE;

    // The new id, or 0 when the table is full.
    uint32_t add(T value) {
        std::size_t index;
        if (free_count_ > kReuseDelay || (slots_.size() >= kMaxSlots && free_count_ != 0)) {
            index = first_free_;
            first_free_ = slots_[index].next;
            if (first_free_ == kNone) last_free_ = kNone;
            --free_count_;
        } else if (slots_.size() < kMaxSlots) {
            index = slots_.size();
            slots_.emplace_back();
        } else {
            return 0;
        }
        Slot& s = slots_[index];
        s.value.emplace(std::move(value));
        s.prev = kNone;
        s.next = first_live_;
        if (first_live_ != kNone) slots_[first_live_].prev = index;
        first_live_ = index;
        return (static_cast<uint32_t>(s.generation) << 24) | static_cast<uint32_t>(index + 1);
    }

    // The object of a live id, or null.
    T* get(uint32_t id) {
        const std::size_t index = (id & 0xFFFFFF) - 1;
        if ((id & 0xFFFFFF) == 0 || index >= slots_.size()) return nullptr;
        Slot& s = slots_[index];
        if (!s.value || s.generation != (id >> 24)) return nullptr;
        return &*s.value;
    }

    // Removes a live id and gives its object back; nothing for a stale id.
    std::optional<T> take(uint32_t id) {
        T* p = get(id);
        if (p == nullptr) return std::nullopt;
        const std::size_t index = (id & 0xFFFFFF) - 1;
        Slot& s = slots_[index];
        std::optional<T> out(std::move(*s.value));
        s.value.reset();
        (s.prev == kNone ? first_live_ : slots_[s.prev].next) = s.next;
        if (s.next != kNone) slots_[s.next].prev = s.prev;
        s.generation = s.generation == 255 ? 1 : static_cast<uint8_t>(s.generation + 1);
        s.next = kNone;
        (last_free_ == kNone ? first_free_ : slots_[last_free_].next) = index;
        last_free_ = index;
        ++free_count_;
        return out;
    }

    // Calls f(id, object) for every live id, newest first; the time it takes goes by the live
    // ids, not by the slots the table ever had. f may take the id it is given.
    template <class F>
    void for_each(F&& f) {
        for (std::size_t k = first_live_; k != kNone;) {
            Slot& s = slots_[k];
            const std::size_t next = s.next;
            f((static_cast<uint32_t>(s.generation) << 24) | static_cast<uint32_t>(k + 1), *s.value);
            k = next;
        }
    }

private:
    static constexpr std::size_t kNone = ~std::size_t(0);
    // Live slots are linked newest first, so that a walk over them skips the freed ones; freed
    // slots are linked oldest first, the order they are handed out again in. Neither costs an
    // allocation.
    struct Slot {
        std::optional<T> value;
        uint8_t generation = 1;
        std::size_t prev = kNone;
        std::size_t next = kNone;
    };
    std::vector<Slot> slots_;
    std::size_t first_live_ = kNone;
    std::size_t first_free_ = kNone;
    std::size_t last_free_ = kNone;
    std::size_t free_count_ = 0;
};

namespace mem {

struct MemRef {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(MemRef, MemRef) = default;
};

// Allocation flags, with the classic numbers.
enum : uint32_t {
    Fixed = 0x0000,     // the block never moves unless a resize passes Movable
    Movable = 0x0002,   // an unlocked block may move on resize
    ZeroInit = 0x0040,  // accepted; every block and every growth is zero-filled anyway
    Modify = 0x0080,    // resize: change only the Movable flag
    Shared = 0x2000,    // accepted and ignored: there is one process
};

// A zero-filled block of `bytes` bytes (0 is allowed and still locks to an address).
// Null handle with NotEnoughMemory when the host has no memory for it.
MemRef alloc(uint32_t flags, std::size_t bytes);
// The block's address; raises its lock count. Null with InvalidHandle for a stale handle.
void* lock(MemRef block);
// Lowers the lock count; true while the block is still locked. False with Success when the
// count reached 0, false with NotLocked when it was not locked, InvalidHandle when stale.
bool unlock(MemRef block);
uint32_t lock_count(MemRef block);
// Resizes a block keeping its contents; a grown part is zero-filled. A block that is locked,
// or is Fixed and not given Movable here, keeps its address: the resize is refused with
// NotEnoughMemory unless it fits in the block's present capacity. The answer is the same
// handle, or null with the old block unchanged. With Modify only the Movable flag changes.
MemRef realloc(MemRef block, std::size_t bytes, uint32_t flags);
// Size in bytes as last allocated; 0 with InvalidHandle for a stale handle.
std::size_t size(MemRef block);
// Frees a block, locked or not. False with InvalidHandle for a stale handle.
bool free(MemRef block);
// The handle of a block from the address lock gave; null with InvalidHandle otherwise.
MemRef handle_of(const void* address);

// Memory figures in bytes. Virtual means the process's address space: its size (the
// address-space limit when one is set) and how much of it is not yet mapped.
struct MemoryStatus {
    uint32_t memory_load = 0;  // percent of physical memory in use
    uint64_t total_physical = 0;
    uint64_t available_physical = 0;
    uint64_t total_page_file = 0;      // physical memory plus swap
    uint64_t available_page_file = 0;
    uint64_t total_virtual = 0;
    uint64_t available_virtual = 0;
};
MemoryStatus memory_status();
// Tests fix the figures memory_status answers; nullopt gives the host's figures back.
void set_memory_status_override(std::optional<MemoryStatus> status);

// Page-aligned, zero-filled block kept in memory (mmap + mlock; a refused lock, common
// under the small RLIMIT_MEMLOCK of containers, is ignored). Null with NotEnoughMemory
// when the host has no address space, InvalidParameter for 0 bytes.
void* alloc_locked(std::size_t bytes);
// Gives back a block from alloc_locked with the same byte count; null is ignored.
void free_locked(void* block, std::size_t bytes);
// Keeps the pages of an existing range in physical memory, or lets them go again (the
// classic virtual lock). False when the host refuses; the range is usable either way.
bool lock_pages(void* start, std::size_t bytes);
bool unlock_pages(void* start, std::size_t bytes);

}  // namespace mem
}  // namespace plat
