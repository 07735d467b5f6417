/*
 * Replaces the global operator new and delete with versions built on malloc and free, and counts
 * requests for memory in a thread-local counter that threadAllocations returns. The counter only
 * goes up, so a test compares readings taken before and after the code it watches.
 */
#include "devices/tests/allocation_count.h"

#include <cstdlib>
#include <new>

// The replaced operator new and delete pair malloc and free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local uint64_t t_allocations = 0;

void* counted(std::size_t n) noexcept
{
    // Counted before malloc runs, so a request that fails counts too.
    ++t_allocations;
    // malloc(0) may return null, which operator new would report as a failure.
    return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

void* operator new(std::size_t n)
{
    if (void* p = counted(n))
        return p;
    throw std::bad_alloc();
}
// Goes through the scalar form, so one array counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace devices_test {

uint64_t threadAllocations()
{
    return t_allocations;
}

}  // namespace devices_test
