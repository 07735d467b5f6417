/*
 * Allocates memory at two levels and provides atomic counters. Malloc, Mfree and resize_block put
 * a header before each block and go through a replaceable set of hooks, by default the system's
 * movable memory locked in place. Sub-heaps cut zero-filled blocks from larger areas and keep the
 * free ones in a circular list ordered by address. The shared small heap takes its areas from
 * calloc and starts itself on first use; the other sub-heaps take theirs from it, so releasing it
 * ends them too.
 */
#include "services/memory.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include "platform/base/memory.h"

namespace {

// The object's header: padding, the block's size (bytes, 4) and the handle in the 4 bytes
// before the address.
constexpr std::size_t kBlockHeader = 16; // bytes
// The size takes bytes 8 to 11 and the handle bytes 12 to 15, directly before the caller's block
// at 16.
constexpr std::size_t kSizeField = 8;    // offset of the size in the header

void* host_allocate(std::size_t bytes)
{
    const plat::mem::MemRef h = plat::mem::alloc(plat::mem::Movable | plat::mem::ZeroInit, bytes);
    if (!h) return nullptr;
    void* p = plat::mem::lock(h);
    if (p == nullptr) plat::mem::free(h);
    return p;
}

void host_release(void* object)
{
    const plat::mem::MemRef h = plat::mem::handle_of(object);
    plat::mem::unlock(h);
    plat::mem::free(h);
}

int64_t host_available()
{
    const uint64_t v = plat::mem::memory_status().available_virtual;
    return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

// A locked object keeps its address, so the block is unlocked for the resize and locked
// again: the contents move with it and the growth comes zero-filled.
void* host_resize(void* object, std::size_t, std::size_t new_bytes)
{
    const plat::mem::MemRef h = plat::mem::handle_of(object);
    if (!h) return nullptr;
    plat::mem::unlock(h);
    if (!plat::mem::realloc(h, new_bytes, plat::mem::Movable)) {
        // The failed resize left the old contents, so the lock is taken again for the caller to go
        // on using the block.
        plat::mem::lock(h);
        return nullptr;
    }
    return plat::mem::lock(h);
}

const MemoryHooks host_hooks{host_allocate, host_release, host_available, host_resize};
std::atomic<const MemoryHooks*> current_hooks{&host_hooks};

unsigned char* object_of(void* block) { return static_cast<unsigned char*>(block) - kBlockHeader; }

void put_header(unsigned char* object, uint32_t bytes)
{
    const uint32_t handle = plat::mem::handle_of(object).v;
    std::memcpy(object + kSizeField, &bytes, 4);
    std::memcpy(object + kBlockHeader - 4, &handle, 4);
}

uint32_t block_size(const unsigned char* object)
{
    uint32_t bytes;
    std::memcpy(&bytes, object + kSizeField, 4);
    return bytes;
}

} // namespace

// Mfree and resize_block use the hooks current at their call, so a block must be given back under
// hooks that can release it. The returned set lets the caller restore the earlier one.
const MemoryHooks* set_memory_hooks(const MemoryHooks* hooks)
{
    return current_hooks.exchange(hooks ? hooks : &host_hooks);
}

int32_t available_memory()
{
    const int64_t left = current_hooks.load()->available() - kMemoryMargin;
    if (left < 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

extern "C" void* Malloc(int32_t n)
{
    // A negative size is a query: the pointer returned is a number of bytes, not a block, and must
    // not be read or freed.
    if (n < 0) return reinterpret_cast<void*>(static_cast<intptr_t>(available_memory()));
    // Refuses a request that would leave less than kMemoryFloor of the available figure, before
    // any allocation is tried.
    if (static_cast<int64_t>(available_memory()) - n < kMemoryFloor) return nullptr;
    auto* object = static_cast<unsigned char*>(current_hooks.load()->allocate(n + kBlockHeader));
    if (object == nullptr) return nullptr;
    put_header(object, static_cast<uint32_t>(n));
    return object + kBlockHeader;
}

extern "C" void Mfree(void* block)
{
    if (block != nullptr) current_hooks.load()->release(object_of(block));
}

void* resize_block(void* block, int32_t n)
{
    // Unlike realloc, a null block is not allocated afresh. When the resize fails, the caller
    // still owns the old block, unchanged.
    if (block == nullptr) return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(n < 0 ? 0 : n);
    const MemoryHooks* hooks = current_hooks.load();
    unsigned char* object = object_of(block);
    const uint32_t old_bytes = block_size(object);
    unsigned char* moved = nullptr;
    if (hooks->resize != nullptr) {
        moved = static_cast<unsigned char*>(hooks->resize(object, old_bytes + kBlockHeader, bytes + kBlockHeader));
    } else {
        moved = static_cast<unsigned char*>(hooks->allocate(bytes + kBlockHeader));
        if (moved != nullptr) {
            std::memcpy(moved + kBlockHeader, block, old_bytes < bytes ? old_bytes : bytes);
            hooks->release(object);
        }
    }
    if (moved == nullptr) return nullptr;
    put_header(moved, bytes);
    return moved + kBlockHeader;
}

void* alloc_block(int32_t n) { return Malloc(n); }
void free_block(void* block) { Mfree(block); }

// ---- sub-heaps ----

namespace {

SubHeap small_heap{};

// Rounds up to whole units and adds one for the node before the block: with 16-byte units, 40
// bytes take 3 + 1 = 4, and 0 bytes take 1.
int32_t units_for(int32_t n)
{
    const int64_t bytes = n < 0 ? 0 : n;
    return static_cast<int32_t>((bytes + kHeapUnit - 1) / kHeapUnit + 1);
}

// An area: a link to the next area, padded to one unit, then the blocks.
struct AreaLink {
    void* next;
    void* pad;
};
static_assert(sizeof(AreaLink) == kHeapUnit);

void* area_alloc(SubHeap* heap, std::size_t bytes)
{
    // The small heap must not draw on small_alloc here, as its growth would then call itself.
    if (heap == &small_heap) return std::calloc(1, bytes);
    if (bytes > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    return small_alloc(static_cast<int32_t>(bytes));
}

// Puts a block back into the address-ordered list, merging with its neighbours.
void release_node(SubHeap* heap, HeapNode* bp)
{
    HeapNode* p = heap->rover;
    while (!(bp > p && bp < p->next)) {
        // Only at the wrap from the highest node to the lowest is p not below its successor. A
        // lone base node points to itself, so the search ends there at once.
        if (p >= p->next && (bp > p || bp < p->next)) break; // beyond either end of the list
        p = p->next;
    }
    // Joins upwards first, then downwards: with p at unit 10 (size 3), bp at 13 (size 2) and the
    // next node at 15 (size 4), bp grows to 6 and p then to 9.
    if (bp + bp->size == p->next) {
        bp->size += p->next->size;
        bp->next = p->next->next;
    } else {
        bp->next = p->next;
    }
    if (p + p->size == bp) {
        p->size += bp->size;
        p->next = bp->next;
    } else {
        p->next = bp;
    }
    heap->rover = p;
}

bool grow(SubHeap* heap, int32_t units)
{
    const int32_t take = units > heap->minimumGrowth ? units : heap->minimumGrowth;
    auto* area = static_cast<AreaLink*>(area_alloc(heap, static_cast<std::size_t>(take) * kHeapUnit + sizeof(AreaLink)));
    if (area == nullptr) return false;
    area->next = nullptr;
    void** tail = &heap->areas;
    while (*tail != nullptr) tail = &static_cast<AreaLink*>(*tail)->next;
    *tail = area;
    auto* node = reinterpret_cast<HeapNode*>(area + 1);
    node->size = take;
    release_node(heap, node);
    return true;
}

} // namespace

int16_t subheap_init(SubHeap* heap, int32_t size)
{
    heap->growable = 1;
    heap->base.next = &heap->base;
    heap->base.size = 0;
    heap->rover = &heap->base;
    heap->areas = nullptr;
    heap->minimumGrowth = units_for(size);
    // The trial block makes the heap fetch its first area, and freeing it leaves that area ready
    // for use. The list and minimumGrowth must be set before this.
    void* first = subheap_alloc(heap, size);
    if (first == nullptr) return 0;
    subheap_free(heap, first);
    return 1;
}

void* subheap_alloc(SubHeap* heap, int32_t n)
{
    if (heap == nullptr || n < 0) return nullptr;
    if (n > INT32_MAX - static_cast<int32_t>(2 * kHeapUnit)) return nullptr;
    const int32_t units = units_for(n);
    HeapNode* prev = heap->rover;
    for (HeapNode* p = prev->next;; prev = p, p = p->next) {
        if (p->size >= units) {
            if (p->size == units) {
                prev->next = p->next;
            } else {
                // Cuts the block from the tail, so the front keeps its place and link: 4 units out
                // of 10 leave 6 and start at unit 6.
                p->size -= units;
                p += p->size;
                p->size = units;
            }
            heap->rover = prev;
            std::memset(p + 1, 0, static_cast<std::size_t>(units - 1) * kHeapUnit);
            return p + 1;
        }
        // Back at the rover, every free node has been tried. After growing, the search resumes
        // from the rover that release_node has set.
        if (p == heap->rover) {
            if (heap->growable == 0 || !grow(heap, units)) return nullptr;
            p = heap->rover;
        }
    }
}

void subheap_free(SubHeap* heap, void* block)
{
    if (heap == nullptr || block == nullptr) return;
    release_node(heap, static_cast<HeapNode*>(block) - 1);
}

SubHeap* subheap_create(int32_t size)
{
    auto* heap = static_cast<SubHeap*>(small_alloc(sizeof(SubHeap)));
    if (heap == nullptr) return nullptr;
    if (subheap_init(heap, size) == 0) {
        small_free(heap);
        return nullptr;
    }
    return heap;
}

void* small_alloc(int32_t n)
{
    if (small_heap.growable == 0 && subheap_init(&small_heap, kSmallHeapSize) == 0) return nullptr;
    return subheap_alloc(&small_heap, n);
}

void small_free(void* block)
{
    // After small_release_all the flag is 0, so a late free of a vanished block does nothing.
    if (small_heap.growable != 0) subheap_free(&small_heap, block);
}

void small_release_all()
{
    void* area = small_heap.areas;
    while (area != nullptr) {
        void* next = static_cast<AreaLink*>(area)->next;
        std::free(area);
        area = next;
    }
    small_heap = SubHeap{};
}

// ---- counters ----

// Interlocked on every system: the real-time thread reads the counters while the
// user-interface thread changes them, so a plain increment would be a data race.
int32_t atomic_increment(int32_t* counter)
{
    return std::atomic_ref<int32_t>(*counter).fetch_add(1) + 1;
}

int32_t atomic_decrement(int32_t* counter)
{
    // Returns the value this very call produced, so when several threads count down to zero, just
    // one of them sees 0.
    return std::atomic_ref<int32_t>(*counter).fetch_sub(1) - 1;
}
