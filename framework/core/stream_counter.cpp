/*
 * Counts written bytes without keeping any; the direct window of the base class stays empty here,
 * so the typed puts reach writeBytes.
 */
#include "framework/core/stream_counter.h"

#include <limits>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FStreamCounter, 0);

FStreamCounter::FStreamCounter() : count_(0) {}

FStreamCounter::FStreamCounter(const FStreamCounter& other) : FStream(other), count_(other.count_) {}

FStreamCounter::~FStreamCounter() = default;

int32_t FStreamCounter::readBytes(void*, int32_t) { return 0; }

int32_t FStreamCounter::writeBytes(const void*, int32_t count)
{
    // Subtracting from the maximum, instead of adding to count_, keeps the test itself from
    // overflowing.
    if (count <= 0 || count > std::numeric_limits<int32_t>::max() - count_)
        return 0;
    count_ += count;
    return count;
}

int32_t FStreamCounter::seek(int32_t, int32_t) { return 0; }
