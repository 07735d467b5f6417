#pragma once
// The shell's memory services as the song model uses them: the block allocator with its
// reserve rule and the interlocked counters. Every allocation goes through a replaceable set
// of hooks, so that tests can make the allocator refuse and watch the song model fall back
// to its dummy records.

#include <cstddef>
#include <cstdint>

// The reserve the allocator keeps: available memory is the host's available address space
// less kMemoryMargin, and a block is refused when that less its size is below kMemoryFloor.
constexpr int32_t kMemoryMargin = 90000; // bytes
constexpr int32_t kMemoryFloor = 80000;  // bytes

struct MemoryHooks {
    void* (*allocate)(std::size_t bytes); // zero-filled block or null
    void (*release)(void* block);
    int64_t (*available)();               // host memory available to the program, bytes
};

// Installs hooks (null puts the host allocator back); answers the previous ones.
const MemoryHooks* set_memory_hooks(const MemoryHooks* hooks);

// Available memory less the margin, never below 0, at most INT32_MAX.
int32_t available_memory();

// A zero-filled block of n bytes, or null when the reserve rule refuses it or the host has
// no memory; for n below 0 the answer is available_memory() cast to an address.
void* Malloc(int32_t n);
// Nothing for null.
void Mfree(void* block);

// Interlocked counters; answer the new value.
int32_t atomic_increment(int32_t* counter);
int32_t atomic_decrement(int32_t* counter);
