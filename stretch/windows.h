#pragma once
// The three analysis windows: periodic tables (divided by the length) with one guard entry of
// 0.0 after the last, applied to single buffers or to channel sets.

#include <cstdint>

#include "stretch/arena.h"

// 2 pi and 4 pi as the window and filter designs use them.
inline constexpr double twoPi = 6.28318530718;
inline constexpr double fourPi = 12.56637061436;

class WindowTable {
public:
    virtual ~WindowTable() = default;
    void multiply(float* buffer) const;
    // The table stretched to count samples: step length/count, interpolated.
    void applyStretchedDouble(float* const* set, int32_t index, double* const* out, int32_t count) const;
    void applyDouble(float* const* set, int32_t index, double* const* out) const;
    // The table stretched to count samples: step (length-1)/(count-1), last sample t[k] alone.
    void applyStretched(float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex,
                        int32_t count) const;
    void apply(float* const* src, int32_t srcIndex, float* const* dst, int32_t dstIndex) const;
    // Rising and falling half of the table stretched to count samples, in place.
    void applyRising(float* const* set, int32_t index, int32_t count) const;
    void applyFalling(float* const* set, int32_t index, int32_t count) const;

    int32_t length() const { return length_; }
    const float* table() const { return table_; }

protected:
    WindowTable(int32_t channels, int32_t length);

private:
    float interpolated(double position) const;
    int32_t channels_;
    SampleArena arena_;
    int32_t length_;

protected:
    float* table_; // length_ entries and a guard of 0.0
};

class HammingWindow : public WindowTable {
public:
    HammingWindow(int32_t channels, int32_t length);
};

// Zero for the first offset and last tail entries, a Hann window over the rest.
class HannWindow : public WindowTable {
public:
    HannWindow(int32_t channels, int32_t length, int32_t offset, int32_t tail);
};

class BlackmanWindow : public WindowTable {
public:
    BlackmanWindow(int32_t channels, int32_t length);
};
