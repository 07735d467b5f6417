#pragma once
// The program's memory services: the block allocator with its reserve rule, growable
// sub-heaps for many small records, and the counters shared with the real-time thread.
// They sit below the song model and the shell, so that every layer (and every loadable
// module, which imports Malloc and Mfree from the process) allocates from the same place.
//
// A block is a zero-filled, locked global memory object whose handle lies in the 4 bytes
// just before the address the caller gets (and its size in the 4 before those). The address is 16-byte aligned (the object
// carries a 16-byte header), so blocks may hold pointers and doubles.
//
// Sub-heaps hand out blocks from areas of memory they take in steps of at least their
// initial size: first fit with a roving start, splitting in constant time, merging on
// free. A unit is one block header (16 bytes: a pointer and a size); a block of n bytes
// takes ceil(n / 16) + 1 units. Nothing here is locked but the counters: the allocator and
// the sub-heaps belong to the user-interface thread.

#include <cstddef>
#include <cstdint>

// The reserve the allocator keeps: available memory is the host's available address space
// less kMemoryMargin, and a block is refused when that less its size is below kMemoryFloor.
constexpr int32_t kMemoryMargin = 90000; // bytes
constexpr int32_t kMemoryFloor = 80000;  // bytes

// Where the block allocator takes its memory objects from. The host's hooks use movable
// global memory; tests install their own to make the allocator refuse.
struct MemoryHooks {
    void* (*allocate)(std::size_t bytes);              // zero-filled object or null
    void (*release)(void* object);
    int64_t (*available)();                            // host memory available to the program, bytes
    // Grows or shrinks an object keeping its contents, the growth zero-filled; null leaves
    // the old object as it was. Null here: a new object, a copy and a release.
    void* (*resize)(void* object, std::size_t old_bytes, std::size_t new_bytes) = nullptr;
};

// Installs hooks (null puts the host's back); answers the previous ones. Blocks must be
// freed through the hooks that made them.
const MemoryHooks* set_memory_hooks(const MemoryHooks* hooks);

// Available memory less the margin, never below 0, at most INT32_MAX.
int32_t available_memory();

// A zero-filled block of n bytes, or null when the reserve rule refuses it or the host has
// no memory; for n below 0 the answer is available_memory() cast to an address.
extern "C" void* Malloc(int32_t n);
// Nothing for null.
extern "C" void Mfree(void* block);
// Resizes a block to hold at least n bytes, keeping its contents and zero-filling the
// growth: the block's new address, or null (null address, or no memory; the old block then
// stays allocated and usable).
void* resize_block(void* block, int32_t n);
// Malloc and Mfree for callers that bracket allocations with the program's hooks.
void* alloc_block(int32_t n);
void free_block(void* block);

// ---- sub-heaps ----

// A free-list node and a block header.
struct HeapNode {
    HeapNode* next;
    int32_t size; // units, the header included
};
constexpr std::size_t kHeapUnit = sizeof(HeapNode); // bytes
static_assert(kHeapUnit == 16);

struct SubHeap {
    void* areas;           // chain of the areas taken; each begins with a link to the next
    int32_t minimumGrowth; // the least number of units an area holds
    int16_t growable;      // 1 once initialised: the heap may take new areas
    HeapNode* rover;       // where the next search starts
    HeapNode base;         // heads the circular free list, size 0
};

// A heap (its record and first area of `size` bytes from the small-block heap), or null.
SubHeap* subheap_create(int32_t size);
// A zero-filled block of n bytes, or null; the heap grows from its source when full.
void* subheap_alloc(SubHeap* heap, int32_t n);
// Nothing for null.
void subheap_free(SubHeap* heap, void* block);
// 1, or 0 when the first area could not be had.
int16_t subheap_init(SubHeap* heap, int32_t size);

// The program-wide small-block heap, over the run-time library's allocator, 256 KB areas.
constexpr int32_t kSmallHeapSize = 0x40000; // bytes
void* small_alloc(int32_t n);
void small_free(void* block);
// Gives every area back to the run-time library; the heap starts again on next use.
void small_release_all();

// ---- counters ----

// Interlocked counters (on every system, since the real-time thread reads them); answer
// the new value.
int32_t atomic_increment(int32_t* counter);
int32_t atomic_decrement(int32_t* counter);
