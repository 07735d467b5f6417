#pragma once
// Counts the heap allocations of the calling thread: operator new in all its plain forms is
// replaced for the whole test program, so that a test can show that a path the timer thread
// takes allocates nothing.

#include <cstdint>

namespace devices_test {

uint64_t threadAllocations();

}  // namespace devices_test
