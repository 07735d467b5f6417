#pragma once
// The quality engine's input store: the latest `capacity` frames of the stream, addressed by
// absolute frame position, with the furthest position any read reached.

#include <cstdint>

#include "stretch/arena.h"

// Broken internal invariants of the buffer code, thrown as values.
enum ErrorCodes { readOutsideRing = 1, writeTooLarge = 2 };

class InputRing {
public:
    InputRing(int32_t channels, int32_t capacity);
    void write(float* const* set, int32_t index, int32_t n);
    int32_t read(int64_t position, float* const* destination, int32_t destinationIndex, int32_t n);
    uint32_t ahead() const { return uint32_t(written_ - furthestRead_); }
    uint64_t total() const { return written_; }
    int32_t capacity() const { return capacity_; }
    int64_t end() const { return end_; }
    void setEnd(int64_t end) { end_ = end; }
    int64_t oldest() const { return written_ > uint64_t(capacity_) ? int64_t(written_) - capacity_ : 0; }

private:
    int32_t channels_;
    SampleArena arena_;
    int32_t capacity_; // frames per channel
    float** buffer_;
    int32_t writeIndex_;
    uint64_t written_;
    uint64_t furthestRead_;
    int64_t end_; // -1 while open, else the stream's length
};
