#pragma once
// Heap allocations of the calling thread, counted for the whole test program by a replaced
// operator new, so that a test can show that a real-time routine allocates nothing.

#include <cstdint>

uint64_t thread_allocations();
