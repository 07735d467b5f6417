#pragma once
// The engine's memory blocks: every engine allocation is one record in one list, so that a
// close can give back whatever the engine still holds. Blocks above 4095 bytes come from
// locked pages, so that the driver's thread never waits for paging when it reads them;
// smaller ones from the heap. The list has no lock of its own: the engine allocates on the
// host's threads during open, close and channel changes, which the engine lock orders.

#include <cstddef>
#include <cstdint>

struct SmMemoryBlock {
    SmMemoryBlock* next;
    void* address;
    std::size_t size;   // bytes
    bool locked;        // from locked pages; false for the heap, also for a large block
                        // that fell back to it, so that each goes back where it came from
};

inline constexpr std::size_t kLockedBlockMin = 4096;   // bytes; smaller blocks use the heap

// The block's address, or null when neither locked pages nor the heap had room.
void* blockAlloc(std::size_t size);
// An address that the list does not hold (null among them) is ignored.
void blockFree(void* address);
// Frees every block, from the head (at the close of the engine).
void blockFreeAll();

// Whether the list holds the address as a block of locked pages.
bool blockIsLocked(const void* address);
// Blocks in the list and the bytes they hold.
int32_t blockCount();
std::size_t blockBytes();

// Test aid: after `after` more calls succeed, the next `count` calls of blockAlloc fail as
// if the host had no memory.
void blockFailNext(int32_t count, int32_t after = 0);
