#pragma once
// Counts the heap allocations of the calling thread (operator new is replaced for the whole
// test program), so that a test can show that an audio-path routine allocates nothing.

#include <cstdint>

namespace engine_test {

uint64_t threadAllocations();

// Heap and engine-block allocations made on this thread while the scope lives.
class AllocationScope {
public:
    AllocationScope();
    uint64_t heap() const;
    int32_t engineBlocks() const;

private:
    uint64_t heapStart_;
    int32_t blocksStart_;
};

}  // namespace engine_test
