#include "engine/tests/alloc_counter.h"

#include <cstdlib>
#include <new>

#include "engine/disk/memory_blocks.h"

// The replaced operator new and delete below pair malloc and free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local uint64_t t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// Every plain form is replaced, so that each allocation meets the free of its own kind (the
// library's nothrow news are freed through the sized delete).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace engine_test {

uint64_t threadAllocations() { return t_allocations; }

AllocationScope::AllocationScope() : heapStart_(t_allocations), blocksStart_(blockCount()) {}
uint64_t AllocationScope::heap() const { return t_allocations - heapStart_; }
int32_t AllocationScope::engineBlocks() const { return blockCount() - blocksStart_; }

}  // namespace engine_test
