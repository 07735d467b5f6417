#pragma once
// FStreamCounter: a stream that stores nothing and only counts the bytes written to it, so
// that the object archive can measure its output before writing it.

#include <cstdint>
#include "framework/core/stream.h"

class FStreamCounter : public FStream {
    CM_DECLARE_CLASS(FStreamCounter, FStream)
public:
    FStreamCounter();
    FStreamCounter(const FStreamCounter& other);
    ~FStreamCounter() override;

    // Reads nothing: 0.
    int32_t readBytes(void* buffer, int32_t count) override;
    // Adds count (the buffer is never touched and may be null); 0 when the count would pass
    // 2^31 - 1 bytes.
    int32_t writeBytes(const void* buffer, int32_t count) override;
    // Changes nothing: 0.
    int32_t seek(int32_t offset, int32_t origin) override;
    int32_t tell() override { return count_; }
    void rewind() override { count_ = 0; }

    int32_t count() const { return count_; }

private:
    int32_t count_;  // bytes written since construction or the last rewind
};
