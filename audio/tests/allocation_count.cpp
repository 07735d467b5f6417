/*
 * Replaces global operator new and delete so that each thread counts its own requests. The array
 * forms forward to the single ones, so a request counts once; delete leaves the count alone.
 */
#include "audio/tests/allocation_count.h"

#include <cstdlib>
#include <new>

// The replaced operator new and delete below pair malloc and free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local uint64_t t_allocations = 0;
}

uint64_t thread_allocations() { return t_allocations; }

void* operator new(std::size_t n)
{
    ++t_allocations;
    // malloc may answer null for size 0, which would be taken for a failure here, so one byte is
    // asked for.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++t_allocations;
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
