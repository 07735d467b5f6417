/*
 * Keeps the newest frames of a stream in a circular store while callers count in absolute
 * positions. Writing advances a slot index and a running total, from which reading works back to a
 * position's slot. Reads also raise a high-water mark, so the input still unread can be told.
 */
#include "stretch/input_ring.h"

#include <algorithm>

InputRing::InputRing(int32_t channels, int32_t capacity)
    : channels_(channels), arena_(SampleArena::channelsSize(4, channels, capacity)), capacity_(capacity),
      buffer_(arena_.allocChannels(channels, capacity)), writeIndex_(0), written_(0), furthestRead_(0), end_(-1)
{
}

void InputRing::write(float* const* set, int32_t index, int32_t n)
{
    // A block shorter than the ring wraps at most once, so two copies are enough.
    if (n >= capacity_)
        throw writeTooLarge;
    int32_t first = std::min(n, capacity_ - writeIndex_);
    chan::copy(channels_, set, index, buffer_, writeIndex_, first);
    float* wrapped[2] = {};
    for (int32_t c = 0; c < channels_; ++c)
        wrapped[c] = set[c] + index + first;
    chan::copy(channels_, wrapped, 0, buffer_, 0, n - first);
    writeIndex_ = (writeIndex_ + n) % capacity_;
    written_ += uint64_t(n);
}

int32_t InputRing::read(int64_t position, float* const* destination, int32_t destinationIndex, int32_t n)
{
    if (position < 0 || uint64_t(position) > written_ || int64_t(written_) - position > capacity_)
        throw readOutsideRing;
    // With capacity 20000 and 25000 frames written, the next slot is 5000; position 6000 gives
    // -14000, then slot 6000.
    int64_t slot = (position - int64_t(written_) + writeIndex_) % capacity_;
    if (slot < 0)
        slot += capacity_;
    int32_t got = int32_t(std::min<int64_t>(n, int64_t(written_) - position));
    if (got <= 0)
        return 0;
    int32_t first = std::min(got, capacity_ - int32_t(slot));
    chan::copy(channels_, buffer_, int32_t(slot), destination, destinationIndex, first);
    chan::copy(channels_, buffer_, 0, destination, destinationIndex + first, got - first);
    furthestRead_ = std::max<uint64_t>(furthestRead_, uint64_t(position + got));
    return got;
}
