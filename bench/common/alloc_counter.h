#pragma once
// Counts the heap allocations of each thread: linking bench_alloc_counter replaces the plain
// operator new and delete for the whole program, so a benchmark can show that a real-time
// thread allocates nothing while it runs.

#include <cstdint>

namespace bench {

// The allocations the calling thread has made so far.
uint64_t thread_allocations();

}  // namespace bench
